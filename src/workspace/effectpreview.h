// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/resultset.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace Tabulon {

class OpenConnection;

// "Preview Effect": one INSERT, UPDATE or DELETE of the user's run on the window's connection inside a
// transaction that is always rolled back, telling how many rows it would change and, where the dialect
// returns them, the first rows as they would be after it. Nothing it does is ever committed.
//
// Interface thread only; one preview at a time.
class EffectPreview : public QObject {
    Q_OBJECT

public:
    // The rows a preview keeps at most.
    static constexpr qsizetype shownRows = 100;

    struct Result {
        QString statement;
        qint64 changedRows = 0;
        // Absent where the dialect returns no rows for the statement.
        std::optional<ResultSet> rows;
    };
    // What a preview came to: its result, or the failure as it was thrown.
    struct Outcome {
        std::optional<Result> result;
        std::exception_ptr failure;
        bool failed() const { return bool(failure); }
    };

    explicit EffectPreview(const OpenConnection& connection, QObject* parent = nullptr);

    bool isRunning() const { return m_running; }
    // The last preview that succeeded; cleared when a new one starts.
    const std::optional<Result>& last() const { return m_last; }

    // Runs the statement's dry run on the connection's session; refused (failed with notConnected)
    // without one, and with the reason while another preview runs. `timedOut` is called once the run
    // takes longer than `limit` (the caller stops it).
    QCoro::Task<Outcome> run(QString statement, std::chrono::seconds limit, std::function<void()> timedOut);

    // "Would change 3 rows. Rolled back: nothing was changed."
    static QString summary(const Result& result);

Q_SIGNALS:
    void isRunningChanged();
    void lastChanged();

private:
    const OpenConnection& m_connection;
    bool m_running = false;
    std::optional<Result> m_last;
    QTimer m_timeout;
};

} // namespace Tabulon
