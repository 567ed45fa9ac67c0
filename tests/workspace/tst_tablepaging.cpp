/*
 * Checks that paging through a SQLite table in the app shows the right rows, whichever way a page
 * is reached, and that the row count, the estimate and the page ends behind it are renewed when
 * they should be. Most tests build a database file, drive a ModelFixture through the same calls a
 * user's clicks would lead to, and wait for each task before looking at the state. Expected rows
 * come from offsetPage, which reads the same file over its own connection, so the model is never
 * compared with itself. One test leaves the model out and asks PageNavigator directly how it would
 * read a page. Tests also change the file from outside while the model has it open, which is how
 * they tell a kept count from a fresh one.
 */
#include "core/databaseerror.h"
#include "core/dataeditingerror.h"
#include "drivers/sqlitedriver.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "workspace/pagenavigator.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// 450 rows; grp repeats in long runs and is NULL for a third of them, name ties in pairs.
const char* const itemsSQL =
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, grp TEXT);"
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 450)"
    " INSERT INTO items SELECT x, 'item ' || (x / 2), CASE WHEN x % 3 = 0 THEN NULL ELSE 'g' || (x % 3) END"
    " FROM c;";

// The table most tests select; its schema and name must match what itemsSQL creates, and the table
// in many.sqlite has the same name so that this works there too.
TableInfo items()
{
    return TableInfo{QStringLiteral("main"), QStringLiteral("items"), TableInfo::Kind::table};
}

// Reduces a page to its id column in shown order, so that one list comparison checks both which
// rows came back and their order. The value is dereferenced unchecked, so the result must have an
// id column.
QList<qint64> ids(const ResultSet& result)
{
    QList<qint64> values;
    for (qsizetype row = 0; row < result.rowCount(); ++row)
        values << result.row(row).value(QStringLiteral("id"))->integerValue();
    return values;
}

// The ids OFFSET paging gives, read with the C library: the oracle the model's pages must match.
QList<qint64> offsetPage(const QString& path, const QString& where, const QString& orderBy, qint64 pageSize,
                         qint64 page)
{
    // A separate read-only connection sees only what has been committed to the file, so a change
    // applied through the model has to be on disk before it shows up here.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // The two-argument arg fills %1 and %2 in one pass, and the later calls fill %3 and %4. Page 2
    // of 50 rows gives LIMIT 50 OFFSET 100. `orderBy` has to end in a unique column such as id, or
    // tied rows could come back in either order and the expected page would not be fixed.
    const QByteArray sql = QStringLiteral("SELECT id FROM items %1 ORDER BY %2 LIMIT %3 OFFSET %4")
                               .arg(where, orderBy)
                               .arg(pageSize)
                               .arg(page * pageSize)
                               .toUtf8();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    QList<qint64> values;
    while (sqlite3_step(statement) == SQLITE_ROW)
        values << sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
}

// Opens `path` with pages of 50 and shows items, under the grp IS NOT NULL filter when `filtered`, sorted
// by `sortColumn` when one is named.
void openItems(ModelFixture& f, const QString& path, const QString& sortColumn, bool descending,
               bool filtered)
{
    // Set before the table is selected, so that the first page read already has 50 rows, the size
    // offsetPage is called with.
    f.preferences->setPageSize(50);
    awaitTask(f->openSQLite(path));
    awaitTask(f->select(items()));
    if (filtered) {
        f->browsedTable().setFilterColumn(QStringLiteral("grp"));
        f->browsedTable().setFilterOperator(FilterOperator::isNotNull);
        awaitTask(f->applyFilter());
    }
    // The first toggle sorts ascending and the second turns the same column to descending. Without
    // a sort column `descending` has no effect.
    if (!sortColumn.isEmpty()) {
        awaitTask(f->toggleSort(sortColumn));
        if (descending)
            awaitTask(f->toggleSort(sortColumn));
    }
}

} // namespace

// Qt Test finds the tests as private slots. A slot ending in _data runs first and supplies the
// rows for the slot of the same name, so the two must be renamed together.
class TestTablePaging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void everyWayToAPageShowsWhatOffsetShows_data();
    void everyWayToAPageShowsWhatOffsetShows();
    void countIsKeptUntilRowsChange();
    void estimateComesFirstThenTheCount();
    void goToPageStopsAtTheLastPage();
    void farPagesAreReadByKeyOnceTheTableIsCounted_data();
    void farPagesAreReadByKeyOnceTheTableIsCounted();
    void aPageAfterAKnownEndIsReadByKeyWithNothingSkipped();
    void aKeyHoldingNullsPagesEveryRowAndItsNullRowsAreReadOnly_data();
    void aKeyHoldingNullsPagesEveryRowAndItsNullRowsAreReadOnly();

private:
    // Owns the directory that holds every file a test makes; replacing or destroying it removes
    // those files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

// Runs before each test and before each data row, so rows inserted or deleted by one run never
// reach the next. Assigning the new directory destroys the old one along with its files.
void TestTablePaging::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("items.sqlite"), itemsSQL);
}

void TestTablePaging::everyWayToAPageShowsWhatOffsetShows_data()
{
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("orderBy");

    QTest::newRow("no sort") << "" << false << false << ""
                             << "id";
    // SQLite sorts NULL first, so the 150 NULL rows fill pages 0 to 2 completely. Moving between
    // those pages depends on id alone, with a NULL in the sort column.
    QTest::newRow("text with NULL ties") << "grp" << false << false << ""
                                         << "grp, id";
    // Pairs of equal names have to be cut by a page edge for the tie-break to matter. In
    // descending text order 84 pairs come before 'item 225', which only row 450 has; from there
    // the pairs start on odd positions, so positions 199 and 200, counted from 0, share a name
    // across the edge of pages 3 and 4.
    QTest::newRow("text ties, descending") << "name" << true << false << ""
                                           << "name DESC, id DESC";
    // The filter leaves 300 rows, so there are six pages and page 5, a jump target in the test, is
    // the last one.
    QTest::newRow("ties under a filter") << "grp" << true << true << "WHERE grp IS NOT NULL"
                                         << "grp DESC, id DESC";
}

// Walks one model through steps forward, steps back, the last page and jumps both ways. Each read
// starts from where the one before it ended, so the order of the calls is part of what is tested.
void TestTablePaging::everyWayToAPageShowsWhatOffsetShows()
{
    QFETCH(QString, sortColumn);
    QFETCH(bool, descending);
    QFETCH(bool, filtered);
    QFETCH(QString, where);
    QFETCH(QString, orderBy);

    ModelFixture f;
    openItems(f, m_path, sortColumn, descending, filtered);
    // A failed comparison returns from this lambda only, so the later steps still run and are
    // reported too.
    const auto expectPage = [&](qint64 page) {
        QCOMPARE(f->browsedTable().page(), page);
        QCOMPARE(ids(f->shownResult().rows()), offsetPage(m_path, where, orderBy, 50, page));
        QVERIFY(!f->errorMessage());
    };
    expectPage(0);
    awaitTask(f->nextPage());
    expectPage(1);
    awaitTask(f->nextPage());
    expectPage(2);
    awaitTask(f->previousPage());
    expectPage(1);
    awaitTask(f->lastPage());
    // Rounds up to whole pages and makes the number zero-based: 450 rows give 499 / 50 - 1 = 8,
    // and the 300 filtered rows give 349 / 50 - 1 = 5.
    const qint64 last = (*f->browsedTable().totalRows() + 49) / 50 - 1;
    expectPage(last);
    awaitTask(f->previousPage());
    expectPage(last - 1);
    awaitTask(f->goToPage(2));
    expectPage(2);
    awaitTask(f->goToPage(5)); // three pages on from the page on screen
    expectPage(5);
    awaitTask(f->goToPage(3));
    expectPage(3);
    awaitTask(f->goToPage(0));
    expectPage(0);
}

// Each part adds a row through makeSQLiteFile, which here runs its SQL on the existing file, and
// then pages to show that the old total stays. Only then comes the action that must count again,
// so a new total can be put down to that action.
void TestTablePaging::countIsKeptUntilRowsChange()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(items()));
    QCOMPARE(f->browsedTable().totalRows(), 450);

    // Rows added by another client: paging shows the kept count, it does not count again.
    makeSQLiteFile(*m_dir, QStringLiteral("items.sqlite"), "INSERT INTO items VALUES (1001, 'x', 'g1');");
    awaitTask(f->nextPage());
    awaitTask(f->goToPage(2));
    awaitTask(f->previousPage());
    QCOMPARE(f->browsedTable().totalRows(), 450);

    // A refresh counts again.
    awaitTask(f->refresh());
    QCOMPARE(f->browsedTable().totalRows(), 451);

    // So does an apply.
    makeSQLiteFile(*m_dir, QStringLiteral("items.sqlite"), "INSERT INTO items VALUES (1002, 'x', 'g1');");
    awaitTask(f->nextPage());
    QCOMPARE(f->browsedTable().totalRows(), 451);
    // This is the first row of the third page, id 401, whose grp is 'g2'. Deleting it leaves the
    // number of NULL groups, checked further down, unchanged.
    f->stageDelete(f->shownResult().rows().row(0));
    awaitTask(f->applyPendingChanges());
    QVERIFY(!f->errorMessage());
    QCOMPARE(f->browsedTable().totalRows(), 451); // one more from outside, one less applied

    // And a statement run as free SQL.
    makeSQLiteFile(*m_dir, QStringLiteral("items.sqlite"), "INSERT INTO items VALUES (1003, 'x', 'g1');");
    awaitTask(f->nextPage());
    QCOMPARE(f->browsedTable().totalRows(), 451);
    // The statement leaves every value as it was and adds no row, so a total of 452 can only come
    // from counting again and finding row 1003.
    f->queryTabs().setText(QStringLiteral("UPDATE items SET name = name WHERE id = 1"));
    f->sqlWorkspace().runSQL();
    // runSQL is not awaited here, so the test polls until the run is idle before it looks at
    // errors or leaves the query.
    QTRY_COMPARE_WITH_TIMEOUT(f->queryRun().state(), AppModel::QueryExecutionState::idle, 30'000);
    QVERIFY(!f->errorMessage());
    awaitTask(f->showTableWorkspace());
    QCOMPARE(f->browsedTable().totalRows(), 452);

    // A new filter is a new count; going back to no filter counts again too (only one count is kept).
    f->browsedTable().setFilterColumn(QStringLiteral("grp"));
    f->browsedTable().setFilterOperator(FilterOperator::isNull);
    awaitTask(f->applyFilter());
    // Every third id from 1 to 450 has a NULL grp, which makes 150; the rows inserted above all
    // have 'g1'.
    QCOMPARE(f->browsedTable().totalRows(), 150);
    awaitTask(f->clearFilter());
    QCOMPARE(f->browsedTable().totalRows(), 452);
}

void TestTablePaging::estimateComesFirstThenTheCount()
{
    // The statistics say 450; the table has grown since they were taken.
    makeSQLiteFile(*m_dir, QStringLiteral("items.sqlite"),
                   "CREATE INDEX items_grp ON items (grp); ANALYZE;"
                   "INSERT INTO items SELECT id + 1000, name, grp FROM items WHERE id <= 20;");
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    QList<std::optional<qint64>> estimates;
    // Connected before the select, because both changes happen while that task runs: the estimate
    // of 450 appears and is then cleared once the exact count is known.
    connect(&f.model->browsedTable(), &BrowsedTable::estimatedRowsChanged, this,
            [&] { estimates << f->browsedTable().estimatedRows(); });
    QSignalSpy counting(&f.model->browsedTable(), &BrowsedTable::countingChanged);
    awaitTask(f->select(items()));
    QCOMPARE(estimates, (QList<std::optional<qint64>>{450, std::nullopt}));
    QCOMPARE(f->browsedTable().totalRows(), 470);
    QVERIFY(!f->browsedTable().isCounting());
    // One signal for counting starting and one for it ending.
    QCOMPARE(counting.size(), 2);

    // A filtered count has no estimate to show.
    estimates.clear();
    f->browsedTable().setFilterColumn(QStringLiteral("grp"));
    f->browsedTable().setFilterOperator(FilterOperator::isNull);
    awaitTask(f->applyFilter());
    QVERIFY(estimates.isEmpty());
    // The 20 copied rows keep their grp, and ids 3, 6, 9, 12, 15 and 18 among the originals have
    // none, so 150 + 6 = 156.
    QCOMPARE(f->browsedTable().totalRows(), 156);

    // The sidebar's count of the selected table answers from the kept count.
    awaitTask(f->countRows());
    // The message gives the count under the filter that is still applied, not the 470 rows of the
    // whole table.
    QCOMPARE(f->infoMessage(), QStringLiteral("items: 156 rows"));
}

void TestTablePaging::goToPageStopsAtTheLastPage()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(items()));
    // The page size is left at the fixture's own, which puts 450 rows on pages of 200, 200 and 50.
    // Page 100 therefore becomes page 2, starting at id 401, and a negative page becomes page 0.
    awaitTask(f->goToPage(100));
    QCOMPARE(f->browsedTable().page(), 2);
    QCOMPARE(ids(f->shownResult().rows()).first(), 401);
    QCOMPARE(f->shownResult().rows().rowCount(), 50);
    QVERIFY(!f->canGoForward());
    awaitTask(f->goToPage(-4));
    QCOMPARE(f->browsedTable().page(), 0);
    QCOMPARE(ids(f->shownResult().rows()).first(), 1);
}

void TestTablePaging::farPagesAreReadByKeyOnceTheTableIsCounted_data()
{
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("orderBy");
    QTest::newRow("no sort") << "" << false << ""
                             << "id";
    QTest::newRow("ties, descending, under a filter") << "grp" << true << "WHERE grp IS NOT NULL"
                                                      << "grp DESC, id DESC";
}

// Compares rows only, so it would also pass if the pages were read by OFFSET; the choice of method
// is checked in aPageAfterAKnownEndIsReadByKeyWithNothingSkipped.
void TestTablePaging::farPagesAreReadByKeyOnceTheTableIsCounted()
{
    QFETCH(QString, sortColumn);
    QFETCH(bool, filtered);
    QFETCH(QString, where);
    QFETCH(QString, orderBy);
    // 3,000 rows: 60 pages of 50, and 40 under the filter, both past the size worth finding page ends for.
    const QString path = makeSQLiteFile(
        *m_dir, QStringLiteral("many.sqlite"),
        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, grp TEXT);"
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000)"
        " INSERT INTO items SELECT x, 'item ' || x, CASE WHEN x % 3 = 0 THEN NULL ELSE 'g' || (x % 7) END"
        " FROM c;");
    ModelFixture f;
    openItems(f, path, sortColumn, true, filtered);
    const qint64 pages = (*f->browsedTable().totalRows() + 49) / 50;
    // Keeps the test meaningful: if the threshold were raised above these page counts, the wait
    // below would be for a pass that has no reason to start.
    QVERIFY(pages > AppModel::pagesWorthIndexing);
    // Counting the table starts the pass over its keys: no jump is needed first.
    QTRY_VERIFY_WITH_TIMEOUT(f->arePagesIndexed(), 30'000);

    // After the first, no page is next to the one before it, so each is a real jump. With 60 pages
    // the order is 1, 59, 17, 58, 0, 20, 31.
    for (const qint64 page :
         {qint64(1), pages - 1, qint64(17), pages - 2, qint64(0), pages / 3, pages / 2 + 1}) {
        awaitTask(f->goToPage(page));
        QCOMPARE(f->browsedTable().page(), page);
        QCOMPARE(ids(f->shownResult().rows()), offsetPage(path, where, orderBy, 50, page));
        QVERIFY(!f->errorMessage());
    }
    awaitTask(f->lastPage());
    QCOMPARE(ids(f->shownResult().rows()), offsetPage(path, where, orderBy, 50, pages - 1));

    // Rows that change make every page end stale; pages are still right, and a jump finds them again.
    f->stageDelete(f->shownResult().rows().row(0));
    awaitTask(f->applyPendingChanges());
    QVERIFY(!f->errorMessage());
    awaitTask(f->goToPage(3));
    QCOMPARE(ids(f->shownResult().rows()), offsetPage(path, where, orderBy, 50, 3));
    QTRY_VERIFY_WITH_TIMEOUT(f->arePagesIndexed(), 30'000);
    awaitTask(f->goToPage(pages / 2));
    QCOMPARE(ids(f->shownResult().rows()), offsetPage(path, where, orderBy, 50, pages / 2));
}

void TestTablePaging::aPageAfterAKnownEndIsReadByKeyWithNothingSkipped()
{
    SQLiteDriver driver;
    const QList<ColumnInfo> columns{ColumnInfo{QStringLiteral("id"), QStringLiteral("INTEGER"), true, false},
                                    ColumnInfo{QStringLiteral("name"), QStringLiteral("TEXT"), false, true}};
    const PageNavigator::Context context{TableRef{QStringLiteral("main"), QStringLiteral("items")},
                                         std::nullopt,
                                         PageOrder::forTable(driver, columns, false, std::nullopt), 50};
    // The rest of the test relies on this: a page can be read from a key only if the order allows
    // seeking.
    QVERIFY(context.order.canSeek());
    PageNavigator navigator;
    // Without page ends a far page is read by OFFSET from the nearer end.
    PageNavigator::Plan plan = navigator.plan(context, 40, 3000);
    QCOMPARE(plan.method, PageNavigator::Method::offsetFromEnd);
    // Page 40 covers rows 2000 to 2049. Reading from the start would skip 2,000 rows, while from
    // the end only 3000 - 2050 = 950 come first.
    QCOMPARE(plan.skipped, 950);

    // One row per page, in page order, holding the key of that page's last row: 50, 100 and so on
    // up to 3000.
    ResultSetBuilder ends({ColumnInfo{QStringLiteral("0"), QString(), false, true}});
    for (qint64 page = 1; page <= 60; ++page) {
        ends.beginRow();
        ends.setInteger(0, page * 50);
    }
    navigator.setPageEnds(context, ends.finish());
    plan = navigator.plan(context, 40, 3000);
    QCOMPARE(plan.method, PageNavigator::Method::keyForward);
    QCOMPARE(plan.skipped, 0);
    QCOMPARE(plan.request.offset, 0);
    // Page 40 starts right after the end of page 39, which is the 40th entry, 40 * 50 = 2000.
    QCOMPARE(plan.request.seekKey, std::optional(QList<DBValue>{DBValue::integer(2000)}));
    // Another order, or rows that changed, have no page ends.
    PageNavigator::Context sorted = context;
    // Only the page size differs from the stored context. Ends taken every 50 rows can't be looked
    // up by the number of a 100-row page, so they must not be offered for it.
    sorted.pageSize = 100;
    QVERIFY(!navigator.hasPageEnds(sorted));
    navigator.forget();
    QCOMPARE(navigator.plan(context, 40, 3000).method, PageNavigator::Method::offsetFromEnd);
}

void TestTablePaging::aKeyHoldingNullsPagesEveryRowAndItsNullRowsAreReadOnly_data()
{
    QTest::addColumn<QString>("sortColumn");
    QTest::addColumn<bool>("descending");
    QTest::newRow("by the key") << "" << false;
    // The 60 NULL keys take positions 120 to 179, so the page edge at 150 falls among rows that
    // the key can't tell apart.
    QTest::newRow("by the key, descending") << "k" << true;
    QTest::newRow("by another column") << "id" << false;
}

void TestTablePaging::aKeyHoldingNullsPagesEveryRowAndItsNullRowsAreReadOnly()
{
    QFETCH(QString, sortColumn);
    QFETCH(bool, descending);
    // SQLite lets a TEXT PRIMARY KEY of a rowid table hold NULL, in as many rows as it likes.
    const QString path =
        makeSQLiteFile(*m_dir, QStringLiteral("nullkeys.sqlite"),
                       "CREATE TABLE tagged (k TEXT PRIMARY KEY, id INTEGER NOT NULL, note TEXT);"
                       "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 180)"
                       " INSERT INTO tagged SELECT CASE WHEN x % 3 = 0 THEN NULL ELSE printf('k%03d', x) "
                       "END, x, 'n' FROM c;");
    ModelFixture f;
    f.preferences->setPageSize(50);
    awaitTask(f->openSQLite(path));
    const TableInfo tagged{QStringLiteral("main"), QStringLiteral("tagged"), TableInfo::Kind::table};
    awaitTask(f->select(tagged));
    if (!sortColumn.isEmpty()) {
        awaitTask(f->toggleSort(sortColumn));
        if (descending)
            awaitTask(f->toggleSort(sortColumn));
    }

    // Forward to the end and back, every row once each way.
    QList<qint64> forward = ids(f->shownResult().rows());
    while (f->canGoForward()) {
        awaitTask(f->nextPage());
        QVERIFY(!f->errorMessage());
        forward << ids(f->shownResult().rows());
    }
    // The walk ended on the last page, so that page starts the list and each earlier one is put in
    // front of it. The result should then equal `forward` without any reversing.
    QList<qint64> backward = ids(f->shownResult().rows());
    while (f->browsedTable().page() > 0) {
        awaitTask(f->previousPage());
        backward = ids(f->shownResult().rows()) + backward;
    }
    QCOMPARE(backward, forward);
    // Equal lists could still both miss or repeat a row; sorting a copy and comparing it with 1 to
    // 180 rules that out.
    QList<qint64> sorted = forward;
    std::sort(sorted.begin(), sorted.end());
    QList<qint64> every;
    for (qint64 x = 1; x <= 180; ++x)
        every << x;
    QCOMPARE(sorted, every);

    // A row whose key is NULL can't be named by its key: it is not edited or deleted, and says why.
    ResultRow nullKeyed;
    bool found = false;
    const auto findNullKey = [&] {
        // Stops as soon as a row is found, so `nullKeyed` keeps that row instead of being
        // overwritten by the next one.
        for (qsizetype index = 0; index < f->shownResult().rows().rowCount() && !found; ++index) {
            nullKeyed = f->shownResult().rows().row(index);
            found = nullKeyed.value(QStringLiteral("k"))->isNull();
        }
    };
    // The backward walk left page 0 on screen, which has a NULL key in it unless the sort is
    // descending. By id, for example, it is the row with id 3.
    findNullKey();
    if (!found) { // sorted descending, the NULLs come last
        awaitTask(f->lastPage());
        findNullKey();
    }
    QVERIFY(found);
    const auto note =
        std::find_if(f->browsedTable().columns().cbegin(), f->browsedTable().columns().cend(),
                     [](const ColumnInfo& column) { return column.name == QLatin1String("note"); });
    // In SQL a comparison with NULL is never true, so a WHERE on k would match no row, and 60 rows
    // here lack a key. The edit is refused when staged, both in the returned outcome and as the
    // model's error message.
    const Outcome edited = f->stageEdit(nullKeyed, *note, QStringLiteral("edited"));
    QVERIFY(edited.failed());
    QCOMPARE(edited.message, DataEditingError::rowsWithNullKeyAreReadOnly);
    QCOMPARE(f->errorMessage(), DataEditingError::rowsWithNullKeyAreReadOnly);
    QCOMPARE(f->stageDelete(nullKeyed).message, DataEditingError::rowsWithNullKeyAreReadOnly);
    // Neither refused call may leave a change behind that a later apply would try to write.
    QVERIFY(f->stagedChanges().changes().isEmpty());
}

// Runs the tests with a core application, so no display is needed. The moc include below has to
// stay after the class, because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestTablePaging)
#include "tst_tablepaging.moc"
