/*
 * Runs CSV and SQL transfers against real PostgreSQL and MariaDB servers and checks that values
 * survive, that a refused or stopped import leaves no rows, and that PostgreSQL's copy path gives
 * the same results as plain values. A scratch database and a plain client for each configured
 * server are made once and shared by the tests, which skip when their server has no address.
 * server() wraps one of the two servers in closures: the driver it opens does the transfer, while
 * the client prepares the tables and reads the outcome back. Because that client is separate from
 * the driver, what it counts has been committed.
 */
#include "transfer/csvimport.h"
#include "transfer/tableexport.h"

#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "support/serverfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

// QtTest keeps test data in QVariants, so the type must be known to Qt's meta-type system before
// addColumn and QFETCH can carry whole option sets.
Q_DECLARE_METATYPE(Tabulon::ExportOptions)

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

// What differs between the two servers, put behind closures so that one test body serves both.
// `exec` and `rows` work through the test object's own client and so must not outlive the test
// object; `driver` opens a new connection of the code under test at each call.
struct Server {
    QString kind;
    std::function<std::unique_ptr<DatabaseDriver>()> driver;
    std::function<QString(const QString&)> exec;
    QString schema;
    // Every row of a table as the server's own exact text, in key order.
    std::function<QString(const QString& table)> rows;
};

} // namespace

// The tests share the scratch databases, so each one drops and recreates the tables it uses
// instead of relying on what an earlier test left. Data functions name the server by its kind, and
// server() turns that name into something to run against.
class TestServerTransfer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Each database is declared before its client. Members are destroyed in reverse order, so the
    // client goes first even when cleanupTestCase() has not released them.
    std::unique_ptr<PostgreSQLScratchDatabase> m_pgDatabase;
    std::unique_ptr<PostgreSQLClient> m_pg;
    std::unique_ptr<MySQLScratchDatabase> m_myDatabase;
    std::unique_ptr<MySQLClient> m_my;
    // Empty when the server is not configured; then the database and client above stay null too.
    // The tests look at these before they call server() or use a client.
    std::optional<ServerAddress> m_pgAddress;
    std::optional<ServerAddress> m_myAddress;

    // Builds the closures for one server; any kind other than "postgresql" is taken as MySQL. It
    // throws when the client is missing, which the tests avoid by checking the address and
    // skipping first.
    Server server(const QString& kind)
    {
        Server server;
        server.kind = kind;
        if (kind == QLatin1String("postgresql")) {
            if (!m_pg)
                throw std::runtime_error("no PostgreSQL server");
            const ConnectionConfig config =
                serverConfig(DatabaseKind::postgresql, *m_pgAddress, m_pgDatabase->name());
            // The configuration is captured by value, so the closure stays valid after this
            // function has returned and its local is gone.
            server.driver = [config] {
                auto driver = std::make_unique<PostgreSQLDriver>();
                driver->connect(config);
                return std::unique_ptr<DatabaseDriver>(std::move(driver));
            };
            // Goes through the plain client and not the driver under test: a transaction the
            // driver has left open would not show its rows here.
            server.exec = [this](const QString& sql) { return m_pg->exec(sql); };
            server.schema = QStringLiteral("public");
            // concat_ws leaves out NULL arguments, which would shift the later columns and hide a
            // lost value. quote_nullable prevents that: a NULL becomes the bare word NULL, while
            // row 4's text becomes 'NULL' in quotes. The line break between rows and the order by
            // id make the result one comparable string.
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
            // MySQL has no schema level below the database, so the scratch database's own name
            // stands where PostgreSQL has "public".
            server.schema = m_myDatabase->name();
            server.rows = [this](const QString& table) {
                // GROUP_CONCAT cuts its result at 1024 bytes by default, and two results cut at
                // the same place could compare equal although their later rows differ. The setting
                // belongs to the session, hence the same client for both statements.
                m_my->exec(QStringLiteral("SET SESSION group_concat_max_len = 1000000"));
                // CONCAT_WS drops NULL arguments here too. QUOTE gives the bare word NULL for one,
                // but HEX(NULL) is NULL itself, so IFNULL puts a word in its place: the empty blob
                // of row 2 shows as nothing between the bars and row 3's NULL as null.
                return m_my->exec(
                    QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|', id, QUOTE(name), QUOTE(note), "
                                   "IFNULL(HEX(data), 'null'), QUOTE(big), QUOTE(price), "
                                   "QUOTE(ratio)) ORDER BY id SEPARATOR '\\n') FROM %1")
                        .arg(table));
            };
        }
        return server;
    }

    // Gives a test its starting point: `items` with five rows and two empty copies. It drops what
    // was there, so it can run again for the next data row or test in the same database.
    void makeTables(const Server& s)
    {
        const bool pg = s.kind == QLatin1String("postgresql");
        const QString columns =
            pg ? QStringLiteral("(id int PRIMARY KEY, name text, note text, data bytea, big bigint, "
                                "price numeric(30,9), ratio double precision)")
               : QStringLiteral("(id int PRIMARY KEY, name text, note text, data longblob, "
                                "big bigint, price decimal(30,9), ratio double)");
        // The three tables have the same columns, which lets the closure `rows` read any of them
        // and its results be compared as strings.
        for (const char* table : {"items", "csv_copy", "sql_copy"}) {
            s.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(table)));
            s.exec(QStringLiteral("CREATE TABLE %1 %2").arg(QLatin1String(table), columns));
        }
        // The one text is read by each server in its own way: with default settings PostgreSQL
        // keeps both backslashes of row 5 and MySQL makes them one. That does no harm, as copies
        // are compared with the same server's `items` and not across servers.
        s.exec(QString::fromUtf8(rowsSQL));
        // The shared INSERT leaves `data` NULL in all five rows because the servers write binary
        // literals differently. Row 1 gets its bytes here and row 2 an empty blob below; rows 3 to
        // 5 stay NULL, so empty and NULL blobs both make the trip.
        s.exec(pg ? QStringLiteral("UPDATE items SET data = '\\x00ff0d0a22'::bytea WHERE id = 1")
                  : QStringLiteral("UPDATE items SET data = X'00FF0D0A22' WHERE id = 1"));
        s.exec(pg ? QStringLiteral("UPDATE items SET data = ''::bytea WHERE id = 2")
                  : QStringLiteral("UPDATE items SET data = X'' WHERE id = 2"));
    }

private slots:
    // Runs once, before the first test. The scratch database has to exist before the client, which
    // connects to it by name.
    void initTestCase()
    {
        m_pgAddress = serverAddress("PG");
        m_myAddress = serverAddress("MYSQL");
        if (m_pgAddress) {
            m_pgDatabase =
                std::make_unique<PostgreSQLScratchDatabase>(*m_pgAddress, QStringLiteral("transfer"));
            m_pg = std::make_unique<PostgreSQLClient>(*m_pgAddress, m_pgDatabase->name());
        }
        if (m_myAddress) {
            m_myDatabase = std::make_unique<MySQLScratchDatabase>(*m_myAddress, QStringLiteral("transfer"));
            m_my = std::make_unique<MySQLClient>(*m_myAddress, m_myDatabase->name());
        }
    }

    // The clients are closed before their databases go: PostgreSQL refuses to drop a database that
    // still has a session connected to it.
    void cleanupTestCase()
    {
        m_pg.reset();
        m_pgDatabase.reset();
        m_my.reset();
        m_myDatabase.reset();
    }

    // The row name is for the test log; the `kind` column is what the test hands to server().
    // aRefusedRowRollsTheImportBack_data() reuses these rows.
    void exportAndImportKeepEveryValue_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
        QTest::newRow("mysql") << QStringLiteral("mysql");
    }

    // Takes the server's text of `items` once, then sends the rows through a CSV file into
    // csv_copy and through INSERT statements into sql_copy. Both copies must give back that same
    // text.
    void exportAndImportKeepEveryValue()
    {
        QFETCH(QString, kind);
        if ((kind == QLatin1String("postgresql") && !m_pgAddress) ||
            (kind == QLatin1String("mysql") && !m_myAddress))
            QSKIP("the server is not configured (scripts/test starts it)");
        const Server s = server(kind);
        makeTables(s);
        std::unique_ptr<DatabaseDriver> driver = s.driver();
        const QString original = s.rows(QStringLiteral("items"));
        // Keeps the later comparisons from passing on nothing: five rows are joined by four line
        // breaks, and the break inside row 2's note adds one more. An empty or failed read would
        // fall short.
        QVERIFY(original.count(QLatin1Char('\n')) >= 4);

        // CSV out and back in.
        const QString csv = m_dir.filePath(kind + QStringLiteral(".csv"));
        TransferProgress progress;
        // The driver quotes the name because the two servers use different quote characters for
        // identifiers. Ordering by id puts the rows into the file in a fixed order.
        const QString select = QStringLiteral("SELECT * FROM %1 ORDER BY id")
                                   .arg(driver->quoteIdentifier(QStringLiteral("items")));
        // The result counts rows and not lines: the header and the line break inside row 2 do not
        // add to the 5.
        QCOMPARE(exportQuery(*driver, select, TableRef{s.schema, QStringLiteral("items")}, csv,
                             ExportOptions{}, progress),
                 qint64(5));
        const TableRef csvCopy{s.schema, QStringLiteral("csv_copy")};
        CsvImportOptions options;
        // The names stand in the order of the file's fields; the first field of a record goes to
        // the first name.
        options.targetColumns = QStringList{"id", "name", "note", "data", "big", "price", "ratio"};
        QCOMPARE(importCsv(*driver, csv, csvCopy, driver->columns(csvCopy), options, progress), qint64(5));
        QCOMPARE(s.rows(QStringLiteral("csv_copy")), original);

        // SQL statements in the server's own dialect, run into an empty copy.
        const QString sql = m_dir.filePath(kind + QStringLiteral(".sql"));
        ExportOptions sqlOptions;
        sqlOptions.format = ExportFormat::sqlInsert;
        // The query still reads `items`, but the table named here is the one the INSERT statements
        // write to. That is how the same rows end up in sql_copy.
        QCOMPARE(exportQuery(*driver, select, TableRef{s.schema, QStringLiteral("sql_copy")}, sql, sqlOptions,
                             progress),
                 qint64(5));
        QFile file(sql);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is cut where a statement ends, and the split takes the closing parenthesis
        // away, so it is put back before running. This holds as long as no value contains a
        // parenthesis, a semicolon and a line break in a row; none in the fixture does.
        for (const QString& statement :
             QString::fromUtf8(file.readAll()).split(QStringLiteral(");\n"), Qt::SkipEmptyParts))
            s.exec(statement + QLatin1Char(')'));
        QCOMPARE(s.rows(QStringLiteral("sql_copy")), original);
    }

    void aRefusedRowRollsTheImportBack_data() { exportAndImportKeepEveryValue_data(); }

    // Imports into a table that already has keys 1 to 5 and lets one row deep in the file clash
    // with key 5. The import must name that line and take back the 698 good rows before it.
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
        // Asked through the plain client: the five original rows are still there and none of the
        // file's rows was committed.
        QCOMPARE(s.exec(QStringLiteral("SELECT COUNT(*) FROM items")), QStringLiteral("5"));
        // The connection is usable afterwards.
        QCOMPARE(driver->query(QStringLiteral("SELECT 1 AS one")).rowCount(), 1);
    }

    // The bulk copy names a refused row by its own line of the file, past a header, blank lines and
    // records that span lines, whichever statement of the copy carried it.
    void aCopiedRowIsRefusedByItsLine_data()
    {
        // The file is built from `head`, then `goodRows` generated rows, then `badRow`, then one
        // more valid row. `line` is where the bad row must be reported, counted in lines of the
        // file from 1.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("goodRows");
        QTest::addColumn<QByteArray>("badRow");
        QTest::addColumn<bool>("header");
        QTest::addColumn<qint64>("line");
        QTest::newRow("first row, no header")
            << QByteArray() << 0 << QByteArray("x,y\n") << false << qint64(1);
        QTest::newRow("after the header")
            << QByteArray("id,name\n") << 3 << QByteArray("x,y\n") << true << qint64(5);
        QTest::newRow("after blank and multi-line records")
            << QByteArray("id,name\n\n1,\"two\nlines\"\n\n2,\"three\nmore\nlines\"\n") << 2
            << QByteArray("oops,y\n") << true << qint64(11);
        // Past 16 MB of rows: the copy's second statement.
        QTest::newRow("a repeated key in a later statement")
            << QByteArray("id,name\n") << 200'000 << QByteArray("100,again\n") << true << qint64(200'002);
    }

    void aCopiedRowIsRefusedByItsLine()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, goodRows);
        QFETCH(QByteArray, badRow);
        QFETCH(bool, header);
        QFETCH(qint64, line);
        if (!m_pgAddress)
            QSKIP("the server is not configured (scripts/test starts it)");
        const Server s = server(QStringLiteral("postgresql"));
        // The table starts empty for each data row, so the final count of 0 shows that none of the
        // good rows stayed.
        s.exec(QStringLiteral("DROP TABLE IF EXISTS copied"));
        s.exec(QStringLiteral("CREATE TABLE copied (id int PRIMARY KEY, name text)"));
        const QString source = m_dir.filePath(QStringLiteral("refused.csv"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text = head;
        // The keys start at 100, clear of the 1 and 2 used in `head`. The padding makes a row 112
        // to 120 bytes long, so 200,000 rows come to about 24 MB. The repeated key 100 of the last
        // data row therefore belongs to the very first row, far from the line that must be named.
        for (int row = 0; row < goodRows; ++row)
            text += QByteArray::number(100 + row) + ",name " + QByteArray::number(row) + ' ' +
                    QByteArray(100, 'n') + '\n';
        // A valid row follows the bad one, with a key nothing else uses, so the bad row is not
        // simply the last line of the file.
        file.write(text + badRow + "99,after\n");
        file.close();
        std::unique_ptr<DatabaseDriver> driver = s.driver();
        const TableRef copied{s.schema, QStringLiteral("copied")};
        CsvImportOptions options;
        options.header = header;
        options.targetColumns = QStringList{"id", "name"};
        TransferProgress progress;
        try {
            importCsv(*driver, source, copied, driver->columns(copied), options, progress);
            QFAIL("the import went through");
        } catch (const ImportError& error) {
            QCOMPARE(error.line(), line);
            // The line stands in the exception twice, as a number and in the message the user
            // reads; both have to be right.
            QVERIFY2(
                error.description().startsWith(QStringLiteral("Line %1 could not be imported").arg(line)),
                qPrintable(error.description()));
        }
        QCOMPARE(s.exec(QStringLiteral("SELECT COUNT(*) FROM copied")), QStringLiteral("0"));
        QCOMPARE(driver->query(QStringLiteral("SELECT 1 AS one")).rowCount(), 1);
    }

    // What COPY's format gives a meaning to (backslashes, tabs, line breaks, its NULL marker \N, a
    // lone period) arrives as the text it is; the import's NULL stays NULL beside the empty text.
    void copiedValuesArriveExactly()
    {
        if (!m_pgAddress)
            QSKIP("the server is not configured (scripts/test starts it)");
        const Server s = server(QStringLiteral("postgresql"));
        s.exec(QStringLiteral("DROP TABLE IF EXISTS exact"));
        s.exec(
            QStringLiteral("CREATE TABLE exact (id int PRIMARY KEY, name text, data bytea, ratio float8)"));
        const QString source = m_dir.filePath(QStringLiteral("exact.csv"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Row 1 has COPY's special sequences inside quotes and a bytea that contains the backslash
        // byte 5c. Row 2 has both kinds of line break and an unquoted empty field, which is NULL.
        // Row 3 has an unquoted \N, which must stay two characters, and a quoted empty field,
        // which is an empty bytea. Row 4 has the lone \. that ends a copy in COPY's text format.
        file.write("id,name,data,ratio\n"
                   "1,\"back\\slash \\N \\. and\ttab\",\\x00ff5c0a,Infinity\n"
                   "2,\"line\nbreak\r\nand \"\"quotes\"\"\",,-Infinity\n"
                   "3,\\N,\"\",0.1\n"
                   "4,\"\\.\",\\x,1e300\n");
        file.close();
        std::unique_ptr<DatabaseDriver> driver = s.driver();
        const TableRef exact{s.schema, QStringLiteral("exact")};
        CsvImportOptions options;
        options.targetColumns = QStringList{"id", "name", "data", "ratio"};
        TransferProgress progress;
        // Four records, although the line breaks inside row 2 make the file longer than five
        // lines.
        QCOMPARE(importCsv(*driver, source, exact, driver->columns(exact), options, progress), qint64(4));
        // quote_nullable doubles backslashes and puts an E in front when a value has any, and the
        // C++ literal doubles them once more. One backslash in the table is thus two in the
        // server's answer and four here. The bare NULL in row 2 and E'\\x' in row 3 are the NULL
        // and the empty bytea kept apart.
        QCOMPARE(s.exec(QStringLiteral("SELECT string_agg(concat_ws('|', id, quote_nullable(name), "
                                       "quote_nullable(data), quote_nullable(ratio)), E'\\n' ORDER BY id) "
                                       "FROM exact")),
                 QStringLiteral("1|E'back\\\\slash \\\\N \\\\. and\ttab'|E'\\\\x00ff5c0a'|'Infinity'\n"
                                "2|'line\nbreak\r\nand \"quotes\"'|NULL|'-Infinity'\n"
                                "3|E'\\\\N'|E'\\\\x'|'0.1'\n"
                                "4|E'\\\\.'|E'\\\\x'|'1e+300'"));
    }

    // A stop asked for by the window (the transfer's flag) or by the driver's cancel ends a copy under
    // way; nothing of it stays.
    void aCopyStops_data()
    {
        QTest::addColumn<bool>("throughTheDriver");
        QTest::newRow("the transfer's cancel") << false;
        QTest::newRow("the driver's cancel") << true;
    }

    // Runs a long import on a second thread and stops it from this one, once through the progress
    // object and once through the driver. The two ways must end in different exceptions, and both
    // must leave the table empty.
    void aCopyStops()
    {
        QFETCH(bool, throughTheDriver);
        if (!m_pgAddress)
            QSKIP("the server is not configured (scripts/test starts it)");
        const Server s = server(QStringLiteral("postgresql"));
        s.exec(QStringLiteral("DROP TABLE IF EXISTS stopped"));
        s.exec(QStringLiteral("CREATE TABLE stopped (id int PRIMARY KEY, name text)"));
        const QString source = m_dir.filePath(QStringLiteral("stopped.csv"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray text;
        // About 59 MB of rows, so that the copy is still running when the stop reaches it.
        for (int row = 0; row < 2'000'000; ++row)
            text += QByteArray::number(row) + ",a name of some length\n";
        file.write(text);
        file.close();
        std::unique_ptr<DatabaseDriver> driver = s.driver();
        const TableRef stopped{s.schema, QStringLiteral("stopped")};
        // Read before the thread starts. From then on the import has the driver's connection to
        // itself, and this thread uses the driver for nothing but the cancel.
        const QList<ColumnInfo> columns = driver->columns(stopped);
        CsvImportOptions options;
        options.header = false;
        options.targetColumns = QStringList{"id", "name"};
        TransferProgress progress;
        std::exception_ptr failure;
        // An exception that left the thread's function would end the whole program, so it is
        // caught there and handed over. `failure` is read after join(), which makes the access
        // from this thread well ordered.
        std::thread import([&] {
            try {
                importCsv(*driver, source, stopped, columns, options, progress);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // Waits until rows have been counted, so the stop hits a copy under way and not one that
        // has yet to begin.
        QTRY_VERIFY_WITH_TIMEOUT(progress.rows() > 0, 30'000);
        if (throughTheDriver)
            driver->cancelCurrentQuery();
        else
            progress.cancel();
        import.join();
        // An empty pointer means the import ran to its end. The check also has to come before
        // rethrow_exception, which must not be given a null pointer.
        QVERIFY(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const TransferCancelled&) {
            QVERIFY(!throughTheDriver);
        } catch (const DatabaseError& error) {
            QVERIFY(throughTheDriver);
            // Cancelled in a statement, or between two, which spends the connection for the next.
            QVERIFY2(error.kind() == DatabaseError::Kind::queryCancelled ||
                         error.kind() == DatabaseError::Kind::notConnected,
                     qPrintable(error.message()));
        }
        QCOMPARE(s.exec(QStringLiteral("SELECT COUNT(*) FROM stopped")), QStringLiteral("0"));
    }

    // COPY passes by a rule, which an INSERT obeys: such a target is written by statements.
    // A PostgreSQL CSV export reads the rows through COPY and writes their texts: the file must be the
    // one the values would have given, byte for byte, whatever the dialect and the types.
    void aCopiedExportWritesWhatTheValuesWould_data()
    {
        QTest::addColumn<ExportOptions>("options");
        QTest::newRow("defaults") << ExportOptions{};
        // NULL is now spelled like the text of row 10 in the table below, so both ways of writing
        // have to treat that clash alike.
        ExportOptions nullWord;
        nullWord.nullText = QStringLiteral("NULL");
        nullWord.encoding = TextEncoding::utf8WithBOM;
        QTest::newRow("NULL as a word, with a byte-order mark") << nullWord;
        // Swaps the characters that need quoting: the semicolon in row 1 and the apostrophes in
        // rows 2 and 11 now matter to the format, while a comma no longer does.
        ExportOptions semicolons;
        semicolons.dialect.delimiter = QLatin1Char(';');
        semicolons.dialect.quote = QLatin1Char('\'');
        semicolons.header = false;
        QTest::newRow("semicolons and apostrophes, no header") << semicolons;
        // Row 11 holds the text '=x, the same as this NULL text. With the guard off, row 12's =x
        // stays as it is and does not join the clash.
        ExportOptions exact;
        exact.guardFormulas = false;
        exact.nullText = QStringLiteral("'=x");
        QTest::newRow("formulas unguarded, a NULL text like a guarded one") << exact;
        // With the guard left at its default, row 12's =x gets an apostrophe in front and becomes
        // '=x as well. NULL, row 11 and row 12 then meet in one spelling.
        ExportOptions guardedNull;
        guardedNull.nullText = QStringLiteral("'=x");
        QTest::newRow("a NULL text like a guarded one") << guardedNull;
    }

    // Exports one query twice, from the server's texts through exportQuery() and from fetched
    // values through exportRows(), and compares the two files. No expected text is written down,
    // so a new type or value needs just a new row in the table and the row counts adjusted.
    void aCopiedExportWritesWhatTheValuesWould()
    {
        QFETCH(ExportOptions, options);
        if (!m_pgAddress)
            QSKIP("the server is not configured (scripts/test starts it)");
        // The table goes before the type because its column `m` depends on it. The rows cover
        // floats at their limits, NaN and infinities, and texts that start with =, +, - or @,
        // which the formula guard looks at; row 6's -12.5 is a plain number in text form.
        m_pg->exec(QStringLiteral(
            "DROP TABLE IF EXISTS odd; DROP TYPE IF EXISTS mood;"
            "CREATE TYPE mood AS ENUM ('sad', 'happy');"
            "CREATE TABLE odd (id int PRIMARY KEY, t text, f8 float8, f4 float4, b bool, y bytea, u uuid,"
            " n numeric, ts timestamptz, j jsonb, m mood, a int[], i8 int8);"
            "INSERT INTO odd VALUES"
            " (1, 'a,b;c|d\te', 0.1, 0.1, true, '\\x00ff0d0a22', 'A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11',"
            "  12345678901234567890.123456789, '2024-02-29 12:34:56.789+05:30', '{\"k\": \"v\"}', 'happy',"
            "  '{1,2}', -9223372036854775808),"
            " (2, E'quote \" and '' and\\nline\\r\\nbreaks \\\\ back', 1e20, 3.4e38, false, '', NULL, 0, "
            "NULL,"
            "  NULL, 'sad', '{}', 9223372036854775807),"
            " (3, '', 'NaN', '-Infinity', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (4, NULL, 123456789012345680, -0.0, NULL, '\\x5c', NULL, -1.5, NULL, NULL, NULL, NULL, 0),"
            " (5, '=1+1', 1e-7, 1.5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (6, '-12.5', 5e-324, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (7, '+x', 'Infinity', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (8, '  spaced  ', 2.5, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (9, E'\\u00a0nbsp\\u2003', 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (10, 'NULL', -2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (11, '''=x', 3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (12, '=x', 4, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (13, E'Bogot\\u00e1 \\u65e5\\u672c \\U0001F600', 5, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
            "  NULL, NULL, NULL),"
            " (14, E'\\\\N', 6, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
            " (15, '@sum', 7, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"));
        const ConnectionConfig config =
            serverConfig(DatabaseKind::postgresql, *m_pgAddress, m_pgDatabase->name());
        // The bytea output the server is set to must not matter either.
        for (const char* byteaOutput : {"hex", "escape"}) {
            // A setting made on the database counts for sessions that start later, so the driver
            // is created and connected inside the loop, after this statement.
            m_pg->exec(QStringLiteral("ALTER DATABASE \"%1\" SET bytea_output = '%2'")
                           .arg(m_pgDatabase->name(), QLatin1String(byteaOutput)));
            PostgreSQLDriver driver;
            driver.connect(config);
            const QString select = QStringLiteral("SELECT * FROM odd ORDER BY id");
            const TableRef odd{QStringLiteral("public"), QStringLiteral("odd")};

            // Read as texts, through COPY, in batches far smaller than the rows.
            qint64 copied = 0;
            QList<ColumnInfo> described;
            // The column callback fills `described` and the row callback adds up the batches.
            // Together they must give the 15 rows and the same column descriptions as an ordinary
            // query.
            QVERIFY(driver.queryTexts(
                select, 64, [&](const QList<ColumnInfo>& columns) { described = columns; },
                [&](const TextRows& rows) {
                    copied += rows.rowCount();
                    return true;
                }));
            QCOMPARE(copied, qint64(15));
            const ResultSet values = driver.query(select);
            QCOMPARE(described, values.columns());

            const QString throughCopy = m_dir.filePath(QStringLiteral("copied.csv"));
            const QString throughValues = m_dir.filePath(QStringLiteral("values.csv"));
            TransferProgress progress;
            QCOMPARE(exportQuery(driver, select, odd, throughCopy, options, progress), qint64(15));
            QCOMPARE(exportRows(values, driver, odd, throughValues, options, progress), qint64(15));
            QFile a(throughCopy);
            QFile b(throughValues);
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            const QByteArray copiedBytes = a.readAll();
            QCOMPARE(copiedBytes, b.readAll());
            // Two empty files would be equal too. The enum value of row 1 shows that rows were
            // really written.
            QVERIFY(copiedBytes.contains("happy"));
        }
        // The other tests use the same database, so the setting is taken back for the sessions
        // they open.
        m_pg->exec(QStringLiteral("ALTER DATABASE \"%1\" RESET bytea_output").arg(m_pgDatabase->name()));
    }

    // Stopping a copied read stops the server's work: the statement ends long before its rows would, and
    // the connection goes on.
    void aCopiedReadStopsOnTheServer()
    {
        if (!m_pgAddress)
            QSKIP("the server is not configured (scripts/test starts it)");
        PostgreSQLDriver driver;
        driver.connect(serverConfig(DatabaseKind::postgresql, *m_pgAddress, m_pgDatabase->name()));
        qint64 batches = 0;
        // A billion rows of over 100 characters would run far too long to read out. queryTexts()
        // returns true here just as it does for a complete read, so the number of batches is what
        // shows the stop.
        QVERIFY(driver.queryTexts(
            // In the select list the series streams; in FROM it would be gathered whole first.
            QStringLiteral(
                "SELECT g, repeat('x', 100) AS x FROM (SELECT generate_series(1, 1000000000) AS g) s"),
            4096, [](const QList<ColumnInfo>&) {},
            [&](const TextRows&) {
                // Returning false asks for the stop. A second call of this lambda would raise the
                // count to 2 and fail the test.
                ++batches;
                return false;
            }));
        QCOMPARE(batches, qint64(1));
        QVERIFY(driver.isConnected());
        // Rows left over from the stopped copy would get in the way of this query's answer, so a
        // right result shows that the connection was cleared.
        QCOMPARE(driver.query(QStringLiteral("SELECT 2 AS two")).row(0).value(QStringLiteral("two")),
                 DBValue::integer(2));
    }

    // COPY does not fire a table's rules, so an import by copy would skip what the rule does. The
    // rule here logs inserted keys, and the log tells which way the rows were written.
    void aTargetWithARuleIsWrittenByStatements()
    {
        if (!m_pgAddress)
            QSKIP("the server is not configured (scripts/test starts it)");
        const Server s = server(QStringLiteral("postgresql"));
        s.exec(QStringLiteral("DROP TABLE IF EXISTS ruled, ruled_log"));
        s.exec(QStringLiteral("CREATE TABLE ruled (id int PRIMARY KEY, name text)"));
        s.exec(QStringLiteral("CREATE TABLE ruled_log (id int)"));
        // DO ALSO keeps the insert itself and adds a second one: importing keys 1 and 2 puts two
        // rows into `ruled` and two into `ruled_log`.
        s.exec(QStringLiteral("CREATE RULE logged AS ON INSERT TO ruled DO ALSO INSERT INTO ruled_log "
                              "VALUES (NEW.id)"));
        const QString source = m_dir.filePath(QStringLiteral("ruled.csv"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("id,name\n1,a\n2,b\n");
        file.close();
        std::unique_ptr<DatabaseDriver> driver = s.driver();
        const TableRef ruled{s.schema, QStringLiteral("ruled")};
        CsvImportOptions options;
        options.targetColumns = QStringList{"id", "name"};
        TransferProgress progress;
        QCOMPARE(importCsv(*driver, source, ruled, driver->columns(ruled), options, progress), qint64(2));
        // Two log entries mean the rows came as INSERT statements; a copy would have left the log
        // empty although the import returned 2.
        QCOMPARE(s.exec(QStringLiteral("SELECT COUNT(*) FROM ruled_log")), QStringLiteral("2"));
    }
};

// The tests need an event loop but no windows, so this main creates a QCoreApplication and runs
// without a display.
QTEST_GUILESS_MAIN(TestServerTransfer)
#include "tst_servertransfer.moc"
