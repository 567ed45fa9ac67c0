// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/connectionconfig.h"
#include "core/tableref.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace Tabulon {

class DatabaseBackup;

// "Back Up…" and "Restore…" of the window's database: where, in which format, what (tables, schema or
// data), which tools, then the run with its progress and Cancel.
class BackupSheet : public QDialog {
    Q_OBJECT
public:
    enum class Mode { backUp, restore };
    BackupSheet(Mode mode, DatabaseBackup& backup, ConnectionConfig config,
                std::optional<qint64> serverVersion, QList<TableRef> tables, QStringList schemas = {},
                QWidget* parent = nullptr);

    QLineEdit* pathField() const { return m_path; }
    QComboBox* formatPicker() const { return m_format; }
    QComboBox* contentPicker() const { return m_content; }
    QListWidget* tableList() const { return m_tables; }
    // PostgreSQL: the schemas to back up (all checked: the whole database).
    QListWidget* schemaList() const { return m_schemas; }
    QLineEdit* toolFolderField() const { return m_toolFolder; }
    QPushButton* runButton() const { return m_run; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* messageLabel() const { return m_message; }
    QProgressBar* progressBar() const { return m_progress; }

    // Asks before a restore writes over the database; tests answer for the user.
    std::function<bool(const QString& question)> confirm;

Q_SIGNALS:
    // A restore ended well: the window reads the database again.
    void restored();

private:
    void choosePath();
    void run();
    void showProgress();
    void showEnabling();

    Mode m_mode;
    DatabaseBackup& m_backup;
    ConnectionConfig m_config;
    std::optional<qint64> m_serverVersion;
    QList<TableRef> m_tableRefs;
    QLineEdit* m_path;
    QComboBox* m_format;
    QComboBox* m_content;
    QListWidget* m_tables;
    QListWidget* m_schemas;
    QLineEdit* m_toolFolder;
    QProgressBar* m_progress;
    QLabel* m_message;
    QPushButton* m_run;
    QPushButton* m_cancel;
};

} // namespace Tabulon
