#include "persistence/sqlhistorystore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <sqlite3.h>

namespace Tabulon {

namespace {

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (!db || sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return Statement();
    return Statement(raw);
}

void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(statement, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, column)) : QString();
}

// Every word of the search as a quoted prefix term, so the user's text is never read as query syntax.
QString matchExpression(const QString& text)
{
    QStringList terms;
    for (QString word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        word.replace(QLatin1Char('"'), QLatin1String("\"\""));
        terms << QLatin1Char('"') + word + QStringLiteral("\"*");
    }
    return terms.join(QLatin1Char(' '));
}

const char* const schema = "CREATE TABLE IF NOT EXISTS runs ("
                           " id INTEGER PRIMARY KEY,"
                           " sql TEXT NOT NULL,"
                           " connection TEXT NOT NULL,"
                           " ran_at INTEGER NOT NULL,"
                           " duration_ms INTEGER NOT NULL,"
                           " rows INTEGER,"
                           " error TEXT NOT NULL DEFAULT '');"
                           "CREATE INDEX IF NOT EXISTS runs_by_connection ON runs (connection, id);"
                           "CREATE VIRTUAL TABLE IF NOT EXISTS runs_text USING fts5(sql, content='runs', "
                           " content_rowid='id');"
                           "CREATE TRIGGER IF NOT EXISTS runs_text_insert AFTER INSERT ON runs BEGIN"
                           " INSERT INTO runs_text (rowid, sql) VALUES (new.id, new.sql); END;";

} // namespace

void SqlHistoryStore::Closer::operator()(sqlite3* db) const
{
    sqlite3_close_v2(db);
}

SqlHistoryStore::SqlHistoryStore(const QString& filePath)
    : m_filePath(filePath)
{
    QDir().mkpath(QFileInfo(filePath).absolutePath());
    sqlite3* raw = nullptr;
    const int code =
        sqlite3_open_v2(filePath.toUtf8().constData(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (code != SQLITE_OK)
        return;
    // Several windows share the file: wait a little for another one's write rather than lose a run.
    sqlite3_busy_timeout(raw, 2000);
    sqlite3_exec(raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    if (sqlite3_exec(raw, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    m_db = std::move(db);
}

SqlHistoryStore::~SqlHistoryStore() = default;

std::optional<QString> SqlHistoryStore::defaultFilePath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return std::nullopt;
    return QDir(data).filePath(QStringLiteral("Tabulon/history.sqlite"));
}

qint64 SqlHistoryStore::record(const SqlHistoryEntry& entry)
{
    const Statement insert =
        prepare(m_db.get(), "INSERT INTO runs (sql, connection, ran_at, duration_ms, rows, "
                            "error) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert)
        return 0;
    bindText(insert.get(), 1, entry.sql);
    bindText(insert.get(), 2, entry.connection);
    sqlite3_bind_int64(insert.get(), 3, entry.ranAt.toMSecsSinceEpoch());
    sqlite3_bind_int64(insert.get(), 4, entry.durationMilliseconds);
    if (entry.rows)
        sqlite3_bind_int64(insert.get(), 5, *entry.rows);
    else
        sqlite3_bind_null(insert.get(), 5);
    bindText(insert.get(), 6, entry.error);
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        return 0;
    return sqlite3_last_insert_rowid(m_db.get());
}

QList<SqlHistoryEntry> SqlHistoryStore::search(const QString& text, const QString& connection,
                                               int limit) const
{
    QList<SqlHistoryEntry> entries;
    const Statement query =
        prepare(m_db.get(), "SELECT id, sql, connection, ran_at, duration_ms, rows, error FROM runs"
                            " WHERE (?1 = '' OR id IN (SELECT rowid FROM runs_text WHERE runs_text MATCH ?1))"
                            " AND (?2 = '' OR connection = ?2) ORDER BY id DESC LIMIT ?3");
    if (!query)
        return entries;
    bindText(query.get(), 1, matchExpression(text));
    bindText(query.get(), 2, connection);
    sqlite3_bind_int(query.get(), 3, limit);
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        SqlHistoryEntry entry;
        entry.id = sqlite3_column_int64(query.get(), 0);
        entry.sql = columnText(query.get(), 1);
        entry.connection = columnText(query.get(), 2);
        entry.ranAt = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(query.get(), 3), Qt::UTC);
        entry.durationMilliseconds = sqlite3_column_int64(query.get(), 4);
        if (sqlite3_column_type(query.get(), 5) != SQLITE_NULL)
            entry.rows = sqlite3_column_int64(query.get(), 5);
        entry.error = columnText(query.get(), 6);
        entries.append(entry);
    }
    return entries;
}

QStringList SqlHistoryStore::recentTexts(int count) const
{
    QStringList texts;
    const Statement query = prepare(m_db.get(), "SELECT sql FROM runs WHERE error = '' ORDER BY id DESC");
    if (!query)
        return texts;
    QSet<QString> seen;
    while (texts.size() < count && sqlite3_step(query.get()) == SQLITE_ROW) {
        const QString text = columnText(query.get(), 0);
        if (!seen.contains(text)) {
            seen.insert(text);
            texts.append(text);
        }
    }
    return texts;
}

QStringList SqlHistoryStore::connections() const
{
    QStringList keys;
    const Statement query = prepare(m_db.get(), "SELECT DISTINCT connection FROM runs ORDER BY connection");
    while (query && sqlite3_step(query.get()) == SQLITE_ROW)
        keys.append(columnText(query.get(), 0));
    return keys;
}

} // namespace Tabulon
