#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <stdexcept>

namespace Tabulon::Testing {

// Writes an SQLite file with the C library directly, so driver tests do not build their fixtures with
// the code under test.
inline QString makeSQLiteFile(const QTemporaryDir& dir, const QString& name, const char* sql)
{
    const QString path = dir.filePath(name);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create fixture database");
    char* error = nullptr;
    const int code = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (code != SQLITE_OK)
        throw std::runtime_error("fixture SQL failed: " + message);
    return path;
}

} // namespace Tabulon::Testing
