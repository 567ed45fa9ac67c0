/*
 * Gives the SQLite stores a common way to open a file, prepare statements and move text in and
 * out. Failures come back as empty pointers, so callers test the handle instead of a result code.
 */
#include "persistence/localsqlite.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Tabulon::detail {

std::optional<QString> localDataFilePath(const QString& fileName)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return QDir(data).filePath(QStringLiteral("Tabulon/") + fileName);
}

LocalDatabase openLocalDatabase(const QString& filePath, const char* schema)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    sqlite3* raw = nullptr;
    const int code =
        sqlite3_open_v2(filePath.toUtf8().constData(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Takes ownership before the code is checked, since SQLite usually hands out a handle even
    // when opening fails, and that one must be closed too.
    LocalDatabase db(raw);
    if (code != SQLITE_OK)
        return LocalDatabase();
    sqlite3_busy_timeout(raw, 2000);
    sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    if (sqlite3_exec(raw, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return LocalDatabase();
    return db;
}

LocalStatement prepareLocal(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return LocalStatement();
    return LocalStatement(raw);
}

void bindLocalText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text; `bytes` is gone when this function returns.
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

QString localColumnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

} // namespace Tabulon::detail
