#include "drivers/driverconformance.h"
#include "drivers/sqlitedriver.h"
#include "support/sqlitefixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;

// The shared driver cases on SQLite files in a temporary folder.
class SQLiteConformance : public Testing::DriverConformance {
    Q_OBJECT

protected:
    bool prepare() override { return m_dir.isValid(); }
    void resetDatabase() override
    {
        m_path = m_dir.filePath(QStringLiteral("case-%1.sqlite").arg(++m_cases));
    }
    std::unique_ptr<DatabaseDriver> makeDriver() override { return std::make_unique<SQLiteDriver>(); }
    ConnectionConfig config() override
    {
        ConnectionConfig config;
        config.id = QUuid::createUuid();
        config.kind = DatabaseKind::sqlite;
        config.filePath = m_path;
        return config;
    }
    void fixture(const QStringList& statements) override
    {
        Testing::makeSQLiteFile(
            m_dir, QFileInfo(m_path).fileName(),
            (statements.join(QStringLiteral(";\n")) + QLatin1Char(';')).toUtf8().constData());
    }
    QString schema() override { return QStringLiteral("main"); }
    QString quoted(const QString& name) override
    {
        return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
               QLatin1Char('"');
    }
    QString blobType() override { return QStringLiteral("BLOB"); }
    QString blobLiteral(const QByteArray& bytes) override
    {
        return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
    }
    QString longQuery() override
    {
        return QStringLiteral(
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
            "SELECT count(*) FROM c");
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_cases = 0;
};

QTEST_GUILESS_MAIN(SQLiteConformance)
#include "tst_sqliteconformance.moc"
