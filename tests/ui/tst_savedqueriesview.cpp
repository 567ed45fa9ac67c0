// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/savedqueriesview.h"
#include "workspace/savedquerylibrary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace Tabulon;

// Drives the save sheet and the library view against a SavedQueryLibrary whose store is a file in
// a temporary directory. Each test makes its own directory and library, so nothing saved in one is
// seen by the other. The first test saves through the sheet's widgets and reads the outcome back
// from library.matches(); the second saves straight into the library and then checks the view's
// tree, search field, buttons and signal. The connection is set before the first save, because a
// query saved from the sheet takes its connection from the library.
class TestSavedQueriesView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void saveSheetKeepsTheQueryAndSaysWhyNot();
    void libraryGroupsByFolderSearchesAndOpens();
};

void TestSavedQueriesView::saveSheetKeepsTheQueryAndSaysWhyNot()
{
    // Declared before the library, so it is destroyed after it: the library is gone by the time
    // the directory is removed.
    QTemporaryDir dir;
    SavedQueryLibrary library(std::make_shared<SavedQueryStore>(dir.filePath(QStringLiteral("q.sqlite"))));
    library.setConnection(QStringLiteral("sqlite:/a.db"));
    {
        SaveQuerySheet sheet(library, QStringLiteral("SELECT 1"));
        // A statement alone is not enough to save; the button waits for a name.
        QVERIFY(!sheet.saveButton()->isEnabled());
        QVERIFY(sheet.everyConnectionBox()->isEnabled());
        QVERIFY(!sheet.everyConnectionBox()->isChecked());
        sheet.nameField()->setText(QStringLiteral("One"));
        QVERIFY(sheet.saveButton()->isEnabled());
        sheet.folderField()->setEditText(QStringLiteral("Checks"));
        sheet.saveButton()->click();
        // The sheet is never shown or run with exec(): click() calls the connected slots directly,
        // so the result can be read on the next line.
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
    }
    QCOMPARE(library.matches().size(), 1);
    QCOMPARE(library.matches().first().folder, QStringLiteral("Checks"));
    QCOMPARE(library.matches().first().connection, QStringLiteral("sqlite:/a.db"));
    {
        // The same name in the same folder: the sheet stays open and says why.
        SaveQuerySheet sheet(library, QStringLiteral("SELECT 2"));
        // The folder saved above is offered at index 1, behind one other entry, which is why
        // setCurrentIndex(1) below picks it.
        QCOMPARE(sheet.folderField()->findText(QStringLiteral("Checks")), 1);
        sheet.nameField()->setText(QStringLiteral("One"));
        sheet.folderField()->setCurrentIndex(1);
        sheet.saveButton()->click();
        QVERIFY(sheet.result() != int(QDialog::Accepted));
        // isHidden() and not isVisible(): the sheet itself is never shown, so isVisible() would be
        // false for the label even when it has a problem to tell.
        QVERIFY(!sheet.problemLabel()->isHidden());
        QVERIFY(sheet.problemLabel()->text().contains(QStringLiteral("already exists")));
    }
    // With no connection there is nothing to tie the query to, so the box is ticked and locked.
    library.setConnection(QString());
    SaveQuerySheet shared(library, QStringLiteral("SELECT 3"));
    QVERIFY(shared.everyConnectionBox()->isChecked());
    QVERIFY(!shared.everyConnectionBox()->isEnabled());
}

void TestSavedQueriesView::libraryGroupsByFolderSearchesAndOpens()
{
    QTemporaryDir dir;
    SavedQueryLibrary library(std::make_shared<SavedQueryStore>(dir.filePath(QStringLiteral("q.sqlite"))));
    library.setConnection(QStringLiteral("k"));
    // Totals is saved before Counts so that the order of the tree can be told from the order of
    // saving. The empty folder puts Loose at the top level.
    for (const auto& [name, folder, sql] :
         QList<std::tuple<QString, QString, QString>>{{"Loose", "", "SELECT 'loose'"},
                                                      {"Totals", "Reports", "SELECT sum(x) FROM t"},
                                                      {"Counts", "Reports", "SELECT count(*) FROM t"}}) {
        SavedQuery query;
        query.name = name;
        query.folder = folder;
        query.sql = sql;
        QVERIFY(!library.save(query, false).failed());
    }
    SavedQueriesView view(library);
    QTreeWidget* tree = view.tree();
    QCOMPARE(tree->topLevelItemCount(), 2); // "Loose" and the "Reports" folder
    QTreeWidgetItem* reports = tree->topLevelItem(1);
    QCOMPARE(reports->text(0), QStringLiteral("Reports"));
    QCOMPARE(reports->childCount(), 2);
    // Counts comes first although it was saved last.
    QCOMPARE(reports->child(0)->text(0), QStringLiteral("Counts"));
    QVERIFY(!view.openButton()->isEnabled());
    tree->setCurrentItem(reports); // a folder is not a query
    QVERIFY(!view.openButton()->isEnabled());

    // "sum" occurs in the SQL of Totals but in none of the names, so this passes only if the
    // search reads the statements too. The hit stays under its folder: top-level item 0 is the
    // folder, and its child 0 the query.
    view.searchField()->setText(QStringLiteral("sum"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* totals = tree->topLevelItem(0)->child(0);
    QCOMPARE(totals->text(0), QStringLiteral("Totals"));
    tree->setCurrentItem(totals);
    QVERIFY(view.openButton()->isEnabled());
    QVERIFY(view.exportButton()->isEnabled());
    // A spy records only what is emitted after it is made, so it comes before the click. The
    // signal carries the name first, then the SQL.
    QSignalSpy opened(&view, &SavedQueriesView::openRequested);
    view.openButton()->click();
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.first().at(0).toString(), QStringLiteral("Totals"));
    QCOMPARE(opened.first().at(1).toString(), QStringLiteral("SELECT sum(x) FROM t"));
}

QTEST_MAIN(TestSavedQueriesView)
#include "tst_savedqueriesview.moc"
