/*
 * Keeps one key, its total and the ticket of the one running count; begin, invalidate and stop
 * clear or replace that ticket, so a late finish or fail is turned away.
 */
#include "workspace/rowcounter.h"

#include <utility>

namespace Tabulon {

std::optional<qint64> RowCounter::cached(const CountKey& key) const
{
    return m_key == key ? m_count : std::nullopt;
}

RowCounter::Started RowCounter::begin(const CountKey& key)
{
    const std::optional<quint64> superseded = std::exchange(m_running, std::nullopt);
    // Must compare before m_key changes; recounting the same key keeps its old total readable
    // meanwhile.
    if (m_key != key)
        m_count.reset();
    m_key = key;
    m_running = ++m_lastTicket;
    return Started{*m_running, superseded};
}

bool RowCounter::finish(quint64 ticket, qint64 count)
{
    // An empty m_running equals no ticket, so answers after stop are refused too.
    if (m_running != ticket)
        return false;
    m_running.reset();
    m_count = count;
    return true;
}

bool RowCounter::fail(quint64 ticket)
{
    if (m_running != ticket)
        return false;
    m_running.reset();
    return true;
}

std::optional<quint64> RowCounter::invalidate()
{
    m_count.reset();
    return std::exchange(m_running, std::nullopt);
}

std::optional<quint64> RowCounter::stop()
{
    return std::exchange(m_running, std::nullopt);
}

} // namespace Tabulon
