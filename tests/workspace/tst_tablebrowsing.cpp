/*
 * Runs the table browsing side of the workspace model against a real SQLite file: selecting,
 * paging, sorting, filtering, counting, restoring a selection and refreshing. init() writes a new
 * database before each run, and a test builds its own ModelFixture on it, opens the file and
 * selects a table before using the controls that need one. Model calls return tasks, so
 * awaitTask() has to finish a call before its effect on browsedTable() or shownResult() is read.
 * The expected numbers follow from the 450 generated rows and the page size of 200 that holds
 * until a test sets another.
 */
#include "core/databaseerror.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// The totals in the tests are derived from this data. x runs from 1 to 450, so grp is NULL for the
// 150 multiples of 3, g1 for the 150 ids that leave 1 and g2 for the 150 that leave 2. The view
// keeps the 225 odd ids. Changing the row count or the grouping changes the expected values
// throughout the tests.
const char* const itemsSQL =
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, grp TEXT);"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 450)"
    " INSERT INTO items SELECT x, 'item ' || x, CASE WHEN x % 3 = 0 THEN NULL ELSE 'g' || (x % 3) END FROM c;"
    "CREATE TABLE other (k TEXT PRIMARY KEY); INSERT INTO other VALUES ('a'), ('b'), ('c');"
    "CREATE VIEW odd_items AS SELECT * FROM items WHERE id % 2 = 1;";

// The schema is fixed to main, SQLite's name for the database file a connection was opened on. A
// view has to be passed with its own kind, as the default says table.
TableInfo table(const char* name, TableInfo::Kind kind = TableInfo::Kind::table)
{
    return TableInfo{QStringLiteral("main"), QString::fromUtf8(name), kind};
}

// Keeps the order of the rows, so first() tells which row leads a page and thereby proves an
// offset or a sort. The id value is dereferenced unchecked: the result must have an integer column
// id, which items and odd_items have and other has not.
QList<qint64> ids(const ResultSet& result)
{
    QList<qint64> values;
    for (qsizetype row = 0; row < result.rowCount(); ++row)
        values << result.row(row).value(QStringLiteral("id"))->integerValue();
    return values;
}

} // namespace

// QtTest pairs filters() with filters_data() by the suffix and runs it once for each row. init()
// comes before each of those runs too, so tables dropped or filled by one test are not seen by the
// next.
class TestTableBrowsing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void selectingATableLoadsItsFirstPage();
    void pagingThroughFourHundredFiftyRows();
    void pageSizeIsReadAtEachLoad();
    void sortCycle();
    void filters_data();
    void filters();
    void clearFilterResetsToTheFirstColumn();
    void severalFilters();
    void tableControlsDoNothingInTheSQLWorkspace();
    void countingAnotherTableLeavesTheTotalAlone();
    void countRowsAsksTheDatabaseAgain();
    void selectionIsStoredAndRestored();
    void restoreNeedsTheSameConnection();
    void connectionKeys();
    void selectSchemaResetsTheSelection();
    void refreshReloadsTablesAndPage();
    void tableWithoutColumnsShowsNothingOfThePreviousTable();
    void failedPageLoadKeepsTheResult();
    void supersededAnswersAreDropped();
    void viewsBrowseButAreReadOnly();

private:
    // Owns the folder that m_path points into, so the path is good until the next init().
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestTableBrowsing::init()
{
    // Assigning the new folder destroys the previous one together with its files. The fixtures
    // that had them open are locals of the tests and are gone by then.
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("items.sqlite"), itemsSQL);
}

void TestTableBrowsing::selectingATableLoadsItsFirstPage()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    QVERIFY(!f->browsedTable().table()); // nothing stored yet for this window
    awaitTask(f->select(table("items")));
    QCOMPARE(f->browsedTable().table(), table("items"));
    QCOMPARE(f->browsedTable().columns().size(), 3);
    QVERIFY(f->browsedTable().columns().first().isPrimaryKey);
    QCOMPARE(f->shownResult().rows().columns(),
             f->browsedTable().columns()); // the table's own column descriptions
    // One page of rows, while the total below counts the whole table. The two are held apart, and
    // later tests change one without the other.
    QCOMPARE(f->shownResult().rows().rowCount(), 200);
    QCOMPARE(f->browsedTable().totalRows(), 450);
    QCOMPARE(f->browsedTable().filterColumn(), QStringLiteral("id"));
    QCOMPARE(f->browsedTable().page(), 0);
    QVERIFY(!f->busy().isBusy());
    QVERIFY(!f->errorMessage());
    QVERIFY(f->canFocusTableFilter());
}

void TestTableBrowsing::pagingThroughFourHundredFiftyRows()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    // Forward is possible while (page + 1) × page size is below the total: 200 < 450 on page 0 and
    // 400 < 450 on page 1, but 600 ≥ 450 on page 2, which holds the last 50 rows.
    QVERIFY(f->canGoForward());
    awaitTask(f->nextPage());
    QCOMPARE(f->browsedTable().page(), 1);
    QCOMPARE(ids(f->shownResult().rows()).first(), 201);
    awaitTask(f->nextPage());
    QCOMPARE(f->browsedTable().page(), 2);
    QCOMPARE(f->shownResult().rows().rowCount(), 50);
    QVERIFY(!f->canGoForward());
    // Made after the first loads, so it counts from page 2 on: nothing for the refused step
    // forward, then three loads for 2 to 1, 1 to 0 and 0 to 0.
    QSignalSpy results(&f->shownResult(), &ShownResult::rowsChanged);
    awaitTask(f->nextPage()); // nothing happens on the last page
    QCOMPARE(f->browsedTable().page(), 2);
    QCOMPARE(results.size(), 0);

    awaitTask(f->previousPage());
    awaitTask(f->previousPage());
    QCOMPARE(f->browsedTable().page(), 0);
    awaitTask(f->previousPage()); // page 0 reloads page 0
    QCOMPARE(f->browsedTable().page(), 0);
    QCOMPARE(results.size(), 3);
    QCOMPARE(ids(f->shownResult().rows()).first(), 1);
}

void TestTableBrowsing::pageSizeIsReadAtEachLoad()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    // A changed preference triggers no load by itself, but canGoForward() reads the new size at
    // once.
    f.preferences->setPageSize(500);
    QCOMPARE(f->shownResult().rows().rowCount(), 200); // the page on screen stays
    QVERIFY(!f->canGoForward());                       // 1 × 500 ≥ 450
    // On page 0 this serves as a plain reload, now with a limit of 500 that takes in all 450 rows.
    awaitTask(f->previousPage());
    QCOMPARE(f->shownResult().rows().rowCount(), 450);
}

void TestTableBrowsing::sortCycle()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    // Leaves page 0 first, so that the return to it after the sort shows.
    awaitTask(f->nextPage());
    awaitTask(f->toggleSort(QStringLiteral("id")));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(f->browsedTable().sort(), (SortState{QStringLiteral("id"), SortDirection::ascending}));
    QCOMPARE(f->browsedTable().page(), 0);
    awaitTask(f->toggleSort(QStringLiteral("id")));
    QCOMPARE(f->browsedTable().sort(), (SortState{QStringLiteral("id"), SortDirection::descending}));
    QCOMPARE(ids(f->shownResult().rows()).first(), 450);
    // Another column starts its own cycle at ascending instead of going on from the descending
    // order of id.
    awaitTask(f->toggleSort(QStringLiteral("name")));
    QCOMPARE(f->browsedTable().sort(), (SortState{QStringLiteral("name"), SortDirection::ascending}));
    // Two more steps on the same column: ascending to descending, then to no sort at all, after
    // which the row with id 1 leads again.
    awaitTask(f->toggleSort(QStringLiteral("name")));
    awaitTask(f->toggleSort(QStringLiteral("name")));
    QVERIFY(!f->browsedTable().sort());
    QCOMPARE(ids(f->shownResult().rows()).first(), 1);
}

void TestTableBrowsing::filters_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<FilterOperator>("op");
    QTest::addColumn<QString>("value");
    // The stored type of a value must match its column's type when QtTest runs, so the totals
    // below are wrapped in qint64 where a bare literal would be an int.
    QTest::addColumn<qint64>("total");
    QTest::newRow("equals") << "name" << FilterOperator::equals << "item 7" << qint64(1);
    // Comparing NULL with g1 gives NULL in SQL, not true, so the 150 rows without a group drop out
    // along with the 150 of g1. What remains is g2.
    QTest::newRow("not equals") << "grp" << FilterOperator::notEquals << "g1" << qint64(150);
    // The underscore stands for exactly one character: item 40 to item 49 match, item 4 and item
    // 400 do not.
    QTest::newRow("like with wildcards") << "name" << FilterOperator::like << "item 4_" << qint64(10);
    QTest::newRow("like adds no wildcards") << "name" << FilterOperator::like << "item" << qint64(0);
    QTest::newRow("is null ignores the value") << "grp" << FilterOperator::isNull << "ignored" << qint64(150);
    QTest::newRow("is not null") << "grp" << FilterOperator::isNotNull << "" << qint64(300);
    QTest::newRow("empty value: unfiltered") << "name" << FilterOperator::equals << "" << qint64(450);
    QTest::newRow("injection is a literal")
        << "name" << FilterOperator::equals << "x' OR '1'='1" << qint64(0);
}

void TestTableBrowsing::filters()
{
    QFETCH(QString, column);
    QFETCH(FilterOperator, op);
    QFETCH(QString, value);
    QFETCH(qint64, total);
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    // Starts from page 1, so that the check for page 0 proves that applying a filter goes back to
    // the start.
    awaitTask(f->nextPage());
    f->browsedTable().setFilterColumn(column);
    f->browsedTable().setFilterOperator(op);
    f->browsedTable().setFilterValue(value);
    awaitTask(f->applyFilter());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->browsedTable().page(), 0);
    QCOMPARE(f->browsedTable().totalRows(), total);
    // Totals above 200 show a full page, so 300 and 450 both give 200 rows here, while 150, 10, 1
    // and 0 are shown whole.
    QCOMPARE(f->shownResult().rows().rowCount(), std::min<qint64>(total, 200));
}

void TestTableBrowsing::clearFilterResetsToTheFirstColumn()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    f->browsedTable().setFilterColumn(QStringLiteral("grp"));
    f->browsedTable().setFilterOperator(FilterOperator::isNull);
    awaitTask(f->applyFilter());
    QCOMPARE(f->browsedTable().totalRows(), 150);
    awaitTask(f->clearFilter());
    // Clearing returns to the state after a selection, with the first column chosen, rather than
    // to an empty column name.
    QCOMPARE(f->browsedTable().filterColumn(), QStringLiteral("id"));
    QCOMPARE(f->browsedTable().filterOperator(), FilterOperator::equals);
    QVERIFY(f->browsedTable().filterValue().isEmpty());
    QVERIFY(!f->browsedTable().activeFilter());
    QCOMPARE(f->browsedTable().totalRows(), 450);
}

void TestTableBrowsing::severalFilters()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    BrowsedTable& browsed = f->browsedTable();
    browsed.setFilterColumn(QStringLiteral("grp"));
    browsed.setFilterOperator(FilterOperator::equals);
    browsed.setFilterValue(QStringLiteral("g1"));
    browsed.setMoreFilters({FilterCondition{QStringLiteral("name"), FilterOperator::like,
                                            QStringLiteral("item 1%"), std::nullopt}});
    awaitTask(f->applyFilter());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(browsed.totalRows(), 39); // 1, 10-19 and 100-199 that leave 1 over 3
    QCOMPARE(f->shownResult().rows().rowCount(), 39);

    // Any one: the rows of g1, and the ones named like item 1%. Pages follow the new count.
    awaitTask(f->nextPage());
    browsed.setFilterJoin(FilterJoin::any);
    awaitTask(f->applyFilter());
    QCOMPARE(browsed.page(), 0);
    // The 39 rows that meet both conditions are in the 150 and in the 111, so they are taken off
    // once: 222.
    QCOMPARE(browsed.totalRows(), 150 + 111 - 39);
    awaitTask(f->nextPage());
    QCOMPARE(f->shownResult().rows().rowCount(), 222 - 200);

    // An incomplete further condition takes no part, and the join alone changes nothing.
    browsed.setMoreFilters(
        {FilterCondition{QStringLiteral("name"), FilterOperator::equals, QString(), std::nullopt}});
    // activeFilter() is what remains after incomplete conditions are left out. The join was set to
    // any above, yet with a single condition left it reads all, so two equal filters don't differ
    // by a join that has no effect.
    const std::optional<FilterState> active = browsed.activeFilter();
    QVERIFY(active);
    QVERIFY(active->more.isEmpty());
    QCOMPARE(active->join, FilterJoin::all);
    QCOMPARE(active->value, QStringLiteral("g1"));
    awaitTask(f->applyFilter());
    QCOMPARE(browsed.totalRows(), 150);

    awaitTask(f->clearFilter());
    QVERIFY(browsed.moreFilters().isEmpty());
    QCOMPARE(browsed.filterJoin(), FilterJoin::all);
    QCOMPARE(browsed.totalRows(), 450);

    // Another table starts without them.
    browsed.setMoreFilters(
        {FilterCondition{QStringLiteral("grp"), FilterOperator::isNull, QString(), std::nullopt}});
    awaitTask(f->select(table("other")));
    QVERIFY(browsed.moreFilters().isEmpty());
    QVERIFY(!browsed.activeFilter());
}

void TestTableBrowsing::tableControlsDoNothingInTheSQLWorkspace()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    f->setWorkspaceMode(WorkspaceMode::sql);
    QSignalSpy results(&f->shownResult(), &ShownResult::rowsChanged);
    awaitTask(f->toggleSort(QStringLiteral("id")));
    // The value is a marker: had clearFilter() acted in the SQL workspace, it would be empty again
    // below.
    f->browsedTable().setFilterValue(QStringLiteral("1"));
    awaitTask(f->applyFilter());
    awaitTask(f->clearFilter());
    QVERIFY(!f->browsedTable().sort());
    QCOMPARE(f->browsedTable().filterValue(), QStringLiteral("1"));
    QCOMPARE(results.size(), 0);
    QVERIFY(!f->canFocusTableFilter());
    QSignalSpy focus(&f.model->browsedTable(), &BrowsedTable::filterFocusRequestChanged);
    f->requestFilterFocus();
    QCOMPARE(focus.size(), 0);
    f->setWorkspaceMode(WorkspaceMode::table);
    f->requestFilterFocus();
    // The request counts up from 0, so 1 means that the call made in the SQL workspace left no
    // trace.
    QCOMPARE(f->browsedTable().filterFocusRequest(), 1);
}

void TestTableBrowsing::countingAnotherTableLeavesTheTotalAlone()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    // Set on the browsed table but not applied, so the total stays at 450 while other is counted.
    // countRows() without an argument takes this filter along even so, and finds the 150 rows
    // without a group.
    f->browsedTable().setFilterColumn(QStringLiteral("grp"));
    f->browsedTable().setFilterOperator(FilterOperator::isNull);
    awaitTask(f->countRows(table("other")));
    QCOMPARE(f->infoMessage(), QStringLiteral("other: 3 rows"));
    QCOMPARE(f->browsedTable().totalRows(), 450);
    // The selected table is counted under the filter in force, and its total follows.
    awaitTask(f->countRows());
    QCOMPARE(f->infoMessage(), QStringLiteral("items: 150 rows"));
    QCOMPARE(f->browsedTable().totalRows(), 150);
}

void TestTableBrowsing::countRowsAsksTheDatabaseAgain()
{
    ModelFixture f;
    // With 500 rows to a page the whole table fits on page 0, so canGoForward() depends on the
    // total alone: 500 ≥ 450 now, 500 < 510 after the recount.
    f.preferences->setPageSize(500);
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    awaitTask(f->countRows());
    QCOMPARE(f->browsedTable().totalRows(), 450);
    QVERIFY(!f->canGoForward());
    // Another client adds rows: the kept count no longer holds, and "Count Rows" finds them.
    makeSQLiteFile(*m_dir, QStringLiteral("items.sqlite"),
                   "WITH RECURSIVE c(x) AS (SELECT 451 UNION ALL SELECT x + 1 FROM c WHERE x < 510)"
                   " INSERT INTO items SELECT x, 'item ' || x, NULL FROM c;");
    awaitTask(f->countRows());
    QCOMPARE(f->browsedTable().totalRows(), 510);
    QCOMPARE(f->infoMessage(), QStringLiteral("items: 510 rows"));
    QVERIFY(f->canGoForward());
}

void TestTableBrowsing::selectionIsStoredAndRestored()
{
    // Shared by both fixtures, it stands for the settings that outlive a window. The first fixture
    // ends with its block, so the second one can know of the selection just through the store.
    auto store = std::make_shared<InMemoryUserDefaults>();
    {
        ModelFixture first(store);
        awaitTask(first->openSQLite(m_path));
        awaitTask(first->select(table("other")));
        QCOMPARE(first.windowState->connectionKey(), QStringLiteral("sqlite:") + m_path);
        QCOMPARE(first.windowState->schemaName(), QStringLiteral("main"));
        QCOMPARE(first.windowState->tableName(), QStringLiteral("other"));
    }
    ModelFixture reopened(store); // the same window identity, as after a relaunch
    // Opening alone brings the table back with its rows and its total; no select() is called here.
    awaitTask(reopened->openSQLite(m_path));
    QCOMPARE(reopened->browsedTable().table(), table("other"));
    QCOMPARE(reopened->shownResult().rows().rowCount(), 3);
    QCOMPARE(reopened->browsedTable().totalRows(), 3);
    QVERIFY(!reopened->busy().isBusy());
}

void TestTableBrowsing::restoreNeedsTheSameConnection()
{
    auto store = std::make_shared<InMemoryUserDefaults>();
    // The copy holds the same tables under the same names, so a restore that went by the table
    // name without the connection key would succeed and fail the test.
    const QString copy = makeSQLiteFile(*m_dir, QStringLiteral("copy.sqlite"), itemsSQL);
    {
        ModelFixture first(store);
        awaitTask(first->openSQLite(m_path));
        awaitTask(first->select(table("other")));
    }
    ModelFixture elsewhere(store);
    awaitTask(elsewhere->openSQLite(copy));
    QVERIFY(!elsewhere->browsedTable().table());
    // A stored table that no longer exists is not restored either.
    {
        // This time the key matches, as the same copy is opened again below, and the missing table
        // alone prevents the restore.
        ModelFixture first(store);
        awaitTask(first->openSQLite(copy));
        awaitTask(first->select(table("items")));
        awaitTask(first->connection().session()->execute(QStringLiteral("DROP TABLE items")));
    }
    ModelFixture afterDrop(store);
    awaitTask(afterDrop->openSQLite(copy));
    QVERIFY(!afterDrop->browsedTable().table());
    QVERIFY(!afterDrop->errorMessage());
}

void TestTableBrowsing::connectionKeys()
{
    ModelFixture f;
    QVERIFY(!f->currentConnectionKey());
    awaitTask(f->openSQLite(m_path));
    QCOMPARE(f->currentConnectionKey(), QStringLiteral("sqlite:") + m_path);
}

void TestTableBrowsing::selectSchemaResetsTheSelection()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    // Sets a selected cell, so that its disappearance with the table can be seen.
    f->selectCell(f->shownResult().rows().row(0), f->browsedTable().columns().first());
    awaitTask(f->selectSchema(SchemaInfo{QStringLiteral("main")}));
    QVERIFY(!f->browsedTable().table());
    QVERIFY(!f->cellSelection().selectedCell());
    QVERIFY(f->shownResult().rows().isEmpty());
    // Unknown rather than 0: with no table selected, nothing has been counted.
    QVERIFY(!f->browsedTable().totalRows());
    QCOMPARE(f->catalog().tables().size(), 3);
    QCOMPARE(f.windowState->schemaName(), QStringLiteral("main"));
    QVERIFY(!f.windowState->tableName());
}

void TestTableBrowsing::refreshReloadsTablesAndPage()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("other")));
    // Goes through the session and past the model, which learns of the new table and row at the
    // refresh.
    awaitTask(f->connection().session()->execute(
        QStringLiteral("CREATE TABLE added (x); INSERT INTO other VALUES ('d')")));
    awaitTask(f->refresh());
    QCOMPARE(f->catalog().tables().size(), 4);
    QCOMPARE(f->shownResult().rows().rowCount(), 4);
    // In the SQL workspace only the table list is reloaded.
    f->setWorkspaceMode(WorkspaceMode::sql);
    awaitTask(f->connection().session()->execute(
        QStringLiteral("CREATE TABLE added2 (x); INSERT INTO other VALUES ('e')")));
    awaitTask(f->refresh());
    QCOMPARE(f->catalog().tables().size(), 5);
    QCOMPARE(f->shownResult().rows().rowCount(), 4);
    // Pending changes hold the refresh back.
    f->setWorkspaceMode(WorkspaceMode::table);
    // The staged delete is a pending change, so refresh() returns without reading. The database
    // has six tables by the end, the catalog still lists five.
    f->stageDelete(f->shownResult().rows().row(0));
    QVERIFY(!f->canRefresh());
    awaitTask(f->connection().session()->execute(QStringLiteral("CREATE TABLE added3 (x)")));
    awaitTask(f->refresh());
    QCOMPARE(f->catalog().tables().size(), 5);
}

void TestTableBrowsing::tableWithoutColumnsShowsNothingOfThePreviousTable()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("other")));
    awaitTask(f->select(table("missing")));
    // The pragma of a missing table answers with no rows, not an error: the page query then fails.
    QCOMPARE(f->errorMessage(), QStringLiteral("no such table: main.missing"));
    QCOMPARE(f->browsedTable().table(), table("missing"));
    QVERIFY(f->browsedTable().columns().isEmpty());
    QVERIFY(f->browsedTable().filterColumn().isEmpty());
    // Nothing of the previous table stays on screen under this one's name.
    QCOMPARE(f->shownResult().rows().rowCount(), 0);
    QVERIFY(!f->browsedTable().isLoading());
    QCOMPARE(f.windowState->tableName(), QStringLiteral("missing"));
    QVERIFY(!f->busy().isBusy());
}

void TestTableBrowsing::failedPageLoadKeepsTheResult()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    awaitTask(f->connection().session()->execute(QStringLiteral("DROP VIEW odd_items; DROP TABLE items")));
    // By the kept total of 450 there is a next page, so the call does query the dropped table. The
    // failure reaches the caller as an Outcome and the window as errorMessage(), while the 200
    // rows stay.
    const Outcome paged = awaitTask(f->nextPage());
    QVERIFY(paged.failed());
    QCOMPARE(paged.message, QStringLiteral("no such table: main.items"));
    QCOMPARE(f->errorMessage(), QStringLiteral("no such table: main.items"));
    QCOMPARE(f->shownResult().rows().rowCount(), 200);
    QCOMPARE(f->browsedTable().totalRows(), 450);
    QVERIFY(!f->busy().isBusy());
    // Sorting, filtering and counting tell their caller the same failure.
    QCOMPARE(awaitTask(f->toggleSort(QStringLiteral("id"))).message,
             QStringLiteral("no such table: main.items"));
    QCOMPARE(awaitTask(f->applyFilter()).message, QStringLiteral("no such table: main.items"));
    const Outcome counted = awaitTask(f->countRows());
    QVERIFY(counted.failed());
    QCOMPARE(counted.message, QStringLiteral("no such table: main.items"));
    QVERIFY(!f->busy().isBusy());
}

void TestTableBrowsing::supersededAnswersAreDropped()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    // Two loads in flight: the later request wins, whatever order the answers come in.
    f->browsedTable().setFilterColumn(QStringLiteral("grp"));
    f->browsedTable().setFilterOperator(FilterOperator::isNull);
    // Started but not awaited, so it is still open when the filter changes and the second request
    // goes out.
    auto first = f->applyFilter();
    f->browsedTable().setFilterOperator(FilterOperator::isNotNull);
    auto second = f->applyFilter();
    // Records each change of the total while both answers come in. Had the first one landed, its
    // 150 would stand in the list before the 300.
    QList<std::optional<qint64>> totals;
    connect(&f.model->browsedTable(), &BrowsedTable::totalRowsChanged, this,
            [&] { totals << f->browsedTable().totalRows(); });
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    QCOMPARE(f->browsedTable().totalRows(), 300);
    QCOMPARE(totals, (QList<std::optional<qint64>>{300}));
    QVERIFY(!f->busy().isBusy());

    // A table chosen while another's columns are on their way: only the last choice lands.
    auto slow = f->select(table("items"));
    auto fast = f->select(table("other"));
    awaitTask(std::move(slow));
    awaitTask(std::move(fast));
    QCOMPARE(f->browsedTable().table(), table("other"));
    QCOMPARE(f->browsedTable().columns().first().name, QStringLiteral("k"));
    QCOMPARE(f->shownResult().rows().rowCount(), 3);
    QCOMPARE(f->browsedTable().totalRows(), 3);
    QVERIFY(!f->busy().isBusy());
}

void TestTableBrowsing::viewsBrowseButAreReadOnly()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    // The view has 225 rows, so a full first page shows that paging works on views as on tables.
    awaitTask(f->select(table("odd_items", TableInfo::Kind::view)));
    QCOMPARE(f->shownResult().rows().rowCount(), 200);
    QCOMPARE(f->tableReadOnlyReason(), QStringLiteral("Views are read-only."));
}

// The model is driven without widgets, so the application object needs no display. The moc file is
// included below because the test class is declared in this source file.
QTEST_GUILESS_MAIN(TestTableBrowsing)
#include "tst_tablebrowsing.moc"
