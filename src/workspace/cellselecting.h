// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/pendingchange.h"
#include "core/resultrow.h"
#include "core/resultset.h"
#include "workspace/cellselection.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Tabulon {

class BrowsedTable;
class BusyCounter;
class OpenConnection;
class ShownResult;

// The clicked grid cell the inspector shows, and the values a page read only the start of, read whole by
// their row's key when the inspector, a copy or an export of a selection needs them.
//
// Lives on the interface thread. A value is read on the session's worker; a later selection makes an
// earlier read unwanted, and it ends without a word.
class CellSelecting : public QObject {
    Q_OBJECT

public:
    // What it needs of the window: a failed read is shown (and a lost connection handled) as any
    // operation's, a refusal is shown in the error line, and each read waits no longer than the window's
    // read bound.
    struct Window {
        std::function<void(const std::exception_ptr&)> reportFailure;
        std::function<void(const QString&)> tellError;
        std::function<std::chrono::milliseconds()> readBound;
    };

    CellSelecting(const OpenConnection& connection, const BrowsedTable& browsed, const ShownResult& shown,
                  BusyCounter& busy, Window window, QObject* parent = nullptr);

    const std::optional<CellSelection>& selectedCell() const { return m_selectedCell; }
    void setSelectedCell(const std::optional<CellSelection>& cell);
    // Selects a cell's value as the page holds it; a value the page read only the start of is read whole
    // when it is no bigger than `largestValueReadOnSelection`, and the selection then holds it whole.
    void selectValueOf(const ResultRow& row, const QString& column);
    static constexpr qint64 largestValueReadOnSelection = 16 * 1024 * 1024;

    // The selected cell's whole value, read by its row's key when the selection holds only its start;
    // absent, with the error told, when it can't be read.
    QCoro::Task<std::optional<DBValue>> wholeSelectedValue();
    // The rows at `rows` of `page` with the values of `columns` (every column when absent) whole: the
    // values the page read only the start of are read again by each row's key; the others are not read.
    // Absent, with the error told, when a row can't be read or no longer starts as the page read it.
    QCoro::Task<std::optional<ResultSet>> wholeRows(ResultSet page, QList<qsizetype> rows,
                                                    std::optional<QList<qsizetype>> columns = std::nullopt);
    // The values of `columns` of the browsed table's row, read again by its key. `wanted` tells, on any
    // thread, whether the read is still waited for; one that is not ends absent, without a word.
    QCoro::Task<std::optional<ValueMap>> wholeValuesOf(ResultRow row, QStringList columns,
                                                       std::function<bool()> wanted = {});

    // Puts the row's display texts, in the result's column order and tab-separated, on the clipboard; a
    // row holding the start of a huge value is read whole first.
    void copyRow(const ResultRow& row);
    // The text copyRow puts on the clipboard for a row read whole.
    QString rowCopyText(const ResultRow& row) const;

Q_SIGNALS:
    void selectedCellChanged();

private:
    QCoro::Task<> readSelectedValueWhole(quint64 generation, ResultRow row, QString column);
    QCoro::Task<> copyWholeRow(ResultRow row);

    const OpenConnection& m_connection;
    const BrowsedTable& m_browsed;
    const ShownResult& m_shown;
    BusyCounter& m_busy;
    Window m_window;

    std::optional<CellSelection> m_selectedCell;
    // The page row of the selected cell, while the selection holds only the start of its value.
    std::optional<ResultRow> m_selectedCutRow;
    // Counts selections; shared with the worker, which skips reading a value for a selection gone by.
    std::shared_ptr<std::atomic<quint64>> m_selectionGeneration = std::make_shared<std::atomic<quint64>>(0);
};

} // namespace Tabulon
