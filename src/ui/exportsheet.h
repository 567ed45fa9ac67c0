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
    // `what` names what is exported, e.g. "“items” (every page, 450 rows)".
    ExportSheet(const QString& what, QWidget* parent = nullptr);

    ExportOptions options() const;

private:
    void showEnabling();

    QComboBox* m_format;
    QGroupBox* m_csv;
    QComboBox* m_delimiter;
    QComboBox* m_quote;
    QCheckBox* m_header;
    QLineEdit* m_nullText;
    QComboBox* m_encoding;
};

} // namespace Tabulon
