/*
 * Creates row changes and hashes them. An insert carries no original key and a deletion no values;
 * an update has both. The with functions leave the object alone and return a copy under the same
 * id.
 */
#include "core/pendingchange.h"

#include <QHashFunctions>

namespace Tabulon {

size_t qHash(const ValueMap& values, size_t seed)
{
    // Each entry's hash seeds the next, so the result depends on iteration order. An empty map
    // returns the seed unchanged.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        seed = qHashMulti(seed, qHash(it.key()), qHash(it.value()));
    return seed;
}

PendingChange::PendingChange(Kind kind, QUuid id, ValueMap originalKey, ValueMap values)
    : m_kind(kind)
    , m_id(id)
    , m_originalKey(std::move(originalKey))
    , m_values(std::move(values))
{}

PendingChange PendingChange::insert(ValueMap values, QUuid id)
{
    return PendingChange(Kind::insert, id, {}, std::move(values));
}

PendingChange PendingChange::update(ValueMap originalKey, ValueMap values, QUuid id)
{
    return PendingChange(Kind::update, id, std::move(originalKey), std::move(values));
}

PendingChange PendingChange::deletion(ValueMap originalKey, QUuid id)
{
    return PendingChange(Kind::deletion, id, std::move(originalKey), {});
}

PendingChange PendingChange::withValues(ValueMap values) const
{
    // The constructor takes only four of the fields, so what was read has to be carried over by
    // hand; a field added later needs a line here too.
    PendingChange change(m_kind, m_id, m_originalKey, std::move(values));
    change.m_readValues = m_readValues;
    change.m_readCutSizes = m_readCutSizes;
    return change;
}

PendingChange PendingChange::withReadValues(ValueMap readValues, QMap<QString, qint64> cutSizes) const
{
    PendingChange change = *this;
    change.m_readValues = std::move(readValues);
    change.m_readCutSizes = std::move(cutSizes);
    return change;
}

size_t qHash(const PendingChange& change, size_t seed)
{
    // The original key goes first, then the values.
    seed = qHashMulti(seed, int(change.kind()), change.id());
    seed = qHash(change.originalKey(), seed);
    seed = qHash(change.values(), seed);
    // The cut sizes stay out of the hash: changes differing only there share one, which costs a
    // collision at most.
    return qHash(change.readValues(), seed);
}

} // namespace Tabulon
