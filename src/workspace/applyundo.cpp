// SPDX-License-Identifier: GPL-3.0-or-later
// Undo of an apply: the journal of the connection's applies and the staging of the newest one's inverse;
// and "Preview Effect", the dry run of one statement that is always rolled back.

#include "core/userfacingerror.h"
#include "persistence/apppreferences.h"
#include "workspace/appmodel.h"

namespace Tabulon {

namespace {

// Begins with a space because it is appended straight to another sentence.
const QString stillUnchanged = QStringLiteral(" Nothing was changed: a preview is never committed.");

// Gives a plain sentence the error type that refuse() needs, with a description() to show and an
// exception to hand back.
DataEditingError refusal(const QString& reason)
{
    return DataEditingError::readOnly(reason);
}

} // namespace

// Without a session or staged changes there is nothing to judge, so an earlier note is taken away
// instead of being left to describe changes that are gone.
void AppModel::noteStagedUndoability()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || m_staged.isEmpty()) {
        m_journal.setStagedNote(std::nullopt);
        return;
    }
    m_journal.setStagedNote(
        ApplyJournal::notUndoableReason(session->driver(), m_staged.changes(), m_staged.columns()));
}

// Splits an apply into the undo it carried and the rest, and records only the rest. An apply of 3
// undo changes and 1 new edit removes the undone entry and records one holding just the edit. When
// everything was undo, nothing is recorded and the entry before becomes the newest.
void AppModel::journalApplied(const QList<PendingChange>& applied, const QList<MutationReads>& reads,
                              const TableRef& table, const QList<ColumnInfo>& columns,
                              const QSet<QUuid>& appliedIds)
{
    const QSet<QUuid> undone = m_journal.settleApplied(appliedIds);
    QList<PendingChange> kept;
    QList<MutationReads> keptReads;
    for (qsizetype index = 0; index < applied.size(); ++index) {
        if (undone.contains(applied.at(index).id()))
            continue;
        kept.append(applied.at(index));
        // A kept change without a read leaves keptReads shorter than kept, which entryOf() turns
        // into an entry that can't be undone.
        if (index < reads.size())
            keptReads.append(reads.at(index));
    }
    if (!kept.isEmpty())
        m_journal.record(ApplyJournal::entryOf(kept, keptReads, table, columns));
}

// Besides the conditions undoLastApply() tests itself, this asks for a session and a finished page
// load. The last pointer is tested first, as the journal may be empty.
bool AppModel::canUndoLastApply() const
{
    const ApplyJournal::Entry* last = m_journal.last();
    return last && last->isUndoable() && m_connection.session() && m_staged.isSettled() &&
           m_browsed.table() && !m_browsed.isLoading() && tableRef(*m_browsed.table()) == last->table;
}

Outcome AppModel::undoLastApply()
{
    const ApplyJournal::Entry* last = m_journal.last();
    if (!last)
        return refuse(refusal(QStringLiteral("There is no apply to undo on this connection.")));
    if (!last->isUndoable())
        return refuse(refusal(last->notUndoableReason));
    if (!m_staged.isSettled())
        return refuse(
            refusal(QStringLiteral("Apply or discard the staged changes before undoing the last apply.")));
    if (!m_browsed.table() || tableRef(*m_browsed.table()) != last->table)
        return refuse(refusal(QStringLiteral("Open %1 to undo its last apply.").arg(last->table.name)));
    if (std::optional<Outcome> refused = refusedEdit())
        return *refused;
    // A copy, because last points into the journal's own list and would dangle if that list
    // changed while the changes are being staged.
    const ApplyJournal::Entry entry = *last;
    QSet<QUuid> ids;
    // The changes are staged in the order inverseOf() gives, newest first, which the undo depends
    // on. Their ids are collected so that journalApplied() can later tell them from other edits.
    for (const PendingChange& change : ApplyJournal::inverseOf(entry)) {
        ids.insert(change.id());
        m_staged.add(change, entry.table, entry.columns);
    }
    m_journal.noteUndoStaged(ids);
    refreshMutationPreview();
    setInfoMessage(
        QStringLiteral("The changes that undo the last apply are staged. Preview them, then Apply."));
    return Outcome::done();
}

bool AppModel::canPreviewEffect() const
{
    return m_connection.session() && !m_effectPreview.isRunning() &&
           m_sql.queryRun().state() == QueryExecutionState::idle && !m_staged.isApplying();
}

QCoro::Task<EffectPreview::Outcome> AppModel::previewEffect(std::optional<qsizetype> position)
{
    // The window may be destroyed while the preview runs. After the wait, self is tested before
    // any member is touched.
    QPointer<AppModel> self(this);
    QString sql = m_queryTabs.text().trimmed();
    if (position) {
        // Without a position the whole trimmed tab text is run. With one, only the statement found
        // there is; finding none leaves sql empty, which is refused below.
        const std::optional<SqlStatement> statement = m_sql.sqlLexer().statementAt(m_queryTabs.text(), *position);
        sql = statement ? statement->text(m_queryTabs.text()) : QString();
    }
    if (std::optional<Outcome> refused = refusedWhileDisconnected())
        co_return EffectPreview::Outcome{std::nullopt, refused->failure};
    if (sql.isEmpty() || !canPreviewEffect())
        co_return EffectPreview::Outcome{
            std::nullopt, std::make_exception_ptr(DatabaseError::queryFailed(QStringLiteral("Not now.")))};
    setErrorMessage(std::nullopt);
    // Cleared for each run, or a stop of an earlier preview would silence a real failure of this
    // one.
    m_effectPreviewStopped = false;
    const BusyCounter::Guard busy = m_busy.hold();
    const qint64 timeoutSeconds = m_sql.timeoutSeconds();
    auto running = m_effectPreview.run(sql, std::chrono::seconds(timeoutSeconds), [this, timeoutSeconds] {
        stopEffectPreview(DatabaseError::queryTimedOut(timeoutSeconds));
    });
    EffectPreview::Outcome outcome = co_await running;
    if (!self)
        co_return outcome;
    if (outcome.failed()) {
        // A stop or a time-out has told its own reason already.
        if (!m_effectPreviewStopped) {
            const Outcome reported = reportFailure(outcome.failure);
            // When the connection was lost, the user can't see whether the statement took effect,
            // so the message says that it did not.
            if (m_sql.queryRun().state() == QueryExecutionState::disconnected)
                setErrorMessage(reported.message + stillUnchanged);
        }
        co_return outcome;
    }
    // The selected cell belongs to the rows about to be replaced, so it is dropped first. A
    // statement that returns no rows shows an empty result.
    m_cells.setSelectedCell(std::nullopt);
    setWorkspaceMode(WorkspaceMode::sql);
    m_shown.setRows(outcome.result->rows.value_or(ResultSet()));
    m_shown.setStatusMessage(EffectPreview::summary(*outcome.result));
    co_return outcome;
}

void AppModel::cancelEffectPreview()
{
    if (m_effectPreview.isRunning())
        stopEffectPreview(DatabaseError::queryCancelled());
}

// Does nothing unless a preview runs on an open session, so a late time-out has no effect. The
// flag and the message are set before the connection is ended, because previewEffect() reads the
// flag to avoid replacing this message with the failure that follows.
void AppModel::stopEffectPreview(const DatabaseError& why)
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!m_effectPreview.isRunning() || !session)
        return;
    m_effectPreviewStopped = true;
    setErrorMessage(why.description() + stillUnchanged);
    m_sql.queryRun().endWithConnection(session);
}

} // namespace Tabulon
