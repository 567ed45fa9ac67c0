// The paths a keyboard user takes through a whole window: a file opened through the picker, the
// shortcuts of the SQL editor and the grid, and Tab moving between the controls.

#include "ui/contentview.h"
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/sqleditor.h"
#include "ui/sqlworkspaceview.h"
#include "ui/welcomeview.h"
#include "windowfixture.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

DatabaseView* databaseOf(MainWindow& window)
{
    return window.contentView()->databaseView();
}

// Opens the file as a user does: the start screen's button, the picker, the file's name and Return.
void openThroughPicker(MainWindow& window, const QString& path)
{
    auto* button = window.findChild<QPushButton*>(QStringLiteral("openFileButton"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QFileDialog* picker = window.contentView()->importer();
    QVERIFY(picker);
    QTRY_VERIFY_WITH_TIMEOUT(picker->isVisible(), 30000);
    picker->setDirectory(QFileInfo(path).absolutePath());
    auto* name = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setFocus();
    name->setText(QFileInfo(path).fileName());
    QTest::keyClick(name, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(window.model()->screen(), AppModel::Screen::database, 30000);
}

// The focus after each of `presses` Tab keys sent to whatever has the focus.
QList<QWidget*> tabThrough(int presses, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QList<QWidget*> visited;
    for (int i = 0; i < presses; ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            break;
        QTest::keyClick(focused, Qt::Key_Tab, modifiers);
        visited << QApplication::focusWidget();
    }
    return visited;
}

struct OpenWindow {
    QTemporaryDir dir;
    ModelFixture base;
    std::unique_ptr<MainWindow> window = makeWindow(base);

    OpenWindow()
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        awaitTask(window->model()->openSQLite(makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL)));
        awaitTask(window->model()->select(
            TableInfo{QStringLiteral("main"), QStringLiteral("projects"), TableInfo::Kind::table}));
    }
    DatabaseView* database() const { return databaseOf(*window); }
};

} // namespace

class TestKeyboardPaths : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openedFileKeepsTheShortcuts_data();
    void openedFileKeepsTheShortcuts();
    void tabNeverStaysInTheInspectorValue();
    void sqlEditorIndentsWithTabAndLeavesWithCtrlTab();
    void thePagerNeverCoversTheGrid();
    void aScreenReaderSwitchesTheWorkspace();
};

void TestKeyboardPaths::openedFileKeepsTheShortcuts_data()
{
    QTest::addColumn<bool>("throughPicker");
    QTest::newRow("sample") << false;
    QTest::newRow("picker") << true;
}

void TestKeyboardPaths::openedFileKeepsTheShortcuts()
{
    QFETCH(bool, throughPicker);
    QTemporaryDir dir;
    ModelFixture base;
    const std::unique_ptr<MainWindow> window = makeWindow(base);
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    const QString path = makeSQLiteFile(dir, QStringLiteral("shop.sqlite"), shopSQL);
    if (throughPicker)
        openThroughPicker(*window, path);
    else
        awaitTask(window->model()->openSQLite(path));
    QVERIFY(!QTest::currentTestFailed());
    // The window the keys go to is the one whose shortcuts apply: it must be the active one again.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), window.get(), 30000);

    // A range of the grid is copied whole, not only its current cell.
    awaitTask(window->model()->select(
        TableInfo{QStringLiteral("main"), QStringLiteral("projects"), TableInfo::Kind::table}));
    QTableView* grid = databaseOf(*window)->dataGrid()->table();
    QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 3, 30000);
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 0));
    grid->selectionModel()->select(QItemSelection(grid->model()->index(0, 0), grid->model()->index(1, 1)),
                                   QItemSelectionModel::ClearAndSelect);
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), QStringLiteral("1\tApollo\n2\tBorealis"),
                              30000);

    // Ctrl+Return in the editor runs the statement.
    window->model()->showSQLWorkspace();
    auto* sql = static_cast<SQLWorkspaceView*>(databaseOf(*window)->sqlWorkspace());
    sql->editor()->setFocus();
    sql->editor()->setText(QStringLiteral("SELECT name FROM projects ORDER BY id"));
    QTest::keyClick(sql->editor(), Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window->model()->shownResult().rows().rows().size(), qsizetype(3), 30000);
}

void TestKeyboardPaths::tabNeverStaysInTheInspectorValue()
{
    OpenWindow open;
    QTableView* grid = open.database()->dataGrid()->table();
    QTRY_COMPARE_WITH_TIMEOUT(grid->model()->rowCount(), 3, 30000);
    // An editable text cell: its value box takes typing.
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(0, 1));
    auto* value = open.window->findChild<QPlainTextEdit*>(QStringLiteral("cellValue"));
    QVERIFY(value);
    QTRY_COMPARE_WITH_TIMEOUT(value->toPlainText(), QStringLiteral("Apollo"), 30000);
    QVERIFY(!value->isReadOnly());

    const QList<QWidget*> visited = tabThrough(12);
    QVERIFY2(visited.contains(value), "Tab from the grid reaches the value box");
    QCOMPARE(value->toPlainText(), QStringLiteral("Apollo"));
    // Each Tab moves on: the value box is left by the Tab after the one that entered it.
    const qsizetype at = visited.indexOf(value);
    QVERIFY(at + 1 < visited.size());
    QVERIFY(visited.at(at + 1) != value);
}

void TestKeyboardPaths::sqlEditorIndentsWithTabAndLeavesWithCtrlTab()
{
    OpenWindow open;
    open.window->model()->showSQLWorkspace();
    auto* sql = static_cast<SQLWorkspaceView*>(open.database()->sqlWorkspace());
    SqlEditor* editor = sql->editor();
    // A short text in place of a long one (a script whose line ran far to the right): no horizontal
    // scroll bar is left behind.
    open.window->model()->queryTabs().setText(
        QStringLiteral("SELECT '%1'").arg(QString(3000, QLatin1Char('x'))));
    QTRY_VERIFY_WITH_TIMEOUT(editor->isVisible(), 30000);
    editor->grab();
    QTRY_VERIFY_WITH_TIMEOUT(editor->horizontalScrollBar()->isVisible(), 30000);
    open.window->model()->queryTabs().setText(
        QStringLiteral("SELECT name, status, owner FROM projects ORDER BY name"));
    editor->grab(); // laid out and painted, as on screen
    QTRY_VERIFY_WITH_TIMEOUT(!editor->horizontalScrollBar()->isVisible(), 30000);
    QCOMPARE(editor->accessibleName(), QStringLiteral("SQL Editor"));
    editor->setText(QStringLiteral("SELECT 1"));
    editor->setFocus();
    editor->setCaretOffset(0);
    QCOMPARE(QApplication::focusWidget(), editor);

    // Tab indents and stays.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), editor);
    QCOMPARE(editor->text(), QStringLiteral("    SELECT 1"));

    // Ctrl+Tab leaves without typing; plain Tab then walks the controls and reaches History.
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    QVERIFY(QApplication::focusWidget() != editor);
    QCOMPARE(editor->text(), QStringLiteral("    SELECT 1"));
    QVERIFY(sql->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier); // a run gives History an entry
    editor->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(sql->historyButton()->isVisible(), 30000);
    QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
    const QList<QWidget*> visited = tabThrough(10);
    QVERIFY2(visited.contains(sql->historyButton()), "Tab reaches the History button");

    // Ctrl+Shift+Tab goes back out the other way.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != editor);
    QCOMPARE(editor->text(), QStringLiteral("    SELECT 1"));
}

void TestKeyboardPaths::thePagerNeverCoversTheGrid()
{
    OpenWindow open;
    QWidget* pager = open.database()->pagerSlot();
    QTableView* grid = open.database()->dataGrid()->table();
    QTRY_VERIFY_WITH_TIMEOUT(pager->isVisible() && grid->model()->rowCount() == 3, 30000);
    // A style with larger controls makes a taller pager: the grid still ends above it.
    pager->setMinimumHeight(80);
    open.window->resize(open.window->width() + 40, open.window->height());
    const auto gridBottom = [&] {
        return grid->mapTo(open.database()->tableWorkspace(), QPoint(0, grid->height())).y();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        gridBottom() <= pager->y(),
        qPrintable(QStringLiteral("grid ends at %1, pager starts at %2").arg(gridBottom()).arg(pager->y())),
        30000);
}

// A screen reader presses the Data, Structure and SQL segments by their accessible action, which toggles
// the button without clicking it.
void TestKeyboardPaths::aScreenReaderSwitchesTheWorkspace()
{
    OpenWindow open;
    const auto press = [&](const char* name) {
        auto* segment = open.window->findChild<QToolButton*>(QString::fromLatin1(name));
        QVERIFY(segment);
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(segment);
        QVERIFY(button && button->actionInterface());
        const QString toggle = QAccessibleActionInterface::toggleAction();
        QVERIFY(button->actionInterface()->actionNames().contains(toggle));
        button->actionInterface()->doAction(toggle);
    };
    AppModel* model = open.window->model();
    press("structureSegment");
    QTRY_COMPARE_WITH_TIMEOUT(model->workspaceMode(), WorkspaceMode::structure, 30000);
    press("sqlSegment");
    QTRY_COMPARE_WITH_TIMEOUT(model->workspaceMode(), WorkspaceMode::sql, 30000);
    press("dataSegment");
    QTRY_COMPARE_WITH_TIMEOUT(model->workspaceMode(), WorkspaceMode::table, 30000);
    QVERIFY(open.window->findChild<QToolButton*>(QStringLiteral("dataSegment"))->isChecked());
}

QTEST_MAIN(TestKeyboardPaths)
#include "tst_keyboardpaths.moc"
