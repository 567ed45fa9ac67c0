/*
 * Checks that the provider hands out a driver of the class that matches the requested kind, for
 * SQLite, MySQL and PostgreSQL, none of them connected yet. The SQLite case compares two drivers
 * from one provider, while the server case also hands both drivers a config of a foreign kind and
 * expects a refusal. The tests share no state and need no database server.
 */
#include "core/databaseerror.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "drivers/sqlitedriver.h"

#include <QTest>

using namespace Tabulon;

class TestDefaultDatabaseDriverProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void makesANewUnconnectedDriverPerCall();
    void serverKindsGetTheirDrivers();
};

void TestDefaultDatabaseDriverProvider::makesANewUnconnectedDriverPerCall()
{
    const DefaultDatabaseDriverProvider provider;
    auto first = provider.makeDriver(DatabaseKind::sqlite);
    auto second = provider.makeDriver(DatabaseKind::sqlite);
    QVERIFY(first && second && first.get() != second.get());
    QCOMPARE(first->kind(), DatabaseKind::sqlite);
    // The cast gives null unless the object really is a SQLiteDriver, so this tests the class
    // itself and not just what kind() reports.
    auto* sqlite = dynamic_cast<SQLiteDriver*>(first.get());
    QVERIFY(sqlite);
    QVERIFY(!sqlite->isConnected());
    QVERIFY(!first->cancellationClosesConnection());
}

void TestDefaultDatabaseDriverProvider::serverKindsGetTheirDrivers()
{
    const DefaultDatabaseDriverProvider provider;
    auto mysql = provider.makeDriver(DatabaseKind::mysql);
    auto* mysqlDriver = dynamic_cast<MySQLDriver*>(mysql.get());
    QVERIFY(mysqlDriver);
    QVERIFY(!mysqlDriver->isConnected());
    auto postgresql = provider.makeDriver(DatabaseKind::postgresql);
    auto* postgresqlDriver = dynamic_cast<PostgreSQLDriver*>(postgresql.get());
    QVERIFY(postgresqlDriver);
    QVERIFY(!postgresqlDriver->isConnected());
    // Both unique_ptrs outlive the loop, so the raw pointers stay valid through it.
    for (DatabaseDriver* driver : {mysql.get(), postgresql.get()}) {
        QVERIFY(driver->cancellationClosesConnection());
        // A config of another kind is refused before anything is contacted.
        ConnectionConfig config;
        config.kind = DatabaseKind::sqlite;
        config.filePath = QStringLiteral("/nowhere.sqlite");
        try {
            driver->connect(config);
            // Reached only when connect returns without throwing.
            QFAIL("connect succeeded");
        } catch (const DatabaseError& error) {
            QCOMPARE(error, DatabaseError::unsupported(DatabaseKind::sqlite));
        }
    }
}

QTEST_GUILESS_MAIN(TestDefaultDatabaseDriverProvider)
#include "tst_defaultdatabasedriverprovider.moc"
