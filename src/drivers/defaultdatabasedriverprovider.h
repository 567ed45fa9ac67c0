#pragma once

#include "core/databasedriverproviding.h"
#include "drivers/sshtunnel.h"

namespace Tabulon {

// The application's driver factory. Its only state is where the server drivers' SSH tunnels check host
// keys: the user's own known_hosts unless a test names a file of its own.
class DefaultDatabaseDriverProvider final : public DatabaseDriverProviding {
public:
    explicit DefaultDatabaseDriverProvider(SSHTunnelOptions sshOptions = {});
    std::unique_ptr<DatabaseDriver> makeDriver(DatabaseKind kind) const override;

private:
    SSHTunnelOptions m_sshOptions;
};

} // namespace Tabulon
