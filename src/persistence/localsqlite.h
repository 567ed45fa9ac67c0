#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <sqlite3.h>

namespace Tabulon::detail {

// Small helpers for Tabulon's own SQLite files (history, query tabs): statements closed by their owner,
// texts bound and read as UTF-8.

struct LocalDatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using LocalDatabase = std::unique_ptr<sqlite3, LocalDatabaseCloser>;

struct LocalStatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using LocalStatement = std::unique_ptr<sqlite3_stmt, LocalStatementCloser>;

// "Tabulon/`fileName`" in the user's data folder; none when the platform names no such folder.
std::optional<QString> localDataFilePath(const QString& fileName);

// Opens (creating) the file with several windows in mind: WAL, and a short wait for another window's
// write rather than a lost one; then runs `schema`. None when either fails.
LocalDatabase openLocalDatabase(const QString& filePath, const char* schema);

// None when there is no database or the statement does not prepare.
LocalStatement prepareLocal(sqlite3* db, const char* sql);

void bindLocalText(sqlite3_stmt* statement, int index, const QString& text);
QString localColumnText(sqlite3_stmt* statement, int column);

} // namespace Tabulon::detail
