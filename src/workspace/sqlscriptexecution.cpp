// Scripts of free SQL: the statement under the caret, a selection or the whole text, run one statement
// after the other under the rules of a single run (limit, time-out, cancel, teardown), one result each.

#include "core/sqlerrorposition.h"
#include "persistence/apppreferences.h"
#include "persistence/sqlhistorystore.h"
#include "workspace/appmodel.h"
#include "workspace/queryerror.h"

#include <QElapsedTimer>

namespace Tabulon {

namespace {

constexpr qint64 scriptRowLimit = 1000;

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

SqlLexer AppModel::sqlLexer() const
{
    return SqlLexer(m_connection.kind().value_or(DatabaseKind::sqlite));
}

void AppModel::showStatementResult(qsizetype index)
{
    if (index < 0 || index >= m_queryRun.results().size())
        return;
    const SqlStatementResult& result = m_queryRun.results().at(index);
    if (result.status == SqlStatementResult::Status::failed)
        return; // the failure's sentence went to the error alert; the grid keeps what it shows
    m_shown.setRows(result.rows);
    m_shown.setStatusMessage(result.summary());
}

QueryRun::Start AppModel::runStatementAt(qsizetype caret)
{
    const std::optional<SqlStatement> statement = sqlLexer().statementAt(m_queryTabs.text(), caret);
    if (!statement)
        return QueryRun::Start::nothingToRun;
    return runStatements({*statement}, m_queryTabs.text());
}

QueryRun::Start AppModel::runSelection(qsizetype start, qsizetype end)
{
    start = std::clamp<qsizetype>(start, 0, m_queryTabs.text().size());
    end = std::clamp<qsizetype>(end, start, m_queryTabs.text().size());
    QList<SqlStatement> statements = sqlLexer().statements(m_queryTabs.text().mid(start, end - start));
    for (SqlStatement& statement : statements) {
        statement.start += start;
        statement.end += start;
        statement.pieceStart += start;
        statement.pieceEnd += start;
    }
    return runStatements(statements, m_queryTabs.text());
}

QueryRun::Start AppModel::runAllStatements()
{
    return runStatements(sqlLexer().statements(m_queryTabs.text()), m_queryTabs.text());
}

QueryRun::Start AppModel::runStatements(QList<SqlStatement> statements, QString script)
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (statements.isEmpty())
        return QueryRun::Start::nothingToRun;
    QueryRun::Start outcome;
    const std::optional<QueryRun::Started> started = beginQueryRun(outcome);
    if (!started)
        return outcome;
    m_queryRun.setResults({});
    const qint64 timeoutSeconds = queryTimeoutOverride().value_or(m_preferences->queryTimeoutSeconds());
    started->handle->run(performScriptRun(session, std::move(statements), std::move(script),
                                          m_preferences->autoLimitSelects(), runSchema(), started->generation,
                                          timeoutSeconds, started->handle));
    return QueryRun::Start::started;
}

QCoro::Task<> AppModel::performScriptRun(std::shared_ptr<ConnectionSession> session,
                                         QList<SqlStatement> statements, QString script, bool autoLimit,
                                         QString schema, qint64 generation, qint64 timeoutSeconds,
                                         std::shared_ptr<BackgroundTask> handle)
{
    QPointer<AppModel> self(this);
    const DatabaseKind dialect = m_connection.kind().value_or(DatabaseKind::sqlite);
    bool changedSomething = false;
    for (const SqlStatement& statement : statements) {
        // A time-out or a cancel has already settled the state and started the teardown.
        if (!self || !m_queryRun.isCurrent(generation) || handle->isCancelRequested())
            co_return;
        const QString sql = statement.text(script);
        const bool producesRows = isResultProducingSQL(sql);
        // A statement that sets a password stays out of both histories; the tab's text is the user's own.
        const bool remembered = !SqlLexer(dialect).carriesSecret(sql);
        const std::optional<qint64> limit =
            producesRows && autoLimit ? std::optional(scriptRowLimit) : std::nullopt;
        // Each statement gets the whole time-out to itself.
        startQueryTimeout(session, timeoutSeconds);

        SqlStatementResult result;
        result.sql = sql;
        result.start = statement.start;
        std::exception_ptr failure;
        QElapsedTimer clock;
        clock.start();
        try {
            if (producesRows) {
                result.rows = co_await session->query(sql, limit);
                result.status = SqlStatementResult::Status::rows;
            } else {
                result.affectedRows = co_await session->execute(sql);
                result.status = SqlStatementResult::Status::changed;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !m_queryRun.isCurrent(generation))
            co_return;
        result.elapsedMilliseconds = clock.elapsed();

        if (failure) {
            const DatabaseError error = classifyQueryError(failure);
            result.status = SqlStatementResult::Status::failed;
            result.error = error.description();
            std::optional<qsizetype> position = error.position();
            if (!position && dialect == DatabaseKind::mysql)
                position = mysqlErrorPosition(sql, error.message());
            if (position && *position >= 0 && *position <= sql.size())
                result.errorPosition = statement.start + *position;
            if (remembered && m_collaborators.sqlHistoryStore)
                m_collaborators.sqlHistoryStore->record(
                    historyEntry(result, currentConnectionKey().value_or(QString())));
            m_queryRun.addResult(result);
            // The line under the editor speaks of this run: what an earlier statement did is not left
            // beside a failure.
            m_shown.setStatusMessage(QStringLiteral("Statement failed"));
            finishSQL(failure, generation, session);
            co_return;
        }
        if (producesRows) {
            m_shown.setRows(result.rows);
        } else {
            changedSomething = true;
            m_shown.setRows(ResultSet());
        }
        m_shown.setStatusMessage(result.summary());
        if (remembered) {
            m_queryRun.record(sql);
            if (m_collaborators.sqlHistoryStore)
                m_collaborators.sqlHistoryStore->record(
                    historyEntry(result, currentConnectionKey().value_or(QString())));
        }
        m_queryRun.addResult(result);
    }

    // The sidebar shows what the statements made or dropped.
    std::exception_ptr failure;
    if (changedSomething) {
        try {
            QList<TableInfo> tables = co_await session->tables(schema);
            if (self && m_queryRun.isCurrent(generation))
                m_catalog.setTables(std::move(tables));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self || !m_queryRun.isCurrent(generation))
        co_return;
    if (failure) {
        finishSQL(failure, generation, session);
        co_return;
    }
    m_queryRun.finish();
}

} // namespace Tabulon
