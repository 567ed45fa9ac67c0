/*
 * Shows a query plan as an expanded tree in a dialog, with the statement above it and a button
 * that copies the plan as text. The explainer holds the plan; the dialog keeps no copy and reads
 * it again on each planChanged. showPlan then rebuilds the tree through addSteps and decides which
 * figure columns are worth showing. When the explainer has no plan any more, the dialog closes
 * itself.
 */
#include "ui/queryplansheet.h"

#include "ui/uistyle.h"
#include "workspace/clipboardtext.h"
#include "workspace/queryexplainer.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace Tabulon {

namespace {

// A missing figure becomes empty text, not 0; showPlan relies on that to tell whether a column
// holds any figures.
QString figure(const std::optional<double>& value)
{
    return value ? QueryPlan::figureText(*value) : QString();
}

// Adds the steps depth first, in plan order; a null parent puts them at the top level of the tree.
// A step with a detail and two children gets three rows beneath it: the detail first, then the
// children.
void addSteps(QTreeWidgetItem* parent, QTreeWidget* tree, const QList<PlanNode>& steps)
{
    for (const PlanNode& step : steps) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, step.label);
        item->setText(1, figure(step.cost));
        item->setText(2, figure(step.rows));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        if (!step.detail.isEmpty()) {
            item->setToolTip(0, step.detail);
            auto* detail = new QTreeWidgetItem(item);
            // Only the first column is filled, so a detail row never counts as a figure when
            // showPlan looks for empty columns.
            detail->setText(0, step.detail);
            detail->setForeground(0, Ui::secondaryColor(tree->palette()));
        }
        addSteps(item, tree, step.children);
    }
}

} // namespace

QueryPlanSheet::QueryPlanSheet(QueryExplainer* explainer, QWidget* parent)
    : QDialog(parent)
    , m_explainer(explainer)
    , m_statement(new QLabel(this))
    , m_tree(new QTreeWidget(this))
    , m_copy(new QPushButton(QStringLiteral("Copy"), this))
{
    setObjectName(QStringLiteral("queryPlanSheet"));
    setWindowTitle(QStringLiteral("Query Plan"));
    resize(720, 460);
    auto* title = new QLabel(QStringLiteral("Query Plan"), this);
    title->setFont(Ui::headlineFont());
    m_statement->setFont(Ui::monospacedBodyFont());
    // Keeps Qt from taking a statement that contains "<" and ">" for rich text.
    m_statement->setTextFormat(Qt::PlainText);
    m_statement->setWordWrap(true);
    m_statement->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Ui::makeSecondary(m_statement);
    m_tree->setObjectName(QStringLiteral("planTree"));
    m_tree->setAccessibleName(QStringLiteral("Query plan"));
    m_tree->setHeaderLabels({QStringLiteral("Step"), QStringLiteral("Cost"), QStringLiteral("Rows")});
    m_tree->setUniformRowHeights(true);
    // Otherwise Rows, as the last section, would stretch as well and take width from the Step
    // column.
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_copy, QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // The plan is looked up at the moment of the click, so the text copied is that of the
        // explainer's current plan.
        if (m_explainer->plan())
            copyPlainText(m_explainer->plan()->text());
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addWidget(m_statement);
    layout->addWidget(m_tree, 1);
    layout->addWidget(buttons);

    connect(explainer, &QueryExplainer::planChanged, this, &QueryPlanSheet::showPlan);
    showPlan();
}

void QueryPlanSheet::showPlan()
{
    m_tree->clear();
    const std::optional<QueryPlan>& plan = m_explainer->plan();
    if (!plan) {
        // The connection changed: the plan shown belonged to the one before.
        reject();
        return;
    }
    // Line breaks and runs of spaces become single spaces, so a statement written over several
    // lines reads as one wrapped paragraph.
    m_statement->setText(m_explainer->statement().simplified());
    addSteps(nullptr, m_tree, plan->steps());
    m_tree->expandAll();
    // SQLite gives neither; empty columns would only look like missing figures.
    bool anyCost = false;
    bool anyRows = false;
    // Visits the rows at every depth: one figure anywhere keeps its column. Both columns are
    // decided anew for each plan, so a hidden one returns when a later plan has figures.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        anyCost = anyCost || !(*it)->text(1).isEmpty();
        anyRows = anyRows || !(*it)->text(2).isEmpty();
    }
    m_tree->setColumnHidden(1, !anyCost);
    m_tree->setColumnHidden(2, !anyRows);
    m_copy->setEnabled(!plan->isEmpty());
}

} // namespace Tabulon
