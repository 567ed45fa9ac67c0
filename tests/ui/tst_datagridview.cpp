/*
 * Drives the data grid as a user would, with clicks, keys, menus and questions, and checks what it
 * shows, copies and stages. Most tests build a ShownGrid, which opens a database, selects a table
 * and puts a DataGridView on screen over the same AppModel. Input goes into the grid, and the
 * result is read from its table model, from the AppModel's selection and staged changes, or from
 * the clipboard. Tests that apply changes then read the database file with the SQLite library, so
 * the expected values do not pass through the program's own reading code. Each test builds its own
 * objects, but the clipboard is shared.
 */
#include "uifixture.h"

#include "persistence/windowstate.h"
#include "ui/datagridview.h"
#include "ui/gridcopyactions.h"
#include "ui/headercell.h"
#include "ui/placeholderview.h"
#include "ui/resulttablemodel.h"
#include "ui/valuecell.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTableView>

#include <sqlite3.h>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// Writes each separator as "|", so a comparison with the list covers the grouping of the menu as
// well as its items and their order.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

// Looks at the menu's own actions and not inside submenus, so an entry of Copy As has to be looked
// up in the menu that subMenu returns. The result is null when no text matches.
QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// The index of the cell under a column name in a row.
QModelIndex cell(const DataGridView& grid, int row, const QString& column)
{
    // The name is looked up in the result's columns, so tests do not depend on column positions.
    // An unknown name gives an invalid index.
    const QList<ColumnInfo>& columns = grid.gridModel()->result().columns();
    for (int c = 0; c < columns.size(); ++c) {
        if (columns.at(c).name == column)
            return grid.gridModel()->index(row, c);
    }
    return {};
}

// A double click as the window system delivers it: a click, then the second press as a double click.
void doubleClick(const DataGridView& grid, const QModelIndex& index)
{
    // visualRect is in viewport coordinates, so the events go to the viewport and not to the table
    // view itself. The cell has to be laid out and in view for its center to hit it.
    const QPoint center = grid.table()->visualRect(index).center();
    QTest::mouseClick(grid.table()->viewport(), Qt::LeftButton, {}, center);
    QTest::mouseDClick(grid.table()->viewport(), Qt::LeftButton, {}, center);
}

// Reads one column of every row of a table with the C library, in key order: "NULL" for NULL and the
// text in brackets otherwise, so an empty text and NULL read differently.
QStringList readColumn(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    // A separate read-only connection sees what has been committed to the file. Changes that are
    // merely staged in the program do not show up here.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
    QStringList values;
    // Column 0 is the one that is read, and the order of the rows is up to the caller's ORDER BY.
    // The loop ends at the first result that is not a row, so an error gives a shorter list and
    // the caller's comparison fails.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (sqlite3_column_type(statement, 0) == SQLITE_NULL)
            values << QStringLiteral("NULL");
        else
            values << QLatin1Char('[') +
                          QString::fromUtf8(
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) +
                          QLatin1Char(']');
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
}

// A grid on screen over the shop's projects table.
struct ShownGrid {
    // Members are destroyed in reverse order, so the grid goes before the shop whose model it was
    // given. Keep the shop declared first.
    OpenShop shop;
    std::unique_ptr<DataGridView> grid;

    explicit ShownGrid(const char* sql = shopSQL, const QString& table = QStringLiteral("projects"))
        : shop(sql)
    {
        // The table is selected before the grid is made, so the grid is built over a loaded
        // result.
        shop.select(table);
        grid = std::make_unique<DataGridView>(shop.model());
        grid->resize(1000, 500);
        grid->show();
        // Mouse and key events need a window that is on screen. qFatal stops the run, whereas
        // QVERIFY would just return from this constructor and let the test go on with a grid that
        // is not ready.
        if (!QTest::qWaitForWindowExposed(grid.get()))
            qFatal("grid not shown");
    }
    QTableView* table() const { return grid->table(); }
    void focus(const QModelIndex& index)
    {
        // Key presses act on the current cell, so tests call this before sending keys to the
        // table.
        table()->setFocus();
        table()->setCurrentIndex(index);
    }
};

// Matches an action by title when it also carries a menu, so a plain item with the same text is
// passed over. Null means there is no such submenu.
QMenu* subMenu(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->menu() && action->text() == title)
            return action->menu();
    }
    return nullptr;
}

// The button of a question with this text, if it has one.
QAbstractButton* buttonNamed(QMessageBox* box, const QString& text)
{
    // Compares the exact button text. Callers check for null before clicking, because a question
    // may offer other answers.
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// The selection as the user makes it: a click on one corner and a Shift click on the other.
void selectRange(const DataGridView& grid, const QModelIndex& from, const QModelIndex& to)
{
    // The first click sets the anchor and drops any earlier selection. The Shift click then
    // extends from that anchor, so both corners belong to the range.
    QTest::mouseClick(grid.table()->viewport(), Qt::LeftButton, {}, grid.table()->visualRect(from).center());
    QTest::mouseClick(grid.table()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      grid.table()->visualRect(to).center());
}

} // namespace

class DataGridViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void facesFollowTheSelectionAndTheColumns();
    void columnsAreFittedResizableAndKeptAcrossARestart();
    void nullIsABadgeAndHugeValuesShowOnlyTheirStart();
    void clickingACellSelectsItForTheInspector();
    void keysMoveTheCurrentCellAndTheInspectorFollows_data();
    void keysMoveTheCurrentCellAndTheInspectorFollows();
    void headerSortsAndShowsTheChevronOnTheSortedColumnOnly();
    void headerTitlesAreNotClipped();
    void readOnlyTablesOfferOnlyCopying_data();
    void readOnlyTablesOfferOnlyCopying();
    void menuItemsShowTheirKeysAndTheMenuKeyOpensTheMenu();
    void cellMenuReadsBackWholeEachTimeItOpens();
    void rowsAreCompactUnlessRoomyIsChosen();
    void rowNumbersShowTheirDigits();
    void nullAndTheTextNullReadDifferently();
    void copyItemsPutTheDisplayTextsOnTheClipboard();
    void aHugeValueThePageHoldsTheStartOfIsCopiedWhole();
    void rangesCopyInEveryFormatAndReadBack();
    void copiedInsertStatementsRecreateTheRows();
    void returnStagesEscapeLeavesTabMovesOn();
    void returnOnAnUnchangedEditorKeepsNullAndTextApart();
    void leavingAChangedEditorStagesIt();
    void setToNullAndSetToEmptyTextAreAppliedApart();
    void stagedWorkIsMarkedWhereItIs();
    void deleteRowAsksAndStagesOnlyOnStageDelete_data();
    void deleteRowAsksAndStagesOnlyOnStageDelete();
    void deleteKeyStagesEverySelectedRowAfterAsking();
    void stagedInsertsAreRowsOfTheGrid();
    void newRowsAreRemovedAndDeletedRowsStagedByOneAnswer();
};

void DataGridViewTest::facesFollowTheSelectionAndTheColumns()
{
    OpenShop shop;
    DataGridView grid(shop.model());
    // Nothing has been selected yet, so the grid starts on the placeholder that asks for a table.
    QCOMPARE(grid.currentFace(), grid.noTablePlaceholder());
    QCOMPARE(grid.noTablePlaceholder()->titleLabel()->text(), QStringLiteral("Select a table"));
    QCOMPARE(grid.noTablePlaceholder()->descriptionLabel()->text(),
             QStringLiteral("Choose a table in the sidebar to see its rows."));

    shop.select(QStringLiteral("projects"));
    QCOMPARE(grid.currentFace()->objectName(), QStringLiteral("gridFrame"));
    QCOMPARE(grid.gridModel()->rowCount(), 3);
    QCOMPARE(grid.gridModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));
    // Row numbers count from 1 while model rows count from 0, so row 2 is labelled 3.
    QCOMPARE(grid.gridModel()->headerData(0, Qt::Vertical).toString(), QStringLiteral("1"));
    QCOMPARE(grid.gridModel()->headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));

    // The SQL switch empties the result while the table stays selected.
    shop.model()->showSQLWorkspace();
    QCOMPARE(grid.currentFace(), grid.noColumnsPlaceholder());
    QCOMPARE(grid.noColumnsPlaceholder()->titleLabel()->text(), QStringLiteral("No columns"));
    // This grid was not put on screen, so isVisible would be false for any child. isHidden tells
    // that the label was hidden explicitly.
    QVERIFY(grid.noColumnsPlaceholder()->descriptionLabel()->isHidden());
}

void DataGridViewTest::columnsAreFittedResizableAndKeptAcrossARestart()
{
    const char* sql = R"(
CREATE TABLE wide (id INTEGER PRIMARY KEY, updated_at TEXT, story TEXT);
INSERT INTO wide VALUES (1, '2024-01-01 10:00', 'a story long enough to be cut by the widest fitted column, and then a good deal more text than that');
)";
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("wide.sqlite"), sql);
    // One store is shared by both fixtures below and outlives the first, as saved settings outlive
    // a window.
    auto store = std::make_shared<InMemoryUserDefaults>();
    int narrowed = 0;
    {
        // The inner scope makes the first window end before the second is built, so what the
        // second knows about widths has to come from the store.
        ModelFixture fixture(store);
        awaitTask(fixture->openSQLite(path));
        awaitTask(fixture->select(fixture->catalog().tables().first()));
        DataGridView grid(fixture.model.get());
        grid.resize(1200, 400);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // The widths are read straight after the first showing, before anything resizes a column,
        // so they are the fitted ones.
        const int id = grid.table()->columnWidth(0);
        const int updated = grid.table()->columnWidth(1);
        const int story = grid.table()->columnWidth(2);
        // Fitted to the header and the values, within 60 to 400; a key column also fits the DEFAULT a new
        // row shows in it.
        QCOMPARE(id, std::max({60, grid.header()->titleWidth(0),
                               ValueCell::badgeCellWidth(QStringLiteral("DEFAULT"))}));
        QVERIFY(updated >= grid.header()->titleWidth(1));
        QVERIFY(updated < story);
        // The story text would need more than the upper limit, so its column stops at exactly 400.
        QCOMPARE(story, 400);
        // The whole header title fits (the underscore shows).
        QVERIFY(grid.header()->sectionSize(1) >=
                QFontMetrics(grid.header()->font()).horizontalAdvance(QStringLiteral("updated_at")));

        // A double click on the edge fits the column to all of its content.
        const int edge = grid.header()->sectionViewportPosition(2) + grid.header()->sectionSize(2) - 1;
        // The point is on the last pixel of the third section, where the resize handle is. With a
        // section starting at 300 and 400 wide, the edge is 699.
        QTest::mouseDClick(grid.header()->viewport(), Qt::LeftButton, {},
                           QPoint(edge, grid.header()->height() / 2));
        // Fitting on request is not held to the limit of 400 that the first fitting keeps.
        QTRY_VERIFY(grid.table()->columnWidth(2) > 400);

        // Dragging the edge resizes; the width is kept for this table.
        grid.header()->resizeSection(1, 90);
        // The width is read back from the table and not just remembered from the call, so the
        // later comparison uses what the view really had.
        narrowed = grid.table()->columnWidth(1);
        QCOMPARE(narrowed, 90);
        // The width reaches the window record some time after the resize, so the test polls for
        // it. Leaving the scope earlier could end the window before there is anything to restore.
        QVERIFY(
            QTest::qWaitFor([&] { return !fixture.windowState->record().columnWidths.isEmpty(); }, 30000));
    }
    // The next start of the window (same identity, same store) shows the column as it was left.
    ModelFixture again(store);
    awaitTask(again->openSQLite(path));
    awaitTask(again->select(again->catalog().tables().first()));
    DataGridView grid(again.model.get());
    QCOMPARE(grid.table()->columnWidth(1), narrowed);
    // The first column does not take on the second one's width, so the kept width went back to the
    // column it belongs to.
    QVERIFY(grid.table()->columnWidth(0) != narrowed);
}

void DataGridViewTest::nullIsABadgeAndHugeValuesShowOnlyTheirStart()
{
    ShownGrid shown;
    // Row 1 is Borealis, whose note is NULL. The text shown is the word NULL, and isNull on the
    // preview is what tells it from a text of the same letters.
    const QModelIndex note = cell(*shown.grid, 1, QStringLiteral("note"));
    QCOMPARE(note.data().toString(), QStringLiteral("NULL"));
    QVERIFY(shown.grid->gridModel()->face(note).preview.isNull());
    QCOMPARE(cell(*shown.grid, 0, QStringLiteral("budget")).data().toString(), QStringLiteral("10.5"));
    QCOMPARE(shown.table()->visualRect(note).height(), ValueCell::compactHeight);

    // A 3 MB text with line breaks: the cell holds its start only, line breaks drawn as a glyph.
    QString big = QStringLiteral("line one\nline two\t");
    // The beginning has 18 characters and the rest 3 x 1024 x 1024, or 3145746 in all. They are
    // all ASCII, so the count of bytes is the same as that of characters.
    big += QString(3 * 1024 * 1024, QLatin1Char('x'));
    // The result is built by hand, so the preview is tested without a database or a grid.
    ResultSet page({ColumnInfo{QStringLiteral("t"), QStringLiteral("TEXT"), false, true}},
                   QList<ResultRow>{ResultRow(0, {{QStringLiteral("t"), DBValue::text(big)}})});
    ResultTableModel model;
    model.setResult(page);
    const ResultTableModel::Face face = model.face(model.index(0, 0));
    // The preview is cut but still reports the size of the whole value, which is what the tooltip
    // can name.
    QVERIFY(!face.preview.complete);
    QVERIFY(face.preview.text.size() <= ResultTableModel::cellPreviewBytes);
    QCOMPARE(face.preview.byteSize, qint64(big.toUtf8().size()));
    // The line break becomes a return arrow and the tab a right arrow, so the text stays on one
    // line while both remain visible.
    QVERIFY(
        ValueCell::oneLine(face.preview.text).startsWith(QStringLiteral("line one\u21B5line two\u2192x")));
    const QString tip = model.data(model.index(0, 0), Qt::ToolTipRole).toString();
    // The tooltip is bounded too, or hovering over the cell would lay out three million
    // characters. 3145746 bytes divided by 1048576 reads as 3.0 MB.
    QVERIFY(tip.size() < 3000);
    QVERIFY(tip.contains(QStringLiteral("3.0 MB")));
    // Too long for a line editor: edited from the inspector instead.
    model.setEditable(true);
    // The model was made editable first, so the refusal comes from the length of the value and not
    // from a read-only model.
    QVERIFY(!model.isEditableInCell(model.index(0, 0)));
}

void DataGridViewTest::clickingACellSelectsItForTheInspector()
{
    ShownGrid shown;
    const QModelIndex name = cell(*shown.grid, 2, QStringLiteral("name"));
    QTest::mouseClick(shown.table()->viewport(), Qt::LeftButton, {},
                      shown.table()->visualRect(name).center());
    // The selected cell is optional, so it is checked before its column and value are read. Row 2
    // of the shop's projects is Cygnus.
    QVERIFY(shown.shop.model()->cellSelection().selectedCell());
    QCOMPARE(shown.shop.model()->cellSelection().selectedCell()->column, QStringLiteral("name"));
    QCOMPARE(shown.shop.model()->cellSelection().selectedCell()->value,
             DBValue::text(QStringLiteral("Cygnus")));
}

void DataGridViewTest::keysMoveTheCurrentCellAndTheInspectorFollows_data()
{
    // Key and modifiers travel as int because that is a type the test table takes without further
    // registration. The test casts them back before sending the key.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // From row 1 (0-based), column 1.
    QTest::newRow("Down") << int(Qt::Key_Down) << int(Qt::NoModifier) << 2 << 1;
    QTest::newRow("Up") << int(Qt::Key_Up) << int(Qt::NoModifier) << 0 << 1;
    QTest::newRow("Right") << int(Qt::Key_Right) << int(Qt::NoModifier) << 1 << 2;
    QTest::newRow("Left") << int(Qt::Key_Left) << int(Qt::NoModifier) << 1 << 0;
    QTest::newRow("Home") << int(Qt::Key_Home) << int(Qt::NoModifier) << 1 << 0;
    // The projects table has four columns, id, name, note and budget, so the last one is column 3.
    QTest::newRow("End") << int(Qt::Key_End) << int(Qt::NoModifier) << 1 << 3;
    QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 0 << 0;
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << 2 << 3;
    // All three rows fit on the screen, so a page down from the middle row ends on the last row
    // and a page up on the first.
    QTest::newRow("Page Down") << int(Qt::Key_PageDown) << int(Qt::NoModifier) << 2 << 1;
    QTest::newRow("Page Up") << int(Qt::Key_PageUp) << int(Qt::NoModifier) << 0 << 1;
}

void DataGridViewTest::keysMoveTheCurrentCellAndTheInspectorFollows()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, row);
    QFETCH(int, column);
    ShownGrid shown;
    // The start is the middle row and the second column, so each direction has a cell to move to.
    shown.focus(shown.grid->gridModel()->index(1, 1));
    QTest::keyClick(shown.table(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(shown.table()->currentIndex().row(), row);
    QCOMPARE(shown.table()->currentIndex().column(), column);
    QVERIFY(shown.shop.model()->cellSelection().selectedCell());
    // The inspector's cell is compared with whatever cell is current after the key, so the two
    // cannot drift apart without failing here.
    QCOMPARE(shown.shop.model()->cellSelection().selectedCell()->column,
             shown.grid->gridModel()->column(shown.table()->currentIndex()).name);
    QCOMPARE(shown.shop.model()->cellSelection().selectedCell()->value,
             shown.grid->gridModel()->value(shown.table()->currentIndex()));
}

void DataGridViewTest::headerSortsAndShowsTheChevronOnTheSortedColumnOnly()
{
    ShownGrid shown;
    DataGridView& grid = *shown.grid;
    // A chevron is an optional direction. Before the first sort it is empty, even though the
    // column can be sorted.
    QVERIFY(!grid.header()->cell(1).chevron());
    QVERIFY(grid.header()->cell(1).isSortable);

    // The point is 20 pixels inside the section, away from the edge where a press would resize the
    // column.
    const QPoint nameHeader(grid.header()->sectionViewportPosition(1) + 20, grid.header()->height() / 2);
    QTest::mouseClick(grid.header()->viewport(), Qt::LeftButton, {}, nameHeader);
    // Sorting reloads the page, so first the sort and then the new first row are polled for.
    QTRY_VERIFY(shown.shop.model()->browsedTable().sort().has_value());
    QTRY_COMPARE(grid.gridModel()->value(grid.gridModel()->index(0, 1)),
                 DBValue::text(QStringLiteral("Apollo")));
    QCOMPARE(grid.header()->cell(1).chevron(), std::optional(SortDirection::ascending));
    QVERIFY(!grid.header()->cell(0).chevron());
    // A plain click sorts without selecting the column; a Ctrl click selects it and does not sort.
    QVERIFY(!grid.table()->selectionModel()->isColumnSelected(1, {}));
    // The same point is clicked with Ctrl. The direction must still be ascending afterwards, since
    // a click taken as a sort would have turned it round.
    QTest::mouseClick(grid.header()->viewport(), Qt::LeftButton, Qt::ControlModifier, nameHeader);
    QVERIFY(grid.table()->selectionModel()->isColumnSelected(1, {}));
    QCOMPARE(shown.shop.model()->browsedTable().sort()->direction, SortDirection::ascending);

    // A second plain click on the sorted column reverses it.
    QTest::mouseClick(grid.header()->viewport(), Qt::LeftButton, {}, nameHeader);
    QTRY_COMPARE(grid.header()->cell(1).chevron(), std::optional(SortDirection::descending));
    // Here the first row really changes, from Apollo to Cygnus. Apollo also leads when the rows
    // are in key order.
    QTRY_COMPARE(grid.gridModel()->value(grid.gridModel()->index(0, 1)),
                 DBValue::text(QStringLiteral("Cygnus")));

    // Outside the table workspace headers do not sort.
    shown.shop.model()->setWorkspaceMode(WorkspaceMode::sql);
    // The result is still in the grid, but sorting goes with the table workspace, so the header
    // has to follow the mode.
    QVERIFY(!grid.header()->cell(1).isSortable);
}

void DataGridViewTest::headerTitlesAreNotClipped()
{
    // Drawn at the header's own height, an underscore (as in updated_at) leaves a mark: it sits below the
    // font's descent in common fonts, where a rectangle of the line's height would clip it.
    const auto drawn = [](const QString& title) {
        HeaderCell cell;
        cell.title = title;
        cell.isSortable = true;
        QImage image(200, HeaderCell::height(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. Without the fill the two images could differ for
        // reasons other than the title.
        image.fill(Qt::white);
        QPainter painter(&image);
        cell.paint(&painter, image.rect(), QApplication::palette());
        painter.end();
        return image;
    };
    // The two pictures differ in the title alone, so any difference must be the underscore's own
    // pixels.
    QVERIFY(drawn(QStringLiteral("_")) != drawn(QString()));
}

void DataGridViewTest::readOnlyTablesOfferOnlyCopying_data()
{
    // Two kinds of table that the model reports as read-only. Both run through the same checks.
    QTest::addColumn<QString>("table");
    QTest::newRow("a view") << QStringLiteral("project_names");
    QTest::newRow("a table without a primary key") << QStringLiteral("log");
}

void DataGridViewTest::readOnlyTablesOfferOnlyCopying()
{
    QFETCH(QString, table);
    ShownGrid shown(shopSQL, table);
    // The reason is optional, and having one means read-only. The grid has to agree with the model
    // on this.
    QVERIFY(shown.shop.model()->tableReadOnlyReason());
    QVERIFY(!shown.grid->isEditable());

    const QModelIndex first = shown.grid->gridModel()->index(0, 0);
    // contextMenuFor hands the menu over to its caller, so the unique_ptr deletes it. With no
    // editing items there is no separator either.
    std::unique_ptr<QMenu> menu(shown.grid->contextMenuFor(first));
    QCOMPARE(actionTexts(menu.get()),
             (QStringList{QStringLiteral("Copy Cell"), QStringLiteral("Copy Row"), QStringLiteral("Copy As"),
                          QStringLiteral("Copy Column Name")}));

    doubleClick(*shown.grid, first);
    // Each way into an editor is tried: a double click, the direct call and Return. indexWidget
    // would give the editor if one had opened.
    QVERIFY(!shown.table()->indexWidget(first));
    QVERIFY(!shown.grid->beginEditing(first));
    shown.focus(first);
    QTest::keyClick(shown.table(), Qt::Key_Return);
    QTest::keyClick(shown.table(), Qt::Key_Delete);
    QVERIFY(!shown.table()->indexWidget(first));
    // Delete must not even ask, so there is no question open and nothing staged.
    QVERIFY(!shown.grid->deleteConfirmation());
    QVERIFY(shown.shop.model()->stagedChanges().changes().isEmpty());
}

void DataGridViewTest::menuItemsShowTheirKeysAndTheMenuKeyOpensTheMenu()
{
    ShownGrid shown;
    const QModelIndex name = cell(*shown.grid, 0, QStringLiteral("name"));
    std::unique_ptr<QMenu> menu(shown.grid->contextMenuFor(name));
    QCOMPARE(
        actionTexts(menu.get()),
        (QStringList{QStringLiteral("Copy Cell"), QStringLiteral("Copy Row"), QStringLiteral("Copy As"),
                     QStringLiteral("Copy Column Name"), QStringLiteral("|"), QStringLiteral("Edit Cell"),
                     QStringLiteral("Set to NULL"), QStringLiteral("Set to empty text"), QStringLiteral("|"),
                     QStringLiteral("Delete Row")}));
    // Every item but the submenu has a key, shown in the menu.
    QList<QAction*> items = menu->actions() + subMenu(menu.get(), QStringLiteral("Copy As"))->actions();
    // The list joins the menu's own actions with those of Copy As, so the formats are held to the
    // same rule as the other items.
    for (QAction* action : items) {
        if (action->isSeparator() || action->menu())
            continue;
        QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
        // Qt may leave shortcuts out of context menus depending on the platform and style, so each
        // action has to ask for its key to be shown.
        QVERIFY(action->isShortcutVisibleInContextMenu());
    }
    QCOMPARE(actionTexts(subMenu(menu.get(), QStringLiteral("Copy As"))),
             (QStringList{QStringLiteral("CSV"), QStringLiteral("JSON"), QStringLiteral("Markdown"),
                          QStringLiteral("SQL INSERT")}));

    // Shift+F10 opens the current cell's menu from the keyboard.
    shown.focus(name);
    QTest::keyClick(shown.table(), Qt::Key_F10, Qt::ShiftModifier);
    // The menu opens as a popup, and the active popup is the way to reach it since no pointer to
    // it is returned.
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    // An open popup takes over keyboard and mouse input, so it is closed before the test ends.
    QApplication::activePopupWidget()->close();
}

void DataGridViewTest::rowsAreCompactUnlessRoomyIsChosen()
{
    ShownGrid shown;
    // Compact is what a grid starts with when no preference has been set.
    QCOMPARE(shown.table()->rowHeight(0), ValueCell::compactHeight);
    // Half again as many rows in the same height as the roomy ones.
    QVERIFY(ValueCell::height * 2 >= ValueCell::compactHeight * 3);
    // The preference is changed while the grid is on screen, and the rows must follow at once,
    // without a new selection or a reload.
    shown.shop.fixture.preferences->setCompactRows(false);
    QCOMPARE(shown.table()->rowHeight(0), ValueCell::height);
    shown.shop.fixture.preferences->setCompactRows(true);
    QCOMPARE(shown.table()->rowHeight(0), ValueCell::compactHeight);
}

void DataGridViewTest::rowNumbersShowTheirDigits()
{
    // The recursive query starts at 1 and adds 1 while x is below 150, so it inserts the numbers 1
    // to 150.
    const char* sql = "CREATE TABLE many (id INTEGER PRIMARY KEY);"
                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 150)"
                      " INSERT INTO many SELECT x FROM c;";
    ShownGrid shown(sql, QStringLiteral("many"));
    // At least 100 rows are needed for a row number of three digits, which is the case that could
    // be cut off.
    QTRY_VERIFY(shown.table()->model()->rowCount() >= 100);
    QHeaderView* numbers = shown.table()->verticalHeader();
    // The last row has the highest number and so one of the widest labels. The header must fit it
    // with 8 pixels to spare.
    const int last = shown.table()->model()->rowCount() - 1;
    const QString widest = shown.table()->model()->headerData(last, Qt::Vertical).toString();
    QVERIFY(numbers->width() >= QFontMetrics(numbers->font()).horizontalAdvance(widest) + 8);
}

void DataGridViewTest::cellMenuReadsBackWholeEachTimeItOpens()
{
    ShownGrid shown;
    const QModelIndex name = cell(*shown.grid, 0, QStringLiteral("name"));
    // Each round builds and shows a new menu, so an entry that went missing or stale on a later
    // opening would be noticed.
    for (int opening = 0; opening < 3; ++opening) {
        std::unique_ptr<QMenu> menu(shown.grid->contextMenuFor(name));
        // popup returns at once, whereas exec would block the test until the menu was closed.
        menu->popup(shown.table()->viewport()->mapToGlobal(shown.table()->visualRect(name).center()));
        QTRY_VERIFY(menu->isVisible());
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(menu.get());
        QVERIFY(read);
        // Separators count as children for a screen reader as they do among the actions. With
        // equal counts, child i can be compared with action i.
        QCOMPARE(read->childCount(), int(menu->actions().size()));
        for (int i = 0; i < read->childCount(); ++i) {
            QAccessibleInterface* item = read->child(i);
            // The message names the opening and the item, because a failure inside two loops would
            // otherwise not tell which one it was.
            QVERIFY2(item && item->isValid(),
                     qPrintable(QStringLiteral("opening %1, item %2").arg(opening).arg(i)));
            QAction* action = menu->actions().at(i);
            if (!action->isSeparator())
                QCOMPARE(item->text(QAccessible::Name), action->text());
        }
        menu->close();
    }
}

void DataGridViewTest::nullAndTheTextNullReadDifferently()
{
    // The five rows hold the cases that are easily confused: NULL, the text NULL in both letter
    // cases, empty text, and an ordinary text for comparison.
    ShownGrid shown("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                    "INSERT INTO t VALUES (1, NULL), (2, 'NULL'), (3, ''), (4, 'null'), (5, 'x');",
                    QStringLiteral("t"));
    const auto spoken = [&](int row) {
        return cell(*shown.grid, row, QStringLiteral("v")).data(Qt::AccessibleTextRole).toString();
    };
    QCOMPARE(spoken(0), QStringLiteral("v: NULL"));
    // The word "text" is put in front when the value's own letters would be heard as NULL,
    // whatever their case. An ordinary value such as x goes without it.
    QCOMPARE(spoken(1), QStringLiteral("v: text NULL"));
    QCOMPARE(spoken(2), QStringLiteral("v: empty text"));
    QCOMPARE(spoken(3), QStringLiteral("v: text null"));
    QCOMPARE(spoken(4), QStringLiteral("v: x"));
}

void DataGridViewTest::copyItemsPutTheDisplayTextsOnTheClipboard()
{
    ShownGrid shown;
    std::unique_ptr<QMenu> menu(shown.grid->contextMenuFor(cell(*shown.grid, 1, QStringLiteral("note"))));
    // The actions are triggered directly, so the menu does not have to be shown.
    actionNamed(menu.get(), QStringLiteral("Copy Cell"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("NULL"));
    actionNamed(menu.get(), QStringLiteral("Copy Row"))->trigger();
    // The row is joined with tabs in column order. NULL is copied as the word that the cell shows,
    // and the budget in its display form 20.0.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("2\tBorealis\tNULL\t20.0"));
    actionNamed(menu.get(), QStringLiteral("Copy Column Name"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("note"));
    // Ctrl+C copies the current cell (the selection).
    QGuiApplication::clipboard()->clear();
    // No menu is involved here. The shortcut has to work on the focused table with a single
    // current cell as the selection.
    shown.focus(cell(*shown.grid, 0, QStringLiteral("name")));
    QTest::keyClick(shown.table(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Apollo"));
}

void DataGridViewTest::aHugeValueThePageHoldsTheStartOfIsCopiedWhole()
{
    // zeroblob(100000) in hex is 200000 zeros, and replacing each 00 by ab gives 100000 times ab.
    // This makes a long text without writing it out.
    const char* sql = "CREATE TABLE docs (id INTEGER PRIMARY KEY, body TEXT);"
                      "INSERT INTO docs VALUES (1, replace(hex(zeroblob(100000)), '00', 'ab'));";
    ShownGrid shown(sql, QStringLiteral("docs"));
    const QString whole = QStringLiteral("ab").repeated(100'000);
    const QModelIndex bodyCell = cell(*shown.grid, 0, QStringLiteral("body"));
    // A cut size means that the page holds just the start of the value in row 0, column 1. The
    // copies below therefore have to fetch the rest.
    QVERIFY(shown.grid->gridModel()->result().cutSize(0, 1));
    // Editing in the cell is refused, because the editor would start from a cut text and staging
    // it would lose the rest.
    QVERIFY(!shown.grid->gridModel()->isEditableInCell(bodyCell));
    QVERIFY(bodyCell.data(Qt::ToolTipRole).toString().contains(QStringLiteral("the inspector saves")));

    std::unique_ptr<QMenu> menu(shown.grid->contextMenuFor(bodyCell));
    // The clipboard is emptied before each copy, so that the polling cannot succeed on text left
    // from an earlier one.
    QGuiApplication::clipboard()->clear();
    actionNamed(menu.get(), QStringLiteral("Copy Cell"))->trigger();
    // The whole value is read from the database after the trigger, so the clipboard fills later.
    // The time allowed is 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), whole, 30'000);
    QGuiApplication::clipboard()->clear();
    actionNamed(menu.get(), QStringLiteral("Copy Row"))->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("1\t") + whole, 30'000);
    // This clear matters most: the copied row contains the whole text too, so the check below
    // would pass on it before the CSV arrived.
    QGuiApplication::clipboard()->clear();
    actionNamed(subMenu(menu.get(), QStringLiteral("Copy As")), QStringLiteral("CSV"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->text().contains(whole), 30'000);
}

void DataGridViewTest::rangesCopyInEveryFormatAndReadBack()
{
    // Each row holds something that a format could spoil: a tab, quotes with a line break, empty
    // text next to NULL, an empty blob, and the text NULL. The last id is 2 to the power 53 plus
    // 1, which a double cannot hold, so a detour through floating point would change its last
    // digit.
    const char* sql = R"(
CREATE TABLE odd (id INTEGER PRIMARY KEY, label TEXT, amount REAL, data BLOB);
INSERT INTO odd VALUES (1, 'tab	inside', 1.25, x'00ff10');
INSERT INTO odd VALUES (2, 'say "hi", then
go', NULL, NULL);
INSERT INTO odd VALUES (3, '', -0.5, x'');
INSERT INTO odd VALUES (9007199254740993, 'NULL', 1e300, NULL);
)";
    ShownGrid shown(sql, QStringLiteral("odd"));
    DataGridView& grid = *shown.grid;
    const ResultTableModel* model = grid.gridModel();
    // Rows 0..3, columns id..data: the whole page by click and Shift click.
    selectRange(grid, model->index(0, 0), model->index(3, 3));
    // Both corners count, so rows 0 to 3 and columns 0 to 3 make four of each.
    QCOMPARE(grid.copyActions()->selectedRows().size(), 4);
    QCOMPARE(grid.copyActions()->selectedColumns().size(), 4);

    // CSV: header, NULL as an empty field, empty text as "", quotes and line breaks quoted.
    const QString csv = grid.copyActions()->copyText(RangeCopy::Format::csv);
    // A small CSV reader takes the text apart again. It also keeps, for each field, whether it was
    // quoted, because that is the one difference between NULL and empty text.
    QList<QStringList> records;
    QList<QList<bool>> quotedFields;
    {
        QStringList record;
        QList<bool> quotedRecord;
        QString field;
        bool inQuotes = false, wasQuoted = false;
        for (qsizetype i = 0; i < csv.size(); ++i) {
            const QChar c = csv.at(i);
            if (inQuotes) {
                // Inside quotes a doubled quote stands for one quote character, and the extra step
                // skips its second half. So ""hi"" is read as "hi" with single quotes around it.
                if (c == QLatin1Char('"') && i + 1 < csv.size() && csv.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else if (c == QLatin1Char('"')) {
                    inQuotes = false;
                } else {
                    // Commas and line breaks inside quotes land here and belong to the field,
                    // which is how the line break in row 2 survives.
                    field += c;
                }
            } else if (c == QLatin1Char('"')) {
                // wasQuoted stays set after the closing quote and is reset when the field ends, so
                // it describes the whole field.
                inQuotes = wasQuoted = true;
            } else if (c == QLatin1Char(',')) {
                record << field;
                quotedRecord << wasQuoted;
                field.clear();
                wasQuoted = false;
            } else if (c == QLatin1Char('\n')) {
                // A record is stored when its line break is reached. The last row is therefore
                // counted just when the text ends with a line break.
                record << field;
                quotedRecord << wasQuoted;
                records << record;
                quotedFields << quotedRecord;
                record.clear();
                quotedRecord.clear();
                field.clear();
                wasQuoted = false;
            } else {
                field += c;
            }
        }
    }
    // One header and four rows. The line break inside a value has not produced a sixth record.
    QCOMPARE(records.size(), 5);
    QCOMPARE(records.at(0), (QStringList{"id", "label", "amount", "data"}));
    // A blob appears in CSV as its description and not as its bytes. JSON and SQL INSERT carry the
    // bytes.
    QCOMPARE(records.at(1), (QStringList{"1", "tab\tinside", "1.25", "BLOB 3 bytes"}));
    QCOMPARE(records.at(2), (QStringList{"2", "say \"hi\", then\ngo", "", ""}));
    QCOMPARE(quotedFields.at(2).at(2), false); // NULL: empty and unquoted
    QCOMPARE(records.at(3).at(1), QString());
    QCOMPARE(quotedFields.at(3).at(1), true); // empty text: ""
    // All digits are kept. A detour through a double would have given 9007199254740992.
    QCOMPARE(records.at(4).at(0), QStringLiteral("9007199254740993"));
    QCOMPARE(records.at(4).at(1), QStringLiteral("NULL"));

    // JSON: an array of objects; numbers exact, NULL as null, blobs in base64.
    const QString json = grid.copyActions()->copyText(RangeCopy::Format::json);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray rows = document.array();
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.at(0).toObject().value("label").toString(), QStringLiteral("tab\tinside"));
    // The length 3 is passed because the first byte is zero and a plain C string would end there.
    // The bytes 00 ff 10 give AP8Q in base64.
    QCOMPARE(rows.at(0).toObject().value("data").toString(),
             QString::fromLatin1(QByteArray("\x00\xff\x10", 3).toBase64()));
    QVERIFY(rows.at(1).toObject().value("amount").isNull());
    QCOMPARE(rows.at(2).toObject().value("label").toString(), QString());
    // toString gives an empty string for a JSON null as well, so the type is checked to tell the
    // empty text from NULL.
    QVERIFY(rows.at(2).toObject().value("label").isString());
    QCOMPARE(rows.at(3).toObject().value("label").toString(), QStringLiteral("NULL"));
    // The id is looked for in the raw text, so that the parser's own handling of large numbers
    // plays no part.
    QVERIFY(json.contains(QStringLiteral("\"id\": 9007199254740993")));

    // Tab-separated (Ctrl+C): one line per row, a value with a tab or a line break quoted.
    grid.table()->setFocus();
    QTest::keyClick(grid.table(), Qt::Key_C, Qt::ControlModifier);
    // The split also cuts inside the quoted value of row 2, so just the first and the last line
    // are compared. The text must not end with a line break, or the last line would be empty.
    const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("1\t\"tab\tinside\"\t1.25\tBLOB 3 bytes"));
    // The amount 1e300 is taken from the value's own description, so the test does not fix how
    // such a number is written out.
    QCOMPARE(lines.last(), QStringLiteral("9007199254740993\tNULL\t") +
                               model->value(model->index(3, 2)).description() + QStringLiteral("\tNULL"));

    // Markdown: a header, a rule and a line per row; pipes and line breaks cannot break the table.
    const QStringList markdown =
        grid.copyActions()->copyText(RangeCopy::Format::markdown).trimmed().split(QLatin1Char('\n'));
    // A header, a rule and four rows make 6. If the line break in row 2 had been copied as it is,
    // there would be 7.
    QCOMPARE(markdown.size(), 6);
    QCOMPARE(markdown.at(0), QStringLiteral("| id | label | amount | data |"));
    QCOMPARE(markdown.at(1), QStringLiteral("| --- | --- | --- | --- |"));
    // Index 3 is the second row, after the header, the rule and the first row. The line break has
    // become <br>, and NULL is written out, unlike in CSV.
    QCOMPARE(markdown.at(3), QStringLiteral("| 2 | say \"hi\", then<br>go | NULL | NULL |"));

    // Column names of the selection, and a rectangle inside the page.
    selectRange(grid, model->index(1, 1), model->index(2, 2));
    QCOMPARE(grid.copyActions()->selectedRange().columnNames(), QStringLiteral("label\tamount"));
    // The selection is now rows 1 to 2 and columns label to amount. The quotes are doubled inside
    // the quoted value, and the second line starts with a tab because its label is empty text.
    QCOMPARE(grid.copyActions()->copyText(RangeCopy::Format::tabSeparated),
             QStringLiteral("\"say \"\"hi\"\", then\ngo\"\tNULL\n\t-0.5"));
}

void DataGridViewTest::copiedInsertStatementsRecreateTheRows()
{
    // One column name contains a quote and one value an apostrophe, so the escaping of names and
    // of values is tested separately.
    const char* sql = R"(
CREATE TABLE odd (id INTEGER PRIMARY KEY, "la""bel" TEXT, amount REAL, data BLOB);
INSERT INTO odd VALUES (1, 'it''s', 1.25, x'00ff10');
INSERT INTO odd VALUES (2, NULL, NULL, NULL);
INSERT INTO odd VALUES (3, '', -0.5, x'');
)";
    ShownGrid shown(sql, QStringLiteral("odd"));
    DataGridView& grid = *shown.grid;
    selectRange(grid, grid.gridModel()->index(0, 0), grid.gridModel()->index(2, 3));
    const QString inserts = grid.copyActions()->copyText(RangeCopy::Format::sqlInsert);
    QVERIFY(inserts.startsWith(
        QStringLiteral("INSERT INTO \"odd\" (\"id\", \"la\"\"bel\", \"amount\", \"data\") VALUES (")));

    // Run them into an empty copy of the table and compare every cell, type and bytes included.
    QTemporaryDir dir;
    // The copy has the same columns and no rows, so whatever it holds later came from the copied
    // statements.
    const QString copy = makeSQLiteFile(
        dir, QStringLiteral("copy.sqlite"),
        R"(CREATE TABLE odd (id INTEGER PRIMARY KEY, "la""bel" TEXT, amount REAL, data BLOB);)");
    sqlite3* db = nullptr;
    sqlite3_open(copy.toUtf8().constData(), &db);
    // sqlite3_exec runs all the statements in one call, so they have to be separated correctly as
    // well as being valid one by one.
    QCOMPARE(sqlite3_exec(db, inserts.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Attaching the first file lets one query compare both tables, without turning the values into
    // text on the way.
    sqlite3_exec(db, ("ATTACH '" + shown.shop.path.toUtf8() + "' AS original").constData(), nullptr, nullptr,
                 nullptr);
    sqlite3_stmt* statement = nullptr;
    // IS is used because NULL = NULL is not true in SQL and the row with NULLs would drop out.
    // typeof catches a value that compares equal but was stored as another type.
    sqlite3_prepare_v2(db,
                       "SELECT count(*) FROM odd c JOIN original.odd o ON c.id = o.id AND c.\"la\"\"bel\" IS "
                       "o.\"la\"\"bel\" "
                       "AND c.amount IS o.amount AND c.data IS o.data AND typeof(c.data) = typeof(o.data) "
                       "AND typeof(c.\"la\"\"bel\") = typeof(o.\"la\"\"bel\")",
                       -1, &statement, nullptr);
    QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
    // The join counts just the rows that agree in each compared column, so 3 means that all three
    // came back the same.
    QCOMPARE(sqlite3_column_int(statement, 0), 3);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

void DataGridViewTest::returnStagesEscapeLeavesTabMovesOn()
{
    ShownGrid shown;
    DataGridView& grid = *shown.grid;
    const QModelIndex name = cell(grid, 0, QStringLiteral("name"));
    // Return on the current cell opens its editor; Escape leaves it without staging.
    shown.focus(name);
    QTest::keyClick(shown.table(), Qt::Key_Return);
    // The editor is a line edit that the view holds as the cell's index widget, so finding one
    // there means that the cell is being edited.
    auto* editor = qobject_cast<QLineEdit*>(shown.table()->indexWidget(name));
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("Apollo"));
    QTest::keyClicks(editor, QStringLiteral("X"));
    QTest::keyClick(editor, Qt::Key_Escape);
    // The editor is not necessarily gone when the key press returns, so its removal is polled for.
    QTRY_VERIFY(!shown.table()->indexWidget(name));
    QVERIFY(shown.shop.model()->stagedChanges().changes().isEmpty());

    // F2 opens it again; Tab stages the changed text and edits the next cell.
    QTest::keyClick(shown.table(), Qt::Key_F2);
    // The editor of the earlier opening is gone, so the pointer has to be fetched again after each
    // opening.
    editor = qobject_cast<QLineEdit*>(shown.table()->indexWidget(name));
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Artemis"));
    QTest::keyClick(editor, Qt::Key_Tab);
    // The text typed before Escape left nothing behind. This one change comes from the Tab alone.
    QCOMPARE(shown.shop.model()->stagedChanges().changes().size(), 1);
    QCOMPARE(shown.shop.model()->stagedChanges().changes().first().values().value(QStringLiteral("name")),
             DBValue::text(QStringLiteral("Artemis")));
    const QModelIndex note = cell(grid, 0, QStringLiteral("note"));
    QTRY_VERIFY(qobject_cast<QLineEdit*>(shown.table()->indexWidget(note)));
    editor = qobject_cast<QLineEdit*>(shown.table()->indexWidget(note));
    // Tab through an unchanged cell stages nothing.
    QTest::keyClick(editor, Qt::Key_Tab);
    // The note was NULL or text and stayed as it was, so the change still holds the name and no
    // other column.
    QTRY_VERIFY(!shown.table()->indexWidget(note));
    QCOMPARE(shown.shop.model()->stagedChanges().changes().first().values().size(), 1);

    // Return stages; the cell then shows the staged value.
    const QModelIndex budget = cell(grid, 0, QStringLiteral("budget"));
    // The second Tab moved on to the budget, the last column, so its editor is already open and no
    // key is needed to start it.
    QTRY_VERIFY(qobject_cast<QLineEdit*>(shown.table()->indexWidget(budget)));
    editor = qobject_cast<QLineEdit*>(shown.table()->indexWidget(budget));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("12"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!shown.table()->indexWidget(budget));
    // Edits of one row are gathered in one change. The count stays at 1 while its values now
    // include both name and budget.
    QCOMPARE(shown.shop.model()->stagedChanges().changes().size(), 1);
    // The typed 12 is staged as a real number to suit the column, which is why the cell then shows
    // 12.0.
    QCOMPARE(shown.shop.model()->stagedChanges().changes().first().values().value(QStringLiteral("budget")),
             DBValue::real(12));
    QCOMPARE(budget.data().toString(), QStringLiteral("12.0"));
}

void DataGridViewTest::returnOnAnUnchangedEditorKeepsNullAndTextApart()
{
    const char* sql = R"(
CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);
INSERT INTO notes VALUES (1, NULL), (2, 'NULL');
)";
    ShownGrid shown(sql, QStringLiteral("notes"));
    DataGridView& grid = *shown.grid;
    // The NULL cell's editor starts empty and says NULL; the text NULL starts as its text.
    const QModelIndex nullCell = cell(grid, 0, QStringLiteral("body"));
    const QModelIndex textCell = cell(grid, 1, QStringLiteral("body"));
    // One cell is opened with a double click and the other by a direct call, so both ways go
    // through the same check.
    doubleClick(grid, nullCell);
    auto* editor = qobject_cast<QLineEdit*>(shown.table()->indexWidget(nullCell));
    QVERIFY(editor);
    QCOMPARE(editor->text(), QString());
    // NULL is shown as a placeholder, which is not part of the text. Typing starts from an empty
    // field and nobody has to delete the word first.
    QCOMPARE(editor->placeholderText(), QStringLiteral("NULL"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!shown.table()->indexWidget(nullCell));
    QVERIFY(grid.beginEditing(textCell));
    editor = qobject_cast<QLineEdit*>(shown.table()->indexWidget(textCell));
    QCOMPARE(editor->text(), QStringLiteral("NULL"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!shown.table()->indexWidget(textCell));

    awaitTask(shown.shop.model()->applyPendingChanges());
    QVERIFY(!shown.shop.model()->errorMessage());
    // The brackets show that row 2 still holds a text. An unchanged Return that staged the
    // editor's text would have turned row 1 into [], and reading the word as NULL would have
    // turned row 2 into NULL.
    QCOMPARE(readColumn(shown.shop.path, QStringLiteral("SELECT body FROM notes ORDER BY id")),
             (QStringList{QStringLiteral("NULL"), QStringLiteral("[NULL]")}));
}

void DataGridViewTest::leavingAChangedEditorStagesIt()
{
    ShownGrid shown;
    DataGridView& grid = *shown.grid;
    const QModelIndex name = cell(grid, 1, QStringLiteral("name"));
    QVERIFY(grid.beginEditing(name));
    auto* editor = qobject_cast<QLineEdit*>(shown.table()->indexWidget(name));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Boreas"));
    // Typed and not staged: the editor says so.
    QVERIFY(EditableValueCell::isChanged(editor));
    // The style sheet is set while the text differs from the stored value, so the mark can be seen
    // before anything is staged.
    QVERIFY(!editor->styleSheet().isEmpty());
    // Moving to the next page (here: reloading the page) stages the text instead of dropping it.
    awaitTask(shown.shop.model()->loadRows());
    // The reload replaces the rows under the editor, so the typed text has to be staged on the
    // way. The name in the change proves that it was.
    QCOMPARE(shown.shop.model()->stagedChanges().changes().size(), 1);
    QCOMPARE(shown.shop.model()->stagedChanges().changes().first().values().value(QStringLiteral("name")),
             DBValue::text(QStringLiteral("Boreas")));
    QTRY_VERIFY(!shown.table()->indexWidget(name));
}

void DataGridViewTest::setToNullAndSetToEmptyTextAreAppliedApart()
{
    ShownGrid shown;
    DataGridView& grid = *shown.grid;
    std::unique_ptr<QMenu> menu(grid.contextMenuFor(cell(grid, 0, QStringLiteral("note"))));
    actionNamed(menu.get(), QStringLiteral("Set to NULL"))->trigger();
    // reset deletes the previous menu and takes the new one. A menu belongs to the cell it was
    // made for, so each cell needs its own.
    menu.reset(grid.contextMenuFor(cell(grid, 2, QStringLiteral("note"))));
    actionNamed(menu.get(), QStringLiteral("Set to empty text"))->trigger();
    // Not for a column that can't hold empty text, nor NULL for a NOT NULL column.
    menu.reset(grid.contextMenuFor(cell(grid, 0, QStringLiteral("budget"))));
    // A disabled item is how the grid refuses a value that the column's type cannot hold.
    QVERIFY(!actionNamed(menu.get(), QStringLiteral("Set to empty text"))->isEnabled());
    menu.reset(grid.contextMenuFor(cell(grid, 1, QStringLiteral("name"))));
    actionNamed(menu.get(), QStringLiteral("Set to NULL"))->trigger();
    // For a NOT NULL column the item can still be chosen, and the refusal arrives as an error
    // message.
    QVERIFY(shown.shop.model()->errorMessage());
    // The message is cleared, so that the check after the apply sees a new error and not this one.
    shown.shop.model()->setErrorMessage(std::nullopt);
    // One change for row 0 and one for row 2. The refused edit of the name has added none.
    QCOMPARE(shown.shop.model()->stagedChanges().changes().size(), 2);

    awaitTask(shown.shop.model()->applyPendingChanges());
    QVERIFY(!shown.shop.model()->errorMessage());
    // Row 0 was set to NULL and row 2 to empty text. The middle row is Borealis, whose note was
    // NULL from the start.
    QCOMPARE(readColumn(shown.shop.path, QStringLiteral("SELECT note FROM projects ORDER BY id")),
             (QStringList{QStringLiteral("NULL"), QStringLiteral("NULL"), QStringLiteral("[]")}));
}

void DataGridViewTest::stagedWorkIsMarkedWhereItIs()
{
    ShownGrid shown;
    DataGridView& grid = *shown.grid;
    const ResultTableModel* model = grid.gridModel();
    AppModel* app = shown.shop.model();
    // The changes are staged through the AppModel and not through the grid, so the marks must come
    // from the list of staged changes.
    app->stageEdit(model->row(model->index(1, 0)), model->column(cell(grid, 1, QStringLiteral("name"))),
                   QStringLiteral("B2"));
    app->stageDelete(model->row(model->index(2, 0)));
    const QModelIndex edited = cell(grid, 1, QStringLiteral("name"));
    QVERIFY(model->face(edited).staged);
    QCOMPARE(edited.data().toString(), QStringLiteral("B2"));
    // An edit marks its own cell and leaves its neighbours alone. A deletion marks the whole row,
    // so it shows in a column that nobody touched.
    QVERIFY(!model->face(cell(grid, 1, QStringLiteral("note"))).staged);
    QVERIFY(model->face(cell(grid, 2, QStringLiteral("note"))).rowDeleted);
    QVERIFY(!model->face(cell(grid, 0, QStringLiteral("note"))).rowDeleted);
    // Marks beside the row numbers too, not colour alone; and for a screen reader.
    QCOMPARE(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("\u270E 2"));
    // The number stays behind the sign, so the row can still be found by it.
    QCOMPARE(model->headerData(2, Qt::Vertical).toString(), QStringLiteral("\u2212 3"));
    QVERIFY(edited.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("edited, not applied")));

    // Discarding clears every mark.
    app->discardPendingChanges();
    QVERIFY(!model->face(edited).staged);
    // The edit lives beside the page and not in it, so discarding brings the old value back
    // without a reload.
    QCOMPARE(edited.data().toString(), QStringLiteral("Borealis"));
    QCOMPARE(model->headerData(2, Qt::Vertical).toString(), QStringLiteral("3"));
}

void DataGridViewTest::deleteRowAsksAndStagesOnlyOnStageDelete_data()
{
    // Both answers run through the same steps and differ in the number of changes left at the end.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("staged");
    QTest::newRow("Cancel") << QStringLiteral("Cancel") << 0;
    QTest::newRow("Stage Delete") << QStringLiteral("Stage Delete") << 1;
}

void DataGridViewTest::deleteRowAsksAndStagesOnlyOnStageDelete()
{
    QFETCH(QString, answer);
    QFETCH(int, staged);
    ShownGrid shown;
    DataGridView& grid = *shown.grid;

    std::unique_ptr<QMenu> menu(grid.contextMenuFor(cell(grid, 0, QStringLiteral("name"))));
    actionNamed(menu.get(), QStringLiteral("Delete Row"))->trigger();
    // The question does not block: trigger returns while it is open, which lets the test look at
    // it and then answer it.
    QMessageBox* box = grid.deleteConfirmation();
    QVERIFY(box);
    // The grid remembers the row while the question is open and must forget it with either answer.
    QVERIFY(grid.rowPendingDeletion());
    QCOMPARE(box->windowTitle(), QStringLiteral("Delete this row?"));
    QCOMPARE(box->informativeText(), QStringLiteral("The delete remains pending until you choose Apply."));
    QAbstractButton* button = buttonNamed(box, answer);
    QVERIFY(button);
    // Two buttons in all, so there is no answer that these two test rows leave out.
    QCOMPARE(box->buttons().size(), 2);
    button->click();
    QTRY_VERIFY(!grid.deleteConfirmation());
    QVERIFY(!grid.rowPendingDeletion());
    QCOMPARE(shown.shop.model()->stagedChanges().changes().size(), staged);
    if (staged)
        QCOMPARE(shown.shop.model()->stagedChanges().changes().first().kind(), PendingChange::Kind::deletion);
}

void DataGridViewTest::deleteKeyStagesEverySelectedRowAfterAsking()
{
    ShownGrid shown;
    DataGridView& grid = *shown.grid;
    // Rows 1 and 3 by their row numbers: a click, then a Ctrl click.
    QHeaderView* rows = shown.table()->verticalHeader();
    // Clicking a row number selects the whole row. The point is 10 pixels below the top of the
    // row, clear of the line between two rows.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      QPoint(rows->width() / 2, rows->sectionViewportPosition(0) + 10));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(rows->width() / 2, rows->sectionViewportPosition(2) + 10));
    // The clicks went to the row header, so the focus is put on the table, where the Delete key is
    // sent.
    shown.table()->setFocus();
    QTest::keyClick(shown.table(), Qt::Key_Delete);
    QMessageBox* box = grid.deleteConfirmation();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Delete these 2 rows?"));
    // Asking alone stages nothing. Both deletions appear after the answer.
    QVERIFY(shown.shop.model()->stagedChanges().changes().isEmpty());
    if (QAbstractButton* stage = buttonNamed(box, QStringLiteral("Stage Delete")))
        stage->click();
    QTRY_VERIFY(!grid.deleteConfirmation());
    QCOMPARE(shown.shop.model()->stagedChanges().changes().size(), 2);
    awaitTask(shown.shop.model()->applyPendingChanges());
    // Rows 1 and 3 are gone from the file, and the row between them, which was not selected, is
    // still there.
    QCOMPARE(readColumn(shown.shop.path, QStringLiteral("SELECT name FROM projects ORDER BY id")),
             (QStringList{QStringLiteral("[Borealis]")}));
}

void DataGridViewTest::stagedInsertsAreRowsOfTheGrid()
{
    ShownGrid shown;
    DataGridView& grid = *shown.grid;
    ResultTableModel* model = grid.gridModel();
    AppModel* app = shown.shop.model();
    // The first argument gives values by column, and the second names the columns to be set to
    // NULL. The id is in neither, so it is left to the database.
    app->stageInsert({{QStringLiteral("name"), QStringLiteral("Zephyr")}}, {QStringLiteral("note")});
    // rowCount includes the staged row and pageRowCount does not, so they read 3 + 1 and 3.
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->pageRowCount(), 3);

    // The new row follows the page, drawn from its staged values, marked in the row header and tinted.
    const QModelIndex name = cell(grid, 3, QStringLiteral("name"));
    QCOMPARE(name.data().toString(), QStringLiteral("Zephyr"));
    QVERIFY(model->face(name).inserted);
    QVERIFY(model->face(cell(grid, 3, QStringLiteral("note"))).preview.isNull());
    const QModelIndex id = cell(grid, 3, QStringLiteral("id"));
    // A column with no staged value is shown as DEFAULT, which is different from the note that was
    // set to NULL on purpose.
    QVERIFY(model->face(id).byDefault);
    QCOMPARE(id.data().toString(), QStringLiteral("DEFAULT"));
    // The row has no place in the page yet, so it carries a plus sign and no number 4.
    QCOMPARE(model->headerData(3, Qt::Vertical).toString(), QStringLiteral("+"));
    QVERIFY(model->headerData(3, Qt::Vertical, Qt::AccessibleTextRole)
                .toString()
                .contains(QStringLiteral("staged for insertion")));
    QVERIFY(name.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("new row, not applied")));
    QVERIFY(!model->face(cell(grid, 2, QStringLiteral("name"))).inserted);

    // Its cells are not edited in place, nor set to NULL; the inspector shows the staged value.
    QVERIFY(!(model->flags(name) & Qt::ItemIsEditable));
    QTest::mouseClick(shown.table()->viewport(), Qt::LeftButton, {},
                      shown.table()->visualRect(name).center());
    // The inspector reads the value from the staged insert, since no row of the page holds it.
    QCOMPARE(app->cellSelection().selectedCell()->value, DBValue::text(QStringLiteral("Zephyr")));
    QVERIFY(!grid.setNullAction()->isEnabled());
    QVERIFY(!grid.beginEditing(name));
    // The wording changes with the row, because taking back a staged insert does not delete
    // anything from the database.
    QCOMPARE(grid.deleteRowsAction()->text(), QStringLiteral("Remove New Row"));

    // Copies hold what the database holds: a range over the last page row and the new row copies the first.
    QApplication::clipboard()->clear();
    selectRange(grid, cell(grid, 2, QStringLiteral("name")), name);
    grid.copyActions()->copyAction()->trigger();
    // Both cells were in the range, but the staged one is left out of the copy. One name and no
    // line break remain.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Cygnus"));

    // Applied, the row is in the table and the page; no new row is left below it.
    awaitTask(app->applyPendingChanges());
    QVERIFY(!app->errorMessage());
    // The page is read again after the apply, so its new size is polled for. Both counts being 4
    // means that the row was not left there twice.
    QTRY_COMPARE(model->pageRowCount(), 4);
    QCOMPARE(model->rowCount(), 4);
    QVERIFY(!model->face(cell(grid, 3, QStringLiteral("name"))).inserted);
    // The file holds a real NULL for the note, as the second argument of stageInsert asked for.
    QCOMPARE(readColumn(shown.shop.path, QStringLiteral("SELECT note FROM projects WHERE name = 'Zephyr'")),
             QStringList{QStringLiteral("NULL")});
}

void DataGridViewTest::newRowsAreRemovedAndDeletedRowsStagedByOneAnswer()
{
    ShownGrid shown;
    DataGridView& grid = *shown.grid;
    ResultTableModel* model = grid.gridModel();
    AppModel* app = shown.shop.model();
    app->stageInsert({{QStringLiteral("name"), QStringLiteral("Kept")}});
    app->stageInsert({{QStringLiteral("name"), QStringLiteral("Dropped")}});
    QCOMPARE(model->rowCount(), 5);
    // Answers the open question and waits for it to close, so the next key press does not meet an
    // old one. A failed QVERIFY in here leaves just the lambda, not the test.
    const auto answer = [&grid](const QString& text) {
        QMessageBox* box = grid.deleteConfirmation();
        QVERIFY(box);
        if (QAbstractButton* button = buttonNamed(box, text))
            button->click();
        QTRY_VERIFY(!grid.deleteConfirmation());
    };

    // A new row alone is removed, asked as such; Cancel keeps it.
    shown.focus(cell(grid, 4, QStringLiteral("name")));
    // The current cell is in row 4, the second of the two new rows, which is the one named
    // Dropped.
    QTest::keyClick(shown.table(), Qt::Key_Delete);
    QVERIFY(grid.deleteConfirmation());
    QCOMPARE(grid.deleteConfirmation()->text(), QStringLiteral("Remove this new row?"));
    answer(QStringLiteral("Cancel"));
    QCOMPARE(app->stagedChanges().changes().size(), 2);

    // A page row with the new row: one question for both; the answer stages the delete and drops the row.
    QHeaderView* rows = shown.table()->verticalHeader();
    // Row 0 is Apollo from the page and row 4 is the new row named Dropped, so the selection mixes
    // both kinds.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      QPoint(rows->width() / 2, rows->sectionViewportPosition(0) + 10));
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(rows->width() / 2, rows->sectionViewportPosition(4) + 10));
    shown.table()->setFocus();
    QTest::keyClick(shown.table(), Qt::Key_Delete);
    QVERIFY(grid.deleteConfirmation());
    QCOMPARE(grid.deleteConfirmation()->text(), QStringLiteral("Delete these 2 rows?"));
    answer(QStringLiteral("Stage Delete"));
    // The count is still 2 but the contents differ: the insert of Dropped is gone and the deletion
    // of Apollo has been added.
    QCOMPARE(app->stagedChanges().changes().size(), 2);
    QCOMPARE(app->stagedChanges().changes().at(0).kind(), PendingChange::Kind::insert);
    QCOMPARE(app->stagedChanges().changes().at(0).values().value(QStringLiteral("name")),
             DBValue::text(QStringLiteral("Kept")));
    QCOMPARE(app->stagedChanges().changes().at(1).kind(), PendingChange::Kind::deletion);
    // Three rows of the page and the one insert that is left. Apollo stays visible with its mark
    // until the apply.
    QCOMPARE(model->rowCount(), 4);
    QVERIFY(model->face(cell(grid, 0, QStringLiteral("name"))).rowDeleted);
    // The preview of the changes is brought up to date a little later than the list, so it is
    // polled.
    QTRY_VERIFY(!app->stagedChanges().preview().contains(QStringLiteral("Dropped")));

    // The last new row removed alone leaves the list with the delete only.
    shown.focus(cell(grid, 3, QStringLiteral("name")));
    // With Dropped gone, row 3 is the new row named Kept, and it is the only one selected.
    QTest::keyClick(shown.table(), Qt::Key_Delete);
    // The button says Remove here, because new rows alone are taken back and no deletion is
    // staged.
    answer(QStringLiteral("Remove"));
    QCOMPARE(app->stagedChanges().changes().size(), 1);
    QCOMPARE(model->rowCount(), 3);
    awaitTask(app->applyPendingChanges());
    // Neither of the new rows reached the file. Apollo is deleted, so the two other projects
    // remain.
    QCOMPARE(readColumn(shown.shop.path, QStringLiteral("SELECT name FROM projects ORDER BY id")),
             (QStringList{QStringLiteral("[Borealis]"), QStringLiteral("[Cygnus]")}));
}

QTEST_MAIN(DataGridViewTest)
#include "tst_datagridview.moc"
