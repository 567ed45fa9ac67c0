#pragma once

#include <QList>
#include <QString>

namespace Tabulon {

// A database client library the program runs with, for About and bug reports.
struct ClientLibrary {
    QString name;
    QString version;
    friend bool operator==(const ClientLibrary&, const ClientLibrary&) = default;
};

// SQLite, libpq and MariaDB Connector/C, with the versions loaded at run time where the library can say.
QList<ClientLibrary> clientLibraries();

} // namespace Tabulon
