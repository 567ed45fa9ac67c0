// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace Tabulon {

class SavedQueryLibrary;

// The saved-query library: a search, the window's connection's queries and the shared ones (or every
// query), grouped by folder, with the chosen one's description and SQL; "Open in Editor", "Delete",
// "Export…" and "Import…".
class SavedQueriesView : public QDialog {
    Q_OBJECT
public:
    explicit SavedQueriesView(SavedQueryLibrary& library, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return m_search; }
    QCheckBox* everyConnectionBox() const { return m_every; }
    QTreeWidget* tree() const { return m_tree; }
    QPushButton* openButton() const { return m_open; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* exportButton() const { return m_export; }
    QLabel* problemLabel() const { return m_problem; }

Q_SIGNALS:
    void openRequested(const QString& name, const QString& sql);

private:
    void showMatches();
    void showChosen();
    qint64 chosenID() const;
    void openChosen();
    void deleteChosen();
    void exportChosen();
    void importFiles();
    void tell(const QString& problem);

    SavedQueryLibrary& m_library;
    QLineEdit* m_search;
    QCheckBox* m_every;
    QTreeWidget* m_tree;
    QLabel* m_description;
    QPlainTextEdit* m_sql;
    QLabel* m_problem;
    QPushButton* m_open;
    QPushButton* m_delete;
    QPushButton* m_export;
    QPushButton* m_import;
};

// "Save Query…": a name, a folder (one in use or a new one), a description, and whether the query is for
// every connection.
class SaveQuerySheet : public QDialog {
    Q_OBJECT
public:
    SaveQuerySheet(SavedQueryLibrary& library, QString sql, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QComboBox* folderField() const { return m_folder; }
    QLineEdit* descriptionField() const { return m_description; }
    QCheckBox* everyConnectionBox() const { return m_every; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* problemLabel() const { return m_problem; }

private:
    void save();

    SavedQueryLibrary& m_library;
    QString m_sql;
    QLineEdit* m_name;
    QComboBox* m_folder;
    QLineEdit* m_description;
    QCheckBox* m_every;
    QLabel* m_problem;
    QPushButton* m_save;
};

} // namespace Tabulon
