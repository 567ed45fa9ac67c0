#include "drivers/defaultdatabasedriverprovider.h"

#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "drivers/sqlitedriver.h"

namespace Tabulon {

std::unique_ptr<DatabaseDriver> DefaultDatabaseDriverProvider::makeDriver(DatabaseKind kind) const
{
    switch (kind) {
    case DatabaseKind::sqlite:
        break;
    case DatabaseKind::mysql:
        return std::make_unique<MySQLDriver>();
    case DatabaseKind::postgresql:
        return std::make_unique<PostgreSQLDriver>();
    }
    return std::make_unique<SQLiteDriver>();
}

} // namespace Tabulon
