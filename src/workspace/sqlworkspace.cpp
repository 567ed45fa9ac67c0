// SPDX-License-Identifier: GPL-3.0-or-later
// Free SQL: one run at a time, an automatic row limit, a time-out, cancellation, a history, and the
// teardown and reconnect after a time-out, a cancel or a lost connection.

#include "workspace/sqlworkspace.h"

#include "core/counttext.h"
#include "core/userfacingerror.h"
#include "persistence/apppreferences.h"
#include "workspace/connectionsession.h"
#include "workspace/openconnection.h"
#include "workspace/queryerror.h"
#include "workspace/querytabs.h"
#include "workspace/shownresult.h"

#include <QPointer>

namespace Tabulon {

namespace {

constexpr qint64 autoLimitRows = 1000;

} // namespace

SqlWorkspace::SqlWorkspace(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_connection(collaborators.connection)
    , m_tabs(collaborators.tabs)
    , m_shown(collaborators.shown)
    , m_busy(collaborators.busy)
    , m_preferences(std::move(collaborators.preferences))
    , m_timeoutOverride(collaborators.timeoutOverride)
    , m_historyStore(std::move(collaborators.historyStore))
    , m_window(std::move(collaborators.window))
{}

SqlWorkspace::~SqlWorkspace() = default;

SqlLexer SqlWorkspace::sqlLexer() const
{
    return SqlLexer(m_connection.kind().value_or(DatabaseKind::sqlite));
}

qint64 SqlWorkspace::timeoutSeconds() const
{
    return m_timeoutOverride.value_or(m_preferences->queryTimeoutSeconds());
}

bool SqlWorkspace::autoLimitSelects() const
{
    return m_preferences->autoLimitSelects();
}

void SqlWorkspace::setAutoLimitSelects(bool enabled)
{
    m_preferences->setAutoLimitSelects(enabled);
}

bool SqlWorkspace::producesRows(const QString& sql) const
{
    return StatementShape::of(sqlLexer(), sql).producesRows();
}

void SqlWorkspace::showError(const std::optional<QString>& message) const
{
    if (m_window.showError)
        m_window.showError(message);
}

std::optional<QueryRun::Started> SqlWorkspace::beginRun(QueryRun::Start& outcome)
{
    outcome = m_connection.session() ? m_run.admission() : QueryRun::Start::noConnection;
    if (outcome == QueryRun::Start::disconnected)
        showError(QueryRun::reconnectFirst().description());
    if (outcome != QueryRun::Start::started)
        return std::nullopt;
    std::optional<QueryRun::Started> started = m_run.begin(m_busy.hold());
    if (!started)
        return std::nullopt;
    showError(std::nullopt);
    if (m_window.runStarting)
        m_window.runStarting();
    return started;
}

QueryRun::Start SqlWorkspace::runSQL()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    const QString sql = m_tabs.text().trimmed();
    if (sql.isEmpty())
        return QueryRun::Start::nothingToRun;
    QueryRun::Start outcome;
    const std::optional<QueryRun::Started> started = beginRun(outcome);
    if (!started)
        return outcome;

    const bool rows = producesRows(sql);
    // A statement may change rows: the kept count goes stale, and a running count would hold a reader's
    // lock on an SQLite file against it.
    if (!rows && m_window.rowsMayHaveChanged)
        m_window.rowsMayHaveChanged();
    const std::optional<qint64> limit =
        rows && m_preferences->autoLimitSelects() ? std::optional(autoLimitRows) : std::nullopt;
    const QString schema = m_window.schema ? m_window.schema() : QString();
    started->handle->run(
        performSQLRun(session, sql, rows, limit, schema, started->generation, started->handle));
    startTimeout(session);
    return QueryRun::Start::started;
}

void SqlWorkspace::startTimeout(const std::shared_ptr<ConnectionSession>& session)
{
    // The timer belongs to the run, which dies with this part: it never fires for a part that is gone.
    const qint64 seconds = timeoutSeconds();
    m_run.startTimeout(std::chrono::seconds(seconds),
                       [this, session, seconds] { timeOut(session, seconds); });
}

QCoro::Task<> SqlWorkspace::performSQLRun(std::shared_ptr<ConnectionSession> session, QString sql,
                                          bool producesRows, std::optional<qint64> limit, QString schema,
                                          qint64 generation, std::shared_ptr<BackgroundTask> handle)
{
    QPointer<SqlWorkspace> self(this);
    SingleOutcome outcome;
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
        if (!statementRan && m_run.isCurrent(generation))
            m_shown.setStatusMessage(QStringLiteral("Statement failed"));
        finishSQL(failure, generation, session);
    } else {
        finishSQL(outcome, sql, generation);
    }
}

void SqlWorkspace::finishSQL(const SingleOutcome& outcome, const QString& sql, qint64 generation)
{
    if (!m_run.isCurrent(generation))
        return;
    if (outcome.rows) {
        m_shown.setRows(*outcome.rows);
        m_shown.setStatusMessage(rowCountText(outcome.rows->rowCount()));
    } else {
        m_shown.setRows(ResultSet());
        m_shown.setStatusMessage(
            countText(outcome.affectedRows, QStringLiteral("row affected"), QStringLiteral("rows affected")));
        if (m_window.showTables)
            m_window.showTables(outcome.tables);
        if (m_window.rowsMayHaveChanged)
            m_window.rowsMayHaveChanged();
    }
    // A statement that sets a password stays out of the history; the tab's text is the user's own.
    if (!sqlLexer().carriesSecret(sql))
        m_run.record(sql);
    m_run.finish();
}

void SqlWorkspace::finishSQL(const std::exception_ptr& error, qint64 generation,
                             const std::shared_ptr<ConnectionSession>& session)
{
    if (!m_run.isCurrent(generation))
        return;
    const DatabaseError classified = classifyQueryError(error);
    showError(classified.description());
    if (classified.kind() == DatabaseError::Kind::connectionLost ||
        classified.kind() == DatabaseError::Kind::queryCancelled)
        m_run.endWithConnection(session);
    else
        m_run.finish();
}

void SqlWorkspace::timeOut(const std::shared_ptr<ConnectionSession>& session, qint64 timeoutSeconds)
{
    m_run.supersede();
    showError(DatabaseError::queryTimedOut(timeoutSeconds).description());
    m_run.endWithConnection(session);
}

void SqlWorkspace::cancelQuery()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (m_run.state() != QueryRun::State::running || !session)
        return;
    m_run.setState(QueryRun::State::cancelling);
    m_run.supersede();
    showError(DatabaseError::queryCancelled().description());
    m_run.endWithConnection(session);
}

void SqlWorkspace::showStatementResult(qsizetype index)
{
    if (index < 0 || index >= m_run.results().size())
        return;
    const SqlStatementResult& result = m_run.results().at(index);
    if (result.status == SqlStatementResult::Status::failed)
        return; // the failure's sentence went to the error alert; the grid keeps what it shows
    m_shown.setRows(result.rows);
    m_shown.setStatusMessage(result.summary());
}

} // namespace Tabulon
