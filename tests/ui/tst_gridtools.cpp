// SPDX-License-Identifier: GPL-3.0-or-later
// The grid tools of a whole window: the figures of the selected cells in the status bar and find in the
// grids.

#include "ui/contentview.h"
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/filterconditionsview.h"
#include "ui/findbar.h"
#include "ui/inspectorview.h"
#include "ui/jsoneditorview.h"
#include "ui/referencepickerview.h"
#include "ui/resulttablemodel.h"
#include "ui/rowformview.h"
#include "ui/selectionfiguresview.h"
#include "ui/sqlresultgridview.h"
#include "ui/tablecontrolsview.h"
#include "windowfixture.h"
#include "workspace/referencepicker.h"
#include "workspace/rowform.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// A shown main window with one table of a fresh SQLite file selected. Members are destroyed in
// reverse order, so the window goes before the fixture it was made from, and the directory with
// the database file goes last. Keep base above window: the window's initialiser reads it.
struct OpenWindow {
    QTemporaryDir dir;
    ModelFixture base;
    std::unique_ptr<MainWindow> window = makeWindow(base);

    // A failing QVERIFY here returns from this constructor only and the test body would run on, so
    // the tests ask QTest::currentTestFailed() right after making the window.
    explicit OpenWindow(const char* sql = shopSQL, const char* table = "projects")
    {
        window->show();
        // The tests check isVisible() and hasFocus(), which mean something only once the window is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        awaitTask(window->model()->openSQLite(makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), sql)));
        awaitTask(window->model()->select(
            TableInfo{QStringLiteral("main"), QString::fromLatin1(table), TableInfo::Kind::table}));
    }
    DatabaseView* database() const { return window->contentView()->databaseView(); }
    QTableView* grid() const { return database()->dataGrid()->table(); }

    // Looks the column up in the result now in the grid, so call it after the table has loaded.
    // Gives -1 for a name that is not there.
    int column(const QString& name) const
    {
        const QList<ColumnInfo>& columns = database()->dataGrid()->gridModel()->result().columns();
        for (int c = 0; c < columns.size(); ++c) {
            if (columns.at(c).name == name)
                return c;
        }
        return -1;
    }
    // Selects whole columns, from and to included, over the rows loaded now. The former selection
    // is dropped, and the current cell stays where it was because only the selection is set.
    void selectColumns(QTableView* table, int from, int to) const
    {
        QAbstractItemModel* model = table->model();
        table->selectionModel()->select(
            QItemSelection(model->index(0, from), model->index(model->rowCount() - 1, to)),
            QItemSelectionModel::ClearAndSelect);
    }
};

} // namespace

// Qt Test runs the private slots one after another. Each builds its own OpenWindow, so staged
// edits, filters and find texts do not carry over from one test to the next.
class TestGridTools : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void selectionFiguresFollowTheGridOnScreen();
    void findInTheTableGrid();
    void findFiltersTheTable();
    void findInFreeSQLResults();
    void severalFiltersFromTheFilterBar();
    void formOfTheCurrentRow();
    void referencedRowsWhileEditingAForeignKey();
    void jsonEditorKeepsTheTextExactly();
};

// Walks one label through four states: no selection, a numeric column, a mixed selection and a
// staged edit, then a switch to another grid that must empty it.
void TestGridTools::selectionFiguresFollowTheGridOnScreen()
{
    OpenWindow w;
    QVERIFY(!QTest::currentTestFailed());
    QLabel* figures = w.window->selectionFigures();
    QVERIFY(figures);
    // Rows arrive while the event loop runs, so this waits for the three of them. The column
    // lookups below need the loaded result.
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 3, 30000);
    QCOMPARE(figures->text(), QString());

    // budget: 10.5, 20.0 and NULL.
    const int budget = w.column(QStringLiteral("budget"));
    // Three cells are counted but only two are numbers: 10.5 + 20.0 = 30.5, and 30.5 / 2 = 15.25.
    // Were NULL taken as 0, the average and the minimum would differ.
    w.selectColumns(w.grid(), budget, budget);
    QTRY_COMPARE(figures->text(),
                 QStringLiteral("Count: 3   Numbers: 2   Sum: 30.5   Average: 15.25   Min: 10.5   "
                                "Max: 20.0"));
    QVERIFY(figures->toolTip().contains(QStringLiteral("only in Count")));

    // id and name: the names are text and only counted.
    w.selectColumns(w.grid(), w.column(QStringLiteral("id")), w.column(QStringLiteral("name")));
    QTRY_COMPARE(figures->text(),
                 QStringLiteral("Count: 6   Numbers: 3   Sum: 6   Average: 2   Min: 1   Max: 3"));

    // A staged edit counts as the grid shows it.
    const ResultTableModel* gridModel = w.database()->dataGrid()->gridModel();
    const QModelIndex firstBudget = gridModel->index(0, budget);
    QVERIFY(w.database()->dataGrid()->beginEditing(firstBudget));
    // The cell editor is a child of the table while the cell is being edited, so it can be looked
    // up only after beginEditing().
    auto* editor = w.grid()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("1.5"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Wait until the edit is staged before selecting again, or the figures could still be those of
    // the stored value.
    QTRY_VERIFY_WITH_TIMEOUT(w.window->model()->canApplyPendingChanges(), 30000);
    // Now 1.5 + 20.0 = 21.5 and 21.5 / 2 = 10.75, though the database still holds 10.5.
    w.selectColumns(w.grid(), budget, budget);
    QTRY_COMPARE(figures->text(),
                 QStringLiteral("Count: 3   Numbers: 2   Sum: 21.5   Average: 10.75   Min: 1.5   "
                                "Max: 20.0"));

    // Another grid on screen: the figures are of its selection, none yet.
    w.window->model()->showSQLWorkspace();
    QTRY_COMPARE(figures->text(), QString());
}

void TestGridTools::findInTheTableGrid()
{
    OpenWindow w;
    QVERIFY(!QTest::currentTestFailed());
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 3, 30000);
    FindBar* find = w.window->tableFind();
    // Taken before the key press and compared after it: an unchanged number shows that the table
    // filter was not asked to take the focus.
    const qint64 filterFocus = w.window->model()->browsedTable().filterFocusRequest();
    w.grid()->setFocus();
    QTRY_VERIFY(w.grid()->hasFocus());
    // The key goes to the grid and not to the window, as it would for a user working in the cells.
    QTest::keyClick(w.grid(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(find->isVisible());
    QVERIFY(find->field()->hasFocus());
    // The grid took the key: the window's table filter command did not run.
    QCOMPARE(w.window->model()->browsedTable().filterFocusRequest(), filterFocus);

    // Rows: (1, Apollo, first, 10.5), (2, Borealis, NULL, 20.0), (3, Cygnus, third, NULL).
    const auto current = [&] {
        // Row and column are compared as one pair, so a match in the right row but the wrong
        // column fails too.
        return std::pair(w.grid()->currentIndex().row(), w.grid()->currentIndex().column());
    };
    const int name = w.column(QStringLiteral("name"));
    const int note = w.column(QStringLiteral("note"));
    // Typing alone moves to a match, without Return. The search goes row by row and left to right:
    // "Apollo" has no r, so the first hit is "first" in the note column.
    QTest::keyClicks(find->field(), QStringLiteral("r"));
    QCOMPARE(current(), std::pair(0, note));
    QCOMPARE(find->statusLabel()->text(), QStringLiteral("Row 1, note"));
    QTest::keyClick(find->field(), Qt::Key_Return);
    QCOMPARE(current(), std::pair(1, name));
    // From Borealis the next r is in "third". The NULL note of row 1 and "Cygnus" are passed over.
    QTest::keyClick(find->field(), Qt::Key_Return);
    QCOMPARE(current(), std::pair(2, note));
    QTest::keyClick(find->field(), Qt::Key_Return); // round to the first
    QCOMPARE(current(), std::pair(0, note));
    // Previous goes round as well: from the first match back to the last one. Shift+Return below
    // is the same step by key.
    QTest::mouseClick(find->previousButton(), Qt::LeftButton);
    QCOMPARE(current(), std::pair(2, note));
    QTest::keyClick(find->field(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(current(), std::pair(1, name));
    // A match becomes both the current cell and a selected one; setting only the current cell
    // would not be enough.
    QVERIFY(w.grid()->selectionModel()->isSelected(w.grid()->currentIndex()));

    // Match case tells "A" from "a".
    find->field()->clear();
    QTest::keyClicks(find->field(), QStringLiteral("A"));
    // Ticking the box is followed by no Return or click, yet the current cell must already be the
    // match: only "Apollo" has a capital A.
    find->matchCaseBox()->setChecked(true);
    QCOMPARE(current(), std::pair(0, name));
    QTest::mouseClick(find->nextButton(), Qt::LeftButton);
    QCOMPARE(current(), std::pair(0, name)); // the only one
    find->matchCaseBox()->setChecked(false);
    QTest::mouseClick(find->nextButton(), Qt::LeftButton);
    QCOMPARE(current(), std::pair(1, name)); // Borealis

    // The field still holds "A", so these keys make it "Azz", which is in no cell.
    QTest::keyClicks(find->field(), QStringLiteral("zz"));
    QCOMPARE(find->statusLabel()->text(), QStringLiteral("No matches"));
    // Escape hides the bar and hands the focus back to the grid, so the arrow keys work in the
    // cells again.
    QTest::keyClick(find->field(), Qt::Key_Escape);
    QVERIFY(!find->isVisible());
    QVERIFY(w.grid()->hasFocus());
}

// Turns a find into a filter of the table: the column of the match found becomes the filter
// column, and the text becomes a LIKE pattern with % on both sides.
void TestGridTools::findFiltersTheTable()
{
    OpenWindow w;
    QVERIFY(!QTest::currentTestFailed());
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 3, 30000);
    FindBar* find = w.window->tableFind();
    QVERIFY(find->filterButton());
    find->open();
    // With an empty field there is nothing to filter by, so the button waits for text.
    QVERIFY(!find->filterButton()->isEnabled());
    QTest::keyClicks(find->field(), QStringLiteral("ore"));
    QVERIFY(find->filterButton()->isEnabled());
    QTest::mouseClick(find->filterButton(), Qt::LeftButton);
    const BrowsedTable& browsed = w.window->model()->browsedTable();
    // The filter is set as soon as the button is clicked, so these need no wait. The filtered rows
    // are loaded afterwards, hence the QTRY below.
    QCOMPARE(browsed.filterColumn(), QStringLiteral("name"));
    QCOMPARE(browsed.filterOperator(), FilterOperator::like);
    QCOMPARE(browsed.filterValue(), QStringLiteral("%ore%"));
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 1, 30000);
    QCOMPARE(w.database()->dataGrid()->gridModel()->result().row(0).value(QStringLiteral("name")),
             std::optional(DBValue::text("Borealis")));
}

// The same find bar over the results of a typed statement. Such results have no table filter
// behind them, so this bar has no filter button at all.
void TestGridTools::findInFreeSQLResults()
{
    OpenWindow w;
    QVERIFY(!QTest::currentTestFailed());
    AppModel* model = w.window->model();
    model->showSQLWorkspace();
    // ORDER BY b fixes the order: UNION ALL alone promises none, and the checks below need
    // "needle" in row 1.
    model->queryTabs().setText(
        QStringLiteral("SELECT 'hay' AS a, 1 AS b UNION ALL SELECT 'needle', 2 ORDER BY b"));
    model->sqlWorkspace().runStatementAt(0);
    QTableView* results = w.database()->sqlResultGrid()->table();
    QTRY_COMPARE_WITH_TIMEOUT(results->model()->rowCount(), 2, 30000);
    FindBar* find = w.window->resultFind();
    QVERIFY(!find->filterButton());
    results->setFocus();
    QTRY_VERIFY(results->hasFocus());
    QTest::keyClick(results, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(find->isVisible());
    // Upper case finds "needle" because case is ignored unless Match case is ticked.
    QTest::keyClicks(find->field(), QStringLiteral("NEED"));
    QCOMPARE(results->currentIndex().row(), 1);
    QCOMPARE(results->currentIndex().column(), 0);
    // F3 in the grid finds the next one again: still the only match.
    results->setFocus();
    QTest::keyClick(results, Qt::Key_F3);
    QCOMPARE(results->currentIndex().row(), 1);
}

// The first condition lives in the table controls and further ones in the conditions view. The
// test runs the pair with OR, then with AND, then removes the second and finally clears the
// filter, counting rows each time.
void TestGridTools::severalFiltersFromTheFilterBar()
{
    OpenWindow w;
    QVERIFY(!QTest::currentTestFailed());
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 3, 30000);
    auto* controls = w.window->findChild<TableControlsView*>();
    QVERIFY(controls);
    FilterConditionsView* conditions = controls->conditionsView();
    // One condition looks as it always has: no join to choose.
    QVERIFY(conditions->addButton()->isVisible());
    QVERIFY(!conditions->joinPicker()->isVisible());

    // name = Apollo OR note IS NULL: Apollo and Borealis.
    controls->columnPicker()->setCurrentIndex(controls->columnPicker()->findText(QStringLiteral("name")));
    // setCurrentIndex() does not emit activated(), which Qt sends only when the user chooses an
    // entry. The test emits it by hand so that the view reacts as to a real choice; the other
    // pickers below need the same.
    Q_EMIT controls->columnPicker()->activated(controls->columnPicker()->currentIndex());
    controls->filterValueField()->setFocus();
    QTest::keyClicks(controls->filterValueField(), QStringLiteral("Apollo"));
    QTest::mouseClick(conditions->addButton(), Qt::LeftButton);
    // rows() holds only the added conditions, not the first one, so one click gives a size of 1.
    QCOMPARE(conditions->rows().size(), 1);
    QVERIFY(conditions->joinPicker()->isVisible());
    // A copy of the row's widget pointers, kept for the remove button further down. Do not use it
    // after that click, when the row is gone.
    const FilterConditionsView::Row row = conditions->rows().first();
    row.column->setCurrentIndex(row.column->findText(QStringLiteral("note")));
    Q_EMIT row.column->activated(row.column->currentIndex());
    row.op->setCurrentIndex(row.op->findText(QStringLiteral("IS NULL")));
    Q_EMIT row.op->activated(row.op->currentIndex());
    // IS NULL compares with no value, so its field is switched off.
    QVERIFY(!row.value->isEnabled());
    conditions->joinPicker()->setCurrentIndex(conditions->joinPicker()->findText(QStringLiteral("OR")));
    Q_EMIT conditions->joinPicker()->activated(conditions->joinPicker()->currentIndex());
    // The join reaches the model on choosing it, but the grid is filtered again only after Apply.
    QCOMPARE(w.window->model()->browsedTable().filterJoin(), FilterJoin::any);
    QTest::mouseClick(controls->applyButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 2, 30000);

    // AND: Apollo has a note, so nothing.
    conditions->joinPicker()->setCurrentIndex(conditions->joinPicker()->findText(QStringLiteral("AND")));
    Q_EMIT conditions->joinPicker()->activated(conditions->joinPicker()->currentIndex());
    QTest::mouseClick(controls->applyButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 0, 30000);

    // Removing the condition leaves the first one alone.
    QTest::mouseClick(row.remove, Qt::LeftButton);
    QTRY_VERIFY(conditions->rows().isEmpty());
    QVERIFY(!conditions->joinPicker()->isVisible());
    QTest::mouseClick(controls->applyButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 1, 30000);
    // Clear takes effect by itself, without a click on Apply, and brings back all three rows.
    QTest::mouseClick(controls->clearButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.database()->dataGrid()->gridModel()->rowCount(), 3, 30000);
}

// Opens the form on the grid's current row, then edits through it. Leaving a row with Next or
// Previous stages what was typed, and a refused value keeps the form on its row.
void TestGridTools::formOfTheCurrentRow()
{
    OpenWindow w;
    QVERIFY(!QTest::currentTestFailed());
    const ResultTableModel* gridModel = w.database()->dataGrid()->gridModel();
    QTRY_COMPARE_WITH_TIMEOUT(gridModel->rowCount(), 3, 30000);
    const int name = w.column(QStringLiteral("name"));
    w.grid()->setFocus();
    QTRY_VERIFY(w.grid()->hasFocus());
    // Row index 1 is the second row, so the title counts from one: "Row 2 of 3".
    w.grid()->setCurrentIndex(gridModel->index(1, name));
    QTest::keyClick(w.grid(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    RowFormView* form = w.window->rowForm();
    QVERIFY(form);
    QTRY_VERIFY(form->isVisible());
    QCOMPARE(form->titleLabel()->text(), QStringLiteral("Row 2 of 3"));
    // Looks the field up anew on each call, so the checks read the form as it is now and not a
    // view kept from an earlier row.
    const auto field = [form](const QString& column) {
        for (const RowFormView::FieldView& view : form->fieldViews()) {
            if (view.column == column)
                return view;
        }
        return RowFormView::FieldView{};
    };
    QVERIFY(field("note").nullBadge->isVisible());
    QVERIFY(!field("name").nullBadge->isVisible());
    QCOMPARE(field("name").editor->toPlainText(), QStringLiteral("Borealis"));
    QCOMPARE(field("budget").type->text(), QStringLiteral("REAL"));

    // Typed, then Next: staged as a cell edit is, and the grid follows the form's row.
    QPlainTextEdit* editor = field("name").editor;
    editor->setFocus();
    // Select the old text first, or the typed keys would be added to "Borealis" instead of
    // replacing it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Boreas"));
    QTest::mouseClick(form->nextButton(), Qt::LeftButton);
    QCOMPARE(w.window->model()->stagedChanges().changes().size(), 1);
    // The grid shows the staged name before anything is written to the database.
    QCOMPARE(gridModel->shownValue(gridModel->index(1, name)), DBValue::text("Boreas"));
    QCOMPARE(form->titleLabel()->text(), QStringLiteral("Row 3 of 3"));
    QTRY_COMPARE(w.grid()->currentIndex().row(), 2);
    QVERIFY(!form->nextButton()->isEnabled());

    // Set to NULL stages NULL; the badge shows it.
    QTest::mouseClick(field("note").setNull, Qt::LeftButton);
    QCOMPARE(w.window->model()->stagedChanges().changes().size(), 2);
    QTRY_VERIFY(field("note").nullBadge->isVisible());

    // A refused edit keeps the form where it is and says why.
    QTest::mouseClick(form->previousButton(), Qt::LeftButton);
    QCOMPARE(form->titleLabel()->text(), QStringLiteral("Row 2 of 3"));
    // Back on row 2 the form shows the staged "Boreas", not the stored name.
    QCOMPARE(field("name").editor->toPlainText(), QStringLiteral("Boreas"));
    field("id").editor->setPlainText(QStringLiteral("two"));
    QTest::mouseClick(form->previousButton(), Qt::LeftButton);
    QCOMPARE(form->titleLabel()->text(), QStringLiteral("Row 2 of 3"));
    QVERIFY(form->messageLabel()->isVisible());
    QVERIFY(!form->messageLabel()->text().isEmpty());
    // Putting the stored id back leaves nothing new to stage, so closing the form still leaves two
    // changes.
    field("id").editor->setPlainText(QStringLiteral("2"));
    form->close();
    QVERIFY(!form->isVisible());
    QCOMPARE(w.window->model()->stagedChanges().changes().size(), 2);
}

// Editing a foreign key cell opens a list of the referenced rows beside the editor. The test
// covers which columns get it, paging, searching, and the three ways to end: a row chosen by key,
// plain typed text and a click.
void TestGridTools::referencedRowsWhileEditingAForeignKey()
{
    // 130 customers, one with a key past what a double holds exactly.
    const char* shop =
        "CREATE TABLE customer (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 129)"
        " INSERT INTO customer SELECT x, 'Customer ' || x FROM c;"
        "INSERT INTO customer VALUES (9007199254740993, 'Far Away');"
        "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customer(id), "
        "note TEXT);"
        "INSERT INTO orders VALUES (1, 1, 'first'), (2, 2, 'second');";
    OpenWindow w(shop, "orders");
    QVERIFY(!QTest::currentTestFailed());
    DataGridView* grid = w.database()->dataGrid();
    ReferencePickerView* picker = w.window->referencePicker();
    // The picker can offer rows only once it knows the table's foreign keys, and these are read
    // after the table is opened.
    QTRY_VERIFY_WITH_TIMEOUT(picker->picker()->offersFor(QStringLiteral("customer_id")), 30000);
    const int customer = w.column(QStringLiteral("customer_id"));

    // Not a foreign key: no list.
    QVERIFY(grid->beginEditing(grid->gridModel()->index(0, w.column(QStringLiteral("note")))));
    QVERIFY(!picker->isVisible());
    // Ends the edit of the note cell, whose editor has the focus, before another cell is opened.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    QVERIFY(grid->beginEditing(grid->gridModel()->index(0, customer)));
    QTRY_VERIFY(picker->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(picker->list()->topLevelItemCount(), int(ReferencePicker::pageSize), 30000);
    QCOMPARE(picker->list()->topLevelItem(0)->text(1), QStringLiteral("Customer 1"));
    QLineEdit* editor = picker->editor();
    // The editor keeps the focus while the list is open, so typing and the arrow keys both go
    // through it.
    QVERIFY(editor && editor->hasFocus());
    // Down to the end of the page reads the next one.
    for (int i = 0; i < int(ReferencePicker::pageSize); ++i)
        QTest::keyClick(editor, Qt::Key_Down);
    QTRY_COMPARE_WITH_TIMEOUT(picker->list()->topLevelItemCount(), 2 * int(ReferencePicker::pageSize), 30000);

    // Typed, the list finds; Down and Return stage the exact key.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("far"));
    QTRY_COMPARE_WITH_TIMEOUT(picker->list()->topLevelItemCount(), 1, 30000);
    // 9007199254740993 is 2^53 + 1. A way through double would round it to 9007199254740992, which
    // is the key of no customer, so both the shown text and the staged integer are checked.
    QCOMPARE(picker->list()->topLevelItem(0)->text(0), QStringLiteral("9007199254740993"));
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!picker->isVisible());
    QVERIFY(!picker->editor());
    const QList<PendingChange>& changes = w.window->model()->stagedChanges().changes();
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().values().value(QStringLiteral("customer_id")),
             DBValue::integer(9007199254740993));

    // Return without a chosen row stages the typed text, as any cell does.
    QVERIFY(grid->beginEditing(grid->gridModel()->index(1, customer)));
    QTRY_VERIFY(picker->isVisible());
    // The picker has no editor between edits, so the pointer must be fetched again for each one.
    editor = picker->editor();
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("3"));
    // Down was not pressed, so no row is chosen and the typed 3 itself is staged. It is in the
    // second order, which makes a second change.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!picker->isVisible());
    QCOMPARE(w.window->model()->stagedChanges().changes().size(), 2);
    QCOMPARE(grid->gridModel()->shownValue(grid->gridModel()->index(1, customer)), DBValue::integer(3));

    // A click on a row chooses it too.
    QVERIFY(grid->beginEditing(grid->gridModel()->index(1, customer)));
    QTRY_COMPARE_WITH_TIMEOUT(picker->list()->topLevelItemCount(), int(ReferencePicker::pageSize), 30000);
    // The list is in key order from 1, so the item at index 4 is customer 5.
    QTreeWidgetItem* fifth = picker->list()->topLevelItem(4);
    // Item views take mouse events on their viewport, and visualItemRect() is in the viewport's
    // coordinates.
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {},
                      picker->list()->visualItemRect(fifth).center());
    QTRY_VERIFY(!picker->isVisible());
    QCOMPARE(grid->gridModel()->shownValue(grid->gridModel()->index(1, customer)), DBValue::integer(5));
}

// Checks that JSON is handled as text and tokens all the way: in the formatted view, the tree, the
// editor's layouts and the applied cell.
void TestGridTools::jsonEditorKeepsTheTextExactly()
{
    const char* docs =
        "CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT);"
        "INSERT INTO docs VALUES (1, '{\"b\": 1.50, \"a\": [1e400, \"x\\u00e9\"], \"b\": true}');";
    OpenWindow w(docs, "docs");
    QVERIFY(!QTest::currentTestFailed());
    DataGridView* grid = w.database()->dataGrid();
    QTRY_COMPARE_WITH_TIMEOUT(grid->gridModel()->rowCount(), 1, 30000);
    const QString original = QStringLiteral("{\"b\": 1.50, \"a\": [1e400, \"x\\u00e9\"], \"b\": true}");
    grid->table()->setFocus();
    grid->table()->setCurrentIndex(grid->gridModel()->index(0, w.column(QStringLiteral("body"))));
    auto* inspector = w.window->findChild<InspectorView*>();
    QVERIFY(inspector);
    // isVisibleTo() asks whether the button is shown within the inspector, whether or not the
    // inspector itself is on screen.
    QTRY_VERIFY(inspector->editJsonButton()->isVisibleTo(inspector));
    // The formatted view keeps the keys' order, the repeated key and the numbers' digits.
    inspector->formatJsonButton()->click();
    QCOMPARE(inspector->jsonText()->toPlainText(),
             QStringLiteral("{\n    \"b\": 1.50,\n    \"a\": [\n        1e400,\n        \"x\\u00e9\"\n    "
                            "],\n    \"b\": true\n}"));
    inspector->formatJsonButton()->click();

    inspector->editJsonButton()->click();
    JsonEditorView* editor = inspector->jsonEditor();
    QVERIFY(editor);
    QVERIFY(!editor->normalisationNote()->isVisible()); // a text column keeps what is written
    // The tree's columns are key, value and type. Both b entries are listed, so the object has
    // three children.
    QTreeWidgetItem* root = editor->tree()->topLevelItem(0);
    QCOMPARE(root->text(2), QStringLiteral("object"));
    QCOMPARE(root->childCount(), 3);
    QCOMPARE(root->child(0)->text(0), QStringLiteral("b"));
    QCOMPARE(root->child(0)->text(1), QStringLiteral("1.50"));
    QCOMPARE(root->child(1)->text(0), QStringLiteral("a"));
    // The tree shows the string decoded, while the text views keep the escape as written.
    QCOMPARE(root->child(1)->child(1)->text(1), QStringLiteral("x\u00e9"));
    QCOMPARE(root->child(2)->text(0), QStringLiteral("b"));
    QVERIFY(!editor->stageButton()->isEnabled()); // nothing changed yet

    // An error says where it is; a click on it puts the caret there.
    editor->editor()->setPlainText(QStringLiteral("{\n  \"a\": ,\n}"));
    editor->validate();
    // In the second line two spaces, "a", the colon and a space fill columns 1 to 7, so the comma
    // is at column 8. The first line takes two characters with its line break, and 2 + 7 gives the
    // caret position 9 checked below.
    QCOMPARE(editor->errorLabel()->text(), QStringLiteral("Line 2, column 8: Expected a value."));
    QVERIFY(!editor->stageButton()->isEnabled());
    QTest::mouseClick(editor->errorLabel(), Qt::LeftButton);
    QCOMPARE(editor->editor()->textCursor().position(), 9);

    // Compact writes the same tokens without white space, staged as they are and applied byte for byte.
    const QString edited = original + QStringLiteral("  ");
    editor->editor()->setPlainText(
        QStringLiteral("{ \"b\": 1.50, \"c\" : [1e400, \"x\\u00e9\"], \"b\": true }"));
    editor->layoutPicker()->setCurrentIndex(editor->layoutPicker()->findText(QStringLiteral("Compact")));
    editor->validate();
    // Only the white space between tokens goes; 1.50, 1e400 and the escape stay as typed.
    QCOMPARE(editor->textToWrite(),
             std::optional(QStringLiteral("{\"b\":1.50,\"c\":[1e400,\"x\\u00e9\"],\"b\":true}")));
    QTest::mouseClick(editor->stageButton(), Qt::LeftButton);
    // Staging closes the editor and jsonEditor() becomes null, so the old pointer must not be used
    // any more.
    QTRY_VERIFY(!inspector->jsonEditor());
    AppModel* model = w.window->model();
    QCOMPARE(model->stagedChanges().changes().size(), 1);
    QVERIFY(!awaitTask(model->applyPendingChanges()).failed());
    QCOMPARE(
        model->shownResult().rows().row(0).value(QStringLiteral("body")),
        std::optional(DBValue::text(QStringLiteral("{\"b\":1.50,\"c\":[1e400,\"x\\u00e9\"],\"b\":true}"))));

    // As written keeps every space.
    grid->table()->setCurrentIndex(grid->gridModel()->index(0, w.column(QStringLiteral("id"))));
    grid->table()->setCurrentIndex(grid->gridModel()->index(0, w.column(QStringLiteral("body"))));
    QTRY_VERIFY(inspector->editJsonButton()->isVisibleTo(inspector));
    inspector->editJsonButton()->click();
    editor = inspector->jsonEditor();
    // This is a new editor, and the Compact choice of the last one does not carry over: the spaces
    // come through to the database.
    editor->editor()->setPlainText(edited);
    editor->validate();
    QTest::mouseClick(editor->stageButton(), Qt::LeftButton);
    QVERIFY(!awaitTask(model->applyPendingChanges()).failed());
    QCOMPARE(model->shownResult().rows().row(0).value(QStringLiteral("body")),
             std::optional(DBValue::text(edited)));

    // A jsonb column says up front that PostgreSQL keeps a form of its own; without a cell to stage
    // into, the editor only shows.
    JsonEditorView jsonb(QStringLiteral("{\"b\": 1, \"a\": 2}"), QStringLiteral("jsonb"), {});
    QVERIFY(jsonb.normalisationNote()->isVisibleTo(&jsonb));
    QVERIFY(jsonb.editor()->isReadOnly());
    QVERIFY(!jsonb.stageButton()->isVisibleTo(&jsonb));
}

// Provides main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestGridTools)
#include "tst_gridtools.moc"
