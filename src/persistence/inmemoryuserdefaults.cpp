/*
 * Answers the settings interface from a hash alone, telling a missing key apart from a stored one
 * by an empty optional.
 */
#include "persistence/inmemoryuserdefaults.h"

namespace Tabulon {

std::optional<UserDefaultsValue> InMemoryUserDefaults::value(const QString& key) const
{
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

void InMemoryUserDefaults::setValue(const QString& key, const UserDefaultsValue& value)
{
    m_values.insert(key, value);
}

void InMemoryUserDefaults::removeValue(const QString& key)
{
    m_values.remove(key);
}

QStringList InMemoryUserDefaults::keys() const
{
    // The order is that of the hash, so callers cannot rely on it.
    return m_values.keys();
}

} // namespace Tabulon
