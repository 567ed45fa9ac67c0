#pragma once

#include "persistence/fileaccessservice.h"

namespace Tabulon {

// The access grant of a chosen SQLite file where the platform has no sandbox grants: a token holding the
// file's absolute path and its identity (device and inode), so the file is found again after it was given
// another name in its folder.
//
// Resolving looks for the file at its path with the same identity; then for the file with that identity
// in the same folder (renamed: the new path comes back, stale, so the token is made again); then for any
// file at the path (replaced: stale as well). Starting access checks that the file can be read (a file that
// cannot be written opens read-only); ending it has nothing to release.
//
// Token form: compact JSON {"version": 1, "path": text, "device": decimal text, "inode": decimal text}.
// Stateless.
class SQLiteFileToken final : public FileAccessService {
public:
    // Throws sqliteFileTokenCreationFailed when `path` is not an existing regular file.
    QByteArray make(const QString& path) override;
    // Throws invalidSQLiteFileToken when the token does not read or no file is found.
    FileTokenResolution resolve(const QByteArray& token) override;
    bool startAccess(const QString& path) override;
    void endAccess(const QString& path) override;
};

} // namespace Tabulon
