#pragma once

#include "core/databasedriver.h"
#include "core/filterstate.h"
#include "core/sortstate.h"
#include "core/valuecut.h"

#include <optional>

namespace Tabulon {

// The total order a table is paged in: the chosen sort, then a unique tie-breaker (the primary key;
// without one SQLite's rowid for a table, else every column), so that consecutive pages never repeat or
// skip a row. With no sort the tie-breaker alone orders the rows.
//
// A value: built on the interface thread with the driver's quoting (which reads no connection state); the
// literals of seek conditions are written on the worker, where the dialect's state is read.
class PageOrder {
public:
    // How a term's values are written back as literals that compare exactly.
    enum class Literal {
        none,     // never: the term cannot be sought by value
        asStored, // the value's own literal (SQLite compares by storage class)
        integer,  // an integer column: a decimal integer
        text,     // any other exactly decoded column: its text as a string literal the server casts
    };

    struct Term {
        QString column;     // the column whose values the page's rows hold; empty for SQLite's rowid
        QString expression; // as written into ORDER BY and conditions
        SortDirection direction = SortDirection::ascending;
        bool nullable = true;
        Literal literal = Literal::none;

        friend bool operator==(const Term&, const Term&) = default;
    };

    PageOrder() = default;

    // `columns` as the catalog describes the table; `isView` for a view, which has no rowid.
    static PageOrder forTable(const DatabaseDriver& driver, const QList<ColumnInfo>& columns, bool isView,
                              const std::optional<SortState>& sort);

    const QList<Term>& terms() const { return m_terms; }
    bool isEmpty() const { return m_terms.isEmpty(); }
    // Whether every term's values are in the page's rows and written back exactly, so a page can be read
    // from the edge of its neighbour by key.
    bool canSeek() const;

    // The ORDER BY list, or the reverse of it (every direction flipped, which also puts NULLs at the other
    // end on every dialect).
    QString orderBy(bool reversed) const;

    // The values of the terms in `row`, in term order; absent when a term cannot be sought or the row
    // lacks its value.
    std::optional<QList<DBValue>> keyOf(const ResultRow& row) const;

    // The condition that holds for the rows strictly after `key` in this order (or, reversed, strictly
    // before it). Absent when a value cannot be written as an exact literal. Run on the worker.
    std::optional<QString> seekCondition(const DatabaseDriver& driver, const QList<DBValue>& key,
                                         bool reversed) const;

    friend bool operator==(const PageOrder&, const PageOrder&) = default;

private:
    QList<Term> m_terms;
    bool m_nullsLargest = false; // PostgreSQL puts NULLs after every value in an ascending order
    bool m_keyed = false;        // ties are broken by the primary key
};

// One read of a table page: the rows `offset` to `offset + limit` of the order, counted from the start, or
// with `reversed` from the end (the rows then come back in the order's direction), optionally only those
// after (reversed: before) a seek key.
struct PageRequest {
    TableRef table;
    std::optional<FilterState> filter;
    PageOrder order;
    qint64 limit = 0;
    qint64 offset = 0;
    bool reversed = false;
    std::optional<QList<DBValue>> seekKey;
    // The columns read only as the start of a huge value; the rows are read whole without it.
    ValueCut cut;
};

// SELECT the cut's list FROM table [WHERE filter AND seek] ORDER BY order LIMIT n OFFSET m. Absent when the
// seek key cannot be written exactly. Run on the worker.
std::optional<QString> pageSQL(const DatabaseDriver& driver, const PageRequest& request);

// SELECT the order's columns FROM table [WHERE filter] ORDER BY order: every row's key, in page order, for
// finding where each page ends. Absent when the order cannot be sought by key.
std::optional<QString> pageKeysSQL(const DatabaseDriver& driver, const TableRef& table,
                                   const std::optional<FilterState>& filter, const PageOrder& order);

// The keys of the last row of every `pageSize` rows in page order, numbered by the server (a window
// function), so only those rows cross the wire rather than every row's key. Absent like pageKeysSQL.
std::optional<QString> pageEndsSQL(const DatabaseDriver& driver, const TableRef& table,
                                   const std::optional<FilterState>& filter, const PageOrder& order,
                                   qint64 pageSize);

} // namespace Tabulon
