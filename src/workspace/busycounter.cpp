/*
 * Pairs the +1 of a guard's construction with at most one -1 from release(), which destruction and
 * move assignment share.
 */
#include "workspace/busycounter.h"

#include <utility>

namespace Tabulon {

BusyCounter::Guard::Guard(BusyCounter& counter)
    : m_counter(&counter)
{
    counter.add(1);
}

BusyCounter::Guard::~Guard()
{
    release();
}

BusyCounter::Guard::Guard(Guard&& other) noexcept
    : m_counter(std::exchange(other.m_counter, nullptr))
{}

BusyCounter::Guard& BusyCounter::Guard::operator=(Guard&& other) noexcept
{
    if (this != &other) {
        release();
        m_counter = std::exchange(other.m_counter, nullptr);
    }
    return *this;
}

void BusyCounter::Guard::release()
{
    // Clearing m_counter first makes a repeated release, or one after a move, do nothing.
    if (BusyCounter* counter = std::exchange(m_counter, nullptr))
        counter->add(-1);
}

void BusyCounter::add(int delta)
{
    // Taken before the change so that only crossing zero signals: 0 to 1 does, 1 to 2 does not.
    const bool wasBusy = isBusy();
    m_count += delta;
    if (wasBusy != isBusy())
        Q_EMIT busyChanged();
}

} // namespace Tabulon
