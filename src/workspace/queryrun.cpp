/*
 * Tracks runs of free SQL by a state, a generation number and a task, the last two handed out by
 * begin(). The ways to end a run differ in what they let go: finish() and the two end functions
 * also set the state, while supersede() and abandon() leave it to the caller. begin() and
 * supersede() raise the generation, which makes earlier numbers stale in isCurrent().
 */
#include "workspace/queryrun.h"

#include "workspace/assignnotifying.h"
#include "workspace/connectionsession.h"

#include <QPointer>

namespace Tabulon {

namespace {

constexpr int historyLength = 10;

} // namespace

QueryRun::QueryRun(QObject* parent)
    : QObject(parent)
{}

QueryRun::~QueryRun() = default;

QueryRun::Start QueryRun::admission() const
{
    if (isUnderWay())
        return Start::underWay;
    // A lost connection stays lost until Reconnect: a run on it could only fail, and would leave the
    // window looking connected.
    if (m_state == State::disconnected)
        return Start::disconnected;
    return Start::started;
}

DatabaseError QueryRun::reconnectFirst()
{
    return DatabaseError::connectionLost(QStringLiteral("Reconnect to go on."));
}

// The guard is taken by value, so a refused run gives it up on return.
std::optional<QueryRun::Started> QueryRun::begin(BusyCounter::Guard busy)
{
    if (admission() != Start::started)
        return std::nullopt;
    newGeneration();
    setState(State::running);
    m_busy.emplace(std::move(busy));
    m_task = BackgroundTask::create();
    return Started{m_generation, m_task};
}

void QueryRun::startTimeout(std::chrono::seconds limit, std::function<void()> timedOut)
{
    // Replacing the timer destroys the one before it, so the full limit counts again from here.
    m_timeout = std::make_unique<QTimer>();
    m_timeout->setSingleShot(true);
    const qint64 generation = m_generation;
    QPointer<QueryRun> self(this);
    connect(m_timeout.get(), &QTimer::timeout, this, [self, generation, timedOut = std::move(timedOut)] {
        // A run that is being cancelled is still current, but its time-out no longer counts; hence
        // the check of the state as well.
        if (self && self->isCurrent(generation) && self->m_state == State::running)
            timedOut();
    });
    m_timeout->start(limit);
}

// The generation stays as it was: isCurrent() still accepts the finished run's number until the
// next begin() or supersede().
void QueryRun::finish()
{
    stopTimeout();
    setState(State::idle);
    m_busy.reset();
    m_task.reset();
}

void QueryRun::endWithConnection(const std::shared_ptr<ConnectionSession>& session)
{
    stopTimeout();
    setState(State::disconnected);
    m_busy.reset();
    if (m_task)
        m_task->requestCancel();
    // A second call finds the teardown already there and sends no second cancel; abandon() is what
    // clears it.
    if (!m_teardownTask && session)
        m_teardownTask = BackgroundTask::start(session->cancelCurrentQuery());
}

void QueryRun::endKeepingConnection()
{
    // Asked to stop first, because finish() drops the task.
    if (m_task)
        m_task->requestCancel();
    finish();
}

void QueryRun::setState(State state)
{
    assignNotifying(*this, m_state, state, &QueryRun::stateChanged);
}

void QueryRun::supersede()
{
    newGeneration();
    stopTimeout();
    m_busy.reset();
}

void QueryRun::abandon()
{
    supersede();
    if (m_task)
        m_task->requestCancel();
    m_task.reset();
    m_teardownTask.reset();
}

void QueryRun::setResults(QList<SqlStatementResult> results)
{
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

void QueryRun::addResult(SqlStatementResult result)
{
    m_results.append(std::move(result));
    Q_EMIT resultsChanged();
}

void QueryRun::setHistory(QStringList history)
{
    while (history.size() > historyLength)
        history.removeLast();
    assignNotifying(*this, m_history, std::move(history), &QueryRun::historyChanged);
}

void QueryRun::record(const QString& sql)
{
    // Removing the text before prepending moves a repeated one to the front: recording b into a,
    // b, c gives b, a, c.
    QStringList history = m_history;
    history.removeAll(sql);
    history.prepend(sql);
    setHistory(std::move(history));
}

void QueryRun::newGeneration()
{
    ++m_generation;
    Q_EMIT generationChanged();
}

void QueryRun::stopTimeout()
{
    m_timeout.reset();
}

} // namespace Tabulon
