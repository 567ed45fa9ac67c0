#pragma once

#include <sqlite3.h>

#include <memory>

namespace Tabulon::detail {

// Owners of SQLite's C handles; their deleters never throw.
struct SQLiteConnectionCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close(db); }
};
struct SQLiteStatementFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

using SQLiteConnectionHandle = std::unique_ptr<sqlite3, SQLiteConnectionCloser>;
using SQLiteStatementHandle = std::unique_ptr<sqlite3_stmt, SQLiteStatementFinalizer>;

} // namespace Tabulon::detail
