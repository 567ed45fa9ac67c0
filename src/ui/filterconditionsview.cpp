// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/filterconditionsview.h"

#include "workspace/browsedtable.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace Tabulon {

// The controls write the user's choices to the table, and the table's signals bring the rows and
// pickers up to date, so no condition is kept here. The closing calls show what the table already
// holds, since its signals report only later changes.
FilterConditionsView::FilterConditionsView(BrowsedTable* table, QWidget* parent)
    : QWidget(parent)
    , m_table(table)
    , m_layout(new QVBoxLayout(this))
    , m_add(new QPushButton(QStringLiteral("Add Condition")))
    , m_joinLabel(new QLabel(QStringLiteral("Match")))
    , m_join(new QComboBox)
{
    setObjectName(QStringLiteral("filterConditions"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    m_joinLabel->setBuddy(m_join);
    m_join->setAccessibleName(QStringLiteral("Match"));
    m_join->addItem(QStringLiteral("AND"), int(FilterJoin::all));
    m_join->addItem(QStringLiteral("OR"), int(FilterJoin::any));
    m_join->setToolTip(QStringLiteral("AND: rows meeting every condition. OR: rows meeting any one."));
    header->addWidget(m_joinLabel);
    header->addWidget(m_join);
    header->addWidget(m_add);
    header->addStretch();
    m_layout->addLayout(header);

    // Works on the table's list, like every edit here: it takes the list, appends a condition on
    // the first column (or with an empty name while no columns are known) and writes it back. The
    // row itself comes from showConditions, which is why m_rows is looked at only after the write.
    connect(m_add, &QPushButton::clicked, this, [this] {
        QList<FilterCondition> conditions = m_table->moreFilters();
        FilterCondition condition;
        condition.column = m_table->columns().isEmpty() ? QString() : m_table->columns().first().name;
        conditions << condition;
        m_table->setMoreFilters(conditions);
        if (!m_rows.isEmpty())
            m_rows.last().value->setFocus(Qt::OtherFocusReason);
    });
    // `activated` fires only for a choice made by the user, not when showConditions sets the
    // index.
    connect(m_join, &QComboBox::activated, this,
            [this](int index) { m_table->setFilterJoin(FilterJoin(m_join->itemData(index).toInt())); });
    connect(table, &BrowsedTable::moreFiltersChanged, this, &FilterConditionsView::showConditions);
    connect(table, &BrowsedTable::filterJoinChanged, this, &FilterConditionsView::showConditions);
    // Refilling a column picker loses its choice, so showConditions has to run after the loop to
    // select each condition's column again.
    connect(table, &BrowsedTable::columnsChanged, this, [this] {
        for (const Row& row : m_rows)
            showColumns(row);
        showConditions();
    });
    connect(table, &BrowsedTable::tableChanged, this,
            [this] { m_add->setEnabled(m_table->table().has_value()); });
    m_add->setEnabled(m_table->table().has_value());
    showConditions();
}

// Appends the controls for the condition at position m_rows.size() and leaves their contents to
// showConditions. The index captured by the handlers stays right for the row's whole life, because
// rows are only ever added and taken away at the end of m_rows.
void FilterConditionsView::addRow()
{
    auto* frame = new QWidget(this);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    Row row{frame, new QComboBox(frame), new QComboBox(frame), new QLineEdit(frame), new QToolButton(frame)};
    // Accessible names start at 2, as the bar's first condition stands above these: index 0
    // becomes "Column 2".
    const int index = int(m_rows.size());
    row.column->setFixedWidth(160);
    row.column->setAccessibleName(QStringLiteral("Column %1").arg(index + 2));
    row.op->setFixedWidth(112);
    row.op->setAccessibleName(QStringLiteral("Operator %1").arg(index + 2));
    // The operator is kept as item data, so it is found again by value and not by its place in the
    // picker.
    for (FilterOperator op : allFilterOperators())
        row.op->addItem(sqlOperator(op), int(op));
    row.value->setFixedWidth(220);
    row.value->setPlaceholderText(QStringLiteral("Filter value"));
    row.value->setAccessibleName(QStringLiteral("Filter value %1").arg(index + 2));
    row.remove->setText(QStringLiteral("\u2212"));
    row.remove->setToolTip(QStringLiteral("Remove Condition"));
    row.remove->setAccessibleName(QStringLiteral("Remove Condition %1").arg(index + 2));
    layout->addWidget(row.column);
    layout->addWidget(row.op);
    layout->addWidget(row.value);
    layout->addWidget(row.remove);
    layout->addStretch();
    m_layout->addWidget(frame);

    // Each edit writes the whole list back: the table holds the conditions, the rows only show them.
    const auto edit = [this, index](auto change) {
        QList<FilterCondition> conditions = m_table->moreFilters();
        // A row whose condition has left the list changes nothing.
        if (index < conditions.size()) {
            change(conditions[index]);
            m_table->setMoreFilters(conditions);
        }
    };
    // The picker's pointer is copied into the handler, since `row` is a local that ends with this
    // method.
    connect(row.column, &QComboBox::activated, this, [edit, combo = row.column](int item) {
        edit([&](FilterCondition& c) { c.column = combo->itemData(item).toString(); });
    });
    connect(row.op, &QComboBox::activated, this, [edit, combo = row.op](int item) {
        edit([&](FilterCondition& c) { c.op = FilterOperator(combo->itemData(item).toInt()); });
    });
    // `textEdited` is not emitted by setText, so filling the field in showConditions does not
    // write back to the table.
    connect(row.value, &QLineEdit::textEdited, this,
            [edit](const QString& text) { edit([&](FilterCondition& c) { c.value = text; }); });
    // Removes the condition, not this row. With three conditions, removing index 0 leaves two:
    // showConditions then drops the last row, and rows 0 and 1 show what were conditions 1 and 2.
    connect(row.remove, &QToolButton::clicked, this, [this, index] {
        QList<FilterCondition> conditions = m_table->moreFilters();
        if (index < conditions.size()) {
            conditions.removeAt(index);
            m_table->setMoreFilters(conditions);
        }
    });
    m_rows << row;
    showColumns(row);
}

// Fills the picker with the table's columns, the name serving as both text and data. The former
// choice is lost, so the caller must see to it that the selecting loop in showConditions runs
// afterwards.
void FilterConditionsView::showColumns(const Row& row)
{
    const QSignalBlocker blocker(row.column);
    row.column->clear();
    for (const ColumnInfo& column : m_table->columns())
        row.column->addItem(column.name, column.name);
}

// Makes the rows match the table's list whatever changed in it: surplus rows go from the end,
// missing ones are added, then each is filled from its condition. Existing rows are reused, which
// keeps the focus in a field being typed in.
void FilterConditionsView::showConditions()
{
    const QList<FilterCondition>& conditions = m_table->moreFilters();
    while (m_rows.size() > conditions.size()) {
        // Later: the row's own remove button may be what asked for this.
        QWidget* gone = m_rows.takeLast().frame;
        // Hidden at once, because deleteLater leaves the frame in place until the event loop runs
        // again.
        gone->hide();
        gone->deleteLater();
    }
    while (m_rows.size() < conditions.size())
        addRow();
    for (qsizetype index = 0; index < conditions.size(); ++index) {
        const FilterCondition& condition = conditions.at(index);
        const Row& row = m_rows.at(index);
        {
            const QSignalBlocker blocker(row.column);
            // A column the table does not have gives -1, which leaves the picker blank while the
            // condition keeps its column name.
            row.column->setCurrentIndex(row.column->findData(condition.column));
        }
        {
            const QSignalBlocker blocker(row.op);
            row.op->setCurrentIndex(row.op->findData(int(condition.op)));
        }
        // setText would move the cursor to the end, so a field already holding the text is left
        // alone while the user types in its middle.
        if (row.value->text() != condition.value)
            row.value->setText(condition.value);
        // For an operator without a value the field is only disabled; its text stays for a later
        // change of operator.
        row.value->setEnabled(needsValue(condition.op));
    }
    {
        const QSignalBlocker blocker(m_join);
        m_join->setCurrentIndex(m_join->findData(int(m_table->filterJoin())));
    }
    // The choice means something only between conditions.
    m_join->setVisible(!conditions.isEmpty());
    m_joinLabel->setVisible(!conditions.isEmpty());
}

} // namespace Tabulon
