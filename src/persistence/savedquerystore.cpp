// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/savedquerystore.h"

#include <QRegularExpression>

#include <algorithm>

namespace Tabulon {

namespace {

using detail::bindLocalText;
using detail::localColumnText;
using detail::LocalStatement;
using detail::prepareLocal;

// Folder and connection are '' rather than NULL when absent, because SQLite treats NULLs as
// distinct and UNIQUE would then let duplicates through. The same name may be used again in
// another folder or for another connection.
const char* const schema = "CREATE TABLE IF NOT EXISTS queries ("
                           " id INTEGER PRIMARY KEY,"
                           " name TEXT NOT NULL,"
                           " folder TEXT NOT NULL DEFAULT '',"
                           " description TEXT NOT NULL DEFAULT '',"
                           " sql TEXT NOT NULL,"
                           " connection TEXT NOT NULL DEFAULT '',"
                           " updated_at INTEGER NOT NULL,"
                           " UNIQUE (connection, folder, name));";

// Reads by column number, so the order here must match `columns`.
SavedQuery readQuery(sqlite3_stmt* row)
{
    SavedQuery query;
    query.id = sqlite3_column_int64(row, 0);
    query.name = localColumnText(row, 1);
    query.folder = localColumnText(row, 2);
    query.description = localColumnText(row, 3);
    query.sql = localColumnText(row, 4);
    query.connection = localColumnText(row, 5);
    query.updatedAt = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(row, 6), Qt::UTC);
    return query;
}

const char* const columns = "id, name, folder, description, sql, connection, updated_at";

} // namespace

SavedQueryStore::SavedQueryStore(const QString& filePath)
    : m_filePath(filePath)
    , m_db(detail::openLocalDatabase(filePath, schema))
{}

SavedQueryStore::~SavedQueryStore() = default;

std::optional<QString> SavedQueryStore::defaultFilePath()
{
    return detail::localDataFilePath(QStringLiteral("saved-queries.sqlite"));
}

// Call this right after the SQLite call that failed: the message is the latest one of the database
// handle, and another call on it may replace it.
std::optional<QString> SavedQueryStore::failure() const
{
    if (!m_db)
        return QStringLiteral("The saved queries file %1 could not be opened.").arg(m_filePath);
    return QStringLiteral("The saved queries file could not be written (%1).")
        .arg(QString::fromUtf8(sqlite3_errmsg(m_db.get())));
}

// An id of 0 means a new query, which is inserted and given its id; any other id updates that row.
// Returns none on success, otherwise a sentence for the user, and `query` is then left unchanged.
std::optional<QString> SavedQueryStore::save(SavedQuery& query)
{
    if (query.name.trimmed().isEmpty())
        return QStringLiteral("A saved query needs a name.");
    if (!m_db)
        return failure();
    const LocalStatement write =
        query.id == 0
            ? prepareLocal(m_db.get(), "INSERT INTO queries (name, folder, description, sql, connection, "
                                       "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            : prepareLocal(m_db.get(),
                           "UPDATE queries SET name = ?1, folder = ?2, description = ?3, sql = ?4,"
                           " connection = ?5, updated_at = ?6 WHERE id = ?7");
    if (!write)
        return failure();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bindLocalText(write.get(), 1, query.name);
    bindLocalText(write.get(), 2, query.folder);
    bindLocalText(write.get(), 3, query.description);
    bindLocalText(write.get(), 4, query.sql);
    bindLocalText(write.get(), 5, query.connection);
    sqlite3_bind_int64(write.get(), 6, now.toMSecsSinceEpoch());
    if (query.id != 0)
        sqlite3_bind_int64(write.get(), 7, query.id);
    const int result = sqlite3_step(write.get());
    // A rename can end here as well as an insert, when another row already has the same
    // connection, folder and name.
    if (result == SQLITE_CONSTRAINT)
        return query.folder.isEmpty()
                   ? QStringLiteral("A saved query named “%1” already exists.").arg(query.name)
                   : QStringLiteral("A saved query named “%1” already exists in “%2”.")
                         .arg(query.name, query.folder);
    if (result != SQLITE_DONE)
        return failure();
    // SQLite numbers rows from 1 here, so a stored query does not get the 0 that marks a new one.
    // Saving the same object again then updates its row.
    if (query.id == 0)
        query.id = sqlite3_last_insert_rowid(m_db.get());
    else if (sqlite3_changes(m_db.get()) == 0)
        return QStringLiteral("The saved query “%1” is no longer in the library.").arg(query.name);
    // Rebuilt from the stored milliseconds, so the caller holds the same time that a later read
    // returns.
    query.updatedAt = QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch(), Qt::UTC);
    return std::nullopt;
}

// Removing an id that does not exist counts as success. Without a database no statement is
// prepared, and failure() then reports that the file could not be opened.
std::optional<QString> SavedQueryStore::remove(qint64 id)
{
    const LocalStatement erase = prepareLocal(m_db.get(), "DELETE FROM queries WHERE id = ?1");
    if (!erase)
        return failure();
    sqlite3_bind_int64(erase.get(), 1, id);
    if (sqlite3_step(erase.get()) != SQLITE_DONE)
        return failure();
    return std::nullopt;
}

// None stands for an unknown id as well as for a database that cannot be read.
std::optional<SavedQuery> SavedQueryStore::find(qint64 id) const
{
    const LocalStatement query = prepareLocal(
        m_db.get(), (QByteArray("SELECT ") + columns + " FROM queries WHERE id = ?1").constData());
    if (!query)
        return std::nullopt;
    sqlite3_bind_int64(query.get(), 1, id);
    if (sqlite3_step(query.get()) != SQLITE_ROW)
        return std::nullopt;
    return readQuery(query.get());
}

// Finds the queries that contain every word of `text`, ignoring case, each word in whichever field
// it occurs: "ord tot" finds a query named "Orders" whose SQL mentions "total". Text without words
// matches everything, and a store that is not open gives an empty list.
QList<SavedQuery> SavedQueryStore::search(const QString& text, const QString& connection) const
{
    // A library holds hundreds of queries, not millions: they are matched here rather than by LIKE, whose
    // case folding knows only ASCII.
    QList<SavedQuery> found;
    const QStringList words = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // An empty connection lists the whole library; any other lists its own queries and those tied
    // to no connection.
    const QByteArray sql = QByteArray("SELECT ") + columns +
                           " FROM queries WHERE ?1 = '' OR connection IN (?1, '')"
                           " ORDER BY folder COLLATE NOCASE, name COLLATE NOCASE, id";
    const LocalStatement query = prepareLocal(m_db.get(), sql.constData());
    if (!query)
        return found;
    bindLocalText(query.get(), 1, connection);
    while (sqlite3_step(query.get()) == SQLITE_ROW) {
        SavedQuery saved = readQuery(query.get());
        // The words contain no white space, so the line breaks between the fields keep a word from
        // matching across the end of one and the start of the next.
        const QString haystack =
            QStringList{saved.name, saved.folder, saved.description, saved.sql}.join(u'\n');
        if (std::all_of(words.begin(), words.end(),
                        [&](const QString& word) { return haystack.contains(word, Qt::CaseInsensitive); }))
            found.append(std::move(saved));
    }
    return found;
}

// Folders exist only as values on queries, so one disappears from this list with its last query.
// DISTINCT compares exactly, so "Sales" and "sales" are both listed, though sorted as equal.
QStringList SavedQueryStore::folders() const
{
    QStringList names;
    const LocalStatement query = prepareLocal(
        m_db.get(), "SELECT DISTINCT folder FROM queries WHERE folder <> '' ORDER BY folder COLLATE NOCASE");
    while (query && sqlite3_step(query.get()) == SQLITE_ROW)
        names.append(localColumnText(query.get(), 0));
    return names;
}

} // namespace Tabulon
