/*
 * Answers for a result by position, whether its rows lie packed in memory or in a spill store. A
 * column index is turned into a storage slot through m_slotOfColumn, and the cell is then read
 * from whichever store is set. The builder fills a packed storage row by row, weighs it at
 * intervals and moves its rows to the spill store once they pass the bound; finish() wraps
 * whichever store it ended up with. A result under another column list shares the rows and only
 * maps its columns anew.
 */
#include "core/resultset.h"

#include "core/readprogress.h"
#include "core/rowstorage.h"

#include <algorithm>

namespace Tabulon {

namespace {

QList<QString> namesOf(const QList<ColumnInfo>& columns)
{
    QList<QString> names;
    names.reserve(columns.size());
    for (const ColumnInfo& column : columns)
        names.append(column.name);
    return names;
}

} // namespace

ResultSet::ResultSet(QList<ColumnInfo> columns, const QList<ResultRow>& rows)
    : m_columns(std::move(columns))
{
    // The rows may hold names the columns lack (and the reverse): keep every name any of them holds.
    QList<QString> names = namesOf(m_columns);
    for (const ResultRow& row : rows) {
        for (const auto& entry : row.values())
            names.append(entry.first);
    }
    detail::RowStorage::Builder builder(names);
    for (const ResultRow& row : rows) {
        // Rows keep the ids they came with, which need not match their positions here.
        builder.beginRow(row.id());
        for (const auto& [name, value] : row.values())
            builder.set(*builder.slotOf(name), value);
    }
    m_rows = builder.finish();
    mapColumns();
}

ResultSet::ResultSet(QList<ColumnInfo> columns, std::shared_ptr<const detail::RowStorage> rows)
    : m_columns(std::move(columns))
    , m_rows(std::move(rows))
{
    mapColumns();
}

ResultSet::ResultSet(QList<ColumnInfo> columns, std::shared_ptr<const detail::SpilledView> rows)
    : m_columns(std::move(columns))
    , m_spilled(std::move(rows))
{
    mapColumns();
}

// Finds each column's slot by name, so the row store must be set before this runs. Columns sharing
// a name get the same slot and show the same value. A name the rows lack gets -1, from indexOf or
// from the fallback below, and the readers take that as absent.
void ResultSet::mapColumns()
{
    m_slotOfColumn.clear();
    m_slotOfColumn.reserve(m_columns.size());
    for (const ColumnInfo& column : m_columns) {
        if (m_spilled) {
            m_slotOfColumn.append(int(m_spilled->names().indexOf(column.name)));
            continue;
        }
        const auto slot = m_rows ? m_rows->slotOf(column.name) : std::nullopt;
        m_slotOfColumn.append(slot ? *slot : -1);
    }
}

qsizetype ResultSet::rowCount() const
{
    if (m_spilled)
        return m_spilled->rowCount();
    return m_rows ? m_rows->rowCount() : 0;
}

// The index must be within rowCount(); it is not checked here as it is in value(). For a spilled
// result the returned row shares ownership of its block.
ResultRow ResultSet::row(qsizetype index) const
{
    if (m_spilled) {
        auto [block, at] = m_spilled->locate(index);
        return ResultRow(std::move(block), at);
    }
    return ResultRow(m_rows, index);
}

QList<ResultRow> ResultSet::rows() const
{
    QList<ResultRow> all;
    all.reserve(rowCount());
    for (qsizetype index = 0; index < rowCount(); ++index)
        all.append(row(index));
    return all;
}

std::optional<DBValue> ResultSet::value(qsizetype row, qsizetype column) const
{
    // A column index outside the list yields the default -1, so it leaves by the same test as an
    // unmapped column. A result with neither store counts 0 rows, so m_rows is set wherever it is
    // read below.
    const int slot = m_slotOfColumn.value(column, -1);
    if (slot < 0 || row < 0 || row >= rowCount())
        return std::nullopt;
    if (m_spilled) {
        const auto [block, at] = m_spilled->locate(row);
        return block->value(at, slot);
    }
    return m_rows->value(row, slot);
}

std::optional<CellPreview> ResultSet::preview(qsizetype row, qsizetype column, qsizetype maxBytes) const
{
    const int slot = m_slotOfColumn.value(column, -1);
    if (slot < 0 || row < 0 || row >= rowCount())
        return std::nullopt;
    if (m_spilled) {
        const auto [block, at] = m_spilled->locate(row);
        return block->preview(at, slot, maxBytes);
    }
    return m_rows->preview(row, slot, maxBytes);
}

std::optional<qint64> ResultSet::cutSize(qsizetype row, qsizetype column) const
{
    const int slot = m_slotOfColumn.value(column, -1);
    if (slot < 0 || row < 0 || row >= rowCount() || m_spilled)
        return std::nullopt; // a spilled result holds whole values only
    return m_rows->cutSize(row, slot);
}

bool ResultSet::hasCutValues() const
{
    return m_rows && m_rows->hasCutCells();
}

ResultSet ResultSet::withCutValues(const QHash<std::pair<qsizetype, qsizetype>, qint64>& wholeSizes) const
{
    // A spilled result has no m_rows and comes back unchanged.
    if (!m_rows || wholeSizes.isEmpty())
        return *this;
    // The storage knows slots, not columns: if column 2 lies in slot 1, the entry (4, 2) → 9000
    // becomes (4, 1) → 9000. Entries for unmapped columns are dropped.
    QHash<std::pair<qsizetype, int>, qint64> bySlot;
    for (auto it = wholeSizes.cbegin(); it != wholeSizes.cend(); ++it) {
        const int slot = m_slotOfColumn.value(it.key().second, -1);
        if (slot >= 0)
            bySlot.insert({it.key().first, slot}, it.value());
    }
    return ResultSet(m_columns, detail::RowStorage::withCutCells(m_rows, bySlot));
}

ResultSet ResultSet::reversed() const
{
    if (m_spilled) {
        // Only pages are read backwards, and a page is never spilled: this copy is for completeness.
        QList<ResultRow> all = rows();
        std::reverse(all.begin(), all.end());
        // A row's id is fixed in its storage, so numbering from 0 again means building each row
        // anew from its values.
        QList<ResultRow> renumbered;
        for (qsizetype index = 0; index < all.size(); ++index)
            renumbered.append(ResultRow(index, all[index].values()));
        return ResultSet(m_columns, renumbered);
    }
    if (!m_rows)
        return *this;
    return ResultSet(m_columns, detail::RowStorage::reversed(m_rows));
}

// Values follow names, not positions: a column whose name the rows do not hold reads as absent.
ResultSet ResultSet::withColumns(QList<ColumnInfo> columns) const
{
    if (m_spilled)
        return ResultSet(std::move(columns), m_spilled);
    return ResultSet(std::move(columns), m_rows);
}

size_t ResultSet::rowStorageBytes() const
{
    if (m_spilled)
        return m_spilled->heapBytes();
    return m_rows ? m_rows->heapBytes() : 0;
}

bool operator==(const ResultSet& a, const ResultSet& b)
{
    if (a.m_columns != b.m_columns || a.rowCount() != b.rowCount())
        return false;
    // Sharing the same store, or having none, settles it without a walk over the rows.
    if (a.m_rows == b.m_rows && a.m_spilled == b.m_spilled)
        return true;
    // Rows are compared by id and values, so a spilled result can equal one held in memory.
    for (qsizetype index = 0; index < a.rowCount(); ++index) {
        if (a.row(index) != b.row(index))
            return false;
    }
    return true;
}

size_t qHash(const ResultSet& result, size_t seed)
{
    size_t hash = qHashRange(result.columns().begin(), result.columns().end(), seed);
    // Each row's hash seeds the next, so the order of rows counts, unlike the order of values
    // within a row.
    for (qsizetype index = 0; index < result.rowCount(); ++index)
        hash = qHash(result.row(index), hash);
    return hash;
}

namespace {
// How often (in rows) a builder under a spill rule weighs what it holds, and how much it holds at most
// once it spills: later rows go out in pieces of this size.
constexpr qsizetype spillCheckRows = 1024;
// 16 × 1,048,576 = 16,777,216 bytes.
constexpr qint64 spillPieceBytes = qint64(16) << 20;
} // namespace

// The spill policy is taken once here and holds for the whole build. m_columns is declared before
// m_builder, so it is already filled when namesOf reads it.
ResultSetBuilder::ResultSetBuilder(QList<ColumnInfo> columns)
    : m_columns(std::move(columns))
    , m_builder(std::make_unique<detail::RowStorage::Builder>(namesOf(m_columns)))
    , m_spillPolicy(ResultSpill::policy())
{
    m_slotOfColumn.reserve(m_columns.size());
    for (const ColumnInfo& column : m_columns) {
        // Columns a, b, a give the names a, b, with both a's in one slot. Later builders are made
        // from m_names, so these slots must stay right for that shorter list too, or cells would
        // land under the wrong name.
        m_slotOfColumn.append(*m_builder->slotOf(column.name));
        if (!m_names.contains(column.name))
            m_names.append(column.name);
    }
}

ResultSetBuilder::~ResultSetBuilder() = default;

void ResultSetBuilder::beginRow()
{
    // The check comes before the new row begins, so only finished rows are spilled. The 1024th
    // call is the first to check and sees 1023 rows; a shorter result reports no progress.
    if (++m_rowsSinceCheck >= spillCheckRows) {
        m_rowsSinceCheck = 0;
        if (m_spillPolicy.factory)
            spillIfOverBound();
        if (ReadProgress* progress = ReadProgress::current()) {
            progress->reportRows((m_spill ? m_spill->rowCount() : 0) + m_builder->rowCount());
            if (m_spill)
                progress->reportSpilledBytes(m_spill->spilledBytes());
        }
    }
    m_builder->beginRow();
}

void ResultSetBuilder::spillIfOverBound()
{
    // The full bound applies until the first spill, then at most one piece. With a bound of 100
    // MiB the first spill comes past 100 MiB and later ones past 16 MiB; a bound of 8 MiB stays 8
    // throughout.
    const qint64 limit =
        m_spill ? std::min(m_spillPolicy.boundBytes, spillPieceBytes) : m_spillPolicy.boundBytes;
    if (qint64(m_builder->heapBytes()) <= limit)
        return;
    // The store is made only when first needed, so a result within the bound never creates one.
    if (!m_spill)
        m_spill = m_spillPolicy.factory(m_names);
    m_spill->append(*m_builder->finish());
    // The finished builder's rows are in the store now; a fresh one with the same names keeps
    // m_slotOfColumn valid.
    m_builder = std::make_unique<detail::RowStorage::Builder>(m_names);
}
void ResultSetBuilder::setNull(int column)
{
    m_builder->setNull(m_slotOfColumn[column]);
}
void ResultSetBuilder::setInteger(int column, qint64 value)
{
    m_builder->setInteger(m_slotOfColumn[column], value);
}
void ResultSetBuilder::setDouble(int column, double value)
{
    m_builder->setDouble(m_slotOfColumn[column], value);
}
void ResultSetBuilder::setText(int column, const char* utf8, qsizetype size)
{
    m_builder->setBytes(m_slotOfColumn[column], DBValue::Kind::Text, utf8, size);
}
void ResultSetBuilder::setBlob(int column, const void* bytes, qsizetype size)
{
    m_builder->setBytes(m_slotOfColumn[column], DBValue::Kind::Blob, static_cast<const char*>(bytes), size);
}
void ResultSetBuilder::setUnknown(int column, const QString& text)
{
    m_builder->set(m_slotOfColumn[column], DBValue::unknown(text));
}
void ResultSetBuilder::setValue(int column, const DBValue& value)
{
    m_builder->set(m_slotOfColumn[column], value);
}

ResultSet ResultSetBuilder::finish()
{
    if (!m_spill)
        return ResultSet(m_columns, m_builder->finish());
    // The rows since the last spill go in last, which keeps the order and leaves all rows in one
    // store.
    if (m_builder->rowCount() > 0)
        m_spill->append(*m_builder->finish());
    m_builder = std::make_unique<detail::RowStorage::Builder>(m_names);
    auto view = std::make_shared<detail::SpilledView>(std::move(m_spill));
    // The names must be set before the ResultSet is made, as its constructor maps the columns by
    // them.
    view->setNames(m_names);
    return ResultSet(m_columns, std::shared_ptr<const detail::SpilledView>(std::move(view)));
}

} // namespace Tabulon
