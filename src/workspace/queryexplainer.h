#pragma once

#include "core/queryplan.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace Tabulon {

class AppModel;

// "Explain" in the SQL workspace: asks the window's connection for the plan of the statement under the
// caret, without running the statement, and keeps the plan to show. One request at a time; a failure goes
// to the window's error alert. The plan is dropped when the connection changes.
class QueryExplainer : public QObject {
    Q_OBJECT
public:
    explicit QueryExplainer(AppModel* model, QObject* parent = nullptr);

    const std::optional<QueryPlan>& plan() const { return m_plan; }
    // The statement the plan belongs to, as it was sent.
    const QString& statement() const { return m_statement; }
    bool isExplaining() const { return m_explaining; }
    // Whether a request can start now: a connection, no statement running and none being explained.
    bool canExplain() const;

    // Explains the statement of the SQL text under `caret`; nothing when there is none.
    QCoro::Task<> explainStatementAt(qsizetype caret);

Q_SIGNALS:
    void planChanged();
    void explainingChanged();

private:
    void setExplaining(bool explaining);

    AppModel* m_model;
    std::optional<QueryPlan> m_plan;
    QString m_statement;
    bool m_explaining = false;
};

} // namespace Tabulon
