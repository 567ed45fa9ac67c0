#pragma once

#include "transfer/exportformat.h"
#include "transfer/transferprogress.h"

#include "core/resultset.h"
#include "core/tableref.h"

namespace Tabulon {

class DatabaseDriver;

// Thrown when the user stopped an export or import; nothing was kept.
class TransferCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Runs `sql` through the driver and writes every row it gives to `path`, batch by batch as the driver
// reads them, so memory stays bounded by one batch. Returns the number of rows written. Runs on the
// session's worker. Throws ExportError, DatabaseError or TransferCancelled; the target then keeps what
// it held before.
qint64 exportQuery(DatabaseDriver& driver, const QString& sql, const TableRef& table, const QString& path,
                   const ExportOptions& options, TransferProgress& progress);

// Writes rows already read (a free-SQL result, a selected range) to `path`. Any thread.
qint64 exportRows(const ResultSet& rows, const DatabaseDriver& driver, const TableRef& table,
                  const QString& path, const ExportOptions& options, TransferProgress& progress);

} // namespace Tabulon
