#pragma once

#include "core/cellpreview.h"
#include "core/dbvalue.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace Tabulon::detail {

// The rows of a result, packed for size: one 16-byte cell per row and column name, text and blob bytes
// in large shared blocks, text kept as UTF-8 until a value is asked for. Built once by its Builder, then
// immutable and shared by every copy of the result, so it can be handed between threads as it is.
class RowStorage {
public:
    struct Cell {
        static constexpr quint8 absent = 0xFF;
        quint8 kind = absent; // a DBValue::Kind, or absent when the row has no value under this name
        quint32 size = 0;
        union {
            qint64 integer;
            double real;
            const char* bytes;
        };
        Cell()
            : integer(0)
        {}
    };
    static_assert(sizeof(Cell) == 16);

    class Builder;

    // The names the rows hold values under, each once.
    const QList<QString>& names() const { return m_names; }
    std::optional<int> slotOf(const QString& name) const;

    qsizetype rowCount() const { return m_rowCount; }
    qint64 rowId(qsizetype row) const { return m_ids.empty() ? row : m_ids[size_t(row)]; }
    const Cell& cell(qsizetype row, int slot) const
    {
        const qsizetype index = row * m_names.size() + slot;
        return m_chunks[size_t(index >> chunkShift)][size_t(index & (cellsPerChunk - 1))];
    }
    // For a cut cell (below), the start of its value that the rows hold.
    std::optional<DBValue> value(qsizetype row, int slot) const;
    // The kind, size and first `maxBytes` of a cell, decoding no more than that. A cut cell tells the
    // size of its whole value and is never complete.
    std::optional<CellPreview> preview(qsizetype row, int slot, qsizetype maxBytes) const;
    // The size in bytes of the whole value when the cell holds only the start of it (a cut cell).
    std::optional<qint64> cutSize(qsizetype row, int slot) const;
    bool hasCutCells() const { return !m_cutSizes.isEmpty(); }

    // Bytes held on the heap (cells, payload blocks and the bookkeeping beside them).
    size_t heapBytes() const;

    // The same rows last to first, each row's id its new position. Only the cells are copied: the values'
    // bytes stay where they are, kept alive by the new storage.
    static std::shared_ptr<const RowStorage> reversed(const std::shared_ptr<const RowStorage>& rows);
    // The same rows with some cells marked cut: each holds only the start of a value whose whole size is
    // given, keyed by (row, slot). Cells that are not text or a blob are left as they are.
    static std::shared_ptr<const RowStorage>
    withCutCells(const std::shared_ptr<const RowStorage>& rows,
                 const QHash<std::pair<qsizetype, int>, qint64>& sizes);

private:
    // A storage with no cells of its own yet that shares the names and the values' bytes of `rows`.
    static std::shared_ptr<RowStorage> sharingValuesOf(const std::shared_ptr<const RowStorage>& rows);

    static constexpr int chunkShift = 16;
    static constexpr qsizetype cellsPerChunk = qsizetype(1) << chunkShift;

    QList<QString> m_names;
    QHash<QString, int> m_slotByName; // keyed by the exact name: two spellings of one letter are two columns
    qsizetype m_rowCount = 0;
    std::vector<qint64> m_ids;               // empty when every row's id is its position
    std::vector<std::vector<Cell>> m_chunks; // each holds at most cellsPerChunk cells
    std::vector<std::unique_ptr<char[]>> m_blocks;
    // A big value is kept whole, in the form a DBValue holds, so asking for it (the inspector, a copy, an
    // edit) shares it instead of copying hundreds of megabytes on the interface thread. Keyed by the
    // cell's bytes pointer, which points into `bytes`.
    struct WholeValue {
        QByteArray bytes;
        QString text; // a big text decoded once, where the rows are built (a worker)
    };
    QHash<const char*, WholeValue> m_wholeValues;
    // The whole sizes of cut cells, keyed like the whole values by the cell's bytes pointer, so the mark
    // follows the cell into a reversed copy.
    QHash<const char*, qint64> m_cutSizes;
    size_t m_blockBytes = 0;
    // The storage whose blocks this one's cells point into, when it was made from another.
    std::shared_ptr<const RowStorage> m_payloadOwner;
};

class RowStorage::Builder {
public:
    explicit Builder(QList<QString> names);

    // Starts a new row; its cells are absent until set. Without an explicit id the row's id is its position.
    void beginRow(std::optional<qint64> id = std::nullopt);
    void set(int slot, const DBValue& value);
    void setNull(int slot) { cellFor(slot).kind = quint8(DBValue::Kind::Null); }
    void setInteger(int slot, qint64 value);
    void setDouble(int slot, double value);
    void setBytes(int slot, DBValue::Kind kind, const char* bytes, qsizetype size);

    int slotCount() const { return int(m_storage->m_names.size()); }
    qsizetype rowCount() const { return m_storage->m_rowCount; }
    // Bytes the rows built so far hold on the heap.
    size_t heapBytes() const { return m_storage->heapBytes(); }
    std::optional<int> slotOf(const QString& name) const { return m_storage->slotOf(name); }

    std::shared_ptr<const RowStorage> finish();

private:
    RowStorage::Cell& cellFor(int slot);
    const char* copyPayload(DBValue::Kind kind, const char* bytes, qsizetype size);

    std::shared_ptr<RowStorage> m_storage;
    char* m_blockCursor = nullptr;
    size_t m_nextBlockSize = 4096;
    size_t m_blockRemaining = 0;
};

} // namespace Tabulon::detail
