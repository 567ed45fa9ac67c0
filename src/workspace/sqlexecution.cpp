// Free SQL: one run at a time, an automatic row limit, a time-out, cancellation, a history, and the
// teardown and reconnect after a time-out, a lost connection or a cancel the server cannot carry out alone.

#include "core/counttext.h"
#include "core/readprogress.h"
#include "core/userfacingerror.h"
#include "persistence/apppreferences.h"
#include "workspace/appmodel.h"
#include "workspace/queryerror.h"

#include <QTimer>

namespace Tabulon {

namespace {

constexpr qint64 autoLimitRows = 1000;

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
    // Trimming and upper case make "  select 1" count as well. The answer decides whether runSQL's
    // statement goes through query, with a possible row limit, or through execute.
    const QString upper = sql.trimmed().toUpper();
    for (const char* prefix : {"SELECT", "WITH", "PRAGMA", "EXPLAIN"}) {
        if (upper.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

std::optional<QueryRun::Started> AppModel::beginQueryRun(QueryRun::Start& outcome)
{
    outcome = m_connection.session() ? m_queryRun.admission() : QueryRun::Start::noConnection;
    if (outcome == QueryRun::Start::disconnected)
        setErrorMessage(QueryRun::reconnectFirst().description());
    if (outcome != QueryRun::Start::started)
        return std::nullopt;
    std::optional<QueryRun::Started> started = m_queryRun.begin(m_busy.hold());
    if (!started)
        return std::nullopt;
    setErrorMessage(std::nullopt);
    m_cells.setSelectedCell(std::nullopt);
    setWorkspaceMode(WorkspaceMode::sql);
    return started;
}

QString AppModel::runSchema() const
{
    return m_catalog.workingSchemaName().value_or(QStringLiteral("main"));
}

QueryRun::Start AppModel::runSQL()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    const QString sql = m_queryTabs.text().trimmed();
    if (sql.isEmpty())
        return QueryRun::Start::nothingToRun;
    QueryRun::Start outcome;
    const std::optional<QueryRun::Started> started = beginQueryRun(outcome);
    if (!started)
        return outcome;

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
    return QueryRun::Start::started;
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
            // A big result tells how far it has come while it is read (and spilled).
            const auto progress = std::make_shared<ReadProgress>();
            QTimer progressTicks;
            progressTicks.setInterval(250);
            QObject::connect(&progressTicks, &QTimer::timeout, this, [this, progress, generation] {
                if (m_queryRun.isCurrent(generation) && progress->rows() > 0)
                    m_shown.setStatusMessage(progress->text());
            });
            progressTicks.start();
            outcome.rows = co_await session->query(sql, limit, progress);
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
            m_shown.setStatusMessage(QStringLiteral("Statement failed"));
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
        m_shown.setRows(*outcome.rows);
        m_shown.setStatusMessage(rowCountText(outcome.rows->rowCount()));
    } else {
        m_shown.setRows(ResultSet());
        m_shown.setStatusMessage(
            countText(outcome.affectedRows, QStringLiteral("row affected"), QStringLiteral("rows affected")));
        m_catalog.setTables(outcome.tables);
        markRowCountStale();
    }
    // A statement that sets a password stays out of the history; the tab's text is the user's own.
    if (!sqlLexer().carriesSecret(sql))
        m_queryRun.record(sql);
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
    // Where the server stops the statement alone, the session goes on and the next statement costs no
    // reconnect; otherwise the connection is torn down and Reconnect opens a new one.
    if (session->stopStatement()) {
        setErrorMessage(QueryRun::cancelledText);
        m_queryRun.endKeepingConnection();
        return;
    }
    setErrorMessage(DatabaseError::queryCancelled().description());
    m_queryRun.endWithConnection(session);
}

} // namespace Tabulon
