#pragma once

#include "core/columninfo.h"
#include "transfer/csvimport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace Tabulon {

// The preview of a CSV file before it is imported into a table: its first rows as read with the
// detected (and adjustable) delimiter, quote, header and encoding, each CSV column mapped to a table
// column or skipped, and the text that stands for NULL.
class ImportSheet : public QDialog {
    Q_OBJECT
public:
    ImportSheet(const QString& path, const QString& tableName, QList<ColumnInfo> columns,
                QWidget* parent = nullptr);

    CsvImportOptions options() const;
    // Why the file can't be read as chosen; empty when it can.
    const QString& problem() const { return m_problem; }

private:
    // Reads the preview again with the chosen dialect (or guesses it on the first read).
    void reread(bool guess);
    void showPreview(const CsvPreview& preview);
    void showEnabling();

    QString m_path;
    QList<ColumnInfo> m_columns;
    QComboBox* m_delimiter;
    QComboBox* m_quote;
    QComboBox* m_encoding;
    QCheckBox* m_header;
    QLineEdit* m_nullText;
    QTableWidget* m_preview;
    QLabel* m_message;
    QPushButton* m_importButton = nullptr;
    QList<QComboBox*> m_targets;
    QString m_problem;
    bool m_updating = false;
};

} // namespace Tabulon
