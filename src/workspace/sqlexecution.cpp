// Free SQL: one run at a time, an automatic row limit, a time-out, cancellation, a history, and the
// teardown and reconnect after a time-out, a cancel or a lost connection.

#include "core/userfacingerror.h"
#include "persistence/apppreferences.h"
#include "workspace/appmodel.h"

#include <array>

namespace Tabulon {

namespace {

// Runs one free SQL statement at a time and keeps the model's state in step with it. runSQL takes
// a new generation number, starts performSQLRun as a background task and arms a timer; the result
// reaches one of the two finishSQL overloads, for success or failure. A time-out or a cancel
// raises the generation first, so that the old run's late answer is ignored, and then has
// beginQueryTeardown stop the statement. settleQueryTasks waits for run and teardown and clears
// both.
constexpr qint64 autoLimitRows = 1000;
constexpr int historyLength = 10;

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
    // Trimming and upper case make "  select 1" count as well. The answer decides whether runSQL's
    // statement goes through query, with a possible row limit, or through execute.
    const QString upper = sql.trimmed().toUpper();
    for (const char* prefix : {"SELECT", "WITH", "PRAGMA", "EXPLAIN"}) {
        if (upper.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

bool AppModel::isConnectionLoss(const QString& message)
{
    // Compared with the lowered message, so a new phrase must be written in lower case, and the
    // array's size raised with it.
    static const std::array<QLatin1String, 11> phrases{
        QLatin1String("connection reset"),     QLatin1String("broken pipe"),
        QLatin1String("connection closed"),    QLatin1String("unexpected eof"),
        QLatin1String("not connected"),        QLatin1String("connection refused"),
        QLatin1String("server closed"),        QLatin1String("channel inactive"),
        QLatin1String("io on closed channel"), QLatin1String("ioonclosedchannel"),
        QLatin1String("eof while reading"),
    };
    const QString lowered = message.toLower();
    return std::any_of(phrases.cbegin(), phrases.cend(),
                       [&](const QLatin1String& phrase) { return lowered.contains(phrase); });
}

DatabaseError AppModel::classifyQueryError(const std::exception_ptr& error)
{
    try {
        // Rethrowing lets the catch clauses sort the error by its type. The pointer must not be
        // null; performSQLRun passes one on only after it has caught something.
        std::rethrow_exception(error);
    } catch (const DatabaseError& databaseError) {
        // Only these two general kinds are judged again by their text: a queryFailed that says
        // "broken pipe" becomes connectionLost. More specific kinds are returned unchanged.
        const bool plainFailure = databaseError.kind() == DatabaseError::Kind::connectionFailed ||
                                  databaseError.kind() == DatabaseError::Kind::queryFailed;
        if (plainFailure && isConnectionLoss(databaseError.message()))
            return DatabaseError::connectionLost(databaseError.message());
        return databaseError;
    } catch (const QueryTaskCancelled&) {
        return DatabaseError::queryCancelled();
    } catch (...) {
        const QString description = describeError(std::current_exception());
        return isConnectionLoss(description) ? DatabaseError::connectionLost(description)
                                             : DatabaseError::queryFailed(description);
    }
}

void AppModel::setQueryExecutionState(QueryExecutionState state)
{
    assign(m_queryExecutionState, state, &AppModel::queryExecutionStateChanged);
}

void AppModel::bumpQueryGeneration()
{
    assign(m_queryGeneration, m_queryGeneration + 1, &AppModel::queryGenerationChanged);
}

void AppModel::stopQueryTimeout()
{
    m_queryTimeout.reset();
}

void AppModel::recordSQLHistory(const QString& sql)
{
    QStringList history = m_sqlHistory;
    // Running A again with the history B, A gives A, B, not a second entry. An eleventh different
    // statement pushes out the oldest.
    history.removeAll(sql);
    history.prepend(sql);
    while (history.size() > historyLength)
        history.removeLast();
    assign(m_sqlHistory, history, &AppModel::sqlHistoryChanged);
}

void AppModel::runSQL()
{
    const std::shared_ptr<ConnectionSession> session = m_session;
    if (!session)
        return;
    const QString sql = sqlText().trimmed();
    if (sql.isEmpty())
        return;
    // Idle and disconnected both let a new run begin.
    if (m_queryExecutionState == QueryExecutionState::running ||
        m_queryExecutionState == QueryExecutionState::cancelling)
        return;
    bumpQueryGeneration();
    // Copied after the bump, so this run carries the current number until something raises it
    // again.
    const qint64 generation = m_queryGeneration;
    setQueryExecutionState(QueryExecutionState::running);
    // Keeps the model busy past the end of this method. finishSQL, timeoutSQL and cancelQuery each
    // release the hold when they end the run.
    m_queryBusy.emplace(m_busy.hold());
    setErrorMessage(std::nullopt);
    setSelectedCell(std::nullopt);
    setWorkspaceMode(WorkspaceMode::sql);

    const bool producesRows = isResultProducingSQL(sql);
    // A statement may change rows: the kept count goes stale, and a running count would hold a reader's
    // lock on an SQLite file against it.
    if (!producesRows)
        markRowCountStale();
    // At most 1000 rows when the preference is on, otherwise no limit. A statement sent through
    // execute gets none.
    const std::optional<qint64> limit =
        producesRows && m_preferences->autoLimitSelects() ? std::optional(autoLimitRows) : std::nullopt;
    const qint64 timeoutSeconds = queryTimeoutOverride().value_or(m_preferences->queryTimeoutSeconds());
    // Names the schema whose tables are listed again after a statement that returns no rows.
    const QString schema = m_selectedSchema       ? m_selectedSchema->name
                           : !m_schemas.isEmpty() ? m_schemas.first().name
                                                  : QStringLiteral("main");

    std::shared_ptr<BackgroundTask> handle = BackgroundTask::create();
    // Set before the run starts: finishSQL clears this member, and storing the handle afterwards
    // could put back that of a finished run.
    m_activeQueryTask = handle;
    handle->run(performSQLRun(session, sql, producesRows, limit, schema, generation, handle));

    // The time-out belongs to the model (a child timer dies with it) and to this run's generation.
    m_queryTimeout = std::make_unique<QTimer>();
    m_queryTimeout->setSingleShot(true);
    QPointer<AppModel> self(this);
    connect(m_queryTimeout.get(), &QTimer::timeout, this, [self, generation, session, timeoutSeconds] {
        if (self)
            self->timeoutSQL(generation, session, timeoutSeconds);
    });
    m_queryTimeout->start(std::chrono::seconds(timeoutSeconds));
}

// Parameters are taken by value because the coroutine outlives runSQL, whose locals a reference
// would leave dangling.
QCoro::Task<> AppModel::performSQLRun(std::shared_ptr<ConnectionSession> session, QString sql,
                                      bool producesRows, std::optional<qint64> limit, QString schema,
                                      qint64 generation, std::shared_ptr<BackgroundTask> handle)
{
    QPointer<AppModel> self(this);
    SQLExecutionOutcome outcome;
    std::exception_ptr failure;
    try {
        if (producesRows) {
            outcome.rows = co_await session->query(sql, limit);
        } else {
            outcome.affectedRows = co_await session->execute(sql);
            // A stop asked for while the statement ran takes effect here, before the table list is
            // fetched as a second statement.
            if (handle->isCancelRequested())
                throw QueryTaskCancelled();
            outcome.tables = co_await session->tables(schema);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The model may have been destroyed during the wait. Success and failure both pass this test
    // before they touch it.
    if (!self)
        co_return;
    if (failure)
        finishSQL(failure, generation, session);
    else
        finishSQL(outcome, sql, generation);
}

void AppModel::finishSQL(const SQLExecutionOutcome& outcome, const QString& sql, qint64 generation)
{
    // A run started as 5 and then cancelled finds 6 here and leaves everything alone: the busy
    // hold, the timer and the task may by now belong to a newer run.
    if (generation != m_queryGeneration)
        return;
    stopQueryTimeout();
    if (outcome.rows) {
        assign(m_resultSet, *outcome.rows, &AppModel::resultSetChanged);
        assign(m_sqlStatusMessage, QString::number(outcome.rows->rowCount()) + QStringLiteral(" rows"),
               &AppModel::sqlStatusMessageChanged);
    } else {
        assign(m_resultSet, ResultSet(), &AppModel::resultSetChanged);
        assign(m_sqlStatusMessage, QString::number(outcome.affectedRows) + QStringLiteral(" rows affected"),
               &AppModel::sqlStatusMessageChanged);
        assign(m_tables, outcome.tables, &AppModel::tablesChanged);
        // runSQL marked the count before the statement; a count taken while it ran may not include
        // its changes.
        markRowCountStale();
    }
    // Reached only on success, so failed and stopped statements do not enter the history.
    recordSQLHistory(sql);
    setQueryExecutionState(QueryExecutionState::idle);
    m_queryBusy.reset();
    m_activeQueryTask.reset();
}

void AppModel::finishSQL(const std::exception_ptr& error, qint64 generation,
                         const std::shared_ptr<ConnectionSession>& session)
{
    if (generation != m_queryGeneration)
        return;
    stopQueryTimeout();
    const DatabaseError classified = classifyQueryError(error);
    setErrorMessage(classified.description());
    m_queryBusy.reset();
    // Cleared before the teardown below, which then has no run to stop, as this one is already
    // ending, and only starts the session's cancel.
    m_activeQueryTask.reset();
    if (classified.kind() == DatabaseError::Kind::connectionLost ||
        classified.kind() == DatabaseError::Kind::queryCancelled) {
        // After a lost connection or a cancel the session is torn down, whereas an ordinary
        // failure such as a syntax error returns to idle and the user can run again.
        setQueryExecutionState(QueryExecutionState::disconnected);
        beginQueryTeardown(session);
    } else {
        setQueryExecutionState(QueryExecutionState::idle);
    }
}

void AppModel::timeoutSQL(qint64 generation, const std::shared_ptr<ConnectionSession>& session,
                          qint64 timeoutSeconds)
{
    // Both tests are needed: finishing a run does not raise the generation, so a timer firing late
    // for a finished run 5 still finds 5, and only the state shows that it is over.
    if (generation != m_queryGeneration || m_queryExecutionState != QueryExecutionState::running)
        return;
    // Raised before the teardown, so the error that the stopped statement brings back cannot
    // replace the time-out message.
    bumpQueryGeneration();
    setErrorMessage(DatabaseError::queryTimedOut(timeoutSeconds).description());
    setQueryExecutionState(QueryExecutionState::disconnected);
    m_queryBusy.reset();
    beginQueryTeardown(session);
}

void AppModel::cancelQuery()
{
    const std::shared_ptr<ConnectionSession> session = m_session;
    if (m_queryExecutionState != QueryExecutionState::running || !session)
        return;
    // Cancelling is only passed through: the state is already disconnected when this call returns,
    // without waiting for the server.
    setQueryExecutionState(QueryExecutionState::cancelling);
    bumpQueryGeneration();
    setQueryExecutionState(QueryExecutionState::disconnected);
    m_queryBusy.reset();
    setErrorMessage(DatabaseError::queryCancelled().description());
    beginQueryTeardown(session);
}

void AppModel::beginQueryTeardown(const std::shared_ptr<ConnectionSession>& session)
{
    stopQueryTimeout();
    // performSQLRun looks at this request only between its two statements; a statement already
    // under way is stopped through the session instead.
    if (m_activeQueryTask)
        m_activeQueryTask->requestCancel();
    // While a teardown task is kept, further calls start no second one. settleQueryTasks clears it
    // and so makes room for the next.
    if (!m_queryTeardownTask && session)
        m_queryTeardownTask = BackgroundTask::start(session->cancelCurrentQuery());
}

QCoro::Task<> AppModel::settleQueryTasks()
{
    QPointer<AppModel> self(this);
    // The local copy keeps the task alive through the wait even if the model goes away. The
    // teardown is awaited first, since it is what makes a stuck run end.
    if (const std::shared_ptr<BackgroundTask> teardown = m_queryTeardownTask) {
        co_await teardown->wait();
        if (!self)
            co_return;
    }
    // Read only after the first wait, during which the run may have finished and cleared itself.
    if (const std::shared_ptr<BackgroundTask> run = m_activeQueryTask) {
        co_await run->wait();
        if (!self)
            co_return;
    }
    m_queryTeardownTask.reset();
    m_activeQueryTask.reset();
}

} // namespace Tabulon
