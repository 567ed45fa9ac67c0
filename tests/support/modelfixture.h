#pragma once

#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/apppreferences.h"
#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/inmemorypasswordstore.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/sqlitefiletoken.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "workspace/appmodel.h"
#include "workspace/serialworker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <memory>

namespace Tabulon::Testing {

// A window's model over an in-memory user store, profile store and password store, so tests never touch
// the user's files or secrets. Two fixtures made over the same store and identity see each other's stored
// selection, as a reopened window would.
struct ModelFixture {
    explicit ModelFixture(std::shared_ptr<UserDefaults> store = std::make_shared<InMemoryUserDefaults>(),
                          const QString& windowID = QStringLiteral("WINDOW-1"))
        : defaults(std::move(store))
        , preferences(
              std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults)))
        , windowState(std::make_shared<WindowState>(windowID,
                                                    std::make_shared<UserDefaultsWindowStateStore>(defaults)))
        , model(std::make_unique<AppModel>(AppModel::Collaborators{
              std::make_shared<DefaultDatabaseDriverProvider>(), preferences, windowState,
              std::make_shared<InMemoryConnectionProfileStore>(), std::make_shared<InMemoryPasswordStore>(),
              std::make_shared<SQLiteFileToken>()}))
    {}

    ModelFixture(const ModelFixture&) = delete;
    ModelFixture& operator=(const ModelFixture&) = delete;

    // What the model started in the background and left running (a table's structure, a count) still
    // comes home: a coroutine whose answer is queued when the program ends is never freed.
    ~ModelFixture()
    {
        model.reset();
        settleWorkerHops();
    }

    static void settleWorkerHops()
    {
        QTimer heartbeat; // wakes the wait below when no answer comes
        heartbeat.start(10);
        const QDeadlineTimer deadline(30'000);
        while (detail::hopsInFlight() > 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    AppModel* operator->() const { return model.get(); }

    // A window whose runs and query tabs are kept in these stores (either may be none), as the
    // application's windows are.
    static std::unique_ptr<ModelFixture> withStores(std::shared_ptr<SqlHistoryStore> history,
                                                    std::shared_ptr<QueryTabStore> tabs,
                                                    const QString& windowID = QStringLiteral("WINDOW-1"))
    {
        auto fixture = std::make_unique<ModelFixture>(std::make_shared<InMemoryUserDefaults>(), windowID);
        AppModel::Collaborators collaborators;
        collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
        collaborators.preferences = fixture->preferences;
        collaborators.windowState = fixture->windowState;
        collaborators.profileStore = std::make_shared<InMemoryConnectionProfileStore>();
        collaborators.passwordStore = std::make_shared<InMemoryPasswordStore>();
        collaborators.sqlHistoryStore = std::move(history);
        collaborators.queryTabStore = std::move(tabs);
        fixture->model = std::make_unique<AppModel>(collaborators);
        return fixture;
    }

    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<AppPreferences> preferences;
    std::shared_ptr<WindowState> windowState;
    std::unique_ptr<AppModel> model;
};

} // namespace Tabulon::Testing
