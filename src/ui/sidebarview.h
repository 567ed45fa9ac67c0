#pragma once

#include "core/tableinfo.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;

namespace Tabulon {

class BrowsedTable;
class Catalog;
class ElidedLabel;
class OpenConnection;
class TableBrowsing;

// The workspace's left column: the open connection, the table filter, the schema picker (only when
// there is a choice) and the tables and views of the selected schema. A click on a row opens its table, as
// do Return, Enter and Space on the row the keyboard is on; the list's selection is the open table.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    // Lists `catalog`, names `connection`, marks the table `browsed` shows; a row opens through `browsing`.
    SidebarView(Catalog* catalog, const OpenConnection* connection, const BrowsedTable* browsed,
                TableBrowsing* browsing, QWidget* parent = nullptr);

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

    Catalog* m_catalog;
    const OpenConnection* m_connection;
    const BrowsedTable* m_browsed;
    TableBrowsing* m_browsing;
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
