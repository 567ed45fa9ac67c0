// The server half of tabulon-bench: a 6-column table read whole through PostgreSQLDriver and MySQLDriver,
// against a plain loop over the same C client library that keeps every value compactly (16-byte cells
// and payload blocks, as the drivers do).
// The servers come from the environment variables the tests read (scripts/test-services start prints
// them); a server that is not configured is skipped.

#include "serverbench.h"

#include "rawcells.h"

#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"

#include <QElapsedTimer>
#include <QUuid>

#include <libpq-fe.h>
#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

using namespace Tabulon;

namespace {

// The fields stay byte arrays so that the raw connections can hand constData() straight to the C
// client libraries, while configFor decodes the same bytes as UTF-8 for the drivers.
struct Server {
    QByteArray host, port, user, password, database;
};

// The kind forms the middle of each variable name, so "PG" with "HOST" reads TABULON_TEST_PG_HOST.
// The host alone decides whether a server counts as configured; the other fields may be empty and
// are passed on as they are.
std::optional<Server> serverFromEnvironment(const char* kind)
{
    const auto read = [kind](const char* field) {
        return qgetenv(QByteArray("TABULON_TEST_") + kind + '_' + field);
    };
    if (read("HOST").isEmpty())
        return std::nullopt;
    return Server{read("HOST"), read("PORT"), read("USER"), read("PASSWORD"), read("DATABASE")};
}

// Built from the same Server value as the raw connection, so both sides of a comparison log in to
// the same database. Each call makes a new id, which means every run of measure connects under its
// own.
ConnectionConfig configFor(DatabaseKind kind, const Server& server)
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.kind = kind;
    config.host = QString::fromUtf8(server.host);
    config.port = server.port.toLongLong();
    config.user = QString::fromUtf8(server.user);
    config.password = QString::fromUtf8(server.password);
    config.database = QString::fromUtf8(server.database);
    return config;
}

// Takes the vector by value, so sorting leaves the caller's run order alone. It needs at least one
// value. For an even count it returns the upper of the two middle values: {1, 2, 3, 4} gives index
// 2, which is 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double elapsedMs(const QElapsedTimer& clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Callers rely on this not returning: they go on to use the connection or result without another
// check. The message is a finished string by then, so it no longer depends on the connection it
// was read from.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

// Parses straight from the client library's buffer by length, with no copy, terminator or locale
// involved, which keeps the baseline lean. Text that does not parse leaves the initial 0.
template <typename Number>
Number number(const char* text, size_t size)
{
    Number value{};
    std::from_chars(text, text + size, value);
    return value;
}

// Valid for hex digits only. Decimal digits sort below the letters in ASCII, so one comparison
// separates them, and setting bit 0x20 folds upper case into lower: 'B' becomes 'b', giving 1 + 10
// = 11.
int hexDigit(char c)
{
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// --- PostgreSQL ---------------------------------------------------------------------------------------

struct PGConnectionCloser {
    void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
using PGConnection = std::unique_ptr<PGconn, PGConnectionCloser>;
using PGResult = std::unique_ptr<PGresult, decltype(&PQclear)>;

PGConnection pgConnect(const Server& server)
{
    // Keys and values are matched by position and both lists must end with a null pointer, so an
    // added option needs an entry at the same index in each.
    const char* keys[] = {"host", "port", "user", "password", "dbname", "client_encoding", nullptr};
    const char* values[] = {server.host.constData(),
                            server.port.constData(),
                            server.user.constData(),
                            server.password.constData(),
                            server.database.constData(),
                            "UTF8",
                            nullptr};
    PGConnection connection(PQconnectdbParams(keys, values, 0));
    // A failed attempt still yields a connection object, and that object holds the error text, so
    // it has to stay open until the message has been copied.
    if (PQstatus(connection.get()) != CONNECTION_OK)
        fail(std::string("PostgreSQL: ") + PQerrorMessage(connection.get()));
    return connection;
}

PGResult pgExec(PGconn* connection, const std::string& sql)
{
    // The final 0 asks for results in text form, which is why pgRawRead has to parse numbers and
    // hex. This call accepts one statement at a time, so creating and filling the table are
    // separate calls.
    PGResult result(PQexecParams(connection, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0),
                    &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(std::string("PostgreSQL: ") + PQresultErrorMessage(result.get()));
    return result;
}

// The baseline: the same statement, every value kept by its type in compact cells and payload blocks.
CompactCells pgRawRead(PGconn* connection, const std::string& sql)
{
    const PGResult result = pgExec(connection, sql);
    const int rows = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    // Column types are the same for every row, so they are looked up once here rather than again
    // for each cell.
    std::vector<Oid> types(static_cast<size_t>(columns));
    for (int column = 0; column < columns; ++column)
        types[size_t(column)] = PQftype(result.get(), column);
    CompactCells cells;
    // libpq has buffered the whole result by now, so the exact cell count is known and the vector
    // never has to grow. mysqlRawRead streams its rows and cannot do this.
    cells.cells.reserve(size_t(rows) * size_t(columns));
    std::vector<char> bytes;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Has to come before the value is read: libpq returns an empty string for NULL, which
            // would look the same as empty text.
            if (PQgetisnull(result.get(), row, column)) {
                cells.null();
                continue;
            }
            const char* text = PQgetvalue(result.get(), row, column);
            const size_t size = size_t(PQgetlength(result.get(), row, column));
            switch (types[size_t(column)]) {
            case 20:
            case 21:
            case 23:
                cells.integer(number<std::int64_t>(text, size));
                break;
            case 700:
            case 701:
                cells.real(number<double>(text, size));
                break;
            // The text is a two-character prefix followed by two hex digits per byte. For \x6162
            // the size is 6, so (6 - 2) / 2 = 2 bytes, and the first is 6 << 4 | 1 = 0x61. The
            // buffer is reused from cell to cell to avoid an allocation for each.
            case 17: {
                bytes.resize((size - 2) / 2);
                for (size_t i = 0; i < bytes.size(); ++i)
                    bytes[i] = char(hexDigit(text[2 + 2 * i]) << 4 | hexDigit(text[3 + 2 * i]));
                cells.bytes(bytes.data(), bytes.size());
                break;
            }
            default:
                cells.bytes(text, size);
            }
        }
    }
    return cells;
}

// --- MySQL --------------------------------------------------------------------------------------------

struct MySQLCloser {
    void operator()(MYSQL* connection) const noexcept { mysql_close(connection); }
};
using MySQLConnection = std::unique_ptr<MYSQL, MySQLCloser>;

// The options only take effect if they are set between mysql_init and mysql_real_connect. TCP is
// forced because the client library would otherwise use a local socket for the host name
// localhost.
MySQLConnection mysqlConnect(const Server& server)
{
    MySQLConnection connection(mysql_init(nullptr));
    const unsigned int tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(connection.get(), MYSQL_OPT_PROTOCOL, &tcp);
    mysql_optionsv(connection.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(connection.get(), server.host.constData(), server.user.constData(),
                            server.password.constData(), server.database.constData(), server.port.toUInt(),
                            nullptr, 0))
        fail(std::string("MySQL: ") + mysql_error(connection.get()));
    return connection;
}

void mysqlExec(MYSQL* connection, const std::string& sql)
{
    if (mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        fail(std::string("MySQL: ") + mysql_error(connection));
    // A result set has to be taken off the connection before the next statement can run.
    // Statements such as CREATE and INSERT produce none, and the pointer is then null.
    if (MYSQL_RES* result = mysql_store_result(connection))
        mysql_free_result(result);
}

CompactCells mysqlRawRead(MYSQL* connection, const std::string& sql)
{
    if (mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        fail(std::string("MySQL: ") + mysql_error(connection));
    // Rows are streamed from the server as they are fetched, so the client library does not hold a
    // second full copy beside the cells. The loop must run until no row is left before the
    // connection can take another statement.
    MYSQL_RES* result = mysql_use_result(connection);
    const unsigned int columns = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    CompactCells cells;
    while (const MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths belong to the current row and must be asked for again after each fetch. They
        // are needed because binary values may contain zero bytes, where a string length would
        // stop short.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int column = 0; column < columns; ++column) {
            const char* text = row[column];
            const size_t size = lengths[column];
            // A null pointer marks SQL NULL; an empty string has a valid pointer and length 0.
            if (!text) {
                cells.null();
                continue;
            }
            switch (fields[column].type) {
            case MYSQL_TYPE_LONG:
            case MYSQL_TYPE_LONGLONG:
                cells.integer(number<std::int64_t>(text, size));
                break;
            case MYSQL_TYPE_DOUBLE:
                cells.real(number<double>(text, size));
                break;
            // Binary columns arrive here as plain bytes, so unlike in pgRawRead they need no
            // decoding and share this branch with text.
            default:
                cells.bytes(text, size);
            }
        }
    }
    mysql_free_result(result);
    return cells;
}

// --- the comparison -----------------------------------------------------------------------------------

struct Figures {
    const char* server;
    double connectMs;
    double rawMs, driverMs;         // medians
    double bestRawMs, bestDriverMs; // the least disturbed runs, on a busy machine the steadier figure
};

// Raw is a callable that reads over a connection opened beforehand, while a new Driver is made for
// each run. Raw and driver alternate within a run so that a slow change in machine load falls on
// both. At least one run is needed, since the median and the minimum are taken from the collected
// times.
template <typename Raw, typename Driver>
Figures measure(const char* server, DatabaseKind kind, const Server& address, const std::string& sql,
                int runs, Raw raw)
{
    std::vector<double> connectMs, rawMs, driverMs;
    qsizetype cells = 0;
    for (int run = 0; run < runs; ++run) {
        {
            QElapsedTimer clock;
            clock.start();
            // The cells are released at the end of this block, after the time is taken, so freeing
            // them is not measured and they do not occupy memory during the driver's read.
            const CompactCells values = raw(sql);
            rawMs.push_back(elapsedMs(clock));
            cells = qsizetype(values.cells.size());
        }
        {
            Driver driver;
            QElapsedTimer clock;
            clock.start();
            driver.connect(configFor(kind, address)); // includes the connection test
            connectMs.push_back(elapsedMs(clock));
            // Restarted so that the driver's read time leaves out connecting, just as the raw time
            // does.
            clock.start();
            const ResultSet result = driver.query(QString::fromStdString(sql));
            driverMs.push_back(elapsedMs(clock));
            // Guards against comparing unequal work: 1000 rows of 6 columns must give 6000 cells
            // on both sides. Only the count is compared, not the values.
            if (result.rowCount() * result.columns().size() != cells)
                fail(std::string(server) + ": the driver read a different number of cells");
            driver.disconnect();
        }
    }
    return {server,
            median(connectMs),
            median(rawMs),
            median(driverMs),
            *std::min_element(rawMs.begin(), rawMs.end()),
            *std::min_element(driverMs.begin(), driverMs.end())};
}

} // namespace

// The row count is part of the table name, so 1000 rows use tabulon_bench_1000. The table is left
// in place, and a later call with the same count skips generating it.
void runServerBenchmarks(long rows, int runs)
{
    std::vector<Figures> figures;
    const std::string table = "tabulon_bench_" + std::to_string(rows);
    const std::string select = "SELECT * FROM " + table;

    if (const auto server = serverFromEnvironment("PG")) {
        const PGConnection connection = pgConnect(*server);
        const std::string exists = "SELECT count(*) FROM pg_tables WHERE tablename = '" + table + "'";
        // The temporary result lives until the end of the full expression, long enough for the
        // string to copy the count out of it. The count arrives as text, hence the comparison with
        // "0".
        if (std::string(PQgetvalue(pgExec(connection.get(), exists).get(), 0, 0)) == "0") {
            std::printf("generating %ld rows in PostgreSQL ...\n", rows);
            pgExec(connection.get(),
                   "CREATE TABLE " + table + " (i int8, r float8, s text, l text, b bytea, n int4)");
            // Row g = 1 becomes 7919, a third, 'name-1', 200 times the letter b (97 + 1), 16 bytes
            // decoded from 32 hex digits, and NULL. Together the columns exercise every branch of
            // the raw reader.
            pgExec(connection.get(),
                   "INSERT INTO " + table +
                       " SELECT g::int8 * 7919, g / 3.0, 'name-' || g, repeat(chr(97 + g % 26), 200),"
                       " decode(substr(md5(g::text), 1, 32), 'hex'), NULL"
                       " FROM generate_series(1, " +
                       std::to_string(rows) + ") g");
        }
        const auto raw = [&](const std::string& sql) { return pgRawRead(connection.get(), sql); };
        // The driver type cannot be deduced from the arguments, so it is named explicitly, and the
        // lambda's type has to be spelled out before it.
        figures.push_back(measure<decltype(raw), PostgreSQLDriver>("PostgreSQL", DatabaseKind::postgresql,
                                                                   *server, select, runs, raw));
    } else {
        std::printf("PostgreSQL: TABULON_TEST_PG_HOST is not set, skipped\n");
    }

    if (const auto server = serverFromEnvironment("MYSQL")) {
        mysql_library_init(0, nullptr, nullptr);
        const MySQLConnection connection = mysqlConnect(*server);
        // An existing table is kept, so it is the row count below, not the table's existence, that
        // decides whether to fill it.
        mysqlExec(connection.get(), "CREATE TABLE IF NOT EXISTS " + table +
                                        " (i BIGINT, r DOUBLE, s VARCHAR(40), l TEXT, b VARBINARY(16), n INT)"
                                        " CHARACTER SET utf8mb4");
        const CompactCells count = mysqlRawRead(connection.get(), "SELECT COUNT(*) FROM " + table);
        // COUNT(*) always returns one row with one 64-bit integer, so the first cell exists and
        // its integer member is the one that was set.
        if (count.cells.front().integer == 0) {
            std::printf("generating %ld rows in MariaDB ...\n", rows);
            // The rows come from MariaDB's sequence engine, where a table name such as
            // seq_1_to_1000 yields the numbers 1 to 1000 in the column seq.
            mysqlExec(connection.get(), "INSERT INTO " + table +
                                            " SELECT seq * 7919, seq / 3, CONCAT('name-', seq),"
                                            " REPEAT(CHAR(97 + seq % 26), 200), UNHEX(MD5(seq)), NULL"
                                            " FROM seq_1_to_" +
                                            std::to_string(rows));
        }
        const auto raw = [&](const std::string& sql) { return mysqlRawRead(connection.get(), sql); };
        figures.push_back(
            measure<decltype(raw), MySQLDriver>("MariaDB", DatabaseKind::mysql, *server, select, runs, raw));
    } else {
        std::printf("MariaDB: TABULON_TEST_MYSQL_HOST is not set, skipped\n");
    }

    if (figures.empty())
        return;
    std::printf("\nservers: %ld rows x 6 columns, %d runs each, raw and driver taking turns\n\n", rows, runs);
    std::printf("%-12s %11s %11s %11s %7s %11s %11s %7s\n", "server", "connect ms", "raw ms", "driver ms",
                "ratio", "best raw", "best drv", "ratio");
    // Ratios are driver time over raw time: 120 ms against 100 ms prints 1.20, and a value below 1
    // means the driver was faster. The two best times may come from different runs.
    for (const Figures& figure : figures)
        std::printf("%-12s %11.1f %11.1f %11.1f %7.2f %11.1f %11.1f %7.2f\n", figure.server, figure.connectMs,
                    figure.rawMs, figure.driverMs, figure.driverMs / figure.rawMs, figure.bestRawMs,
                    figure.bestDriverMs, figure.bestDriverMs / figure.bestRawMs);
    std::printf(
        "\nmedians, then the fastest runs; connect: the driver's connect with its connection test (median)\n"
        "target: time ratio <= 1.3\n");
}
