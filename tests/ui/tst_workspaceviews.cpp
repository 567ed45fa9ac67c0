/*
 * Drives the widgets around an open database (toolbar, header, sidebar, column list, inspector)
 * and checks both what they show and what they change in the AppModel behind them. Apart from the
 * underscore drawing test, the tests start from an OpenShop, which opens a small SQLite file, and
 * pass pointers into its model to the view. The shop is declared before the views because locals
 * are destroyed in reverse order, so the model outlives them. Input arrives as actions, clicks,
 * keys or direct model calls, and results are read back from the model or the widget. Where a
 * result may arrive later, the QTRY macros keep the event loop running until it does or a timeout
 * ends the wait.
 */
#include "uifixture.h"

#include "persistence/windowstate.h"
#include "support/serverfixture.h"
#include "ui/columnlistview.h"
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/elidedlabel.h"
#include "ui/inspectorview.h"
#include "ui/resulttablemodel.h"
#include "ui/sidebarview.h"
#include "ui/workspaceheaderview.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// Reads the names from the list widget and not from the catalog, so a test sees what the filter
// left and in which order.
QStringList rowNames(const SidebarView& sidebar)
{
    QStringList names;
    for (int row = 0; row < sidebar.tableList()->count(); ++row)
        names << sidebar.tableList()->item(row)->text();
    return names;
}

// Keeps the menu's order, so a comparison checks the sequence as well as the texts. A separator
// would add an entry of its own, since it is an action too.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << action->text();
    return texts;
}

// Fires the first action whose text matches exactly, without showing the menu.
void trigger(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action->trigger();
    }
    // QFAIL contains a plain return, so the helper has to stay a void function.
    QFAIL(qPrintable(QStringLiteral("no menu item ") + text));
}

} // namespace

// The private slots are run as test functions in the order they are declared. There is no init()
// or cleanup(): the tests build their model and widgets as locals.
class WorkspaceViewsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // DatabaseView
    void toolbarTextsEnablingAndSwitches();
    void sideColumnsStartFromAndReportTheStoredWidths();
    void pagerSlotOnlyWhileATableWithColumnsIsShown();
    // WorkspaceHeaderView
    void headerTitlesPerMode();
    void dataSwitchWithoutATableKeepsTheSQLWorkspace();
    // SidebarView
    void sidebarShowsTheConnectionAndFiltersTables();
    void schemaPickerOnlyWithTwoOrMoreSchemas();
    void sidebarRowsSelectAndOfferTheirMenu();
    // InspectorView
    void sidebarListIsReachedAndUsedByKeyboard();
    void columnNamesKeepTheirUnderscores();
    void inspectorShowsHintColumnsOrCell();
    void inspectorShowsALongValueWhole();
};

// Takes one view through its states in turn: no table, a table with a selected cell, the SQL
// workspace, the table again, and a staged deletion.
void WorkspaceViewsTest::toolbarTextsEnablingAndSwitches()
{
    OpenShop shop;
    DatabaseView view(shop.model());
    QCOMPARE(view.tableAction()->text(), QStringLiteral("Table"));
    QCOMPARE(view.tableAction()->toolTip(), QStringLiteral("Show selected table"));
    QCOMPARE(view.sqlAction()->text(), QStringLiteral("SQL"));
    QCOMPARE(view.sqlAction()->toolTip(), QStringLiteral("Open SQL editor"));
    QCOMPARE(view.refreshAction()->text(), QStringLiteral("Refresh"));
    QCOMPARE(view.refreshAction()->toolTip(), QStringLiteral("Refresh tables"));
    // With no table chosen there is nothing to show, so the table action starts disabled while the
    // other two are usable at once.
    QVERIFY(!view.tableAction()->isEnabled());
    QVERIFY(view.sqlAction()->isEnabled());
    QVERIFY(view.refreshAction()->isEnabled());

    shop.select(QStringLiteral("projects"));
    QVERIFY(view.tableAction()->isEnabled());
    // Row 0, column 1 is the name "Apollo". The selection is made so that the switch to SQL has a
    // cell to forget.
    shop.model()->selectCell(shop.model()->shownResult().rows().row(0),
                             shop.model()->shownResult().rows().columns().at(1));
    QVERIFY(shop.model()->cellSelection().selectedCell());

    // SQL: at once, the result and the status line empty and the cell forgotten.
    view.sqlAction()->trigger();
    QCOMPARE(shop.model()->workspaceMode(), WorkspaceMode::sql);
    QVERIFY(shop.model()->shownResult().rows().columns().isEmpty());
    QVERIFY(shop.model()->sqlStatusMessage().isEmpty());
    QVERIFY(!shop.model()->cellSelection().selectedCell());
    QCOMPARE(view.currentWorkspace(), view.sqlWorkspace());

    // Table: back to the table workspace with the page loaded again.
    view.tableAction()->trigger();
    QCOMPARE(shop.model()->workspaceMode(), WorkspaceMode::table);
    // The switch empties the result first and the rows return later, hence the wait. The shop
    // inserts three projects.
    QTRY_COMPARE(shop.model()->shownResult().rows().rowCount(), 3);
    QCOMPARE(view.currentWorkspace(), view.tableWorkspace());

    // A staged change blocks refreshing.
    shop.model()->stageDelete(shop.model()->shownResult().rows().row(0));
    QVERIFY(!view.refreshAction()->isEnabled());
    QTRY_VERIFY(view.busyIndicator()->isHidden() || !shop.model()->busy().isBusy());
}

// The widths are stored before the view is built, because its starting layout is what the first
// checks look at.
void WorkspaceViewsTest::sideColumnsStartFromAndReportTheStoredWidths()
{
    OpenShop shop;
    shop.fixture.windowState->setSidebarWidth(300);
    shop.fixture.windowState->setInspectorWidth(320);
    DatabaseView view(shop.model());
    // The columns get real widths once the window is laid out. At 1400 pixels, 300 and 320 leave
    // well over 700 for the middle, so neither column is squeezed.
    view.resize(1400, 800);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.sidebar()->width(), 300);
    QCOMPARE(view.inspector()->width(), 320);
    // Showing the view must not alter the stored width. The getter returns a floating-point
    // number, unlike the integer pixel widths above.
    QCOMPARE(shop.fixture.windowState->sidebarWidth(), 300.0);

    // Dragging past the maximum stops there and stores it; past the minimum the column stops at it.
    view.splitter()->setSizes({500, 600, 320});
    // Asked for 500, the sidebar stops at 380, and the stored number is the clamped one, not the
    // request. The next two calls do the same for the inspector (600 becomes 480) and for the
    // sidebar's lower bound (200 becomes 260).
    QCOMPARE(view.sidebar()->width(), DatabaseView::sidebarMaximum);
    QCOMPARE(shop.fixture.windowState->sidebarWidth(), 380.0);
    view.splitter()->setSizes({300, 400, 600});
    QCOMPARE(view.inspector()->width(), DatabaseView::inspectorMaximum);
    QCOMPARE(shop.fixture.windowState->inspectorWidth(), 480.0);
    view.splitter()->setSizes({200, 900, 320});
    QCOMPARE(view.sidebar()->width(), DatabaseView::sidebarMinimum);
    QCOMPARE(shop.fixture.windowState->sidebarWidth(), 260.0);
}

void WorkspaceViewsTest::pagerSlotOnlyWhileATableWithColumnsIsShown()
{
    OpenShop shop;
    DatabaseView view(shop.model());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // isHidden() tells whether the slot itself was hidden. isVisible() would also depend on the
    // state of its parents.
    QVERIFY(view.pagerSlot()->isHidden());
    QVERIFY(view.tableControlsSlot()->isHidden());
    shop.select(QStringLiteral("projects"));
    QVERIFY(!view.pagerSlot()->isHidden());
    QVERIFY(!view.tableControlsSlot()->isHidden());
    QVERIFY(!view.editingBarSlot()->isHidden());
    shop.model()->showSQLWorkspace();
    // The pager goes away although projects was the table chosen last: the mode counts as well as
    // the table.
    QVERIFY(view.pagerSlot()->isHidden());
}

void WorkspaceViewsTest::headerTitlesPerMode()
{
    OpenShop shop;
    WorkspaceHeaderView header(shop.model(), &shop.model()->sqlWorkspace().transaction());
    // Before a table is chosen the title is a prompt and there is no row count, yet Data is
    // already the checked switch.
    QCOMPARE(header.titleLabel()->text(), QStringLiteral("Choose a table from the sidebar"));
    QVERIFY(header.rowsLabel()->isHidden());
    QVERIFY(header.dataButton()->isChecked());
    QCOMPARE(header.dataButton()->text(), QStringLiteral("Data"));
    QCOMPARE(header.sqlButton()->text(), QStringLiteral("SQL"));

    shop.select(QStringLiteral("projects"));
    QCOMPARE(header.titleLabel()->text(), QStringLiteral("projects"));
    // The icon's symbol name can be read as a property, so the test tells a table from a view
    // without comparing pixels.
    QCOMPARE(header.titleIcon()->property("symbol").toString(), QStringLiteral("tablecells"));
    // The count may arrive after select() has finished, so the label is polled before its
    // visibility is checked.
    QTRY_COMPARE(header.rowsLabel()->text(), QStringLiteral("3 rows"));
    QVERIFY(!header.rowsLabel()->isHidden());

    // project_names is a view in the shop's SQL, so the icon must change from the table symbol to
    // the view symbol.
    shop.select(QStringLiteral("project_names"));
    QCOMPARE(header.titleIcon()->property("symbol").toString(), QStringLiteral("eye"));

    header.sqlButton()->click();
    QCOMPARE(shop.model()->workspaceMode(), WorkspaceMode::sql);
    QCOMPARE(header.titleLabel()->text(),
             QStringLiteral("Run SQL against ") + shop.model()->connection().name());
    QVERIFY(header.rowsLabel()->isHidden());

    header.dataButton()->click();
    QCOMPARE(shop.model()->workspaceMode(), WorkspaceMode::table);
    // Returning to the data loads the page again, so the columns can be empty for a moment. The
    // title then names project_names once more, as the trip to SQL did not change the browsed
    // table.
    QTRY_VERIFY(!shop.model()->shownResult().rows().columns().isEmpty());
    QCOMPARE(header.titleLabel()->text(), QStringLiteral("project_names"));
}

void WorkspaceViewsTest::dataSwitchWithoutATableKeepsTheSQLWorkspace()
{
    OpenShop shop;
    DatabaseView view(shop.model());
    view.header()->sqlButton()->click();
    QCOMPARE(shop.model()->workspaceMode(), WorkspaceMode::sql);
    // No table was selected since the shop opened, so there is nothing to return to and the model
    // stays in SQL mode.
    view.header()->dataButton()->click();
    QCOMPARE(shop.model()->workspaceMode(), WorkspaceMode::sql);
    // A click on a checkable button changes its checked state before any handler runs. The refused
    // switch therefore has to put both buttons back in line with the model, and checking the mode
    // alone would not show that.
    QVERIFY(view.header()->sqlButton()->isChecked());
    QVERIFY(!view.header()->dataButton()->isChecked());
    QCOMPARE(view.currentWorkspace(), view.sqlWorkspace());
}

void WorkspaceViewsTest::sidebarShowsTheConnectionAndFiltersTables()
{
    OpenShop shop;
    SidebarView sidebar(&shop.model()->catalog(), &shop.model()->connection(), &shop.model()->browsedTable(),
                        shop.model());
    QCOMPARE(sidebar.connectionNameLabel()->text(), shop.model()->connection().name());
    QCOMPARE(sidebar.databasePathLabel()->text(), shop.path);
    QCOMPARE(sidebar.filterField()->placeholderText(), QStringLiteral("Filter tables"));
    // Views are listed along with tables. Plain character order would put project_names before
    // projects, since "_" sorts before "s"; the expected list has the two tables first and the
    // view last.
    QCOMPARE(rowNames(sidebar), (QStringList{QStringLiteral("log"), QStringLiteral("projects"),
                                             QStringLiteral("project_names")}));

    // Capitals are typed against lower-case names: the match ignores case, while the catalog keeps
    // the text as it was typed.
    QTest::keyClicks(sidebar.filterField(), QStringLiteral("PROJ"));
    QCOMPARE(shop.model()->catalog().filterText(), QStringLiteral("PROJ"));
    QCOMPARE(rowNames(sidebar), (QStringList{QStringLiteral("projects"), QStringLiteral("project_names")}));
    // The link works in the other direction too: clearing the filter in the catalog empties the
    // field and brings the three rows back.
    shop.model()->catalog().setFilterText(QString());
    QCOMPARE(sidebar.filterField()->text(), QString());
    QCOMPARE(rowNames(sidebar).size(), 3);
}

// The SQLite half runs in a block of its own, so its sidebar and model are gone before the server
// half starts.
void WorkspaceViewsTest::schemaPickerOnlyWithTwoOrMoreSchemas()
{
    {
        OpenShop shop;
        SidebarView sidebar(&shop.model()->catalog(), &shop.model()->connection(),
                            &shop.model()->browsedTable(), shop.model());
        QCOMPARE(shop.model()->catalog().schemas().size(), 1);
        QVERIFY(sidebar.schemaPicker()->isHidden());
    }
    // Two schemas need a server: the PostgreSQL test server, with a schema of the test's own.
    const auto address = serverAddress("PG");
    // QSKIP leaves the function here, after the single-schema checks have already run.
    if (!address)
        QSKIP("TABULON_TEST_PG_HOST is not set");
    PostgreSQLScratchDatabase database(*address, QStringLiteral("schemas"));
    // The temporary client sets up both schemas before the model connects, so they are there when
    // the catalog is first read.
    PostgreSQLClient(*address, database.name())
        .exec(QStringLiteral("CREATE TABLE public.orders (id integer PRIMARY KEY); CREATE SCHEMA archive;"
                             "CREATE TABLE archive.old_orders (id integer PRIMARY KEY)"));
    ModelFixture fixture;
    // The connection is opened by way of the form's fields, as from the screen, which is why the
    // port is passed as text.
    fixture->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, address->host);
    fixture->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port,
                                  QString::number(address->port));
    fixture->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, database.name());
    fixture->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, address->user);
    fixture->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password, address->password);
    awaitTask(fixture->openPostgreSQL());
    QVERIFY2(!fixture->errorMessage(), qPrintable(fixture->errorMessage().value_or(QString())));
    // The sidebar is built after the connection is open, so it has to take the picker's state from
    // the catalog as it stands and cannot count on a later change signal.
    SidebarView sidebar(&fixture.model.get()->catalog(), &fixture.model.get()->connection(),
                        &fixture.model.get()->browsedTable(), fixture.model.get());
    QVERIFY(!sidebar.schemaPicker()->isHidden());
    // Allows for more schemas than public and archive, should the server list others.
    QVERIFY(sidebar.schemaBox()->count() >= 2);
    QCOMPARE(sidebar.schemaBox()->currentText(), fixture->catalog().selectedSchema()->name);

    const int archive = sidebar.schemaBox()->findText(QStringLiteral("archive"));
    QVERIFY(archive >= 0);
    sidebar.schemaBox()->setCurrentIndex(archive);
    // QComboBox sends activated() when a user picks an item, not when setCurrentIndex() is called,
    // so the signal is emitted by hand to stand in for the pick.
    Q_EMIT sidebar.schemaBox()->activated(archive);
    QTRY_COMPARE(fixture->catalog().selectedSchema(), std::optional(SchemaInfo{QStringLiteral("archive")}));
    QCOMPARE(sidebar.schemaBox()->currentText(), QStringLiteral("archive"));
    // old_orders was created in archive and not in public, so finding it in the first row shows
    // that the table list followed the schema.
    QTRY_COMPARE(sidebar.tableAt(0).name, QStringLiteral("old_orders"));
}

void WorkspaceViewsTest::sidebarRowsSelectAndOfferTheirMenu()
{
    OpenShop shop;
    SidebarView sidebar(&shop.model()->catalog(), &shop.model()->connection(), &shop.model()->browsedTable(),
                        shop.model());
    sidebar.resize(300, 400);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    const int projects = int(rowNames(sidebar).indexOf(QStringLiteral("projects")));
    QVERIFY(!sidebar.isRowSelected(projects));
    // visualItemRect() answers in viewport coordinates, so the click goes to the viewport and not
    // to the list. The sidebar must be shown first for the rows to have a layout.
    const QRect rect = sidebar.tableList()->visualItemRect(sidebar.tableList()->item(projects));
    QTest::mouseClick(sidebar.tableList()->viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_COMPARE(shop.model()->browsedTable().table(), std::optional(shop.table(QStringLiteral("projects"))));
    QVERIFY(sidebar.isRowSelected(projects));
    QVERIFY(!sidebar.isRowSelected(0));

    const int log = int(rowNames(sidebar).indexOf(QStringLiteral("log")));
    // The unique_ptr deletes the menu when the test ends. Until then its actions can be fired one
    // after another without the menu being open.
    std::unique_ptr<QMenu> menu(sidebar.contextMenuFor(log));
    QCOMPARE(actionTexts(menu.get()), (QStringList{QStringLiteral("Open Data"), QStringLiteral("Count Rows"),
                                                   QStringLiteral("Copy Name")}));
    trigger(menu.get(), QStringLiteral("Copy Name"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("log"));
    trigger(menu.get(), QStringLiteral("Open Data"));
    QTRY_COMPARE(shop.model()->browsedTable().table(), std::optional(shop.table(QStringLiteral("log"))));
    // log holds one row, which tells its total from the three of projects, browsed just before.
    QTRY_COMPARE(shop.model()->browsedTable().totalRows(), std::optional<qint64>(1));
    shop.model()->cellSelection().setSelectedCell(std::nullopt);
    trigger(menu.get(), QStringLiteral("Count Rows"));
    QTRY_COMPARE(shop.model()->browsedTable().totalRows(), std::optional<qint64>(1));
}

void WorkspaceViewsTest::sidebarListIsReachedAndUsedByKeyboard()
{
    OpenShop shop;
    SidebarView sidebar(&shop.model()->catalog(), &shop.model()->connection(), &shop.model()->browsedTable(),
                        shop.model());
    sidebar.resize(300, 400);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    QListWidget* list = sidebar.tableList();
    // Tab leads from the filter field into the list.
    sidebar.filterField()->setFocus();
    QTest::keyClick(sidebar.filterField(), Qt::Key_Tab);
    QTRY_VERIFY(list->hasFocus());

    // The arrows only move the keyboard's place; Return opens the table there.
    QTest::keyClick(list, Qt::Key_Home);
    // Home fixes the starting point at row 0 whatever was current before, so the moves that follow
    // count from a known row.
    QCOMPARE(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
    // Nothing has been opened so far in this test, so a table here could only have come from the
    // arrow key.
    QVERIFY(!shop.model()->browsedTable().table());
    QTest::keyClick(list, Qt::Key_Return);
    // The opened table is compared with the one behind the current row. Row 1 is projects, after
    // log in row 0.
    QTRY_COMPARE(shop.model()->browsedTable().table(), std::optional(sidebar.tableAt(1)));
    QVERIFY(sidebar.isRowSelected(1));
    // The list's selection is the open table, which assistive technology reads as "selected".
    QCOMPARE(list->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 1);

    // Space opens too; and a table opened elsewhere moves the selection with it.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Space);
    // Up took the current row from 1 to 0, so Space opens log. Selecting project_names through the
    // model then has to move the selection to row 2 without input to the list.
    QTRY_COMPARE(shop.model()->browsedTable().table(), std::optional(sidebar.tableAt(0)));
    shop.select(sidebar.tableAt(2).name);
    QCOMPARE(list->selectionModel()->selectedRows().first().row(), 2);

    // Selecting a row as a screen reader does (without the list's own input) opens its table.
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    // select() on the selection model sends no key or mouse event and leaves the current index
    // alone, so the sidebar must react to the selection change itself. Row 1 is used because row 2
    // is open, which makes it a real change.
    QTRY_COMPARE(shop.model()->browsedTable().table(), std::optional(sidebar.tableAt(1)));
}

void WorkspaceViewsTest::columnNamesKeepTheirUnderscores()
{
    // "updated_at" must not read "updated at": the underscore sits below the font's descent.
    const auto drawn = [](const QString& name) {
        // A fresh list of the same size and with the same column details is drawn on each call, so
        // the name is the one thing that differs between the two images.
        ColumnListView list;
        list.resize(240, 120);
        list.setColumns({ColumnInfo{name, QStringLiteral("TEXT"), false, true}});
        return list.grab().toImage();
    };
    // If the underscore were cut off at the bottom of the row, "a_" and "a" would paint alike.
    QVERIFY(drawn(QStringLiteral("a_")) != drawn(QStringLiteral("a")));
}

void WorkspaceViewsTest::inspectorShowsHintColumnsOrCell()
{
    OpenShop shop;
    InspectorView inspector({&shop.model()->cellSelection(),
                             &shop.model()->browsedTable(),
                             &shop.model()->stagedChanges(),
                             shop.model(),
                             {},
                             nullptr});
    // With neither a table nor a cell chosen, the face in front is recognised by the hint in its
    // label.
    QCOMPARE(inspector.faces()->currentWidget()->findChild<QLabel*>()->text(),
             QStringLiteral("Select a cell to inspect its full value."));

    shop.select(QStringLiteral("log"));
    QCOMPARE(inspector.faces()->currentWidget(), inspector.tableFace());
    QCOMPARE(inspector.tableNameLabel()->text(), QStringLiteral("log"));
    QTRY_COMPARE(inspector.tableRowsLabel()->text(), QStringLiteral("1 row"));
    // The model is fetched once and read again after projects is chosen, so the column list must
    // refill the same model and not swap in another.
    const QAbstractItemModel* columns = inspector.columnList()->model();
    QCOMPARE(columns->rowCount(), 2);
    // log declares message without a type and without NOT NULL, which is shown as "unknown" and
    // "nullable".
    QCOMPARE(columns->index(0, 0).data().toString(), QStringLiteral("message"));
    QCOMPARE(columns->index(0, 0).data(ColumnListView::DetailRole).toString(),
             QStringLiteral("unknown \u00B7 nullable"));
    // log has no primary key, so its column carries no key mark and the read-only note appears.
    QVERIFY(!columns->index(0, 0).data(ColumnListView::PrimaryKeyRole).toBool());
    QVERIFY(!inspector.readOnlyNote()->isHidden());
    QCOMPARE(inspector.readOnlyNote()->text(), QStringLiteral("Read-only grid"));

    shop.select(QStringLiteral("projects"));
    // An editable table is not called read-only.
    QVERIFY(inspector.readOnlyNote()->isHidden());
    QCOMPARE(columns->rowCount(), 4);
    QVERIFY(columns->index(0, 0).data(ColumnListView::PrimaryKeyRole).toBool());
    // The accessible text joins name, key mark and detail into one phrase. SQLite reports id as
    // nullable because it is declared INTEGER PRIMARY KEY without NOT NULL.
    QCOMPARE(columns->index(0, 0).data(Qt::AccessibleTextRole).toString(),
             QStringLiteral("id, primary key, INTEGER \u00B7 nullable"));
    QCOMPARE(columns->index(1, 0).data(ColumnListView::DetailRole).toString(),
             QStringLiteral("TEXT \u00B7 not null"));

    shop.model()->selectCell(shop.model()->shownResult().rows().row(0),
                             shop.model()->shownResult().rows().columns().at(1));
    QCOMPARE(inspector.faces()->currentWidget(), inspector.cellFace());
    QCOMPARE(inspector.cellColumnLabel()->text(), QStringLiteral("name"));
    QCOMPARE(inspector.cellValueText()->toPlainText(), QStringLiteral("Apollo"));
    // Clearing the cell goes back to the table face and not to the hint, because projects is still
    // open.
    shop.model()->cellSelection().setSelectedCell(std::nullopt);
    QCOMPARE(inspector.faces()->currentWidget(), inspector.tableFace());
}

void WorkspaceViewsTest::inspectorShowsALongValueWhole()
{
    // 9999 letters and one closing mark make 10000 characters. The different last character shows
    // that the end of the text arrived.
    const QString longText = QString(9999, QLatin1Char('x')) + QLatin1Char('!');
    // The text contains no single quote, so it can stand inside the SQL literal without escaping.
    const QByteArray sql = "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);"
                           "INSERT INTO notes VALUES (1, '" +
                           longText.toUtf8() + "');";
    OpenShop shop(sql.constData());
    shop.select(QStringLiteral("notes"));
    InspectorView inspector({&shop.model()->cellSelection(),
                             &shop.model()->browsedTable(),
                             &shop.model()->stagedChanges(),
                             shop.model(),
                             {},
                             nullptr});
    DataGridView grid(shop.model());
    inspector.resize(300, 400);
    grid.resize(700, 400);
    inspector.show();
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    // Row 0, column 1 is the body value. The click is made in the grid and read in the inspector;
    // the two widgets meet only in the shop's model, so this covers the whole path of a selection.
    const QModelIndex body = grid.gridModel()->index(0, 1);
    QTest::mouseClick(grid.table()->viewport(), Qt::LeftButton, {}, grid.table()->visualRect(body).center());
    QCOMPARE(inspector.faces()->currentWidget(), inspector.cellFace());
    // The length comes first, so a shortened value is reported as a number and not as two very
    // long strings.
    QCOMPARE(inspector.cellValueText()->toPlainText().size(), 10000);
    QCOMPARE(inspector.cellValueText()->toPlainText(), longText);
    QVERIFY(inspector.cellValueText()->isReadOnly());
    // It wraps within the column and scrolls instead of widening it.
    QCOMPARE(inspector.cellValueText()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // A maximum above zero means that the wrapped text is taller than the visible area and can be
    // scrolled.
    QVERIFY(inspector.cellValueText()->verticalScrollBar()->maximum() > 0);
}

// Supplies main() with the application object that widgets need. The .moc include follows because
// the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(WorkspaceViewsTest)
#include "tst_workspaceviews.moc"
