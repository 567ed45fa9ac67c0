/*
 * Shows how a CSV file would be read and lets the user map its columns to those of a table. The
 * first read guesses the format and puts the guess into the controls; after that, a change to the
 * delimiter, quote, encoding or header switch reads the start of the file again with the chosen
 * settings. Each read goes from reread() to showPreview(), which rebuilds the table and its
 * mapping boxes, and on to showEnabling(), which decides the message and the Import button.
 * Nothing is imported here: after the dialog is accepted, the caller can collect the choices
 * through options().
 */
#include "ui/importsheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// Number of data rows the preview aims at, not counting a header line.
constexpr int previewRecords = 20;

} // namespace

ImportSheet::ImportSheet(const QString& path, const QString& tableName, QList<ColumnInfo> columns,
                         QWidget* parent)
    : QDialog(parent)
    , m_path(path)
    , m_columns(std::move(columns))
    , m_delimiter(new QComboBox)
    , m_quote(new QComboBox)
    , m_encoding(new QComboBox)
    , m_header(new QCheckBox(QStringLiteral("First line holds column names")))
    , m_nullText(new QLineEdit)
    , m_preview(new QTableWidget)
    , m_message(new QLabel)
{
    setWindowTitle(QStringLiteral("Import CSV"));
    setObjectName(QStringLiteral("importSheet"));
    resize(760, 520);
    auto* layout = new QVBoxLayout(this);
    auto* title =
        new QLabel(QStringLiteral("Import “%1” into “%2”").arg(QFileInfo(path).fileName(), tableName));
    title->setWordWrap(true);
    layout->addWidget(title);

    auto* options = new QHBoxLayout;
    auto* left = new QFormLayout;
    // The item's data holds the real character and its text just the label. Later code takes
    // front() of that data, so an entry here must never have empty data.
    m_delimiter->addItem(QStringLiteral("Comma"), QStringLiteral(","));
    m_delimiter->addItem(QStringLiteral("Semicolon"), QStringLiteral(";"));
    m_delimiter->addItem(QStringLiteral("Tab"), QStringLiteral("\t"));
    m_delimiter->addItem(QStringLiteral("Vertical Bar"), QStringLiteral("|"));
    m_delimiter->setAccessibleName(QStringLiteral("Delimiter"));
    m_delimiter->setObjectName(QStringLiteral("importDelimiter"));
    left->addRow(QStringLiteral("Delimiter:"), m_delimiter);
    m_quote->addItem(QStringLiteral("Double Quote (\")"), QStringLiteral("\""));
    m_quote->addItem(QStringLiteral("Single Quote (')"), QStringLiteral("'"));
    m_quote->setAccessibleName(QStringLiteral("Quote"));
    left->addRow(QStringLiteral("Quote:"), m_quote);
    auto* right = new QFormLayout;
    // The encoding is stored as an int, which reread() and options() cast back to TextEncoding.
    m_encoding->addItem(QStringLiteral("UTF-8"), int(TextEncoding::utf8));
    m_encoding->addItem(QStringLiteral("UTF-16 LE"), int(TextEncoding::utf16LE));
    m_encoding->addItem(QStringLiteral("Latin-1"), int(TextEncoding::latin1));
    m_encoding->setAccessibleName(QStringLiteral("Encoding"));
    right->addRow(QStringLiteral("Encoding:"), m_encoding);
    m_nullText->setPlaceholderText(QStringLiteral("empty field"));
    m_nullText->setAccessibleName(QStringLiteral("NULL as"));
    m_nullText->setToolTip(QStringLiteral("A field holding exactly this text, unquoted, is imported as NULL. "
                                          "A quoted field is always text."));
    right->addRow(QStringLiteral("NULL as:"), m_nullText);
    options->addLayout(left);
    options->addLayout(right);
    layout->addLayout(options);
    layout->addWidget(m_header);

    m_preview->setObjectName(QStringLiteral("importPreview"));
    m_preview->setAccessibleName(QStringLiteral("Preview"));
    m_preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_preview->verticalHeader()->setVisible(false);
    layout->addWidget(m_preview, 1);
    m_message->setWordWrap(true);
    m_message->setObjectName(QStringLiteral("importMessage"));
    layout->addWidget(m_message);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    m_importButton = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
    m_importButton->setObjectName(QStringLiteral("importButton"));
    m_importButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after the boxes are filled, because adding the first item already changes the
    // current index and would start a read too early. The NULL text is not connected, as it has no
    // effect on the preview.
    for (QComboBox* box : {m_delimiter, m_quote, m_encoding})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { reread(false); });
    connect(m_header, &QCheckBox::toggled, this, [this] { reread(false); });
    // Must come last: it ends in showEnabling(), which uses the message label and the Import
    // button.
    reread(true);
}

void ImportSheet::reread(bool guess)
{
    // Writing the guess into the controls below emits their change signals, which call this method
    // again. The flag turns those nested calls away, so one read leads to one preview.
    if (m_updating)
        return;
    // Left empty when guessing, which leaves the dialect to previewCsv(); otherwise it is what the
    // boxes show.
    std::optional<CsvDialect> dialect;
    if (!guess)
        dialect = CsvDialect{m_delimiter->currentData().toString().front(),
                             m_quote->currentData().toString().front()};
    CsvPreview preview;
    try {
        // One record more than the preview size is requested, 21 in all, so that 20 data rows can
        // remain when the first is a header.
        preview =
            previewCsv(m_path, TextEncoding(m_encoding->currentData().toInt()), dialect, previewRecords + 1);
        m_problem.clear();
    } catch (const ImportError& error) {
        // The preview keeps its default state after a failure. It is still shown, so rows from an
        // earlier read do not stay beside the error message.
        m_problem = error.description();
    }
    m_updating = true;
    if (guess) {
        // findData() gives -1 for a delimiter that is not in the list, and max() turns that into
        // the first entry, Comma.
        m_delimiter->setCurrentIndex(std::max(0, m_delimiter->findData(QString(preview.dialect.delimiter))));
        m_header->setChecked(preview.header);
    } else {
        // After the first read the user's switch decides, whatever previewCsv() reported about a
        // header.
        preview.header = m_header->isChecked();
    }
    m_updating = false;
    showPreview(preview);
}

void ImportSheet::showPreview(const CsvPreview& preview)
{
    // Keep the user's mapping where the column count stays.
    QStringList chosen;
    for (const QComboBox* box : std::as_const(m_targets))
        chosen.append(box->currentData().toString());

    // Records may differ in length, so the widest one sets the number of columns.
    qsizetype width = 0;
    for (const CsvRecord& record : preview.records)
        width = std::max(width, record.fields.size());
    const bool header = preview.header && !preview.records.isEmpty();
    const qsizetype firstRow = header ? 1 : 0;
    m_preview->clear();
    m_preview->setColumnCount(int(width));
    // Row 0 holds the mapping boxes, hence the extra one: 21 records with a header give 20 + 1 =
    // 21 rows, and without a header 22.
    m_preview->setRowCount(int(std::max<qsizetype>(0, preview.records.size() - firstRow) + 1));
    m_targets.clear();
    QStringList headers;
    for (qsizetype column = 0; column < width; ++column) {
        // A header line shorter than the widest record leaves the remaining columns with numbered
        // names, counted from 1.
        const QString name = header && column < preview.records.first().fields.size()
                                 ? preview.records.first().fields[column]
                                 : QStringLiteral("Column %1").arg(column + 1);
        headers.append(name);
        auto* target = new QComboBox;
        target->setAccessibleName(QStringLiteral("Table column for %1").arg(name));
        target->addItem(QStringLiteral("Skip"), QString());
        for (const ColumnInfo& info : std::as_const(m_columns))
            target->addItem(info.name, info.name);
        // The table column of the same name, else the one at the same place.
        int index = target->findData(name);
        // "Skip" takes entry 0, so the table column at place 2 is entry 3. Place counts just when
        // the file has no header; a header name without a match stays on "Skip".
        if (index < 0 && !header && column < m_columns.size())
            index = int(column) + 1;
        // An earlier mapping of the same width overrides both guesses. On the first call the list
        // is empty, so the guesses stand.
        if (chosen.size() == width)
            index = target->findData(chosen[column]);
        target->setCurrentIndex(std::max(0, index));
        // Connected after the index is set, so that showEnabling() does not run on a half-built
        // list of boxes.
        connect(target, &QComboBox::currentIndexChanged, this, &ImportSheet::showEnabling);
        m_preview->setCellWidget(0, int(column), target);
        m_targets.append(target);
    }
    m_preview->setHorizontalHeaderLabels(headers);
    // Data starts in table row 1 either way: with a header record 1 lands there, without one
    // record 0 does. Short records leave their last cells empty.
    for (qsizetype row = firstRow; row < preview.records.size(); ++row) {
        const CsvRecord& record = preview.records[row];
        for (qsizetype column = 0; column < record.fields.size(); ++column)
            m_preview->setItem(int(row - firstRow + 1), int(column),
                               new QTableWidgetItem(record.fields[column]));
    }
    m_preview->resizeColumnsToContents();
    showEnabling();
}

void ImportSheet::showEnabling()
{
    // "Skip" carries empty data, so a box counts as mapped when its data is not empty. With no
    // boxes at all, as for an empty preview, the result is false.
    const bool anyTarget = std::any_of(m_targets.cbegin(), m_targets.cend(), [](const QComboBox* box) {
        return !box->currentData().toString().isEmpty();
    });
    QString message = m_problem;
    // A read error takes precedence over the missing mapping, since no mapping can be chosen until
    // the file can be read.
    if (message.isEmpty() && !anyTarget)
        message = QStringLiteral("Choose at least one table column to import into.");
    m_message->setText(message);
    m_importButton->setEnabled(m_problem.isEmpty() && anyTarget);
}

CsvImportOptions ImportSheet::options() const
{
    CsvImportOptions options;
    options.dialect =
        CsvDialect{m_delimiter->currentData().toString().front(), m_quote->currentData().toString().front()};
    options.header = m_header->isChecked();
    options.nullText = m_nullText->text();
    options.encoding = TextEncoding(m_encoding->currentData().toInt());
    // One entry per file column, in file order. Skipped columns keep their place as empty names,
    // so the position in the list still tells which field is meant.
    for (const QComboBox* box : m_targets)
        options.targetColumns.append(box->currentData().toString());
    return options;
}

} // namespace Tabulon
