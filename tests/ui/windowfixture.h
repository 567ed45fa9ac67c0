/*
 * Builds a MainWindow that can open databases through the default drivers, with the preferences
 * and window state taken from the given ModelFixture, while the connection profiles and passwords
 * go into new in-memory stores on each call, so two windows made from one base do not see each
 * other's saved connections.
 */
#pragma once

#include "drivers/defaultdatabasedriverprovider.h"
#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/inmemorypasswordstore.h"
#include "ui/mainwindow.h"
#include "uifixture.h"

#include <memory>

namespace Tabulon::Testing {

// A whole window over in-memory stores, as the application makes one.
inline std::unique_ptr<MainWindow> makeWindow(const ModelFixture& base)
{
    AppModel::Collaborators collaborators;
    collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
    collaborators.preferences = base.preferences;
    collaborators.windowState = base.windowState;
    collaborators.profileStore = std::make_shared<InMemoryConnectionProfileStore>();
    collaborators.passwordStore = std::make_shared<InMemoryPasswordStore>();
    return std::make_unique<MainWindow>(std::move(collaborators));
}

} // namespace Tabulon::Testing
