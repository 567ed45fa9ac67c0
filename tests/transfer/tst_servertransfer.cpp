/*
 * Sends a table through export and import on live PostgreSQL and MariaDB servers and checks that
 * the values survive and that a refused row undoes the whole import. server() hides what differs
 * between the two behind a Server, so each test body is written once and run per data row. The
 * driver does the transfers, while a separate client connection builds the tables and reads them
 * back, so the driver does not vouch for its own work. initTestCase() has to open those clients
 * first; a server without an address has its rows skipped.
 */
#include "transfer/csvimport.h"
#include "transfer/tableexport.h"

#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/serverfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// The same awkward values on both servers: delimiters, quotes, line breaks, NULL beside the empty text
// and the word NULL, Unicode, blobs with zero bytes, 64-bit limits, decimals with every digit.
const char* const rowsSQL =
    "INSERT INTO items VALUES "
    "(1, 'plain', 'a,b;c|d\te', NULL, 9223372036854775807, 12345678901234567890.123456789, 0.1),"
    "(2, 'quote \"inside\" and ''apostrophe''', 'line one\nline two', NULL, -9223372036854775808, 0, -2.5),"
    "(3, '', NULL, NULL, NULL, NULL, NULL),"
    "(4, 'NULL', '  spaced  ', NULL, 0, -1.000000001, 1e300),"
    "(5, 'Bogotá 日本 🙂', 'back\\\\slash', NULL, 42, 3, 2.5)";

// What a test needs from one server. exec and rows use the clients owned by the test class, so a
// Server must not be used after cleanupTestCase().
struct Server {
    QString kind;
    // Every call opens a new connection and hands its ownership to the caller.
    std::function<std::unique_ptr<DatabaseDriver>()> driver;
    std::function<QString(const QString&)> exec;
    // The schema is "public" on PostgreSQL; on MariaDB a schema and a database are the same thing,
    // so it is the scratch database's name.
    QString schema;
    // Every row of a table as the server's own exact text, in key order.
    std::function<QString(const QString& table)> rows;
};

} // namespace

class TestServerTransfer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Each database is declared before its client. Members are destroyed in reverse order, so the
    // client's connection closes first even if cleanupTestCase() did not run.
    std::unique_ptr<PostgreSQLScratchDatabase> m_pgDatabase;
    std::unique_ptr<PostgreSQLClient> m_pg;
    std::unique_ptr<MySQLScratchDatabase> m_myDatabase;
    std::unique_ptr<MySQLClient> m_my;
    // Empty when the server is not configured; the tests look at it to decide whether to skip.
    std::optional<ServerAddress> m_pgAddress;
    std::optional<ServerAddress> m_myAddress;

    // Throws when the client was never opened, so callers test the address first.
    Server server(const QString& kind)
    {
        Server server;
        server.kind = kind;
        if (kind == QLatin1String("postgresql")) {
            if (!m_pg)
                throw std::runtime_error("no PostgreSQL server");
            const ConnectionConfig config =
                serverConfig(DatabaseKind::postgresql, *m_pgAddress, m_pgDatabase->name());
            // The configuration is captured by value because the closure outlives this call.
            server.driver = [config] {
                auto driver = std::make_unique<PostgreSQLDriver>();
                driver->connect(config);
                return std::unique_ptr<DatabaseDriver>(std::move(driver));
            };
            server.exec = [this](const QString& sql) { return m_pg->exec(sql); };
            server.schema = QStringLiteral("public");
            // concat_ws leaves out NULL arguments, which would shift the later columns.
            // quote_nullable turns NULL into the bare word NULL and the text NULL into 'NULL', so
            // columns stay in place and the two remain distinct.
            server.rows = [this](const QString& table) {
                return m_pg->exec(
                    QStringLiteral("SELECT string_agg(concat_ws('|', id, quote_nullable(name), "
                                   "quote_nullable(note), quote_nullable(data), quote_nullable(big), "
                                   "quote_nullable(price), quote_nullable(ratio)), E'\\n' ORDER BY id) "
                                   "FROM %1")
                        .arg(table));
            };
        } else {
            if (!m_my)
                throw std::runtime_error("no MariaDB server");
            const ConnectionConfig config =
                serverConfig(DatabaseKind::mysql, *m_myAddress, m_myDatabase->name());
            server.driver = [config] {
                auto driver = std::make_unique<MySQLDriver>();
                driver->connect(config);
                return std::unique_ptr<DatabaseDriver>(std::move(driver));
            };
            server.exec = [this](const QString& sql) { return m_my->exec(sql); };
            server.schema = m_myDatabase->name();
            server.rows = [this](const QString& table) {
                // GROUP_CONCAT cuts its result at this length, and a cut text could hide a
                // difference in later rows. The setting belongs to the session, so it is made on
                // the same client as the query.
                m_my->exec(QStringLiteral("SET SESSION group_concat_max_len = 1000000"));
                // QUOTE gives the bare word NULL for NULL. HEX gives a real NULL, which CONCAT_WS
                // would drop, so IFNULL supplies a word; an empty blob gives empty text instead.
                return m_my->exec(
                    QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|', id, QUOTE(name), QUOTE(note), "
                                   "IFNULL(HEX(data), 'null'), QUOTE(big), QUOTE(price), "
                                   "QUOTE(ratio)) ORDER BY id SEPARATOR '\\n') FROM %1")
                        .arg(table));
            };
        }
        return server;
    }

    // Builds items with its five rows and two empty copies of the same shape. The tests share one
    // scratch database per server, so earlier tables are dropped first and each test starts from
    // the same contents.
    void makeTables(const Server& s)
    {
        const bool pg = s.kind == QLatin1String("postgresql");
        // numeric(30,9) leaves 21 digits before the point, enough for the 20 of the longest price,
        // and keeps all nine decimals.
        const QString columns =
            pg ? QStringLiteral("(id int PRIMARY KEY, name text, note text, data bytea, big bigint, "
                                "price numeric(30,9), ratio double precision)")
               : QStringLiteral("(id int PRIMARY KEY, name text, note text, data longblob, "
                                "big bigint, price decimal(30,9), ratio double)");
        for (const char* table : {"items", "csv_copy", "sql_copy"}) {
            s.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));
            s.exec(QStringLiteral("CREATE TABLE %1 %2").arg(QLatin1String(table), columns));
        }
        // The backslash literal may be read differently by the two servers, as MariaDB treats a
        // backslash as an escape by default. That does no harm: each copy is compared with the
        // original on its own server.
        s.exec(QString::fromUtf8(rowsSQL));
        // The servers write binary literals differently, so the blobs are filled in here and not
        // in the shared INSERT. These bytes are a zero, 0xFF, CR, LF and a double quote.
        s.exec(pg ? QStringLiteral("UPDATE items SET data = '\\x00ff0d0a22'::bytea WHERE id = 1")
                  : QStringLiteral("UPDATE items SET data = X'00FF0D0A22' WHERE id = 1"));
        // An empty blob, to be kept apart from the NULL in row 3.
        s.exec(pg ? QStringLiteral("UPDATE items SET data = ''::bytea WHERE id = 2")
                  : QStringLiteral("UPDATE items SET data = X'' WHERE id = 2"));
    }

private slots:
    void initTestCase()
    {
        m_pgAddress = serverAddress("PG");
        m_myAddress = serverAddress("MYSQL");
        if (m_pgAddress) {
            // The scratch database has to exist before the client can connect to it by name.
            m_pgDatabase =
                std::make_unique<PostgreSQLScratchDatabase>(*m_pgAddress, QStringLiteral("transfer"));
            m_pg = std::make_unique<PostgreSQLClient>(*m_pgAddress, m_pgDatabase->name());
        }
        if (m_myAddress) {
            m_myDatabase = std::make_unique<MySQLScratchDatabase>(*m_myAddress, QStringLiteral("transfer"));
            m_my = std::make_unique<MySQLClient>(*m_myAddress, m_myDatabase->name());
        }
    }

    void cleanupTestCase()
    {
        // The clients go before their databases, since PostgreSQL refuses to drop a database that
        // still has open sessions.
        m_pg.reset();
        m_pgDatabase.reset();
        m_my.reset();
        m_myDatabase.reset();
    }

    void exportAndImportKeepEveryValue_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
        QTest::newRow("mysql") << QStringLiteral("mysql");
    }

    void exportAndImportKeepEveryValue()
    {
        QFETCH(QString, kind);
        // Comes before server(), which would throw and turn the skip into a failure.
        if ((kind == QLatin1String("postgresql") && !m_pgAddress) ||
            (kind == QLatin1String("mysql") && !m_myAddress))
            QSKIP("the server is not configured (scripts/test starts it)");
        const Server s = server(kind);
        makeTables(s);
        std::unique_ptr<DatabaseDriver> driver = s.driver();
        const QString original = s.rows(QStringLiteral("items"));
        // Five rows are joined by four line breaks, and the one inside row 2's note may add
        // another. This keeps the later comparisons from passing on an empty result.
        QVERIFY(original.count(QLatin1Char('\n')) >= 4);

        // CSV out and back in.
        const QString csv = m_dir.filePath(kind + QStringLiteral(".csv"));
        TransferProgress progress;
        const QString select = QStringLiteral("SELECT * FROM %1 ORDER BY id")
                                   .arg(driver->quoteIdentifier(QStringLiteral("items")));
        QCOMPARE(exportQuery(*driver, select, TableRef{s.schema, QStringLiteral("items")}, csv,
                             ExportOptions{}, progress),
                 qint64(5));
        const TableRef csvCopy{s.schema, QStringLiteral("csv_copy")};
        CsvImportOptions options;
        // In the order of the exported columns, id first.
        options.targetColumns = QStringList{"id", "name", "note", "data", "big", "price", "ratio"};
        QCOMPARE(importCsv(*driver, csv, csvCopy, driver->columns(csvCopy), options, progress), qint64(5));
        QCOMPARE(s.rows(QStringLiteral("csv_copy")), original);

        // SQL statements in the server's own dialect, run into an empty copy.
        const QString sql = m_dir.filePath(kind + QStringLiteral(".sql"));
        ExportOptions sqlOptions;
        sqlOptions.format = ExportFormat::sqlInsert;
        // The rows come from items, but the table reference names sql_copy, so the statements
        // insert into the copy.
        QCOMPARE(exportQuery(*driver, select, TableRef{s.schema, QStringLiteral("sql_copy")}, sql, sqlOptions,
                             progress),
                 qint64(5));
        QFile file(sql);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The split takes the closing parenthesis away with the separator, so it is put back
        // before each statement runs. This works because no value in the fixture contains a
        // parenthesis, semicolon and line break in a row.
        for (const QString& statement :
             QString::fromUtf8(file.readAll()).split(QStringLiteral(");\n"), Qt::SkipEmptyParts))
            s.exec(statement + QLatin1Char(')'));
        QCOMPARE(s.rows(QStringLiteral("sql_copy")), original);
    }

    void aRefusedRowRollsTheImportBack_data() { exportAndImportKeepEveryValue_data(); }

    void aRefusedRowRollsTheImportBack()
    {
        QFETCH(QString, kind);
        if ((kind == QLatin1String("postgresql") && !m_pgAddress) ||
            (kind == QLatin1String("mysql") && !m_myAddress))
            QSKIP("the server is not configured (scripts/test starts it)");
        const Server s = server(kind);
        makeTables(s);
        std::unique_ptr<DatabaseDriver> driver = s.driver();
        const QString source = m_dir.filePath(kind + QStringLiteral("-bad.csv"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("id,name\n");
        for (int line = 2; line <= 1200; ++line)
            file.write(QByteArray::number(line == 700 ? 5 : 100 + line) + ",x\n"); // line 700 repeats a key
        file.close();
        CsvImportOptions options;
        options.targetColumns = QStringList{"id", "name"};
        TransferProgress progress;
        const TableRef items{s.schema, QStringLiteral("items")};
        try {
            importCsv(*driver, source, items, driver->columns(items), options, progress);
            QFAIL("the import went through");
        } catch (const ImportError& error) {
            QCOMPARE(error.line(), qint64(700));
        }
        QCOMPARE(s.exec(QStringLiteral("SELECT COUNT(*) FROM items")), QStringLiteral("5"));
        // The connection is usable afterwards.
        QCOMPARE(driver->query(QStringLiteral("SELECT 1 AS one")).rowCount(), 1);
    }
};

QTEST_GUILESS_MAIN(TestServerTransfer)
#include "tst_servertransfer.moc"
