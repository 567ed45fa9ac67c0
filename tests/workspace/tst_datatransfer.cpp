/*
 * Runs table, view and query exports and CSV imports through an AppModel over a real SQLite file,
 * then checks the outcome, the model's messages and the bytes or rows that result. Before each
 * test, a new temporary directory and a database with 450 predictable rows are made, so an import
 * in one test can't change the counts another expects. Model calls return tasks that awaitTask
 * finishes before the next step, while SQL runs are started and then polled until their state and
 * row count settle.
 */
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// Ids run from 1 to 450 and grp follows from id % 3: 1 gives g1, 2 gives g2 and 0 gives NULL, so
// each of the three gets 150 rows. The expected values in the tests below are worked out from this
// rule; changing the row count or the modulus changes them too.
const char* const itemsSQL =
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, grp TEXT);"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 450)"
    " INSERT INTO items SELECT x, 'item ' || x, CASE WHEN x % 3 = 0 THEN NULL ELSE 'g' || (x % 3) END FROM c;"
    "CREATE VIEW some_items AS SELECT * FROM items WHERE id < 10;";

TableInfo table(const char* name, TableInfo::Kind kind = TableInfo::Kind::table)
{
    return TableInfo{QStringLiteral("main"), QString::fromUtf8(name), kind};
}

// Gives the file's lines without their endings, whether LF or CRLF. A file that can't be opened
// gives an empty list, just as an empty file does, so callers notice it through the content they
// compare. Splitting is on raw newlines, so a quoted CSV field holding a line break would count as
// two lines.
QList<QByteArray> fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Text that ends in a newline splits into one extra empty piece: "a\nb\n" gives "a", "b" and
    // "". Only that last piece is dropped, so blank lines inside the file still show up in a
    // comparison.
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

} // namespace

class TestDataTransfer : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;

private slots:
    // Qt Test calls this before every test function. Replacing m_dir destroys the previous
    // QTemporaryDir, which removes its files, so no path may be kept from one test to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_path = makeSQLiteFile(*m_dir, QStringLiteral("items.sqlite"), itemsSQL);
    }

    void exportTakesEveryPageUnderTheSortAndFilter()
    {
        ModelFixture f;
        awaitTask(f->openSQLite(m_path));
        awaitTask(f->select(table("items")));
        // The first toggle sorts by id ascending and the second turns it round, so the export has
        // to follow a sort that differs from the table's natural order.
        awaitTask(f->toggleSort(QStringLiteral("id")));
        awaitTask(f->toggleSort(QStringLiteral("id"))); // descending
        f->browsedTable().setFilterColumn(QStringLiteral("grp"));
        f->browsedTable().setFilterValue(QStringLiteral("g1"));
        awaitTask(f->applyFilter());
        QCOMPARE(f->shownResult().rows().rowCount(), 150); // one page on screen, 150 rows in the filter
        QVERIFY(f->transferActions().canExportTable());

        const QString target = m_dir->filePath(QStringLiteral("g1.csv"));
        const TransferOutcome exported = awaitTask(f->transferActions().exportTable(target, ExportOptions{}));
        QVERIFY2(exported.status == TransferOutcome::Status::done, qPrintable(exported.message));
        QCOMPARE(exported.rows, 150);
        QCOMPARE(exported.message, QStringLiteral("Exported 150 rows to “g1.csv”."));
        QCOMPARE(f->infoMessage(), exported.message);
        QVERIFY(!f->dataTransfer().isRunning());
        const QList<QByteArray> lines = fileLines(target);
        // One header line and 150 rows. In descending order the first g1 row is 448, since 450 % 3
        // is 0 and 449 % 3 is 2, and the last is 1.
        QCOMPARE(lines.size(), 151);
        QCOMPARE(lines[0], QByteArray("id,name,grp"));
        QCOMPARE(lines[1], QByteArray("448,item 448,g1"));
        QCOMPARE(lines[150], QByteArray("1,item 1,g1"));
    }

    void importAddsTheRowsAndReloads()
    {
        ModelFixture f;
        awaitTask(f->openSQLite(m_path));
        awaitTask(f->select(table("items")));
        const QString source = m_dir->filePath(QStringLiteral("more.csv"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The header's order differs from the table's, the first name holds the delimiter inside
        // quotes, and there is a column the table lacks. Splitting on every semicolon would shift
        // the values of that row.
        file.write("name;id;ignored\n\"new; one\";1001;x\nnew two;1002;y\n");
        // Closing writes out QFile's buffer; the preview and the import open the path on their own
        // and could otherwise find it incomplete.
        file.close();

        const CsvPreview preview = previewCsv(source, TextEncoding::utf8, std::nullopt);
        QCOMPARE(preview.dialect.delimiter, QLatin1Char(';'));
        CsvImportOptions options;
        options.dialect = preview.dialect;
        // Targets are matched to the file's columns by position: the first goes to name, the
        // second to id. Nothing fills grp, which the table allows to be NULL.
        options.targetColumns = QStringList{"name", "id", QString()}; // the third column is skipped
        QVERIFY(f->transferActions().canImportIntoTable());
        const TransferOutcome imported = awaitTask(f->transferActions().importCSV(source, options));
        QVERIFY2(imported.status == TransferOutcome::Status::done, qPrintable(imported.message));
        QCOMPARE(imported.rows, 2);
        QCOMPARE(imported.message, QStringLiteral("Imported 2 rows into “items”."));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        // 450 rows plus the 2 imported. No count is asked for here, so the total shows that the
        // import itself refreshed the model.
        QCOMPARE(f->browsedTable().totalRows(), 452);
    }

    void importIsRefusedWhereItCannotGo()
    {
        ModelFixture f;
        awaitTask(f->openSQLite(m_path));
        QVERIFY(!f->transferActions().canImportIntoTable()); // no table
        awaitTask(f->select(table("some_items", TableInfo::Kind::view)));
        QVERIFY(f->transferActions().canExportTable());
        QVERIFY(!f->transferActions().canImportIntoTable()); // a view
        awaitTask(f->select(table("items")));
        QVERIFY(f->transferActions().canImportIntoTable());
        f->stageDelete(f->shownResult().rows().row(0));
        QVERIFY(!f->transferActions().canImportIntoTable()); // staged changes first
        // Started anyway, it does not start, and says nothing: the action is off.
        const TransferOutcome refused = awaitTask(f->transferActions().importCSV(
            m_dir->filePath(QStringLiteral("unread.csv")), CsvImportOptions{}));
        // No test step creates unread.csv. The empty message and the unset error show that the
        // call was turned away quietly, not reported as a file that couldn't be read.
        QCOMPARE(refused.status, TransferOutcome::Status::failed);
        QVERIFY(refused.message.isEmpty());
        QVERIFY(!f->errorMessage());
    }

    void aFailedImportSaysWhyAndKeepsTheTable()
    {
        ModelFixture f;
        awaitTask(f->openSQLite(m_path));
        awaitTask(f->select(table("items")));
        const QString source = m_dir->filePath(QStringLiteral("duplicate.csv"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("id,name\n2000,fine\n1,taken\n");
        file.close();
        CsvImportOptions options;
        // The dialect is left at its default, which has to read this comma-separated file with its
        // header.
        options.targetColumns = QStringList{"id", "name"};
        const TransferOutcome imported = awaitTask(f->transferActions().importCSV(source, options));
        QCOMPARE(imported.status, TransferOutcome::Status::failed);
        QVERIFY2(imported.message.startsWith(QStringLiteral("Line 3 could not be imported")),
                 qPrintable(imported.message));
        QVERIFY(imported.message.endsWith(QStringLiteral("Nothing was imported.")));
        QCOMPARE(f->errorMessage(), imported.message);
        // Counts again in the database; had the row with id 2000 stayed, the total would be 451.
        awaitTask(f->countRows());
        QCOMPARE(f->browsedTable().totalRows(), 450);
    }

    void sqlResultExports()
    {
        ModelFixture f;
        awaitTask(f->openSQLite(m_path));
        f->showSQLWorkspace();
        f->queryTabs().setText(QStringLiteral("SELECT id, name FROM items WHERE id <= 3 ORDER BY id"));
        f->sqlWorkspace().runSQL();
        // runSQL gives nothing to await, so the state and then the rows are polled before the
        // export is asked for.
        QTRY_COMPARE_WITH_TIMEOUT(f->queryRun().state(), AppModel::QueryExecutionState::idle, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(f->shownResult().rows().rowCount(), 3, 30000);
        QVERIFY(f->transferActions().canExportSQLResult());
        const QString target = m_dir->filePath(QStringLiteral("result.json"));
        ExportOptions options;
        options.format = ExportFormat::jsonLines;
        awaitTask(f->transferActions().exportSQLResult(target, options));
        QCOMPARE(fileLines(target),
                 (QList<QByteArray>{R"({"id":1,"name":"item 1"})", R"({"id":2,"name":"item 2"})",
                                    R"({"id":3,"name":"item 3"})"}));
    }

    void rangeExportsOnlyTheChosenCells()
    {
        ModelFixture f;
        awaitTask(f->openSQLite(m_path));
        awaitTask(f->select(table("items")));
        // Rows 3 and 1 of the page (ids 4 and 2) and the columns grp and id, in the order chosen.
        const QList<qsizetype> rows{3, 1};
        const QList<qsizetype> columns{2, 0};
        QVERIFY(f->transferActions().canExportRange(rows, columns));
        // The table has 450 rows, so the highest row index possible is 449; one bad index refuses
        // the whole range even though 3 is valid.
        QVERIFY(!f->transferActions().canExportRange({3, 450}, columns)); // past the page
        QVERIFY(!f->transferActions().canExportRange(rows, {3}));         // no such column
        QVERIFY(!f->transferActions().canExportRange({}, columns));

        const QString csv = m_dir->filePath(QStringLiteral("range.csv"));
        const TransferOutcome exported =
            awaitTask(f->transferActions().exportRange(rows, columns, csv, ExportOptions{}));
        QCOMPARE(exported.status, TransferOutcome::Status::done);
        QCOMPARE(exported.message, QStringLiteral("Exported 2 rows to “range.csv”."));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
        // Row 3 is id 4, and 4 % 3 = 1 gives g1; row 1 is id 2, which gives g2. Sorting the chosen
        // rows or columns into table order would fail here.
        QCOMPARE(fileLines(csv), (QList<QByteArray>{"grp,id", "g1,4", "g2,2"}));

        // SQL INSERT statements name the open table; running them into an empty copy gives the cells back.
        const QString sql = m_dir->filePath(QStringLiteral("range.sql"));
        ExportOptions options;
        options.format = ExportFormat::sqlInsert;
        awaitTask(
            f->transferActions().exportRange({4, 2}, {0, 2}, sql, options)); // ids 5 and 3; 3 has no group
        QFile file(sql);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString statements = QString::fromUtf8(file.readAll());
        QVERIFY2(statements.contains(QStringLiteral("\"items\"")), qPrintable(statements));
        ModelFixture copy;
        // The copy has no name column, so statements that mention that unchosen column would fail
        // when run.
        const QString copyPath = makeSQLiteFile(*m_dir, QStringLiteral("copy.sqlite"),
                                                "CREATE TABLE items (id INTEGER PRIMARY KEY, grp TEXT);");
        awaitTask(copy->openSQLite(copyPath));
        copy->showSQLWorkspace();
        copy->queryTabs().setText(statements);
        copy->sqlWorkspace().runAllStatements();
        QTRY_COMPARE_WITH_TIMEOUT(copy->queryRun().state(), AppModel::QueryExecutionState::idle, 30000);
        QVERIFY2(!copy->errorMessage(), qPrintable(copy->errorMessage().value_or(QString())));
        copy->queryTabs().setText(QStringLiteral("SELECT id, grp FROM items ORDER BY id"));
        copy->sqlWorkspace().runSQL();
        QTRY_COMPARE_WITH_TIMEOUT(copy->shownResult().rows().rowCount(), 2, 30000);
        // The rows were exported as 5 then 3, but the query orders by id, so 3 comes first. Its
        // grp must return as a real NULL, not as text or an empty string.
        QCOMPARE(copy->shownResult().rows().value(0, 0)->description(), QStringLiteral("3"));
        QVERIFY(copy->shownResult().rows().value(0, 1)->isNull());
        QCOMPARE(copy->shownResult().rows().value(1, 0)->description(), QStringLiteral("5"));
        QCOMPARE(copy->shownResult().rows().value(1, 1)->description(), QStringLiteral("g2"));

        // In the SQL workspace the result's cells are the range.
        f->showSQLWorkspace();
        f->queryTabs().setText(QStringLiteral("SELECT name, id FROM items WHERE id IN (7, 8) ORDER BY id"));
        f->sqlWorkspace().runSQL();
        QTRY_COMPARE_WITH_TIMEOUT(f->shownResult().rows().rowCount(), 2, 30000);
        const QString json = m_dir->filePath(QStringLiteral("range.json"));
        options.format = ExportFormat::jsonLines;
        // Row 1 of the result is id 8, and columns 1 and 0 put id ahead of name, the reverse of
        // the SELECT.
        awaitTask(f->transferActions().exportRange({1}, {1, 0}, json, options));
        QCOMPARE(fileLines(json), (QList<QByteArray>{R"({"id":8,"name":"item 8"})"}));
    }
};

// Q_OBJECT is used in a .cpp file here, so the moc output is included below, after the class it
// needs to see.
QTEST_MAIN(TestDataTransfer)
#include "tst_datatransfer.moc"
