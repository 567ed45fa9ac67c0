// Free SQL: one run at a time, an automatic row limit, a time-out, cancellation, a history, and the
// teardown and reconnect after a time-out, a cancel or a lost connection.

#include "core/counttext.h"
#include "core/userfacingerror.h"
#include "persistence/apppreferences.h"
#include "workspace/appmodel.h"

namespace Tabulon {

namespace {

constexpr qint64 autoLimitRows = 1000;

// Thrown into a run whose handle was asked to stop between two of its statements.
class QueryTaskCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The query task was cancelled."; }
};

} // namespace

bool AppModel::autoLimitSelects() const
{
    return m_preferences->autoLimitSelects();
}

void AppModel::setAutoLimitSelects(bool enabled)
{
    m_preferences->setAutoLimitSelects(enabled);
}

bool AppModel::isResultProducingSQL(const QString& sql)
{
    const QString upper = sql.trimmed().toUpper();
    for (const char* prefix : {"SELECT", "WITH", "PRAGMA", "EXPLAIN"}) {
        if (upper.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

bool AppModel::isConnectionLoss(const QString& message)
{
    return namesConnectionLoss(message);
}

DatabaseError AppModel::classifyQueryError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseError& databaseError) {
        // The driver decided what it means from the library's code; its text may quote the statement.
        return databaseError;
    } catch (const QueryTaskCancelled&) {
        return DatabaseError::queryCancelled();
    } catch (...) {
        // Not the library's error, so there is no code to go by.
        const QString description = describeError(std::current_exception());
        return isConnectionLoss(description) ? DatabaseError::connectionLost(description)
                                             : DatabaseError::queryFailed(description);
    }
}

std::optional<QueryRun::Started> AppModel::beginQueryRun()
{
    if (!m_connection.session())
        return std::nullopt;
    std::optional<QueryRun::Started> started = m_queryRun.begin(m_busy.hold());
    if (!started)
        return std::nullopt;
    setErrorMessage(std::nullopt);
    setSelectedCell(std::nullopt);
    setWorkspaceMode(WorkspaceMode::sql);
    return started;
}

QString AppModel::runSchema() const
{
    return m_selectedSchema       ? m_selectedSchema->name
           : !m_schemas.isEmpty() ? m_schemas.first().name
                                  : QStringLiteral("main");
}

void AppModel::runSQL()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    const QString sql = sqlText().trimmed();
    if (!session || sql.isEmpty())
        return;
    const std::optional<QueryRun::Started> started = beginQueryRun();
    if (!started)
        return;

    const bool producesRows = isResultProducingSQL(sql);
    // A statement may change rows: the kept count goes stale, and a running count would hold a reader's
    // lock on an SQLite file against it.
    if (!producesRows)
        markRowCountStale();
    const std::optional<qint64> limit =
        producesRows && m_preferences->autoLimitSelects() ? std::optional(autoLimitRows) : std::nullopt;
    const qint64 timeoutSeconds = queryTimeoutOverride().value_or(m_preferences->queryTimeoutSeconds());
    started->handle->run(
        performSQLRun(session, sql, producesRows, limit, runSchema(), started->generation, started->handle));
    startQueryTimeout(session, timeoutSeconds);
}

void AppModel::startQueryTimeout(const std::shared_ptr<ConnectionSession>& session, qint64 timeoutSeconds)
{
    // The timer belongs to the run, which dies with the model: it never fires for a model that is gone.
    m_queryRun.startTimeout(std::chrono::seconds(timeoutSeconds),
                            [this, session, timeoutSeconds] { timeoutSQL(session, timeoutSeconds); });
}

QCoro::Task<> AppModel::performSQLRun(std::shared_ptr<ConnectionSession> session, QString sql,
                                      bool producesRows, std::optional<qint64> limit, QString schema,
                                      qint64 generation, std::shared_ptr<BackgroundTask> handle)
{
    QPointer<AppModel> self(this);
    SQLExecutionOutcome outcome;
    std::exception_ptr failure;
    bool statementRan = false; // a failure after it is the table list's refresh
    try {
        if (producesRows) {
            outcome.rows = co_await session->query(sql, limit);
        } else {
            outcome.affectedRows = co_await session->execute(sql);
            statementRan = true;
            if (handle->isCancelRequested())
                throw QueryTaskCancelled();
            outcome.tables = co_await session->tables(schema);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // What an earlier statement did is not left beside this one's failure.
        if (!statementRan && m_queryRun.isCurrent(generation))
            assign(m_sqlStatusMessage, QStringLiteral("Statement failed"),
                   &AppModel::sqlStatusMessageChanged);
        finishSQL(failure, generation, session);
    } else {
        finishSQL(outcome, sql, generation);
    }
}

void AppModel::finishSQL(const SQLExecutionOutcome& outcome, const QString& sql, qint64 generation)
{
    if (!m_queryRun.isCurrent(generation))
        return;
    if (outcome.rows) {
        assign(m_resultSet, *outcome.rows, &AppModel::resultSetChanged);
        assign(m_sqlStatusMessage, rowCountText(outcome.rows->rowCount()),
               &AppModel::sqlStatusMessageChanged);
    } else {
        assign(m_resultSet, ResultSet(), &AppModel::resultSetChanged);
        assign(
            m_sqlStatusMessage,
            countText(outcome.affectedRows, QStringLiteral("row affected"), QStringLiteral("rows affected")),
            &AppModel::sqlStatusMessageChanged);
        assign(m_tables, outcome.tables, &AppModel::tablesChanged);
        markRowCountStale();
    }
    // A statement that sets a password stays out of the history; the tab's text is the user's own.
    if (!sqlLexer().carriesSecret(sql))
        m_queryRun.record(sql);
    m_queryRun.finish();
}

void AppModel::finishSQL(const std::exception_ptr& error, qint64 generation,
                         const std::shared_ptr<ConnectionSession>& session)
{
    if (!m_queryRun.isCurrent(generation))
        return;
    const DatabaseError classified = classifyQueryError(error);
    setErrorMessage(classified.description());
    if (classified.kind() == DatabaseError::Kind::connectionLost ||
        classified.kind() == DatabaseError::Kind::queryCancelled)
        m_queryRun.endWithConnection(session);
    else
        m_queryRun.finish();
}

void AppModel::timeoutSQL(const std::shared_ptr<ConnectionSession>& session, qint64 timeoutSeconds)
{
    m_queryRun.supersede();
    setErrorMessage(DatabaseError::queryTimedOut(timeoutSeconds).description());
    m_queryRun.endWithConnection(session);
}

void AppModel::cancelQuery()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (m_queryRun.state() != QueryExecutionState::running || !session)
        return;
    m_queryRun.setState(QueryExecutionState::cancelling);
    m_queryRun.supersede();
    setErrorMessage(DatabaseError::queryCancelled().description());
    m_queryRun.endWithConnection(session);
}

} // namespace Tabulon
