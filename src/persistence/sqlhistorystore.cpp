/*
 * Logs SQL runs in one table and finds them again by word, by connection or by recency. record()
 * inserts a row, and a trigger copies its text into a full-text index under the same id. Ids grow
 * with each insert, so the queries sort by id to get newest first and never compare times. If the
 * database did not open, no statement prepares: record() returns 0 and the readers return empty
 * lists.
 */
#include "persistence/sqlhistorystore.h"

#include "persistence/localsqlite.h"

#include <QRegularExpression>
#include <QSet>

namespace Tabulon {

namespace {

using detail::bindLocalText;
using detail::localColumnText;
using detail::LocalStatement;
using detail::prepareLocal;

// Every word of the search as a quoted prefix term, so the user's text is never read as query syntax.
QString matchExpression(const QString& text)
{
    // Quotes inside a word are doubled, as FTS5 strings require: the input select "id becomes
    // "select"* """id"*. Terms joined by a space must all match. Text of nothing but whitespace
    // yields an empty expression, which search() takes as a request without words.
    QStringList terms;
    for (QString word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        word.replace(QLatin1Char('"'), QLatin1String("\"\""));
        terms << QLatin1Char('"') + word + QStringLiteral("\"*");
    }
    return terms.join(QLatin1Char(' '));
}

// runs_text holds only the index and reads the text itself from runs through the id. The trigger
// mirrors inserts alone, so the two stay in step as long as rows are added and not changed or
// deleted; code that does either must update the index as well. The index on (connection, id) lets
// one connection's runs be read in id order.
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

SqlHistoryStore::SqlHistoryStore(const QString& filePath)
    : m_filePath(filePath)
    , m_db(detail::openLocalDatabase(filePath, schema))
{}

SqlHistoryStore::~SqlHistoryStore() = default;

std::optional<QString> SqlHistoryStore::defaultFilePath()
{
    return detail::localDataFilePath(QStringLiteral("history.sqlite"));
}

// Returns the new row's id, or 0 on failure; SQLite numbers rows of a fresh table from 1, so 0 is
// no real id. The id inside `entry` is ignored.
qint64 SqlHistoryStore::record(const SqlHistoryEntry& entry)
{
    const LocalStatement insert =
        prepareLocal(m_db.get(), "INSERT INTO runs (sql, connection, ran_at, duration_ms, rows, "
                                 "error) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert)
        return 0;
    bindLocalText(insert.get(), 1, entry.sql);
    bindLocalText(insert.get(), 2, entry.connection);
    sqlite3_bind_int64(insert.get(), 3, entry.ranAt.toMSecsSinceEpoch());
    sqlite3_bind_int64(insert.get(), 4, entry.durationMilliseconds);
    // NULL keeps a run without a row count apart from one that counted 0 rows.
    if (entry.rows)
        sqlite3_bind_int64(insert.get(), 5, *entry.rows);
    else
        sqlite3_bind_null(insert.get(), 5);
    bindLocalText(insert.get(), 6, entry.error);
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        return 0;
    // Still the id in runs although the trigger inserted too: SQLite restores this value when a
    // trigger ends.
    return sqlite3_last_insert_rowid(m_db.get());
}

QList<SqlHistoryEntry> SqlHistoryStore::search(const QString& text, const QString& connection,
                                               int limit) const
{
    QList<SqlHistoryEntry> entries;
    // With words, the full-text index leads, newest first, so a search stops at the newest matches
    // instead of gathering every match of a common word first.
    const QString match = matchExpression(text);
    const LocalStatement query =
        match.isEmpty()
            ? prepareLocal(m_db.get(),
                           "SELECT id, sql, connection, ran_at, duration_ms, rows, error FROM runs"
                           " WHERE ?2 = '' OR connection = ?2"
                           " ORDER BY id DESC LIMIT ?3")
            : prepareLocal(m_db.get(),
                           "SELECT r.id, r.sql, r.connection, r.ran_at, r.duration_ms, r.rows, r.error"
                           " FROM runs_text JOIN runs AS r ON r.id = runs_text.rowid"
                           " WHERE runs_text MATCH ?1 AND (?2 = '' OR r.connection = ?2)"
                           " ORDER BY runs_text.rowid DESC LIMIT ?3");
    if (!query)
        return entries;
    // The statement without words never mentions ?1, but its parameters still number up to 3, so
    // this binding is accepted and the next two fit both statements.
    bindLocalText(query.get(), 1, match);
    bindLocalText(query.get(), 2, connection);
    // SQLite reads a negative limit as no limit; 0 returns nothing.
    sqlite3_bind_int(query.get(), 3, limit);
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        SqlHistoryEntry entry;
        entry.id = sqlite3_column_int64(query.get(), 0);
        entry.sql = localColumnText(query.get(), 1);
        entry.connection = localColumnText(query.get(), 2);
        // The column holds milliseconds since the epoch, so the moment survives the round trip but
        // the time zone of the recorded value does not.
        entry.ranAt = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(query.get(), 3), Qt::UTC);
        entry.durationMilliseconds = sqlite3_column_int64(query.get(), 4);
        // Reading a NULL as an integer would give 0, so the type is tested first and `rows` stays
        // unset.
        if (sqlite3_column_type(query.get(), 5) != SQLITE_NULL)
            entry.rows = sqlite3_column_int64(query.get(), 5);
        entry.error = localColumnText(query.get(), 6);
        entries.append(entry);
    }
    return entries;
}

// Walks the runs from the newest and keeps the first sight of each text, so a repeated query ranks
// by its latest run. Runs of A, B, A, C, newest first, give A, B, C for a count of 3. The
// statement has no LIMIT because the number of rows needed depends on the repeats; stepping simply
// stops once enough texts are found.
QStringList SqlHistoryStore::recentTexts(int count) const
{
    QStringList texts;
    const LocalStatement query =
        prepareLocal(m_db.get(), "SELECT sql FROM runs WHERE error = '' ORDER BY id DESC");
    if (!query)
        return texts;
    QSet<QString> seen;
    while (texts.size() < count && sqlite3_step(query.get()) == SQLITE_ROW) {
        const QString text = localColumnText(query.get(), 0);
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
    const LocalStatement query =
        prepareLocal(m_db.get(), "SELECT DISTINCT connection FROM runs ORDER BY connection");
    // The handle is tested in the condition, so a failed prepare skips the loop and leaves the
    // list empty.
    while (query && sqlite3_step(query.get()) == SQLITE_ROW)
        keys.append(localColumnText(query.get(), 0));
    return keys;
}

} // namespace Tabulon
