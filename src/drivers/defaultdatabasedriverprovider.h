#pragma once

#include "core/databasedriverproviding.h"

namespace Tabulon {

// The application's driver factory; it holds no state.
class DefaultDatabaseDriverProvider final : public DatabaseDriverProviding {
public:
    std::unique_ptr<DatabaseDriver> makeDriver(DatabaseKind kind) const override;
};

} // namespace Tabulon
