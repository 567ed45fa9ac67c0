// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/columninfo.h"
#include "core/dbvalue.h"
#include "core/pendingchange.h"
#include "core/resultrow.h"
#include "workspace/outcome.h"

#include <QCoroTask>

#include <QList>
#include <QObject>

#include <optional>

namespace Tabulon {

class AppModel;

// The form of one row of the table page on screen: the row's columns one under another, each with its
// type and its value as the grid shows it (a staged value where there is one), and Previous/Next through
// the page. Edits go through the same staging calls as the grid's cells, so a change made here is the
// change the grid marks, previews and applies.
//
// A value the page read only the start of is read whole by the row's key (readWholeValues); until then
// the field holds the start and can't be edited, so the start is never staged as if it were the value.
//
// Its own state: the row shown and the whole values read for it. Lives on the interface thread, beside
// the model it is given, which must outlive it.
class RowForm : public QObject {
    Q_OBJECT
public:
    struct Field {
        ColumnInfo column;
        DBValue value;
        bool staged = false; // the value is a staged edit
        // The whole value's size in bytes while `value` is only the start the page read.
        std::optional<qint64> cutSize;
    };

    explicit RowForm(AppModel& model, QObject* parent = nullptr);

    // The row's place in the page, or -1 when the page has no rows.
    qsizetype row() const { return m_row; }
    qsizetype rowCount() const;
    // Shows the page row at `row` (kept within the page).
    void showRow(qsizetype row);
    bool canGoPrevious() const { return m_row > 0; }
    bool canGoNext() const { return m_row >= 0 && m_row + 1 < rowCount(); }
    void previous();
    void next();
    // "Row 3 of 200"; empty without a row.
    QString title() const;

    QList<Field> fields() const;
    // Whether the row is staged for deletion (its fields can't be edited then).
    bool isDeleted() const;
    // Why the fields can't be edited now, or absent when they can.
    std::optional<QString> readOnlyReason() const;

    // Stages typed text for a column, read for its type as a cell's text is.
    Outcome edit(const QString& column, const QString& text);
    Outcome setNull(const QString& column);

    // Reads the values the page cut whole, by the row's key; done at once when none is cut.
    QCoro::Task<> readWholeValues();

Q_SIGNALS:
    // The row, its values, their staging or the table's editability changed: show the fields again.
    void changed();

private:
    std::optional<ResultRow> pageRow() const;
    std::optional<ColumnInfo> columnNamed(const QString& name) const;
    void pageChanged();

    AppModel& m_model;
    qsizetype m_row = -1;
    // Whole values read for the row shown, by column name; dropped when the row or the page changes.
    ValueMap m_whole;
    quint64 m_generation = 0;
};

} // namespace Tabulon
