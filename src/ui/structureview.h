#pragma once

#include "workspace/outcome.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace Tabulon {

class BrowsedTable;
class SqlEditor;
class StructureBrowser;

// The Structure workspace: the selected table's columns, indexes, references both ways, checks and
// triggers in tables, and its DDL in a read-only SQL editor with "Copy". Reads everything from the
// StructureBrowser it is given.
class StructureView : public QWidget {
    Q_OBJECT
public:
    // Shows what `structure` read of the table `browsed` shows; "Reload" starts `reload`.
    using Reload = std::function<QCoro::Task<Outcome>()>;
    StructureView(const StructureBrowser* structure, const BrowsedTable* browsed, Reload reload,
                  QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }
    // What the view says instead of a structure: loading, the failure, or no table.
    QLabel* statusLabel() const { return m_status; }
    QTableWidget* columnsTable() const { return m_columns; }
    QTableWidget* indexesTable() const { return m_indexes; }
    QTableWidget* foreignKeysTable() const { return m_foreignKeys; }
    QTableWidget* referencedByTable() const { return m_referencedBy; }
    QTableWidget* checksTable() const { return m_checks; }
    QTableWidget* triggersTable() const { return m_triggers; }
    SqlEditor* ddlEditor() const { return m_ddl; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* reloadButton() const { return m_reload; }

private:
    void showStructure();

    const StructureBrowser* m_structure;
    const BrowsedTable* m_browsed;
    Reload m_reloadStructure;
    QLabel* m_status;
    QTabWidget* m_tabs;
    QTableWidget* m_columns;
    QTableWidget* m_indexes;
    QTableWidget* m_foreignKeys;
    QTableWidget* m_referencedBy;
    QTableWidget* m_checks;
    QTableWidget* m_triggers;
    SqlEditor* m_ddl;
    QPushButton* m_copy;
    QPushButton* m_reload;
};

} // namespace Tabulon
