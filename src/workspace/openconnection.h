#pragma once

#include "core/connectionconfig.h"
#include "core/databasekind.h"
#include "persistence/connectionprofile.h"
#include "persistence/fileaccessgrant.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Tabulon {

class ConnectionSession;

// The window's connection: the session it talks through, what it was opened from (the kind, the
// configuration, the saved profile), the access grant of its file, and the names the window shows for it.
//
// What it was opened from outlives the session, so Reconnect can open it again; the grant ends with the
// session.
//
// Lives on the interface thread.
class OpenConnection : public QObject {
    Q_OBJECT

public:
    static inline const QString unnamed = QStringLiteral("SQLite Database");

    using QObject::QObject;
    ~OpenConnection() override;

    // Absent before the first open and after the connection was let go.
    const std::shared_ptr<ConnectionSession>& session() const { return m_session; }
    const std::optional<DatabaseKind>& kind() const { return m_kind; }
    const std::optional<ConnectionConfig>& config() const { return m_config; }
    const std::optional<ConnectionProfile>& profile() const { return m_profile; }
    const std::optional<FileAccessGrant>& grant() const { return m_grant; }
    // "shop.sqlite", "MySQL: shop" or the profile's name.
    const QString& name() const { return m_name; }
    // The file's path, or "host:port/database".
    const QString& location() const { return m_location; }

    // A connection that opened, to take over.
    struct Opened {
        std::shared_ptr<ConnectionSession> session;
        ConnectionConfig config;
        std::optional<ConnectionProfile> profile;
        std::optional<FileAccessGrant> grant;
        QString name;
        QString location;
    };
    // Takes the connection over. A session still held is let go first, and its grant ends: of two opens
    // that overlap, the one that finishes last is the window's and nothing of the other stays.
    void adopt(Opened opened);
    // Lets the session go: what it runs is stopped and nothing waits for it; the file's grant ends.
    void release();
    // The names shown while an open is under way that brings none of its own yet.
    void setNames(const QString& name, const QString& location);
    // Back to no connection at all: the session goes, and so do the profile and the names.
    void forget();

Q_SIGNALS:
    void sessionChanged();
    void kindChanged();
    void configChanged();
    void profileChanged();
    void grantChanged();
    void nameChanged();
    void locationChanged();

private:
    std::shared_ptr<ConnectionSession> m_session;
    std::optional<DatabaseKind> m_kind;
    std::optional<ConnectionConfig> m_config;
    std::optional<ConnectionProfile> m_profile;
    // A window closed with a file open ends the file's grant with it, so grants stay balanced.
    std::optional<FileAccessGrant> m_grant;
    QString m_name = unnamed;
    QString m_location;
};

} // namespace Tabulon
