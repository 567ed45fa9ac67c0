// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/spilledrows.h"
#include "drivers/sqlitehandles.h"

#include <QString>

#include <mutex>

namespace Tabulon {

// The rows of a spilled result in an SQLite file of their own in `folder` (the user's cache folder): one
// table row per result row, its cells packed in one blob (each cell's kind, then its number or its
// bytes), read back in blocks of rows by rowid. The file is written without a journal (nothing in it
// outlives the result) and deleted with the store. Files left behind by a process that ended without
// deleting them are removed by removeLeftovers() at start-up.
//
// Thread-safety: as SpilledRows; the connection is used under the store's lock.
class SQLiteSpilledRows final : public SpilledRows {
public:
    // Throws DatabaseError when the file can't be made.
    SQLiteSpilledRows(const QString& folder, const QList<QString>& names);
    ~SQLiteSpilledRows() override;

    void append(const detail::RowStorage& rows) override;
    qsizetype rowCount() const override;
    qint64 spilledBytes() const override;
    std::shared_ptr<const detail::RowStorage> rowsAt(qsizetype first, qsizetype count) const override;

    QString path() const { return m_path; }

    // The rule a result follows past `boundBytes`: its rows go to a store in `folder`.
    static ResultSpill::Factory factory(const QString& folder);
    // Deletes the stores in `folder` of processes that no longer run; returns how many.
    static int removeLeftovers(const QString& folder);

private:
    void check(int code, const char* what) const;

    QString m_path;
    QList<QString> m_names;
    qsizetype m_slots = 0;
    mutable std::mutex m_mutex;
    detail::SQLiteConnectionHandle m_db;
    detail::SQLiteStatementHandle m_insert;
    mutable detail::SQLiteStatementHandle m_select;
    qsizetype m_rowCount = 0;
    qint64 m_bytes = 0;
};

} // namespace Tabulon
