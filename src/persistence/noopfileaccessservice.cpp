/*
 * Resolves no token: whatever bytes arrive, the call ends in the invalid-token error.
 */
#include "persistence/noopfileaccessservice.h"

#include "persistence/connectionprofilestoreerror.h"

namespace Tabulon {

FileTokenResolution NoopFileAccessService::resolve(const QByteArray&)
{
    throw ConnectionProfileStoreError::invalidSQLiteFileToken();
}

} // namespace Tabulon
