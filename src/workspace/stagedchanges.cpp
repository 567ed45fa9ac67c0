/*
 * Keeps the staged changes of one table, the SQL text that previews them and the mark that an
 * apply is running. Additions, merged edits and removals work on a copy of the list and store it
 * through setChanges, which ties it to the first change's table; clear unties it. A changed list
 * does not refresh the preview: callers follow up with setPreview, which takes only text made for
 * the current list.
 */
#include "workspace/stagedchanges.h"

#include "workspace/assignnotifying.h"

namespace Tabulon {

bool StagedChanges::add(PendingChange change, const TableRef& table, const QList<ColumnInfo>& columns)
{
    if (!accepts(table))
        return false;
    QList<PendingChange> changes = m_changes;
    changes.append(std::move(change));
    setChanges(std::move(changes), table, columns);
    return true;
}

bool StagedChanges::addEdit(const ValueMap& key, const QString& column, const DBValue& value,
                            const std::optional<DBValue>& shown, const TableRef& table,
                            const QList<ColumnInfo>& columns, std::optional<qint64> shownCutSize)
{
    if (!accepts(table))
        return false;
    QList<PendingChange> changes = m_changes;
    // Only a staged update with the same key is merged into, and it keeps its place in the list;
    // an insert or a delete is left alone.
    const auto existing = std::find_if(changes.begin(), changes.end(), [&](const PendingChange& change) {
        return change.kind() == PendingChange::Kind::update && change.originalKey() == key;
    });
    // The update also requires each edited column to still hold what the user first saw in it.
    ValueMap seen = existing != changes.end() ? existing->readValues() : ValueMap();
    QMap<QString, qint64> cutSizes =
        existing != changes.end() ? existing->readCutSizes() : QMap<QString, qint64>();
    // A cell that showed 5, edited to 7 and then to 9, ends as one update with value 9 and read
    // value 5. The cut size goes in only with the value it belongs to.
    if (shown && !seen.contains(column)) {
        seen.insert(column, *shown);
        if (shownCutSize)
            cutSizes.insert(column, *shownCutSize);
    }
    if (existing != changes.end()) {
        ValueMap values = existing->values();
        values.insert(column, value);
        *existing =
            existing->withValues(std::move(values)).withReadValues(std::move(seen), std::move(cutSizes));
    } else {
        changes.append(PendingChange::update(key, {{column, value}})
                           .withReadValues(std::move(seen), std::move(cutSizes)));
    }
    setChanges(std::move(changes), table, columns);
    return true;
}

qsizetype StagedChanges::remove(const QSet<QUuid>& ids)
{
    if (ids.isEmpty() || !m_table)
        return 0;
    QList<PendingChange> changes = m_changes;
    const qsizetype removed =
        changes.removeIf([&ids](const PendingChange& change) { return ids.contains(change.id()); });
    if (removed == 0)
        return 0;
    // An empty list stored through setChanges would leave m_table set, and accepts would go on
    // refusing other tables.
    if (changes.isEmpty())
        clear();
    else
        setChanges(std::move(changes), *m_table, m_columns);
    return removed;
}

void StagedChanges::clear()
{
    // Everything but the preview is emptied before the signal, so a slot finds neither table nor
    // changes.
    m_table.reset();
    m_columns.clear();
    if (!m_changes.isEmpty()) {
        m_changes.clear();
        Q_EMIT changesChanged();
    }
    clearPreview();
}

void StagedChanges::setChanges(QList<PendingChange> changes, const TableRef& table,
                               const QList<ColumnInfo>& columns)
{
    // The first change fixes the table and the columns the whole list is applied with.
    if (!m_table) {
        m_table = table;
        m_columns = columns;
    }
    assignNotifying(*this, m_changes, std::move(changes), &StagedChanges::changesChanged);
}

void StagedChanges::setPreview(const QList<PendingChange>& madeFor, const QString& sql)
{
    if (madeFor == m_changes)
        setPreviewText(sql);
}

void StagedChanges::clearPreview()
{
    setPreviewText(QString());
}

void StagedChanges::setPreviewText(const QString& sql)
{
    assignNotifying(*this, m_preview, sql, &StagedChanges::previewChanged);
}

std::optional<StagedChanges::Applying> StagedChanges::beginApplying()
{
    if (m_applying)
        return std::nullopt;
    return std::optional<Applying>(std::in_place, *this);
}

StagedChanges::Applying::Applying(StagedChanges& changes)
    : m_changes(&changes)
{
    changes.m_applying = true;
    Q_EMIT changes.isApplyingChanged();
}

StagedChanges::Applying::Applying(Applying&& other) noexcept
    : m_changes(std::exchange(other.m_changes, nullptr))
    , m_succeeded(other.m_succeeded)
{}

StagedChanges::Applying::~Applying()
{
    // Null after a move, so the mark ends once, and null when the list was destroyed before the
    // token.
    StagedChanges* changes = m_changes.data();
    if (!changes)
        return;
    // Both fields are set before either signal, so slots read the final state. Unless succeeded
    // was called, leaving by an exception or an early return counts as not committed.
    changes->m_applying = false;
    changes->m_lastApplyCommitted = m_succeeded;
    Q_EMIT changes->isApplyingChanged();
    Q_EMIT changes->applyEnded(m_succeeded);
}

} // namespace Tabulon
