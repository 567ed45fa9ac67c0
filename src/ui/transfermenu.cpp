/*
 * Runs export and import from the menu, with TransferActions deciding what is allowed and doing
 * the transfer. Export shows its options sheet first and asks for a path once that is accepted;
 * import asks for the file first and then shows its sheet. Each step checks permission again
 * before it opens anything.
 */
#include "ui/transfermenu.h"

#include "core/counttext.h"

#include "ui/exportsheet.h"
#include "ui/importsheet.h"
#include "ui/uistyle.h"
#include "workspace/browsedtable.h"
#include "workspace/shownresult.h"
#include "workspace/transferactions.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>

namespace Tabulon {

// The pointers are kept without ownership and must stay valid as long as the menu, which owns this
// object.
TransferMenu::TransferMenu(TransferActions* transfers, const BrowsedTable* browsed, const ShownResult* shown,
                           QMenu* menu, QWidget* window)
    : QObject(menu)
    , m_transfers(transfers)
    , m_browsed(browsed)
    , m_shown(shown)
    , m_window(window)
{
    m_export = menu->addAction(QStringLiteral("Export…"), this, &TransferMenu::showExportSheet);
    m_export->setObjectName(QStringLiteral("exportAction"));
    m_export->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    m_import = menu->addAction(QStringLiteral("Import CSV…"), this, &TransferMenu::chooseImportFile);
    m_import->setObjectName(QStringLiteral("importAction"));
    m_import->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    connect(m_transfers, &TransferActions::enablingChanged, this, &TransferMenu::showEnabling);
    connect(menu, &QMenu::aboutToShow, this, &TransferMenu::showEnabling);
    showEnabling();
}

// In the SQL workspace export follows the result and import is off, whatever the table would
// allow.
void TransferMenu::showEnabling()
{
    const bool inSQL = m_transfers->inSQLWorkspace();
    m_export->setEnabled(inSQL ? m_transfers->canExportSQLResult() : m_transfers->canExportTable());
    m_import->setEnabled(!inSQL && m_transfers->canImportIntoTable());
}

void TransferMenu::showExportSheet()
{
    const bool inSQL = m_transfers->inSQLWorkspace();
    if (inSQL ? !m_transfers->canExportSQLResult() : !m_transfers->canExportTable())
        return;
    QString what;
    QString baseName;
    if (inSQL) {
        what = QStringLiteral("the result (%1)").arg(rowCountText(m_shown->rows().rowCount()));
        baseName = QStringLiteral("result");
    } else {
        baseName = m_browsed->table()->name;
        // Both values go into one arg() call, so a table name containing “%2” is not itself filled
        // in with the count. The test is for a known total, so a total of 0 is still shown.
        what =
            m_browsed->totalRows()
                ? QStringLiteral("“%1” (every page, %2)").arg(baseName, rowCountText(*m_browsed->totalRows()))
                : QStringLiteral("“%1” (every page)").arg(baseName);
    }
    // A range of more than one cell may be exported on its own.
    const auto [rows, columns] =
        m_selection ? m_selection() : std::pair<QList<qsizetype>, QList<qsizetype>>();
    // One row by three columns gives 3 and may be offered; a single cell gives 1 and is not. With
    // no selection source both lists are empty, giving 0.
    const bool range = rows.size() * columns.size() > 1 && m_transfers->canExportRange(rows, columns);
    // %L groups digits by the locale: 1200 rows and one column read “1,200 rows × 1 column” in
    // English.
    const QString selection =
        range ? QStringLiteral("%L1 %2 × %L3 %4")
                    .arg(rows.size())
                    .arg(rows.size() == 1 ? QStringLiteral("row") : QStringLiteral("rows"))
                    .arg(columns.size())
                    .arg(columns.size() == 1 ? QStringLiteral("column") : QStringLiteral("columns"))
              : QString();
    auto* sheet = new ExportSheet(what, selection, m_window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // The workspace, name and cells are copied now, so selecting something else while the sheet is
    // open does not change what is exported.
    connect(sheet, &QDialog::accepted, this, [this, sheet, inSQL, baseName, rows, columns] {
        // Read before the path is asked for, because the format sets the proposed extension and
        // the file filter.
        const ExportOptions options = sheet->options();
        const QString extension = fileExtension(options.format);
        const QString path = QFileDialog::getSaveFileName(
            m_window, QStringLiteral("Export"),
            QDir::home().filePath(baseName + QLatin1Char('.') + extension),
            QStringLiteral("%1 (*.%2);;All Files (*)").arg(displayName(options.format), extension));
        if (path.isEmpty())
            return;
        // Tested first because a range can be offered in either workspace.
        if (sheet->selectionOnly())
            Ui::start(m_transfers->exportRange(rows, columns, path, options));
        else if (inSQL)
            Ui::start(m_transfers->exportSQLResult(path, options));
        else
            Ui::start(m_transfers->exportTable(path, options));
    });
    // open() returns at once; the rest happens in the accepted handler.
    sheet->open();
}

void TransferMenu::chooseImportFile()
{
    if (!m_transfers->canImportIntoTable())
        return;
    const QString path =
        QFileDialog::getOpenFileName(m_window, QStringLiteral("Import CSV"), QDir::homePath(),
                                     QStringLiteral("CSV Files (*.csv *.tsv *.txt);;All Files (*)"));
    if (!path.isEmpty())
        showImportSheet(path);
}

void TransferMenu::showImportSheet(const QString& path)
{
    // Checked again because the file dialog runs its own event loop, during which the state can
    // change.
    if (!m_transfers->canImportIntoTable())
        return;
    auto* sheet = new ImportSheet(path, m_browsed->table()->name, m_browsed->columns(), m_window);
    // Closing only schedules the deletion, so the accepted handler can still read the options.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::accepted, this,
            [this, sheet, path] { Ui::start(m_transfers->importCSV(path, sheet->options())); });
    sheet->open();
}

} // namespace Tabulon
