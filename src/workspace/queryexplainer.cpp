/*
 * Asks the connection's session for a statement's plan and publishes it, with the text it was
 * asked for, through planChanged. A request passes canExplain(), finds the statement under the
 * caret and suspends on the session. On resuming it checks that the explainer still exists and
 * that the session is still the same before it stores a plan or reports a failure.
 */
#include "workspace/queryexplainer.h"

#include "core/sqllexer.h"
#include "core/userfacingerror.h"
#include "workspace/connectionsession.h"
#include "workspace/openconnection.h"
#include "workspace/queryrun.h"

#include <QPointer>

namespace Tabulon {

QueryExplainer::QueryExplainer(const OpenConnection& connection, const QueryRun& run, ErrorLine showError,
                               QObject* parent)
    : QObject(parent)
    , m_connection(connection)
    , m_run(run)
    , m_showError(std::move(showError))
{
    connect(&m_connection, &OpenConnection::sessionChanged, this, [this] {
        if (m_plan) {
            m_plan.reset();
            m_statement.clear();
            Q_EMIT planChanged();
        }
    });
}

bool QueryExplainer::canExplain() const
{
    // Requiring idle turns away a run being cancelled and a lost connection, too, not just a
    // running statement.
    return m_connection.session() && !m_explaining && m_run.state() == QueryRun::State::idle;
}

void QueryExplainer::setExplaining(bool explaining)
{
    if (m_explaining == explaining)
        return;
    m_explaining = explaining;
    Q_EMIT explainingChanged();
}

QCoro::Task<Outcome> QueryExplainer::explainStatementAt(QString script, qsizetype caret)
{
    if (!canExplain())
        co_return Outcome::done();
    // This copy keeps the session alive through the wait even if the connection releases it, and
    // is compared with the current session afterwards.
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    const DatabaseKind kind = m_connection.kind().value_or(DatabaseKind::sqlite);
    const std::optional<SqlStatement> statement = SqlLexer(kind).statementAt(script, caret);
    if (!statement)
        co_return Outcome::done();
    const QString sql = statement->text(script);
    // The explainer may be destroyed during the wait, so after it no member may be touched until
    // this pointer is checked.
    QPointer<QueryExplainer> self(this);
    setExplaining(true);
    m_showError(std::nullopt);
    std::exception_ptr failure;
    ResultSet rows;
    try {
        // On PostgreSQL inside the read-only transaction of free SQL, like any run.
        rows = co_await session->explain(sql);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return Outcome::done();
    // Cleared before the session check: a reconnect during the wait would otherwise leave
    // canExplain() false for good.
    setExplaining(false);
    // A reconnect meanwhile: the answer came from a connection the window no longer has.
    if (m_connection.session() != session)
        co_return Outcome::done();
    if (failure) {
        const QString message = describeError(failure);
        m_showError(message);
        co_return Outcome::failedWith(failure, message);
    }
    m_statement = sql;
    m_plan = QueryPlan::fromResult(kind, rows);
    Q_EMIT planChanged();
    co_return Outcome::done();
}

} // namespace Tabulon
