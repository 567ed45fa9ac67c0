#include "uifixture.h"

#include "ui/datagridview.h"
#include "ui/headercell.h"
#include "ui/placeholderview.h"
#include "ui/resulttablemodel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return texts;
}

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
    const QPoint center = grid.table()->visualRect(index).center();
    QTest::mouseClick(grid.table()->viewport(), Qt::LeftButton, {}, center);
    QTest::mouseDClick(grid.table()->viewport(), Qt::LeftButton, {}, center);
}

} // namespace

class DataGridViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void facesFollowTheSelectionAndTheColumns();
    void cellsAre148By34AndShowNullAsText();
    void clickingACellSelectsItForTheInspector();
    void headerSortsAndShowsTheChevronOnTheSortedColumnOnly();
    void readOnlyTablesOfferOnlyCopying_data();
    void readOnlyTablesOfferOnlyCopying();
    void copyItemsPutTheDisplayTextsOnTheClipboard();
    void returnInAnEditedCellStagesTheEdit();
    void editorHasNoCancelKey();
    void deleteRowAsksAndStagesOnlyOnStageDelete_data();
    void deleteRowAsksAndStagesOnlyOnStageDelete();
};

void DataGridViewTest::facesFollowTheSelectionAndTheColumns()
{
    OpenShop shop;
    DataGridView grid(shop.model());
    QCOMPARE(grid.currentFace(), grid.noTablePlaceholder());
    QCOMPARE(grid.noTablePlaceholder()->titleLabel()->text(), QStringLiteral("Select a table"));
    QCOMPARE(grid.noTablePlaceholder()->descriptionLabel()->text(),
             QStringLiteral("Tables appear in the sidebar after connecting."));

    shop.select(QStringLiteral("projects"));
    QCOMPARE(grid.currentFace()->objectName(), QStringLiteral("gridFrame"));
    QCOMPARE(grid.gridModel()->rowCount(), 3);
    QCOMPARE(grid.gridModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("name"));

    // The SQL switch empties the result while the table stays selected.
    shop.model()->showSQLWorkspace();
    QCOMPARE(grid.currentFace(), grid.noColumnsPlaceholder());
    QCOMPARE(grid.noColumnsPlaceholder()->titleLabel()->text(), QStringLiteral("No columns"));
    QVERIFY(grid.noColumnsPlaceholder()->descriptionLabel()->isHidden());
}

void DataGridViewTest::cellsAre148By34AndShowNullAsText()
{
    OpenShop shop;
    shop.select(QStringLiteral("projects"));
    DataGridView grid(shop.model());
    grid.resize(900, 500);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QModelIndex note = cell(grid, 1, QStringLiteral("note"));
    QCOMPARE(grid.table()->visualRect(note).size(), QSize(148, 34));
    QCOMPARE(grid.table()->columnWidth(0), 148);
    QCOMPARE(note.data().toString(), QStringLiteral("NULL"));
    QCOMPARE(cell(grid, 0, QStringLiteral("budget")).data().toString(), QStringLiteral("10.5"));
}

void DataGridViewTest::clickingACellSelectsItForTheInspector()
{
    OpenShop shop;
    shop.select(QStringLiteral("projects"));
    DataGridView grid(shop.model());
    grid.resize(900, 500);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QModelIndex name = cell(grid, 2, QStringLiteral("name"));
    QTest::mouseClick(grid.table()->viewport(), Qt::LeftButton, {}, grid.table()->visualRect(name).center());
    QVERIFY(shop.model()->selectedCell());
    QCOMPARE(shop.model()->selectedCell()->column, QStringLiteral("name"));
    QCOMPARE(shop.model()->selectedCell()->value, DBValue::text(QStringLiteral("Cygnus")));
}

void DataGridViewTest::headerSortsAndShowsTheChevronOnTheSortedColumnOnly()
{
    OpenShop shop;
    shop.select(QStringLiteral("projects"));
    DataGridView grid(shop.model());
    grid.resize(900, 500);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(!grid.header()->cell(1).chevron());
    QVERIFY(grid.header()->cell(1).isSortable);

    const QPoint nameHeader(grid.header()->sectionViewportPosition(1) + 20, grid.header()->height() / 2);
    QTest::mouseClick(grid.header()->viewport(), Qt::LeftButton, {}, nameHeader);
    QTRY_VERIFY(shop.model()->sortState().has_value());
    QTRY_COMPARE(grid.gridModel()->value(grid.gridModel()->index(0, 1)),
                 DBValue::text(QStringLiteral("Apollo")));
    QCOMPARE(grid.header()->cell(1).chevron(), std::optional(SortDirection::ascending));
    QVERIFY(!grid.header()->cell(0).chevron());
    QVERIFY(!grid.header()->cell(2).chevron());

    QTest::mouseClick(grid.header()->viewport(), Qt::LeftButton, {}, nameHeader);
    QTRY_COMPARE(grid.header()->cell(1).chevron(), std::optional(SortDirection::descending));
    QTRY_COMPARE(grid.gridModel()->value(grid.gridModel()->index(0, 1)),
                 DBValue::text(QStringLiteral("Cygnus")));

    // Outside the table workspace headers do not sort.
    shop.model()->setWorkspaceMode(WorkspaceMode::sql);
    QVERIFY(!grid.header()->cell(1).isSortable);
}

void DataGridViewTest::readOnlyTablesOfferOnlyCopying_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("a view") << QStringLiteral("project_names");
    QTest::newRow("a table without a primary key") << QStringLiteral("log");
}

void DataGridViewTest::readOnlyTablesOfferOnlyCopying()
{
    QFETCH(QString, table);
    OpenShop shop;
    shop.select(table);
    QVERIFY(shop.model()->tableReadOnlyReason());
    DataGridView grid(shop.model());
    grid.resize(900, 500);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QVERIFY(!grid.isEditable());

    const QModelIndex first = grid.gridModel()->index(0, 0);
    std::unique_ptr<QMenu> menu(grid.contextMenuFor(first));
    QCOMPARE(actionTexts(menu.get()), (QStringList{QStringLiteral("Copy Cell"), QStringLiteral("Copy Row")}));

    doubleClick(grid, first);
    QVERIFY(!grid.table()->indexWidget(first));
    QVERIFY(!grid.beginEditing(first));
    QVERIFY(shop.model()->pendingChanges().isEmpty());
}

void DataGridViewTest::copyItemsPutTheDisplayTextsOnTheClipboard()
{
    OpenShop shop;
    shop.select(QStringLiteral("projects"));
    DataGridView grid(shop.model());
    std::unique_ptr<QMenu> menu(grid.contextMenuFor(cell(grid, 1, QStringLiteral("note"))));
    QCOMPARE(actionTexts(menu.get()), (QStringList{QStringLiteral("Copy Cell"), QStringLiteral("Copy Row"),
                                                   QStringLiteral("|"), QStringLiteral("Delete Row")}));
    actionNamed(menu.get(), QStringLiteral("Copy Cell"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("NULL"));
    actionNamed(menu.get(), QStringLiteral("Copy Row"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("2\tBorealis\tNULL\t20.0"));
}

void DataGridViewTest::returnInAnEditedCellStagesTheEdit()
{
    OpenShop shop;
    shop.select(QStringLiteral("projects"));
    DataGridView grid(shop.model());
    grid.resize(900, 500);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    // A double click on a NULL cell starts the editor with the text NULL.
    const QModelIndex note = cell(grid, 1, QStringLiteral("note"));
    doubleClick(grid, note);
    auto* editor = qobject_cast<QLineEdit*>(grid.table()->indexWidget(note));
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("NULL"));
    QCOMPARE(editor->placeholderText(), QStringLiteral("Value"));

    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("second"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(shop.model()->pendingChanges().size(), 1);
    QCOMPARE(shop.model()->pendingChanges().first().kind(), PendingChange::Kind::update);
    QTRY_VERIFY(!grid.table()->indexWidget(note));
    // A staged edit does not change what the cell shows.
    QCOMPARE(note.data().toString(), QStringLiteral("NULL"));
}

void DataGridViewTest::editorHasNoCancelKey()
{
    OpenShop shop;
    shop.select(QStringLiteral("projects"));
    DataGridView grid(shop.model());
    grid.resize(900, 500);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    const QModelIndex name = cell(grid, 0, QStringLiteral("name"));
    QVERIFY(grid.beginEditing(name));
    auto* editor = qobject_cast<QLineEdit*>(grid.table()->indexWidget(name));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(grid.table()->indexWidget(name), editor);
    QVERIFY(shop.model()->pendingChanges().isEmpty());
}

void DataGridViewTest::deleteRowAsksAndStagesOnlyOnStageDelete_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("staged");
    QTest::newRow("Cancel") << QStringLiteral("Cancel") << 0;
    QTest::newRow("Stage Delete") << QStringLiteral("Stage Delete") << 1;
}

void DataGridViewTest::deleteRowAsksAndStagesOnlyOnStageDelete()
{
    QFETCH(QString, answer);
    QFETCH(int, staged);
    OpenShop shop;
    shop.select(QStringLiteral("projects"));
    DataGridView grid(shop.model());
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));

    std::unique_ptr<QMenu> menu(grid.contextMenuFor(cell(grid, 0, QStringLiteral("name"))));
    actionNamed(menu.get(), QStringLiteral("Delete Row"))->trigger();
    QMessageBox* box = grid.deleteConfirmation();
    QVERIFY(box);
    QVERIFY(grid.rowPendingDeletion());
    QCOMPARE(box->windowTitle(), QStringLiteral("Delete this row?"));
    QCOMPARE(box->informativeText(), QStringLiteral("The delete remains pending until you choose Apply."));
    QPushButton* button = nullptr;
    for (QAbstractButton* candidate : box->buttons()) {
        if (candidate->text() == answer)
            button = qobject_cast<QPushButton*>(candidate);
    }
    QVERIFY(button);
    QCOMPARE(box->buttons().size(), 2);
    button->click();
    QTRY_VERIFY(!grid.deleteConfirmation());
    QVERIFY(!grid.rowPendingDeletion());
    QCOMPARE(shop.model()->pendingChanges().size(), staged);
    if (staged)
        QCOMPARE(shop.model()->pendingChanges().first().kind(), PendingChange::Kind::deletion);
}

QTEST_MAIN(DataGridViewTest)
#include "tst_datagridview.moc"
