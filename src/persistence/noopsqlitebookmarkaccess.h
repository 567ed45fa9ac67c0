#pragma once

#include "persistence/sqlitebookmarkaccessing.h"

namespace Tabulon {

// The grant of a profile without a bookmark (one written by hand into the profiles file): there is
// nothing to resolve, start or stop.
class NoopSQLiteBookmarkAccess final : public SQLiteBookmarkAccessing {
public:
    QByteArray make(const QString&) override { return {}; }
    // Always throws ConnectionProfileStoreError::invalidSQLiteBookmark.
    SQLiteBookmarkResolution resolve(const QByteArray&) override;
    bool startAccessingSecurityScopedResource(const QString&) override { return true; }
    void stopAccessingSecurityScopedResource(const QString&) override {}
};

} // namespace Tabulon
