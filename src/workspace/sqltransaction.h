// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/sqlmode.h"
#include "workspace/outcome.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <optional>

namespace Tabulon {

// The connection's SQL mode and the user's own transaction on it: whether one is open, how many
// statements ran inside it, since when, and whether it has been idle long enough to point out (it holds
// locks that block other users).
//
// What it says follows the connection: the SQL workspace tells it after each statement whether the
// connection is still inside a transaction, so a transaction the user's own BEGIN opened, or one a
// statement committed implicitly, shows as it is.
//
// Lives on the interface thread.
class SqlTransaction : public QObject {
    Q_OBJECT

public:
    explicit SqlTransaction(QObject* parent = nullptr);
    ~SqlTransaction() override;

    SqlMode mode() const { return m_mode; }
    // Safe mode keeps a connection in Read-only: the mode can't be switched.
    bool isModeLocked() const { return m_locked; }
    // Whether the mode can be switched now: not locked, and no transaction open.
    bool canSwitchMode() const { return !m_locked && !m_open; }
    // Switches the mode; refused, with why, while a transaction is open or in safe mode.
    Outcome setMode(SqlMode mode);
    // A new connection: its mode (locked in safe mode) and no transaction.
    void reset(SqlMode mode, bool locked);
    // Whether a statement may write in the current mode.
    bool writes() const { return m_mode != SqlMode::readOnly; }

    bool isOpen() const { return m_open; }
    qint64 statementCount() const { return m_statements; }
    const QDateTime& openedAt() const { return m_openedAt; }
    // "In transaction · 3 statements · 2 min", measured at `now`; empty while none is open.
    QString stateText(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // A statement ran; `inTransaction` is whether the connection is inside a transaction after it.
    void noteStatement(bool inTransaction);
    // Whether the connection is inside a transaction now, without a statement to count (one just opened,
    // or the state after a failed statement).
    void noteOpen(bool inTransaction);
    // The transaction ended (committed, rolled back, or gone with its connection).
    void noteEnded();

    // How long an open transaction may sit without a statement before it is pointed out.
    void setIdleLimit(std::chrono::milliseconds limit);
    std::chrono::milliseconds idleLimit() const { return m_idleLimit; }
    bool isIdle() const { return m_idle; }
    // What the window says of an idle transaction.
    QString idleText() const;

    static inline const QString switchRefusal =
        QStringLiteral("Commit or roll back the open transaction before switching the SQL mode.");
    static inline const QString lockedRefusal =
        QStringLiteral("This connection is in safe mode: its SQL mode stays Read-only.");

Q_SIGNALS:
    void modeChanged();
    // Opened, closed, one more statement inside it, or another minute open (stateText reads anew).
    void stateChanged();
    void idleChanged();

private:
    void setIdle(bool idle);
    void restartIdleTimer();

    SqlMode m_mode = SqlMode::autoCommit;
    bool m_locked = false;
    bool m_open = false;
    qint64 m_statements = 0;
    QDateTime m_openedAt;
    std::chrono::milliseconds m_idleLimit = std::chrono::minutes(5);
    bool m_idle = false;
    QTimer m_idleTimer;
    QTimer m_minuteTimer; // while open: the minutes of stateText move on
};

} // namespace Tabulon
