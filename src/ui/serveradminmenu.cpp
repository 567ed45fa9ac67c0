// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/serveradminmenu.h"

#include "ui/backupsheet.h"
#include "ui/comparedataview.h"
#include "ui/serveraccountsview.h"
#include "ui/serveractivityview.h"
#include "workspace/connectionsession.h"
#include "workspace/databasebackup.h"
#include "workspace/openconnection.h"
#include "workspace/serveraccounts.h"
#include "workspace/serveractivity.h"

#include <QAction>
#include <QMenu>

namespace Tabulon {

// The object is a child of the menu and is deleted with it. The connection is kept by reference
// and must outlive this object, while the hooks are moved in and any of them may be empty.
ServerAdminMenu::ServerAdminMenu(const OpenConnection& connection, Hooks hooks, QMenu* menu, QWidget* window)
    : QObject(menu)
    , m_connection(connection)
    , m_hooks(std::move(hooks))
    , m_window(window)
    , m_backup(std::make_unique<DatabaseBackup>())
{
    menu->addSeparator();
    m_activity = menu->addAction(QStringLiteral("Server Activity"), this, &ServerAdminMenu::openActivity);
    m_activity->setObjectName(QStringLiteral("serverActivityAction"));
    m_accounts = menu->addAction(QStringLiteral("Users and Grants"), this, &ServerAdminMenu::openAccounts);
    m_accounts->setObjectName(QStringLiteral("usersAndGrantsAction"));
    menu->addSeparator();
    m_backUp = menu->addAction(QStringLiteral("Back Up…"), this, [this] { openBackup(false); });
    m_backUp->setObjectName(QStringLiteral("backUpAction"));
    m_restore = menu->addAction(QStringLiteral("Restore…"), this, [this] { openBackup(true); });
    m_restore->setObjectName(QStringLiteral("restoreAction"));
    menu->addSeparator();
    m_compare = menu->addAction(QStringLiteral("Compare Data…"), this, &ServerAdminMenu::openCompare);
    m_compare->setObjectName(QStringLiteral("compareDataAction"));
    // Both signals go through one loop variable, so they must have the same signature.
    for (auto signal : {&OpenConnection::sessionChanged, &OpenConnection::configChanged})
        connect(&m_connection, signal, this, &ServerAdminMenu::showEnabling);
    // No signal here reports a change of the current table, so the state is worked out again each
    // time the menu is about to open.
    connect(menu, &QMenu::aboutToShow, this, &ServerAdminMenu::showEnabling);
    showEnabling();
}

// Defined here because the header only declares DatabaseBackup, and the unique_ptr needs the full
// type to delete it.
ServerAdminMenu::~ServerAdminMenu() = default;

void ServerAdminMenu::showEnabling()
{
    const bool open = m_connection.session() && m_connection.config();
    // The kind used while closed is a mere filler: each test below that reads it also requires
    // open, so it cannot enable anything.
    const DatabaseKind kind = open ? m_connection.config()->kind : DatabaseKind::sqlite;
    m_activity->setEnabled(open && ServerActivity::isAvailable(kind));
    m_accounts->setEnabled(open && ServerAccounts::isAvailable(kind));
    m_backUp->setEnabled(open);
    // The order matters: config() may only be dereferenced once open has proved that it is there.
    m_restore->setEnabled(open && !m_connection.config()->readOnly);
    // The hook itself is tested first, since calling an empty std::function throws.
    m_compare->setEnabled(open && m_hooks.currentTable && m_hooks.currentTable().has_value());
}

// Raises the existing window or opens one on a companion driver built from the current settings.
void ServerAdminMenu::openActivity()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    // The method is public and can be called without going through the menu, so the conditions
    // behind the enabled item are checked again.
    if (!session || !m_connection.config() || !ServerActivity::isAvailable(m_connection.config()->kind))
        return;
    // This QPointer turns null when the window is deleted on closing, so the next call builds a
    // new one.
    if (m_activityView) {
        m_activityView->raise();
        m_activityView->activateWindow();
        return;
    }
    const ConnectionConfig config = *m_connection.config();
    // The window's own session is named at each read, so a Reconnect's new session is marked too.
    const std::weak_ptr<ConnectionSession> watched = session;
    // The callback holds the session weakly, so an open activity window does not keep a closed
    // session alive. Once the session is gone, or when the driver knows no id, the set is empty
    // and no row is marked.
    auto activity =
        std::make_unique<ServerActivity>(session->driver().makeCompanion(config), config, [watched] {
            QSet<qint64> own;
            if (const std::shared_ptr<ConnectionSession> current = watched.lock()) {
                if (const std::optional<qint64> id = current->driver().serverSessionID())
                    own.insert(*id);
            }
            return own;
        });
    m_activityView = new ServerActivityView(std::move(activity), config.name, m_window);
    m_activityView->setAttribute(Qt::WA_DeleteOnClose);
    m_activityView->show();
}

void ServerAdminMenu::openAccounts()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !m_connection.config() || !ServerAccounts::isAvailable(m_connection.config()->kind))
        return;
    if (m_accountsView) {
        m_accountsView->raise();
        m_accountsView->activateWindow();
        return;
    }
    // A copy, so the window keeps the settings it was opened with even if the connection's change
    // later.
    const ConnectionConfig config = *m_connection.config();
    m_accountsView = new ServerAccountsView(
        std::make_unique<ServerAccounts>(session->driver().makeCompanion(config), config), config.kind,
        config.database.value_or(QString()), config.name, m_window);
    m_accountsView->setAttribute(Qt::WA_DeleteOnClose);
    m_accountsView->show();
}

// Backup and restore sheets share the one m_backup object, so the tool folder and a running job
// are common to both.
void ServerAdminMenu::openBackup(bool restoring)
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session || !m_connection.config())
        return;
    // The folder is left alone during a run, so opening a second sheet does not change the tools
    // under a job in progress.
    if (m_hooks.toolFolder && !m_backup->isRunning())
        m_backup->setToolFolder(m_hooks.toolFolder());
    auto* sheet = new BackupSheet(restoring ? BackupSheet::Mode::restore : BackupSheet::Mode::backUp,
                                  *m_backup, *m_connection.config(), session->driver().serverVersion(),
                                  m_hooks.tables ? m_hooks.tables() : QList<TableRef>(),
                                  m_hooks.schemas ? m_hooks.schemas() : QStringList(), m_window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Runs whether the sheet was accepted or dismissed, so a folder changed in it is handed back
    // in both cases.
    connect(sheet, &QDialog::finished, this, [this] {
        if (m_hooks.setToolFolder)
            m_hooks.setToolFolder(m_backup->toolFolder());
    });
    connect(sheet, &BackupSheet::restored, this, [this] {
        if (m_hooks.restored)
            m_hooks.restored();
    });
    // open() returns at once and does not wait for the sheet, so the connections above have to be
    // in place before it.
    sheet->open();
}

// Unlike the activity and users windows, no pointer is kept to the view, so each call opens
// another comparison.
void ServerAdminMenu::openCompare()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    const std::optional<TableRef> table = m_hooks.currentTable ? m_hooks.currentTable() : std::nullopt;
    if (!session || !m_connection.config() || !table)
        return;
    const ConnectionConfig config = *m_connection.config();
    // A side of the window's own kind is a companion of its driver (the same tunnel settings and
    // dialect); a file compared with a server needs a driver of its own kind.
    const std::weak_ptr<ConnectionSession> watched = session;
    // Captures copies and a weak pointer but not this object, so the view can go on making drivers
    // without relying on the menu. If the session has gone, a side of the same kind falls through
    // to the provider; without a provider the result is null.
    auto makeDriver = [watched, kind = config.kind, provider = m_hooks.makeDriver](
                          const ConnectionConfig& side) -> std::unique_ptr<DatabaseDriver> {
        if (side.kind == kind) {
            if (const std::shared_ptr<ConnectionSession> current = watched.lock())
                return current->driver().makeCompanion(side);
        }
        return provider ? provider(side.kind) : nullptr;
    };
    auto* view = new CompareDataView(config, *table, m_hooks.tables ? m_hooks.tables() : QList<TableRef>(),
                                     std::move(makeDriver), m_window);
    // Both hooks are needed: one lists the saved connections and the other loads the settings of
    // the one picked.
    if (m_hooks.profiles && m_hooks.profileConfig)
        view->offerSavedConnections({m_hooks.profiles, m_hooks.profileConfig});
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->show();
}

} // namespace Tabulon
