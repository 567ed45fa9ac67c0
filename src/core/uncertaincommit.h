#pragma once

#include "core/columninfo.h"
#include "core/pendingchange.h"
#include "core/tableref.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

class DatabaseDriver;

// An apply whose COMMIT went out but whose answer never came back: what it sent, so that a later
// connection to the same database can tell whether it was saved.
struct UncertainCommit {
    // The server's id of the transaction, where the server can be asked about one (PostgreSQL).
    QString transactionID;
    QList<PendingChange> changes;
    TableRef table;
    QList<ColumnInfo> columns;
};

// Tells by reading the rows back by their keys: true when every change is found as it was sent (an
// inserted or updated row holds the values it was given, a deleted row is gone), false when none is,
// nothing when some are and some are not (another writer came in between) or a row cannot be located.
// Runs its reads through the driver's query(); throws what that throws.
std::optional<bool> changesFoundByKey(DatabaseDriver& driver, const UncertainCommit& commit);

} // namespace Tabulon
