// AppModel: what closing the window or its connection must ask about first, and the ways out of it.

#include "workspace/appmodel.h"

#include <qcoro/qcorosignal.h>

namespace Tabulon {

AppModel::CloseConcern AppModel::closeConcern() const
{
    if (m_staged.isApplying())
        return CloseConcern::applyRunning;
    if (m_sql.queryRun().isUnderWay())
        return CloseConcern::statementRunning;
    if (m_sql.transaction().isOpen())
        return CloseConcern::openTransaction;
    if (!m_staged.isEmpty())
        return CloseConcern::stagedChanges;
    return CloseConcern::none;
}

QCoro::Task<bool> AppModel::applyBeforeClosing()
{
    QPointer<AppModel> self(this);
    if (m_staged.isEmpty())
        co_return true;
    // The changes belong to their own table: it is the one open unless the user moved on meanwhile.
    if (m_workspaceMode != WorkspaceMode::table) {
        auto showing = showTableWorkspace();
        co_await showing;
        if (!self)
            co_return false;
    }
    auto applying = applyPendingChanges();
    const Outcome applied = co_await applying;
    co_return self && !applied.failed() && m_staged.isEmpty();
}

QCoro::Task<bool> AppModel::endTransactionBeforeClosing(bool commit)
{
    QPointer<AppModel> self(this);
    if (!m_sql.transaction().isOpen())
        co_return true;
    auto ending = commit ? m_sql.commit() : m_sql.rollback();
    const Outcome ended = co_await ending;
    if (!self)
        co_return false;
    // A rollback that failed still leaves nothing: the connection goes with the window, and the server
    // rolls back what it holds.
    co_return !m_sql.transaction().isOpen() && (!commit || !ended.failed());
}

QCoro::Task<std::optional<bool>> AppModel::waitForApply(std::chrono::milliseconds limit)
{
    QPointer<StagedChanges> staged(&m_staged);
    // Ended already, while the user was asked.
    if (!m_staged.isApplying())
        co_return m_staged.lastApplyCommitted().value_or(true);
    // The apply's own end tells its outcome; a window gone meanwhile took the apply with it.
    auto ended = qCoro(&m_staged, &StagedChanges::applyEnded, limit);
    const std::optional<bool> applied = co_await ended;
    if (!staged)
        co_return std::optional<bool>(false);
    co_return applied;
}

void AppModel::stopForClosing()
{
    disconnectCurrentSession();
}

void AppModel::closeConnection()
{
    if (m_screen != Screen::database)
        return;
    // Asked about beforehand (closeConcern); what is staged or running goes with the connection.
    disconnectCurrentSession();
    m_queryTabs.save();
    m_catalog.setSelectedSchema(std::optional<SchemaInfo>());
    resetTableSelection(false);
    m_catalog.setSchemas(QList<SchemaInfo>());
    m_catalog.setTables(QList<TableInfo>());
    m_shown.setStatusMessage(QString());
    m_sql.queryRun().setState(QueryExecutionState::idle);
    m_connection.forget();
    assign(m_screen, Screen::welcome, &AppModel::screenChanged);
}

} // namespace Tabulon
