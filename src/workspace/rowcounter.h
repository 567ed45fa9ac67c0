#pragma once

#include "core/filterstate.h"
#include "core/tableref.h"

#include <optional>

namespace Tabulon {

// What a row count counts: a table under a filter.
struct CountKey {
    TableRef table;
    std::optional<FilterState> filter;

    friend bool operator==(const CountKey& a, const CountKey& b)
    {
        return a.table.schema == b.table.schema && a.table.name == b.table.name && a.filter == b.filter;
    }
    friend bool operator!=(const CountKey& a, const CountKey& b) { return !(a == b); }
};

// The grid's row count, computed once per table and filter and kept until something makes it stale (an
// apply, a refresh, a statement that changed rows): paging never counts again.
//
// Bookkeeping only, on the interface thread: the caller runs the count and reports its end. Every count
// gets a ticket; a count that was superseded or made stale while it ran is handed back to the caller for
// stopping on the database, and its answer is not kept.
class RowCounter {
public:
    // The kept count of `key`; absent when it was never counted, or counted before it went stale.
    std::optional<qint64> cached(const CountKey& key) const;
    // The key last counted or being counted, whose total the grid shows.
    const std::optional<CountKey>& currentKey() const { return m_key; }
    bool isRunning() const { return m_running.has_value(); }
    bool isRunning(const CountKey& key) const { return m_running && m_key == key; }

    struct Started {
        quint64 ticket;
        std::optional<quint64> superseded; // a running count of another key, to stop
    };
    Started begin(const CountKey& key);
    // True when the answer still stands (nothing superseded it or made it stale); it is kept then.
    bool finish(quint64 ticket, qint64 count);
    // A count that failed or was stopped; true when it was still the current one.
    bool fail(quint64 ticket);
    // Forgets the kept count; returns the running count to stop, if any.
    std::optional<quint64> invalidate();
    // Returns the running count to stop, if any; the kept count stays.
    std::optional<quint64> stop();
    // A ticket in the counts' sequence for other work of the count connection, so that stopping a count
    // never skips work asked for after it.
    quint64 newTicket() { return ++m_lastTicket; }

private:
    std::optional<CountKey> m_key;
    std::optional<qint64> m_count;
    std::optional<quint64> m_running;
    quint64 m_lastTicket = 0;
};

} // namespace Tabulon
