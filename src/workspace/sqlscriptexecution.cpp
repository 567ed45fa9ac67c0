// SPDX-License-Identifier: GPL-3.0-or-later
// Scripts of free SQL: the statement under the caret, a selection or the whole text, run one statement
// after the other under the rules of a single run (limit, time-out, cancel, teardown), one result each.

#include "core/sqlerrorposition.h"
#include "persistence/apppreferences.h"
#include "persistence/sqlhistorystore.h"
#include "workspace/connectionsession.h"
#include "workspace/openconnection.h"
#include "workspace/queryerror.h"
#include "workspace/querytabs.h"
#include "workspace/shownresult.h"
#include "workspace/sqlworkspace.h"

#include <QElapsedTimer>
#include <QPointer>

namespace Tabulon {

namespace {

// Three entry points cut the editor's text into statements whose offsets count from the start of
// the whole text, and all of them end in runStatements, which asks for admission and starts the
// performScriptRun coroutine. The coroutine sends one statement, awaits its answer, stores the
// result and only then takes the next, so a failure or a declined question leaves the rest unsent.
// The window may close or the run may be superseded during an await, so self and the generation
// are checked again before members are touched. The table list is read at most once, after the
// last statement.
constexpr qint64 scriptRowLimit = 1000;

// Built after the statement has ended, so ranAt is the finishing time in UTC and the duration
// reaches back from it. A SELECT stores the rows received and an UPDATE of 12 rows stores 12; a
// failed statement leaves rows unset and carries the error text.
SqlHistoryEntry historyEntry(const SqlStatementResult& result, const QString& connection)
{
    SqlHistoryEntry entry;
    entry.sql = result.sql;
    entry.connection = connection;
    entry.ranAt = QDateTime::currentDateTimeUtc();
    entry.durationMilliseconds = result.elapsedMilliseconds;
    if (result.status == SqlStatementResult::Status::rows)
        entry.rows = result.rows.rowCount();
    else if (result.status == SqlStatementResult::Status::changed)
        entry.rows = result.affectedRows;
    entry.error = result.error;
    return entry;
}

} // namespace

QueryRun::Start SqlWorkspace::runStatementAt(qsizetype caret)
{
    const std::optional<SqlStatement> statement = sqlLexer().statementAt(m_tabs.text(), caret);
    if (!statement)
        return QueryRun::Start::nothingToRun;
    return runStatements({*statement}, m_tabs.text());
}

QueryRun::Start SqlWorkspace::runSelection(qsizetype start, qsizetype end)
{
    // The start is clamped first because it is the lower bound for the end, and std::clamp needs
    // its lower bound not to exceed the upper one. A reversed selection so becomes an empty slice.
    start = std::clamp<qsizetype>(start, 0, m_tabs.text().size());
    end = std::clamp<qsizetype>(end, start, m_tabs.text().size());
    QList<SqlStatement> statements = sqlLexer().statements(m_tabs.text().mid(start, end - start));
    // The lexer saw only the slice, so its offsets are moved back into the whole text: with a
    // selection from 10, a statement found at 3 starts at 13. Without this, statement.text(script)
    // would cut the wrong characters.
    for (SqlStatement& statement : statements) {
        statement.start += start;
        statement.end += start;
        statement.pieceStart += start;
        statement.pieceEnd += start;
    }
    return runStatements(statements, m_tabs.text());
}

QueryRun::Start SqlWorkspace::runAllStatements()
{
    return runStatements(sqlLexer().statements(m_tabs.text()), m_tabs.text());
}

// The offsets in statements are valid only for this very script. Both go by value into the
// coroutine's frame, so typing in the editor during the run changes neither the SQL sent nor the
// loop's list.
QueryRun::Start SqlWorkspace::runStatements(QList<SqlStatement> statements, QString script)
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (statements.isEmpty())
        return QueryRun::Start::nothingToRun;
    QueryRun::Start outcome;
    const std::optional<QueryRun::Started> started = beginRun(outcome);
    if (!started)
        return outcome;
    // Cleared only once the run is admitted: a refused start keeps the earlier results on show.
    m_run.setResults({});
    const QString schema = m_window.schema ? m_window.schema() : QString();
    started->handle->run(performScriptRun(session, std::move(statements), std::move(script),
                                          m_preferences->autoLimitSelects(), schema, started->generation,
                                          started->handle));
    return QueryRun::Start::started;
}

QCoro::Task<> SqlWorkspace::performScriptRun(std::shared_ptr<ConnectionSession> session,
                                             QList<SqlStatement> statements, QString script, bool autoLimit,
                                             QString schema, qint64 generation,
                                             std::shared_ptr<BackgroundTask> handle)
{
    QPointer<SqlWorkspace> self(this);
    const DatabaseKind dialect = m_connection.kind().value_or(DatabaseKind::sqlite);
    bool changedSomething = false;
    bool schemaChanged = false;
    for (const SqlStatement& statement : statements) {
        // A time-out or a cancel has already settled the state and started the teardown.
        if (!self || !m_run.isCurrent(generation) || handle->isCancelRequested())
            co_return;
        const QString sql = statement.text(script);
        const bool producesRows = producesRowsAs(dialect, sql);
        // A statement that sets a password stays out of both histories; the tab's text is the user's own.
        const bool remembered = !SqlLexer(dialect).carriesSecret(sql);
        // With the automatic limit on, a SELECT is read up to 1000 rows; a statement that returns
        // no rows gets no limit.
        const std::optional<qint64> limit =
            producesRows && autoLimit ? std::optional(scriptRowLimit) : std::nullopt;
        // Each statement gets the whole time-out to itself.
        startTimeout(session);

        SqlStatementResult result;
        result.sql = sql;
        result.start = statement.start;
        std::exception_ptr failure;
        QElapsedTimer clock;
        clock.start();
        StatementAnswer answer;
        try {
            auto running = runStatement(session, sql, limit, generation);
            answer = co_await running;
        } catch (...) {
            failure = std::current_exception();
        }
        // An answer that arrives after a time-out or cancel is dropped here, without a result or a
        // history entry.
        if (!self || !m_run.isCurrent(generation))
            co_return;
        // The failure is tested first because a statement that threw never filled answer, and its
        // ran flag says nothing then.
        if (!failure && !answer.ran) {
            // Declined at the question: this statement and the ones after it don't run.
            m_shown.setStatusMessage(notRunText);
            // Leaves the loop instead of returning, so the changes of earlier statements still
            // reach the table list and the run is still finished.
            break;
        }
        // After a failure answer is still in its default state; the status chosen here is then
        // replaced by failed below.
        if (answer.rows) {
            result.rows = *answer.rows;
            result.status = SqlStatementResult::Status::rows;
        } else {
            result.affectedRows = answer.affectedRows;
            result.status = SqlStatementResult::Status::changed;
        }
        result.note = answer.note;
        schemaChanged = schemaChanged || answer.changedSchema;
        result.elapsedMilliseconds = clock.elapsed();

        if (failure) {
            const DatabaseError error = classifyQueryError(failure);
            result.status = SqlStatementResult::Status::failed;
            result.error = error.description();
            std::optional<qsizetype> position = error.position();
            if (!position && dialect == DatabaseKind::mysql)
                position = mysqlErrorPosition(sql, error.message());
            // The position counts from the statement's own start: 7 in a statement that begins at
            // 40 marks 47 in the editor's text. A position equal to the size is kept, as it points
            // just past the last character, where an unexpected end of input is reported.
            if (position && *position >= 0 && *position <= sql.size())
                result.errorPosition = statement.start + *position;
            // A failed statement goes to the stored history only; m_run.record is reached on
            // success alone.
            if (remembered && m_historyStore)
                m_historyStore->record(historyEntry(result, m_window.connectionKey
                                                                ? m_window.connectionKey().value_or(QString())
                                                                : QString()));
            m_run.addResult(result);
            // The line under the editor speaks of this run: what an earlier statement did is not left
            // beside a failure.
            m_shown.setStatusMessage(QStringLiteral("Statement failed"));
            // Ends the whole script at the first failure; the results added before it stay in the
            // list.
            finishSQL(failure, generation, session);
            co_return;
        }
        if (answer.rows) {
            m_shown.setRows(result.rows);
        } else {
            // Set for every statement that returned no rows, even if it affected none.
            changedSomething = true;
            m_shown.setRows(ResultSet());
        }
        m_shown.setStatusMessage(result.summary());
        if (remembered) {
            m_run.record(sql);
            if (m_historyStore)
                m_historyStore->record(historyEntry(result, m_window.connectionKey
                                                                ? m_window.connectionKey().value_or(QString())
                                                                : QString()));
        }
        m_run.addResult(result);
    }

    // The sidebar shows what the statements made or dropped.
    std::exception_ptr failure;
    if (changedSomething) {
        try {
            QList<TableInfo> tables = co_await session->tables(schema);
            if (self && m_run.isCurrent(generation) && m_window.showTables)
                m_window.showTables(std::move(tables));
        } catch (...) {
            // The statements themselves have succeeded and their results are already listed; only
            // the refresh failed, and it is reported through the same path as a failed statement.
            failure = std::current_exception();
        }
    }
    // Needed for both ways here: the run may have been superseded while the tables were read, and
    // m_run must not be finished for a newer generation.
    if (!self || !m_run.isCurrent(generation))
        co_return;
    if (failure) {
        finishSQL(failure, generation, session);
        co_return;
    }
    if (schemaChanged && m_window.schemaChanged)
        m_window.schemaChanged();
    m_run.finish();
}

} // namespace Tabulon
