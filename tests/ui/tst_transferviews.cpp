/*
 * Checks moving table data in and out through the interface: when the menu allows it, what the
 * export and import sheets offer, and how progress is shown. Sheets are mostly built directly and
 * read back through options(), the value that a transfer is given. The import test follows the
 * whole path, from a file through preview and column mapping to the rows shown in the model. Tests
 * that need data open a sample shop database first.
 */
#include "ui/contentview.h"
#include "ui/databaseview.h"
#include "ui/datagridview.h"
#include "ui/exportsheet.h"
#include "ui/importsheet.h"
#include "ui/resulttablemodel.h"
#include "ui/transfermenu.h"
#include "ui/transferprogressview.h"
#include "windowfixture.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>

using namespace Tabulon;
using namespace Tabulon::Testing;

class TestTransferViews : public QObject {
    Q_OBJECT

private slots:
    void menuFollowsTheWorkspace()
    {
        OpenShop shop;
        QWidget window;
        QMenu menu;
        // The menu gets the model's live objects, so each change of selection below has to reach
        // the actions without the menu being built again.
        TransferMenu transfer(&shop.model()->transferActions(), &shop.model()->browsedTable(),
                              &shop.model()->shownResult(), &menu, &window);
        QVERIFY(!transfer.exportAction()->isEnabled()); // nothing selected
        shop.select(QStringLiteral("projects"));
        QVERIFY(transfer.exportAction()->isEnabled());
        QVERIFY(transfer.importAction()->isEnabled());
        shop.select(QStringLiteral("project_names"));
        QVERIFY(transfer.exportAction()->isEnabled());
        QVERIFY(!transfer.importAction()->isEnabled()); // a view takes no rows
        // Leaving the table for the SQL workspace changes what an export refers to: the query
        // result, of which there is none yet. Import needs a table and goes off too.
        shop.model()->showSQLWorkspace();
        QVERIFY(!transfer.exportAction()->isEnabled()); // no result yet
        QVERIFY(!transfer.importAction()->isEnabled());
    }

    void exportSheetGivesTheChosenOptions()
    {
        ExportSheet sheet(QStringLiteral("“projects”"));
        auto* format = sheet.findChild<QComboBox*>(QStringLiteral("exportFormat"));
        QVERIFY(format);
        QCOMPARE(sheet.options().format, ExportFormat::csv);
        QCOMPARE(sheet.options().dialect.delimiter, QLatin1Char(','));
        QVERIFY(sheet.options().header);
        // Made for spreadsheets unless asked for an exact copy.
        auto* guard = sheet.findChild<QCheckBox*>(QStringLiteral("exportGuardFormulas"));
        QVERIFY(guard);
        QVERIFY(guard->isChecked());
        QVERIFY(sheet.options().guardFormulas);
        QVERIFY(guard->toolTip().contains(QStringLiteral("exact copy")));
        guard->setChecked(false);
        QVERIFY(!sheet.options().guardFormulas);
        // Chosen by the stored format value and not by label or position, so rewording or
        // reordering the entries does not break the test.
        format->setCurrentIndex(format->findData(int(ExportFormat::xlsx)));
        QCOMPARE(sheet.options().format, ExportFormat::xlsx);
    }

    void selectedCellsAreOfferedOnTheirOwn()
    {
        // Without a selection the sheet offers the whole table only.
        ExportSheet plain(QStringLiteral("“projects”"));
        QVERIFY(!plain.selectionBox());
        QVERIFY(!plain.selectionOnly());

        // Through a window: two cells selected in the grid are offered as "Only the selected cells".
        ModelFixture base;
        // The selection can only come from a real grid, so this part needs a full window. The shop
        // fixture supplies just the database file, which the window's own model opens.
        const std::unique_ptr<MainWindow> window = makeWindow(base);
        OpenShop shop;
        awaitTask(window->model()->openSQLite(shop.path));
        awaitTask(window->model()->select(
            TableInfo{QStringLiteral("main"), QStringLiteral("projects"), TableInfo::Kind::table}));
        DataGridView* grid = window->contentView()->databaseView()->dataGrid();
        // The grid may fill after the select task has finished, so wait for two rows; the indexes
        // made below would be invalid otherwise.
        QTRY_VERIFY(grid->gridModel()->rowCount() >= 2);
        const QModelIndex first = grid->gridModel()->index(0, 0);
        const QModelIndex second = grid->gridModel()->index(1, 0);
        // Covers column 0 of rows 0 and 1, hence the "2 rows × 1 column" expected in the label.
        grid->table()->selectionModel()->select(QItemSelection(first, second),
                                                QItemSelectionModel::ClearAndSelect);
        window->transferMenu()->showExportSheet();
        auto* sheet = window->findChild<ExportSheet*>();
        QVERIFY(sheet);
        QVERIFY(sheet->selectionBox());
        QCOMPARE(sheet->selectionBox()->text(),
                 QStringLiteral("Only the selected cells (2 rows × 1 column)"));
        // Offering the selection must not switch it on: the whole table stays the default until
        // the box is ticked.
        QVERIFY(!sheet->selectionOnly());
        sheet->selectionBox()->setChecked(true);
        QVERIFY(sheet->selectionOnly());
        sheet->reject();
    }

    void importSheetPreviewsMapsAndImports()
    {
        OpenShop shop;
        shop.select(QStringLiteral("projects"));
        const QString source = shop.dir.filePath(QStringLiteral("more.csv"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Separated by tabs despite the .csv name, so the delimiter has to be found from the
        // content. The columns are also in another order than in the table, and "comment" has no
        // counterpart there.
        file.write("name\tid\tcomment\nDraco\t10\tx\nEridanus\t11\ty\n");
        file.close();

        ImportSheet sheet(source, QStringLiteral("projects"), shop.model()->browsedTable().columns());
        auto* preview = sheet.findChild<QTableWidget*>(QStringLiteral("importPreview"));
        QVERIFY(preview);
        QCOMPARE(preview->columnCount(), 3);
        // Row 0 of the preview holds the pickers for the target columns, so the first record of
        // the file is in row 1. The header line is not shown as data.
        QCOMPARE(preview->item(1, 0)->text(), QStringLiteral("Draco"));
        CsvImportOptions options = sheet.options();
        QCOMPARE(options.dialect.delimiter, QLatin1Char('\t'));
        QVERIFY(options.header);
        // Columns of the same name are mapped; the rest is skipped.
        QCOMPARE(options.targetColumns, (QStringList{"name", "id", QString()}));
        auto* importButton = sheet.findChild<QPushButton*>(QStringLiteral("importButton"));
        QVERIFY(importButton->isEnabled());

        // Skipping every column leaves nothing to import.
        for (int column = 0; column < preview->columnCount(); ++column)
            qobject_cast<QComboBox*>(preview->cellWidget(0, column))->setCurrentIndex(0);
        QVERIFY(!importButton->isEnabled());
        QVERIFY(!sheet.findChild<QLabel*>(QStringLiteral("importMessage"))->text().isEmpty());
        // Entry 0 skips a column and the table's columns follow in table order, so id is 1 and
        // name is 2. The file starts with name, hence 2 for its first column and 1 for its second.
        qobject_cast<QComboBox*>(preview->cellWidget(0, 0))->setCurrentIndex(2); // name
        qobject_cast<QComboBox*>(preview->cellWidget(0, 1))->setCurrentIndex(1); // id

        // The progress view shows while the import runs and hides after.
        TransferProgressView progress(&shop.model()->dataTransfer());
        // Options are read again here, because the copy taken earlier does not include the mapping
        // just chosen by hand.
        awaitTask(shop.model()->transferActions().importCSV(source, sheet.options()));
        QVERIFY(!progress.isVisible());
        QCOMPARE(shop.model()->infoMessage(), QStringLiteral("Imported 2 rows into “projects”."));
        // The shown table must have been reloaded after the import: the two new rows join the
        // three already there.
        QCOMPARE(shop.model()->shownResult().rows().rowCount(), 5);
    }

    void progressCancelIsAsWideAsItsWord()
    {
        OpenShop shop;
        QMainWindow window;
        window.resize(1200, 400);
        auto* progress = new TransferProgressView(&shop.model()->dataTransfer());
        // The stretch factor lets the progress view take up spare width in a wide status bar,
        // which is the condition under which the button could be stretched.
        window.statusBar()->addPermanentWidget(progress, 1);
        window.show();
        progress->show(); // as while a transfer runs
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* cancel = progress->findChild<QPushButton*>(QStringLiteral("transferCancel"));
        QVERIFY(cancel);
        QTRY_VERIFY(cancel->isVisible());
        // The size hint is the width the button needs for its text, so anything wider means the
        // layout has given it spare room.
        QVERIFY2(cancel->width() <= cancel->sizeHint().width(), qPrintable(QString::number(cancel->width())));
    }
};

// Provides main() with a QApplication for the widgets. The moc output follows because the test
// class is declared in this source file.
QTEST_MAIN(TestTransferViews)
#include "tst_transferviews.moc"
