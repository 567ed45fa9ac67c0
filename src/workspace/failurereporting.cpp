// AppModel: what a failed operation does to the window: its error is shown, and a lost or silent
// connection puts the window in the disconnected state, where Reconnect is offered.

#include "workspace/appmodel.h"
#include "workspace/queryerror.h"

namespace Tabulon {

Outcome AppModel::reportFailure(const std::exception_ptr& error)
{
    const DatabaseError classified = classifyQueryError(error);
    // A lost connection stays lost until Reconnect: what still reaches the abandoned session says so.
    if (m_sql.queryRun().state() == QueryExecutionState::disconnected &&
        classified.kind() == DatabaseError::Kind::notConnected) {
        const DatabaseError refusal = QueryRun::reconnectFirst();
        setErrorMessage(refusal.description());
        return Outcome::failedWith(std::make_exception_ptr(refusal), refusal.description());
    }
    setErrorMessage(classified.description());
    if (classified.kind() == DatabaseError::Kind::connectionLost ||
        classified.kind() == DatabaseError::Kind::serverNotAnswering)
        enterDisconnected();
    return Outcome::failedWith(std::make_exception_ptr(classified), classified.description());
}

std::optional<Outcome> AppModel::refusedWhileDisconnected()
{
    if (m_sql.queryRun().state() != QueryExecutionState::disconnected)
        return std::nullopt;
    const DatabaseError refusal = QueryRun::reconnectFirst();
    setErrorMessage(refusal.description());
    return Outcome::failedWith(std::make_exception_ptr(refusal), refusal.description());
}

void AppModel::enterDisconnected()
{
    // As after a lost free query: nothing more goes to this session, and Reconnect opens a new one.
    m_sql.queryRun().supersede();
    m_browsed.supersede();
    setTableLoading(false);
    if (m_connection.session())
        m_connection.session()->abandon();
    m_sql.queryRun().setState(QueryExecutionState::disconnected);
    if (const std::optional<QString> rolledBack = m_sql.noteConnectionGone())
        setErrorMessage(m_errorMessage ? *m_errorMessage + QLatin1Char(' ') + *rolledBack : *rolledBack);
}

} // namespace Tabulon
