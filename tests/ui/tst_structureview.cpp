/*
 * Checks how a table's structure is displayed and how a foreign key is followed in both
 * directions, using a small schema of customers and orders. One test drives a StructureView by
 * itself; the other two go through a whole DatabaseView, where header, grid and inspector act on
 * the same AppModel. Loads finish asynchronously, so the tests either wait on the task a call
 * returns or poll with a 30 second limit before they read what was loaded.
 */
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/inspectorview.h"
#include "ui/referencingrowsview.h"
#include "ui/resulttablemodel.h"
#include "ui/sqleditor.h"
#include "ui/structureview.h"
#include "ui/workspaceheaderview.h"
#include "uifixture.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// Customer 2 has orders 10 and 11 and customer 1 has order 12, so a row count of 1, 2 or 3 tells a
// followed key, a list of references and the unfiltered order table apart. The name order is an
// SQL keyword and must stay quoted.
const char* const ordersSQL = R"(
CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'n');
INSERT INTO customer VALUES (1, 'Ada'), (2, 'Bo');
CREATE TABLE "order" (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customer (id) ON DELETE CASCADE,
  total REAL CHECK (total >= 0));
INSERT INTO "order" VALUES (10, 2, 5.5), (11, 2, 1), (12, 1, 3);
CREATE INDEX order_customer ON "order" (customer_id);
CREATE TRIGGER order_seen AFTER INSERT ON "order" BEGIN SELECT 1; END;
)";

// Reads one column from top to bottom. A cell without an item gives an empty string, so the list
// is as long as the table and a comparison also catches missing or extra rows.
QStringList column(QTableWidget* table, int column)
{
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// Finds a cell by column name, so the tests don't depend on column positions. The row is the
// zero-based position in the grid, not an id. An unknown name gives an invalid index.
QModelIndex cell(DataGridView& grid, int row, const QString& name)
{
    for (int c = 0; c < grid.gridModel()->columnCount(); ++c) {
        const QModelIndex index = grid.gridModel()->index(row, c);
        if (grid.gridModel()->column(index).name == name)
            return index;
    }
    return {};
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Each opens its own OpenShop, so
// none relies on a selection left by another.
class StructureViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsEveryPartAndCopiesTheDDL();
    void headerSwitchesToStructureAndBack();
    void gridFollowsAKeyAndTheInspectorListsReferences();
};

void StructureViewTest::showsEveryPartAndCopiesTheDDL()
{
    OpenShop shop(ordersSQL);
    StructureView view(&shop.model()->structureBrowser(), &shop.model()->browsedTable(),
                       [model = shop.model()] { return model->reloadStructure(); });
    view.resize(900, 600);
    view.show();
    // isVisibleTo() asks whether the label would show within the view, so the answer doesn't
    // depend on the window being on screen.
    QVERIFY(view.statusLabel()->isVisibleTo(&view));
    QCOMPARE(view.statusLabel()->text(), QStringLiteral("Choose a table from the sidebar"));

    shop.select(QStringLiteral("order"));
    // Waiting for this task lets the checks below read the lists directly, without polling.
    awaitTask(shop.model()->showStructureWorkspace());
    QVERIFY(view.tabs()->isVisibleTo(&view));
    QVERIFY(!view.statusLabel()->isVisibleTo(&view));
    QCOMPARE(column(view.columnsTable(), 0), (QStringList{"id", "customer_id", "total"}));
    // Only id belongs to the primary key, so the other two rows are blank here.
    QCOMPARE(column(view.columnsTable(), 4), (QStringList{"1", "", ""}));
    QCOMPARE(column(view.indexesTable(), 0), QStringList{"order_customer"});
    QCOMPARE(column(view.foreignKeysTable(), 2), QStringList{"customer (id)"});
    QCOMPARE(column(view.foreignKeysTable(), 4), QStringList{"CASCADE"});
    QCOMPARE(column(view.checksTable(), 1), QStringList{"total >= 0"});
    QCOMPARE(column(view.triggersTable(), 0), QStringList{"order_seen"});
    // The key runs from order to customer, so its entry belongs on the customer side, which is
    // checked at the end.
    QCOMPARE(view.referencedByTable()->rowCount(), 0);
    QVERIFY(view.ddlEditor()->isReadOnly());
    QVERIFY(view.ddlEditor()->text().startsWith(QLatin1String("CREATE TABLE \"order\"")));

    // Each list is read out under its tab's name, as the tab switches to it.
    const QList<std::pair<QWidget*, QString>> named{
        {view.columnsTable(), QStringLiteral("Columns")},
        {view.indexesTable(), QStringLiteral("Indexes")},
        {view.foreignKeysTable(), QStringLiteral("Foreign Keys")},
        {view.referencedByTable(), QStringLiteral("Referenced By")},
        {view.checksTable(), QStringLiteral("Checks")},
        {view.triggersTable(), QStringLiteral("Triggers")},
        {view.ddlEditor(), QStringLiteral("DDL")}};
    for (const auto& [list, name] : named) {
        // indexOf() gives -1 for a widget that isn't itself a tab page. Such a widget has to be on
        // the last page for this fallback to show it.
        view.tabs()->setCurrentIndex(view.tabs()->indexOf(list) >= 0 ? view.tabs()->indexOf(list)
                                                                     : view.tabs()->count() - 1);
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(list);
        QVERIFY(read);
        QCOMPARE(read->text(QAccessible::Name), name);
    }

    QVERIFY(view.copyButton()->isEnabled());
    // Emptied first, so that text already on the clipboard can't make the comparison pass.
    QGuiApplication::clipboard()->clear();
    view.copyButton()->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), view.ddlEditor()->text());

    shop.select(QStringLiteral("customer"));
    // Selecting another table is enough to refresh the view while the structure workspace is
    // shown.
    QTRY_COMPARE_WITH_TIMEOUT(column(view.referencedByTable(), 0), QStringList{"order"}, 30'000);
    // The default keeps its SQL quotes, while id has none and stays blank.
    QCOMPARE(column(view.columnsTable(), 3), (QStringList{"", "'n'"}));
}

void StructureViewTest::headerSwitchesToStructureAndBack()
{
    OpenShop shop(ordersSQL);
    DatabaseView view(shop.model());
    view.resize(1280, 800);
    view.show();
    WorkspaceHeaderView* header = view.header();
    header->structureButton()->click(); // no table: stays
    // A click can check a button by itself, so both the mode and the checked state of the Data
    // button are compared.
    QCOMPARE(shop.model()->workspaceMode(), WorkspaceMode::table);
    QVERIFY(header->dataButton()->isChecked());

    shop.select(QStringLiteral("order"));
    header->structureButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.currentWorkspace(), view.structureWorkspace(), 30'000);
    QVERIFY(header->structureButton()->isChecked());
    QCOMPARE(header->titleLabel()->text(), QStringLiteral("order"));
    auto* structure = static_cast<StructureView*>(view.structureWorkspace());
    // The workspace can be switched before its columns have arrived, hence a second wait.
    QTRY_COMPARE_WITH_TIMEOUT(structure->columnsTable()->rowCount(), 3, 30'000);

    header->dataButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.currentWorkspace(), view.tableWorkspace(), 30'000);
    QVERIFY(header->dataButton()->isChecked());
    header->sqlButton()->click();
    // There is no polling here: the SQL workspace must be current as soon as the click returns.
    QCOMPARE(view.currentWorkspace(), view.sqlWorkspace());
}

// Walks from order 11 to customer 2, on to that customer's orders, and back by the same steps.
void StructureViewTest::gridFollowsAKeyAndTheInspectorListsReferences()
{
    OpenShop shop(ordersSQL);
    DatabaseView view(shop.model());
    view.resize(1280, 800);
    view.show();
    AppModel* model = shop.model();
    DataGridView& grid = *view.dataGrid();
    shop.select(QStringLiteral("order"));
    // The foreign keys are part of the structure, so the menus are examined only after it has
    // loaded.
    QTRY_VERIFY_WITH_TIMEOUT(model->structureBrowser().structure().has_value(), 30'000);
    QVERIFY(!view.header()->backButton()->isVisibleTo(&view));

    // Only a key column's cell offers the way to its row.
    const auto menuTexts = [&](const QModelIndex& index) {
        std::unique_ptr<QMenu> menu(grid.contextMenuFor(index));
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        return texts;
    };
    QVERIFY(
        !menuTexts(cell(grid, 0, QStringLiteral("total"))).contains(QStringLiteral("Go to Referenced Row")));
    const QModelIndex key = cell(grid, 1, QStringLiteral("customer_id")); // order 11 of customer 2
    QVERIFY(menuTexts(key).contains(QStringLiteral("Go to Referenced Row")));
    // The action takes no cell, so the key cell has to be current before it is triggered.
    grid.table()->setCurrentIndex(key);
    grid.followReferenceAction()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(model->browsedTable().table()->name, QStringLiteral("customer"), 30'000);
    // The table name can change before the rows arrive. A single row, Bo, shows that the grid is
    // narrowed to customer 2 and doesn't begin with Ada.
    QTRY_COMPARE_WITH_TIMEOUT(model->shownResult().rows().rowCount(), 1, 30'000);
    QCOMPARE(model->shownResult().rows().row(0).value(QStringLiteral("name")),
             std::optional(DBValue::text("Bo")));
    QTRY_COMPARE_WITH_TIMEOUT(grid.table()->currentIndex().row(), 0, 30'000);
    QVERIFY(view.header()->backButton()->isVisibleTo(&view));

    // The inspector lists the orders of the selected customer, counted, and opens them.
    grid.table()->setCurrentIndex(cell(grid, 0, QStringLiteral("name")));
    QList<QPushButton*> entries;
    // The buttons are fetched again on each poll, since the list may be rebuilt while counts come
    // in. The size is tested before first() is called, which needs a list that isn't empty.
    QTRY_VERIFY_WITH_TIMEOUT(
        (entries = view.inspector()->findChild<ReferencingRowsView*>()->entryButtons(),
         entries.size() == 1 && entries.first()->text().endsWith(QLatin1String("2 rows"))),
        30'000);
    QCOMPARE(entries.first()->text(), QStringLiteral("order (customer_id): 2 rows"));
    entries.first()->click();
    QTRY_COMPARE_WITH_TIMEOUT(model->browsedTable().table()->name, QStringLiteral("order"), 30'000);
    // Orders 10 and 11 refer to customer 2; order 12 is left out.
    QTRY_COMPARE_WITH_TIMEOUT(model->shownResult().rows().rowCount(), 2, 30'000);

    // Back twice: the customer, then the order grid with its cell.
    view.header()->backButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(model->browsedTable().table()->name, QStringLiteral("customer"), 30'000);
    view.header()->backButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(model->browsedTable().table()->name, QStringLiteral("order"), 30'000);
    // All three orders are back, so the first step's view returns without a key filter.
    QTRY_COMPARE_WITH_TIMEOUT(model->shownResult().rows().rowCount(), 3, 30'000);
    // The expected index is looked up anew on each poll, because an index taken before a reload
    // may no longer match the model.
    QTRY_COMPARE_WITH_TIMEOUT(grid.table()->currentIndex(), cell(grid, 1, QStringLiteral("customer_id")),
                              30'000);
    QVERIFY(!view.header()->backButton()->isVisibleTo(&view));
}

QTEST_MAIN(StructureViewTest)
#include "tst_structureview.moc"
