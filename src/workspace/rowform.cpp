// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/rowform.h"

#include "workspace/appmodel.h"
#include "workspace/stagedmarks.h"

#include <QPointer>

namespace Tabulon {

// A new page or table goes through pageChanged, because the row's place and its whole values may
// no longer hold. Staging, applying, column and loading changes leave both intact, so those
// signals are passed straight on as changed.
RowForm::RowForm(AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&model.shownResult(), &ShownResult::rowsChanged, this, &RowForm::pageChanged);
    connect(&model.stagedChanges(), &StagedChanges::changesChanged, this, &RowForm::changed);
    connect(&model.stagedChanges(), &StagedChanges::isApplyingChanged, this, &RowForm::changed);
    connect(&model.browsedTable(), &BrowsedTable::columnsChanged, this, &RowForm::changed);
    connect(&model.browsedTable(), &BrowsedTable::loadingChanged, this, &RowForm::changed);
    connect(&model.browsedTable(), &BrowsedTable::tableChanged, this, &RowForm::pageChanged);
}

qsizetype RowForm::rowCount() const
{
    // Only a table's page: free SQL's rows have no table to stage into.
    return m_model.browsedTable().table() ? m_model.shownResult().rows().rowCount() : 0;
}

void RowForm::showRow(qsizetype row)
{
    const qsizetype rows = rowCount();
    // On an empty page the clamp is skipped, since its upper bound of -1 would lie below its lower
    // bound. With 10 rows, asking for row 12 shows row 9.
    const qsizetype next = rows == 0 ? -1 : std::clamp<qsizetype>(row, 0, rows - 1);
    // The row already shown keeps its whole values, and no signal is sent.
    if (next == m_row)
        return;
    m_row = next;
    m_whole.clear();
    // Outdates a readWholeValues still waiting, so its answer for the row left behind is dropped.
    ++m_generation;
    Q_EMIT changed();
}

void RowForm::previous()
{
    if (canGoPrevious())
        showRow(m_row - 1);
}

void RowForm::next()
{
    if (canGoNext())
        showRow(m_row + 1);
}

void RowForm::pageChanged()
{
    // Another page is other rows: the place is kept (as Next on the last row of a page expects), its
    // whole values are not.
    m_whole.clear();
    ++m_generation;
    const qsizetype rows = rowCount();
    // The inner max lifts the -1 of an earlier empty page to 0, so the first row shows once rows
    // arrive. Place 57 becomes 19 on a page of 20 rows.
    m_row = rows == 0 ? -1 : std::clamp<qsizetype>(std::max<qsizetype>(m_row, 0), 0, rows - 1);
    Q_EMIT changed();
}

QString RowForm::title() const
{
    if (m_row < 0)
        return {};
    return QStringLiteral("Row %1 of %2").arg(m_row + 1).arg(rowCount());
}

std::optional<ResultRow> RowForm::pageRow() const
{
    // rowCount is read live while m_row is corrected only in pageChanged, so the place is checked
    // against the page again.
    if (m_row < 0 || m_row >= rowCount())
        return std::nullopt;
    return m_model.shownResult().rows().row(m_row);
}

std::optional<ColumnInfo> RowForm::columnNamed(const QString& name) const
{
    for (const ColumnInfo& column : m_model.browsedTable().columns()) {
        if (column.name == name)
            return column;
    }
    return std::nullopt;
}

QList<RowForm::Field> RowForm::fields() const
{
    QList<Field> fields;
    const std::optional<ResultRow> row = pageRow();
    if (!row)
        return fields;
    const ResultSet& page = m_model.shownResult().rows();
    const StagedMarks marks(m_model.stagedChanges().changes(), m_model.browsedTable().columns(), page);
    for (const ColumnInfo& column : page.columns()) {
        Field field;
        // A result column that the browsed table doesn't list is described by the result's own
        // column.
        field.column = columnNamed(column.name).value_or(column);
        // A staged value wins over a whole value read earlier, and that one over the page's. Only
        // the last case sets cutSize, so the first two count as complete.
        if (const std::optional<DBValue> staged = marks.stagedValue(m_row, column.name)) {
            field.value = *staged;
            field.staged = true;
        } else if (m_whole.contains(column.name)) {
            field.value = m_whole.value(column.name);
        } else {
            field.value = row->value(column.name).value_or(DBValue::null());
            field.cutSize = row->cutSize(column.name);
        }
        fields << field;
    }
    return fields;
}

bool RowForm::isDeleted() const
{
    if (m_row < 0)
        return false;
    const StagedMarks marks(m_model.stagedChanges().changes(), m_model.browsedTable().columns(),
                            m_model.shownResult().rows());
    return marks.isDeleted(m_row);
}

std::optional<QString> RowForm::readOnlyReason() const
{
    // An empty string is still a reason: without a row the fields stay locked with nothing to
    // explain. Only an absent value means editable.
    if (m_row < 0)
        return QString();
    if (std::optional<Outcome> refused = m_model.refusedEdit())
        return refused->message;
    if (isDeleted())
        return QStringLiteral("The row is staged for deletion.");
    return std::nullopt;
}

Outcome RowForm::edit(const QString& column, const QString& text)
{
    const std::optional<ResultRow> row = pageRow();
    const std::optional<ColumnInfo> info = columnNamed(column);
    if (!row || !info)
        return Outcome::done();
    // The model gets the table's own column description, not the result's, so a column the table
    // doesn't list stages nothing.
    return m_model.stageEdit(*row, *info, text);
}

Outcome RowForm::setNull(const QString& column)
{
    const std::optional<ResultRow> row = pageRow();
    const std::optional<ColumnInfo> info = columnNamed(column);
    if (!row || !info)
        return Outcome::done();
    return m_model.stageValue(*row, *info, DBValue::null());
}

QCoro::Task<> RowForm::readWholeValues()
{
    const std::optional<ResultRow> row = pageRow();
    if (!row)
        co_return;
    // A copy, because the column positions collected in `cut` must still mean the same columns
    // after the wait.
    const ResultSet page = m_model.shownResult().rows();
    QList<qsizetype> cut;
    for (qsizetype column = 0; column < page.columns().size(); ++column) {
        // Columns already read whole are skipped, so calling this again for the same row asks only
        // for what is still cut.
        if (page.cutSize(m_row, column) && !m_whole.contains(page.columns().at(column).name))
            cut << column;
    }
    if (cut.isEmpty())
        co_return;
    QPointer<RowForm> self(this);
    // Remembered, not raised: reading doesn't change which row is shown. showRow and pageChanged
    // raise it.
    const quint64 generation = m_generation;
    const qsizetype at = m_row;
    const QList<qsizetype> rows{at};
    auto reading = m_model.cellSelection().wholeRows(page, rows, cut);
    const std::optional<ResultSet> whole = co_await reading;
    // Another row or page meanwhile: these values belong to none shown.
    if (!self || generation != m_generation || !whole || whole->rowCount() == 0)
        co_return;
    const ResultRow read = whole->row(0);
    for (const qsizetype column : cut) {
        const QString& name = page.columns().at(column).name;
        // A value that comes back still cut is not kept, so its field goes on showing cutSize and
        // a later call asks for it again.
        if (const std::optional<DBValue> value = read.value(name); value && !read.cutSize(name))
            m_whole.insert(name, *value);
    }
    Q_EMIT changed();
}

} // namespace Tabulon
