/*
 * Presents a row as a view: a shared pointer to packed storage and an index into it. The accessors
 * look up a name's slot in that storage and read the cell when asked. A row made from name and
 * value pairs first builds a storage of its own and sits at index 0. Without a storage a row has
 * id 0 and no values. Equality and hashing work by name, so the slot order of the storage does not
 * matter.
 */
#include "core/resultrow.h"

#include "core/rowstorage.h"
#include <QHashFunctions>

namespace Tabulon {

ResultRow::ResultRow(qint64 id, const QList<std::pair<QString, DBValue>>& values)
{
    QList<QString> names;
    names.reserve(values.size());
    for (const auto& entry : values)
        names.append(entry.first);
    // The builder gets all the names before any value is set, so slotOf finds a slot for each and
    // its result can be dereferenced unchecked.
    detail::RowStorage::Builder builder(names);
    builder.beginRow(id);
    for (const auto& [name, value] : values)
        builder.set(*builder.slotOf(name), value);
    m_storage = builder.finish();
}

ResultRow::ResultRow(std::shared_ptr<const detail::RowStorage> storage, qsizetype index)
    : m_storage(std::move(storage))
    , m_index(index)
{}

qint64 ResultRow::id() const
{
    return m_storage ? m_storage->rowId(m_index) : 0;
}

std::optional<DBValue> ResultRow::value(const QString& name) const
{
    if (!m_storage)
        return std::nullopt;
    const auto slot = m_storage->slotOf(name);
    if (!slot)
        return std::nullopt;
    return m_storage->value(m_index, *slot);
}

std::optional<qint64> ResultRow::cutSize(const QString& name) const
{
    if (!m_storage)
        return std::nullopt;
    const auto slot = m_storage->slotOf(name);
    if (!slot)
        return std::nullopt;
    return m_storage->cutSize(m_index, *slot);
}

QStringList ResultRow::cutNames() const
{
    QStringList names;
    if (!m_storage || !m_storage->hasCutCells())
        return names;
    for (int slot = 0; slot < m_storage->names().size(); ++slot) {
        if (m_storage->cutSize(m_index, slot))
            names << m_storage->names().at(slot);
    }
    return names;
}

QList<std::pair<QString, DBValue>> ResultRow::values() const
{
    QList<std::pair<QString, DBValue>> entries;
    if (!m_storage)
        return entries;
    const QList<QString>& names = m_storage->names();
    // Slots the row has no value in are left out, so the list can be shorter than the storage's
    // names.
    for (int slot = 0; slot < names.size(); ++slot) {
        if (auto v = m_storage->value(m_index, slot))
            entries.append({names[slot], std::move(*v)});
    }
    return entries;
}

qsizetype ResultRow::valueCount() const
{
    if (!m_storage)
        return 0;
    qsizetype count = 0;
    // Counts by the cell's kind alone, without decoding values; each comparison adds 0 or 1.
    for (int slot = 0; slot < m_storage->names().size(); ++slot)
        count += m_storage->cell(m_index, slot).kind != detail::RowStorage::Cell::absent;
    return count;
}

bool operator==(const ResultRow& a, const ResultRow& b)
{
    // Two views of one stored row: equal without reading (and copying out) a single value.
    if (a.m_storage && a.m_storage == b.m_storage && a.m_index == b.m_index)
        return true;
    // With equal counts, one direction of lookup is enough: {x: 1, y: 2} and {x: 1, z: 2} both
    // count 2, and the missing y tells them apart.
    if (a.id() != b.id() || a.valueCount() != b.valueCount())
        return false;
    for (const auto& [name, value] : a.values()) {
        const auto other = b.value(name);
        if (!other || *other != value)
            return false;
    }
    return true;
}

size_t qHash(const ResultRow& row, size_t seed)
{
    // A map's entries have no order, so they are combined by a sum that ignores it.
    size_t entries = 0;
    // Rows that compare equal may come from storages with different slot orders, and must still
    // hash alike.
    for (const auto& [name, value] : row.values())
        entries += qHashMulti(0, qHash(name), qHash(value));
    return qHashMulti(seed, row.id(), entries);
}

} // namespace Tabulon
