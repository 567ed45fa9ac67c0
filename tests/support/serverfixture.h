#pragma once

#include "core/connectionconfig.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <libpq-fe.h>
#include <mysql.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace Tabulon::Testing {

// A database server started by scripts/test (or scripts/test-services), read from the environment:
// TABULON_TEST_<KIND>_HOST, _PORT, _USER, _PASSWORD and _DATABASE, KIND being PG or MYSQL. Tests that
// need a server skip only when its _HOST variable is absent; a half-set environment is an error, and so
// is an absent server while the test services run (TABULON_TEST_SERVICES_DIR is set).
struct ServerAddress {
    QString host;
    qint64 port = 0;
    QString user;
    QString password;
    QString database;
};

inline std::optional<ServerAddress> serverAddress(const char* kind)
{
    const auto variable = [kind](const char* field) {
        return QStringLiteral("TABULON_TEST_%1_%2").arg(QLatin1String(kind), QLatin1String(field));
    };
    if (!qEnvironmentVariableIsSet(variable("HOST").toLatin1().constData())) {
        // Under scripts/test every server is configured: a missing one is a broken run, not a skip.
        if (qEnvironmentVariableIsSet("TABULON_TEST_SERVICES_DIR"))
            throw std::runtime_error("the test services run, but " + variable("HOST").toStdString() +
                                     " is not set");
        return std::nullopt;
    }
    ServerAddress address;
    const auto read = [&](const char* field) {
        const QByteArray name = variable(field).toLatin1();
        if (!qEnvironmentVariableIsSet(name.constData()))
            throw std::runtime_error("the test environment sets the server's host but not " +
                                     name.toStdString());
        return qEnvironmentVariable(name.constData());
    };
    address.host = read("HOST");
    address.port = read("PORT").toLongLong();
    address.user = read("USER");
    address.password = read("PASSWORD");
    address.database = read("DATABASE");
    return address;
}

inline ConnectionConfig serverConfig(DatabaseKind kind, const ServerAddress& address,
                                     std::optional<QString> database = std::nullopt)
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("test");
    config.kind = kind;
    config.host = address.host;
    config.port = address.port;
    config.database = database.value_or(address.database);
    config.user = address.user;
    config.password = address.password;
    return config;
}

// A name no other test program uses at the same time.
inline QString scratchName(const QString& tag)
{
    return QStringLiteral("tabulon_%1_%2").arg(tag, QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// A raw libpq connection, so tests build fixtures and watch the server without the code under test.
class PostgreSQLClient {
public:
    PostgreSQLClient(const ServerAddress& address, const QString& database)
    {
        const QByteArray host = address.host.toUtf8(), port = QByteArray::number(address.port),
                         user = address.user.toUtf8(), password = address.password.toUtf8(),
                         name = database.toUtf8();
        const char* keys[] = {"host", "port", "user", "password", "dbname", "client_encoding", nullptr};
        const char* values[] = {host.constData(), port.constData(), user.constData(), password.constData(),
                                name.constData(), "UTF8",           nullptr};
        m_connection.reset(PQconnectdbParams(keys, values, 0));
        if (PQstatus(m_connection.get()) != CONNECTION_OK)
            throw std::runtime_error(std::string("fixture connection failed: ") +
                                     PQerrorMessage(m_connection.get()));
        exec("SET standard_conforming_strings = on; SET client_min_messages = warning");
    }

    // Runs statement text (several statements are allowed); returns the first row's first value.
    QString exec(const QString& sql)
    {
        std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexec(m_connection.get(), sql.toUtf8().constData()), &PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error(
                "fixture SQL failed: " + std::string(PQresultErrorMessage(result.get())) + " in " +
                sql.toStdString());
        if (PQntuples(result.get()) == 0 || PQnfields(result.get()) == 0)
            return {};
        return QString::fromUtf8(PQgetvalue(result.get(), 0, 0));
    }

    // Statements running on other connections whose text holds the marker. A probe like this one whose
    // client has just gone can still show its own text for a moment, so probes are left out.
    int runningStatements(const QString& marker)
    {
        return exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                   "AND pid <> pg_backend_pid() AND query LIKE '%%1%' "
                                   "AND query NOT LIKE '%pg_stat_activity%'")
                        .arg(marker))
            .toInt();
    }

    PGconn* handle() const { return m_connection.get(); }

private:
    struct Closer {
        void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
    };
    std::unique_ptr<PGconn, Closer> m_connection;
};

// A raw MariaDB connection, for the same purpose.
class MySQLClient {
public:
    MySQLClient(const ServerAddress& address, const std::optional<QString>& database)
    {
        m_connection.reset(mysql_init(nullptr));
        const unsigned int tcp = MYSQL_PROTOCOL_TCP;
        mysql_optionsv(m_connection.get(), MYSQL_OPT_PROTOCOL, &tcp);
        mysql_optionsv(m_connection.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const QByteArray host = address.host.toUtf8(), user = address.user.toUtf8(),
                         password = address.password.toUtf8(), name = database.value_or(QString()).toUtf8();
        if (!mysql_real_connect(m_connection.get(), host.constData(), user.constData(), password.constData(),
                                database ? name.constData() : nullptr, unsigned(address.port), nullptr, 0))
            throw std::runtime_error(std::string("fixture connection failed: ") +
                                     mysql_error(m_connection.get()));
    }

    // Runs one statement; returns the first row's first value, if it made rows.
    QString exec(const QString& sql)
    {
        const QByteArray text = sql.toUtf8();
        if (mysql_real_query(m_connection.get(), text.constData(), static_cast<unsigned long>(text.size())) !=
            0)
            throw std::runtime_error("fixture SQL failed: " + std::string(mysql_error(m_connection.get())) +
                                     " in " + sql.toStdString());
        std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> result(
            mysql_store_result(m_connection.get()), &mysql_free_result);
        if (!result)
            return {};
        const MYSQL_ROW row = mysql_fetch_row(result.get());
        if (!row || mysql_num_fields(result.get()) == 0 || !row[0])
            return {};
        return QString::fromUtf8(row[0], int(mysql_fetch_lengths(result.get())[0]));
    }
    void execAll(const QStringList& statements)
    {
        for (const QString& statement : statements)
            exec(statement);
    }

    // As PostgreSQLClient::runningStatements.
    int runningStatements(const QString& marker)
    {
        return exec(QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist "
                                   "WHERE id <> CONNECTION_ID() AND info LIKE '%%1%' "
                                   "AND info NOT LIKE '%information_schema.processlist%'")
                        .arg(marker))
            .toInt();
    }

    MYSQL* handle() const { return m_connection.get(); }

private:
    struct Closer {
        void operator()(MYSQL* connection) const noexcept { mysql_close(connection); }
    };
    std::unique_ptr<MYSQL, Closer> m_connection;
};

// A database of its own for one test program, dropped at the end.
class PostgreSQLScratchDatabase {
public:
    // `options` follow the name in CREATE DATABASE (an encoding, say).
    PostgreSQLScratchDatabase(const ServerAddress& address, const QString& tag, const QString& options = {})
        : m_address(address)
        , m_name(scratchName(tag))
    {
        PostgreSQLClient(address, address.database)
            .exec(QStringLiteral("CREATE DATABASE \"%1\" %2").arg(m_name, options));
    }
    ~PostgreSQLScratchDatabase()
    {
        try {
            PostgreSQLClient(m_address, m_address.database)
                .exec(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(m_name));
        } catch (...) {
        }
    }
    const QString& name() const { return m_name; }

private:
    ServerAddress m_address;
    QString m_name;
};

class MySQLScratchDatabase {
public:
    MySQLScratchDatabase(const ServerAddress& address, const QString& tag)
        : m_address(address)
        , m_name(scratchName(tag))
    {
        MySQLClient(address, std::nullopt)
            .exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
                      .arg(m_name));
    }
    ~MySQLScratchDatabase()
    {
        try {
            MySQLClient(m_address, std::nullopt)
                .exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_name));
        } catch (...) {
        }
    }
    const QString& name() const { return m_name; }

private:
    ServerAddress m_address;
    QString m_name;
};

} // namespace Tabulon::Testing
