#pragma once

#include "persistence/userdefaults.h"
#include "persistence/windowstatepersisting.h"

#include <memory>

namespace Tabulon {

// Keeps each window's record as JSON bytes (a data value, not text) under "windowState." + its identity.
// Widths are clamped into their ranges on the way in and on the way out. Records are never deleted, except
// that saving one that cannot be encoded removes what was stored.
class UserDefaultsWindowStateStore final : public WindowStatePersisting {
public:
    static inline const QString keyPrefix = QStringLiteral("windowState.");

    explicit UserDefaultsWindowStateStore(std::shared_ptr<UserDefaults> defaults);

    static QString key(const QString& windowID) { return keyPrefix + windowID; }
    const std::shared_ptr<UserDefaults>& defaults() const { return m_defaults; }

    WindowWorkspaceState load(const QString& windowID) override;
    void save(const WindowWorkspaceState& state, const QString& windowID) override;

private:
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace Tabulon
