#pragma once

#include <QObject>
#include <QPointer>

namespace Tabulon {

// Counts the operations under way; busy while at least one is. Each operation holds a Guard for as long
// as it runs, so one operation's end can never clear another's busy state.
//
// Interface thread only.
class BusyCounter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isBusy() const { return m_count > 0; }

    // Move-only; releases its count when destroyed (also after the counter is gone).
    class Guard {
    public:
        explicit Guard(BusyCounter& counter);
        ~Guard();
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        void release();
        QPointer<BusyCounter> m_counter;
    };

    [[nodiscard]] Guard hold() { return Guard(*this); }

Q_SIGNALS:
    void busyChanged();

private:
    void add(int delta);

    int m_count = 0;
};

} // namespace Tabulon
