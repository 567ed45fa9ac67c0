#pragma once

#include "core/dbvalue.h"

#include <QList>

#include <optional>

namespace Tabulon {

// Inserts rows into chosen columns of one table through one statement prepared once (or a bulk copy),
// inside the caller's transaction: the way to bring in many rows without the database reading a statement
// for each.
//
// Made by DatabaseDriver::rowInserter() and used on the driver's thread while the driver stays connected;
// it must be destroyed before the driver disconnects or the caller's transaction ends.
class RowInserter {
public:
    virtual ~RowInserter() = default;

    // Inserts one row now: `values` in the order of the columns it was made for, each sent exactly as it
    // is (text as text, blobs as blobs, NULL as NULL). Throws DatabaseError when the database refuses this
    // row; the rows inserted before it stay in the transaction.
    virtual void insert(const QList<DBValue>& values) = 0;

    // An inserter may hold rows back and send them together, learning of a refused row only then:
    // finish() sends what it still holds, and is called once after the last row, before the transaction
    // ends. Throws DatabaseError as insert() does.
    virtual void finish() {}
    // After insert() or finish() threw for a refused row: the 0-based number, among all the rows given
    // to insert(), of the row the database refused; -1 when it refused one of them without saying which.
    // Absent when it was the row just given.
    virtual std::optional<qint64> refusedRow() const { return std::nullopt; }

protected:
    RowInserter() = default;
    RowInserter(const RowInserter&) = delete;
    RowInserter& operator=(const RowInserter&) = delete;
};

} // namespace Tabulon
