/*
 * Drives the application model against a small SQLite shop database to check how table structures
 * are read and how foreign keys are walked in both directions. Each test opens the file written by
 * init, selects a table and awaits the returned tasks. The structure is polled for separately,
 * because the keys of a table come from it and it can arrive after the rows. Following a key or
 * opening referencing rows pushes the current view on a trail, and going back must bring that view
 * back with its filters, sort, page and cell. Expected numbers come from the arithmetic of the
 * recursive insert that fills the customers.
 */
#include "persistence/apppreferences.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// A composite key (region), a table that refers to it and to itself (customer), and rows enough for pages.
const char* const shopSQL =
    "CREATE TABLE region (code TEXT NOT NULL, zone INTEGER NOT NULL, label TEXT, PRIMARY KEY (code, zone));"
    "INSERT INTO region VALUES ('eu', 1, 'Europe one'), ('eu', 2, 'Europe two'), ('us', 1, 'America');"
    "CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT, code TEXT, zone INTEGER,"
    " referrer INTEGER REFERENCES customer (id), FOREIGN KEY (code, zone) REFERENCES region (code, zone));"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 250)"
    " INSERT INTO customer SELECT x, printf('c%03d', x), CASE WHEN x % 5 = 0 THEN 'us' ELSE 'eu' END,"
    " CASE WHEN x % 5 = 0 THEN 1 ELSE x % 2 + 1 END, CASE WHEN x > 1 THEN x - 1 END FROM c;"
    "CREATE VIEW eu_customers AS SELECT * FROM customer WHERE code = 'eu';"
    // A key whose values have no exact text: 0.1 + 0.2 is not 0.3, and the grid shows both alike.
    "CREATE TABLE rate (r REAL PRIMARY KEY, label TEXT);"
    "INSERT INTO rate VALUES (0.3, 'three tenths'), (0.1 + 0.2, 'a tenth and two');"
    "CREATE TABLE charge (id INTEGER PRIMARY KEY, r REAL REFERENCES rate (r));"
    "INSERT INTO charge VALUES (1, 0.1 + 0.2), (2, 0.3);";

// Builds the identity that select takes and the assertions compare with. The schema is fixed to
// main, SQLite's name for the database file opened first, so only a view has to state its kind.
TableInfo table(const char* name, TableInfo::Kind kind = TableInfo::Kind::table)
{
    return TableInfo{QStringLiteral("main"), QString::fromUtf8(name), kind};
}

qint64 idOf(const ResultRow& row)
{
    // An absent value becomes a database null before it is read as an integer, so the optional is
    // never dereferenced while empty.
    return row.value(QStringLiteral("id")).value_or(DBValue::null()).integerValue();
}

// The row of the page whose `column` holds `value`.
std::optional<ResultRow> rowWith(const ResultSet& rows, const QString& column, const DBValue& value)
{
    // Searches only the rows already loaded, so the wanted row must be on the current page. The
    // first match wins.
    for (qsizetype index = 0; index < rows.rowCount(); ++index) {
        // Wrapping the wanted value in an optional makes an absent cell compare unequal, where
        // dereferencing it would be undefined.
        if (rows.row(index).value(column) == std::optional<DBValue>(value))
            return rows.row(index);
    }
    return std::nullopt;
}

// True once the loaded structure is the one of the named table. It is false while none is loaded
// or another table's is still held, which makes it fit for repeated polling after a selection.
bool structureOf(const AppModel& model, const char* name)
{
    const std::optional<TableStructure>& structure = model.structureBrowser().structure();
    return structure && structure->table.name == QLatin1String(name);
}

} // namespace

// QTest runs the private slots as tests, except init, which it calls before each test and each
// data row, and the slot ending in _data, which supplies rows to the test of the same name.
class TestStructureBrowsing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void structureWorkspaceFollowsTheSidebar();
    void failedReadIsReportedAndKeptApart();
    void followingAKeyAndBackRestoresTheView();
    void aFollowWhoseTableIsGoneFails();
    void compositeKeysFindTheirRow_data();
    void compositeKeysFindTheirRow();
    void keyWithoutExactTextIsFollowedByItsValue();
    void keysThatCannotBeFollowed();
    void referencingRowsAreCountedByTheWholeKey();

private:
    // Owns the directory that holds the file at m_path. Replacing or destroying it deletes that
    // directory, so the path is valid only until the next init.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Gives each run a fresh file, which matters because two tests drop tables from theirs. A test's
// fixture is a local object, so it is gone before the directory it used is replaced here.
void TestStructureBrowsing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("shop.sqlite"), shopSQL);
}

// Walks through table, view and workspace changes in one session. Selecting keeps the Structure
// workspace open but leaves the SQL workspace for the table one, as the last lines check.
void TestStructureBrowsing::structureWorkspaceFollowsTheSidebar()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->showStructureWorkspace()); // no table yet: nothing to show
    QCOMPARE(f->workspaceMode(), WorkspaceMode::table);

    awaitTask(f->select(table("customer")));
    awaitTask(f->showStructureWorkspace());
    QCOMPARE(f->workspaceMode(), WorkspaceMode::structure);
    QVERIFY(structureOf(*f.model, "customer"));
    const TableStructure& customer = *f->structureBrowser().structure();
    // One key is the composite reference to region, the other is the referrer column pointing back
    // at customer.
    QCOMPARE(customer.foreignKeys.size(), 2);
    QCOMPARE(customer.referencedBy.size(), 1); // itself
    QVERIFY(customer.ddl.startsWith(QLatin1String("CREATE TABLE customer (")));

    // Another table from the sidebar: its structure, still in the Structure workspace, its rows read too.
    awaitTask(f->select(table("region")));
    QCOMPARE(f->workspaceMode(), WorkspaceMode::structure);
    // Awaiting the selection covers the rows, while the structure may land later, hence the
    // polling with a generous limit.
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "region"), 30'000);
    QCOMPARE(f->structureBrowser().structure()->referencedBy.size(), 1);
    // All three regions are loaded although the grid's workspace is not the one showing.
    QCOMPARE(f->shownResult().rows().rowCount(), 3);
    QVERIFY(!f->errorMessage());

    awaitTask(f->select(table("eu_customers", TableInfo::Kind::view)));
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "eu_customers"), 30'000);
    QCOMPARE(f->structureBrowser().structure()->kind, TableInfo::Kind::view);

    awaitTask(f->showTableWorkspace());
    QCOMPARE(f->workspaceMode(), WorkspaceMode::table);
    // Starting from the SQL workspace, a selection must switch the mode, unlike the selections
    // above that stayed in Structure.
    f->showSQLWorkspace();
    awaitTask(f->select(table("customer")));
    QCOMPARE(f->workspaceMode(), WorkspaceMode::table);
}

// Loads a structure successfully first, so that the later checks can tell a cleared structure from
// one that was never there.
void TestStructureBrowsing::failedReadIsReportedAndKeptApart()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("region")));
    QVERIFY(!awaitTask(f->showStructureWorkspace()).failed());
    QVERIFY(structureOf(*f.model, "region"));

    // Dropped by another program: the read fails, says why, and shows no stale structure.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(m_path.toUtf8().constData(), &db), SQLITE_OK);
    // Without an explicit transaction SQLite commits each statement as it finishes, so the model's
    // own connection finds the tables gone at the next read.
    QCOMPARE(sqlite3_exec(db, "DROP VIEW eu_customers; DROP TABLE customer; DROP TABLE region;", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    const Outcome reloaded = awaitTask(f->reloadStructure());
    QVERIFY(reloaded.failed());
    QVERIFY(!f->structureBrowser().structure());
    // A failed read must also end the loading state, or the browser would appear busy for good.
    QVERIFY(!f->structureBrowser().isLoading());
    QVERIFY(f->structureBrowser().errorMessage().contains(QLatin1String("region")));
    // The same text reaches the caller through the outcome and the user through the model.
    QCOMPARE(f->errorMessage(), reloaded.message);
}

// Sets up a view in which nothing has its default value, leaves it by two key steps and checks
// each part again after going back. Filter, extra condition, sort, page, selected cell and grid
// focus are all compared.
void TestStructureBrowsing::followingAKeyAndBackRestoresTheView()
{
    ModelFixture f;
    // Of 250 customers, 200 have code eu, which makes four pages of 50. Page 2, counted from zero,
    // is therefore full.
    f.preferences->setPageSize(50);
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("customer")));
    f->browsedTable().setFilterColumn(QStringLiteral("code"));
    f->browsedTable().setFilterValue(QStringLiteral("eu"));
    // A second condition that every row meets: Back brings it back with the first.
    const QList<FilterCondition> more{
        FilterCondition{QStringLiteral("name"), FilterOperator::isNotNull, QString(), std::nullopt}};
    f->browsedTable().setMoreFilters(more);
    awaitTask(f->applyFilter());
    awaitTask(f->toggleSort(QStringLiteral("name")));
    awaitTask(f->toggleSort(QStringLiteral("name"))); // descending
    awaitTask(f->goToPage(2));
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "customer"), 30'000);
    // Held as a value of its own, since following a key replaces the result the model shows.
    const ResultSet before = f->shownResult().rows();
    QCOMPARE(before.rowCount(), 50);
    // Names are zero-padded, so descending names are descending ids. Pages 0 and 1 use up ids 249
    // to 126, and page 2 starts 124, 123, 122, 121, 119, 118, 117, 116. Row 7 is customer 116,
    // whose referrer is 115.
    const qsizetype cellRow = 7;
    const ResultRow row = before.row(cellRow);
    const ColumnInfo referrer =
        *std::find_if(f->browsedTable().columns().cbegin(), f->browsedTable().columns().cend(),
                      [](const ColumnInfo& c) { return c.name == "referrer"; });
    // The selection made here is part of what going back has to restore.
    f->selectCell(row, referrer);
    QVERIFY(f->canFollowReference(row, QStringLiteral("referrer")));
    QVERIFY(!f->canGoBack());

    const qint64 target = row.value(QStringLiteral("referrer"))->integerValue();
    // The row index goes along so that the trail can put the grid focus back on row 7 later.
    QVERIFY(!awaitTask(f->followReference(row, QStringLiteral("referrer"), cellRow)).failed());
    QCOMPARE(f->browsedTable().table(), table("customer"));
    QCOMPARE(f->browsedTable().filterColumn(), QStringLiteral("id"));
    // A single integer key becomes an ordinary filter on id, written as text. Customer 115 is a
    // multiple of 5 and so has code us: had the old eu filter survived, no row would be found.
    QCOMPARE(f->browsedTable().filterValue(), QString::number(target));
    QVERIFY(f->browsedTable().moreFilters().isEmpty());
    QCOMPARE(f->browsedTable().page(), 0);
    QVERIFY(!f->browsedTable().sort());
    QCOMPARE(f->shownResult().rows().rowCount(), 1);
    QCOMPARE(idOf(f->shownResult().rows().row(0)), target);
    // The cursor lands on the referred row, in the column the key points to.
    QCOMPARE(f->keyTrail().gridFocus(), std::optional(AppModel::GridFocus{0, QStringLiteral("id")}));
    QVERIFY(f->canGoBack());

    // A second step, then back twice: each step returns exactly where it was.
    const ResultRow referred = f->shownResult().rows().row(0);
    awaitTask(f->followReference(referred, QStringLiteral("referrer"), 0));
    // Each customer's referrer is the one before it, so the step from 115 leads to 114.
    QCOMPARE(idOf(f->shownResult().rows().row(0)), target - 1);
    QCOMPARE(f->keyTrail().backStack().size(), 2);
    // Takes off only the latest step, so the view of customer 115 returns and one entry remains
    // for the next call.
    QVERIFY(!awaitTask(f->goBack()).failed());
    QCOMPARE(f->browsedTable().filterValue(), QString::number(target));
    QCOMPARE(idOf(f->shownResult().rows().row(0)), target);

    awaitTask(f->goBack());
    QVERIFY(!f->canGoBack());
    QCOMPARE(f->workspaceMode(), WorkspaceMode::table);
    QCOMPARE(f->browsedTable().table(), table("customer"));
    QCOMPARE(f->browsedTable().filterColumn(), QStringLiteral("code"));
    QCOMPARE(f->browsedTable().filterValue(), QStringLiteral("eu"));
    QCOMPARE(f->browsedTable().moreFilters(), more);
    QCOMPARE(f->browsedTable().sort(),
             std::optional(SortState{QStringLiteral("name"), SortDirection::descending}));
    QCOMPARE(f->browsedTable().page(), 2);
    QCOMPARE(f->shownResult().rows().rowCount(), 50);
    // The same customer at the same row index proves that sort, filter and page were applied
    // together again.
    QCOMPARE(idOf(f->shownResult().rows().row(cellRow)), idOf(row));
    QCOMPARE(f->cellSelection().selectedCell(),
             std::optional(CellSelection{QStringLiteral("referrer"), *row.value("referrer")}));
    QCOMPARE(f->keyTrail().gridFocus(),
             std::optional(AppModel::GridFocus{cellRow, QStringLiteral("referrer")}));
}

// Both rows follow the same two-column key, each from a different one of its columns. Either
// column must lead to the match on the whole key.
void TestStructureBrowsing::compositeKeysFindTheirRow_data()
{
    QTest::addColumn<QString>("column");
    // The types declared here must be exactly those named in QFETCH, which is why the ids below
    // are written as qint64.
    QTest::addColumn<qint64>("customer");
    QTest::addColumn<int>("zone");
    // Customer 3 is no multiple of 5, so its code is eu and its zone is 3 % 2 + 1 = 2. Customer 4
    // likewise gets zone 4 % 2 + 1 = 1.
    QTest::newRow("first column, zone 2") << QStringLiteral("code") << qint64(3) << 2;
    QTest::newRow("second column, zone 1") << QStringLiteral("zone") << qint64(4) << 1;
}

void TestStructureBrowsing::aFollowWhoseTableIsGoneFails()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("customer")));
    // The structure must be loaded before the table is dropped, because whether a reference can be
    // followed is decided from it.
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "customer"), 30'000);
    const ResultRow row = f->shownResult().rows().row(1);
    // Also guards the setup: a row without a referrer, such as customer 1, would make the follow
    // do nothing instead of fail.
    QVERIFY(f->canFollowReference(row, QStringLiteral("referrer")));

    // Another program drops the table the key leads to: the follow tells its caller what the open said.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(m_path.toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "DROP VIEW eu_customers; DROP TABLE customer;", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    const Outcome followed = awaitTask(f->followReference(row, QStringLiteral("referrer")));
    QVERIFY(followed.failed());
    QVERIFY2(followed.message.contains(QLatin1String("customer")), qPrintable(followed.message));
    QCOMPARE(f->errorMessage(), followed.message);
}

// Takes one composite key through its whole life: set by following, combined with a user filter,
// removed by Clear and absent again after going back.
void TestStructureBrowsing::compositeKeysFindTheirRow()
{
    QFETCH(QString, column);
    QFETCH(qint64, customer);
    QFETCH(int, zone);
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("customer")));
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "customer"), 30'000);
    const std::optional<ResultRow> row =
        rowWith(f->shownResult().rows(), QStringLiteral("id"), DBValue::integer(customer));
    QVERIFY(row);
    QVERIFY(f->canFollowReference(*row, column));
    awaitTask(f->followReference(*row, column));
    // The whole key filters the table, beside an empty filter, and the row gets the cursor.
    const KeyMatch key{{QStringLiteral("code"), QStringLiteral("zone")},
                       {DBValue::text(QStringLiteral("eu")), DBValue::integer(zone)}};
    QCOMPARE(f->browsedTable().table(), table("region"));
    QCOMPARE(f->browsedTable().keyFilter(), std::optional(key));
    QCOMPARE(f->browsedTable().keyFilterText(), QStringLiteral("Key: code = eu, zone = %1").arg(zone));
    // The key is kept apart from the user's own filter, which stays free for further conditions.
    QCOMPARE(f->browsedTable().filterValue(), QString());
    QCOMPARE(f->shownResult().rows().rowCount(), 1);
    QCOMPARE(f->keyTrail().gridFocus(), std::optional(AppModel::GridFocus{0, QStringLiteral("code")}));
    const ResultRow focused = f->shownResult().rows().row(0);
    QCOMPARE(focused.value(QStringLiteral("zone")), std::optional(DBValue::integer(zone)));
    QCOMPARE(focused.value(QStringLiteral("code")), std::optional(DBValue::text(QStringLiteral("eu"))));
    // The count obeys the key filter too: one region, not three.
    awaitTask(f->countRows());
    QCOMPARE(f->browsedTable().totalRows(), std::optional<qint64>(1));

    // The key holds beside a filter of the user's, until Clear.
    f->browsedTable().setFilterColumn(QStringLiteral("label"));
    // Every region has a label, so this condition alone matches nothing. The empty result shows
    // that the user's filter ran, and the next check that it did not push the key out.
    f->browsedTable().setFilterOperator(FilterOperator::isNull);
    awaitTask(f->applyFilter());
    QCOMPARE(f->shownResult().rows().rowCount(), 0);
    QCOMPARE(f->browsedTable().keyFilter(), std::optional(key));
    awaitTask(f->clearFilter());
    QVERIFY(!f->browsedTable().keyFilter());
    QVERIFY(f->browsedTable().keyFilterText().isEmpty());
    // Clear drops the key along with the filter, so all three regions return.
    QCOMPARE(f->shownResult().rows().rowCount(), 3);

    // Back: the customers as they were, without the key.
    awaitTask(f->goBack());
    QCOMPARE(f->browsedTable().table(), table("customer"));
    QVERIFY(!f->browsedTable().keyFilter());
    // One page of the 250 customers, at the page size this test leaves unset.
    QCOMPARE(f->shownResult().rows().rowCount(), 200);
}

// Two REAL keys differ only in their last bits: 0.1 + 0.2 is stored as about 0.30000000000000004,
// next to 0.3. Matching by displayed text could confuse them, so the label is checked to tell
// which row was found.
void TestStructureBrowsing::keyWithoutExactTextIsFollowedByItsValue()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("charge")));
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "charge"), 30'000);
    for (const qint64 id : {1, 2}) {
        // Needed in each round, because going back at the end of the previous one opens charge
        // again and its structure has to be there before the key can be followed.
        QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "charge"), 30'000);
        const ResultRow row = *rowWith(f->shownResult().rows(), QStringLiteral("id"), DBValue::integer(id));
        QVERIFY(f->canFollowReference(row, QStringLiteral("r")));
        awaitTask(f->followReference(row, QStringLiteral("r")));
        QCOMPARE(f->browsedTable().table(), table("rate"));
        QCOMPARE(f->shownResult().rows().rowCount(), 1);
        QCOMPARE(f->shownResult().rows().row(0).value(QStringLiteral("r")), row.value(QStringLiteral("r")));
        // Charge 1 holds the sum and charge 2 the plain 0.3, the reverse of the order in which the
        // rates were inserted.
        QCOMPARE(f->shownResult().rows().row(0).value(QStringLiteral("label")),
                 std::optional(DBValue::text(id == 1 ? QStringLiteral("a tenth and two")
                                                     : QStringLiteral("three tenths"))));
        awaitTask(f->goBack());
        QCOMPARE(f->browsedTable().table(), table("charge"));
    }
}

// Covers four reasons for refusal: a null value, a column outside any key, staged changes and a
// workspace other than the table one. Customer 2's referrer is the positive case, so each refusal
// can be put down to its own cause.
void TestStructureBrowsing::keysThatCannotBeFollowed()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("customer")));
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "customer"), 30'000);
    const ResultRow first = *rowWith(f->shownResult().rows(), QStringLiteral("id"), DBValue::integer(1));
    const ResultRow second = *rowWith(f->shownResult().rows(), QStringLiteral("id"), DBValue::integer(2));
    QVERIFY(!f->canFollowReference(first, QStringLiteral("referrer"))); // NULL refers to nothing
    QVERIFY(!f->canFollowReference(second, QStringLiteral("name")));    // not a key
    QVERIFY(f->canFollowReference(second, QStringLiteral("referrer")));
    // Calling the follow despite the refusal must be harmless: no filter is set and no step is put
    // on the trail.
    awaitTask(f->followReference(first, QStringLiteral("referrer")));
    QCOMPARE(f->browsedTable().filterValue(), QString()); // nothing happened
    QVERIFY(!f->canGoBack());

    // Staged changes of this table would be dropped by opening another view of it: no following then.
    const ColumnInfo name = f->browsedTable().columns().at(1);
    f->stageEdit(second, name, QStringLiteral("renamed"));
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QVERIFY(!f->canFollowReference(second, QStringLiteral("referrer")));
    // Discarding the edit makes the same reference followable again, so the refusal hung on the
    // staged change alone.
    f->discardPendingChanges();
    QVERIFY(f->canFollowReference(second, QStringLiteral("referrer")));
    // Nor in another workspace.
    awaitTask(f->showStructureWorkspace());
    QVERIFY(!f->canFollowReference(second, QStringLiteral("referrer")));
}

// Goes the opposite way along a key, from a referred row to the rows that point at it. The count
// announced beforehand has to agree with the rows then opened.
void TestStructureBrowsing::referencingRowsAreCountedByTheWholeKey()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("region")));
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "region"), 30'000);
    const ResultRow euTwo = *rowWith(f->shownResult().rows(), QStringLiteral("label"),
                                     DBValue::text(QStringLiteral("Europe two")));
    // Column 2 is the label, which is in no key: selecting any cell of a row is about the row, not
    // the column.
    f->selectCell(euTwo, f->browsedTable().columns().at(2));
    QCOMPARE(f->keyTrail().referencingRows().size(), 1);
    // The entry exists at once, while its count is filled in later. QList's value(0) yields a
    // default entry if the list is empty, so polling cannot read out of range.
    QTRY_VERIFY_WITH_TIMEOUT(f->keyTrail().referencingRows().value(0).count.has_value(), 30'000);
    const AppModel::ReferencingRows entry = f->keyTrail().referencingRows().first();
    QCOMPARE(entry.key.table.name, QStringLiteral("customer"));
    // Customers of eu/2: odd ids that are not multiples of 5.
    qint64 expected = 0;
    // There are 125 odd ids up to 250, of which 25 are multiples of 5, leaving 100. Counting by
    // code alone would give 200, so a key matched only in part shows up.
    for (int id = 1; id <= 250; ++id)
        expected += (id % 5 != 0 && id % 2 == 1) ? 1 : 0;
    QCOMPARE(*entry.count, expected);

    // The argument is the position in the list of referencing rows, whose only entry here is
    // customer.
    awaitTask(f->openReferencingRows(0));
    // Exactly the rows counted: every one of eu/2.
    QCOMPARE(f->browsedTable().table(), table("customer"));
    QCOMPARE(f->browsedTable().keyFilter(),
             std::optional(KeyMatch{{QStringLiteral("code"), QStringLiteral("zone")},
                                    {DBValue::text(QStringLiteral("eu")), DBValue::integer(2)}}));
    QCOMPARE(f->shownResult().rows().rowCount(), expected);
    for (qsizetype index = 0; index < f->shownResult().rows().rowCount(); ++index) {
        const ResultRow customer = f->shownResult().rows().row(index);
        QCOMPARE(customer.value(QStringLiteral("code")), std::optional(DBValue::text(QStringLiteral("eu"))));
        QCOMPARE(customer.value(QStringLiteral("zone")), std::optional(DBValue::integer(2)));
    }
    QVERIFY(f->canGoBack());

    // From there to one customer's region and back twice: each step returns with its own key.
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "customer"), 30'000);
    // All the rows shown share the key eu/2, so whichever customer sits at index 3 leads to the
    // same single region.
    const ResultRow someone = f->shownResult().rows().row(3);
    awaitTask(f->followReference(someone, QStringLiteral("zone"), 3));
    QCOMPARE(f->browsedTable().table(), table("region"));
    QCOMPARE(f->shownResult().rows().rowCount(), 1);
    awaitTask(f->goBack());
    QCOMPARE(f->browsedTable().table(), table("customer"));
    QCOMPARE(f->shownResult().rows().rowCount(), expected);
    // The trail must restore the key filter of the middle view, not just its table.
    QCOMPARE(f->browsedTable().keyFilter()->values,
             (QList<DBValue>{DBValue::text(QStringLiteral("eu")), DBValue::integer(2)}));
    awaitTask(f->goBack());
    QCOMPARE(f->browsedTable().table(), table("region"));
    QVERIFY(!f->browsedTable().keyFilter());
    // The first view had no key filter but did have a selected label cell, and both facts return.
    QCOMPARE(f->cellSelection().selectedCell()->column, QStringLiteral("label"));

    // A row's own references: customer 5 is the referrer of customer 6 only.
    awaitTask(f->select(table("customer")));
    QTRY_VERIFY_WITH_TIMEOUT(structureOf(*f.model, "customer"), 30'000);
    const ResultRow five = *rowWith(f->shownResult().rows(), QStringLiteral("id"), DBValue::integer(5));
    // Selecting customer 5 starts the count for the self-reference, the one key that points at
    // customer.
    f->selectCell(five, f->browsedTable().columns().at(0));
    QTRY_VERIFY_WITH_TIMEOUT(f->keyTrail().referencingRows().value(0).count.has_value(), 30'000);
    QCOMPARE(f->keyTrail().referencingRows().size(), 1);
    QCOMPARE(*f->keyTrail().referencingRows().first().count, 1);
    // The list belongs to the selected row, so clearing the selection must empty it.
    f->cellSelection().setSelectedCell(std::nullopt);
    QVERIFY(f->keyTrail().referencingRows().isEmpty());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file itself.
QTEST_GUILESS_MAIN(TestStructureBrowsing)
#include "tst_structurebrowsing.moc"
