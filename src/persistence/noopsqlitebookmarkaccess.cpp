/*
 * Resolves no bookmark: whatever bytes arrive, the call ends in the invalid-bookmark error.
 */
#include "persistence/noopsqlitebookmarkaccess.h"

#include "persistence/connectionprofilestoreerror.h"

namespace Tabulon {

SQLiteBookmarkResolution NoopSQLiteBookmarkAccess::resolve(const QByteArray&)
{
    throw ConnectionProfileStoreError::invalidSQLiteBookmark();
}

} // namespace Tabulon
