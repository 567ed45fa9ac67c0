// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/serveractivity.h"

#include "core/databaseerror.h"
#include "core/tablestructure.h"
#include "core/userfacingerror.h"
#include "workspace/backgroundtask.h"
#include "workspace/sideconnection.h"

#include <QMap>
#include <QPointer>

#include <functional>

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

const char* const postgresqlLockWaits =
    "SELECT w.pid::text AS waiting, b.blocking::text AS blocking,"
    " coalesce((SELECT coalesce(l.relation::regclass::text, l.locktype) FROM pg_locks l"
    "  WHERE l.pid = w.pid AND NOT l.granted LIMIT 1), '') AS object"
    " FROM pg_stat_activity w CROSS JOIN LATERAL unnest(pg_blocking_pids(w.pid)) AS b(blocking)"
    " WHERE cardinality(pg_blocking_pids(w.pid)) > 0 ORDER BY 1, 2";

// MariaDB (and MySQL 5.7) keep InnoDB's lock waits in information_schema; MySQL 8 moved them to the
// performance schema.
const char* const innodbLockWaits =
    "SELECT CAST(r.trx_mysql_thread_id AS CHAR) AS waiting, CAST(b.trx_mysql_thread_id AS CHAR) AS blocking,"
    " coalesce(l.lock_table, '') AS object"
    " FROM information_schema.INNODB_LOCK_WAITS w"
    " JOIN information_schema.INNODB_TRX r ON r.trx_id = w.requesting_trx_id"
    " JOIN information_schema.INNODB_TRX b ON b.trx_id = w.blocking_trx_id"
    " LEFT JOIN information_schema.INNODB_LOCKS l ON l.lock_id = w.requested_lock_id ORDER BY 1, 2";
const char* const performanceSchemaLockWaits =
    "SELECT CAST(rt.PROCESSLIST_ID AS CHAR) AS waiting, CAST(bt.PROCESSLIST_ID AS CHAR) AS blocking,"
    " coalesce(concat(l.OBJECT_SCHEMA, '.', l.OBJECT_NAME), '') AS object"
    " FROM performance_schema.data_lock_waits w"
    " JOIN performance_schema.threads rt ON rt.THREAD_ID = w.REQUESTING_THREAD_ID"
    " JOIN performance_schema.threads bt ON bt.THREAD_ID = w.BLOCKING_THREAD_ID"
    " LEFT JOIN performance_schema.data_locks l ON l.ENGINE_LOCK_ID = w.REQUESTING_ENGINE_LOCK_ID ORDER BY "
    "1, 2";

struct ActivityRead {
    ResultSet sessions;
    ResultSet lockWaits;
    QString locksProblem;
    std::optional<qint64> readerID;
};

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
    ResultSet waits;
    QString locksProblem;
    std::optional<qint64> readerID;
    try {
        auto read = side->run(++m_ticket, [kind](DatabaseDriver& driver) {
            ActivityRead answer;
            answer.sessions = driver.query(
                QString::fromLatin1(kind == DatabaseKind::postgresql ? postgresqlActivity : mysqlActivity));
            // Lock waits are a second look; a server that won't show them still shows its sessions.
            try {
                if (kind == DatabaseKind::postgresql) {
                    answer.lockWaits = driver.query(QString::fromLatin1(postgresqlLockWaits));
                } else {
                    try {
                        answer.lockWaits = driver.query(QString::fromLatin1(innodbLockWaits));
                    } catch (const DatabaseError& missing) {
                        if (missing.errorNumber() != 1109) // unknown table: MySQL 8
                            throw;
                        answer.lockWaits = driver.query(QString::fromLatin1(performanceSchemaLockWaits));
                    }
                }
            } catch (const DatabaseError& refused) {
                if (refused.kind() == DatabaseError::Kind::connectionLost ||
                    refused.kind() == DatabaseError::Kind::queryCancelled)
                    throw;
                answer.locksProblem =
                    QStringLiteral("Lock waits can't be read here: %1").arg(refused.description());
            }
            answer.readerID = driver.serverSessionID();
            return answer;
        });
        ActivityRead answer = co_await read;
        rows = answer.sessions;
        readerID = answer.readerID;
        waits = answer.lockWaits;
        locksProblem = answer.locksProblem;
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
        session.id = catalogText(rows, row, 0).toLongLong();
        session.user = catalogText(rows, row, 1);
        session.database = catalogText(rows, row, 2);
        session.client = catalogText(rows, row, 3);
        session.state = catalogText(rows, row, 4);
        session.waitEvent = catalogText(rows, row, 5);
        session.statement = catalogText(rows, row, 6);
        session.application = catalogText(rows, row, 7);
        bool ok = false;
        const qint64 ms = catalogText(rows, row, 8).toLongLong(&ok);
        if (ok)
            session.milliseconds = ms;
        session.isTabulon = own.contains(session.id);
        sessions.append(session);
    }
    const bool hadProblem = !m_problem.isEmpty();
    m_problem.clear();
    if (hadProblem)
        Q_EMIT problemChanged();
    QList<LockWait> lockWaits;
    for (qsizetype row = 0; row < waits.rowCount(); ++row)
        lockWaits.append({catalogText(waits, row, 0).toLongLong(), catalogText(waits, row, 1).toLongLong(),
                          catalogText(waits, row, 2)});
    if (sessions != m_sessions || lockWaits != m_lockWaits || locksProblem != m_locksProblem) {
        m_sessions = std::move(sessions);
        m_lockWaits = std::move(lockWaits);
        m_locksProblem = locksProblem;
        Q_EMIT sessionsChanged();
    }
    co_return Outcome::done();
}

QList<BlockingNode> ServerActivity::blockingTree(const QList<LockWait>& waits)
{
    QMap<qint64, QList<const LockWait*>> blockedBy; // blocker → the waits on it
    QSet<qint64> waiting;
    for (const LockWait& wait : waits) {
        blockedBy[wait.blocking].append(&wait);
        waiting.insert(wait.waiting);
    }
    QSet<qint64> placed;
    const std::function<BlockingNode(qint64, const QString&)> grow = [&](qint64 session,
                                                                         const QString& object) {
        BlockingNode node{session, object, {}};
        placed.insert(session);
        for (const LockWait* wait : blockedBy.value(session)) {
            // A circle of waits ends where it meets a session already in the tree.
            if (!placed.contains(wait->waiting))
                node.blocked.append(grow(wait->waiting, wait->object));
        }
        return node;
    };
    QList<BlockingNode> roots;
    for (auto it = blockedBy.cbegin(); it != blockedBy.cend(); ++it) {
        if (!waiting.contains(it.key()))
            roots.append(grow(it.key(), {}));
    }
    // What is left waits in a circle (a deadlock the server has not broken yet): one root stands for it.
    for (auto it = blockedBy.cbegin(); it != blockedBy.cend(); ++it) {
        if (!placed.contains(it.key()))
            roots.append(grow(it.key(), {}));
    }
    return roots;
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
        failure = std::make_exception_ptr(SentenceError(sentence));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_return failedOutcome(failure);
    if (!found) {
        const QString sentence = QStringLiteral("Session %1 is no longer on the server.").arg(id);
        co_return Outcome::refused(sentence);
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
