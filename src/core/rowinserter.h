#pragma once

#include "core/dbvalue.h"

#include <QList>

namespace Tabulon {

// Inserts rows into chosen columns of one table through one statement prepared once, inside the caller's
// transaction: the way to bring in many rows without the database reading a statement for each.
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

protected:
    RowInserter() = default;
    RowInserter(const RowInserter&) = delete;
    RowInserter& operator=(const RowInserter&) = delete;
};

} // namespace Tabulon
