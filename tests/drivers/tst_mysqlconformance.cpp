#include "drivers/driverconformance.h"
#include "drivers/mysqldriver.h"
#include "support/serverfixture.h"

#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

// The shared driver cases on the MariaDB server of the test run, in a database of their own.
class MySQLConformance : public DriverConformance {
    Q_OBJECT

protected:
    bool prepare() override
    {
        m_address = serverAddress("MYSQL");
        if (!m_address)
            return false;
        m_database = std::make_unique<MySQLScratchDatabase>(*m_address, QStringLiteral("conformance"));
        return true;
    }
    void resetDatabase() override
    {
        MySQLClient client(*m_address, std::nullopt);
        client.exec(QStringLiteral("DROP DATABASE `%1`").arg(m_database->name()));
        client.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
                        .arg(m_database->name()));
    }
    std::unique_ptr<DatabaseDriver> makeDriver() override { return std::make_unique<MySQLDriver>(); }
    ConnectionConfig config() override
    {
        return serverConfig(DatabaseKind::mysql, *m_address, m_database->name());
    }
    void fixture(const QStringList& statements) override
    {
        MySQLClient(*m_address, m_database->name()).execAll(statements);
    }
    QString schema() override { return m_database->name(); }
    QString quoted(const QString& name) override
    {
        return QLatin1Char('`') + QString(name).replace(QLatin1Char('`'), QLatin1String("``")) +
               QLatin1Char('`');
    }
    QString integerType() override { return QStringLiteral("INT"); }
    QString keyTextType() override { return QStringLiteral("VARCHAR(100)"); }
    QString blobType() override { return QStringLiteral("LONGBLOB"); }
    QString blobKeyType() override { return QStringLiteral("VARBINARY(16)"); }
    QString blobLiteral(const QByteArray& bytes) override
    {
        return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
    }
    QString longQuery() override { return QStringLiteral("SELECT SLEEP(30)"); }
    int runningStatements(const QString& fragment) override
    {
        MySQLClient client(*m_address, m_database->name());
        return client
            .exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist "
                                 "WHERE id <> CONNECTION_ID() AND info LIKE '%%1%'")
                      .arg(fragment))
            .toInt();
    }

private:
    std::optional<ServerAddress> m_address;
    std::unique_ptr<MySQLScratchDatabase> m_database;
};

QTEST_GUILESS_MAIN(MySQLConformance)
#include "tst_mysqlconformance.moc"
