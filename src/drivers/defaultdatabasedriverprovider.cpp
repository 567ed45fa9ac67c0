/*
 * Creates a new driver for a database kind, handing the server drivers a copy of the SSH options
 * kept since construction.
 */
#include "drivers/defaultdatabasedriverprovider.h"

#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "drivers/sqlitedriver.h"

namespace Tabulon {

DefaultDatabaseDriverProvider::DefaultDatabaseDriverProvider(SSHTunnelOptions sshOptions)
    : m_sshOptions(std::move(sshOptions))
{}

std::unique_ptr<DatabaseDriver> DefaultDatabaseDriverProvider::makeDriver(DatabaseKind kind) const
{
    switch (kind) {
    case DatabaseKind::sqlite:
        // SQLite shares the return below with values outside the enum, so the result is never
        // null.
        break;
    case DatabaseKind::mysql:
        return std::make_unique<MySQLDriver>(m_sshOptions);
    case DatabaseKind::postgresql:
        return std::make_unique<PostgreSQLDriver>(m_sshOptions);
    }
    return std::make_unique<SQLiteDriver>();
}

} // namespace Tabulon
