// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/comparedataview.h"

#include "core/userfacingerror.h"
#include "persistence/statefilewrite.h"
#include "ui/uistyle.h"
#include "workspace/datacompare.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// Each entry of the target list carries one number that says what it is: -1 is the file entry, 0
// and up is an index into m_tables, and 100,000 and up is a saved connection, so 100,002 means
// m_profiles[2]. The ranges stay apart while m_tables holds fewer than 100,000 tables.
constexpr int fileTarget = -1;
constexpr int savedTargetBase = 100'000; // a saved connection's place in the target list

// These labels fill the table's first column and also go into the CSV and JSON exports, so a
// change of wording changes the exported files too. The return after the switch covers a value
// that is none of the enumerators.
QString kindText(RowDifference::Kind kind)
{
    switch (kind) {
    case RowDifference::Kind::onlySource:
        return QStringLiteral("Only in source");
    case RowDifference::Kind::onlyTarget:
        return QStringLiteral("Only in target");
    case RowDifference::Kind::changed:
        return QStringLiteral("Changed");
    }
    return {};
}

// A column without a value in the row gives an empty text, while a database null gives the word
// NULL, so the two can be told apart in a cell.
QString cellText(const ResultRow& row, const QString& column)
{
    const std::optional<DBValue> value = row.value(column);
    if (!value)
        return QString();
    return value->isNull() ? QStringLiteral("NULL") : value->description();
}

// A field is quoted when it holds a comma, a quote or a line break, and quotes inside it are
// doubled: 5" pipe becomes "5"" pipe". Other text goes out as it is. The copy is needed because
// replace() edits the string it is called on.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

} // namespace

// Builds the form and connects it, but opens no connection: drivers are first made in startWith(),
// after Compare is pressed. The widgets get this dialog as parent, which deletes them, so the raw
// pointers need no cleanup.
CompareDataView::CompareDataView(
    ConnectionConfig config, TableRef source, QList<TableRef> tables,
    std::function<std::unique_ptr<DatabaseDriver>(const ConnectionConfig&)> makeDriver, QWidget* parent)
    : QDialog(parent)
    , m_config(std::move(config))
    , m_source(std::move(source))
    , m_tables(std::move(tables))
    , m_makeDriver(std::move(makeDriver))
    , m_target(new QComboBox(this))
    , m_file(new QLineEdit(this))
    , m_targetTable(new QLineEdit(this))
    , m_filter(new QComboBox(this))
    , m_compare(new QPushButton(QStringLiteral("Compare"), this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_export(new QPushButton(QStringLiteral("Export Differences…"), this))
    , m_sync(new QPushButton(QStringLiteral("Make Target Match…"), this))
    , m_progress(new QProgressBar(this))
    , m_summary(new QLabel(this))
    , m_table(new QTableWidget(this))
{
    setWindowTitle(QStringLiteral("Compare Data — %1").arg(m_source.name));
    resize(900, 560);
    m_target->setAccessibleName(QStringLiteral("Target Table"));
    // The entry keeps the index into m_tables and not its place in the list, since the source
    // itself is left out: with three tables and the source at index 1, entries 0 and 1 carry 0 and
    // 2.
    for (int i = 0; i < m_tables.size(); ++i) {
        if (m_tables[i] != m_source)
            m_target->addItem(QStringLiteral("%1.%2").arg(m_tables[i].schema, m_tables[i].name), i);
    }
    m_target->addItem(QStringLiteral("The same table in a SQLite file…"), fileTarget);
    m_file->setAccessibleName(QStringLiteral("Target File"));
    m_file->setPlaceholderText(QStringLiteral("A SQLite file with a table of the same name"));
    auto* chooseFile = new QPushButton(QStringLiteral("Choose…"), this);
    m_filter->setAccessibleName(QStringLiteral("Show"));
    // A negative number stands for no filter; showDifferences() compares any other number with the
    // difference's kind.
    m_filter->addItem(QStringLiteral("All Differences"), -1);
    m_filter->addItem(QStringLiteral("Only in Source"), int(RowDifference::Kind::onlySource));
    m_filter->addItem(QStringLiteral("Only in Target"), int(RowDifference::Kind::onlyTarget));
    m_filter->addItem(QStringLiteral("Changed"), int(RowDifference::Kind::changed));
    m_table->setAccessibleName(QStringLiteral("Differences"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_summary->setWordWrap(true);
    m_summary->setTextFormat(Qt::PlainText);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress->setVisible(false);
    m_progress->setRange(0, 0);
    m_cancel->setEnabled(false);
    m_export->setEnabled(false);
    m_sync->setEnabled(false);
    m_sync->setToolTip(
        QStringLiteral("Insert, update and delete rows of the target so the chosen differences (all "
                       "shown when none is chosen) go"));
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);

    auto* fileRow = new QHBoxLayout();
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(chooseFile);
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Source:"),
                 new QLabel(QStringLiteral("%1.%2").arg(m_source.schema, m_source.name), this));
    form->addRow(QStringLiteral("Target:"), m_target);
    form->addRow(QString(), fileRow);
    m_targetTable->setAccessibleName(QStringLiteral("Target Table Name"));
    m_targetTable->setPlaceholderText(QStringLiteral("schema.table"));
    form->addRow(QString(), m_targetTable);
    auto* actions = new QHBoxLayout();
    actions->addWidget(m_compare);
    actions->addWidget(m_cancel);
    actions->addWidget(m_progress, 1);
    actions->addWidget(m_filter);
    actions->addWidget(m_export);
    actions->addWidget(m_sync);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(actions);
    layout->addWidget(m_summary);
    layout->addWidget(m_table, 1);
    layout->addWidget(buttons);

    // Called once by hand because the entries were added before the signal was connected. The file
    // field goes with the file entry and the table name field with saved connections; for a table
    // of the same connection both stay hidden.
    const auto showTarget = [this, chooseFile] {
        const bool file = m_target->currentData().toInt() == fileTarget;
        m_file->setVisible(file);
        chooseFile->setVisible(file);
        m_targetTable->setVisible(m_target->currentData().toInt() >= savedTargetBase);
    };
    showTarget();
    connect(m_target, &QComboBox::currentIndexChanged, this, showTarget);
    connect(chooseFile, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Compare With"));
        if (!path.isEmpty())
            m_file->setText(path);
    });
    connect(m_compare, &QPushButton::clicked, this, &CompareDataView::start);
    // This only asks the run to stop. The buttons come back when the coroutine in startWith() gets
    // the run's outcome. Before the first compare there is no run to cancel.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_run)
            m_run->cancel();
    });
    connect(m_filter, &QComboBox::currentIndexChanged, this, &CompareDataView::showDifferences);
    connect(m_export, &QPushButton::clicked, this, &CompareDataView::exportDifferences);
    connect(m_sync, &QPushButton::clicked, this, &CompareDataView::makeTargetMatch);
    // The default way to ask; being a public member, it can be replaced before makeTargetMatch()
    // calls it. The statements are joined by a semicolon and a line break, with one more semicolon
    // at the end, so A and B read as "A;" and "B;" on two lines.
    confirmSync = [this](const QStringList& statements) {
        QDialog sheet(this);
        sheet.setWindowTitle(QStringLiteral("Make Target Match"));
        auto* text = new QPlainTextEdit(statements.join(QStringLiteral(";\n")) + QLatin1Char(';'), &sheet);
        text->setReadOnly(true);
        text->setFont(QFont(QStringLiteral("monospace")));
        auto* note =
            new QLabel(QStringLiteral("These statements run on the target in checked transactions of %L1; a "
                                      "row changed there since the compare is refused, not overwritten.")
                           .arg(DataCompare::syncBatch),
                       &sheet);
        note->setWordWrap(true);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &sheet);
        QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
        QPushButton* save = buttons->addButton(QStringLiteral("Save Script…"), QDialogButtonBox::ActionRole);
        auto* layout = new QVBoxLayout(&sheet);
        layout->addWidget(note);
        layout->addWidget(text, 1);
        layout->addWidget(buttons);
        sheet.resize(720, 480);
        connect(apply, &QPushButton::clicked, &sheet, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
        // The captures by reference hold because sheet.exec() below keeps this function, and with
        // it note, text and sheet, alive for as long as the button can be clicked.
        connect(save, &QPushButton::clicked, &sheet, [&] {
            const QString path = QFileDialog::getSaveFileName(&sheet, QStringLiteral("Save Script"),
                                                              m_source.name + QStringLiteral("-sync.sql"));
            if (path.isEmpty())
                return;
            if (const std::optional<QString> problem = StateFileWrite::to(path, text->toPlainText().toUtf8()))
                note->setText(QStringLiteral("The file %1 could not be written (%2).").arg(path, *problem));
        });
        return sheet.exec() == QDialog::Accepted;
    };
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Defined here, where DataCompare is a complete type: the header only declares it, and the
// unique_ptr member needs its full definition to delete it.
CompareDataView::~CompareDataView() = default;

// Turns the chosen entry into connection settings and a table, then calls startWith(). The file
// and same-connection entries get there directly; a saved connection gets there from a coroutine,
// because its settings are read asynchronously.
void CompareDataView::start()
{
    ConnectionConfig targetConfig = m_config;
    TableRef targetTable;
    if (m_target->currentData().toInt() == fileTarget) {
        if (m_file->text().trimmed().isEmpty()) {
            m_summary->setText(QStringLiteral("Choose the SQLite file to compare with."));
            return;
        }
        // Starting from a blank config drops the copy of the window's settings, so its server
        // fields do not reach the file's connection. SQLite calls the database of an opened file
        // "main".
        targetConfig = ConnectionConfig();
        targetConfig.kind = DatabaseKind::sqlite;
        targetConfig.name = m_file->text().trimmed();
        targetConfig.filePath = m_file->text().trimmed();
        targetTable = TableRef{QStringLiteral("main"), m_source.name};
    } else if (m_target->currentData().toInt() >= savedTargetBase) {
        const ConnectionProfile profile = m_profiles.value(m_target->currentData().toInt() - savedTargetBase);
        // The first dot alone splits the text: "sales.orders.old" means the table "orders.old" in
        // "sales". Left empty, the source's table name is looked up in the default schema.
        const QString written = m_targetTable->text().trimmed();
        const QString defaultSchema = profile.kind == DatabaseKind::postgresql ? QStringLiteral("public")
                                      : profile.kind == DatabaseKind::sqlite   ? QStringLiteral("main")
                                                                               : profile.database.value_or(QString());
        // "schema.table", or a table name alone in the connection's usual schema.
        const TableRef table =
            written.contains(QLatin1Char('.'))
                ? TableRef{written.section(QLatin1Char('.'), 0, 0), written.section(QLatin1Char('.'), 1)}
                : TableRef{defaultSchema, written.isEmpty() ? m_source.name : written};
        m_summary->setText(QStringLiteral("Connecting to “%1”…").arg(profile.name));
        QPointer<CompareDataView> self(this);
        // What the coroutine needs is passed as parameters, not captured: parameters are kept in
        // the coroutine's frame, while the lambda object is gone once this statement ends and the
        // coroutine may still be waiting.
        Ui::start([](QPointer<CompareDataView> view, QCoro::Task<ConnectionConfig> reading,
                     TableRef table) -> QCoro::Task<> {
            try {
                ConnectionConfig config = co_await reading;
                if (view)
                    view->startWith(std::move(config), table);
            } catch (...) {
                if (view)
                    view->m_summary->setText(describeError(std::current_exception()));
            }
        }(self, m_saved.configFor(profile), table));
        return;
    } else {
        targetTable = m_tables.value(m_target->currentData().toInt());
    }
    startWith(std::move(targetConfig), std::move(targetTable));
}

// Meant to be called once. It appends entries numbered by their place in m_profiles, so a second
// call would add them again and make the earlier ones refer to the new list. Without a profiles
// function no entry is added.
void CompareDataView::offerSavedConnections(SavedTargets targets)
{
    m_saved = std::move(targets);
    m_profiles = m_saved.profiles ? m_saved.profiles() : QList<ConnectionProfile>();
    for (int i = 0; i < m_profiles.size(); ++i)
        m_target->addItem(QStringLiteral("A table in “%1”…").arg(m_profiles[i].name), savedTargetBase + i);
}

void CompareDataView::startWith(ConnectionConfig targetConfig, TableRef targetTable)
{
    std::unique_ptr<DatabaseDriver> targetDriver = m_makeDriver(targetConfig);
    std::unique_ptr<DatabaseDriver> sourceDriver = m_makeDriver(m_config);
    if (!sourceDriver || !targetDriver)
        return;
    // This destroys an earlier run. The raw pointer taken below also serves as the run's identity:
    // the coroutine compares it with m_run after each wait to learn whether it still speaks for
    // the dialog.
    m_run =
        std::make_unique<DataCompare>(DataCompare::Side{std::move(sourceDriver), m_config, m_source},
                                      DataCompare::Side{std::move(targetDriver), targetConfig, targetTable});
    DataCompare* run = m_run.get();
    connect(run, &DataCompare::progressChanged, this, [this, run] {
        m_summary->setText(QStringLiteral("Read %L1 source and %L2 target rows…")
                               .arg(run->sourceRowsRead())
                               .arg(run->targetRowsRead()));
    });
    m_compare->setEnabled(false);
    m_cancel->setEnabled(true);
    m_export->setEnabled(false);
    m_progress->setVisible(true);
    m_table->clear();
    m_table->setRowCount(0);
    m_summary->setText(QStringLiteral("Comparing…"));
    QPointer<CompareDataView> self(this);
    Ui::start([](QPointer<CompareDataView> view, DataCompare* run) -> QCoro::Task<> {
        Outcome outcome = co_await run->prepare();
        if (view && view->m_run.get() == run && !outcome.failed())
            outcome = co_await run->run();
        if (!view || view->m_run.get() != run)
            co_return;
        view->m_compare->setEnabled(true);
        view->m_cancel->setEnabled(false);
        view->m_progress->setVisible(false);
        QString summary = outcome.message;
        if (!outcome.failed()) {
            summary += QStringLiteral(" Keys: %1.").arg(run->keyRules().join(QStringLiteral("; ")));
            if (!run->unmatchedColumns().isEmpty())
                summary += QStringLiteral(" Not compared: %1.")
                               .arg(run->unmatchedColumns().join(QStringLiteral(", ")));
            // A list as long as the cap is taken as cut short, so the user learns that more rows
            // may differ than are listed.
            if (run->differences().size() == DataCompare::keptDifferences)
                summary += QStringLiteral(" The first %L1 differences are listed.")
                               .arg(DataCompare::keptDifferences);
        }
        view->m_summary->setText(summary);
        view->m_export->setEnabled(!outcome.failed() && !run->differences().isEmpty());
        view->m_sync->setEnabled(!outcome.failed() && !run->differences().isEmpty());
        view->showDifferences();
    }(self, run));
}

// Rebuilds the table from the run's differences, when a comparison ends and when the filter
// changes. It makes no query, so changing the filter costs no database work.
void CompareDataView::showDifferences()
{
    m_table->clear();
    if (!m_run)
        return;
    const auto& map = m_run->columnMap();
    // Headers use the source's column names, though a target column may be named differently. The
    // kind takes column 0, so the pair at index 0 of the map is shown in column 1.
    QStringList headers{QStringLiteral("Difference")};
    for (const auto& [source, target] : map)
        headers << source;
    m_table->setColumnCount(int(headers.size()));
    m_table->setHorizontalHeaderLabels(headers);
    const int wanted = m_filter->currentData().toInt();
    QList<const RowDifference*> shown;
    for (const RowDifference& difference : m_run->differences()) {
        if (wanted < 0 || int(difference.kind) == wanted)
            shown.append(&difference);
    }
    m_table->setRowCount(int(shown.size()));
    // The distance of a pointer from the start of the list is its index there. If the filter
    // leaves differences 3 and 7, m_shownIndexes becomes {3, 7} and table row 1 means difference
    // 7.
    m_shownIndexes.clear();
    for (const RowDifference* difference : shown)
        m_shownIndexes.append(int(difference - m_run->differences().constData()));
    for (int row = 0; row < shown.size(); ++row) {
        const RowDifference& difference = *shown[row];
        m_table->setItem(row, 0, new QTableWidgetItem(kindText(difference.kind)));
        for (int column = 0; column < map.size(); ++column) {
            const auto& [sourceName, targetName] = map[column];
            QString text;
            bool marked = false;
            // Each side is read by its own column name. changedColumns is searched by the source's
            // name, so it must hold source names.
            if (difference.kind == RowDifference::Kind::onlyTarget) {
                text = cellText(difference.target, targetName);
            } else if (difference.kind == RowDifference::Kind::onlySource) {
                text = cellText(difference.source, sourceName);
            } else if (difference.changedColumns.contains(sourceName)) {
                // Both versions of a changed cell, the source's first.
                text = QStringLiteral("%1 → %2").arg(cellText(difference.source, sourceName),
                                                     cellText(difference.target, targetName));
                marked = true;
            } else {
                text = cellText(difference.source, sourceName);
            }
            auto* item = new QTableWidgetItem(text);
            if (marked) {
                QFont font = item->font();
                font.setBold(true);
                item->setFont(font);
                item->setToolTip(QStringLiteral("Source: %1\nTarget: %2")
                                     .arg(cellText(difference.source, sourceName),
                                          cellText(difference.target, targetName)));
            }
            m_table->setItem(row, column + 1, item);
        }
    }
}

// Writes the run's whole list, whatever the filter shows. Each mapped column gives two fields,
// such as source.id and target.id, and a row found on one side still fills both places, so the
// number of fields is the same in each line.
QByteArray CompareDataView::differencesCSV() const
{
    if (!m_run)
        return {};
    QStringList header{QStringLiteral("difference")};
    for (const auto& [source, target] : m_run->columnMap())
        header << csvField(QStringLiteral("source.%1").arg(source))
               << csvField(QStringLiteral("target.%1").arg(target));
    QString text = header.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (const RowDifference& difference : m_run->differences()) {
        // The kind labels hold no comma, quote or line break, so they skip csvField(); a new label
        // that does would have to go through it.
        QStringList fields{kindText(difference.kind)};
        for (const auto& [source, target] : m_run->columnMap())
            fields << csvField(cellText(difference.source, source))
                   << csvField(cellText(difference.target, target));
        text += fields.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

QByteArray CompareDataView::differencesJSON() const
{
    QJsonArray rows;
    if (m_run) {
        for (const RowDifference& difference : m_run->differences()) {
            QJsonObject source, target;
            for (const auto& [sourceName, targetName] : m_run->columnMap()) {
                // A null becomes a JSON null and a column without a value gets no key. Other
                // values, numbers included, are written as their text.
                const auto put = [](QJsonObject& object, const ResultRow& row, const QString& name) {
                    const std::optional<DBValue> value = row.value(name);
                    if (value)
                        object.insert(name,
                                      value->isNull() ? QJsonValue() : QJsonValue(value->description()));
                };
                put(source, difference.source, sourceName);
                put(target, difference.target, targetName);
            }
            QJsonObject row{{QStringLiteral("difference"), kindText(difference.kind)}};
            if (!source.isEmpty())
                row.insert(QStringLiteral("source"), source);
            if (!target.isEmpty())
                row.insert(QStringLiteral("target"), target);
            if (!difference.changedColumns.isEmpty())
                row.insert(QStringLiteral("changed"), QJsonArray::fromStringList(difference.changedColumns));
            rows.append(row);
        }
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Indented);
}

void CompareDataView::exportDifferences()
{
    QString filter;
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export Differences"),
                                                      m_source.name + QStringLiteral("-differences.csv"),
                                                      QStringLiteral("CSV (*.csv);;JSON (*.json)"), &filter);
    if (path.isEmpty())
        return;
    // Either sign is enough for JSON: a name that ends in .json, in any letter case, or the JSON
    // filter picked in the dialog. Otherwise the file is CSV.
    const bool json = path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) ||
                      filter.startsWith(QLatin1String("JSON"));
    if (const std::optional<QString> problem =
            StateFileWrite::to(path, json ? differencesJSON() : differencesCSV()))
        m_summary->setText(QStringLiteral("The file %1 could not be written (%2).").arg(path, *problem));
    else
        m_summary->setText(QStringLiteral("Exported %L1 differences to “%2”.")
                               .arg(m_run->differences().size())
                               .arg(QFileInfo(path).fileName()));
}

// With no row selected, the rows the table shows are taken, so the filter narrows the choice too.
// Selected table rows are translated through m_shownIndexes: with {3, 7} and row 1 selected, the
// result is difference 7.
QList<RowDifference> CompareDataView::chosenDifferences() const
{
    QList<RowDifference> chosen;
    if (!m_run)
        return chosen;
    QSet<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.insert(index.row());
    for (int row = 0; row < m_shownIndexes.size(); ++row) {
        if (rows.isEmpty() || rows.contains(row))
            chosen.append(m_run->differences().at(m_shownIndexes[row]));
    }
    return chosen;
}

// Works in two steps on one list: syncScript() gives the statements to confirm and applySync()
// carries out the change. The list is passed by value, so a new selection made meanwhile does not
// alter what gets applied.
void CompareDataView::makeTargetMatch()
{
    const QList<RowDifference> chosen = chosenDifferences();
    if (!m_run || chosen.isEmpty())
        return;
    QPointer<CompareDataView> self(this);
    Ui::start(
        [](QPointer<CompareDataView> view, DataCompare* run, QList<RowDifference> chosen) -> QCoro::Task<> {
            QStringList script;
            try {
                script = co_await run->syncScript(chosen);
            } catch (...) {
                if (view)
                    view->m_summary->setText(describeError(std::current_exception()));
                co_return;
            }
            // An empty confirmSync counts as a refusal, so nothing is applied without a yes.
            if (!view || view->m_run.get() != run || !view->confirmSync || !view->confirmSync(script))
                co_return;
            view->m_sync->setEnabled(false);
            const Outcome outcome = co_await run->applySync(chosen);
            if (!view || view->m_run.get() != run)
                co_return;
            view->m_summary->setText(outcome.message);
            // After a success the applied differences no longer describe the target, so the button
            // stays off until the next comparison; after a failure it comes back for another try.
            view->m_sync->setEnabled(outcome.failed());
        }(self, m_run.get(), chosen));
}

} // namespace Tabulon
