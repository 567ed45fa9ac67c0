#pragma once

#include "core/pageorder.h"

#include <optional>

namespace Tabulon {

// Chooses how to read a table page: by key from the end of the page before it when the ends of every page
// are known (after one pass over the keys), or from the edge of the page on screen, otherwise by OFFSET
// from whichever end of the table is nearer. The rows are always those OFFSET from the start would give
// for the same order; only the cost differs.
//
// A value on the interface thread: it remembers the edge keys of the last page that landed.
class PageNavigator {
public:
    // What the pages are pages of; edge keys of one context mean nothing in another.
    struct Context {
        TableRef table;
        std::optional<FilterState> filter;
        PageOrder order;
        qint64 pageSize = 0;

        friend bool operator==(const Context& a, const Context& b)
        {
            return a.table.schema == b.table.schema && a.table.name == b.table.name && a.filter == b.filter &&
                   a.order == b.order && a.pageSize == b.pageSize;
        }
    };

    enum class Method { offsetFromStart, offsetFromEnd, keyForward, keyBackward };

    struct Plan {
        PageRequest request;
        Method method = Method::offsetFromStart;
        qint64 skipped = 0; // rows the database steps over before the page: the cost compared
    };

    // The cheapest read of page `page` (negative counts as 0). `total` is the exact row count of the context
    // when it is known and current; without it the end of the table is out of reach.
    Plan plan(const Context& context, qint64 page, std::optional<qint64> total) const;

    // Remembers the page on screen and the keys at its edges.
    void landed(const Context& context, qint64 page, const ResultSet& rows);
    // The key of the last row of each page of the context, page by page, from one pass over the keys: row i
    // holds page i's key, its values in the order's term order. Packed, as a million pages may end.
    void setPageEnds(const Context& context, ResultSet ends);
    bool hasPageEnds(const Context& context) const { return m_ends && m_ends->context == context; }
    // The rows changed: no key stands for a page any more.
    void forget()
    {
        m_shown.reset();
        m_ends.reset();
    }

private:
    struct Shown {
        Context context;
        qint64 page = 0;
        qsizetype rowCount = 0;
        std::optional<QList<DBValue>> firstKey;
        std::optional<QList<DBValue>> lastKey;
    };
    std::optional<Shown> m_shown;
    struct PageEnds {
        Context context;
        ResultSet keys;
    };
    QList<DBValue> pageEnd(qint64 page) const;
    std::optional<PageEnds> m_ends;
};

} // namespace Tabulon
