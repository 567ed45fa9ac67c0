#pragma once

#include "transfer/exportformat.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QGroupBox;

namespace Tabulon {

// The options of an export: the format and, for CSV, its delimiter, quote, header, NULL text and
// encoding, with defaults most programs read.
class ExportSheet : public QDialog {
    Q_OBJECT
public:
    // `what` names what is exported, e.g. "“items” (every page, 450 rows)". With `selection` (e.g. "3 rows
    // × 2 columns"), the sheet also offers to export only the cells selected in the grid.
    ExportSheet(const QString& what, const QString& selection = {}, QWidget* parent = nullptr);

    ExportOptions options() const;
    // Whether only the selected cells are to be exported.
    bool selectionOnly() const;
    QCheckBox* selectionBox() const { return m_selectionOnly; }

private:
    void showEnabling();

    QComboBox* m_format;
    QGroupBox* m_csv;
    QComboBox* m_delimiter;
    QComboBox* m_quote;
    QCheckBox* m_header;
    QLineEdit* m_nullText;
    QCheckBox* m_guardFormulas;
    QComboBox* m_encoding;
    QCheckBox* m_selectionOnly = nullptr;
};

} // namespace Tabulon
