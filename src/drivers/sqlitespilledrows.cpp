// SPDX-License-Identifier: GPL-3.0-or-later
#include "drivers/sqlitespilledrows.h"

#include "core/databaseerror.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace Tabulon {

namespace {

const QString filePrefix = QStringLiteral("result-");

} // namespace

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
    const int opened =
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    m_db.reset(db);
    check(opened, "open");
    QString columns;
    QString marks;
    for (qsizetype slot = 0; slot < m_slots; ++slot) {
        columns += QStringLiteral(", c%1").arg(slot);
        marks += QStringLiteral(", ?");
    }
    const QByteArray setUp = QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
                                            "PRAGMA locking_mode = EXCLUSIVE; CREATE TABLE r (kinds BLOB%1)")
                                 .arg(columns)
                                 .toUtf8();
    check(sqlite3_exec(m_db.get(), setUp.constData(), nullptr, nullptr, nullptr), "set up");
    const QByteArray insert = QStringLiteral("INSERT INTO r VALUES (?%1)").arg(marks).toUtf8();
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v3(m_db.get(), insert.constData(), -1, SQLITE_PREPARE_PERSISTENT, &statement,
                             nullptr),
          "prepare");
    m_insert.reset(statement);
    check(sqlite3_prepare_v3(m_db.get(), "SELECT * FROM r WHERE rowid > ? ORDER BY rowid LIMIT ?", -1,
                             SQLITE_PREPARE_PERSISTENT, &statement, nullptr),
          "prepare");
    m_select.reset(statement);
}

SQLiteSpilledRows::~SQLiteSpilledRows()
{
    m_insert.reset();
    m_select.reset();
    m_db.reset();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
}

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
    std::lock_guard lock(m_mutex);
    check(sqlite3_exec(m_db.get(), "BEGIN", nullptr, nullptr, nullptr), "begin");
    QByteArray kinds(m_slots, '\0');
    sqlite3_stmt* insert = m_insert.get();
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        for (int slot = 0; slot < int(m_slots); ++slot) {
            const detail::RowStorage::Cell& cell = rows.cell(row, slot);
            kinds[slot] = char(cell.kind);
            const int at = slot + 2;
            switch (cell.kind) {
            case quint8(DBValue::Kind::Integer):
                sqlite3_bind_int64(insert, at, cell.integer);
                m_bytes += 8;
                break;
            case quint8(DBValue::Kind::Double):
                sqlite3_bind_double(insert, at, cell.real);
                m_bytes += 8;
                break;
            case quint8(DBValue::Kind::Text):
            case quint8(DBValue::Kind::Unknown):
                // Whole values only: a spilled result is read from free SQL, never cut.
                sqlite3_bind_text(insert, at, cell.size > 0 ? cell.bytes : "", int(cell.size), SQLITE_STATIC);
                m_bytes += cell.size;
                break;
            case quint8(DBValue::Kind::Blob):
                sqlite3_bind_blob(insert, at, cell.size > 0 ? cell.bytes : "", int(cell.size), SQLITE_STATIC);
                m_bytes += cell.size;
                break;
            default:
                sqlite3_bind_null(insert, at);
            }
        }
        sqlite3_bind_blob(insert, 1, kinds.constData(), int(kinds.size()), SQLITE_STATIC);
        m_bytes += m_slots;
        const int stepped = sqlite3_step(insert);
        sqlite3_reset(insert);
        if (stepped != SQLITE_DONE) {
            sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
            check(stepped, "write");
        }
    }
    sqlite3_clear_bindings(insert);
    check(sqlite3_exec(m_db.get(), "COMMIT", nullptr, nullptr, nullptr), "commit");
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
    return m_bytes;
}

std::shared_ptr<const detail::RowStorage> SQLiteSpilledRows::rowsAt(qsizetype first, qsizetype count) const
{
    std::lock_guard lock(m_mutex);
    detail::RowStorage::Builder builder(m_names);
    sqlite3_stmt* select = m_select.get();
    // Rows keep their rowid in order from 1: the row at `first` is rowid first + 1.
    sqlite3_bind_int64(select, 1, first);
    sqlite3_bind_int64(select, 2, count);
    qsizetype row = first;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(select)) == SQLITE_ROW) {
        builder.beginRow(row++);
        const auto* kinds = static_cast<const char*>(sqlite3_column_blob(select, 0));
        const int kindCount = sqlite3_column_bytes(select, 0);
        for (int slot = 0; slot < int(m_slots) && slot < kindCount; ++slot) {
            const int at = slot + 1;
            switch (quint8(kinds[slot])) {
            case quint8(DBValue::Kind::Null):
                builder.setNull(slot);
                break;
            case quint8(DBValue::Kind::Integer):
                builder.setInteger(slot, sqlite3_column_int64(select, at));
                break;
            case quint8(DBValue::Kind::Double):
                builder.setDouble(slot, sqlite3_column_double(select, at));
                break;
            case quint8(DBValue::Kind::Text):
            case quint8(DBValue::Kind::Unknown):
            case quint8(DBValue::Kind::Blob): {
                const auto kind = DBValue::Kind(quint8(kinds[slot]));
                const char* bytes = kind == DBValue::Kind::Blob
                                        ? static_cast<const char*>(sqlite3_column_blob(select, at))
                                        : reinterpret_cast<const char*>(sqlite3_column_text(select, at));
                builder.setBytes(slot, kind, bytes, sqlite3_column_bytes(select, at));
                break;
            }
            default:
                break; // absent: the row holds no value under this name
            }
        }
    }
    sqlite3_reset(select);
    check(stepped, "read");
    return builder.finish();
}

ResultSpill::Factory SQLiteSpilledRows::factory(const QString& folder)
{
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
        if (number && process > 0 && (::kill(pid_t(process), 0) == 0 || errno == EPERM))
            continue;
        if (QFile::remove(QDir(folder).filePath(file)))
            ++removed;
    }
    return removed;
}

} // namespace Tabulon
