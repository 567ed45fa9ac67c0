#include "persistence/userdefaultswindowstatestore.h"

namespace Tabulon {

UserDefaultsWindowStateStore::UserDefaultsWindowStateStore(std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{}

WindowWorkspaceState UserDefaultsWindowStateStore::load(const QString& windowID)
{
    const std::optional<QByteArray> stored = m_defaults->data(key(windowID));
    if (!stored)
        return {};
    // A record that does not decode is not worth a message: the window simply starts with the defaults.
    const std::optional<WindowWorkspaceState> decoded = WindowWorkspaceState::fromJson(*stored);
    if (!decoded)
        return {};
    return decoded->clamped();
}

void UserDefaultsWindowStateStore::save(const WindowWorkspaceState& state, const QString& windowID)
{
    if (const std::optional<QByteArray> json = state.clamped().toJson())
        m_defaults->setData(key(windowID), *json);
    else
        m_defaults->removeValue(key(windowID));
}

} // namespace Tabulon
