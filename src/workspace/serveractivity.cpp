// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/serveractivity.h"

#include "core/databaseerror.h"
#include "core/userfacingerror.h"
#include "workspace/backgroundtask.h"
#include "workspace/sideconnection.h"

#include <QPointer>

namespace Tabulon {

namespace {

// Every column is read as text on the server, so each driver hands back the same shape.
const char* const postgresqlActivity =
    "SELECT pid::text AS id, coalesce(usename::text, '') AS user_name, coalesce(datname::text, '') AS db,"
    " coalesce(host(client_addr), CASE WHEN client_port = -1 THEN 'local socket' ELSE '' END) AS client,"
    " coalesce(state, '') AS state,"
    " coalesce(wait_event_type || ': ' || wait_event, '') AS wait,"
    " coalesce(query, '') AS statement, coalesce(application_name, '') AS application,"
    " (extract(epoch FROM clock_timestamp() - coalesce(CASE WHEN state = 'active' THEN query_start END,"
    "  state_change, backend_start)) * 1000)::bigint::text AS ms"
    " FROM pg_stat_activity WHERE backend_type = 'client backend' ORDER BY pid";

// information_schema.PROCESSLIST lists only the user's own sessions unless the user has PROCESS: the
// view says nothing more than the server lets it see.
const char* const mysqlActivity =
    "SELECT CAST(ID AS CHAR) AS id, USER AS user_name, coalesce(DB, '') AS db, HOST AS client,"
    " COMMAND AS state, coalesce(STATE, '') AS wait, coalesce(INFO, '') AS statement, '' AS application,"
    " CAST(TIME * 1000 AS CHAR) AS ms FROM information_schema.PROCESSLIST ORDER BY ID";

class ActivityError : public UserFacingError {
public:
    explicit ActivityError(QString sentence)
        : m_sentence(std::move(sentence))
    {}
    QString description() const override { return m_sentence; }
    const char* what() const noexcept override { return "server activity"; }

private:
    QString m_sentence;
};

QString cell(const ResultSet& rows, qsizetype row, qsizetype column)
{
    const std::optional<DBValue> value = rows.value(row, column);
    return value && !value->isNull() ? value->description() : QString();
}

Outcome failedOutcome(const std::exception_ptr& failure)
{
    return Outcome::failedWith(failure, describeError(failure));
}

// A missing privilege is the likeliest refusal; say so in plain words, with the server's own beside it.
QString refusalText(const DatabaseError& error, bool wholeSession, qint64 id)
{
    const bool privilege = error.sqlState() == QLatin1String("42501") || error.errorNumber() == 1095;
    if (privilege)
        return QStringLiteral("The server refused to %1 of session %2: your user lacks the privilege (%3)")
            .arg(wholeSession ? QStringLiteral("end the session") : QStringLiteral("cancel the statement"))
            .arg(id)
            .arg(error.description());
    if (error.errorNumber() == 1094)
        return QStringLiteral("Session %1 is no longer on the server.").arg(id);
    return error.description();
}

} // namespace

ServerActivity::ServerActivity(std::unique_ptr<DatabaseDriver> driver, ConnectionConfig config,
                               std::function<QSet<qint64>()> ownSessions, QObject* parent)
    : QObject(parent)
    , m_kind(driver->kind())
    , m_side(std::make_shared<SideConnection>(std::move(driver), std::move(config)))
    , m_ownSessions(std::move(ownSessions))
{
    m_timer.setInterval(refreshInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_refreshing)
            BackgroundTask::start(refreshQuietly());
    });
}

ServerActivity::~ServerActivity()
{
    // A read still running on the server is stopped there; its answer finds no view to show.
    m_side->cancel(m_ticket);
}

void ServerActivity::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    if (paused) {
        m_timer.stop();
    } else {
        m_timer.start();
        BackgroundTask::start(refreshQuietly());
    }
    Q_EMIT pausedChanged();
}

QCoro::Task<> ServerActivity::refreshQuietly()
{
    // A failed read is shown by problem(); the timer has no one else to tell.
    co_await refresh();
}

QCoro::Task<Outcome> ServerActivity::refresh()
{
    if (m_refreshing)
        co_return Outcome::done();
    m_refreshing = true;
    QPointer<ServerActivity> self(this);
    const std::shared_ptr<SideConnection> side = m_side; // outlives this view if it closes meanwhile
    const DatabaseKind kind = m_kind;
    std::exception_ptr failure;
    ResultSet rows;
    std::optional<qint64> readerID;
    try {
        auto read = side->run(++m_ticket, [kind](DatabaseDriver& driver) {
            return std::make_pair(driver.query(QString::fromLatin1(
                                      kind == DatabaseKind::postgresql ? postgresqlActivity : mysqlActivity)),
                                  driver.serverSessionID());
        });
        std::tie(rows, readerID) = co_await read;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::done();
    m_refreshing = false;
    if (failure) {
        m_problem = describeError(failure);
        Q_EMIT problemChanged();
        co_return failedOutcome(failure);
    }
    QSet<qint64> own = m_ownSessions ? m_ownSessions() : QSet<qint64>();
    if (readerID)
        own.insert(*readerID);
    QList<ServerSession> sessions;
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        ServerSession session;
        session.id = cell(rows, row, 0).toLongLong();
        session.user = cell(rows, row, 1);
        session.database = cell(rows, row, 2);
        session.client = cell(rows, row, 3);
        session.state = cell(rows, row, 4);
        session.waitEvent = cell(rows, row, 5);
        session.statement = cell(rows, row, 6);
        session.application = cell(rows, row, 7);
        bool ok = false;
        const qint64 ms = cell(rows, row, 8).toLongLong(&ok);
        if (ok)
            session.milliseconds = ms;
        session.isTabulon = own.contains(session.id);
        sessions.append(session);
    }
    const bool hadProblem = !m_problem.isEmpty();
    m_problem.clear();
    if (hadProblem)
        Q_EMIT problemChanged();
    if (sessions != m_sessions) {
        m_sessions = std::move(sessions);
        Q_EMIT sessionsChanged();
    }
    co_return Outcome::done();
}

QCoro::Task<Outcome> ServerActivity::cancelStatement(qint64 id)
{
    return stop(id, false);
}

QCoro::Task<Outcome> ServerActivity::endSession(qint64 id)
{
    return stop(id, true);
}

QCoro::Task<Outcome> ServerActivity::stop(qint64 id, bool wholeSession)
{
    QPointer<ServerActivity> self(this);
    const std::shared_ptr<SideConnection> side = m_side;
    const DatabaseKind kind = m_kind;
    // The id is a number the server listed, written as digits: nothing of the user's reaches the text.
    const QString number = QString::number(id);
    std::exception_ptr failure;
    bool found = true;
    try {
        auto act = side->run(0, [kind, number, wholeSession](DatabaseDriver& driver) {
            if (kind == DatabaseKind::postgresql) {
                const ResultSet answer =
                    driver.query((wholeSession ? QStringLiteral("SELECT pg_terminate_backend(%1)::text")
                                               : QStringLiteral("SELECT pg_cancel_backend(%1)::text"))
                                     .arg(number));
                const std::optional<DBValue> value = answer.value(0, 0);
                return value && !value->isNull() && value->description() == QLatin1String("true");
            }
            driver.execute(
                (wholeSession ? QStringLiteral("KILL CONNECTION %1") : QStringLiteral("KILL QUERY %1"))
                    .arg(number));
            return true;
        });
        found = co_await act;
    } catch (const DatabaseError& error) {
        const QString sentence = refusalText(error, wholeSession, id);
        failure = std::make_exception_ptr(ActivityError(sentence));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return failedOutcome(failure);
    if (!found) {
        const QString sentence = QStringLiteral("Session %1 is no longer on the server.").arg(id);
        co_return Outcome::failedWith(std::make_exception_ptr(ActivityError(sentence)), sentence);
    }
    // The list shows what the stop did at once, not at the next tick.
    if (self)
        co_await refresh();
    Outcome done = Outcome::done();
    done.message =
        wholeSession ? QStringLiteral("The server ended session %1.").arg(id)
                     : QStringLiteral("The server was asked to cancel the statement of session %1.").arg(id);
    co_return done;
}

} // namespace Tabulon
