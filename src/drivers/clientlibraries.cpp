#include "drivers/clientlibraries.h"

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

namespace Tabulon {

namespace {

// PQlibVersion gives major * 10000 + minor from version 10 on, major * 10000 + minor * 100 + patch before.
QString libpqVersion()
{
    const int version = PQlibVersion();
    if (version >= 100000)
        return QStringLiteral("%1.%2").arg(version / 10000).arg(version % 10000);
    return QStringLiteral("%1.%2.%3").arg(version / 10000).arg(version / 100 % 100).arg(version % 100);
}

} // namespace

QList<ClientLibrary> clientLibraries()
{
    return {
        {QStringLiteral("SQLite"), QString::fromLatin1(sqlite3_libversion())},
        {QStringLiteral("libpq"), libpqVersion()},
        // Connector/C 3 answers with its own release here.
        {QStringLiteral("MariaDB Connector/C"), QString::fromLatin1(mysql_get_client_info())},
    };
}

} // namespace Tabulon
