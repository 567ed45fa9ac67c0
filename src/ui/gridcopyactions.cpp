/*
 * Gives a grid its copy commands, as actions whose shortcuts work while the grid or a child of it
 * has the focus. A command turns the selection into row and column numbers, makes a text from them
 * and a result set, and puts it on the clipboard. When cells to be copied hold only the start of
 * their value, copyWhole first has those rows read in full and makes the text from what comes
 * back. The text makers therefore take the result and its row numbers as arguments instead of
 * asking the model. Titles and enabled states follow the selection through retitle.
 */
#include "ui/gridcopyactions.h"

#include "ui/resulttablemodel.h"
#include "ui/uistyle.h"
#include "workspace/clipboardtext.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>

namespace Tabulon {

// The table must already have its model, since its selection model is connected here. Either
// provider may be empty: without `insertTarget` the SQL copy is disabled, and without `wholeRows`
// a copy that includes cut values does nothing. The table owns this object, which in turn owns the
// actions.
GridCopyActions::GridCopyActions(QTableView* table, ResultTableModel* model,
                                 InsertTargetProvider insertTarget, WholeRowsProvider wholeRows)
    : QObject(table)
    , m_table(table)
    , m_model(model)
    , m_insertTarget(std::move(insertTarget))
    , m_wholeRows(std::move(wholeRows))
{
    // Returns the handler for one format; nothing is read from the selection until the action is
    // triggered.
    const auto copyAs = [this](RangeCopy::Format format) {
        return [this, format] {
            // The columns chosen now: the rows may be read whole before the text is made.
            const QList<qsizetype> columns = selectedColumns();
            copyWhole(columns, [format, columns](const GridCopyActions& self, const ResultSet& result,
                                                 const QList<qsizetype>& rows) {
                return self.copyTextOf(format, result, rows, columns);
            });
        };
    };
    m_copy =
        addAction(QStringLiteral("Copy Cell"), QKeySequence::Copy, copyAs(RangeCopy::Format::tabSeparated));
    m_copy->setObjectName(QStringLiteral("copyCellAction"));
    // Passes every column, not the selected ones, so a cut value anywhere in the rows has them
    // read in full first.
    m_copyRow = addAction(QStringLiteral("Copy Row"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] {
        QList<qsizetype> every;
        for (qsizetype column = 0; column < m_model->columnCount(); ++column)
            every << column;
        copyWhole(every, [](const GridCopyActions& self, const ResultSet& result,
                            const QList<qsizetype>& rows) { return self.rowsTextOf(result, rows); });
    });
    m_copyCSV = addAction(QStringLiteral("CSV"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C),
                          copyAs(RangeCopy::Format::csv));
    m_copyJSON = addAction(QStringLiteral("JSON"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_J),
                           copyAs(RangeCopy::Format::json));
    m_copyMarkdown = addAction(QStringLiteral("Markdown"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_M),
                               copyAs(RangeCopy::Format::markdown));
    m_copySQL = addAction(QStringLiteral("SQL INSERT"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I),
                          copyAs(RangeCopy::Format::sqlInsert));
    // Names do not depend on any value, so this one needs no reading and skips copyWhole.
    m_copyNames = addAction(QStringLiteral("Copy Column Name"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_N),
                            [this] { copyPlainText(selectedRange().columnNames()); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &GridCopyActions::retitle);
    // With nothing selected, the current cell stands in for the selection, so a move of it can
    // change the titles too.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &GridCopyActions::retitle);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // A reset may replace the selection model's contents without a selection signal.
        retitle();
    });
    retitle();
}

// The shortcut context counts from the widgets an action was added to, so adding it to the table
// is what makes the key work there. `act` is moved into the connection and lives as long as that
// does.
QAction* GridCopyActions::addAction(const QString& text, const QKeySequence& key, std::function<void()> act)
{
    auto* action = new QAction(text, this);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setShortcutVisibleInContextMenu(true);
    connect(action, &QAction::triggered, this, [act = std::move(act)] { act(); });
    m_table->addAction(action);
    return action;
}

// Tab-separated text has no entry of its own under "Copy As" and gives the plain copy action. The
// switch has no default label, so a compiler can warn when a format is added.
QAction* GridCopyActions::copyAsAction(RangeCopy::Format format) const
{
    switch (format) {
    case RangeCopy::Format::csv:
        return m_copyCSV;
    case RangeCopy::Format::json:
        return m_copyJSON;
    case RangeCopy::Format::markdown:
        return m_copyMarkdown;
    case RangeCopy::Format::sqlInsert:
        return m_copySQL;
    case RangeCopy::Format::tabSeparated:
        break;
    }
    return m_copy;
}

// Marks the rows in a list of flags and then reads it from the top, so the result ascends without
// duplicates however the ranges overlap or were picked: ranges 4 to 5 and 1 to 4 give 1, 2, 3, 4,
// 5. Rows staged for insertion are included; selectedPageRows leaves them out.
QList<qsizetype> GridCopyActions::selectedRows() const
{
    // Ranges, not indexes: a whole column of a big result is one range, not a million indexes.
    const QItemSelection selection = m_table->selectionModel()->selection();
    QList<bool> chosen(m_model->rowCount(), false);
    bool any = false;
    for (const QItemSelectionRange& range : selection) {
        // A range reaching past the rows the model now reports is cut off there, which keeps the
        // index inside `chosen`.
        for (int row = range.top(); row <= range.bottom() && row < chosen.size(); ++row) {
            chosen[row] = true;
            any = true;
        }
    }
    QList<qsizetype> rows;
    if (!any) {
        // Without a selection the current cell counts as selected; without that either, the list
        // is empty.
        if (m_table->currentIndex().isValid())
            rows << m_table->currentIndex().row();
        return rows;
    }
    for (qsizetype row = 0; row < chosen.size(); ++row) {
        if (chosen.at(row))
            rows << row;
    }
    return rows;
}

// Works as selectedRows does, across instead of down. Rows and columns are gathered apart, so
// scattered cells count as the block they span: cells (0, 0) and (2, 3) give rows 0 and 2 with
// columns 0 and 3, four cells in all.
QList<qsizetype> GridCopyActions::selectedColumns() const
{
    const QItemSelection selection = m_table->selectionModel()->selection();
    QList<bool> chosen(m_model->columnCount(), false);
    bool any = false;
    for (const QItemSelectionRange& range : selection) {
        for (int column = range.left(); column <= range.right() && column < chosen.size(); ++column) {
            chosen[column] = true;
            any = true;
        }
    }
    QList<qsizetype> columns;
    if (!any) {
        if (m_table->currentIndex().isValid())
            columns << m_table->currentIndex().column();
        return columns;
    }
    for (qsizetype column = 0; column < chosen.size(); ++column) {
        if (chosen.at(column))
            columns << column;
    }
    return columns;
}

// These are the numbers that go with the model's result(). Empty when only staged rows are
// selected, which retitle uses to disable copying.
QList<qsizetype> GridCopyActions::selectedPageRows() const
{
    // Copies hold what the database holds: rows only staged for insertion are not in it yet.
    QList<qsizetype> rows = selectedRows();
    rows.removeIf([this](qsizetype row) { return !m_model->isPageRow(int(row)); });
    return rows;
}

RangeCopy GridCopyActions::selectedRange() const
{
    return RangeCopy(m_model->result(), selectedPageRows(), selectedColumns());
}

// Makes the text at once from the loaded result, without the check for cut values that the actions
// get from copyWhole.
QString GridCopyActions::copyText(RangeCopy::Format format) const
{
    return copyTextOf(format, m_model->result(), selectedPageRows(), selectedColumns());
}

// `rows` must number the rows of the given `result`, which need not be the model's.
QString GridCopyActions::copyTextOf(RangeCopy::Format format, const ResultSet& result,
                                    const QList<qsizetype>& rows, const QList<qsizetype>& columns) const
{
    const RangeCopy range(result, rows, columns);
    if (format == RangeCopy::Format::sqlInsert) {
        // Asked for only when the text is made, which may be after a wait for whole rows. No
        // provider and no target both give an empty text.
        const std::optional<InsertTarget> target = m_insertTarget ? m_insertTarget() : std::nullopt;
        if (!target)
            return {};
        return range.sqlInsert(target->schema, target->table, target->dialect);
    }
    return range.text(format);
}

QString GridCopyActions::rowsText() const
{
    return rowsTextOf(m_model->result(), selectedPageRows());
}

QString GridCopyActions::rowsTextOf(const ResultSet& result, const QList<qsizetype>& rows) const
{
    // Whole rows in every column, each as "Copy Row" has always written one.
    QStringList lines;
    for (const qsizetype row : rows) {
        QStringList texts;
        // The columns come from the result, whatever is selected. A value it cannot give is
        // written the way a null is.
        for (qsizetype column = 0; column < result.columns().size(); ++column)
            texts << result.value(row, column).value_or(DBValue::null()).description();
        lines << texts.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

// Asks the result as a whole first, so a result without cut values costs no walk over the cells.
// Only the cells to be copied count: a cut value in another column does not cause a read.
bool GridCopyActions::selectionHoldsCutValues(const QList<qsizetype>& columns) const
{
    const ResultSet& result = m_model->result();
    if (!result.hasCutValues())
        return false;
    const QList<qsizetype> rows = selectedPageRows();
    return std::any_of(rows.cbegin(), rows.cend(), [&](qsizetype row) {
        return std::any_of(columns.cbegin(), columns.cend(),
                           [&](qsizetype column) { return result.cutSize(row, column).has_value(); });
    });
}

// `text` is called with the model's result and the selected rows, or later with a freshly read
// result and rows counted from 0. It must therefore use only the arguments it is given and not the
// model.
void GridCopyActions::copyWhole(const QList<qsizetype>& columns, TextOf text)
{
    const QList<qsizetype> rows = selectedPageRows();
    if (!selectionHoldsCutValues(columns)) {
        copyPlainText(text(*this, m_model->result(), rows));
        return;
    }
    // The start of a value never goes on the clipboard as if it were the value.
    if (!m_wholeRows)
        return;
    // The lambda captures nothing on purpose: parameters are kept in the coroutine's frame, while
    // captures would go with the lambda object when copyWhole returns, before the reading is done.
    const auto copying = [](QPointer<GridCopyActions> self, QCoro::Task<std::optional<ResultSet>> reading,
                            TextOf text) -> QCoro::Task<> {
        const std::optional<ResultSet> whole = co_await reading;
        // The grid may have been closed during the wait, which makes `self` null. In that case, or
        // when the reading gave nothing, the clipboard keeps what it had.
        if (!self || !whole)
            co_return;
        // The new result holds just the rows asked for, so rows 4 and 9 are now 0 and 1. Column
        // numbers are not translated, so the provider has to keep the columns in their places.
        QList<qsizetype> all;
        for (qsizetype row = 0; row < whole->rowCount(); ++row)
            all << row;
        copyPlainText(text(*self, *whole, all));
    };
    Ui::start(copying(QPointer<GridCopyActions>(this), m_wholeRows(m_model->result(), rows, columns),
                      std::move(text)));
}

// Counts only rows that can be copied: two such rows by three columns make 6 and the title "Copy
// Cells", while a staged row alone makes 0 and disables the copies.
void GridCopyActions::retitle()
{
    const qsizetype rows = selectedPageRows().size();
    const qsizetype columns = selectedColumns().size();
    m_copy->setText(rows * columns > 1 ? QStringLiteral("Copy Cells") : QStringLiteral("Copy Cell"));
    m_copyRow->setText(rows > 1 ? QStringLiteral("Copy Rows") : QStringLiteral("Copy Row"));
    m_copyNames->setText(columns > 1 ? QStringLiteral("Copy Column Names")
                                     : QStringLiteral("Copy Column Name"));
    const bool any = rows > 0 && columns > 0;
    for (QAction* action : {m_copy, m_copyRow, m_copyCSV, m_copyJSON, m_copyMarkdown})
        action->setEnabled(any);
    // Uses selectedRows, staged rows included, because column names can be copied from those as
    // well.
    m_copyNames->setEnabled(columns > 0 && !selectedRows().isEmpty());
    m_copySQL->setEnabled(any && m_insertTarget);
}

// Titles are refreshed first, so the menu fits the selection at the moment it is filled. Where no
// insert target can be asked for, the SQL entry is left out instead of shown disabled.
void GridCopyActions::addTo(QMenu* menu)
{
    retitle();
    Ui::addMenuItem(menu, m_copy);
    Ui::addMenuItem(menu, m_copyRow);
    QMenu* copyAs = menu->addMenu(QStringLiteral("Copy As"));
    copyAs->setObjectName(QStringLiteral("copyAsMenu"));
    Ui::addMenuItem(copyAs, m_copyCSV);
    Ui::addMenuItem(copyAs, m_copyJSON);
    Ui::addMenuItem(copyAs, m_copyMarkdown);
    if (m_insertTarget)
        Ui::addMenuItem(copyAs, m_copySQL);
    Ui::addMenuItem(menu, m_copyNames);
}

} // namespace Tabulon
