#pragma once

#include "core/queryplan.h"
#include "workspace/outcome.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace Tabulon {

class OpenConnection;
class QueryRun;

// "Explain" in the SQL workspace: asks the window's connection for the plan of the statement under the
// caret, without running the statement, and keeps the plan to show. One request at a time; a failure is
// returned to the caller and shown through `showError` (the window's error alert). The plan is dropped
// when the connection changes.
class QueryExplainer : public QObject {
    Q_OBJECT
public:
    using ErrorLine = std::function<void(const std::optional<QString>& message)>;
    QueryExplainer(const OpenConnection& connection, const QueryRun& run, ErrorLine showError,
                   QObject* parent = nullptr);

    const std::optional<QueryPlan>& plan() const { return m_plan; }
    // The statement the plan belongs to, as it was sent.
    const QString& statement() const { return m_statement; }
    bool isExplaining() const { return m_explaining; }
    // Whether a request can start now: a connection, no statement running and none being explained.
    bool canExplain() const;

    // Explains the statement of `script` under `caret`; nothing when there is none.
    QCoro::Task<Outcome> explainStatementAt(QString script, qsizetype caret);

Q_SIGNALS:
    void planChanged();
    void explainingChanged();

private:
    void setExplaining(bool explaining);

    const OpenConnection& m_connection;
    const QueryRun& m_run;
    ErrorLine m_showError;
    std::optional<QueryPlan> m_plan;
    QString m_statement;
    bool m_explaining = false;
};

} // namespace Tabulon
