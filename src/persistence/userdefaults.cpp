#include "persistence/userdefaults.h"

#include "persistence/jsonfileuserdefaults.h"

namespace Tabulon {

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    // Weak, so the store is flushed and destroyed with its last holder rather than after QCoreApplication.
    static std::weak_ptr<UserDefaults> shared;
    std::shared_ptr<UserDefaults> defaults = shared.lock();
    if (!defaults) {
        defaults = std::make_shared<JsonFileUserDefaults>(JsonFileUserDefaults::standardFilePath());
        shared = defaults;
    }
    return defaults;
}

} // namespace Tabulon
