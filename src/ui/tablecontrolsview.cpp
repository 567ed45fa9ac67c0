/*
 * Draws the strip of filter and row count controls over a browsed table. The filter's state lives
 * in BrowsedTable: an edit goes to its setters, and its change signals bring the controls back in
 * line through showColumns(), showFilter() and showCount(). Applying or clearing the filter,
 * counting and stopping a count go to TableBrowsing instead. The edit handlers listen to signals
 * that Qt sends for user input alone, so refreshing a control does not write back to the model.
 */
#include "ui/tablecontrolsview.h"

#include "core/counttext.h"

#include "ui/filterconditionsview.h"
#include "ui/flowlayout.h"
#include "ui/uistyle.h"
#include "workspace/browsedtable.h"
#include "workspace/tablebrowsing.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace Tabulon {

TableControlsView::TableControlsView(TableBrowsing* browsing, BrowsedTable* table, QWidget* parent)
    : QFrame(parent)
    , m_browsing(browsing)
    , m_table(table)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The controls wrap onto more rows as the strip gets narrower, so its height has to follow
    // from its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* row = new FlowLayout(this, 10, 8);
    row->setContentsMargins(16, 10, 16, 10);

    // A label and its field wrap together.
    const auto labelled = [this](const QString& text, QWidget* field) {
        // The field was created as a child of the strip; adding it to this layout moves it into
        // the pair, which the flow layout then places as one item.
        auto* pair = new QWidget(this);
        auto* layout = new QHBoxLayout(pair);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* label = new QLabel(text, pair);
        label->setBuddy(field);
        field->setAccessibleName(text);
        layout->addWidget(label);
        layout->addWidget(field);
        return pair;
    };

    m_column = new QComboBox(this);
    // A fixed width keeps the strip from being laid out anew when another table brings longer
    // column names.
    m_column->setFixedWidth(160);
    row->addWidget(labelled(QStringLiteral("Column"), m_column));

    m_operator = new QComboBox(this);
    m_operator->setFixedWidth(112);
    // The operator travels as an int in the item data: the handler below casts it back, and
    // showFilter() finds the entry by the same number. The order of the entries therefore doesn't
    // matter.
    for (FilterOperator op : allFilterOperators())
        m_operator->addItem(sqlOperator(op), int(op));
    row->addWidget(labelled(QStringLiteral("Operator"), m_operator));

    m_value = new QLineEdit(this);
    m_value->setPlaceholderText(QStringLiteral("Filter value"));
    m_value->setAccessibleName(QStringLiteral("Filter value"));
    m_value->setFixedWidth(220);
    row->addWidget(m_value);

    // A key followed from another row, when the filter fields can't show it.
    m_key = new QLabel(this);
    m_key->setTextFormat(Qt::PlainText);
    m_key->setVisible(false);
    row->addWidget(m_key);

    m_apply = new QPushButton(Ui::symbolIcon(QStringLiteral("line.3.horizontal.decrease.circle"),
                                             palette().color(QPalette::ButtonText)),
                              QStringLiteral("Apply Filter"), this);
    m_clear =
        new QPushButton(Ui::symbolIcon(QStringLiteral("xmark.circle"), palette().color(QPalette::ButtonText)),
                        QStringLiteral("Clear"), this);
    // Further conditions, combined with the first by AND or OR.
    m_conditions = new FilterConditionsView(table, this);
    row->addWidget(m_conditions);
    row->addWidget(m_apply);
    row->addWidget(m_clear);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(20);
    row->addWidget(divider);

    // Created without text, since showCount() writes it: the button both starts a count and shows
    // the result.
    m_count = new QPushButton(Ui::symbolIcon(QStringLiteral("number"), palette().color(QPalette::ButtonText)),
                              QString(), this);
    row->addWidget(m_count);
    m_stopCount = new QPushButton(QStringLiteral("Stop Counting"), this);
    m_stopCount->setVisible(false);
    row->addWidget(m_stopCount);

    // The filter is applied only by the button; Return in the field does nothing on its own.
    connect(m_column, &QComboBox::activated, this,
            [this](int index) { m_table->setFilterColumn(m_column->itemData(index).toString()); });
    connect(m_operator, &QComboBox::activated, this, [this](int index) {
        m_table->setFilterOperator(FilterOperator(m_operator->itemData(index).toInt()));
    });
    // textEdited, unlike textChanged, is not sent for setText(), so the text that showFilter()
    // puts in the field isn't reported as typing.
    connect(m_value, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_table->setFilterValue(text); });
    connect(m_apply, &QPushButton::clicked, this, [this] { Ui::start(m_browsing->applyFilter()); });
    connect(m_clear, &QPushButton::clicked, this, [this] { Ui::start(m_browsing->clearFilter()); });
    connect(m_count, &QPushButton::clicked, this, [this] { Ui::start(m_browsing->countRows()); });
    connect(m_stopCount, &QPushButton::clicked, this, [this] { m_browsing->cancelRowCount(); });

    connect(table, &BrowsedTable::columnsChanged, this, &TableControlsView::showColumns);
    connect(table, &BrowsedTable::filterColumnChanged, this, &TableControlsView::showFilter);
    connect(table, &BrowsedTable::filterOperatorChanged, this, &TableControlsView::showFilter);
    connect(table, &BrowsedTable::filterValueChanged, this, &TableControlsView::showFilter);
    connect(table, &BrowsedTable::keyFilterChanged, this, &TableControlsView::showFilter);
    connect(table, &BrowsedTable::totalRowsChanged, this, &TableControlsView::showCount);
    connect(table, &BrowsedTable::estimatedRowsChanged, this, &TableControlsView::showCount);
    connect(table, &BrowsedTable::countingChanged, this, &TableControlsView::showCount);
    connect(table, &BrowsedTable::tableChanged, this, &TableControlsView::showCount);
    connect(table, &BrowsedTable::filterFocusRequestChanged, this, &TableControlsView::focusFilterIfAllowed);
    // Fills the controls from a table that may already be open. showColumns() ends in
    // showFilter(), so the filter needs no call of its own.
    showColumns();
    showCount();
}

// Refills the column box. Clearing and adding items moves the current index, so signals are
// blocked meanwhile, and showFilter() then selects the model's filter column again in the new
// list.
void TableControlsView::showColumns()
{
    const QSignalBlocker blocker(m_column);
    m_column->clear();
    for (const ColumnInfo& column : m_table->columns())
        m_column->addItem(column.name, column.name);
    showFilter();
}

void TableControlsView::showFilter()
{
    {
        const QSignalBlocker blocker(m_column);
        // A filter column that is not in the list gives -1 from findData(), which leaves the box
        // with nothing selected.
        m_column->setCurrentIndex(m_column->findData(m_table->filterColumn()));
    }
    {
        const QSignalBlocker blocker(m_operator);
        m_operator->setCurrentIndex(m_operator->findData(int(m_table->filterOperator())));
    }
    // setText() would move the cursor to the end. When "x" is typed between "a" and "b", the
    // model's value comes back as the same "axb", and skipping it keeps the cursor after the "x".
    if (m_value->text() != m_table->filterValue())
        m_value->setText(m_table->filterValue());
    // The null tests take no value; the typed text stays for when a comparing operator comes back.
    m_value->setEnabled(needsValue(m_table->filterOperator()));
    m_key->setText(m_table->keyFilterText());
    // Visibility follows the key filter itself and not its text, so the label goes away as soon as
    // the key is dropped.
    m_key->setVisible(m_table->keyFilter().has_value());
}

void TableControlsView::showCount()
{
    const auto& total = m_table->totalRows();
    const auto& estimate = m_table->estimatedRows();
    // An exact total wins over an estimate, which is marked with "≈"; with neither, the button
    // offers to count. The test is whether a total is present, so a counted 0 is shown as a count.
    m_count->setText(total      ? rowCountText(*total)
                     : estimate ? QStringLiteral("\u2248 ") + rowCountText(*estimate)
                                : QStringLiteral("Count Rows"));
    m_count->setEnabled(m_table->table().has_value());
    m_stopCount->setVisible(m_table->isCounting());
}

// Answers a request from the model to put the caret in the value field, if browsing allows it at
// that moment. With the shortcut reason the line edit also selects its text, so typing replaces
// the old value. While a null test has the field disabled, setFocus() has no effect.
void TableControlsView::focusFilterIfAllowed()
{
    if (m_browsing->canFocusTableFilter())
        m_value->setFocus(Qt::ShortcutFocusReason);
}

} // namespace Tabulon
