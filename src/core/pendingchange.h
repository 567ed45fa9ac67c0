#pragma once

#include "core/dbvalue.h"
#include "core/resultset.h"

#include <QMap>
#include <QString>
#include <QUuid>

namespace Tabulon {

// Column name → value.
using ValueMap = QMap<QString, DBValue>;

size_t qHash(const ValueMap& values, size_t seed = 0);

// One staged change of a table's rows; identified in lists by its random id.
class PendingChange {
public:
    enum class Kind { insert = 0, update = 1, deletion = 2 };

    // A new row with the columns the user filled in.
    static PendingChange insert(ValueMap values, QUuid id = QUuid::createUuid());
    // An edit of the row whose primary key had `originalKey` when it was loaded.
    static PendingChange update(ValueMap originalKey, ValueMap values, QUuid id = QUuid::createUuid());
    // The removal of the row whose primary key had `originalKey`.
    static PendingChange deletion(ValueMap originalKey, QUuid id = QUuid::createUuid());

    Kind kind() const { return m_kind; }
    const QUuid& id() const { return m_id; }
    // The new values (insert, update); empty for a deletion.
    const ValueMap& values() const { return m_values; }
    // The key of the existing row (update, deletion); empty for an insert.
    const ValueMap& originalKey() const { return m_originalKey; }

    // For an update: what the edited columns held when the user saw them. The update then changes the
    // row only while it still holds these, so a change made meanwhile by someone else is not overwritten.
    const ValueMap& readValues() const { return m_readValues; }
    // The read values that were only the start of a huge value (a page reads no more): the whole size of
    // each, in bytes. The update then requires the column to hold a value of that size with that start.
    const QMap<QString, qint64>& readCutSizes() const { return m_readCutSizes; }

    // The same change with other values, keeping its id and read values.
    PendingChange withValues(ValueMap values) const;
    // The same change with other read values.
    PendingChange withReadValues(ValueMap readValues, QMap<QString, qint64> cutSizes = {}) const;

    friend bool operator==(const PendingChange& a, const PendingChange& b)
    {
        return a.m_kind == b.m_kind && a.m_id == b.m_id && a.m_originalKey == b.m_originalKey &&
               a.m_values == b.m_values && a.m_readValues == b.m_readValues &&
               a.m_readCutSizes == b.m_readCutSizes;
    }
    friend bool operator!=(const PendingChange& a, const PendingChange& b) { return !(a == b); }

private:
    PendingChange(Kind kind, QUuid id, ValueMap originalKey, ValueMap values);

    Kind m_kind;
    QUuid m_id;
    ValueMap m_originalKey;
    ValueMap m_values;
    ValueMap m_readValues;
    QMap<QString, qint64> m_readCutSizes;
};

size_t qHash(const PendingChange& change, size_t seed = 0);

// One generated change statement. An update or a deletion must change exactly one row.
struct MutationStatement {
    enum class Kind { insert, update, deletion };

    QString sql;
    Kind kind = Kind::insert;
    // An update (or a deletion) that also requires the columns to hold what was seen there: no row changed
    // means the row changed meanwhile.
    bool checksReadValues = false;
    // What the apply journal keeps of the row, read inside the apply's transaction: a SELECT run just
    // before the statement (the row as it was, locked where the dialect can) and one run just after it
    // (the row as the statement left it). Empty: nothing is read.
    QString readBefore = {};
    QString readAfter = {};
    // The text ends with RETURNING *: it runs as a query, and its rows are the row it wrote (an insert, an
    // update) or removed (a deletion), their number the rows it changed.
    bool returnsRows = false;

    friend bool operator==(const MutationStatement& a, const MutationStatement& b)
    {
        return a.sql == b.sql && a.kind == b.kind && a.checksReadValues == b.checksReadValues &&
               a.readBefore == b.readBefore && a.readAfter == b.readAfter && a.returnsRows == b.returnsRows;
    }
    friend bool operator!=(const MutationStatement& a, const MutationStatement& b) { return !(a == b); }
};

// What one statement of an apply read of its row for the journal: the row before it and after it (none
// where nothing was read, or the statement had no row on that side).
struct MutationReads {
    ResultSet before;
    ResultSet after;
    // The apply's journal had reached its bound: the rows read were not kept.
    bool dropped = false;
};

inline size_t qHash(const MutationStatement& statement, size_t seed = 0)
{
    return qHashMulti(seed, statement.sql, int(statement.kind));
}

} // namespace Tabulon
