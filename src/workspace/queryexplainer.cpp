#include "workspace/queryexplainer.h"

#include "core/userfacingerror.h"
#include "workspace/appmodel.h"

#include <QPointer>

namespace Tabulon {

QueryExplainer::QueryExplainer(AppModel* model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&model->connection(), &OpenConnection::sessionChanged, this, [this] {
        if (m_plan) {
            m_plan.reset();
            m_statement.clear();
            Q_EMIT planChanged();
        }
    });
}

bool QueryExplainer::canExplain() const
{
    return m_model->connection().session() && !m_explaining &&
           m_model->queryRun().state() == AppModel::QueryExecutionState::idle;
}

void QueryExplainer::setExplaining(bool explaining)
{
    if (m_explaining == explaining)
        return;
    m_explaining = explaining;
    Q_EMIT explainingChanged();
}

QCoro::Task<> QueryExplainer::explainStatementAt(qsizetype caret)
{
    if (!canExplain())
        co_return;
    const std::shared_ptr<ConnectionSession> session = m_model->connection().session();
    const DatabaseKind kind = m_model->connection().kind().value_or(DatabaseKind::sqlite);
    const QString script = m_model->sqlText();
    const std::optional<SqlStatement> statement = m_model->sqlLexer().statementAt(script, caret);
    if (!statement)
        co_return;
    const QString sql = statement->text(script);
    QPointer<QueryExplainer> self(this);
    setExplaining(true);
    m_model->setErrorMessage(std::nullopt);
    std::exception_ptr failure;
    ResultSet rows;
    try {
        // On PostgreSQL inside the read-only transaction of free SQL, like any run.
        rows = co_await session->explain(sql);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    setExplaining(false);
    // A reconnect meanwhile: the answer came from a connection the window no longer has.
    if (m_model->connection().session() != session)
        co_return;
    if (failure) {
        m_model->setErrorMessage(describeError(failure));
        co_return;
    }
    m_statement = sql;
    m_plan = QueryPlan::fromResult(kind, rows);
    Q_EMIT planChanged();
}

} // namespace Tabulon
