// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/connectionconfig.h"
#include "core/tableref.h"
#include "persistence/connectionprofile.h"

#include <qcoro/qcorotask.h>

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace Tabulon {

class DataCompare;
struct RowDifference;
class DatabaseDriver;

// "Compare Data…": the window's table against another table of the same connection or of a SQLite file,
// matched by key; the counts of each kind of difference, the differing rows (changed cells marked) with a
// filter by kind, progress and Cancel while it runs, and export of the differences as CSV or JSON.
class CompareDataView : public QDialog {
    Q_OBJECT
public:
    // `makeDriver` gives a new driver of the window's kind, for the side connections.
    CompareDataView(ConnectionConfig config, TableRef source, QList<TableRef> tables,
                    std::function<std::unique_ptr<DatabaseDriver>(const ConnectionConfig&)> makeDriver,
                    QWidget* parent = nullptr);

    // Saved connections the target may be on: their names, and the way to their connection settings
    // with the secrets read from the secret store (throws when it can't).
    struct SavedTargets {
        std::function<QList<ConnectionProfile>()> profiles;
        std::function<QCoro::Task<ConnectionConfig>(ConnectionProfile)> configFor;
    };
    void offerSavedConnections(SavedTargets targets);
    QLineEdit* targetTableField() const { return m_targetTable; }
    ~CompareDataView() override;

    QComboBox* targetPicker() const { return m_target; }
    QLineEdit* fileField() const { return m_file; }
    QComboBox* kindFilter() const { return m_filter; }
    QPushButton* compareButton() const { return m_compare; }
    QLabel* summaryLabel() const { return m_summary; }
    QTableWidget* differenceTable() const { return m_table; }
    QPushButton* syncButton() const { return m_sync; }

    // Shows the statements that make the target match and asks whether to apply them; tests answer.
    std::function<bool(const QStringList& statements)> confirmSync;
    DataCompare* compare() const { return m_run.get(); }

    // The differences shown, as CSV (kind, then each compared column of both sides) or JSON.
    QByteArray differencesCSV() const;
    QByteArray differencesJSON() const;

private:
    void start();
    void startWith(ConnectionConfig targetConfig, TableRef targetTable);
    void showDifferences();
    void exportDifferences();
    void makeTargetMatch();
    QList<RowDifference> chosenDifferences() const;

    ConnectionConfig m_config;
    TableRef m_source;
    QList<TableRef> m_tables;
    std::function<std::unique_ptr<DatabaseDriver>(const ConnectionConfig&)> m_makeDriver;
    std::unique_ptr<DataCompare> m_run;
    QComboBox* m_target;
    QLineEdit* m_file;
    QLineEdit* m_targetTable;
    SavedTargets m_saved;
    QList<ConnectionProfile> m_profiles;
    QComboBox* m_filter;
    QPushButton* m_compare;
    QPushButton* m_cancel;
    QPushButton* m_export;
    QPushButton* m_sync;
    QList<int> m_shownIndexes; // the differences list's index of each table row
    QProgressBar* m_progress;
    QLabel* m_summary;
    QTableWidget* m_table;
};

} // namespace Tabulon
