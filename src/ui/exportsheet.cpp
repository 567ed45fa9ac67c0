/*
 * Builds the dialog in which the user picks how an export is written, and turns the choices into
 * an ExportOptions value; it writes no data itself. The constructor fills the controls,
 * showEnabling greys out those that don't apply to the chosen format, and options() and
 * selectionOnly() report the current choices. Combo boxes keep the real value as item data beside
 * the label, so reading them does not depend on item order or wording.
 */
#include "ui/exportsheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

void addEncodings(QComboBox* box)
{
    box->addItem(QStringLiteral("UTF-8"), int(TextEncoding::utf8));
    box->addItem(QStringLiteral("UTF-8 with BOM (spreadsheets)"), int(TextEncoding::utf8WithBOM));
    box->addItem(QStringLiteral("UTF-16 LE"), int(TextEncoding::utf16LE));
    box->addItem(QStringLiteral("Latin-1"), int(TextEncoding::latin1));
}

} // namespace

// The controls start without a parent; the layouts they are added to place them under the dialog
// or the group box, which then owns them.
ExportSheet::ExportSheet(const QString& what, const QString& selection, QWidget* parent)
    : QDialog(parent)
    , m_format(new QComboBox)
    , m_csv(new QGroupBox(QStringLiteral("CSV")))
    , m_delimiter(new QComboBox)
    , m_quote(new QComboBox)
    , m_header(new QCheckBox(QStringLiteral("Column names in the first line")))
    , m_nullText(new QLineEdit)
    , m_guardFormulas(new QCheckBox(QStringLiteral("Keep spreadsheets from running formulas")))
    , m_encoding(new QComboBox)
{
    setWindowTitle(QStringLiteral("Export"));
    setObjectName(QStringLiteral("exportSheet"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Export %1").arg(what));
    title->setWordWrap(true);
    layout->addWidget(title);
    // The box is created just when there is a selection to offer, and starts unchecked, so the
    // full export is the default.
    if (!selection.isEmpty()) {
        m_selectionOnly = new QCheckBox(QStringLiteral("Only the selected cells (%1)").arg(selection));
        m_selectionOnly->setObjectName(QStringLiteral("exportSelectionOnly"));
        layout->addWidget(m_selectionOnly);
    }

    auto* form = new QFormLayout;
    // The enum is stored as an int and cast back on reading. The first item added to an empty
    // combo box becomes current, so the sheet starts with CSV, and likewise with UTF-8, comma and
    // double quote.
    for (const ExportFormat format : {ExportFormat::csv, ExportFormat::json, ExportFormat::jsonLines,
                                      ExportFormat::sqlInsert, ExportFormat::xlsx})
        m_format->addItem(displayName(format), int(format));
    m_format->setObjectName(QStringLiteral("exportFormat"));
    m_format->setAccessibleName(QStringLiteral("Format"));
    form->addRow(QStringLiteral("Format:"), m_format);
    m_encoding->setAccessibleName(QStringLiteral("Encoding"));
    addEncodings(m_encoding);
    form->addRow(QStringLiteral("Encoding:"), m_encoding);
    layout->addLayout(form);

    // The CSV controls all sit inside the group box, so disabling the box disables them together.
    auto* csvForm = new QFormLayout(m_csv);
    // options() takes the first character of the item data, so an entry must never have empty
    // data; Tab, for example, yields the single character \t.
    m_delimiter->addItem(QStringLiteral("Comma"), QStringLiteral(","));
    m_delimiter->addItem(QStringLiteral("Semicolon"), QStringLiteral(";"));
    m_delimiter->addItem(QStringLiteral("Tab"), QStringLiteral("\t"));
    m_delimiter->addItem(QStringLiteral("Vertical Bar"), QStringLiteral("|"));
    m_delimiter->setAccessibleName(QStringLiteral("Delimiter"));
    csvForm->addRow(QStringLiteral("Delimiter:"), m_delimiter);
    m_quote->addItem(QStringLiteral("Double Quote (\")"), QStringLiteral("\""));
    m_quote->addItem(QStringLiteral("Single Quote (')"), QStringLiteral("'"));
    m_quote->setAccessibleName(QStringLiteral("Quote"));
    csvForm->addRow(QStringLiteral("Quote:"), m_quote);
    m_header->setChecked(true);
    csvForm->addRow(QString(), m_header);
    m_nullText->setPlaceholderText(QStringLiteral("empty field"));
    m_nullText->setAccessibleName(QStringLiteral("NULL as"));
    m_nullText->setToolTip(
        QStringLiteral("How NULL is written. An empty text is always written quoted, so the "
                       "two stay apart."));
    csvForm->addRow(QStringLiteral("NULL as:"), m_nullText);
    m_guardFormulas->setObjectName(QStringLiteral("exportGuardFormulas"));
    m_guardFormulas->setChecked(true);
    m_guardFormulas->setToolTip(
        QStringLiteral("A text that begins with =, +, -, @ or a tab is written with a ' in front, so a "
                       "spreadsheet shows it instead of running it. Numbers are left as they are. Turn "
                       "this off for an exact copy of the values."));
    csvForm->addRow(QString(), m_guardFormulas);
    auto* guardNote = new QLabel(QStringLiteral("Text that begins with =, +, -, @ or a tab gets a leading ' "
                                                "(off for an exact copy)."));
    guardNote->setObjectName(QStringLiteral("exportGuardFormulasNote"));
    guardNote->setWordWrap(true);
    csvForm->addRow(QString(), guardNote);
    layout->addWidget(m_csv);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton* exportButton = buttons->addButton(QStringLiteral("Export…"), QDialogButtonBox::AcceptRole);
    exportButton->setDefault(true);
    exportButton->setObjectName(QStringLiteral("exportButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Connected after the items were added, so filling the box does not call showEnabling; the
    // direct call sets the first state.
    connect(m_format, &QComboBox::currentIndexChanged, this, &ExportSheet::showEnabling);
    showEnabling();
}

// CSV enables the group and the encoding, JSON the encoding alone, XLSX neither. Disabled controls
// keep their values, so switching format and back loses no choice.
void ExportSheet::showEnabling()
{
    const auto format = ExportFormat(m_format->currentData().toInt());
    m_csv->setEnabled(format == ExportFormat::csv);
    // A workbook has its own encoding.
    m_encoding->setEnabled(format != ExportFormat::xlsx);
}

bool ExportSheet::selectionOnly() const
{
    // The pointer is tested first because a sheet built without a selection has no such box; the
    // answer is then false.
    return m_selectionOnly && m_selectionOnly->isChecked();
}

ExportOptions ExportSheet::options() const
{
    // Reads the controls whether enabled or not, so with XLSX the result still carries an encoding
    // and CSV settings; `format` tells which of them apply.
    ExportOptions options;
    options.format = ExportFormat(m_format->currentData().toInt());
    options.dialect.delimiter = m_delimiter->currentData().toString().front();
    options.dialect.quote = m_quote->currentData().toString().front();
    options.header = m_header->isChecked();
    options.nullText = m_nullText->text();
    options.encoding = TextEncoding(m_encoding->currentData().toInt());
    options.guardFormulas = m_guardFormulas->isChecked();
    return options;
}

} // namespace Tabulon
