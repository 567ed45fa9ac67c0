/*
 * Keeps passwords in a hash by profile id behind a coroutine interface; each operation does its
 * work and completes without awaiting anything.
 */
#include "persistence/inmemorypasswordstore.h"

namespace Tabulon {

QCoro::Task<std::optional<QString>> InMemoryPasswordStore::password(QUuid profileID)
{
    const auto found = passwords.constFind(profileID);
    if (found == passwords.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<> InMemoryPasswordStore::save(QString password, QUuid profileID)
{
    // Replaces an earlier password of the same profile.
    passwords.insert(profileID, password);
    co_return;
}

QCoro::Task<> InMemoryPasswordStore::deletePassword(QUuid profileID)
{
    passwords.remove(profileID);
    co_return;
}

} // namespace Tabulon
