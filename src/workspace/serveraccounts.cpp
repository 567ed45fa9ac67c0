// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/serveraccounts.h"

#include "core/databaseerror.h"
#include "core/tablestructure.h"
#include "core/userfacingerror.h"
#include "workspace/sideconnection.h"

#include <QPointer>

namespace Tabulon {

namespace {

QString literal(const DatabaseDriver& driver, const QString& text)
{
    return driver.mutationLiteral(DBValue::text(text));
}

// MariaDB numbers its versions from 10; MySQL 8 takes the stored form of a password with other words.
bool isMariaDB(const DatabaseDriver& driver)
{
    return driver.serverVersion().value_or(100000) >= 100000;
}

QString objectClause(DatabaseKind kind, const DatabaseDriver& driver, const GrantTarget& target)
{
    const auto name = [&](const QString& part) {
        if (part.isEmpty())
            throw SentenceError(QStringLiteral("Choose what to grant on."));
        return driver.quoteIdentifier(part);
    };
    if (kind == DatabaseKind::postgresql) {
        switch (target.kind) {
        case GrantTarget::Kind::database:
            return QStringLiteral("DATABASE ") + name(target.database);
        case GrantTarget::Kind::schema:
            return QStringLiteral("SCHEMA ") + name(target.schema);
        case GrantTarget::Kind::table:
            return QStringLiteral("TABLE ") + name(target.schema) + QLatin1Char('.') + name(target.table);
        }
    }
    if (target.kind == GrantTarget::Kind::table)
        return name(target.database) + QLatin1Char('.') + name(target.table);
    return name(target.database) + QStringLiteral(".*");
}

// The statements of a change; `masked` shows the password's place instead of its stored form.
QStringList statementsFor(DatabaseKind kind, DatabaseDriver& driver, const AccountChange& change, bool masked)
{
    if (change.user.trimmed().isEmpty())
        throw SentenceError(QStringLiteral("Type the user's name."));
    const bool postgresql = kind == DatabaseKind::postgresql;
    const QString account =
        postgresql ? driver.quoteIdentifier(change.user)
                   : literal(driver, change.user) + QLatin1Char('@') +
                         literal(driver, change.host.isEmpty() ? QStringLiteral("%") : change.host);
    const auto password = [&]() -> QString {
        if (change.password.isEmpty())
            throw SentenceError(QStringLiteral("Type a password."));
        if (masked)
            return QStringLiteral("'••••••'");
        const QString stored =
            driver.passwordVerifier(change.user, change.password).value_or(change.password);
        return literal(driver, stored);
    };
    const auto identified = [&] {
        if (postgresql)
            return QStringLiteral("PASSWORD ") + password();
        return isMariaDB(driver) ? QStringLiteral("IDENTIFIED BY PASSWORD ") + password()
                                 : QStringLiteral("IDENTIFIED WITH mysql_native_password AS ") + password();
    };
    switch (change.kind) {
    case AccountChange::Kind::createUser:
        return {postgresql ? QStringLiteral("CREATE ROLE %1 LOGIN %2").arg(account, identified())
                           : QStringLiteral("CREATE USER %1 %2").arg(account, identified())};
    case AccountChange::Kind::changePassword:
        return {postgresql ? QStringLiteral("ALTER ROLE %1 %2").arg(account, identified())
                           : QStringLiteral("ALTER USER %1 %2").arg(account, identified())};
    case AccountChange::Kind::grant:
    case AccountChange::Kind::revoke: {
        const QStringList allowed = ServerAccounts::privilegesFor(kind, change.target.kind);
        QStringList privileges;
        for (const QString& privilege : change.privileges) {
            const QString word = privilege.trimmed().toUpper();
            // Privileges are words of the dialect, never text of the user's: only the listed ones pass.
            if (!allowed.contains(word))
                throw SentenceError(
                    QStringLiteral("“%1” is not a privilege on this kind of object.").arg(privilege));
            privileges.append(word);
        }
        if (privileges.isEmpty())
            throw SentenceError(QStringLiteral("Choose at least one privilege."));
        const QString object = objectClause(kind, driver, change.target);
        const bool grant = change.kind == AccountChange::Kind::grant;
        return {QStringLiteral("%1 %2 ON %3 %4 %5")
                    .arg(grant ? QStringLiteral("GRANT") : QStringLiteral("REVOKE"),
                         privileges.join(QStringLiteral(", ")), object,
                         grant ? QStringLiteral("TO") : QStringLiteral("FROM"), account)};
    }
    }
    return {};
}

Outcome failedOutcome(const std::exception_ptr& failure)
{
    return Outcome::failedWith(failure, describeError(failure));
}

} // namespace

ServerAccounts::ServerAccounts(std::unique_ptr<DatabaseDriver> driver, ConnectionConfig config,
                               QObject* parent)
    : QObject(parent)
    , m_kind(driver->kind())
    , m_side(std::make_shared<SideConnection>(std::move(driver), std::move(config)))
{}

ServerAccounts::~ServerAccounts() = default;

QStringList ServerAccounts::privilegesFor(DatabaseKind kind, GrantTarget::Kind target)
{
    if (kind == DatabaseKind::postgresql) {
        switch (target) {
        case GrantTarget::Kind::database:
            return {QStringLiteral("CONNECT"), QStringLiteral("CREATE"), QStringLiteral("TEMPORARY"),
                    QStringLiteral("ALL")};
        case GrantTarget::Kind::schema:
            return {QStringLiteral("USAGE"), QStringLiteral("CREATE"), QStringLiteral("ALL")};
        case GrantTarget::Kind::table:
            return {QStringLiteral("SELECT"),  QStringLiteral("INSERT"),   QStringLiteral("UPDATE"),
                    QStringLiteral("DELETE"),  QStringLiteral("TRUNCATE"), QStringLiteral("REFERENCES"),
                    QStringLiteral("TRIGGER"), QStringLiteral("ALL")};
        }
    }
    QStringList privileges{QStringLiteral("SELECT"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
                           QStringLiteral("DELETE"), QStringLiteral("CREATE"), QStringLiteral("DROP"),
                           QStringLiteral("INDEX"),  QStringLiteral("ALTER"),  QStringLiteral("REFERENCES"),
                           QStringLiteral("TRIGGER")};
    if (target != GrantTarget::Kind::table)
        privileges << QStringLiteral("CREATE VIEW") << QStringLiteral("SHOW VIEW")
                   << QStringLiteral("EXECUTE") << QStringLiteral("LOCK TABLES");
    privileges << QStringLiteral("ALL");
    return privileges;
}

QCoro::Task<Outcome> ServerAccounts::readAccounts()
{
    QPointer<ServerAccounts> self(this);
    const std::shared_ptr<SideConnection> side = m_side;
    const DatabaseKind kind = m_kind;
    QList<ServerAccount> accounts;
    try {
        auto read = side->run(0, [kind](DatabaseDriver& driver) {
            QList<ServerAccount> found;
            if (kind == DatabaseKind::postgresql) {
                const ResultSet rows = driver.query(QStringLiteral(
                    "SELECT r.rolname::text, r.rolsuper::text, r.rolcanlogin::text, r.rolcreatedb::text,"
                    " r.rolcreaterole::text, r.rolreplication::text,"
                    " coalesce((SELECT string_agg(b.rolname::text, E'\\n' ORDER BY b.rolname) FROM "
                    "pg_auth_members m"
                    "  JOIN pg_roles b ON b.oid = m.roleid WHERE m.member = r.oid), '')"
                    " FROM pg_roles r WHERE r.rolname !~ '^pg_' ORDER BY 1"));
                const QStringList traitNames{QStringLiteral("Superuser"), QStringLiteral("Can log in"),
                                             QStringLiteral("Create databases"),
                                             QStringLiteral("Create roles"), QStringLiteral("Replication")};
                for (qsizetype row = 0; row < rows.rowCount(); ++row) {
                    ServerAccount account;
                    account.name = catalogText(rows, row, 0);
                    for (int trait = 0; trait < traitNames.size(); ++trait) {
                        if (catalogText(rows, row, trait + 1) == QLatin1String("true"))
                            account.traits << traitNames[trait];
                    }
                    const QString members = catalogText(rows, row, 6);
                    if (!members.isEmpty())
                        account.memberOf = members.split(QLatin1Char('\n'));
                    found.append(account);
                }
                return found;
            }
            ResultSet rows;
            try {
                rows = driver.query(
                    QStringLiteral("SELECT User, Host, Super_priv FROM mysql.user ORDER BY User, Host"));
            } catch (const DatabaseError& refused) {
                if (refused.kind() == DatabaseError::Kind::connectionLost)
                    throw;
                // Without the right to read mysql.user a user sees only their own account.
                rows = driver.query(QStringLiteral("SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1),"
                                                   " SUBSTRING_INDEX(CURRENT_USER(), '@', -1), 'N'"));
            }
            for (qsizetype row = 0; row < rows.rowCount(); ++row) {
                ServerAccount account;
                account.name = catalogText(rows, row, 0);
                account.host = catalogText(rows, row, 1);
                if (catalogText(rows, row, 2) == QLatin1String("Y"))
                    account.traits << QStringLiteral("Superuser");
                found.append(account);
            }
            return found;
        });
        accounts = co_await read;
    } catch (...) {
        co_return failedOutcome(std::current_exception());
    }
    if (self && accounts != m_accounts) {
        m_accounts = std::move(accounts);
        Q_EMIT accountsChanged();
    }
    co_return Outcome::done();
}

QCoro::Task<QList<ServerGrant>> ServerAccounts::grantsOn(GrantTarget target)
{
    const std::shared_ptr<SideConnection> side = m_side;
    const DatabaseKind kind = m_kind;
    auto read = side->run(0, [kind, target](DatabaseDriver& driver) {
        QString sql;
        if (kind == DatabaseKind::postgresql) {
            const QString select =
                QStringLiteral("SELECT coalesce(g.rolname::text, 'PUBLIC'), a.privilege_type::text,"
                               " a.is_grantable::text FROM ");
            switch (target.kind) {
            case GrantTarget::Kind::table:
                sql = select +
                      QStringLiteral(
                          "pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                          " CROSS JOIN LATERAL aclexplode(coalesce(c.relacl, acldefault('r', c.relowner))) a"
                          " LEFT JOIN pg_roles g ON g.oid = a.grantee"
                          " WHERE n.nspname = %1 AND c.relname = %2")
                          .arg(literal(driver, target.schema), literal(driver, target.table));
                break;
            case GrantTarget::Kind::schema:
                sql = select +
                      QStringLiteral(
                          "pg_namespace n"
                          " CROSS JOIN LATERAL aclexplode(coalesce(n.nspacl, acldefault('n', n.nspowner))) a"
                          " LEFT JOIN pg_roles g ON g.oid = a.grantee WHERE n.nspname = %1")
                          .arg(literal(driver, target.schema));
                break;
            case GrantTarget::Kind::database:
                sql = select +
                      QStringLiteral(
                          "pg_database d"
                          " CROSS JOIN LATERAL aclexplode(coalesce(d.datacl, acldefault('d', d.datdba))) a"
                          " LEFT JOIN pg_roles g ON g.oid = a.grantee WHERE d.datname = %1")
                          .arg(literal(driver, target.database));
                break;
            }
            sql += QStringLiteral(" ORDER BY 1, 2");
        } else if (target.kind == GrantTarget::Kind::table) {
            sql = QStringLiteral(
                      "SELECT GRANTEE, PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.TABLE_PRIVILEGES"
                      " WHERE TABLE_SCHEMA = %1 AND TABLE_NAME = %2 ORDER BY 1, 2")
                      .arg(literal(driver, target.database), literal(driver, target.table));
        } else {
            sql = QStringLiteral(
                      "SELECT GRANTEE, PRIVILEGE_TYPE, IS_GRANTABLE FROM information_schema.SCHEMA_PRIVILEGES"
                      " WHERE TABLE_SCHEMA = %1 ORDER BY 1, 2")
                      .arg(literal(driver, target.database));
        }
        const ResultSet rows = driver.query(sql);
        QList<ServerGrant> grants;
        for (qsizetype row = 0; row < rows.rowCount(); ++row) {
            const QString grantable = catalogText(rows, row, 2);
            grants.append({catalogText(rows, row, 0), catalogText(rows, row, 1),
                           grantable == QLatin1String("true") || grantable == QLatin1String("YES")});
        }
        return grants;
    });
    co_return co_await read;
}

QCoro::Task<QStringList> ServerAccounts::preview(AccountChange change)
{
    const std::shared_ptr<SideConnection> side = m_side;
    const DatabaseKind kind = m_kind;
    // On the connection's worker: quoting and literals follow its dialect state.
    auto building = side->run(
        0, [kind, change](DatabaseDriver& driver) { return statementsFor(kind, driver, change, true); });
    co_return co_await building;
}

QCoro::Task<Outcome> ServerAccounts::apply(AccountChange change)
{
    QPointer<ServerAccounts> self(this);
    const std::shared_ptr<SideConnection> side = m_side;
    const DatabaseKind kind = m_kind;
    try {
        auto running = side->run(0, [kind, change](DatabaseDriver& driver) {
            for (const QString& statement : statementsFor(kind, driver, change, false))
                driver.executeOwnStatement(statement);
        });
        co_await running;
    } catch (...) {
        co_return failedOutcome(std::current_exception());
    }
    if (self && (change.kind == AccountChange::Kind::createUser))
        co_await readAccounts();
    Outcome done = Outcome::done();
    switch (change.kind) {
    case AccountChange::Kind::createUser:
        done.message = QStringLiteral("Created the user %1.").arg(change.user);
        break;
    case AccountChange::Kind::changePassword:
        done.message = QStringLiteral("Changed the password of %1.").arg(change.user);
        break;
    case AccountChange::Kind::grant:
        done.message = QStringLiteral("Granted %1 to %2.")
                           .arg(change.privileges.join(QStringLiteral(", ")), change.user);
        break;
    case AccountChange::Kind::revoke:
        done.message = QStringLiteral("Revoked %1 from %2.")
                           .arg(change.privileges.join(QStringLiteral(", ")), change.user);
        break;
    }
    co_return done;
}

} // namespace Tabulon
