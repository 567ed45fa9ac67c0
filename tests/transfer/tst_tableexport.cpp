/*
 * Exports a small SQLite table as CSV, JSON, SQL statements and a spreadsheet, then reads the
 * files back with Python or imports them again, so that a mistake in the writer is not hidden by
 * the same mistake in a reader. Other tests feed in bad rows, cancelled transfers and a full disk,
 * and check both the error and what is left behind. init() gives each run a new database file,
 * which the shared driver opens and cleanup() closes. The program also has a second role: main()
 * can run it as a child that exports into a tiny file system for the full-disk test.
 */
#include "transfer/csvimport.h"
#include "transfer/exportwriter.h"
#include "transfer/tableexport.h"

#include "core/databaseerror.h"
#include "drivers/sqlitedriver.h"
#include "support/sqlitefixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

using namespace Tabulon;

namespace {

// Every awkward value a file format has to carry: delimiters, quotes, line breaks, NULL beside the empty
// text and the word NULL, white space at the edges, Unicode, blobs with zero bytes, 64-bit integers,
// decimals kept as text, doubles that need every digit.
const char* hostileFixture = R"sql(
CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, note TEXT, data BLOB, big INTEGER, price TEXT,
                    ratio REAL);
INSERT INTO items VALUES (1, 'plain', 'a,b;c|d	e', X'00FF10', 9223372036854775807, '12345678901234567890.123456789', 0.1);
INSERT INTO items VALUES (2, 'quote "inside"', 'line one
line two', X'', -9223372036854775808, '0.000', -0.0);
INSERT INTO items VALUES (3, '', NULL, NULL, NULL, NULL, NULL);
INSERT INTO items VALUES (4, 'NULL', '  spaced  ', X'0D0A', 0, '-1', 1e308);
INSERT INTO items VALUES (5, 'Bogotá 日本 🙂', 'CR' || char(13) || 'only', X'22', 42, '3', 2.5);
CREATE TABLE copy (id INTEGER PRIMARY KEY, name TEXT, note TEXT, data BLOB, big INTEGER, price TEXT,
                   ratio REAL);
)sql";

// Each row of a table as SQLite's own exact text of every value (quote() keeps the storage class and
// every byte), in key order.
QStringList exactRows(const QString& path, const QString& table)
{
    // Reads through SQLite's C interface on a second connection, not through the driver under
    // test, so a value the driver both writes and reads wrongly still shows.
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // quote() turns a NULL into the word NULL; a plain NULL in the chain of || would make the
    // whole row NULL. The text 'NULL' of row 4 keeps its quotes and an empty blob shows as X'', so
    // the cases stay apart.
    const QByteArray sql =
        QStringLiteral("SELECT quote(id)||' '||quote(name)||' '||quote(note)||' '||quote(data)||"
                       "' '||quote(big)||' '||quote(price)||' '||quote(ratio) FROM %1 ORDER BY id")
            .arg(table)
            .toUtf8();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    QStringList rows;
    // SQLite owns the returned text and may free it at the next step, so it is copied into a
    // QString within the loop.
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
    // The statement goes first: sqlite3_close() refuses to close a connection that still has one
    // open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Runs a Python script on the file, the independent reader of the exported formats; returns its output.
QString python(const QString& script, const QString& file)
{
    // A missing interpreter is an error and not a skip, since without it the exported files would
    // go unchecked.
    const QString interpreter = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (interpreter.isEmpty())
        throw std::runtime_error("python3 is needed to read the exports back");
    QProcess process;
    // The arguments go to the process directly, with no shell between, so neither the script nor
    // the path needs quoting. The script finds the path in sys.argv[1].
    process.start(interpreter, {QStringLiteral("-c"), script, file});
    process.waitForFinished(30000);
    // A script that fails, for instance because the file is not valid JSON, ends with a code other
    // than 0; its traceback then becomes the error's text.
    if (process.exitCode() != 0)
        throw std::runtime_error(process.readAllStandardError().toStdString());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Run as a child in a mount namespace of its own, with a small memory file system at `folder`: writes
// an export bigger than that file system and prints what the export said.
int exportIntoFullFolder(const QString& folder, ExportFormat format)
{
    // The result is the child's exit code, and success is the export failing: 0 when it reported
    // an ExportError, 1 when it went through. aFullDiskIsNamed() expects 0.
    ResultSetBuilder rows({ColumnInfo{QStringLiteral("text"), QStringLiteral("TEXT"), false, true}});
    const DBValue line = DBValue::text(QString(1000, QLatin1Char('x')));
    // 2000 rows of 1000 characters are about 2 MB, well beyond the 256 KiB the file system holds.
    for (int row = 0; row < 2000; ++row) {
        rows.beginRow();
        rows.setValue(0, line);
    }
    ExportOptions options;
    options.format = format;
    // Not connected to a database: the rows are already in memory, and exportRows() just needs a
    // driver to pass along.
    SQLiteDriver driver;
    TransferProgress progress;
    try {
        exportRows(rows.finish(), driver, TableRef{},
                   folder + QStringLiteral("/full.") + fileExtension(format), options, progress);
    } catch (const ExportError& error) {
        // Written without a line break or any other output, because the parent compares everything
        // the child prints with the expected message.
        std::fputs(error.description().toUtf8().constData(), stdout);
        return 0;
    }
    return 1;
}

} // namespace

// One object runs all the tests, so the driver and the temporary folder are shared. What keeps the
// tests apart is init(), which QtTest calls before each test function and each of its data rows.
class TestTableExport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept beside the driver so that exactRows() can open the same database file by a connection
    // of its own.
    QString m_path;
    SQLiteDriver m_driver;
    // Numbers the database files, as they all lie in one folder: the first is export-1.sqlite, the
    // next export-2.sqlite. A test thus starts from the fixture and not from the tables of the one
    // before.
    int m_fixtures = 0;

    // Ordering by id fixes which line or record a row lands on, which the tests rely on when they
    // pick rows by position. The result is the number of rows without a header.
    qint64 exportItems(const QString& target, ExportOptions options)
    {
        TransferProgress progress;
        return exportQuery(m_driver, QStringLiteral("SELECT * FROM items ORDER BY id"),
                           TableRef{QStringLiteral("main"), QStringLiteral("items")}, target, options,
                           progress);
    }

private slots:
    // Leaves the driver connected to a new file that holds the filled `items` and the empty
    // `copy`. Tests may add tables or rows freely, as the next run does not see them.
    void init()
    {
        m_path = Testing::makeSQLiteFile(m_dir, QStringLiteral("export-%1.sqlite").arg(++m_fixtures),
                                         hostileFixture);
        ConnectionConfig config;
        config.filePath = m_path;
        m_driver.connect(config);
    }
    // QtTest calls this after a failed test too, so the next init() finds the driver disconnected.
    void cleanup() { m_driver.disconnect(); }

    void csvReadsBackWithAnIndependentParser()
    {
        const QString target = m_dir.filePath(QStringLiteral("items.csv"));
        QCOMPARE(exportItems(target, ExportOptions{}), qint64(5));
        // newline='' hands line breaks to Python's csv module as they are. Without it Python would
        // turn the lone carriage return in row 5 into a line feed before the parser saw it.
        const QString rows =
            python(QStringLiteral("import csv,json,sys\n"
                                  "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                  "  print(json.dumps(list(csv.reader(f))))"),
                   target);
        const QJsonArray array = QJsonDocument::fromJson(rows.toUtf8()).array();
        // Five rows and the header. With the header at index 0, array[1] is the row whose id is 1,
        // and the second index is the column, from 0 for id to 6 for ratio.
        QCOMPARE(array.size(), 6);
        QCOMPARE(array[0].toArray().first().toString(), QStringLiteral("id"));
        QCOMPARE(array[1].toArray()[2].toString(), QStringLiteral("a,b;c|d\te"));
        // Blobs are written as \x and lower-case hex digits, so X'00FF10' comes back as this text.
        QCOMPARE(array[1].toArray()[3].toString(), QStringLiteral("\\x00ff10"));
        QCOMPARE(array[1].toArray()[4].toString(), QStringLiteral("9223372036854775807"));
        QCOMPARE(array[1].toArray()[5].toString(), QStringLiteral("12345678901234567890.123456789"));
        QCOMPARE(array[2].toArray()[1].toString(), QStringLiteral("quote \"inside\""));
        QCOMPARE(array[2].toArray()[2].toString(), QStringLiteral("line one\nline two"));
        QCOMPARE(array[4].toArray()[3].toString(), QStringLiteral("\\x0d0a"));
        QCOMPARE(array[5].toArray()[1].toString(), QStringLiteral("Bogotá 日本 🙂"));
        QCOMPARE(array[5].toArray()[2].toString(), QStringLiteral("CR\ronly"));

        // NULL is an empty field and the empty text a quoted one, so the two stay apart in the file.
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A plain split does not know about quotes, so row 2 with its line break takes lines[2]
        // and lines[3], and row 3 is lines[4]. There "" is the empty name, and the five commas
        // after it bring five empty fields for the NULLs.
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY2(lines[4].startsWith("3,\"\",,,,,"), lines[4].constData());
    }

    void csvKeepsSpreadsheetsFromRunningFormulas_data()
    {
        // `expression` is SQL, which is why apostrophes are doubled in it. `guarded` and `exact`
        // are the field's bytes in the file with the guard on and off, including any quotes the
        // format needs.
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QByteArray>("guarded");
        QTest::addColumn<QByteArray>("exact");
        QTest::newRow("=") << "'=1+2'" << QByteArray("'=1+2") << QByteArray("=1+2");
        QTest::newRow("= link") << "'=HYPERLINK(''http://example.test/'')'"
                                << QByteArray("'=HYPERLINK('http://example.test/')")
                                << QByteArray("=HYPERLINK('http://example.test/')");
        QTest::newRow("@") << "'@SUM(A1:A9)'" << QByteArray("'@SUM(A1:A9)") << QByteArray("@SUM(A1:A9)");
        QTest::newRow("+") << "'+cmd|''/C calc''!A0'" << QByteArray("'+cmd|'/C calc'!A0")
                           << QByteArray("+cmd|'/C calc'!A0");
        // Starts like a number but is not one as a whole, so it is guarded, unlike -12.50 further
        // down.
        QTest::newRow("-") << "'-2+3'" << QByteArray("'-2+3") << QByteArray("-2+3");
        // A leading tab needs quotes only while nothing stands in front of it.
        QTest::newRow("tab") << "char(9) || '=1'" << QByteArray("'\t=1") << QByteArray("\"\t=1\"");
        // A carriage return needs quotes wherever it stands in a field, so both forms have them.
        // The guard's apostrophe goes inside the quotes, as it is part of the field's text.
        QTest::newRow("carriage return")
            << "char(13) || '=1'" << QByteArray("\"'\r=1\"") << QByteArray("\"\r=1\"");
        // Numbers, and text that is just a signed number, read the same either way.
        QTest::newRow("signed decimal text") << "'-12.50'" << QByteArray("-12.50") << QByteArray("-12.50");
        QTest::newRow("exponent text") << "'+3e5'" << QByteArray("+3e5") << QByteArray("+3e5");
        QTest::newRow("negative integer") << "-5" << QByteArray("-5") << QByteArray("-5");
        // The literal is too large for a double, so SQLite makes it negative infinity. It is a
        // number and not text, and its minus sign brings no guard.
        QTest::newRow("negative infinity") << "-1e999" << QByteArray("-Infinity") << QByteArray("-Infinity");
        // What counts is how the text begins; an equals sign further in starts no formula.
        QTest::newRow("= inside") << "'a=b'" << QByteArray("a=b") << QByteArray("a=b");
    }

    // Selects one expression as a single row and exports it with the guard on and off. The whole
    // file is compared, so stray quotes or line ends would show as well.
    void csvKeepsSpreadsheetsFromRunningFormulas()
    {
        QFETCH(QString, expression);
        QFETCH(QByteArray, guarded);
        QFETCH(QByteArray, exact);
        // The column name comes from the database too, and is guarded alike.
        const QString sql = QStringLiteral("SELECT %1 AS \"=name\"").arg(expression);
        for (const bool guard : {true, false}) {
            const QString target =
                m_dir.filePath(guard ? QStringLiteral("guarded.csv") : QStringLiteral("exact.csv"));
            ExportOptions options;
            options.guardFormulas = guard;
            TransferProgress progress;
            QCOMPARE(exportQuery(m_driver, sql, TableRef{}, target, options, progress), qint64(1));
            QFile file(target);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A header line and one row, both ended by CR LF. For the first data row the guarded
            // file is '=name, then '=1+2, and the exact one is =name, then =1+2.
            const QByteArray expected =
                (guard ? QByteArray("'=name\r\n") + guarded : QByteArray("=name\r\n") + exact) + "\r\n";
            QCOMPARE(file.readAll(), expected);
        }
    }

    // A CSV written from the values' texts guards the same fields as one written from the values.
    void formulasReadTheSameFromTextAndBytes_data()
    {
        QTest::addColumn<QString>("text");
        // Many of these stop partway through a number or run past its end: -1.5e+ lacks its
        // exponent, +3e5x has a letter too many, --1 a second sign. Such places are where two
        // separate scanners would be likeliest to disagree.
        for (const char* text : {"", "=", "@", "+", "-", "+1", "-1.", "-1.5", "-1.5e", "-1.5e+", "-1.5e+3",
                                 "+3e5", "+3e5x", "-.5", "--1", "-1-", "\t=1", "\r", "a=b", " =1", "-1e-7"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }

    void formulasReadTheSameFromTextAndBytes()
    {
        QFETCH(QString, text);
        const QByteArray bytes = text.toUtf8();
        // Compares the overload for UTF-8 bytes with the one for QString. It asks for the same
        // answer from both and not for a certain one; the expected guarding is in the test above.
        QCOMPARE(readsAsFormula(QByteArrayView(bytes)), readsAsFormula(text));
    }

    void jsonKeepsTypesAndEveryDigit_data()
    {
        // `lines` picks between the two JSON formats. They must read back as the same rows, so the
        // expected values are written once.
        QTest::addColumn<bool>("lines");
        QTest::newRow("array") << false;
        QTest::newRow("one object per line") << true;
    }

    void jsonKeepsTypesAndEveryDigit()
    {
        QFETCH(bool, lines);
        const QString target = m_dir.filePath(QStringLiteral("items.json"));
        ExportOptions options;
        options.format = lines ? ExportFormat::jsonLines : ExportFormat::json;
        QCOMPARE(exportItems(target, options), qint64(5));
        // Python's json keeps integers exact, so the 64-bit limits are checked digit for digit.
        const QString read = python(QStringLiteral("import json,sys\n"
                                                   "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                                   "rows = json.loads(text) if text.startswith('[') else "
                                                   "[json.loads(l) for l in text.splitlines()]\n"
                                                   "for r in rows: print(repr([r[k] for k in r]))"),
                                    target);
        // repr writes a line break as \n within the quotes, so row 2 still takes one line of
        // output and the split gives one entry per row.
        const QStringList shown = read.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(shown.size(), 5);
        // One backslash in the value is two in repr's output and four in this literal. The price
        // has quotes because it is TEXT in the table; as a JSON number it could lose digits in
        // readers that use doubles.
        QCOMPARE(shown[0], QStringLiteral("[1, 'plain', 'a,b;c|d\\te', '\\\\x00ff10', 9223372036854775807, "
                                          "'12345678901234567890.123456789', 0.1]"));
        // The empty blob is a bare \x and so differs from NULL, which the next row shows as None.
        // The fixture's -0.0 is expected back as 0.0.
        QCOMPARE(shown[1], QStringLiteral("[2, 'quote \"inside\"', 'line one\\nline two', '\\\\x', "
                                          "-9223372036854775808, '0.000', 0.0]"));
        QCOMPARE(shown[2], QStringLiteral("[3, '', None, None, None, None, None]"));
        QCOMPARE(shown[3], QStringLiteral("[4, 'NULL', '  spaced  ', '\\\\x0d0a', 0, '-1', 1e+308]"));
    }

    // Reads `items` but names `copy` as the table, so the statements in the file fill the empty
    // copy. Comparing by exactRows() then checks the storage classes as well as the values.
    void sqlStatementsRecreateTheRows()
    {
        const QString target = m_dir.filePath(QStringLiteral("items.sql"));
        ExportOptions options;
        options.format = ExportFormat::sqlInsert;
        TransferProgress progress;
        QCOMPARE(exportQuery(m_driver, QStringLiteral("SELECT * FROM items ORDER BY id"),
                             TableRef{QStringLiteral("main"), QStringLiteral("copy")}, target, options,
                             progress),
                 qint64(5));
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The whole file runs in one call, with no splitting, so the statement ends written by the
        // export must be right as they stand.
        m_driver.execute(QString::fromUtf8(file.readAll()));
        QCOMPARE(exactRows(m_path, QStringLiteral("copy")), exactRows(m_path, QStringLiteral("items")));
    }

    void anImportOfTheExportedCsvRecreatesTheRows()
    {
        const QString target = m_dir.filePath(QStringLiteral("round.csv"));
        QCOMPARE(exportItems(target, ExportOptions{}), qint64(5));

        // Taken from `copy`, where the rows will go. The CSV holds just text, and these columns
        // tell the import what to make of it.
        const QList<ColumnInfo> columns =
            m_driver.columns(TableRef{QStringLiteral("main"), QStringLiteral("copy")});
        // The import below runs on the header and dialect found by the preview, so the test covers
        // the detection together with the import.
        const CsvPreview preview = previewCsv(target, TextEncoding::utf8, std::nullopt);
        QVERIFY(preview.header);
        QCOMPARE(preview.dialect.delimiter, QLatin1Char(','));
        CsvImportOptions options;
        options.header = preview.header;
        options.dialect = preview.dialect;
        // With a header found, the first record is the list of column names, and its order is that
        // of the fields in the file.
        options.targetColumns = preview.records.first().fields;
        TransferProgress progress;
        QCOMPARE(importCsv(m_driver, target, TableRef{QStringLiteral("main"), QStringLiteral("copy")},
                           columns, options, progress),
                 qint64(5));
        // The columns are declared, so every value gets its storage class back.
        QCOMPARE(exactRows(m_path, QStringLiteral("copy")), exactRows(m_path, QStringLiteral("items")));
    }

    void aBadRowStopsTheImportNamingItsLineAndNothingIsWritten_data()
    {
        QTest::addColumn<QString>("badLine");
        QTest::addColumn<QString>("reason");
        QTest::newRow("refused by the database") << QStringLiteral("5000,-1") << QStringLiteral("CHECK");
        QTest::newRow("wrong number of fields") << QStringLiteral("5000") << QStringLiteral("1 fields");
        QTest::newRow("unclosed quote") << QStringLiteral("5000,\"7") << QStringLiteral("never closed");
    }

    void aBadRowStopsTheImportNamingItsLineAndNothingIsWritten()
    {
        QFETCH(QString, badLine);
        QFETCH(QString, reason);
        // Can be created without a DROP, as each data row gets a database file of its own from
        // init().
        m_driver.execute(
            QStringLiteral("CREATE TABLE stock (id INTEGER PRIMARY KEY, qty INTEGER CHECK (qty >= 0))"));
        const QString target = m_dir.filePath(QStringLiteral("stock.csv"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("id,qty\n");
        // A good line has its own number as the key, from 2 to 6000, so a row and its place in the
        // file are easy to match. The bad line is the exception.
        for (int line = 2; line <= 6000; ++line)
            file.write(line == 5000 ? badLine.toUtf8() + '\n' : QByteArray::number(line) + ",1\n");
        file.close();

        CsvImportOptions options;
        options.targetColumns = QStringList{"id", "qty"};
        TransferProgress progress;
        try {
            importCsv(m_driver, target, TableRef{QStringLiteral("main"), QStringLiteral("stock")},
                      m_driver.columns(TableRef{QStringLiteral("main"), QStringLiteral("stock")}), options,
                      progress);
            QFAIL("the import went through");
        } catch (const ImportError& error) {
            QCOMPARE(error.line(), qint64(5000));
            QVERIFY2(error.description().contains(QStringLiteral("Line 5000")),
                     qPrintable(error.description()));
            QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
        }
        // The 4998 good rows before the bad line must not remain either.
        QCOMPARE(m_driver.query(QStringLiteral("SELECT COUNT(*) FROM stock")).value(0, 0)->integerValue(), 0);
    }

    // Each row reaches SQLite alone: the refused one is named wherever it falls, a key that an earlier line
    // of the same file holds included, and the table takes the next import as if nothing had happened.
    void aRefusedRowIsNamedWhereverItFalls_data()
    {
        QTest::addColumn<int>("badLine");
        QTest::addColumn<QByteArray>("badRecord");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the first row") << 2 << QByteArray("2,-1") << QStringLiteral("CHECK");
        QTest::newRow("the row after 200") << 202 << QByteArray("202,-1") << QStringLiteral("CHECK");
        QTest::newRow("a key the file held before") << 3000 << QByteArray("10,1") << QStringLiteral("UNIQUE");
        QTest::newRow("the last row") << 6000 << QByteArray("6000,-1") << QStringLiteral("CHECK");
    }

    void aRefusedRowIsNamedWhereverItFalls()
    {
        QFETCH(int, badLine);
        QFETCH(QByteArray, badRecord);
        QFETCH(QString, reason);
        m_driver.execute(
            QStringLiteral("CREATE TABLE stock (id INTEGER PRIMARY KEY, qty INTEGER CHECK (qty >= 0))"));
        const TableRef stock{QStringLiteral("main"), QStringLiteral("stock")};
        const auto writeFile = [this](const QString& name, int badLine, const QByteArray& badRecord) {
            const QString target = m_dir.filePath(name);
            QFile file(target);
            if (!file.open(QIODevice::WriteOnly))
                throw std::runtime_error("cannot write the CSV file");
            file.write("id,qty\n");
            for (int line = 2; line <= 6000; ++line)
                file.write(line == badLine ? badRecord + '\n' : QByteArray::number(line) + ",1\n");
            return target;
        };
        CsvImportOptions options;
        options.targetColumns = QStringList{"id", "qty"};
        TransferProgress progress;
        try {
            importCsv(m_driver, writeFile(QStringLiteral("bad.csv"), badLine, badRecord), stock,
                      m_driver.columns(stock), options, progress);
            QFAIL("the import went through");
        } catch (const ImportError& error) {
            QCOMPARE(error.line(), qint64(badLine));
            QVERIFY2(error.description().startsWith(
                         QStringLiteral("Line %1 could not be imported: ").arg(badLine)),
                     qPrintable(error.description()));
            QVERIFY2(error.description().contains(reason), qPrintable(error.description()));
        }
        QCOMPARE(m_driver.query(QStringLiteral("SELECT COUNT(*) FROM stock")).value(0, 0)->integerValue(), 0);

        QCOMPARE(importCsv(m_driver, writeFile(QStringLiteral("good.csv"), 0, {}), stock,
                           m_driver.columns(stock), options, progress),
                 qint64(5999));
        QCOMPARE(m_driver.query(QStringLiteral("SELECT COUNT(*) FROM stock")).value(0, 0)->integerValue(),
                 5999);
    }

    // What the table can't take at all is no one line's fault: the import stops before any row with the
    // database's reason.
    void anImportIntoColumnsTheTableRefusesNamesNoLine()
    {
        // SQLite computes `b` itself and refuses an INSERT that names it, whatever the values are.
        m_driver.execute(
            QStringLiteral("CREATE TABLE doubled (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED)"));
        const TableRef doubled{QStringLiteral("main"), QStringLiteral("doubled")};
        const QString target = m_dir.filePath(QStringLiteral("doubled.csv"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("a,b\n1,2\n2,4\n");
        file.close();
        CsvImportOptions options;
        options.targetColumns = QStringList{"a", "b"};
        TransferProgress progress;
        try {
            importCsv(m_driver, target, doubled, m_driver.columns(doubled), options, progress);
            QFAIL("the import went through");
        } catch (const ImportError& error) {
            // 0 stands for no line, since lines of a file count from 1.
            QCOMPARE(error.line(), qint64(0));
            QVERIFY2(error.description().contains(QStringLiteral("generated column")),
                     qPrintable(error.description()));
        }
        QCOMPARE(m_driver.query(QStringLiteral("SELECT COUNT(*) FROM doubled")).value(0, 0)->integerValue(),
                 0);
    }

    void aCancelledOrFailedExportLeavesNoFile()
    {
        // An older file under the chosen name survives a cancelled export untouched.
        const QString target = m_dir.filePath(QStringLiteral("cancelled.csv"));
        QFile older(target);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("older");
        older.close();
        // Adds the keys 100 to 30000, clear of the fixture's 1 to 5, so that there is a long
        // export to cut short.
        m_driver.execute(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 30000) INSERT INTO items (id, name) SELECT i, 'x' FROM n"));
        // Both formats write to the same name, so the older file has to survive twice. The file
        // extension plays no part here; the options choose the format.
        for (const ExportFormat format : {ExportFormat::csv, ExportFormat::xlsx}) {
            ExportOptions options;
            options.format = format;
            TransferProgress progress;
            // Asked for before the export begins, which makes the moment of the stop the same in
            // each run.
            progress.cancel();
            QVERIFY_THROWS_EXCEPTION(TransferCancelled,
                                     exportQuery(m_driver, QStringLiteral("SELECT * FROM items"),
                                                 TableRef{QStringLiteral("main"), QStringLiteral("items")},
                                                 target, options, progress));
            QVERIFY(progress.rows() < 30000); // it stopped after the first batch
            QVERIFY(older.open(QIODevice::ReadOnly));
            QCOMPARE(older.readAll(), QByteArray("older"));
            older.close();
            // The pattern would also find a partly written file beside the target whose name
            // starts the same way, so the listing shows that none was left.
            QCOMPARE(QDir(m_dir.path()).entryList({"cancelled*"}, QDir::Files), QStringList{"cancelled.csv"});
        }

        // A statement the database refuses leaves nothing either.
        const QString failed = m_dir.filePath(QStringLiteral("failed.csv"));
        TransferProgress progress;
        // The table does not exist, so the database's own error comes through and not an
        // ExportError.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, exportQuery(m_driver, QStringLiteral("SELECT * FROM missing"),
                                                            TableRef{}, failed, ExportOptions{}, progress));
        QVERIFY(!QFile::exists(failed));
    }

    void spreadsheetHoldsEveryRow()
    {
        const QString target = m_dir.filePath(QStringLiteral("items.xlsx"));
        ExportOptions options;
        options.format = ExportFormat::xlsx;
        QCOMPARE(exportItems(target, options), qint64(5));
        // An xlsx file is a zip archive of XML parts. Text cells can stand in the sheet itself or
        // in a shared table of strings, so the script looks in the shared table when there is one
        // and in the sheet when not.
        const QString read =
            python(QStringLiteral("import zipfile,sys,re\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "s = z.read('xl/worksheets/sheet1.xml').decode()\n"
                                  "print(len(re.findall('<row ', s)))\n"
                                  "print('9223372036854775807' in z.read('xl/sharedStrings.xml').decode()"
                                  " if 'xl/sharedStrings.xml' in z.namelist() else "
                                  "'9223372036854775807' in s)"),
                   target);
        // The header and five rows; the 64-bit integer is kept as text, whole.
        QCOMPARE(read.split(QLatin1Char('\n'), Qt::SkipEmptyParts), (QStringList{"6", "True"}));
    }

    void aFullDiskIsNamed_data()
    {
        QTest::addColumn<ExportFormat>("format");
        QTest::newRow("CSV") << ExportFormat::csv;
        QTest::newRow("JSON") << ExportFormat::json;
    }

    // Starts this same program again inside new user and mount namespaces, where it may mount a
    // file system without being root. The mount is seen by the child alone and goes away with it,
    // so the folder stays empty on this side and the check rests on what the child prints.
    void aFullDiskIsNamed()
    {
        QFETCH(ExportFormat, format);
        // A real full disk: a 256 KiB memory file system, mounted in a namespace of the child's own.
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            QSKIP("unshare is needed for a file system of a fixed size");
        const QString folder = m_dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(folder));
        QProcess child;
        // The shell gets the folder as $0, this program as $1 and the format's number as $2, so
        // paths need no escaping. exec replaces the shell with the program, whose exit code thus
        // reaches the parent. The child sees four arguments with its own name, which is what
        // main() looks for.
        child.start(unshare, {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("mount -t tmpfs -o size=256k tmpfs \"$0\" || exit 77; "
                                             "exec \"$1\" --export-into-full-folder \"$0\" \"$2\""),
                              folder, QCoreApplication::applicationFilePath(), QString::number(int(format))});
        QVERIFY(child.waitForFinished(30000));
        // 77 comes from the script when the mount fails; the export itself ends with 0 or 1, so
        // the two can't be confused.
        if (child.exitCode() == 77)
            QSKIP("this system lets no namespace mount a file system");
        const QString said = QString::fromUtf8(child.readAllStandardOutput());
        // 0 means the export noticed the full disk. The message must then name the target path the
        // user chose, ending in full.csv or full.json.
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(said, QStringLiteral("Tabulon could not write “%1”: the disk is full.")
                           .arg(folder + QStringLiteral("/full.") + fileExtension(format)));
    }

    void latin1RefusesWhatItCannotWrite()
    {
        const QString target = m_dir.filePath(QStringLiteral("latin.csv"));
        ExportOptions options;
        options.encoding = TextEncoding::latin1;
        // The á in row 5 fits Latin-1, but the Japanese text and the emoji do not. They come in
        // the last row, after four that can be written, and still no file may remain.
        QVERIFY_THROWS_EXCEPTION(ExportError, exportItems(target, options));
        QVERIFY(!QFile::exists(target));
    }
};

// Written out instead of using QTEST_GUILESS_MAIN because the child's arguments must be caught
// before QtTest reads them; it would reject an option it does not know.
int main(int argc, char* argv[])
{
    // Created before either branch: the full-disk test asks it for the path of this program.
    QCoreApplication application(argc, argv);
    // The format travels as the number of its enum value, which holds because parent and child are
    // the same program.
    if (argc == 4 && qstrcmp(argv[1], "--export-into-full-folder") == 0)
        return exportIntoFullFolder(QString::fromLocal8Bit(argv[2]), ExportFormat(std::atoi(argv[3])));
    TestTableExport test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tableexport.moc"
