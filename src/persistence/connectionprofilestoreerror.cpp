/*
 * Turns each failure of the saved-connection feature into a message that tells the user what to do
 * next. The factories choose the kind; the constructor stores it with an optional path and caches
 * the UTF-8 text of description() for what(). Only the access-denied message contains the path,
 * the others are fixed sentences.
 */
#include "persistence/connectionprofilestoreerror.h"

namespace Tabulon {

ConnectionProfileStoreError::ConnectionProfileStoreError(Kind kind, QString path)
    : m_kind(kind)
    , m_path(std::move(path))
{
    // Runs once the members are set, since description() reads them. Called from a constructor, it
    // is this class's own version that runs.
    m_what = description().toUtf8();
}

ConnectionProfileStoreError ConnectionProfileStoreError::sqliteAccessDenied(QString path)
{
    return ConnectionProfileStoreError(Kind::sqliteAccessDenied, std::move(path));
}
ConnectionProfileStoreError ConnectionProfileStoreError::applicationSupportUnavailable()
{
    // The path defaults to empty, so two errors of this kind are equal under operator==, which
    // compares kind and path.
    return ConnectionProfileStoreError(Kind::applicationSupportUnavailable);
}
ConnectionProfileStoreError ConnectionProfileStoreError::invalidSQLiteFileToken()
{
    return ConnectionProfileStoreError(Kind::invalidSQLiteFileToken);
}
ConnectionProfileStoreError ConnectionProfileStoreError::sqliteFileTokenCreationFailed()
{
    return ConnectionProfileStoreError(Kind::sqliteFileTokenCreationFailed);
}
ConnectionProfileStoreError ConnectionProfileStoreError::savedConnectionNotFound()
{
    return ConnectionProfileStoreError(Kind::savedConnectionNotFound);
}

QString ConnectionProfileStoreError::description() const
{
    switch (m_kind) {
    case Kind::sqliteAccessDenied:
        return QStringLiteral("Tabulon could not access ") + m_path +
               QStringLiteral(". Edit this connection and choose the file again.");
    case Kind::applicationSupportUnavailable:
        return QStringLiteral("Tabulon could not access its Application Support folder. Choose another "
                              "connection or try again.");
    case Kind::invalidSQLiteFileToken:
        return QStringLiteral("The saved SQLite file permission is no longer valid. Edit this connection and "
                              "choose the file again.");
    case Kind::sqliteFileTokenCreationFailed:
        return QStringLiteral("Tabulon could not save permission for the selected SQLite file. Choose the "
                              "file again.");
    case Kind::savedConnectionNotFound:
        return QStringLiteral("The saved connection was changed or deleted. Reopen the connection list and "
                              "try again.");
    }
    // Reached only by a value that has no case above; a kind added without one would give an empty
    // message.
    return {};
}

} // namespace Tabulon
