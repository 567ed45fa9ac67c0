/*
 * Packs rows into fixed-size cells held in chunks, while text and blob bytes lie apart and the
 * cells point to them. A Builder fills one storage row by row: beginRow() appends the cells, the
 * setters write into the last row, and finish() hands the storage over as const. Readers address a
 * cell by row and slot and turn it into a value or preview on request. Reversed and cut-marked
 * storages copy the cells and hold on to the storage that owns the bytes. The bytes pointers
 * double as keys for big values and cut sizes, so they must stay unchanged for the storage's whole
 * life.
 */
#include "core/rowstorage.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Tabulon::detail {

namespace {
constexpr size_t payloadBlockSize = size_t(1) << 20;
// Payloads larger than this get a block of their own, so big values do not waste the rest of a block.
constexpr size_t ownBlockThreshold = payloadBlockSize / 4;
// Texts larger than this are decoded once when stored: decoding 50 MB takes the interface thread a tenth
// of a second each time the value is asked for. Smaller ones decode on demand in a few milliseconds.
constexpr size_t decodedTextThreshold = size_t(4) << 20;

// Whether a cell holds bytes of its own: a non-empty text, blob or unknown value.
bool holdsBytes(const RowStorage::Cell& c)
{
    // The kind must be checked too: `bytes` shares its memory with `integer` and `real`, so an
    // Integer cell holding 5 would also look like a non-null pointer.
    return c.bytes != nullptr &&
           (c.kind == quint8(DBValue::Kind::Text) || c.kind == quint8(DBValue::Kind::Blob) ||
            c.kind == quint8(DBValue::Kind::Unknown));
}
} // namespace

std::optional<int> RowStorage::slotOf(const QString& name) const
{
    const auto it = m_slotByName.constFind(name);
    if (it == m_slotByName.cend())
        return std::nullopt;
    return *it;
}

// Gives nullopt for an absent cell, which differs from a stored NULL: that comes back as
// DBValue::null().
std::optional<DBValue> RowStorage::value(qsizetype row, int slot) const
{
    const Cell& c = cell(row, slot);
    switch (c.kind) {
    case quint8(DBValue::Kind::Null):
        return DBValue::null();
    case quint8(DBValue::Kind::Integer):
        return DBValue::integer(c.integer);
    case quint8(DBValue::Kind::Double):
        return DBValue::real(c.real);
    case quint8(DBValue::Kind::Text):
    case quint8(DBValue::Kind::Blob):
    case quint8(DBValue::Kind::Unknown):
        break;
    default:
        return std::nullopt;
    }
    const WholeValue* whole = nullptr;
    // copyPayload() files values in m_wholeValues only above this same threshold, so smaller ones
    // skip the hash lookup.
    if (size_t(c.size) > ownBlockThreshold) {
        const auto it = m_wholeValues.constFind(c.bytes);
        if (it != m_wholeValues.cend())
            whole = &*it;
    }
    // A whole value's `text` is null for blobs and for texts up to decodedTextThreshold, so a 1
    // MiB text is still decoded here, while a 5 MiB one shares its stored QString.
    switch (c.kind) {
    case quint8(DBValue::Kind::Text):
        return DBValue::text(whole && !whole->text.isNull() ? whole->text
                                                            : textFromBytes(c.bytes, qsizetype(c.size)));
    case quint8(DBValue::Kind::Blob):
        return DBValue::blob(whole ? whole->bytes : QByteArray(c.bytes, qsizetype(c.size)));
    case quint8(DBValue::Kind::Unknown):
        return DBValue::unknown(whole && !whole->text.isNull() ? whole->text
                                                               : textFromBytes(c.bytes, qsizetype(c.size)));
    default:
        return std::nullopt;
    }
}

// The mark is looked up by the cell's bytes pointer, so cells without bytes must be turned away
// first: a number's bits are not a key.
std::optional<qint64> RowStorage::cutSize(qsizetype row, int slot) const
{
    if (m_cutSizes.isEmpty())
        return std::nullopt;
    const Cell& c = cell(row, slot);
    if (!holdsBytes(c))
        return std::nullopt;
    const auto it = m_cutSizes.constFind(c.bytes);
    if (it == m_cutSizes.cend())
        return std::nullopt;
    return *it;
}

std::optional<CellPreview> RowStorage::preview(qsizetype row, int slot, qsizetype maxBytes) const
{
    const Cell& c = cell(row, slot);
    switch (c.kind) {
    case quint8(DBValue::Kind::Text):
    case quint8(DBValue::Kind::Blob):
    case quint8(DBValue::Kind::Unknown): {
        CellPreview preview = CellPreview::ofUtf8(DBValue::Kind(c.kind), c.bytes, qint64(c.size), maxBytes);
        // The preview was made from the held bytes alone and may take them for the whole value.
        // With 1,000 bytes held of a 5,000,000-byte value, it must report 5,000,000 and
        // incomplete, even when `maxBytes` covers all 1,000.
        if (const auto whole = cutSize(row, slot)) {
            preview.byteSize = *whole;
            preview.complete = false;
        }
        return preview;
    }
    case Cell::absent:
        return std::nullopt;
    // NULL, integers and doubles hold no bytes, and value() gives a result for each of them, so it
    // can be dereferenced.
    default:
        return CellPreview::of(*value(row, slot), maxBytes);
    }
}

size_t RowStorage::heapBytes() const
{
    // Chunks and ids count by capacity rather than size, since reserved room is held as well.
    // m_blockBytes already includes the big values that copyPayload() keeps outside the blocks.
    size_t bytes = 0;
    for (const auto& chunk : m_chunks)
        bytes += chunk.capacity() * sizeof(Cell) + sizeof(chunk);
    bytes += m_blockBytes + m_blocks.size() * sizeof(void*);
    bytes += m_ids.capacity() * sizeof(qint64);
    for (const QString& name : m_names)
        bytes += size_t(name.size()) * 2 * 2 + 64; // the name, its hash key and bookkeeping
    // A storage made from another keeps that one alive whole, its cells with its values.
    if (m_payloadOwner)
        bytes += m_payloadOwner->heapBytes();
    return bytes;
}

std::shared_ptr<RowStorage> RowStorage::sharingValuesOf(const std::shared_ptr<const RowStorage>& rows)
{
    auto result = std::make_shared<RowStorage>();
    result->m_names = rows->m_names;
    result->m_slotByName = rows->m_slotByName;
    result->m_wholeValues = rows->m_wholeValues; // shared, not copied: the keys point into `rows`' values
    result->m_cutSizes = rows->m_cutSizes;
    // Points at the storage that owns the bytes, never at one in between: reversing a cut-marked
    // copy of A keeps A alive and lets the copy go. This also keeps heapBytes() to a single step
    // of recursion.
    result->m_payloadOwner = rows->m_payloadOwner ? rows->m_payloadOwner : rows;
    result->m_rowCount = rows->m_rowCount;
    return result;
}

// Leaves m_ids empty, which makes each row's id its new position.
std::shared_ptr<const RowStorage> RowStorage::reversed(const std::shared_ptr<const RowStorage>& rows)
{
    const std::shared_ptr<RowStorage> result = sharingValuesOf(rows);
    const qsizetype width = rows->m_names.size();
    const qsizetype cells = rows->m_rowCount * width;
    // Reserves the exact cell count, so the pushes below never reallocate. For 100,000 rows of 3
    // names, 300,000 cells make four chunks of 65,536 and a last one of 37,856.
    for (qsizetype start = 0; start < cells; start += cellsPerChunk)
        result->m_chunks.emplace_back().reserve(size_t(std::min(cellsPerChunk, cells - start)));
    for (qsizetype row = rows->m_rowCount - 1; row >= 0; --row) {
        for (int slot = 0; slot < width; ++slot) {
            // Rises by one with each pass, so push_back() puts the cell exactly where cell() will
            // look for it. With 3 rows of 2 names, row 2 fills indexes 0 and 1, and row 0 fills 4
            // and 5.
            const qsizetype index = (rows->m_rowCount - 1 - row) * width + slot;
            result->m_chunks[size_t(index >> chunkShift)].push_back(rows->cell(row, slot));
        }
    }
    return result;
}

std::shared_ptr<const RowStorage>
RowStorage::withCutCells(const std::shared_ptr<const RowStorage>& rows,
                         const QHash<std::pair<qsizetype, int>, qint64>& sizes)
{
    const std::shared_ptr<RowStorage> result = sharingValuesOf(rows);
    result->m_ids = rows->m_ids;
    result->m_chunks = rows->m_chunks;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        const auto [row, slot] = it.key();
        // Keys outside the rows are ignored, because cell() does no range check of its own.
        if (row < 0 || row >= rows->m_rowCount || slot < 0 || slot >= rows->m_names.size())
            continue;
        const Cell& c = rows->cell(row, slot);
        // A value no longer than what the cell holds is whole, whatever the size said.
        if (holdsBytes(c) && it.value() > qint64(c.size))
            result->m_cutSizes.insert(c.bytes, it.value());
    }
    return result;
}

// A repeated name keeps its first slot: "id", "name", "id" gives two slots, 0 and 1. Slots can
// therefore differ from positions in `names`, and slotOf() tells the right one.
RowStorage::Builder::Builder(QList<QString> names)
    : m_storage(std::make_shared<RowStorage>())
{
    for (const QString& name : names) {
        const QString key = name;
        if (m_storage->m_slotByName.contains(key))
            continue;
        m_storage->m_slotByName.insert(key, int(m_storage->m_names.size()));
        m_storage->m_names.append(name);
    }
}

void RowStorage::Builder::beginRow(std::optional<qint64> id)
{
    RowStorage& s = *m_storage;
    // Ids are kept only once one differs from its position.
    const bool keepIds = !s.m_ids.empty() || (id && *id != s.m_rowCount);
    // Fills in the ids of the rows before this one, which equalled their positions until now. If
    // the fourth row brings id 7, the list becomes 0, 1, 2, 7, and a later row without an id gets
    // its position.
    if (keepIds && s.m_ids.empty()) {
        s.m_ids.reserve(size_t(s.m_rowCount) + 1);
        for (qsizetype row = 0; row < s.m_rowCount; ++row)
            s.m_ids.push_back(row);
    }
    if (keepIds)
        s.m_ids.push_back(id ? *id : s.m_rowCount);
    ++s.m_rowCount;
    // Append this row's cells. The first chunk grows as rows come, so a small result stays small; later
    // chunks are taken whole, so a big result never copies its cells to grow.
    size_t missing = size_t(s.m_names.size());
    // A row may straddle two chunks: with 65,534 cells in the last chunk and 5 names, 2 cells go
    // there and 3 open the next.
    while (missing > 0) {
        if (s.m_chunks.empty() || s.m_chunks.back().size() == size_t(cellsPerChunk)) {
            s.m_chunks.emplace_back();
            if (s.m_chunks.size() > 1)
                s.m_chunks.back().reserve(size_t(cellsPerChunk));
        }
        auto& chunk = s.m_chunks.back();
        const size_t take = std::min(missing, size_t(cellsPerChunk) - chunk.size());
        chunk.resize(chunk.size() + take);
        missing -= take;
    }
}

// Needs a row started by beginRow() and a slot below slotCount(); neither is checked. The
// const_cast is sound because the storage itself is not const while it is being built.
RowStorage::Cell& RowStorage::Builder::cellFor(int slot)
{
    const RowStorage& s = *m_storage;
    return const_cast<Cell&>(s.cell(s.m_rowCount - 1, slot));
}

void RowStorage::Builder::set(int slot, const DBValue& value)
{
    switch (value.kind()) {
    case DBValue::Kind::Null:
        setNull(slot);
        break;
    case DBValue::Kind::Integer:
        setInteger(slot, value.integerValue());
        break;
    case DBValue::Kind::Double:
        setDouble(slot, value.doubleValue());
        break;
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown: {
        // This temporary may end with the block, since setBytes() copies the bytes into the
        // storage.
        const QByteArray utf8 = textBytes(value.textValue());
        setBytes(slot, value.kind(), utf8.constData(), utf8.size());
        break;
    }
    case DBValue::Kind::Blob:
        setBytes(slot, DBValue::Kind::Blob, value.blobValue().constData(), value.blobValue().size());
        break;
    }
}

void RowStorage::Builder::setInteger(int slot, qint64 value)
{
    Cell& c = cellFor(slot);
    c.kind = quint8(DBValue::Kind::Integer);
    c.integer = value;
}

void RowStorage::Builder::setDouble(int slot, double value)
{
    Cell& c = cellFor(slot);
    c.kind = quint8(DBValue::Kind::Double);
    c.real = value;
}

void RowStorage::Builder::setBytes(int slot, DBValue::Kind kind, const char* bytes, qsizetype size)
{
    // The cell keeps its size in 32 bits. Checking before the cell is touched leaves it as it was
    // when this throws.
    if (size < 0 || quint64(size) > std::numeric_limits<quint32>::max())
        throw std::length_error("cell value too large");
    Cell& c = cellFor(slot);
    c.kind = quint8(kind);
    c.size = quint32(size);
    c.bytes = copyPayload(kind, bytes, size);
}

// Copies the bytes to a place that does not move while the storage lives, and returns the address
// for the cell. An empty value gets a null pointer; its kind still tells it from NULL.
const char* RowStorage::Builder::copyPayload(DBValue::Kind kind, const char* bytes, qsizetype size)
{
    if (size == 0)
        return nullptr;
    const size_t n = size_t(size);
    RowStorage& s = *m_storage;
    if (n > ownBlockThreshold) {
        WholeValue whole{QByteArray(bytes, size), QString()};
        if (kind != DBValue::Kind::Blob && n > decodedTextThreshold)
            whole.text = textFromBytes(bytes, size);
        // The decoded text counts at two bytes per unit, so 5 MiB of ASCII text adds 15 MiB.
        s.m_blockBytes += n + size_t(whole.text.size()) * sizeof(QChar);
        // Taken before the move: moving a QByteArray hands over its buffer, so the address stays
        // valid as the key and as the cell's pointer.
        const char* data = whole.bytes.constData();
        s.m_wholeValues.insert(data, std::move(whole));
        return data;
    }
    // What is left of the current block is given up when the value does not fit. A 10,000-byte
    // value arriving first gets a block of exactly that size instead of 4,096, and the next block
    // is planned at 8,192.
    if (n > m_blockRemaining) {
        // Blocks double from a few kilobytes up to their full size, so small results stay small.
        const size_t blockSize = std::max(m_nextBlockSize, n);
        m_nextBlockSize = std::min(m_nextBlockSize * 2, payloadBlockSize);
        s.m_blocks.push_back(std::make_unique_for_overwrite<char[]>(blockSize));
        s.m_blockBytes += blockSize;
        m_blockCursor = s.m_blocks.back().get();
        m_blockRemaining = blockSize;
    }
    char* target = m_blockCursor;
    std::memcpy(target, bytes, n);
    m_blockCursor += n;
    m_blockRemaining -= n;
    return target;
}

std::shared_ptr<const RowStorage> RowStorage::Builder::finish()
{
    // A lone chunk grew by reallocation and may have spare room.
    if (m_storage->m_chunks.size() == 1)
        m_storage->m_chunks.front().shrink_to_fit();
    std::shared_ptr<const RowStorage> done = std::move(m_storage);
    // The builder lets go of the finished storage and forgets its block, so later writes cannot
    // reach rows already shared. The fresh storage has no names, hence no slots.
    m_storage = std::make_shared<RowStorage>();
    m_blockCursor = nullptr;
    m_blockRemaining = 0;
    m_nextBlockSize = 4096;
    return done;
}

} // namespace Tabulon::detail
