/*
 * Checks that a Transaction keeps its work only if commit() succeeds and otherwise sends a
 * ROLLBACK when it is destroyed. The first test works on a real SQLite file through two
 * connections, one writing and one looking on. The second swaps in a driver that records its
 * statements and can fail a chosen one, so the exact SQL sequence can be compared. In both, the
 * Transaction sits inside a try block, so its destructor has run before the results are checked.
 */
#include "core/databaseerror.h"
#include "core/transaction.h"
#include "drivers/sqlitedriver.h"
#include "support/sqlitefixture.h"
#include "support/stubdriver.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <stdexcept>

using namespace Tabulon;

namespace {

ConnectionConfig sqliteConfig(const QString& path)
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("test");
    config.kind = DatabaseKind::sqlite;
    config.filePath = path;
    return config;
}

qint64 rowCount(SQLiteDriver& driver)
{
    // A missing value gives -1, which no count can equal, so an unreadable result is not taken for
    // an empty table.
    const ResultSet result = driver.query(QStringLiteral("SELECT count(*) FROM items"));
    const std::optional<DBValue> count = result.value(0, 0);
    return count ? count->integerValue() : -1;
}

// Writes down every statement and fails the one named `failing` as a lost connection would.
class RecordingDriver final : public Testing::StubDriver {
public:
    qint64 execute(const QString& sql) override
    {
        // Recorded before the failure check, so a statement that fails still appears in the list.
        statements << sql;
        if (sql == failing)
            throw DatabaseError::connectionLost(QStringLiteral("the server went away"));
        return 0;
    }
    // Not a plain BEGIN, so the expected lists show that Transaction takes this text from the
    // driver.
    QString transactionBeginSQL() const override { return QStringLiteral("BEGIN DIALECT"); }

    QStringList statements;
    QString failing;
};

} // namespace

class TransactionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // Qt Test calls init() before every data row too. Replacing the pointer deletes the
        // previous directory, so each row starts with an empty table.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_path =
            Testing::makeSQLiteFile(*m_dir, QStringLiteral("t.sqlite"), "CREATE TABLE items (x INTEGER);");
    }

    void rowsStayOnlyWhenCommitted_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<qint64>("rowsAfter");
        QTest::newRow("committed") << "commit" << qint64(2);
        QTest::newRow("dropped without a commit") << "drop" << qint64(0);
        QTest::newRow("exception before the commit") << "throw" << qint64(0);
    }

    void rowsStayOnlyWhenCommitted()
    {
        QFETCH(QString, ending);
        QFETCH(qint64, rowsAfter);
        SQLiteDriver driver;
        driver.connect(sqliteConfig(m_path));
        // A second connection to the same file sees only committed rows, which the writing
        // connection cannot show about itself.
        SQLiteDriver reader;
        reader.connect(sqliteConfig(m_path));
        try {
            Transaction transaction(driver);
            driver.execute(QStringLiteral("INSERT INTO items VALUES (1)"));
            driver.execute(QStringLiteral("INSERT INTO items VALUES (2)"));
            // Nothing is visible elsewhere before the end: the statements really run in the transaction.
            QCOMPARE(rowCount(reader), 0);
            // The exception leaves the block while the transaction is open, so the destructor runs
            // during unwinding.
            if (ending == QLatin1String("throw"))
                throw std::runtime_error("the work failed midway");
            if (ending == QLatin1String("commit"))
                transaction.commit();
        } catch (const std::runtime_error&) {
        }
        QCOMPARE(rowCount(driver), rowsAfter);
        QCOMPARE(rowCount(reader), rowsAfter);
        // The connection is out of the transaction: the next one begins.
        Transaction next(driver);
        next.commit();
    }

    void statementsSent_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("commits");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<QStringList>("statements");
        QTest::newRow("committed") << QString() << true << false << QStringList{"BEGIN DIALECT", "COMMIT"};
        QTest::newRow("not committed")
            << QString() << false << false << QStringList{"BEGIN DIALECT", "ROLLBACK"};
        // The destructor's own ROLLBACK fails here, yet nothing may be thrown out of it.
        QTest::newRow("rollback on a lost connection")
            << "ROLLBACK" << false << false << QStringList{"BEGIN DIALECT", "ROLLBACK"};
        // A COMMIT that throws does not count as finished, so the destructor still sends ROLLBACK.
        QTest::newRow("failed commit")
            << "COMMIT" << true << true << QStringList{"BEGIN DIALECT", "COMMIT", "ROLLBACK"};
        // The constructor throws, so no Transaction exists to be destroyed and no ROLLBACK
        // follows; commit() is not reached either.
        QTest::newRow("failed begin") << "BEGIN DIALECT" << true << true << QStringList{"BEGIN DIALECT"};
    }

    void statementsSent()
    {
        QFETCH(QString, failing);
        QFETCH(bool, commits);
        QFETCH(bool, throws);
        QFETCH(QStringList, statements);
        RecordingDriver driver;
        driver.failing = failing;
        bool threw = false;
        try {
            Transaction transaction(driver);
            if (commits)
                transaction.commit();
        } catch (const DatabaseError& error) {
            QCOMPARE(error.kind(), DatabaseError::Kind::connectionLost);
            threw = true;
        }
        QCOMPARE(threw, throws);
        QCOMPARE(driver.statements, statements);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TransactionTest)
#include "tst_transaction.moc"
