#pragma once

#include "core/cellpreview.h"
#include "core/columninfo.h"
#include "core/resultrow.h"
#include "core/rowstorage.h"
#include "core/spilledrows.h"

#include <QList>

#include <memory>
#include <optional>

namespace Tabulon {

// A result: its columns in order and its rows. Immutable and cheap to copy: copies share one packed row
// storage, so a result of a million rows crosses threads and lands in the model without a copy.
class ResultSet {
public:
    ResultSet() = default; // the empty result
    ResultSet(QList<ColumnInfo> columns, const QList<ResultRow>& rows);
    ResultSet(QList<ColumnInfo> columns, std::shared_ptr<const detail::RowStorage> rows);
    // A result whose rows went to a store past the memory bound (see ResultSpill).
    ResultSet(QList<ColumnInfo> columns, std::shared_ptr<const detail::SpilledView> rows);

    const QList<ColumnInfo>& columns() const { return m_columns; }
    qsizetype rowCount() const;
    bool isEmpty() const { return m_columns.isEmpty() && rowCount() == 0; }

    ResultRow row(qsizetype index) const;
    QList<ResultRow> rows() const;
    // The value a row holds under the name of the column at `column`; absent when it holds none.
    std::optional<DBValue> value(qsizetype row, qsizetype column) const;

    // The kind, size and start of a cell's display text, decoding at most `maxBytes` of it; absent like
    // value(). Grids draw from this so a huge value costs no more than its visible part.
    std::optional<CellPreview> preview(qsizetype row, qsizetype column, qsizetype maxBytes) const;

    // The size in bytes of the whole value when the cell holds only the start of it: a page reads only
    // the start of a huge value, and value() then gives that start. Absent for a whole value.
    std::optional<qint64> cutSize(qsizetype row, qsizetype column) const;
    bool hasCutValues() const;
    // The same rows with the cells at (row, column) marked as holding only the start of a value of the
    // given whole size. Run where the rows are read (a worker): the cells are copied, not the values.
    ResultSet withCutValues(const QHash<std::pair<qsizetype, qsizetype>, qint64>& wholeSizes) const;

    // The same rows under another column list.
    ResultSet withColumns(QList<ColumnInfo> columns) const;
    // The same rows last to first, numbered from 0 again; the values are shared, not copied.
    ResultSet reversed() const;

    // Heap bytes held by the rows, for the benchmarks.
    size_t rowStorageBytes() const;
    // Whether the rows went to a store past the memory bound, and the bytes they take there.
    bool isSpilled() const { return m_spilled != nullptr; }
    qint64 spilledBytes() const { return m_spilled ? m_spilled->spilledBytes() : 0; }

    friend bool operator==(const ResultSet& a, const ResultSet& b);
    friend bool operator!=(const ResultSet& a, const ResultSet& b) { return !(a == b); }

private:
    void mapColumns();

    QList<ColumnInfo> m_columns;
    std::shared_ptr<const detail::RowStorage> m_rows;
    std::shared_ptr<const detail::SpilledView> m_spilled; // instead of m_rows for a spilled result
    QList<int> m_slotOfColumn; // -1 when the rows hold nothing under that column's name
};

size_t qHash(const ResultSet& result, size_t seed = 0);

// Builds a ResultSet row by row, cell by cell in column order. When two columns share a name, the later
// column's value is the one the row keeps. Used by the drivers on their worker thread. Under the
// process's ResultSpill rule, rows past its bound go to a store of their own, so a result of any size
// holds no more than the bound in memory.
class ResultSetBuilder {
public:
    explicit ResultSetBuilder(QList<ColumnInfo> columns);
    ~ResultSetBuilder();

    void beginRow();
    void setNull(int column);
    void setInteger(int column, qint64 value);
    void setDouble(int column, double value);
    void setText(int column, const char* utf8, qsizetype size);
    void setBlob(int column, const void* bytes, qsizetype size);
    void setUnknown(int column, const QString& text);
    void setValue(int column, const DBValue& value);

    ResultSet finish();

private:
    // Past the bound the rows built so far go to the store (see ResultSpill).
    void spillIfOverBound();

    QList<ColumnInfo> m_columns;
    QList<QString> m_names; // each once, as the storage keeps them
    QList<int> m_slotOfColumn;
    std::unique_ptr<detail::RowStorage::Builder> m_builder;
    ResultSpill::Policy m_spillPolicy;
    std::unique_ptr<SpilledRows> m_spill;
    qsizetype m_rowsSinceCheck = 0;
};

} // namespace Tabulon
