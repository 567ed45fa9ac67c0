#pragma once

// What the server parts of tabulon-bench share: timing figures, giving up with a message, and the test
// servers named by the environment scripts/test-services prints.

#include <QByteArray>
#include <QElapsedTimer>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tabulon::Bench {

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

struct Server {
    QByteArray host, port, user, password, database;
};

// The server of one kind ("PG", "MYSQL") from TABULON_TEST_<kind>_*, or nothing when it isn't running.
inline std::optional<Server> serverFromEnvironment(const char* kind)
{
    const auto read = [kind](const char* field) {
        return qgetenv(QByteArray("TABULON_TEST_") + kind + '_' + field);
    };
    if (read("HOST").isEmpty())
        return std::nullopt;
    return Server{read("HOST"), read("PORT"), read("USER"), read("PASSWORD"), read("DATABASE")};
}

using PGconnHandle = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// A plain libpq connection for the baselines and the fixtures; gives up when it can't connect.
inline PGconnHandle pgConnect(const Server& server)
{
    const char* keys[] = {"host", "port", "user", "password", "dbname", "client_encoding", nullptr};
    const char* values[] = {server.host.constData(),
                            server.port.constData(),
                            server.user.constData(),
                            server.password.constData(),
                            server.database.constData(),
                            "UTF8",
                            nullptr};
    PGconnHandle connection(PQconnectdbParams(keys, values, 0), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK)
        fail(std::string("PostgreSQL: ") + PQerrorMessage(connection.get()));
    return connection;
}

} // namespace Tabulon::Bench
