#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace Tabulon {

// Where a stored access grant leads now.
struct SQLiteBookmarkResolution {
    // The file's path now: the stored one, or a new one when the file was given another name.
    QString url;
    // Whether the grant should be made again from `url`.
    bool isStale = false;

    friend bool operator==(const SQLiteBookmarkResolution&, const SQLiteBookmarkResolution&) = default;
};

// Persistent, user-granted access to an SQLite file chosen once: a grant (bookmark) is made while the
// user's choice is in force, stored with the profile, and later resolved and turned into access again.
// Every successful start has exactly one stop.
//
// Used on the interface thread only.
class SQLiteBookmarkAccessing {
public:
    virtual ~SQLiteBookmarkAccessing() = default;
    // Throws ConnectionProfileStoreError::sqliteBookmarkCreationFailed.
    virtual QByteArray make(const QString& path) = 0;
    // Throws ConnectionProfileStoreError::invalidSQLiteBookmark.
    virtual SQLiteBookmarkResolution resolve(const QByteArray& bookmark) = 0;
    // Whether access was granted; a granted start must be ended by one stop at the same path.
    virtual bool startAccessingSecurityScopedResource(const QString& path) = 0;
    virtual void stopAccessingSecurityScopedResource(const QString& path) = 0;
};

// One held grant: the file that was opened and the service that must end the grant. Releasing it means
// calling stopAccessingSecurityScopedResource of `bookmarkAccess` at `url`, exactly once.
struct SQLiteSecurityScopedResource {
    QString url;
    std::shared_ptr<SQLiteBookmarkAccessing> bookmarkAccess;

    void release() const { bookmarkAccess->stopAccessingSecurityScopedResource(url); }

    friend bool operator==(const SQLiteSecurityScopedResource&,
                           const SQLiteSecurityScopedResource&) = default;
};

} // namespace Tabulon
