// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/sqltransaction.h"

#include "core/counttext.h"
#include "core/databaseerror.h"
#include "workspace/assignnotifying.h"

namespace Tabulon {

namespace {

// Keeps the SQL mode and the picture of the open transaction, fed by its callers' reports; it
// sends no SQL itself. noteStatement and noteOpen open the state, and noteEnded is the one place
// that closes it. Both timers run only while a transaction is open: one raises the idle flag, the
// other emits stateChanged every 30 seconds so that the minutes in stateText stay current.
Outcome refused(const QString& reason)
{
    return Outcome::failedWith(std::make_exception_ptr(DatabaseError::queryFailed(reason)), reason);
}

} // namespace

SqlTransaction::SqlTransaction(QObject* parent)
    : QObject(parent)
{
    m_idleTimer.setSingleShot(true);
    // Passing m_open rather than true keeps a closed transaction from being flagged idle.
    connect(&m_idleTimer, &QTimer::timeout, this, [this] { setIdle(m_open); });
    m_minuteTimer.setInterval(std::chrono::seconds(30));
    connect(&m_minuteTimer, &QTimer::timeout, this, &SqlTransaction::stateChanged);
}

SqlTransaction::~SqlTransaction() = default;

Outcome SqlTransaction::setMode(SqlMode mode)
{
    // Comes before the refusals, so asking for the current mode succeeds even when locked or in a
    // transaction.
    if (mode == m_mode)
        return Outcome::done();
    if (m_locked)
        return refused(lockedRefusal);
    if (m_open)
        return refused(switchRefusal);
    assignNotifying(*this, m_mode, mode, &SqlTransaction::modeChanged);
    return Outcome::done();
}

// Skips the refusals of setMode and drops an open transaction's state; a lock forces readOnly
// whatever mode is passed.
void SqlTransaction::reset(SqlMode mode, bool locked)
{
    m_locked = locked;
    noteEnded();
    m_mode = locked ? SqlMode::readOnly : mode;
    Q_EMIT modeChanged(); // the lock may have changed alone
}

QString SqlTransaction::stateText(const QDateTime& now) const
{
    if (!m_open)
        return QString();
    // Whole minutes, rounded down: 59 s reads "under 1 min", 150 s reads "2 min".
    const qint64 minutes = m_openedAt.secsTo(now) / 60;
    return QStringLiteral("In transaction · %1 · %2")
        .arg(countText(m_statements, QStringLiteral("statement"), QStringLiteral("statements")),
             minutes < 1 ? QStringLiteral("under 1 min") : QStringLiteral("%1 min").arg(minutes));
}

void SqlTransaction::noteStatement(bool inTransaction)
{
    if (!inTransaction) {
        noteEnded();
        return;
    }
    if (!m_open) {
        m_open = true;
        m_statements = 0;
        m_openedAt = QDateTime::currentDateTimeUtc();
        m_minuteTimer.start();
    }
    // The statement that opened the transaction counts too, so the first report gives 1; after
    // noteOpen the count starts from 0 instead.
    ++m_statements;
    setIdle(false);
    restartIdleTimer();
    Q_EMIT stateChanged();
}

void SqlTransaction::noteOpen(bool inTransaction)
{
    if (!inTransaction) {
        noteEnded();
        return;
    }
    // An already open transaction keeps its count, its age and its running idle countdown.
    if (m_open)
        return;
    m_open = true;
    m_statements = 0;
    m_openedAt = QDateTime::currentDateTimeUtc();
    m_minuteTimer.start();
    restartIdleTimer();
    Q_EMIT stateChanged();
}

void SqlTransaction::noteEnded()
{
    m_idleTimer.stop();
    m_minuteTimer.stop();
    setIdle(false);
    // Repeated calls are harmless: stateChanged is emitted only when a transaction was really
    // open.
    if (!m_open)
        return;
    m_open = false;
    m_statements = 0;
    m_openedAt = QDateTime();
    Q_EMIT stateChanged();
}

void SqlTransaction::setIdleLimit(std::chrono::milliseconds limit)
{
    m_idleLimit = limit;
    // The new limit counts from now, not from the last statement; an idle flag already raised
    // stays up.
    if (m_open && !m_idle)
        restartIdleTimer();
}

QString SqlTransaction::idleText() const
{
    // Rounded down as well: a limit of 90 s reads "1 min", one of 45 s reads "45 s".
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(m_idleLimit).count();
    return QStringLiteral("The open transaction has been idle for %1 and may hold locks that block other "
                          "users. Commit or roll it back.")
        .arg(minutes >= 1 ? QStringLiteral("%1 min").arg(minutes)
                          : QStringLiteral("%1 s").arg(
                                std::chrono::duration_cast<std::chrono::seconds>(m_idleLimit).count()));
}

void SqlTransaction::setIdle(bool idle)
{
    assignNotifying(*this, m_idle, idle, &SqlTransaction::idleChanged);
}

void SqlTransaction::restartIdleTimer()
{
    m_idleTimer.start(m_idleLimit);
}

} // namespace Tabulon
