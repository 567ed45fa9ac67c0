#pragma once

#include <mysql.h>

#include <memory>

namespace Tabulon::detail {

// Owners of the MariaDB client's C handles; their deleters never throw.
struct MySQLConnectionCloser {
    void operator()(MYSQL* connection) const noexcept { mysql_close(connection); }
};
struct MySQLResultFreer {
    void operator()(MYSQL_RES* result) const noexcept { mysql_free_result(result); }
};

using MySQLConnectionHandle = std::unique_ptr<MYSQL, MySQLConnectionCloser>;
using MySQLResultHandle = std::unique_ptr<MYSQL_RES, MySQLResultFreer>;

} // namespace Tabulon::detail
