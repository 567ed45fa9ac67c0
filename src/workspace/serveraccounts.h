// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/connectionconfig.h"
#include "core/databasedriver.h"
#include "workspace/outcome.h"

#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Tabulon {

class SideConnection;

// A role (PostgreSQL) or account (MySQL, `name`@`host`) of the server.
struct ServerAccount {
    QString name;
    QString host;         // MySQL only
    QStringList traits;   // "Superuser", "Can log in", "Create databases", "Replication", "Locked", ...
    QStringList memberOf; // PostgreSQL roles it belongs to; MySQL roles granted to it
    friend bool operator==(const ServerAccount&, const ServerAccount&) = default;
};

// One privilege one grantee holds on an object.
struct ServerGrant {
    QString grantee;
    QString privilege;
    bool grantable = false;
    friend bool operator==(const ServerGrant&, const ServerGrant&) = default;
};

// What a grant or revoke is on.
struct GrantTarget {
    enum class Kind { database, schema, table };
    Kind kind = Kind::table;
    QString database; // MySQL: the database; PostgreSQL: the database for Kind::database
    QString schema;   // PostgreSQL
    QString table;
    friend bool operator==(const GrantTarget&, const GrantTarget&) = default;
};

// A change to the server's accounts, previewed as SQL before it runs.
struct AccountChange {
    enum class Kind { createUser, changePassword, grant, revoke };
    Kind kind = Kind::grant;
    QString user;
    QString host = QStringLiteral("%"); // MySQL only
    QString password;                   // createUser and changePassword
    QStringList privileges;             // grant and revoke, from privilegesFor()
    GrantTarget target;
};

// The server's users and their grants, and the changes to them, on a connection of their own. Every name
// reaches the SQL through the driver's quoting and every value as the driver's literal; a new password is
// sent in the form the server stores (PostgreSQL's SCRAM verifier, MySQL's native hash) computed here, so
// the clear text never appears in the server's process list or log, nor in Tabulon's history, nor in the
// preview.
class ServerAccounts : public QObject {
    Q_OBJECT
public:
    ServerAccounts(std::unique_ptr<DatabaseDriver> driver, ConnectionConfig config,
                   QObject* parent = nullptr);
    ~ServerAccounts() override;

    static bool isAvailable(DatabaseKind kind) { return kind != DatabaseKind::sqlite; }
    // The privileges a grant on that kind of object may name, in the dialect's words.
    static QStringList privilegesFor(DatabaseKind kind, GrantTarget::Kind target);

    const QList<ServerAccount>& accounts() const { return m_accounts; }
    QCoro::Task<Outcome> readAccounts();
    QCoro::Task<QList<ServerGrant>> grantsOn(GrantTarget target);

    // The statements the change would run, the password shown as "••••••"; throws a UserFacingError when the
    // change can't be made (an empty name, a privilege the object doesn't have).
    QCoro::Task<QStringList> preview(AccountChange change);
    QCoro::Task<Outcome> apply(AccountChange change);

Q_SIGNALS:
    void accountsChanged();

private:
    DatabaseKind m_kind;
    std::shared_ptr<SideConnection> m_side;
    QList<ServerAccount> m_accounts;
};

} // namespace Tabulon
