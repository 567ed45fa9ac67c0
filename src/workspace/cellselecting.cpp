// SPDX-License-Identifier: GPL-3.0-or-later
// The selected cell, and whole values: a page reads only the start of a huge value, so the inspector, the
// copies and the exports of a selection read it again, by the row's key, when the user asks for it.

#include "workspace/cellselecting.h"

#include "core/databaseerror.h"
#include "workspace/assignnotifying.h"
#include "workspace/backgroundtask.h"
#include "workspace/boundedwait.h"
#include "workspace/browsedtable.h"
#include "workspace/busycounter.h"
#include "workspace/clipboardtext.h"
#include "workspace/connectionsession.h"
#include "workspace/openconnection.h"
#include "workspace/shownresult.h"

#include <QPointer>

namespace Tabulon {

namespace {

const QString rowGone = QStringLiteral("A value could not be read whole: its row is no longer in the table. "
                                       "Refresh to see the table as it is now.");
const QString rowChanged = QStringLiteral("A value could not be read whole: it changed since the page was "
                                          "read. Refresh to see the table as it is now.");

// Whether the value read again is the one the page read the start of.
bool continues(const DBValue& start, const DBValue& whole)
{
    // Unknown values carry text as well, so a start of kind Text may continue as Unknown and the
    // other way round; a blob must stay a blob. A start "abc" accepts "abcdef" and refuses
    // "abXdef".
    const auto isText = [](const DBValue& value) {
        return value.kind() == DBValue::Kind::Text || value.kind() == DBValue::Kind::Unknown;
    };
    if (start.kind() == DBValue::Kind::Blob)
        return whole.kind() == DBValue::Kind::Blob && whole.blobValue().startsWith(start.blobValue());
    return isText(start) && isText(whole) && whole.textValue().startsWith(start.textValue());
}

} // namespace

// Keeps references to the first four arguments, so they must outlive this object. The functions in
// `window` are called without a test for being set, so all three are needed.
CellSelecting::CellSelecting(const OpenConnection& connection, const BrowsedTable& browsed,
                             const ShownResult& shown, BusyCounter& busy, Window window, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_browsed(browsed)
    , m_shown(shown)
    , m_busy(busy)
    , m_window(std::move(window))
{}

void CellSelecting::setSelectedCell(const std::optional<CellSelection>& cell)
{
    // Advances even when the same cell is chosen again, which makes a read under way unwanted. The
    // cut row is dropped too, so selectValueOf() may store its row only after this call.
    ++*m_selectionGeneration;
    m_selectedCutRow.reset();
    assignNotifying(*this, m_selectedCell, cell, &CellSelecting::selectedCellChanged);
}

void CellSelecting::selectValueOf(const ResultRow& row, const QString& column)
{
    const std::optional<qint64> cut = row.cutSize(column);
    setSelectedCell(CellSelection{column, row.value(column).value_or(DBValue::null()), cut});
    if (cut) {
        m_selectedCutRow = row;
        // The limit is inclusive: a value of 16777216 bytes is read at once, one byte more waits
        // until wholeSelectedValue() is asked for. The generation is loaded after
        // setSelectedCell() advanced it, so the read belongs to this selection.
        if (*cut <= largestValueReadOnSelection)
            BackgroundTask::start(readSelectedValueWhole(m_selectionGeneration->load(), row, column));
    }
}

QString CellSelecting::rowCopyText(const ResultRow& row) const
{
    QStringList texts;
    // Follows the shown result's columns, not the row's own; a column the row lacks yields the
    // null text, which keeps the later fields under their columns.
    for (const ColumnInfo& column : m_shown.rows().columns())
        texts << row.value(column.name).value_or(DBValue::null()).description();
    return texts.join(QLatin1Char('\t'));
}

void CellSelecting::copyRow(const ResultRow& row)
{
    // A cut row reaches the clipboard only once its read has ended; when that fails, the clipboard
    // is left alone.
    if (!row.cutNames().isEmpty())
        BackgroundTask::start(copyWholeRow(row));
    else
        copyPlainText(rowCopyText(row));
}

QCoro::Task<std::optional<ValueMap>> CellSelecting::wholeValuesOf(ResultRow row, QStringList columns,
                                                                  std::function<bool()> wanted)
{
    QPointer<CellSelecting> self(this);
    // Holding the session and a copy of the table in the coroutine keeps both usable while the
    // read is under way, even when the connection or the browsed table changes.
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    const std::optional<TableInfo> table = m_browsed.table();
    if (!session || !table) {
        m_window.tellError(QStringLiteral("A value could not be read whole: the table is no longer open."));
        co_return std::nullopt;
    }
    KeyMatch key;
    for (const ColumnInfo& column : m_browsed.columns()) {
        if (!column.isPrimaryKey)
            continue;
        const std::optional<DBValue> value = row.value(column.name);
        // A null key part can't single out a row by equality, so the read is refused before
        // anything is sent.
        if (!value || value->isNull()) {
            m_window.tellError(rowGone);
            co_return std::nullopt;
        }
        key.columns << column.name;
        key.values << *value;
    }
    // Lives in the coroutine frame, so the busy state ends on every way out, failures included.
    const BusyCounter::Guard busy = m_busy.hold();
    ResultSet whole;
    try {
        const std::chrono::milliseconds limit = m_window.readBound();
        // The message gives the bound in whole seconds, rounded down: a limit of 1500 ms is told
        // as 1. After a timeout the read itself runs on and its result is dropped.
        auto reading = boundedWait(session->wholeValues(tableRef(*table), key, columns, wanted), limit,
                                   DatabaseError::serverNotAnswering(
                                       std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        whole = co_await reading;
    } catch (...) {
        // `self` comes first, because m_window is gone with the object. Without a `wanted`
        // function every failure is reported; with one, a read no longer waited for fails
        // silently.
        if (self && (!wanted || wanted()))
            m_window.reportFailure(std::current_exception());
        co_return std::nullopt;
    }
    if (!self || (wanted && !wanted()))
        co_return std::nullopt;
    if (whole.rowCount() != 1) {
        m_window.tellError(rowGone);
        co_return std::nullopt;
    }
    ValueMap values;
    // Result columns are matched by position, so they must come in the order of `columns`. A
    // single value that no longer continues its start discards them all, so old and new states of
    // a row are not mixed.
    for (qsizetype index = 0; index < columns.size(); ++index) {
        const std::optional<DBValue> value = whole.value(0, index);
        const std::optional<DBValue> start = row.value(columns.at(index));
        if (!value || !start || !continues(*start, *value)) {
            m_window.tellError(rowChanged);
            co_return std::nullopt;
        }
        values.insert(columns.at(index), *value);
    }
    co_return values;
}

QCoro::Task<> CellSelecting::readSelectedValueWhole(quint64 generation, ResultRow row, QString column)
{
    QPointer<CellSelecting> self(this);
    // The check below captures the shared counter and not `this`, so the worker can still call it
    // after this object is destroyed.
    const QStringList columns{column};
    // Another cell chosen meanwhile makes this value not the one on show: unread, if it has not begun.
    const auto wanted = [current = m_selectionGeneration, generation] {
        return current->load() == generation;
    };
    const std::optional<ValueMap> whole = co_await wholeValuesOf(row, columns, wanted);
    if (!self || !whole || !wanted() || !m_selectedCell)
        co_return;
    // Leaves cutSize absent, so wholeSelectedValue() returns this value without another read. It
    // also advances the generation and drops the stored row.
    setSelectedCell(CellSelection{m_selectedCell->column, whole->value(column)});
}

QCoro::Task<std::optional<DBValue>> CellSelecting::wholeSelectedValue()
{
    if (!m_selectedCell)
        co_return std::nullopt;
    if (!m_selectedCell->cutSize)
        co_return m_selectedCell->value;
    // Happens when a cut value was selected through setSelectedCell() directly, which keeps no row
    // to take the key from.
    if (!m_selectedCutRow) {
        m_window.tellError(rowGone);
        co_return std::nullopt;
    }
    const QString column = m_selectedCell->column;
    const QStringList columns{column};
    // Column and row are copied before the wait, so the answer is for the cell selected at the
    // call, even if another is chosen meanwhile.
    const ResultRow row = *m_selectedCutRow;
    const std::optional<ValueMap> whole = co_await wholeValuesOf(row, columns);
    if (!whole)
        co_return std::nullopt;
    co_return whole->value(column);
}

QCoro::Task<std::optional<ResultSet>> CellSelecting::wholeRows(ResultSet page, QList<qsizetype> rows,
                                                               std::optional<QList<qsizetype>> columns)
{
    QPointer<CellSelecting> self(this);
    ResultSetBuilder builder(page.columns());
    // The values left unread stay marked as the starts they are.
    QHash<std::pair<qsizetype, qsizetype>, qint64> unread;
    for (qsizetype index = 0; index < rows.size(); ++index) {
        // `index` is the place in the new result, `row` the one in the page. For rows 7 and 2, an
        // unread value in column 1 of row 2 is marked at {1, 1}.
        const qsizetype row = rows.at(index);
        QStringList cut;
        for (qsizetype column = 0; column < page.columns().size(); ++column) {
            const std::optional<qint64> size = page.cutSize(row, column);
            if (size && columns && !columns->contains(column))
                unread.insert({index, column}, *size);
            else if (size)
                cut << page.columns().at(column).name;
        }
        ValueMap whole;
        if (!cut.isEmpty()) {
            // Rows are read one after another, each under its own time limit; the first that fails
            // gives up the whole result.
            const std::optional<ValueMap> read = co_await wholeValuesOf(page.row(row), cut);
            if (!self || !read)
                co_return std::nullopt;
            whole = *read;
        }
        builder.beginRow();
        for (qsizetype column = 0; column < page.columns().size(); ++column) {
            const QString& name = page.columns().at(column).name;
            // Values that were not read again, cut ones outside `columns` included, are taken from
            // the page as they are.
            builder.setValue(int(column), whole.contains(name)
                                              ? whole.value(name)
                                              : page.value(row, column).value_or(DBValue::null()));
        }
    }
    co_return builder.finish().withCutValues(unread);
}

QCoro::Task<> CellSelecting::copyWholeRow(ResultRow row)
{
    QPointer<CellSelecting> self(this);
    const QStringList cut = row.cutNames();
    const std::optional<ValueMap> whole = co_await wholeValuesOf(row, cut);
    if (!self || !whole)
        co_return;
    // Only the cut values are replaced, in a copy of the row, so rowCopyText() formats it just as
    // it does a row that needed no read.
    QList<std::pair<QString, DBValue>> values = row.values();
    for (auto& [name, value] : values) {
        if (whole->contains(name))
            value = whole->value(name);
    }
    copyPlainText(rowCopyText(ResultRow(row.id(), values)));
}

} // namespace Tabulon
