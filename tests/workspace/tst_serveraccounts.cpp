// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ownedthreads.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/awaittask.h"
#include "support/serverfixture.h"
#include "workspace/serveraccounts.h"

#include <QTest>

#include <memory>
#include <mutex>

using namespace Tabulon;
using namespace Tabulon::Testing;

// Takes one database account through its whole life on live PostgreSQL and MySQL servers and
// checks the results from outside, with fixture clients that sign in as the new user. Each test
// runs once per configured server. In the main test ServerAccounts works through a
// RecordingDriver, which appends statements to a shared Sent that the test searches for traces of
// the password. Its steps depend on their order: create, grant, revoke, change password. The
// second test previews grants that must be refused or quoted, then reads the account list.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)

namespace {

// What reached the server, written on the connection's worker and read by the test.
class Sent {
public:
    void append(const QString& sql)
    {
        std::lock_guard guard(m_mutex);
        m_statements.append(sql);
    }
    QStringList statements() const
    {
        // Returned by value under the lock, so the caller walks its own copy while the worker may
        // go on appending.
        std::lock_guard guard(m_mutex);
        return m_statements;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_statements;
};

// The real driver, with every statement it is asked to run written down, so a test can read what reached
// the server.
class RecordingDriver : public DatabaseDriver {
public:
    // The log is shared: the test keeps its own pointer, so the statements stay readable after
    // this driver has moved into ServerAccounts.
    RecordingDriver(std::unique_ptr<DatabaseDriver> inner, std::shared_ptr<Sent> sent)
        : m_inner(std::move(inner))
        , m_sent(std::move(sent))
    {}
    DatabaseKind kind() const override { return m_inner->kind(); }
    void connect(const ConnectionConfig& config) override { m_inner->connect(config); }
    QList<SchemaInfo> schemas() override { return m_inner->schemas(); }
    QList<TableInfo> tables(const QString& schema) override { return m_inner->tables(schema); }
    QList<ColumnInfo> columns(const TableRef& table) override { return m_inner->columns(table); }
    ResultSet query(const QString& sql, std::optional<qint64> limit) override
    {
        // Recorded before the call goes on, so a statement that makes the inner driver throw is in
        // the log too.
        record(sql);
        return m_inner->query(sql, limit);
    }
    qint64 execute(const QString& sql) override
    {
        record(sql);
        return m_inner->execute(sql);
    }
    qint64 executeOwnStatement(const QString& sql) override
    {
        record(sql);
        return m_inner->executeOwnStatement(sql);
    }
    void disconnect() override { m_inner->disconnect(); }
    void cancelCurrentQuery() override { m_inner->cancelCurrentQuery(); }
    bool cancellationClosesConnection() const override { return m_inner->cancellationClosesConnection(); }
    QString quoteIdentifier(const QString& identifier) const override
    {
        return m_inner->quoteIdentifier(identifier);
    }
    QString mutationLiteral(const DBValue& value) const override { return m_inner->mutationLiteral(value); }
    // Forwarded without a record: the plain password arrives here as an argument, not as SQL. A
    // new method that runs SQL must call record, or the password checks would pass without seeing
    // its statements.
    std::optional<QString> passwordVerifier(const QString& user, const QString& password) override
    {
        return m_inner->passwordVerifier(user, password);
    }

private:
    void record(const QString& sql) { m_sent->append(sql); }
    std::unique_ptr<DatabaseDriver> m_inner;
    std::shared_ptr<Sent> m_sent;
};

} // namespace

class TestServerAccounts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The side connections' workers close their connections on their own threads: they end before the
    // client libraries are torn down with the process.
    void cleanupTestCase() { QVERIFY(OwnedThreads::waitForAll(std::chrono::seconds(120))); }
    void initTestCase();
    void createGrantRevokeAndPassword_data();
    void createGrantRevokeAndPassword();
    void refusesWhatItCantSayExactly_data();
    void refusesWhatItCantSayExactly();

private:
    void serverRows();
    // Empty when that server isn't configured. The tests may dereference it because serverRows
    // adds a row for a kind just when its address is set.
    std::optional<ServerAddress> m_pg;
    std::optional<ServerAddress> m_mysql;
};

void TestServerAccounts::initTestCase()
{
    m_pg = serverAddress("PG");
    m_mysql = serverAddress("MYSQL");
    if (!m_pg && !m_mysql)
        QSKIP("No test servers are configured");
}

void TestServerAccounts::serverRows()
{
    QTest::addColumn<DatabaseKind>("kind");
    if (m_pg)
        QTest::newRow("postgresql") << DatabaseKind::postgresql;
    if (m_mysql)
        QTest::newRow("mysql") << DatabaseKind::mysql;
}

void TestServerAccounts::createGrantRevokeAndPassword_data()
{
    serverRows();
}

void TestServerAccounts::createGrantRevokeAndPassword()
{
    QFETCH(DatabaseKind, kind);
    const bool postgresql = kind == DatabaseKind::postgresql;
    const ServerAddress& admin = postgresql ? *m_pg : *m_mysql;
    // The fixture's SQL uses these names without quotes, so they must be plain lower-case
    // identifiers: PostgreSQL folds unquoted names to lower case, and the account's name is
    // compared exactly below.
    const QString user = scratchName(QStringLiteral("user"));
    const QString table = scratchName(QStringLiteral("grants"));
    const QString password = QStringLiteral("p'a\"ss:\\✓ x");
    const auto sent = std::make_shared<Sent>();
    std::unique_ptr<DatabaseDriver> driver;
    if (postgresql)
        driver = std::make_unique<PostgreSQLDriver>();
    else
        driver = std::make_unique<MySQLDriver>();
    ServerAccounts accounts(std::make_unique<RecordingDriver>(std::move(driver), sent),
                            serverConfig(kind, admin));

    // A table to grant on, made by the fixture's own client.
    std::unique_ptr<PostgreSQLClient> pgAdmin;
    std::unique_ptr<MySQLClient> myAdmin;
    if (postgresql) {
        pgAdmin = std::make_unique<PostgreSQLClient>(admin, admin.database);
        pgAdmin->exec(QStringLiteral("CREATE TABLE public.%1 (id int)").arg(table));
    } else {
        myAdmin = std::make_unique<MySQLClient>(admin, admin.database);
        myAdmin->exec(QStringLiteral("CREATE TABLE %1 (id int)").arg(table));
    }
    // A failed QVERIFY or QCOMPARE returns at once, so the clean-up hangs on scope exit. Declared
    // after both clients, the guard runs before they are destroyed. It swallows exceptions because
    // one that escaped from its destructor would end the process.
    const auto cleanUp = qScopeGuard([&] {
        try {
            if (pgAdmin) {
                pgAdmin->exec(QStringLiteral("DROP TABLE IF EXISTS public.%1").arg(table));
                // The table goes first: PostgreSQL refuses to drop a role that still holds
                // privileges on an object.
                pgAdmin->exec(QStringLiteral("DROP ROLE IF EXISTS %1").arg(user));
            } else {
                myAdmin->exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
                myAdmin->exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(user));
            }
        } catch (...) {
        }
    });

    AccountChange create;
    create.kind = AccountChange::Kind::createUser;
    create.user = user;
    create.password = password;
    const QStringList preview = awaitTask(accounts.preview(create));
    QCOMPARE(preview.size(), 1);
    QVERIFY(preview.first().contains(QStringLiteral("••••••")));
    QVERIFY(!preview.first().contains(QStringLiteral("p'a")));
    const Outcome created = awaitTask(accounts.apply(create));
    QVERIFY2(!created.failed(), qPrintable(created.message));
    // No readAccounts call stands in between, so apply itself has to bring the account list up to
    // date.
    QVERIFY(std::any_of(accounts.accounts().begin(), accounts.accounts().end(),
                        [&](const ServerAccount& account) { return account.name == user; }));

    // The new user signs in with the password, which never reached the server as text.
    ServerAddress asUser = admin;
    asUser.user = user;
    asUser.password = password;
    // Constructing the client is the whole sign-in check. A PostgreSQL session needs a database to
    // connect to; the MySQL one names none, as the new user has no grant yet.
    if (postgresql)
        PostgreSQLClient signIn(asUser, admin.database);
    else
        MySQLClient signIn(asUser, std::nullopt);
    // Looks for the start of the password in three spellings, plain (p'a), with the quote doubled
    // (p''a) and with a backslash before it (p\'a), so an escaped literal is caught as well.
    for (const QString& statement : sent->statements()) {
        QVERIFY2(!statement.contains(QStringLiteral("p'a")) && !statement.contains(QStringLiteral("p''a")) &&
                     !statement.contains(QStringLiteral("p\\'a")),
                 qPrintable(statement));
    }

    GrantTarget target;
    target.kind = GrantTarget::Kind::table;
    target.schema = QStringLiteral("public");
    target.database = admin.database;
    target.table = table;
    AccountChange grant;
    grant.kind = AccountChange::Kind::grant;
    grant.user = user;
    // The lower-case select must be accepted too; it is expected back as SELECT below.
    grant.privileges = {QStringLiteral("select"), QStringLiteral("INSERT")};
    grant.target = target;
    const Outcome granted = awaitTask(accounts.apply(grant));
    QVERIFY2(!granted.failed(), qPrintable(granted.message));
    // Asks the server anew on each call, so it serves both before and after the revoke. Grantees
    // match by containment, which allows for text around the name, such as a MySQL host part.
    // Sorting takes the row order out of the comparison.
    const auto privilegesOf = [&] {
        QStringList held;
        for (const ServerGrant& each : awaitTask(accounts.grantsOn(target))) {
            if (each.grantee.contains(user))
                held << each.privilege;
        }
        held.sort();
        return held;
    };
    QCOMPARE(privilegesOf(), (QStringList{QStringLiteral("INSERT"), QStringLiteral("SELECT")}));
    // Checked from the user's own session: the select is allowed now.
    const QString select = postgresql
                               ? QStringLiteral("SELECT count(*) FROM public.%1").arg(table)
                               : QStringLiteral("SELECT count(*) FROM %1.%2").arg(admin.database, table);
    if (postgresql)
        QCOMPARE(PostgreSQLClient(asUser, admin.database).exec(select), QStringLiteral("0"));
    else
        QCOMPARE(MySQLClient(asUser, std::nullopt).exec(select), QStringLiteral("0"));

    AccountChange revoke = grant;
    revoke.kind = AccountChange::Kind::revoke;
    revoke.privileges = {QStringLiteral("INSERT")};
    const Outcome revoked = awaitTask(accounts.apply(revoke));
    QVERIFY2(!revoked.failed(), qPrintable(revoked.message));
    QCOMPARE(privilegesOf(), QStringList{QStringLiteral("SELECT")});

    AccountChange change;
    change.kind = AccountChange::Kind::changePassword;
    change.user = user;
    // The log is searched for the word before the quote, which reads the same however the quote is
    // escaped.
    change.password = QStringLiteral("second ' secret");
    const Outcome changed = awaitTask(accounts.apply(change));
    QVERIFY2(!changed.failed(), qPrintable(changed.message));
    asUser.password = change.password;
    if (postgresql)
        PostgreSQLClient signInAgain(asUser, admin.database);
    else
        MySQLClient signInAgain(asUser, std::nullopt);
    for (const QString& statement : sent->statements())
        QVERIFY2(!statement.contains(QStringLiteral("second")), qPrintable(statement));
}

void TestServerAccounts::refusesWhatItCantSayExactly_data()
{
    serverRows();
}

void TestServerAccounts::refusesWhatItCantSayExactly()
{
    QFETCH(DatabaseKind, kind);
    const ServerAddress& admin = kind == DatabaseKind::postgresql ? *m_pg : *m_mysql;
    std::unique_ptr<DatabaseDriver> driver;
    if (kind == DatabaseKind::postgresql)
        driver = std::make_unique<PostgreSQLDriver>();
    else
        driver = std::make_unique<MySQLDriver>();
    ServerAccounts accounts(std::move(driver), serverConfig(kind, admin));
    AccountChange grant;
    grant.kind = AccountChange::Kind::grant;
    grant.user = QStringLiteral("someone");
    grant.target.kind = GrantTarget::Kind::table;
    grant.target.schema = QStringLiteral("public");
    grant.target.database = admin.database;
    grant.target.table = QStringLiteral("t");
    // Text that would change the statement is not a privilege.
    grant.privileges = {QStringLiteral("SELECT ON t TO x; DROP TABLE t; --")};
    QVERIFY_THROWS_EXCEPTION(UserFacingError, awaitTask(accounts.preview(grant)));
    // An empty list must be refused as well, since a GRANT without a privilege says nothing.
    grant.privileges = {};
    QVERIFY_THROWS_EXCEPTION(UserFacingError, awaitTask(accounts.preview(grant)));
    // Names are quoted, whatever they hold.
    grant.privileges = {QStringLiteral("SELECT")};
    grant.user = QStringLiteral("a\"b`c'd");
    const QStringList statements = awaitTask(accounts.preview(grant));
    QCOMPARE(statements.size(), 1);
    // For the user a"b`c'd PostgreSQL doubles the double quote and keeps the rest, which gives
    // "a""b`c'd" at the statement's end. The MySQL text is compared up to the single quote, so the
    // check holds whether that quote is doubled or gets a backslash.
    QVERIFY2(kind == DatabaseKind::postgresql
                 ? statements.first().endsWith(QStringLiteral("TO \"a\"\"b`c'd\""))
                 : statements.first().contains(QStringLiteral("TO 'a\"b`c")),
             qPrintable(statements.first()));
    // The refusals must leave the object usable: the same one still reads the accounts, among them
    // at least the one it signs in with.
    const Outcome read = awaitTask(accounts.readAccounts());
    QVERIFY2(!read.failed(), qPrintable(read.message));
    QVERIFY(!accounts.accounts().isEmpty());
}

QTEST_GUILESS_MAIN(TestServerAccounts)
#include "tst_serveraccounts.moc"
