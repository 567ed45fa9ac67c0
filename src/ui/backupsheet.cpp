// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/backupsheet.h"

#include "ui/uistyle.h"
#include "workspace/databasebackup.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tabulon {

// Creates the fields for all modes and databases, then shows those that apply, so the other
// methods can read any field without a null check. `backup` is held by reference and must outlive
// the sheet; the configuration and the table list are the sheet's own.
BackupSheet::BackupSheet(Mode mode, DatabaseBackup& backup, ConnectionConfig config,
                         std::optional<qint64> serverVersion, QList<TableRef> tables, QStringList schemas,
                         QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_backup(backup)
    , m_config(std::move(config))
    , m_serverVersion(serverVersion)
    , m_tableRefs(std::move(tables))
    , m_path(new QLineEdit(this))
    , m_format(new QComboBox(this))
    , m_content(new QComboBox(this))
    , m_tables(new QListWidget(this))
    , m_schemas(new QListWidget(this))
    , m_toolFolder(new QLineEdit(this))
    , m_progress(new QProgressBar(this))
    , m_message(new QLabel(this))
    , m_run(
          new QPushButton(mode == Mode::backUp ? QStringLiteral("Back Up") : QStringLiteral("Restore"), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    const bool server = m_config.kind != DatabaseKind::sqlite;
    const bool postgresql = m_config.kind == DatabaseKind::postgresql;
    setWindowTitle(mode == Mode::backUp ? QStringLiteral("Back Up %1").arg(m_config.name)
                                        : QStringLiteral("Restore %1").arg(m_config.name));
    m_path->setAccessibleName(mode == Mode::backUp ? QStringLiteral("Back Up To")
                                                   : QStringLiteral("Restore From"));
    auto* choose = new QPushButton(QStringLiteral("Choose…"), this);
    m_format->setAccessibleName(QStringLiteral("Format"));
    // The enum value travels as item data, and choosePath() and run() read it back from there, so
    // labels and order can change freely. SQLite and MySQL have just this one entry.
    m_format->addItem(QStringLiteral("Plain SQL"), int(BackupFormat::plainSQL));
    if (postgresql) {
        m_format->addItem(QStringLiteral("Custom Archive"), int(BackupFormat::custom));
        m_format->addItem(QStringLiteral("Directory"), int(BackupFormat::directory));
    }
    m_content->setAccessibleName(QStringLiteral("Content"));
    m_content->addItem(QStringLiteral("Schema and Data"), int(BackupContent::everything));
    m_content->addItem(QStringLiteral("Schema Only"), int(BackupContent::schemaOnly));
    m_content->addItem(QStringLiteral("Data Only"), int(BackupContent::dataOnly));
    m_tables->setAccessibleName(QStringLiteral("Tables"));
    // Row n of the list stands for m_tableRefs[n], and run() looks tables up by that index.
    // Sorting or filtering the list alone would back up the wrong tables.
    for (const TableRef& table : m_tableRefs) {
        auto* item = new QListWidgetItem(
            postgresql ? QStringLiteral("%1.%2").arg(table.schema, table.name) : table.name, m_tables);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    m_schemas->setAccessibleName(QStringLiteral("Schemas"));
    for (const QString& schema : schemas) {
        // run() takes the schema's name from the item's text, so the text must stay the bare name.
        auto* item = new QListWidgetItem(schema, m_schemas);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    m_toolFolder->setAccessibleName(QStringLiteral("Tools Folder"));
    m_toolFolder->setPlaceholderText(QStringLiteral("Found on the PATH"));
    m_toolFolder->setText(m_backup.toolFolder());
    m_progress->setVisible(false);
    m_message->setWordWrap(true);
    // Status and outcome texts are made at run time; as plain text, a "<" in them is shown and not
    // read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* pathRow = new QHBoxLayout();
    pathRow->addWidget(m_path, 1);
    pathRow->addWidget(choose);
    auto* form = new QFormLayout();
    form->addRow(mode == Mode::backUp ? QStringLiteral("Back up to:") : QStringLiteral("Restore from:"),
                 pathRow);
    if (server)
        form->addRow(QStringLiteral("Format:"), m_format);
    // A restore takes what the backup holds: run() reads neither content, tables nor schemas in
    // that mode, so they are not offered.
    if (server && mode == Mode::backUp) {
        form->addRow(QStringLiteral("Content:"), m_content);
        // With one schema there is nothing to choose. The hidden list keeps its entry checked,
        // which run() takes as no restriction.
        if (postgresql && m_schemas->count() > 1)
            form->addRow(QStringLiteral("Schemas:"), m_schemas);
        form->addRow(QStringLiteral("Tables:"), m_tables);
    }
    if (server)
        form->addRow(QStringLiteral("Tools folder:"), m_toolFolder);
    // Fields the form leaves out must not float over it.
    m_format->setVisible(server);
    // These conditions repeat those of the form rows above; change both together, or a field shows
    // without a row or a row without its field.
    m_toolFolder->setVisible(server);
    m_content->setVisible(server && mode == Mode::backUp);
    m_tables->setVisible(server && mode == Mode::backUp);
    m_schemas->setVisible(postgresql && mode == Mode::backUp && m_schemas->count() > 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(m_run, QDialogButtonBox::AcceptRole);
    m_run->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    // The two texts tell the user what a failed restore leaves behind, so they must stay in step
    // with what DatabaseBackup::restore() does for each kind of database.
    if (mode == Mode::restore) {
        auto* warning = new QLabel(
            m_config.kind == DatabaseKind::mysql
                ? QStringLiteral("The backup's statements run in this database. MySQL commits each table's "
                                 "creation on its own: a restore that fails midway leaves the tables before "
                                 "the failure.")
                : QStringLiteral("The backup's content is written into this database, in one transaction: a "
                                 "restore that fails leaves the database as it was."),
            this);
        warning->setWordWrap(true);
        layout->addWidget(warning);
    }
    layout->addLayout(form);
    layout->addWidget(m_progress);
    layout->addWidget(m_message);
    layout->addWidget(buttons);

    // Set here as the default and public, so a caller can replace it after construction. Cancel is
    // the preselected button, so a stray Enter does not start a restore.
    confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Cancel | QMessageBox::Yes,
                                     QMessageBox::Cancel) == QMessageBox::Yes;
    };
    connect(choose, &QPushButton::clicked, this, &BackupSheet::choosePath);
    connect(m_path, &QLineEdit::textChanged, this, &BackupSheet::showEnabling);
    connect(m_run, &QPushButton::clicked, this, &BackupSheet::run);
    // One button with two jobs: during a run it asks the backup to stop and leaves the sheet open
    // for the outcome, otherwise it closes the sheet. showEnabling() changes its label by the same
    // test.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_backup.isRunning())
            m_backup.cancel();
        else
            reject();
    });
    // The backup object can outlive the sheet; with the sheet as receiver, Qt drops these
    // connections when it is destroyed.
    connect(&m_backup, &DatabaseBackup::progressChanged, this, &BackupSheet::showProgress);
    connect(&m_backup, &DatabaseBackup::runningChanged, this, &BackupSheet::showEnabling);
    // Sets the first state: no path yet, so nothing to run, and fields locked if the backup is
    // already running.
    showEnabling();
}

// Asks for the path with the dialog that fits mode and format, and puts it in the path field. For
// a new backup it suggests the database's name, or the connection's name if no database is set,
// with an ending: "shop" becomes "shop.dump" as a custom archive and stays "shop" as a directory.
// SQLite is tested before the format, because its format entry is plain SQL and would otherwise
// give ".sql".
void BackupSheet::choosePath()
{
    const BackupFormat format = BackupFormat(m_format->currentData().toInt());
    QString path;
    if (m_mode == Mode::restore) {
        path = format == BackupFormat::directory
                   ? QFileDialog::getExistingDirectory(this, QStringLiteral("Restore From"))
                   : QFileDialog::getOpenFileName(this, QStringLiteral("Restore From"));
    } else {
        // A directory backup is a new folder: its name is chosen like a file's.
        path = QFileDialog::getSaveFileName(this, QStringLiteral("Back Up To"),
                                            m_config.database.value_or(m_config.name) +
                                                (m_config.kind == DatabaseKind::sqlite ? QStringLiteral(".db")
                                                 : format == BackupFormat::plainSQL ? QStringLiteral(".sql")
                                                 : format == BackupFormat::custom   ? QStringLiteral(".dump")
                                                                                    : QString()));
    }
    // A cancelled dialog returns an empty string, and the path entered before stays. Setting the
    // text also runs showEnabling() through textChanged.
    if (!path.isEmpty())
        m_path->setText(path);
}

// Derives the state of all controls from the backup and the path field, so it can be called at any
// time and in any order.
void BackupSheet::showEnabling()
{
    const bool running = m_backup.isRunning();
    // Trimmed as in run(), so a path of spaces counts as none.
    m_run->setEnabled(!running && !m_path->text().trimmed().isEmpty());
    m_cancel->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Close"));
    for (QWidget* field :
         std::initializer_list<QWidget*>{m_path, m_format, m_content, m_tables, m_schemas, m_toolFolder})
        field->setEnabled(!running);
    m_progress->setVisible(running);
}

// Picks the best measure at hand: a share in thousandths if known (250 is a quarter), else tables
// done out of those expected (3 of 12), else a busy bar. A negative permille means the share is
// unknown, while 0 is a real value.
void BackupSheet::showProgress()
{
    const int permille = m_backup.permille();
    const qint64 expected = m_backup.tablesExpected();
    if (permille >= 0) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(permille);
    } else if (expected > 0) {
        m_progress->setRange(0, int(expected));
        // QProgressBar ignores a value beyond its range, so a count that runs past the expected
        // number is held at the maximum: 13 of 12 shows as 12.
        m_progress->setValue(int(std::min(expected, m_backup.tablesDone())));
    } else {
        m_progress->setRange(0, 0); // busy, without a share to show
    }
    m_message->setText(m_backup.status());
}

// Reads the fields, starts the restore or backup and returns at once; the outcome reaches the
// message label later, through `report`.
void BackupSheet::run()
{
    const QString path = m_path->text().trimmed();
    const BackupFormat format = BackupFormat(m_format->currentData().toInt());
    m_backup.setToolFolder(m_toolFolder->text().trimmed());
    QPointer<BackupSheet> self(this);
    // A coroutine that outlives run(), and with it this lambda object. It therefore captures
    // nothing: the sheet, the task and the flag are parameters, which are copied or moved into the
    // coroutine's own frame. Captures would dangle after the first suspension.
    const auto report = [](QPointer<BackupSheet> sheet, QCoro::Task<Outcome> running,
                           bool restoring) -> QCoro::Task<> {
        const Outcome outcome = co_await running;
        // The sheet may have been destroyed during the wait; the QPointer is then null, and no
        // member may be touched before this test.
        if (!sheet)
            co_return;
        sheet->m_message->setText(outcome.message);
        // After a failed restore the signal stays out, so the window is not told to read the
        // database again.
        if (restoring && !outcome.failed())
            Q_EMIT sheet->restored();
    };
    if (m_mode == Mode::restore) {
        // An empty `confirm` counts as a refusal: no restore starts without a yes.
        if (!confirm ||
            !confirm(QStringLiteral("Restore “%1” into %2? What the backup holds is written into "
                                    "this database.")
                         .arg(QFileInfo(path).fileName(), m_config.database.value_or(m_config.name))))
            return;
        Ui::start(report(self, m_backup.restore(m_config, m_serverVersion, format, path), true));
        return;
    }
    BackupRequest request;
    request.path = path;
    request.format = format;
    request.content = BackupContent(m_content->currentData().toInt());
    // Every table checked: the whole database (its views, functions and sequences too), not a list.
    QList<std::pair<QString, QString>> chosen;
    for (int row = 0; row < m_tables->count(); ++row) {
        if (m_tables->item(row)->checkState() == Qt::Checked)
            chosen.append({m_tableRefs[row].schema, m_tableRefs[row].name});
    }
    // A list is sent only if something is unchecked: with 12 tables, 12 checked leave
    // request.tables unset and 11 checked send those 11. A database without tables passes as
    // complete, since 0 equals 0, and does not end in the message below. SQLite shows no table
    // list and is not restricted by one.
    if (m_config.kind != DatabaseKind::sqlite && chosen.size() != m_tables->count()) {
        if (chosen.isEmpty()) {
            m_message->setText(QStringLiteral("Choose at least one table."));
            return;
        }
        request.tables = chosen;
    }
    QStringList schemas;
    for (int row = 0; row < m_schemas->count(); ++row) {
        if (m_schemas->item(row)->checkState() == Qt::Checked)
            schemas.append(m_schemas->item(row)->text());
    }
    // The same rule as for the tables, applied on its own: unchecking a schema does not uncheck
    // its tables in the other list. An empty list compares equal and sets no restriction.
    if (schemas.size() != m_schemas->count()) {
        if (schemas.isEmpty()) {
            m_message->setText(QStringLiteral("Choose at least one schema."));
            return;
        }
        request.schemas = schemas;
    }
    // The number of checked tables goes along separately, because a request for the whole database
    // carries no list to count.
    Ui::start(report(self, m_backup.backUp(m_config, m_serverVersion, request, chosen.size()), false));
}

} // namespace Tabulon
