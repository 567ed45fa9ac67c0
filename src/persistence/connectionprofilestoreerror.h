#pragma once

#include "core/userfacingerror.h"

#include <QByteArray>
#include <QString>

namespace Tabulon {

// The errors of the saved-connection feature that the user can act on. The store itself raises only
// applicationSupportUnavailable; the file access grants and the profile actions raise the others.
class ConnectionProfileStoreError : public UserFacingError {
public:
    enum class Kind {
        sqliteAccessDenied,
        applicationSupportUnavailable,
        invalidSQLiteFileToken,
        sqliteFileTokenCreationFailed,
        savedConnectionNotFound,
    };

    // `path`: the file to which access was refused.
    static ConnectionProfileStoreError sqliteAccessDenied(QString path);
    static ConnectionProfileStoreError applicationSupportUnavailable();
    static ConnectionProfileStoreError invalidSQLiteFileToken();
    static ConnectionProfileStoreError sqliteFileTokenCreationFailed();
    static ConnectionProfileStoreError savedConnectionNotFound();

    Kind kind() const { return m_kind; }
    // The payload of sqliteAccessDenied.
    const QString& path() const { return m_path; }

    QString description() const override;
    const char* what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const ConnectionProfileStoreError& a, const ConnectionProfileStoreError& b)
    {
        return a.m_kind == b.m_kind && a.m_path == b.m_path;
    }

private:
    explicit ConnectionProfileStoreError(Kind kind, QString path = {});

    Kind m_kind;
    QString m_path;
    QByteArray m_what;
};

} // namespace Tabulon
