#pragma once

#include "core/databasedriver.h"

#include <memory>

namespace Tabulon {

// Makes a new, unconnected driver for a kind of database.
class DatabaseDriverProviding {
public:
    virtual ~DatabaseDriverProviding() = default;
    virtual std::unique_ptr<DatabaseDriver> makeDriver(DatabaseKind kind) const = 0;
};

} // namespace Tabulon
