#pragma once

#include <QByteArray>
#include <QString>

namespace Tabulon {

// Where a stored file token leads now.
struct FileTokenResolution {
    // The file's path now: the stored one, or a new one when the file was given another name.
    QString path;
    // Whether the token should be made again from `path`.
    bool isStale = false;

    friend bool operator==(const FileTokenResolution&, const FileTokenResolution&) = default;
};

// Persistent, user-granted access to an SQLite file chosen once: a file token is made while the user's
// choice is in force, stored with the profile, and later resolved and turned into access again. Every
// successful start has exactly one end; FileAccessGrant keeps that count.
//
// Used on the interface thread only.
class FileAccessService {
public:
    virtual ~FileAccessService() = default;
    // Throws ConnectionProfileStoreError::sqliteFileTokenCreationFailed.
    virtual QByteArray make(const QString& path) = 0;
    // Throws ConnectionProfileStoreError::invalidSQLiteFileToken.
    virtual FileTokenResolution resolve(const QByteArray& token) = 0;
    // Whether access was granted; a granted start must be ended by one endAccess at the same path.
    virtual bool startAccess(const QString& path) = 0;
    virtual void endAccess(const QString& path) = 0;
};

} // namespace Tabulon
