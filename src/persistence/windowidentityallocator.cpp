#include "persistence/windowidentityallocator.h"

#include <QUuid>

namespace Tabulon {

WindowIdentityAllocator::WindowIdentityAllocator(std::shared_ptr<UserDefaults> defaults, QString key)
    : m_defaults(std::move(defaults))
    , m_key(std::move(key))
{}

QString WindowIdentityAllocator::claim()
{
    // Whatever else is stored there (text that is no identity, a value of another type) is not reused: it
    // would become part of a store key.
    const std::optional<QString> last = m_defaults->string(m_key);
    const QString identity =
        last && isIdentity(*last) && !m_activeIDs.contains(*last) ? *last : newIdentity();
    m_activeIDs.insert(identity);
    m_defaults->setString(m_key, identity);
    return identity;
}

void WindowIdentityAllocator::activate(const QString& identity, const QString& previous)
{
    m_activeIDs.remove(previous);
    m_activeIDs.insert(identity);
    m_defaults->setString(m_key, identity);
}

void WindowIdentityAllocator::release(const QString& identity)
{
    m_activeIDs.remove(identity);
}

QString WindowIdentityAllocator::newIdentity()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool WindowIdentityAllocator::isIdentity(const QString& text)
{
    return text.size() == 36 && !QUuid::fromString(text).isNull() && text == text.toUpper();
}

} // namespace Tabulon
