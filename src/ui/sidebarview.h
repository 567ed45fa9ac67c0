#pragma once

#include "core/tableinfo.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;

namespace Tabulon {

class AppModel;
class ElidedLabel;

// The workspace's left column: the open connection, the table filter, the schema picker (only when
// there is a choice) and the tables and views of the selected schema. A click on a row opens its table, as
// do Return, Enter and Space on the row the keyboard is on; the list's selection is the open table.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    explicit SidebarView(AppModel* model, QWidget* parent = nullptr);

    ElidedLabel* connectionNameLabel() const { return m_connectionName; }
    ElidedLabel* databasePathLabel() const { return m_databasePath; }
    QLineEdit* filterField() const { return m_filter; }
    QWidget* schemaPicker() const { return m_schemaRow; }
    QComboBox* schemaBox() const { return m_schemaBox; }
    QListWidget* tableList() const { return m_list; }
    // The table a row shows.
    TableInfo tableAt(int row) const;
    // Whether a row draws as the model's selected table.
    bool isRowSelected(int row) const;

    // A row's menu: "Open Data", "Count Rows", "Copy Name". The caller owns it.
    QMenu* contextMenuFor(int row);

private:
    void showConnection();
    void showSchemas();
    void showTables();
    // Selects the open table's row in the list (for assistive technology), or none.
    void showSelection();
    void openRow(int row);

    AppModel* m_model;
    ElidedLabel* m_connectionName;
    ElidedLabel* m_databasePath;
    QLineEdit* m_filter;
    QWidget* m_schemaRow;
    QComboBox* m_schemaBox;
    QListWidget* m_list;
    QList<TableInfo> m_shownTables;
    bool m_showingSelection = false;
};

} // namespace Tabulon
