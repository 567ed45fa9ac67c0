// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/rowstorage.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace Tabulon {

// Where the rows of a result past its memory bound are kept (a file), written once while the result is
// read, then read back a block of rows at a time. The store is gone (its file deleted) when the last
// result sharing it is.
//
// Thread-safety: append() from the one thread that builds the result; everything else from any thread.
class SpilledRows {
public:
    virtual ~SpilledRows();

    // Appends every row of `rows`, whose names are the store's.
    virtual void append(const detail::RowStorage& rows) = 0;
    virtual qsizetype rowCount() const = 0;
    // Bytes the rows take in the store so far.
    virtual qint64 spilledBytes() const = 0;
    // Rows [first, first + count) as a storage of their own, each row's id its position in the result.
    virtual std::shared_ptr<const detail::RowStorage> rowsAt(qsizetype first, qsizetype count) const = 0;
};

// The process's rule for results too big to hold: past `boundBytes` of rows, a result keeps the rest in
// a store the factory makes. None until one is installed (the application does, at start-up).
class ResultSpill {
public:
    using Factory = std::function<std::unique_ptr<SpilledRows>(const QList<QString>& names)>;
    struct Policy {
        qint64 boundBytes = 0;
        Factory factory;
    };

    static void install(qint64 boundBytes, Factory factory);
    static void uninstall();
    // The rule in force; no factory when none is.
    static Policy policy();
};

namespace detail {

// A spilled result as a ResultSet reads it: its rows come back from the store a block at a time, the
// last few blocks kept in memory, so the grid can scroll anywhere in it while memory holds only those.
class SpilledView {
public:
    static constexpr qsizetype blockRows = 4096;
    // At most this many blocks are kept, and no more than keptBytes of them beyond the one just read.
    static constexpr int keptBlocks = 8;
    static constexpr size_t keptBytes = size_t(64) << 20;

    explicit SpilledView(std::unique_ptr<SpilledRows> rows);

    qsizetype rowCount() const { return m_rowCount; }
    qint64 spilledBytes() const { return m_rows->spilledBytes(); }
    const QList<QString>& names() const { return m_names; }
    void setNames(QList<QString> names) { m_names = std::move(names); }

    // The block that holds `row`, and the row's index in it.
    std::pair<std::shared_ptr<const RowStorage>, qsizetype> locate(qsizetype row) const;
    // Bytes the kept blocks take.
    size_t heapBytes() const;

private:
    std::unique_ptr<SpilledRows> m_rows;
    qsizetype m_rowCount = 0;
    QList<QString> m_names;
    mutable std::mutex m_mutex;
    // Most recently used first.
    mutable std::vector<std::pair<qsizetype, std::shared_ptr<const RowStorage>>> m_kept;
};

} // namespace detail

} // namespace Tabulon
