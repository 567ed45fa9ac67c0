#pragma once

#include "core/rangecopy.h"
#include "core/resultset.h"

#include <QCoroTask>

#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QTableView;

namespace Tabulon {

class ResultTableModel;

// The copy commands both grids share, each with its key: "Copy Cell" (the selected range as
// tab-separated text, Ctrl+C), "Copy Row" (Ctrl+Shift+C), "Copy As" CSV, JSON, Markdown and, where a
// table is known, SQL INSERT, and "Copy Column Names". They act on the selection, or on the current cell
// when nothing is selected. The actions live on the table, so their keys work while it has the focus.
class GridCopyActions : public QObject {
    Q_OBJECT
public:
    // Where SQL INSERT statements go and in which dialect; absent for results of free SQL.
    struct InsertTarget {
        QString schema;
        QString table;
        RangeCopy::Dialect dialect;
    };
    using InsertTargetProvider = std::function<std::optional<InsertTarget>()>;
    // The given rows of a page with the values of the given columns whole, for a page that read only the
    // start of huge ones; absent when they can't be read (the provider tells why).
    using WholeRowsProvider = std::function<QCoro::Task<std::optional<ResultSet>>(
        ResultSet page, QList<qsizetype> rows, QList<qsizetype> columns)>;

    GridCopyActions(QTableView* table, ResultTableModel* model, InsertTargetProvider insertTarget = {},
                    WholeRowsProvider wholeRows = {});

    // The rows and columns the commands act on, in grid order.
    QList<qsizetype> selectedRows() const;
    QList<qsizetype> selectedColumns() const;
    // The selected rows that the page holds (not new rows only staged for insertion): what is copied.
    QList<qsizetype> selectedPageRows() const;
    RangeCopy selectedRange() const;

    // The text each command puts on the clipboard, from the rows as the grid holds them.
    QString copyText(RangeCopy::Format format) const;
    QString rowsText() const;
    // Whether the selected rows hold, in `columns`, the start of a value the page did not read whole: the
    // commands then read those values whole before they copy.
    bool selectionHoldsCutValues(const QList<qsizetype>& columns) const;

    // Adds the copy items to a menu, named for the current selection.
    void addTo(QMenu* menu);

    QAction* copyAction() const { return m_copy; }
    QAction* copyRowAction() const { return m_copyRow; }
    QAction* copyColumnNamesAction() const { return m_copyNames; }
    QAction* copyAsAction(RangeCopy::Format format) const;

private:
    QAction* addAction(const QString& text, const QKeySequence& key, std::function<void()> act);
    void retitle();
    using TextOf = std::function<QString(const GridCopyActions&, const ResultSet&, const QList<qsizetype>&)>;
    // Copies what `text` makes of the selected rows, `columns` read whole first where the page cut them.
    void copyWhole(const QList<qsizetype>& columns, TextOf text);
    QString copyTextOf(RangeCopy::Format format, const ResultSet& result, const QList<qsizetype>& rows,
                       const QList<qsizetype>& columns) const;
    QString rowsTextOf(const ResultSet& result, const QList<qsizetype>& rows) const;

    QTableView* m_table;
    ResultTableModel* m_model;
    InsertTargetProvider m_insertTarget;
    WholeRowsProvider m_wholeRows;
    QAction* m_copy;
    QAction* m_copyRow;
    QAction* m_copyCSV;
    QAction* m_copyJSON;
    QAction* m_copyMarkdown;
    QAction* m_copySQL;
    QAction* m_copyNames;
};

} // namespace Tabulon
