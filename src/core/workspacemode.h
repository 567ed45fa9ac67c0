#pragma once

#include <QList>
#include <QString>

namespace Tabulon {

// Which workspace the database window shows: table browsing or free SQL.
enum class WorkspaceMode { table, sql };

inline QString rawValue(WorkspaceMode mode)
{
    return mode == WorkspaceMode::sql ? QStringLiteral("SQL") : QStringLiteral("Table");
}

inline const QList<WorkspaceMode>& allWorkspaceModes()
{
    static const QList<WorkspaceMode> modes{WorkspaceMode::table, WorkspaceMode::sql};
    return modes;
}

} // namespace Tabulon
