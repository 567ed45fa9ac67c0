// AppModel: what closing the window or its connection must ask about first, and the ways out of it.

#include "workspace/appmodel.h"

#include <qcoro/qcorosignal.h>

namespace Tabulon {

AppModel::CloseConcern AppModel::closeConcern() const
{
    if (m_isApplyingMutations)
        return CloseConcern::applyRunning;
    if (m_queryExecutionState == QueryExecutionState::running ||
        m_queryExecutionState == QueryExecutionState::cancelling)
        return CloseConcern::statementRunning;
    if (!m_pendingChanges.isEmpty())
        return CloseConcern::stagedChanges;
    return CloseConcern::none;
}

QCoro::Task<bool> AppModel::applyBeforeClosing()
{
    QPointer<AppModel> self(this);
    if (m_pendingChanges.isEmpty())
        co_return true;
    // The changes belong to their own table: it is the one open unless the user moved on meanwhile.
    if (m_workspaceMode != WorkspaceMode::table) {
        auto showing = showTableWorkspace();
        co_await showing;
        if (!self)
            co_return false;
    }
    auto applying = applyPendingChanges();
    co_await applying;
    co_return self&& m_pendingChanges.isEmpty();
}

QCoro::Task<bool> AppModel::waitForApply(std::chrono::milliseconds limit)
{
    QPointer<AppModel> self(this);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (self && m_isApplyingMutations) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            co_return false;
        auto changed = qCoro(this, &AppModel::isApplyingMutationsChanged, left);
        co_await changed;
    }
    co_return static_cast<bool>(self);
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
    saveQueryTabs();
    assign(m_selectedSchema, std::optional<SchemaInfo>(), &AppModel::selectedSchemaChanged);
    resetTableSelection(false);
    assign(m_schemas, QList<SchemaInfo>(), &AppModel::schemasChanged);
    assign(m_tables, QList<TableInfo>(), &AppModel::tablesChanged);
    assign(m_sqlStatusMessage, QString(), &AppModel::sqlStatusMessageChanged);
    setQueryExecutionState(QueryExecutionState::idle);
    assign(m_activeProfile, std::optional<ConnectionProfile>(), &AppModel::activeProfileChanged);
    assign(m_databasePath, QString(), &AppModel::databasePathChanged);
    assign(m_connectionName, QStringLiteral("SQLite Database"), &AppModel::connectionNameChanged);
    assign(m_screen, Screen::welcome, &AppModel::screenChanged);
}

} // namespace Tabulon
