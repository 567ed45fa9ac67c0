// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/savedqueriesview.h"

#include "workspace/savedquerylibrary.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// Drives two dialogs over one SavedQueryLibrary: one browses saved queries, the other stores a new
// one. In the browser, the search field and check box write their state into the library, its
// matchesChanged signal rebuilds the tree, and the current row decides what the detail pane shows
// and which buttons work. Each query row carries its id under idRole, while folder rows carry
// none, which is how the two are told apart. Actions turn the current row back into an id, hand
// that to the library, and show any failure text in the label below the lists.
constexpr int idRole = Qt::UserRole;

} // namespace

SavedQueriesView::SavedQueriesView(SavedQueryLibrary& library, QWidget* parent)
    : QDialog(parent)
    , m_library(library)
    , m_search(new QLineEdit(this))
    , m_every(new QCheckBox(QStringLiteral("All Connections"), this))
    , m_tree(new QTreeWidget(this))
    , m_description(new QLabel(this))
    , m_sql(new QPlainTextEdit(this))
    , m_problem(new QLabel(this))
    , m_open(new QPushButton(QStringLiteral("Open in Editor"), this))
    , m_delete(new QPushButton(QStringLiteral("Delete"), this))
    , m_export(new QPushButton(QStringLiteral("Export…"), this))
    , m_import(new QPushButton(QStringLiteral("Import…"), this))
{
    setWindowTitle(QStringLiteral("Saved Queries"));
    resize(760, 520);
    m_search->setPlaceholderText(QStringLiteral("Search Saved Queries"));
    m_search->setAccessibleName(QStringLiteral("Search Saved Queries"));
    m_search->setClearButtonEnabled(true);
    m_every->setToolTip(QStringLiteral("Show the queries of every connection, not only this one's"));
    m_tree->setAccessibleName(QStringLiteral("Saved Queries"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_description->setWordWrap(true);
    // Descriptions are free text, so they are shown literally; with the label's automatic format,
    // something like "<b>x</b>" would be rendered as markup.
    m_description->setTextFormat(Qt::PlainText);
    m_sql->setReadOnly(true);
    m_sql->setAccessibleName(QStringLiteral("Saved Query SQL"));
    m_sql->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_sql->setFont(QFont(QStringLiteral("monospace")));
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setVisible(false);
    m_problem->setForegroundRole(QPalette::Highlight);

    auto* filters = new QHBoxLayout();
    filters->addWidget(m_search, 1);
    filters->addWidget(m_every);
    auto* detail = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->addWidget(m_description);
    detailLayout->addWidget(m_sql, 1);
    auto* split = new QSplitter(this);
    split->addWidget(m_tree);
    split->addWidget(detail);
    // The first argument is the index of the detail pane and the second its stretch. The tree
    // keeps a stretch of 0, so extra width goes to the SQL when the dialog grows.
    split->setStretchFactor(1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The button box's accepted signal isn't connected to anything, so this role affects placement
    // only. The dialog closes through openChosen, which calls accept itself once it has found the
    // query.
    buttons->addButton(m_open, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_delete, QDialogButtonBox::ActionRole);
    buttons->addButton(m_export, QDialogButtonBox::ActionRole);
    buttons->addButton(m_import, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    // The library keeps the filter, so a new dialog starts from the last one used. Both fields are
    // filled before they are connected; otherwise, setting them here would call straight back into
    // the library.
    m_search->setText(m_library.searchText());
    m_every->setChecked(m_library.showsEveryConnection());
    connect(m_search, &QLineEdit::textChanged, &m_library, &SavedQueryLibrary::setSearchText);
    connect(m_every, &QCheckBox::toggled, &m_library, &SavedQueryLibrary::setShowsEveryConnection);
    connect(&m_library, &SavedQueryLibrary::matchesChanged, this, &SavedQueriesView::showMatches);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, &SavedQueriesView::showChosen);
    // Double-clicking or pressing Enter on a folder row also activates it, and the missing id
    // keeps that from counting as opening a query.
    connect(m_tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        if (item && item->data(0, idRole).isValid())
            openChosen();
    });
    connect(m_open, &QPushButton::clicked, this, &SavedQueriesView::openChosen);
    connect(m_delete, &QPushButton::clicked, this, &SavedQueriesView::deleteChosen);
    connect(m_export, &QPushButton::clicked, this, &SavedQueriesView::exportChosen);
    connect(m_import, &QPushButton::clicked, this, &SavedQueriesView::importFiles);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Availability is read once, here. Open, Delete and Export follow the chosen row instead and
    // are updated in showChosen.
    m_import->setEnabled(m_library.isAvailable());
    // Connecting the signals shows nothing by itself, so the first fill is done by hand.
    showMatches();
}

// Rebuilds the whole tree from the library's matches and puts the choice back by id, as the old
// items don't survive the rebuild. A chosen query that no longer matches the filter leaves the
// detail pane empty and its buttons disabled.
void SavedQueriesView::showMatches()
{
    // Has to be read before clear, which deletes the items the id is stored in.
    const qint64 chosen = chosenID();
    m_tree->clear();
    // Maps a folder name to its row, so each folder gets one row, created when its first query
    // turns up. Queries a (folder X), b (no folder) and c (folder X) give a row X holding a and c,
    // and b at the top level.
    QHash<QString, QTreeWidgetItem*> folders;
    QTreeWidgetItem* current = nullptr;
    for (const SavedQuery& query : m_library.matches()) {
        QTreeWidgetItem* parent = nullptr;
        if (!query.folder.isEmpty()) {
            parent = folders.value(query.folder);
            if (!parent) {
                parent = new QTreeWidgetItem(m_tree, QStringList{query.folder});
                // Leaving out the selectable flag keeps folder rows from being selected like a
                // query.
                parent->setFlags(Qt::ItemIsEnabled);
                parent->setExpanded(true);
                folders.insert(query.folder, parent);
            }
        }
        auto* item = parent ? new QTreeWidgetItem(parent, QStringList{query.name})
                            : new QTreeWidgetItem(m_tree, QStringList{query.name});
        // The id, not the name, identifies the row, so two queries with the same name in different
        // folders stay distinct.
        item->setData(0, idRole, query.id);
        item->setToolTip(0, query.connection.isEmpty() ? QStringLiteral("For every connection")
                                                       : QStringLiteral("For %1").arg(query.connection));
        if (query.id == chosen)
            current = item;
    }
    m_tree->expandAll();
    if (current)
        m_tree->setCurrentItem(current);
    // Called even when no row was restored, because the pane must then be emptied; it can't count
    // on currentItemChanged being emitted for a cleared tree.
    showChosen();
}

// Returns the id stored in the current row, or 0 if there is no current row or it is a folder.
// Callers treat 0 as nothing chosen.
qint64 SavedQueriesView::chosenID() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    return item && item->data(0, idRole).isValid() ? item->data(0, idRole).toLongLong() : 0;
}

// Looks the current id up in the library's matches instead of keeping query text in the tree. With
// no match, chosen stays null, which empties both texts and disables the three buttons that need a
// query.
void SavedQueriesView::showChosen()
{
    const qint64 id = chosenID();
    const SavedQuery* chosen = nullptr;
    for (const SavedQuery& query : m_library.matches()) {
        if (query.id == id)
            chosen = &query;
    }
    m_description->setText(chosen ? chosen->description : QString());
    m_description->setVisible(chosen && !chosen->description.isEmpty());
    m_sql->setPlainText(chosen ? chosen->sql : QString());
    m_open->setEnabled(chosen != nullptr);
    m_delete->setEnabled(chosen != nullptr);
    m_export->setEnabled(chosen != nullptr);
}

// An empty string hides the label, so callers also use this after a success to remove an earlier
// problem.
void SavedQueriesView::tell(const QString& problem)
{
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
}

void SavedQueriesView::openChosen()
{
    const qint64 id = chosenID();
    // If the id is 0 or has left the matches, the loop ends without a signal and the dialog stays
    // open.
    for (const SavedQuery& query : m_library.matches()) {
        if (query.id == id) {
            // The signal goes out before accept, so directly connected receivers have the name and
            // SQL before the dialog closes.
            Q_EMIT openRequested(query.name, query.sql);
            accept();
            return;
        }
    }
}

void SavedQueriesView::deleteChosen()
{
    // The id is taken before the question is asked, so the query named in the question is the one
    // removed, whatever becomes current meanwhile.
    const qint64 id = chosenID();
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (id == 0 || !item)
        return;
    // Cancel is the default button, so pressing Enter at once doesn't delete anything.
    const auto answer = QMessageBox::question(
        this, QStringLiteral("Delete Saved Query"),
        QStringLiteral("Delete the saved query “%1”? This can't be undone.").arg(item->text(0)),
        QMessageBox::Cancel | QMessageBox::Yes, QMessageBox::Cancel);
    if (answer != QMessageBox::Yes)
        return;
    // The tree isn't touched here; its rows change when the library emits matchesChanged.
    const Outcome outcome = m_library.remove(id);
    tell(outcome.failed() ? outcome.message : QString());
}

void SavedQueriesView::exportChosen()
{
    const qint64 id = chosenID();
    const QTreeWidgetItem* item = m_tree->currentItem();
    if (id == 0 || !item)
        return;
    // The query's name is only a suggestion for the file: "Daily" is offered as "Daily.sql".
    // Cancelling returns an empty path, which ends the export and leaves the problem label as it
    // was.
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Saved Query"),
                                                      item->text(0) + QStringLiteral(".sql"),
                                                      QStringLiteral("SQL files (*.sql);;All files (*)"));
    if (path.isEmpty())
        return;
    const Outcome outcome = m_library.exportTo(id, path);
    tell(outcome.failed() ? outcome.message : QString());
}

void SavedQueriesView::importFiles()
{
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Import Saved Queries"), {}, QStringLiteral("SQL files (*.sql);;All files (*)"));
    if (paths.isEmpty())
        return;
    const SavedQueryLibrary::Imported imported = m_library.importFiles(paths);
    // Problems appear one per line. Without any, the join gives an empty string and tell hides the
    // label.
    tell(imported.problems.join(QLatin1Char('\n')));
}

SaveQuerySheet::SaveQuerySheet(SavedQueryLibrary& library, QString sql, QWidget* parent)
    : QDialog(parent)
    , m_library(library)
    , m_sql(std::move(sql))
    , m_name(new QLineEdit(this))
    , m_folder(new QComboBox(this))
    , m_description(new QLineEdit(this))
    , m_every(new QCheckBox(QStringLiteral("For every connection"), this))
    , m_problem(new QLabel(this))
    , m_save(new QPushButton(QStringLiteral("Save"), this))
{
    setWindowTitle(QStringLiteral("Save Query"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_folder->setAccessibleName(QStringLiteral("Folder"));
    m_folder->setEditable(true);
    // The empty first entry stands for no folder and is what the sheet starts with. As the box is
    // editable, typing a new name works as well as picking one.
    m_folder->addItem(QString());
    m_folder->addItems(m_library.folders());
    m_description->setAccessibleName(QStringLiteral("Description"));
    m_description->setPlaceholderText(QStringLiteral("Optional"));
    // Without a connection a query can only be kept for every connection.
    m_every->setChecked(m_library.connection().isEmpty());
    m_every->setEnabled(!m_library.connection().isEmpty());
    m_problem->setWordWrap(true);
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setVisible(false);

    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Name:"), m_name);
    form->addRow(QStringLiteral("Folder:"), m_folder);
    form->addRow(QStringLiteral("Description:"), m_description);
    form->addRow(QString(), m_every);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    // Only the Save button's click leads to save; the box's accepted signal is left unconnected,
    // so a failed save can't close the sheet.
    buttons->addButton(m_save, QDialogButtonBox::AcceptRole);
    m_save->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);

    // The name starts empty, so Save does too, and the handler below takes over from the first
    // keystroke. A name of blanks alone keeps it disabled; the trimming serves this check, and
    // save passes the text as typed.
    m_save->setEnabled(false);
    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_save->setEnabled(!text.trimmed().isEmpty()); });
    connect(m_save, &QPushButton::clicked, this, &SaveQuerySheet::save);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Gathers the fields into a query and leaves the connection to the library, which gets the check
// box's state as a separate argument. A failure keeps the sheet open with everything typed still
// in place, so the user can correct it and try again.
void SaveQuerySheet::save()
{
    SavedQuery query;
    query.name = m_name->text();
    query.folder = m_folder->currentText();
    query.description = m_description->text();
    query.sql = m_sql;
    const Outcome outcome = m_library.save(query, m_every->isChecked());
    if (outcome.failed()) {
        m_problem->setText(outcome.message);
        m_problem->setVisible(true);
        return;
    }
    accept();
}

} // namespace Tabulon
