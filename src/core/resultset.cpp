#include "core/resultset.h"

#include "core/rowstorage.h"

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

void ResultSet::mapColumns()
{
    m_slotOfColumn.clear();
    m_slotOfColumn.reserve(m_columns.size());
    for (const ColumnInfo& column : m_columns) {
        const auto slot = m_rows ? m_rows->slotOf(column.name) : std::nullopt;
        m_slotOfColumn.append(slot ? *slot : -1);
    }
}

qsizetype ResultSet::rowCount() const
{
    return m_rows ? m_rows->rowCount() : 0;
}

ResultRow ResultSet::row(qsizetype index) const
{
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
    const int slot = m_slotOfColumn.value(column, -1);
    if (slot < 0 || row < 0 || row >= rowCount())
        return std::nullopt;
    return m_rows->value(row, slot);
}

std::optional<CellPreview> ResultSet::preview(qsizetype row, qsizetype column, qsizetype maxBytes) const
{
    const int slot = m_slotOfColumn.value(column, -1);
    if (slot < 0 || row < 0 || row >= rowCount())
        return std::nullopt;
    return m_rows->preview(row, slot, maxBytes);
}

std::optional<qint64> ResultSet::cutSize(qsizetype row, qsizetype column) const
{
    const int slot = m_slotOfColumn.value(column, -1);
    if (slot < 0 || row < 0 || row >= rowCount())
        return std::nullopt;
    return m_rows->cutSize(row, slot);
}

bool ResultSet::hasCutValues() const
{
    return m_rows && m_rows->hasCutCells();
}

ResultSet ResultSet::withCutValues(const QHash<std::pair<qsizetype, qsizetype>, qint64>& wholeSizes) const
{
    if (!m_rows || wholeSizes.isEmpty())
        return *this;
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
    if (!m_rows)
        return *this;
    return ResultSet(m_columns, detail::RowStorage::reversed(m_rows));
}

ResultSet ResultSet::withColumns(QList<ColumnInfo> columns) const
{
    return ResultSet(std::move(columns), m_rows);
}

size_t ResultSet::rowStorageBytes() const
{
    return m_rows ? m_rows->heapBytes() : 0;
}

bool operator==(const ResultSet& a, const ResultSet& b)
{
    if (a.m_columns != b.m_columns || a.rowCount() != b.rowCount())
        return false;
    if (a.m_rows == b.m_rows)
        return true;
    for (qsizetype index = 0; index < a.rowCount(); ++index) {
        if (a.row(index) != b.row(index))
            return false;
    }
    return true;
}

size_t qHash(const ResultSet& result, size_t seed)
{
    size_t hash = qHashRange(result.columns().begin(), result.columns().end(), seed);
    for (qsizetype index = 0; index < result.rowCount(); ++index)
        hash = qHash(result.row(index), hash);
    return hash;
}

ResultSetBuilder::ResultSetBuilder(QList<ColumnInfo> columns)
    : m_columns(std::move(columns))
    , m_builder(std::make_unique<detail::RowStorage::Builder>(namesOf(m_columns)))
{
    m_slotOfColumn.reserve(m_columns.size());
    for (const ColumnInfo& column : m_columns)
        m_slotOfColumn.append(*m_builder->slotOf(column.name));
}

ResultSetBuilder::~ResultSetBuilder() = default;

void ResultSetBuilder::beginRow()
{
    m_builder->beginRow();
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
    return ResultSet(m_columns, m_builder->finish());
}

} // namespace Tabulon
