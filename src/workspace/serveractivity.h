// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/connectionconfig.h"
#include "core/databasedriver.h"
#include "workspace/outcome.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Tabulon {

class SideConnection;

// One session of the server as its activity view lists it.
struct ServerSession {
    qint64 id = 0; // PostgreSQL's backend process id; MySQL's connection id
    QString user;
    QString database;
    QString client; // the client's address, or the socket
    QString state;  // "active", "idle in transaction", "Query", "Sleep", ...
    QString waitEvent;
    QString statement;
    QString application;
    std::optional<qint64> milliseconds; // how long it has been in its state (or on its statement)
    bool isTabulon = false;             // one of this window's own connections
    friend bool operator==(const ServerSession&, const ServerSession&) = default;
};

// One session waiting for a lock another holds.
struct LockWait {
    qint64 waiting = 0;
    qint64 blocking = 0;
    QString object; // what it waits for, where the server says ("public.t", "transactionid", ...)
    friend bool operator==(const LockWait&, const LockWait&) = default;
};

// Who blocks whom, as a tree: each root blocks others and waits for no one (or stands for a circle of
// waits), each child waits for its parent.
struct BlockingNode {
    qint64 session = 0;
    QString object; // what this session waits for its parent for; empty for a root
    QList<BlockingNode> blocked;
    friend bool operator==(const BlockingNode&, const BlockingNode&) = default;
};

// The server's sessions (PostgreSQL's pg_stat_activity, MySQL's process list), read again on a timer that
// can be paused, and the two ways to stop one: cancel its statement, or end the session. It reads on a
// connection of its own, so a window whose connection is busy with a long statement can still see it
// and stop it.
class ServerActivity : public QObject {
    Q_OBJECT
public:
    // `ownSessions` names the window's own connections' session ids at the moment of each read.
    ServerActivity(std::unique_ptr<DatabaseDriver> driver, ConnectionConfig config,
                   std::function<QSet<qint64>()> ownSessions, QObject* parent = nullptr);
    ~ServerActivity() override;

    static bool isAvailable(DatabaseKind kind) { return kind != DatabaseKind::sqlite; }
    static constexpr std::chrono::milliseconds refreshInterval{2000};

    const QList<ServerSession>& sessions() const { return m_sessions; }
    // The lock waits at the last read (PostgreSQL's pg_blocking_pids, InnoDB's lock waits).
    const QList<LockWait>& lockWaits() const { return m_lockWaits; }
    // Why lock waits can't be read here (a missing privilege, a server without the views); empty when
    // they can.
    const QString& locksProblem() const { return m_locksProblem; }
    static QList<BlockingNode> blockingTree(const QList<LockWait>& waits);
    bool isPaused() const { return m_paused; }
    // Starts (or stops) reading again every refreshInterval; the first read comes at once.
    void setPaused(bool paused);
    bool isRefreshing() const { return m_refreshing; }
    // The failure of the last read; empty after a good one.
    const QString& problem() const { return m_problem; }

    QCoro::Task<Outcome> refresh();
    // What the server answered, as the sentence the view shows, in the outcome's message on success too.
    QCoro::Task<Outcome> cancelStatement(qint64 id);
    QCoro::Task<Outcome> endSession(qint64 id);

Q_SIGNALS:
    void sessionsChanged();
    void pausedChanged();
    void problemChanged();

private:
    QCoro::Task<Outcome> stop(qint64 id, bool wholeSession);
    QCoro::Task<> refreshQuietly();

    DatabaseKind m_kind;
    std::shared_ptr<SideConnection> m_side;
    std::function<QSet<qint64>()> m_ownSessions;
    QList<ServerSession> m_sessions;
    QList<LockWait> m_lockWaits;
    QString m_locksProblem;
    QString m_problem;
    QTimer m_timer;
    bool m_paused = true;
    bool m_refreshing = false;
    quint64 m_ticket = 0;
};

} // namespace Tabulon
