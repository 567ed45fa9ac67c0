/*
 * Keeps each window and connection pair's tabs as rows numbered by position. save() deletes the
 * pair's rows and inserts the new list inside one transaction, and load() reads them back in
 * position order. The current tab travels as a flag on its row, not as a stored index. When the
 * database did not open, load() returns no tabs and save() returns false.
 */
#include "persistence/querytabstore.h"

namespace Tabulon {

namespace {

using detail::bindLocalText;
using detail::localColumnText;
using detail::LocalStatement;
using detail::prepareLocal;

const char* const schema = "CREATE TABLE IF NOT EXISTS tabs ("
                           " window TEXT NOT NULL,"
                           " connection TEXT NOT NULL,"
                           " position INTEGER NOT NULL,"
                           " title TEXT NOT NULL,"
                           " text TEXT NOT NULL,"
                           " is_current INTEGER NOT NULL DEFAULT 0,"
                           " PRIMARY KEY (window, connection, position));";

bool execute(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

QueryTabStore::QueryTabStore(const QString& filePath)
    : m_db(detail::openLocalDatabase(filePath, schema))
{}

std::optional<QString> QueryTabStore::defaultFilePath()
{
    return detail::localDataFilePath(QStringLiteral("query-tabs.sqlite"));
}

StoredQueryTabs QueryTabStore::load(const QString& window, const QString& connection) const
{
    StoredQueryTabs stored;
    const LocalStatement query = prepareLocal(
        m_db.get(), "SELECT title, text, is_current FROM tabs WHERE window = ?1 AND connection = ?2 "
                    "ORDER BY position");
    if (!query)
        return stored;
    bindLocalText(query.get(), 1, window);
    bindLocalText(query.get(), 2, connection);
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        // Read before the append, so size() is still the index this row is about to get: a flag on
        // the third row gives 2. With no row flagged, current stays 0.
        if (sqlite3_column_int(query.get(), 2) != 0)
            stored.current = stored.tabs.size();
        stored.tabs.append({localColumnText(query.get(), 0), localColumnText(query.get(), 1)});
    }
    return stored;
}

bool QueryTabStore::save(const QString& window, const QString& connection, const StoredQueryTabs& tabs)
{
    // IMMEDIATE takes the write lock at the start, so waiting for another window happens here and
    // not halfway through the replacement.
    if (!m_db || !execute(m_db.get(), "BEGIN IMMEDIATE"))
        return false;
    // The lambda's scope finalizes both statements before COMMIT or ROLLBACK runs, and gives every
    // failure a single way out to the rollback.
    const auto written = [&] {
        const LocalStatement remove =
            prepareLocal(m_db.get(), "DELETE FROM tabs WHERE window = ?1 AND connection = ?2");
        const LocalStatement insert = prepareLocal(
            m_db.get(), "INSERT INTO tabs (window, connection, position, title, text, is_current) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        if (!remove || !insert)
            return false;
        bindLocalText(remove.get(), 1, window);
        bindLocalText(remove.get(), 2, connection);
        if (sqlite3_step(remove.get()) != SQLITE_DONE)
            return false;
        for (qsizetype position = 0; position < tabs.tabs.size(); ++position) {
            // SQLite refuses new bindings on a statement that has been stepped, so it is reset
            // before each row; on the first pass this changes nothing.
            sqlite3_reset(insert.get());
            bindLocalText(insert.get(), 1, window);
            bindLocalText(insert.get(), 2, connection);
            sqlite3_bind_int64(insert.get(), 3, position);
            bindLocalText(insert.get(), 4, tabs.tabs.at(position).title);
            bindLocalText(insert.get(), 5, tabs.tabs.at(position).text);
            // A current index outside the list flags no row, and load() then falls back to 0.
            sqlite3_bind_int(insert.get(), 6, position == tabs.current ? 1 : 0);
            if (sqlite3_step(insert.get()) != SQLITE_DONE)
                return false;
        }
        return true;
    };
    if (written() && execute(m_db.get(), "COMMIT"))
        return true;
    // Also needed when COMMIT itself fails: a transaction left open would make the next BEGIN
    // fail.
    execute(m_db.get(), "ROLLBACK");
    return false;
}

} // namespace Tabulon
