// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/databasekind.h"
#include "core/tableref.h"
#include "persistence/connectionprofile.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace Tabulon {

class DatabaseBackup;
class DatabaseDriver;
class OpenConnection;
class ServerActivityView;
class ServerAccountsView;

// The Database menu's items for looking after the server and its data: "Server Activity", "Users and
// Grants", "Back Up…" and "Restore…", enabled by what the window's connection can do. Each window opens
// one activity and one users window at a time; each has its own connection to the server.
class ServerAdminMenu : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The tables a backup offers to choose from (the sidebar's, of the shown schema).
        std::function<QList<TableRef>()> tables;
        // The schemas a PostgreSQL backup offers to choose from.
        std::function<QStringList()> schemas;
        // Called after a restore ends well: the window reads the database again.
        std::function<void()> restored;
        // The table the window shows, for "Compare Data…"; none when no table is open.
        std::function<std::optional<TableRef>()> currentTable;
        // A new driver of a kind, for a side that isn't the window's own kind.
        std::function<std::unique_ptr<DatabaseDriver>(DatabaseKind)> makeDriver;
        // The saved connections a compared table may be on, and their settings with their secrets.
        std::function<QList<ConnectionProfile>()> profiles;
        std::function<QCoro::Task<ConnectionConfig>(ConnectionProfile)> profileConfig;
        // The folder the backup tools come from (the Settings entry), and its change from the sheet.
        std::function<QString()> toolFolder;
        std::function<void(const QString&)> setToolFolder;
    };
    ServerAdminMenu(const OpenConnection& connection, Hooks hooks, QMenu* menu, QWidget* window);
    ~ServerAdminMenu() override;

    QAction* activityAction() const { return m_activity; }
    QAction* accountsAction() const { return m_accounts; }
    QAction* backUpAction() const { return m_backUp; }
    QAction* restoreAction() const { return m_restore; }
    QAction* compareAction() const { return m_compare; }
    DatabaseBackup& backup() const { return *m_backup; }

    void openActivity();
    void openAccounts();
    void openBackup(bool restoring);
    void openCompare();

private:
    void showEnabling();

    const OpenConnection& m_connection;
    Hooks m_hooks;
    QWidget* m_window;
    std::unique_ptr<DatabaseBackup> m_backup;
    QAction* m_activity;
    QAction* m_accounts;
    QAction* m_backUp;
    QAction* m_restore;
    QAction* m_compare;
    QPointer<ServerActivityView> m_activityView;
    QPointer<ServerAccountsView> m_accountsView;
};

} // namespace Tabulon
