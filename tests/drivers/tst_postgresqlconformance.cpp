#include "drivers/driverconformance.h"
#include "drivers/postgresqldriver.h"
#include "support/serverfixture.h"

#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

// The shared driver cases on the PostgreSQL server of the test run, in a database of their own.
class PostgreSQLConformance : public DriverConformance {
    Q_OBJECT

protected:
    bool prepare() override
    {
        m_address = serverAddress("PG");
        if (!m_address)
            return false;
        m_database = std::make_unique<PostgreSQLScratchDatabase>(*m_address, QStringLiteral("conformance"));
        return true;
    }
    void resetDatabase() override
    {
        PostgreSQLClient(*m_address, m_database->name())
            .exec(QStringLiteral("DROP SCHEMA public CASCADE; CREATE SCHEMA public;"));
    }
    std::unique_ptr<DatabaseDriver> makeDriver() override { return std::make_unique<PostgreSQLDriver>(); }
    ConnectionConfig config() override
    {
        return serverConfig(DatabaseKind::postgresql, *m_address, m_database->name());
    }
    void fixture(const QStringList& statements) override
    {
        PostgreSQLClient client(*m_address, m_database->name());
        for (const QString& statement : statements)
            client.exec(statement);
    }
    QString schema() override { return QStringLiteral("public"); }
    QString quoted(const QString& name) override
    {
        return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
               QLatin1Char('"');
    }
    QString blobType() override { return QStringLiteral("bytea"); }
    QString blobLiteral(const QByteArray& bytes) override
    {
        return QStringLiteral("decode('") + QString::fromLatin1(bytes.toHex()) + QStringLiteral("', 'hex')");
    }
    QString longQuery() override { return QStringLiteral("SELECT pg_sleep(30)"); }
    QString longViewQuery() override { return QStringLiteral("SELECT 1 AS slept FROM pg_sleep(30)"); }
    int runningStatements(const QString& fragment) override
    {
        PostgreSQLClient client(*m_address, m_database->name());
        return client
            .exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                 "AND pid <> pg_backend_pid() AND query LIKE '%%1%'")
                      .arg(fragment))
            .toInt();
    }

private:
    std::optional<ServerAddress> m_address;
    std::unique_ptr<PostgreSQLScratchDatabase> m_database;
};

QTEST_GUILESS_MAIN(PostgreSQLConformance)
#include "tst_postgresqlconformance.moc"
