#pragma once

#include <QList>
#include <QString>

namespace Tabulon {

// Which workspace the database window shows: table browsing, the table's structure, or free SQL.
enum class WorkspaceMode { table, structure, sql };

inline QString nameOf(WorkspaceMode mode)
{
    switch (mode) {
    case WorkspaceMode::sql:
        return QStringLiteral("SQL");
    case WorkspaceMode::structure:
        return QStringLiteral("Structure");
    case WorkspaceMode::table:
        break;
    }
    return QStringLiteral("Table");
}

inline const QList<WorkspaceMode>& allWorkspaceModes()
{
    static const QList<WorkspaceMode> modes{WorkspaceMode::table, WorkspaceMode::structure,
                                            WorkspaceMode::sql};
    return modes;
}

} // namespace Tabulon
