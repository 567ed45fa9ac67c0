#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace Tabulon {

class QueryExplainer;

// "Query Plan": the plan of the explained statement as an indented tree, each step with its cost and
// estimated rows where the database gives them, with "Copy" (the tree as indented text) and "Close".
// It follows the explainer: a newer plan replaces the one shown.
class QueryPlanSheet : public QDialog {
    Q_OBJECT
public:
    explicit QueryPlanSheet(QueryExplainer* explainer, QWidget* parent = nullptr);

    QTreeWidget* tree() const { return m_tree; }
    QLabel* statementLabel() const { return m_statement; }
    QPushButton* copyButton() const { return m_copy; }

private:
    void showPlan();

    QueryExplainer* m_explainer;
    QLabel* m_statement;
    QTreeWidget* m_tree;
    QPushButton* m_copy;
};

} // namespace Tabulon
