#include "core/databaseerror.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "drivers/sqlitedriver.h"

#include <QTest>

using namespace Tabulon;

class TestDefaultDatabaseDriverProvider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void makesANewUnconnectedDriverPerCall();
    void serverKindsRefuseUntilTheirDriversExist();
};

void TestDefaultDatabaseDriverProvider::makesANewUnconnectedDriverPerCall()
{
    const DefaultDatabaseDriverProvider provider;
    auto first = provider.makeDriver(DatabaseKind::sqlite);
    auto second = provider.makeDriver(DatabaseKind::sqlite);
    QVERIFY(first && second && first.get() != second.get());
    QCOMPARE(first->kind(), DatabaseKind::sqlite);
    auto* sqlite = dynamic_cast<SQLiteDriver*>(first.get());
    QVERIFY(sqlite);
    QVERIFY(!sqlite->isConnected());
    QVERIFY(!first->cancellationClosesConnection());
}

void TestDefaultDatabaseDriverProvider::serverKindsRefuseUntilTheirDriversExist()
{
    const DefaultDatabaseDriverProvider provider;
    for (DatabaseKind kind : {DatabaseKind::mysql, DatabaseKind::postgresql}) {
        auto driver = provider.makeDriver(kind);
        QCOMPARE(driver->kind(), kind);
        ConnectionConfig config;
        config.kind = kind;
        try {
            driver->connect(config);
            QFAIL("connect succeeded");
        } catch (const DatabaseError& error) {
            QCOMPARE(error, DatabaseError::unsupported(kind));
        }
    }
}

QTEST_GUILESS_MAIN(TestDefaultDatabaseDriverProvider)
#include "tst_defaultdatabasedriverprovider.moc"
