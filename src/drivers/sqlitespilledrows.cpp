// SPDX-License-Identifier: GPL-3.0-or-later
#include "drivers/sqlitespilledrows.h"

#include "core/databaseerror.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace Tabulon {

namespace {

// The constructor builds file names with this prefix and removeLeftovers() searches for it and
// cuts it off, so both must use the same one.
const QString filePrefix = QStringLiteral("result-");

} // namespace

// Creates a database file of its own for one result and prepares the two statements that append()
// and rowsAt() reuse for their whole life. Each name gets one slot, and a row's cells are written
// and read back in slot order. A failure at any step throws.
SQLiteSpilledRows::SQLiteSpilledRows(const QString& folder, const QList<QString>& names)
    : m_names(names)
    , m_slots(names.size())
{
    if (!QDir().mkpath(folder))
        throw DatabaseError::queryFailed(
            QStringLiteral("Tabulon could not keep the result on disk: the folder “%1” can't be made.")
                .arg(QDir::toNativeSeparators(folder)));
    // The process's id in the name tells a leftover from the store of a window still open.
    m_path = QDir(folder).filePath(filePrefix + QString::number(qint64(getpid())) + QLatin1Char('-') +
                                   QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".sqlite"));
    sqlite3* db = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so append() and rowsAt() must hold
    // m_mutex while they use it.
    const int opened =
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Taken over before the result is checked: SQLite usually hands out a handle even when opening
    // fails. It must be closed, and check() reads the error text from it.
    m_db.reset(db);
    check(opened, "open");
    // One blob a row: per cell its kind, then 8 bytes of a number or a length and the bytes. A bind and
    // a column a row instead of one a cell is most of the cost of writing a big result out.
    check(
        sqlite3_exec(m_db.get(),
                     "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE; "
                     "CREATE TABLE r (cells BLOB)",
                     nullptr, nullptr, nullptr),
        "set up");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(m_db.get(), "INSERT INTO r VALUES (?)", -1, SQLITE_PREPARE_PERSISTENT,
                             &statement, nullptr),
          "prepare");
    m_insert.reset(statement);
    // Finds the first row by its rowid instead of skipping rows with OFFSET, so a page far down
    // costs no more than the first. The * leaves the rowid out, which makes `cells` column 0.
    check(sqlite3_prepare_v3(m_db.get(), "SELECT * FROM r WHERE rowid > ? ORDER BY rowid LIMIT ?", -1,
                             SQLITE_PREPARE_PERSISTENT, &statement, nullptr),
          "prepare");
    m_select.reset(statement);
}

// The statements go first, because SQLite does not fully close a connection while statements
// prepared on it remain; the file is removed once nothing here holds it open.
SQLiteSpilledRows::~SQLiteSpilledRows()
{
    m_insert.reset();
    m_select.reset();
    m_db.reset();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

// Takes the result of any SQLite call: DONE and ROW are a step's successes and pass like OK.
// Without a connection to ask, the reason is the general text for the code.
void SQLiteSpilledRows::check(int code, const char* what) const
{
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW)
        return;
    const QString reason =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db.get())) : QString::fromUtf8(sqlite3_errstr(code));
    throw DatabaseError::queryFailed(QStringLiteral("Tabulon could not keep the result on disk (%1): %2.")
                                         .arg(QLatin1String(what), reason));
}

void SQLiteSpilledRows::append(const detail::RowStorage& rows)
{
    // Held for the whole batch, as rowsAt() uses the same connection and must not read between
    // BEGIN and COMMIT.
    std::lock_guard lock(m_mutex);
    // One transaction for the batch; otherwise each INSERT would commit on its own.
    check(sqlite3_exec(m_db.get(), "BEGIN", nullptr, nullptr, nullptr), "begin");
    sqlite3_stmt* insert = m_insert.get();
    QByteArray cells;
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        // resize(0) keeps the allocated memory for the next row, which clear() would give back.
        cells.resize(0);
        for (int slot = 0; slot < int(m_slots); ++slot) {
            const detail::RowStorage::Cell& cell = rows.cell(row, slot);
            // Written for an absent value as well, so that the reader can tell the slots apart by
            // counting. A row of integer 7, text "abc" and NULL takes (1 + 8) + (1 + 4 + 3) + 1 =
            // 18 bytes.
            cells.append(char(cell.kind));
            switch (cell.kind) {
            case quint8(DBValue::Kind::Integer):
            case quint8(DBValue::Kind::Double):
                // A double goes through the same 8 bytes as an integer; rowsAt() turns the bits
                // back by the kind. The machine's own byte order will do, since the file is
                // removed with this object.
                cells.append(reinterpret_cast<const char*>(&cell.integer), 8);
                break;
            case quint8(DBValue::Kind::Text):
            case quint8(DBValue::Kind::Unknown):
            case quint8(DBValue::Kind::Blob):
                // Whole values only: a spilled result is read from free SQL, never cut.
                cells.append(reinterpret_cast<const char*>(&cell.size), 4);
                cells.append(cell.bytes, qsizetype(cell.size));
                break;
            default:
                break; // NULL, or no value under this name
            }
        }
        // SQLITE_STATIC makes SQLite read straight from `cells`, which must stay unchanged until
        // the step is done. The next row may move or resize the buffer, so it is bound anew each
        // time.
        sqlite3_bind_blob(insert, 1, cells.constData(), int(cells.size()), SQLITE_STATIC);
        m_bytes += cells.size();
        const int stepped = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (stepped != SQLITE_DONE) {
            sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            check(stepped, "write");
        }
    }
    sqlite3_clear_bindings(insert);
    check(sqlite3_exec(m_db.get(), "COMMIT", nullptr, nullptr, nullptr), "commit");
    // Raised only after the commit, so rowCount() doesn't include a batch that failed.
    m_rowCount += rows.rowCount();
}

qsizetype SQLiteSpilledRows::rowCount() const
{
    std::lock_guard lock(m_mutex);
    return m_rowCount;
}

qint64 SQLiteSpilledRows::spilledBytes() const
{
    std::lock_guard lock(m_mutex);
    // The sum of the row blobs, kind and length bytes included; the file itself is larger by
    // SQLite's pages and headers.
    return m_bytes;
}

// Reads up to `count` rows back into memory; fewer, or none, when the range passes the end.
std::shared_ptr<const detail::RowStorage> SQLiteSpilledRows::rowsAt(qsizetype first, qsizetype count) const
{
    std::lock_guard lock(m_mutex);
    detail::RowStorage::Builder builder(m_names);
    sqlite3_stmt* select = m_select.get();
    // Rows keep their rowid in order from 1: the row at `first` is rowid first + 1.
    sqlite3_bind_int64(select, 1, first);
    // With first = 100 and count = 50 the statement returns rowids 101 to 150, which are rows 100
    // to 149.
    sqlite3_bind_int64(select, 2, count);
    qsizetype row = first;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(select)) == SQLITE_ROW) {
        builder.beginRow(row++);
        const char* at = static_cast<const char*>(sqlite3_column_blob(select, 0));
        const char* const end = at + sqlite3_column_bytes(select, 0);
        for (int slot = 0; slot < int(m_slots) && at < end; ++slot) {
            const auto kind = quint8(*at++);
            switch (kind) {
            case quint8(DBValue::Kind::Null):
                builder.setNull(slot);
                break;
            case quint8(DBValue::Kind::Integer):
            case quint8(DBValue::Kind::Double): {
                // The remaining length is tested before each read, so a row that is cut short
                // fails with a message instead of reading past the blob.
                if (end - at < 8)
                    throw DatabaseError::queryFailed(
                        QStringLiteral("Tabulon could not read the result back from disk."));
                qint64 number = 0;
                // Copied, not read through a cast pointer: after kind bytes and texts of any
                // length the number may lie at an unaligned address.
                std::memcpy(&number, at, 8);
                at += 8;
                if (kind == quint8(DBValue::Kind::Integer))
                    builder.setInteger(slot, number);
                else
                    builder.setDouble(slot, std::bit_cast<double>(number));
                break;
            }
            case quint8(DBValue::Kind::Text):
            case quint8(DBValue::Kind::Unknown):
            case quint8(DBValue::Kind::Blob): {
                quint32 size = 0;
                if (end - at < 4)
                    throw DatabaseError::queryFailed(
                        QStringLiteral("Tabulon could not read the result back from disk."));
                std::memcpy(&size, at, 4);
                at += 4;
                // `at` never passes `end`, so the difference can be compared as unsigned: with 3
                // bytes left, a length of 5 is refused.
                if (quint64(end - at) < size)
                    throw DatabaseError::queryFailed(
                        QStringLiteral("Tabulon could not read the result back from disk."));
                builder.setBytes(slot, DBValue::Kind(kind), at, qsizetype(size));
                at += size;
                break;
            }
            default:
                break; // absent: the row holds no value under this name
            }
        }
    }
    // Reset before the check, so that a failed read leaves the statement ready for the next call
    // too. The loop ends on DONE or on an error, and only the error throws.
    sqlite3_reset(select);
    check(stepped, "read");
    return builder.finish();
}

ResultSpill::Factory SQLiteSpilledRows::factory(const QString& folder)
{
    // The folder is captured by value, so the factory may outlive the argument. Each call makes a
    // separate store with its own file.
    return
        [folder](const QList<QString>& names) { return std::make_unique<SQLiteSpilledRows>(folder, names); };
}

int SQLiteSpilledRows::removeLeftovers(const QString& folder)
{
    int removed = 0;
    const QStringList files =
        QDir(folder).entryList({filePrefix + QStringLiteral("*.sqlite")}, QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& file : files) {
        // result-<pid>-<id>.sqlite: kept while its process runs.
        const QString pid = file.mid(filePrefix.size()).section(QLatin1Char('-'), 0, 0);
        bool number = false;
        const qint64 process = pid.toLongLong(&number);
        // Signal 0 sends nothing and only asks whether the process exists; EPERM means it does but
        // belongs to another user. Ids of 0 and below would address process groups, so they are
        // not asked about. A file without a usable id is removed.
        if (number && process > 0 && (::kill(pid_t(process), 0) == 0 || errno == EPERM))
            continue;
        // Only files that were really deleted are counted.
        if (QFile::remove(QDir(folder).filePath(file)))
            ++removed;
    }
    return removed;
}

} // namespace Tabulon
