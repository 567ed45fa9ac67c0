#pragma once

#include "core/databaseerror.h"
#include "workspace/backgroundtask.h"
#include "workspace/busycounter.h"
#include "workspace/sqlstatementresult.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Tabulon {

class ConnectionSession;

// The window's free SQL as a run of statements: whether one runs, the generation that tells a run's late
// answers from the current one's, the task it runs under and the teardown that follows a cancel, its
// time-out, the results of its statements and the short history of what ran.
//
// One run at a time. A run holds the window's busy state from begin() until it ends, whichever way it
// ends; an answer of a run that is no longer current is dropped by its caller through isCurrent().
//
// Lives on the interface thread.
class QueryRun : public QObject {
    Q_OBJECT

public:
    enum class State { idle, running, cancelling, disconnected };
    Q_ENUM(State)

    explicit QueryRun(QObject* parent = nullptr);
    ~QueryRun() override;

    State state() const { return m_state; }
    // Running or being cancelled: no other run may start.
    bool isUnderWay() const { return m_state == State::running || m_state == State::cancelling; }
    qint64 generation() const { return m_generation; }
    bool isCurrent(qint64 generation) const { return generation == m_generation; }
    const std::shared_ptr<BackgroundTask>& task() const { return m_task; }
    const std::shared_ptr<BackgroundTask>& teardownTask() const { return m_teardownTask; }

    // What asking for a run came to: it started, or why it did not.
    enum class Start {
        started,
        nothingToRun, // no statement in the text
        noConnection, // no connection open
        underWay,     // another run is under way
        disconnected, // the connection is lost: nothing runs until Reconnect
    };
    Q_ENUM(Start)
    // Whether a run may begin now: `started` when it may.
    Start admission() const;
    // What a refused run tells the user while the connection is lost.
    static DatabaseError reconnectFirst();

    // A new run: a new generation, the running state, and `busy` held until it ends. Nothing unless
    // admission() lets it begin.
    struct Started {
        qint64 generation;
        std::shared_ptr<BackgroundTask> handle; // run the statements under it
    };
    std::optional<Started> begin(BusyCounter::Guard busy);
    // (Re)starts the time-out of the current statement: `timedOut` is called once it passes, unless the
    // run ended or another began meanwhile.
    void startTimeout(std::chrono::seconds limit, std::function<void()> timedOut);
    // Stops the time-out while the run waits for the user (a question before a write); startTimeout()
    // starts it again.
    void pauseTimeout() { stopTimeout(); }
    // The run ended: back to idle.
    void finish();
    // The run ended with its connection (a time-out, a cancel, a lost connection): disconnected, and
    // the session's statement is stopped; Reconnect opens a new connection.
    void endWithConnection(const std::shared_ptr<ConnectionSession>& session);
    // The run was stopped by a cancel that the server carries out alone: back to idle on the same
    // connection, the run's remaining statements left unrun.
    void endKeepingConnection();
    // What a cancel that kept the connection tells the user.
    static inline const QString cancelledText = QStringLiteral("Query cancelled.");
    // Moves the state without ending anything (Reconnect, a cancel under way, another connection).
    void setState(State state);
    // Nothing of the current run may land any more: a new generation; its time-out and busy state end.
    void supersede();
    // The connection goes: the run is superseded, asked to stop, and forgotten with its teardown.
    void abandon();

    // The results of the last script run, in run order.
    const QList<SqlStatementResult>& results() const { return m_results; }
    void setResults(QList<SqlStatementResult> results);
    void addResult(SqlStatementResult result);

    // The last ten texts that ran, newest first, each once.
    const QStringList& history() const { return m_history; }
    void setHistory(QStringList history);
    void record(const QString& sql);

Q_SIGNALS:
    void stateChanged();
    void generationChanged();
    void resultsChanged();
    void historyChanged();

private:
    void newGeneration();
    void stopTimeout();

    State m_state = State::idle;
    qint64 m_generation = 0;
    std::shared_ptr<BackgroundTask> m_task;
    std::shared_ptr<BackgroundTask> m_teardownTask;
    std::optional<BusyCounter::Guard> m_busy;
    std::unique_ptr<QTimer> m_timeout;
    QList<SqlStatementResult> m_results;
    QStringList m_history;
};

} // namespace Tabulon
