#include "drivers/postgresqldriver.h"

#include <QFile>
#include <QScopeGuard>

#include "core/dataeditingerror.h"
#include "core/queryplan.h"
#include "core/rowinserter.h"
#include "core/sqllexer.h"
#include "core/sshtunnelerror.h"
#include "core/transaction.h"
#include "drivers/passwordcommand.h"
#include "drivers/tcpkeepalive.h"
#include "drivers/uniquecolumnnames.h"

#include <QFile>
#include <algorithm>

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace Tabulon {

namespace {

const QString driverName = QStringLiteral("PostgreSQL");

// Built-in type identifiers (pg_type.oid) and their names; other types are looked up once per connection.
enum : Oid {
    boolOid = 16,
    byteaOid = 17,
    int8Oid = 20,
    int2Oid = 21,
    int4Oid = 23,
    float4Oid = 700,
    float8Oid = 701,
    uuidOid = 2950,
};

const QHash<Oid, QString>& builtinTypeNames()
{
    static const QHash<Oid, QString> names{
        {16, QStringLiteral("bool")},          {17, QStringLiteral("bytea")},
        {18, QStringLiteral("char")},          {19, QStringLiteral("name")},
        {20, QStringLiteral("int8")},          {21, QStringLiteral("int2")},
        {23, QStringLiteral("int4")},          {24, QStringLiteral("regproc")},
        {25, QStringLiteral("text")},          {26, QStringLiteral("oid")},
        {114, QStringLiteral("json")},         {142, QStringLiteral("xml")},
        {650, QStringLiteral("cidr")},         {700, QStringLiteral("float4")},
        {701, QStringLiteral("float8")},       {705, QStringLiteral("unknown")},
        {790, QStringLiteral("money")},        {829, QStringLiteral("macaddr")},
        {869, QStringLiteral("inet")},         {1042, QStringLiteral("bpchar")},
        {1043, QStringLiteral("varchar")},     {1082, QStringLiteral("date")},
        {1083, QStringLiteral("time")},        {1114, QStringLiteral("timestamp")},
        {1184, QStringLiteral("timestamptz")}, {1186, QStringLiteral("interval")},
        {1266, QStringLiteral("timetz")},      {1560, QStringLiteral("bit")},
        {1562, QStringLiteral("varbit")},      {1700, QStringLiteral("numeric")},
        {2249, QStringLiteral("record")},      {2950, QStringLiteral("uuid")},
        {3802, QStringLiteral("jsonb")},
    };
    return names;
}

// libpq's messages end in a line break.
QString trimmedMessage(const char* message)
{
    QString text = QString::fromUtf8(message ? message : "");
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// "ERROR: message", with the server's detail and hint on lines of their own; libpq's own text when the
// failure did not come from the server.
QString describeFailure(const PGresult* result, const PGconn* connection)
{
    const char* severity = result ? PQresultErrorField(result, PG_DIAG_SEVERITY) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!severity || !primary) {
        const QString fromResult = result ? trimmedMessage(PQresultErrorMessage(result)) : QString();
        return fromResult.isEmpty() ? trimmedMessage(PQerrorMessage(connection)) : fromResult;
    }
    QString text = QString::fromUtf8(severity) + QStringLiteral(": ") + QString::fromUtf8(primary);
    if (const char* detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
        text += QStringLiteral("\nDETAIL: ") + QString::fromUtf8(detail);
    if (const char* hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT))
        text += QStringLiteral("\nHINT: ") + QString::fromUtf8(hint);
    return text;
}

// What the failure means is decided by the SQLSTATE, and by libpq's own state where it has no code: a
// failure after which libpq has no connection is a lost connection whatever its words say, and one after
// which it still has the connection is not. The words are never read: they may quote the statement.
DatabaseError statementError(const PGresult* result, const PGconn* connection, const QString& sql)
{
    const QString detail = describeFailure(result, connection);
    const char* code = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString sqlState = QString::fromLatin1(code ? code : "");
    const QString message = driverName + QStringLiteral(" query failed: ") + detail;
    if (PQstatus(connection) == CONNECTION_BAD)
        return DatabaseError::connectionLost(message).withCode(sqlState, 0);
    // The server counts characters from 1; the editor counts UTF-16 units from 0.
    std::optional<qsizetype> position;
    if (const char* field = result ? PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION) : nullptr) {
        qsizetype characters = QByteArray(field).toLongLong() - 1;
        qsizetype offset = 0;
        while (characters > 0 && offset < sql.size()) {
            offset += sql.at(offset).isHighSurrogate() ? 2 : 1;
            --characters;
        }
        if (characters == 0)
            position = offset;
    }
    return libraryFailure(DatabaseKind::postgresql, message, sqlState, 0).atPosition(position);
}

// --- cell decoding ------------------------------------------------------------------------------------

// Dates, times and numerics are kept as the server writes them: its text is exact (a fraction of a second,
// a zone, every digit, infinity) and, as an untyped literal, names exactly the same value again.
enum class Decoding { text, integer, real, bytea, boolean, uuid };

Decoding decodingOf(Oid type)
{
    switch (type) {
    case int2Oid:
    case int4Oid:
    case int8Oid:
        return Decoding::integer;
    case float4Oid:
    case float8Oid:
        return Decoding::real;
    case byteaOid:
        return Decoding::bytea;
    case boolOid:
        return Decoding::boolean;
    case uuidOid:
        return Decoding::uuid;
    default:
        return Decoding::text;
    }
}

// The value of each hexadecimal digit, -1 for any other byte: one load per digit.
constexpr std::array<signed char, 256> hexDigits = [] {
    std::array<signed char, 256> digits{};
    for (int c = 0; c < 256; ++c)
        digits[size_t(c)] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                                            : -1);
    return digits;
}();

// Sets one cell; false when the text does not decode as its type says. `scratch` is working space that
// outlives the call, so decoding a column of bytes allocates once, not once per cell.
bool decodeCell(ResultSetBuilder& builder, int column, Decoding decoding, const char* text, qsizetype size,
                std::vector<char>& scratch)
{
    switch (decoding) {
    case Decoding::text:
        builder.setText(column, text, size);
        return true;
    case Decoding::integer: {
        qint64 value = 0;
        const auto [end, error] = std::from_chars(text, text + size, value);
        if (error != std::errc() || end != text + size)
            return false;
        builder.setInteger(column, value);
        return true;
    }
    case Decoding::real: {
        double value = 0;
        const auto [end, error] = std::from_chars(text, text + size, value);
        if (error != std::errc() || end != text + size)
            return false;
        builder.setDouble(column, value);
        return true;
    }
    case Decoding::bytea: {
        if (size >= 2 && text[0] == '\\' && text[1] == 'x') {
            if (size % 2 != 0)
                return false;
            scratch.resize(size_t(size / 2 - 1));
            const auto* hex = reinterpret_cast<const unsigned char*>(text) + 2;
            int invalid = 0;
            for (size_t out = 0; out < scratch.size(); ++out, hex += 2) {
                const int high = hexDigits[hex[0]];
                const int low = hexDigits[hex[1]];
                invalid |= high | low; // negative once any digit was not one
                scratch[out] = char(high << 4 | low);
            }
            if (invalid < 0)
                return false;
            builder.setBlob(column, scratch.data(), qsizetype(scratch.size()));
            return true;
        }
        // The older escape output, should the server be set to it.
        size_t length = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
        if (!bytes)
            return false;
        builder.setBlob(column, bytes, qsizetype(length));
        PQfreemem(bytes);
        return true;
    }
    case Decoding::boolean:
        if (size == 1 && text[0] == 't') {
            builder.setText(column, "true", 4);
            return true;
        }
        if (size == 1 && text[0] == 'f') {
            builder.setText(column, "false", 5);
            return true;
        }
        return false;
    case Decoding::uuid: {
        if (size != 36)
            return false;
        char lower[36];
        for (int i = 0; i < 36; ++i)
            lower[i] = char(text[i] >= 'A' && text[i] <= 'F' ? text[i] - 'A' + 'a' : text[i]);
        builder.setText(column, lower, 36);
        return true;
    }
    }
    return false;
}

// Decodes row `row` of `result` into the builder; a cell that does not decode as its type says becomes
// unknown.
void appendRow(ResultSetBuilder& builder, const PGresult* result, int row, const QList<ColumnInfo>& columns,
               const std::vector<Decoding>& decodings, std::vector<char>& scratch)
{
    builder.beginRow();
    const int columnCount = int(columns.size());
    for (int column = 0; column < columnCount; ++column) {
        if (PQgetisnull(result, row, column)) {
            builder.setNull(column);
            continue;
        }
        const char* text = PQgetvalue(result, row, column);
        const int size = PQgetlength(result, row, column);
        // What does not decode as its type says keeps the server's exact text: never a placeholder that
        // could be written back.
        if (!decodeCell(builder, column, decodings[size_t(column)], text, size, scratch))
            builder.setText(column, text, size);
    }
}

} // namespace

PostgreSQLDriver::PostgreSQLDriver(SSHTunnelOptions sshOptions)
    : m_sshOptions(std::move(sshOptions))
{}

PostgreSQLDriver::~PostgreSQLDriver() = default;

template <typename Work>
std::invoke_result_t<Work> PostgreSQLDriver::operation(Work&& work)
{
    const auto drop = [this] { dropConnection(); };
    return m_calls.run(std::forward<Work>(work), drop);
}

PGconn* PostgreSQLDriver::openConnection() const
{
    // A connection closed because it was lost stays lost for every later call, whichever call noticed.
    if (!m_connection)
        throw m_lostBecause ? *m_lostBecause : DatabaseError::notConnected();
    return m_connection.get();
}

void PostgreSQLDriver::connect(const ConnectionConfig& config)
{
    if (config.kind != DatabaseKind::postgresql)
        throw DatabaseError::unsupported(config.kind);
    const auto missing = [](const std::optional<QString>& text) { return !text || text->isEmpty(); };
    // A service names what is left out; libpq says what it still lacks.
    const std::optional<QString> service = config.libpqParameter(QStringLiteral("service"));
    if (!service && (missing(config.host) || missing(config.database) || missing(config.user)))
        throw DatabaseError::connectionFailed(
            QStringLiteral("PostgreSQL host, database, and user are required."));
    if (config.ssh && missing(config.host))
        throw DatabaseError::connectionFailed(QStringLiteral(
            "PostgreSQL connection failed: an SSH tunnel needs the host as the SSH host sees it; "
            "fill in the host field as well as the service."));

    operation([&] {
        dropConnection();
        m_lostBecause.reset();
        // The host field may list hosts as libpq does ("a,b:5433"): libpq gets its host and port lists.
        const std::optional<QList<ServerHost>> hosts =
            missing(config.host) ? std::optional(QList<ServerHost>{}) : parsedServerHosts(*config.host);
        if (!hosts || (hosts->isEmpty() && !service))
            throw DatabaseError::connectionFailed(
                QStringLiteral("PostgreSQL connection failed: a port in the host field is not a port number "
                               "from 1 to 65535."));
        if (hosts->size() > 1 && config.ssh)
            throw DatabaseError::connectionFailed(
                QStringLiteral("PostgreSQL connection failed: an SSH tunnel reaches one host; list only one "
                               "in the host field."));
        ConnectionConfig tunnelled = config;
        if (!hosts->isEmpty()) {
            tunnelled.host = hosts->first().host;
            if (hosts->first().port)
                tunnelled.port = *hosts->first().port;
        }
        std::shared_ptr<SSHTunnel> tunnel = openSSHTunnel(tunnelled, m_sshOptions, 5432);
        QStringList hostNames;
        QStringList portNumbers;
        for (const ServerHost& entry : *hosts) {
            hostNames.append(entry.host);
            // With a service, a port left out is the service's.
            const std::optional<qint64> entryPort =
                entry.port ? std::optional<qint64>(*entry.port)
                           : (service ? config.port : std::optional(config.port.value_or(5432)));
            portNumbers.append(tunnel      ? QString::number(tunnel->localPort())
                               : entryPort ? QString::number(*entryPort)
                                           : QString());
        }
        const QByteArray host = hostNames.join(QLatin1Char(',')).toUtf8();
        // A list of nothing but empty entries would be a list of default ports, over the service's own.
        const bool anyPort = std::any_of(portNumbers.cbegin(), portNumbers.cend(),
                                         [](const QString& text) { return !text.isEmpty(); });
        const QByteArray port = anyPort ? portNumbers.join(QLatin1Char(',')).toUtf8()
                                : service && hosts->isEmpty() && config.port
                                    ? QByteArray::number(*config.port)
                                    : QByteArray();
        const QByteArray targetSession = nameOf(config.targetSession).toUtf8();
        const QByteArray user = config.user.value_or(QString()).toUtf8();
        const QByteArray database = config.database.value_or(QString()).toUtf8();
        // The command runs again on every connect: the tokens it hands out last minutes, not a session.
        QByteArray password =
            config.passwordCommand
                ? runPasswordCommand(
                      *config.passwordCommand,
                      std::chrono::seconds(std::max<qint64>(config.passwordCommandTimeoutSeconds, 1)),
                      QStringLiteral("PostgreSQL connection failed: "))
            : config.password ? config.password->toUtf8()
                              : QByteArray();
        const auto forgetPassword = qScopeGuard([&] { password.fill('\0'); });
        const bool hasPassword = config.passwordCommand || config.password;
        // Without a bound, a host that drops packets holds the connect until the system gives up on TCP.
        const qint64 timeoutSeconds = std::max<qint64>(config.connectTimeoutSeconds, 1);
        const QByteArray timeout = QByteArray::number(timeoutSeconds);
        // No startup options: a connection pooler refuses them (see setUpSession).
        // The application name lets the server's administrator tell this program's sessions apart
        // (pg_stat_activity, the server log).
        std::vector<const char*> keywords{"client_encoding", "connect_timeout", "application_name"};
        std::vector<const char*> values{"UTF8", timeout.constData(), "Tabulon"};
        // Only what is given: an empty value would stand in for the service's own.
        for (const auto& [keyword, value] : {std::pair{"host", &host}, std::pair{"port", &port},
                                             std::pair{"user", &user}, std::pair{"dbname", &database}}) {
            if (value->isEmpty())
                continue;
            keywords.push_back(keyword);
            values.push_back(value->constData());
        }
        const QByteArray keepAliveIdle = QByteArray::number(qint64(detail::TcpKeepAlive::idle.count()));
        const QByteArray keepAliveInterval =
            QByteArray::number(qint64(detail::TcpKeepAlive::interval.count()));
        const QByteArray keepAliveCount = QByteArray::number(detail::TcpKeepAlive::count);
        for (const auto& [keyword, value] :
             {std::pair{"keepalives", "1"}, std::pair{"keepalives_idle", keepAliveIdle.constData()},
              std::pair{"keepalives_interval", keepAliveInterval.constData()},
              std::pair{"keepalives_count", keepAliveCount.constData()}}) {
            keywords.push_back(keyword);
            values.push_back(value);
        }
        // Through a tunnel the connection goes to its loopback end, while the host name stays what the
        // server's certificate is checked against.
        if (tunnel) {
            keywords.push_back("hostaddr");
            values.push_back("127.0.0.1");
        }
        keywords.push_back("target_session_attrs");
        values.push_back(targetSession.constData());
        // "options", "service" and Kerberos's "gssencmode" and "krbsrvname", as written; the names were
        // checked when the URL or the profile was read. libpq asks for Kerberos (GSSAPI) itself when the
        // server wants it.
        std::vector<QByteArray> extras;
        extras.reserve(2 * std::size_t(config.libpqParameters.size()));
        for (const auto& [name, value] : config.libpqParameters) {
            if (name != QLatin1String("options") && name != QLatin1String("service") &&
                name != QLatin1String("gssencmode") && name != QLatin1String("krbsrvname"))
                continue;
            extras.push_back(name.toUtf8());
            extras.push_back(value.toUtf8());
            keywords.push_back(extras[extras.size() - 2].constData());
            values.push_back(extras.back().constData());
        }
        // Without one, libpq looks in the password file (~/.pgpass or PGPASSFILE), then the service's.
        if (hasPassword) {
            keywords.push_back("password");
            values.push_back(password.constData());
        }
        // TLS as the connection asks: libpq's own modes, checked against the given CA (its default file
        // otherwise), with a client certificate for servers that want one.
        const QByteArray sslmode = nameOf(config.tls.mode).toUtf8();
        const QByteArray caFile = QFile::encodeName(config.tls.caFile.value_or(QString()));
        const QByteArray certificateFile = QFile::encodeName(config.tls.certificateFile.value_or(QString()));
        const QByteArray keyFile = QFile::encodeName(config.tls.keyFile.value_or(QString()));
        keywords.push_back("sslmode");
        values.push_back(sslmode.constData());
        const auto file = [&](const char* keyword, const QByteArray& path) {
            if (path.isEmpty())
                return;
            keywords.push_back(keyword);
            values.push_back(path.constData());
        };
        file("sslrootcert", caFile);
        file("sslcert", certificateFile);
        file("sslkey", keyFile);
        keywords.push_back(nullptr);
        values.push_back(nullptr);
        // expand_dbname 0: a database name is only ever a name, never a connection string.
        const auto started = std::chrono::steady_clock::now();
        detail::PGConnectionHandle connection(PQconnectdbParams(keywords.data(), values.data(), 0));
        if (!connection)
            throw DatabaseError::connectionFailed(
                QStringLiteral("PostgreSQL connection failed: out of memory"));
        if (PQstatus(connection.get()) != CONNECTION_OK) {
            if (const std::optional<QString> refused = tunnel ? tunnel->forwardingError() : std::nullopt)
                throw SSHTunnelError::forwardingFailed(config.ssh->host, config.ssh->port, *refused);
            // libpq gives a time-out no code of its own: the time spent tells it.
            if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeoutSeconds))
                throw DatabaseError::hostUnreachable(
                    driverName,
                    config.host.value_or(service ? QStringLiteral("service ") + *service : QString()),
                    config.port.value_or(5432), timeoutSeconds);
            // Opening the connection is the first half of the connection test, and fails like it. A
            // connection that never opened was not lost, whatever libpq's words (which may name the
            // user's database) say.
            throw DatabaseError::connectionFailed(QStringLiteral("PostgreSQL connection failed: ") +
                                                  driverName + QStringLiteral(" query failed: ") +
                                                  trimmedMessage(PQerrorMessage(connection.get())));
        }
        // Notices (a RAISE NOTICE, a cascading drop) would otherwise go to the standard error stream.
        PQsetNoticeProcessor(
            connection.get(), [](void*, const char*) {}, nullptr);
        detail::PGCancelHandle canceller = detail::makeCancelHandle(connection.get());
        m_serverVersion = PQserverVersion(connection.get());
        // Which of the listed hosts libpq settled on; through a tunnel only one host is ever listed.
        m_reachedHost.reset();
        if (hosts->size() > 1) {
            const QString reached = QString::fromUtf8(PQhost(connection.get()));
            m_reachedHost =
                (reached.contains(QLatin1Char(':')) ? QLatin1Char('[') + reached + QLatin1Char(']')
                                                    : reached) +
                QLatin1Char(':') + QString::fromUtf8(PQport(connection.get()));
        }
        m_clientEncoding = QByteArray(PQparameterStatus(connection.get(), "server_encoding")) == "SQL_ASCII"
                               ? QByteArrayLiteral("SQL_ASCII")
                               : QByteArrayLiteral("UTF8");
        setServerSessionID(PQbackendPID(connection.get()));
        setServerVersion(PQserverVersion(connection.get()));
        m_connection = std::move(connection);
        m_calls.setConnected(true, [&] {
            m_canceller = std::move(canceller);
            m_tunnel = std::move(tunnel);
        });
        setReadOnly(config.readOnly);
        try {
            setUpSession();
        } catch (const DatabaseError& failure) {
            dropConnection();
            throw DatabaseError::connectionFailed(QStringLiteral("PostgreSQL connection failed: ") +
                                                  failure.description())
                .withCodeOf(failure);
        }
    });
}

void PostgreSQLDriver::readServerWrites(const PGresult* result, int column)
{
    const bool ready = PQntuples(result) == 1 && PQnfields(result) >= column + 2;
    const bool standby = ready && QByteArray(PQgetvalue(result, 0, column)) == "true";
    // Safe mode itself keeps this session from writing; only the server's own setting is told here.
    const bool readOnly = ready && !isReadOnly() && QByteArray(PQgetvalue(result, 0, column + 1)) == "on";
    setServerWrites(standby    ? ServerWrites::standby
                    : readOnly ? ServerWrites::readOnly
                               : ServerWrites::allowed);
}

void PostgreSQLDriver::dropConnection()
{
    setReadOnly(false);
    setServerSessionID(0);
    setServerWrites(ServerWrites::allowed);
    std::shared_ptr<SSHTunnel> tunnel;
    m_calls.setConnected(false, [&] {
        m_canceller.reset();
        tunnel = std::move(m_tunnel);
    });
    // A cancel request still on its way goes out before the connection it cancels closes: a pooler
    // between the two must never see them cross.
    m_calls.awaitSent(detail::ServerCalls::sendLimit);
    // The connection says goodbye through the tunnel before the tunnel closes.
    m_connection.reset();
    tunnel.reset();
    m_typeNames.clear();
}

void PostgreSQLDriver::disconnect()
{
    dropConnection();
    m_lostBecause.reset();
}

void PostgreSQLDriver::cancelCurrentQuery()
{
    m_calls.requestCancel([&](bool running) {
        if (!running || !m_canceller)
            return;
        // PQcancel opens a connection of its own to the server; the caller (the interface thread) must
        // not wait for that. The worker closes the connection only once the request has gone out.
        m_calls.sendAside([canceller = m_canceller, tunnel = m_tunnel] {
            char error[256];
            PQcancel(canceller.get(), error, sizeof error);
        });
    });
}

void PostgreSQLDriver::stopStatement()
{
    m_calls.requestStop([&] {
        if (!m_canceller)
            return;
        // The operation running now is the one that ends as number `ended + 1`.
        const std::shared_ptr<const std::atomic<quint64>> ended = m_calls.operationsEnded();
        m_calls.sendAside([canceller = m_canceller, tunnel = m_tunnel, ended, running = ended->load()] {
            // A request that reaches the server before it has taken the statement up is ignored there:
            // asked again while that statement still runs.
            const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (ended->load() == running && std::chrono::steady_clock::now() < giveUpAt) {
                char error[256];
                PQcancel(canceller.get(), error, sizeof error);
                for (int step = 0; step < 25 && ended->load() == running; ++step)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (OwnedThreads::isEnding())
                    return;
            }
        });
    });
}

std::unique_ptr<DatabaseDriver> PostgreSQLDriver::makeCompanion(const ConnectionConfig&) const
{
    return std::make_unique<PostgreSQLDriver>(m_sshOptions);
}

// --- bulk copy ----------------------------------------------------------------------------------------

namespace {

// Rows are handed to libpq this much at a time, and one COPY statement carries at most about this much:
// the server reports a refused row only at the statement's end, so the rows sent after it stay few.
constexpr qsizetype copySendBytes = 256 * 1024;
constexpr qsizetype copyStatementBytes = 16 * 1024 * 1024;

// COPY's text format: a backslash, the line and field separators and NUL are written as escapes, every
// other byte as it is (the connection's encoding).
void appendCopyText(QByteArray& out, const QByteArray& bytes)
{
    const char* run = bytes.constData();
    const char* const end = run + bytes.size();
    for (const char* at = run; at != end; ++at) {
        const char* escape = nullptr;
        switch (*at) {
        case '\\':
            escape = "\\\\";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        case '\0':
            escape = "\\000";
            break;
        default:
            continue;
        }
        out.append(run, at - run);
        out.append(escape);
        run = at + 1;
    }
    out.append(run, end - run);
}

// One field: the text the INSERT's literal of the value gives the column, NULL as COPY's \N.
void appendCopyField(QByteArray& out, const DBValue& value)
{
    switch (value.kind()) {
    case DBValue::Kind::Null:
        out.append("\\N");
        return;
    case DBValue::Kind::Integer:
        out.append(QByteArray::number(value.integerValue()));
        return;
    case DBValue::Kind::Double: {
        const double d = value.doubleValue();
        if (std::isnan(d))
            out.append("NaN");
        else if (std::isinf(d))
            out.append(d > 0 ? "Infinity" : "-Infinity");
        else
            out.append(shortestDoubleText(d).toLatin1());
        return;
    }
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown:
        appendCopyText(out, textBytes(value.textValue()));
        return;
    case DBValue::Kind::Blob:
        // bytea's hexadecimal input, its backslash escaped for COPY.
        out.append("\\\\x");
        out.append(value.blobValue().toHex());
        return;
    }
}

// The row of the statement (from 1) that COPY's context names: "COPY items, line 3, column qty: …". The
// relation's name comes first in every wording; the first number after it is the line.
std::optional<qint64> copyLine(const PGresult* result, const QString& relation)
{
    const char* field = result ? PQresultErrorField(result, PG_DIAG_CONTEXT) : nullptr;
    if (!field)
        return std::nullopt;
    for (const QString& line : QString::fromUtf8(field).split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("COPY ")))
            continue;
        qsizetype at = line.indexOf(relation, 5);
        if (at < 0)
            return std::nullopt;
        at += relation.size();
        while (at < line.size() && !line.at(at).isDigit())
            ++at;
        qsizetype digits = at;
        while (digits < line.size() && line.at(digits).isDigit())
            ++digits;
        bool read = false;
        const qint64 number = line.mid(at, digits - at).toLongLong(&read);
        return read && number > 0 ? std::optional<qint64>(number) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// The rows of an import as a run of COPY ... FROM STDIN statements, each ended (and its answer read) once
// it carries copyStatementBytes. Every call on the connection is a driver operation, so the driver's
// cancel interrupts a copy like any statement.
class PostgreSQLCopyInserter final : public RowInserter {
public:
    PostgreSQLCopyInserter(PostgreSQLDriver& driver, QByteArray statement, QString relation,
                           qsizetype columns)
        : m_driver(driver)
        , m_statement(std::move(statement))
        , m_relation(std::move(relation))
        , m_columns(columns)
    {
        m_buffer.reserve(copySendBytes + 64 * 1024);
    }

    // A copy left open (the import failed or was cancelled) is abandoned: the server discards its rows
    // and the caller's transaction, which it aborts, is rolled back next.
    ~PostgreSQLCopyInserter() override
    {
        if (!m_copying || !m_driver.m_connection)
            return;
        PGconn* connection = m_driver.m_connection.get();
        if (PQputCopyEnd(connection, "the import stopped") == 1)
            while (PGresult* raw = PQgetResult(connection))
                detail::PGResultHandle discarded(raw);
    }

    void insert(const QList<DBValue>& values) override
    {
        if (values.size() != m_columns)
            throw DatabaseError::queryFailed(
                QStringLiteral("%1 values for %2 columns.").arg(values.size()).arg(m_columns));
        for (qsizetype index = 0; index < values.size(); ++index) {
            if (index > 0)
                m_buffer.append('\t');
            appendCopyField(m_buffer, values[index]);
        }
        m_buffer.append('\n');
        ++m_rowsGiven;
        if (m_buffer.size() >= copySendBytes)
            m_driver.operation([&] { send(); });
        if (m_copying && m_statementBytes >= copyStatementBytes)
            m_driver.operation([&] { endStatement(); });
    }

    void finish() override
    {
        if (m_copying || !m_buffer.isEmpty())
            m_driver.operation([&] {
                send();
                endStatement();
            });
    }

    std::optional<qint64> refusedRow() const override { return m_refusedRow; }

private:
    void send()
    {
        PGconn* connection = m_driver.openConnection();
        if (!m_copying) {
            m_driver.ensureSessionSettings();
            detail::PGResultHandle result(PQexec(connection, m_statement.constData()));
            if (!result || PQresultStatus(result.get()) != PGRES_COPY_IN)
                throw statementError(result.get(), connection, QString::fromUtf8(m_statement));
            m_copying = true;
            m_statementFirstRow = m_rowsSent;
            m_statementBytes = 0;
        }
        if (m_buffer.isEmpty())
            return;
        if (PQputCopyData(connection, m_buffer.constData(), int(m_buffer.size())) != 1)
            throw statementError(nullptr, connection, QString::fromUtf8(m_statement));
        m_statementBytes += m_buffer.size();
        m_rowsSent = m_rowsGiven;
        m_buffer.clear();
    }

    void endStatement()
    {
        PGconn* connection = m_driver.openConnection();
        m_copying = false;
        m_statementBytes = 0;
        if (PQputCopyEnd(connection, nullptr) != 1)
            throw statementError(nullptr, connection, QString::fromUtf8(m_statement));
        detail::PGResultHandle failure;
        while (PGresult* raw = PQgetResult(connection)) {
            detail::PGResultHandle result(raw);
            if (!failure && PQresultStatus(raw) != PGRES_COMMAND_OK)
                failure = std::move(result);
        }
        if (!failure)
            return;
        const std::optional<qint64> line = copyLine(failure.get(), m_relation);
        m_refusedRow = line ? m_statementFirstRow + *line - 1 : -1;
        throw statementError(failure.get(), connection, QString::fromUtf8(m_statement));
    }

    PostgreSQLDriver& m_driver;
    const QByteArray m_statement;
    const QString m_relation;
    const qsizetype m_columns;
    QByteArray m_buffer;            // rows not yet handed to libpq
    bool m_copying = false;         // a COPY statement is open
    qint64 m_rowsGiven = 0;         // rows given to insert()
    qint64 m_rowsSent = 0;          // of those, handed to libpq
    qint64 m_statementFirstRow = 0; // the open statement's first row
    qsizetype m_statementBytes = 0;
    std::optional<qint64> m_refusedRow;
};

// --- rows as COPY's text ------------------------------------------------------------------------------

namespace {

// COPY's text format back to the field's bytes: a backslash escapes the next character (b, f, n, r, t, v
// name control characters; digits an octal byte; x a hexadecimal one).
void appendCopyUnescaped(QByteArray& out, const char* field, const char* end)
{
    const char* run = field;
    for (const char* at = field; at != end;) {
        at = static_cast<const char*>(std::memchr(at, '\\', size_t(end - at)));
        if (!at)
            break;
        out.append(run, at - run);
        ++at;
        if (at == end)
            break;
        const char c = *at++;
        switch (c) {
        case 'b':
            out.append('\b');
            break;
        case 'f':
            out.append('\f');
            break;
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        case 't':
            out.append('\t');
            break;
        case 'v':
            out.append('\v');
            break;
        case 'x': {
            int value = 0;
            int digits = 0;
            while (digits < 2 && at != end && hexDigits[static_cast<unsigned char>(*at)] >= 0) {
                value = value * 16 + hexDigits[static_cast<unsigned char>(*at)];
                ++at;
                ++digits;
            }
            if (digits == 0)
                out.append('x');
            else
                out.append(char(value));
            break;
        }
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                for (int digits = 1; digits < 3 && at != end && *at >= '0' && *at <= '7'; ++digits, ++at)
                    value = value * 8 + (*at - '0');
                out.append(char(value));
            } else {
                out.append(c);
            }
        }
        run = at;
    }
    out.append(run, end - run);
}

// Turns the field's bytes, just appended to `rows` from `start`, into the text its value has as the
// driver decodes it (see decodeCell), and commits it.
void commitCopyField(TextRows& rows, qsizetype start, Decoding decoding, std::vector<char>& scratch)
{
    QByteArray& bytes = rows.bytes();
    const char* text = bytes.constData() + start;
    const qsizetype size = bytes.size() - start;
    switch (decoding) {
    case Decoding::text:
        break;
    case Decoding::integer: {
        qint64 value = 0;
        const auto [end, error] = std::from_chars(text, text + size, value);
        if (error != std::errc() || end != text + size)
            break;
        // The digits as the driver's value would give them (the server's own are the same).
        char digits[24];
        const auto written = std::to_chars(digits, digits + sizeof digits, value);
        bytes.resize(start);
        bytes.append(digits, written.ptr - digits);
        rows.commit(DBValue::Kind::Integer);
        return;
    }
    case Decoding::real: {
        double value = 0;
        const auto [end, error] = std::from_chars(text, text + size, value);
        if (error != std::errc() || end != text + size)
            break;
        bytes.resize(start);
        if (std::isnan(value))
            bytes.append("NaN");
        else if (std::isinf(value))
            bytes.append(value > 0 ? "Infinity" : "-Infinity");
        else
            appendShortestDoubleText(bytes, value);
        rows.commit(DBValue::Kind::Double);
        return;
    }
    case Decoding::bytea: {
        if (size >= 2 && text[0] == '\\' && text[1] == 'x') {
            if (size % 2 != 0)
                break;
            bool hex = true;
            for (qsizetype at = start + 2; at < bytes.size(); ++at) {
                const int digit = hexDigits[static_cast<unsigned char>(bytes[at])];
                if (digit < 0) {
                    hex = false;
                    break;
                }
                if (digit >= 10)
                    bytes[at] = char('a' + digit - 10);
            }
            if (!hex)
                break;
            rows.commit(DBValue::Kind::Blob);
            return;
        }
        // The older escape output, should the server be set to it.
        scratch.assign(text, text + size);
        scratch.push_back('\0');
        size_t length = 0;
        unsigned char* decoded =
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(scratch.data()), &length);
        if (!decoded)
            break;
        bytes.resize(start);
        bytes.append("\\x");
        bytes.append(
            QByteArray::fromRawData(reinterpret_cast<const char*>(decoded), qsizetype(length)).toHex());
        PQfreemem(decoded);
        rows.commit(DBValue::Kind::Blob);
        return;
    }
    case Decoding::boolean:
        if (size == 1 && (text[0] == 't' || text[0] == 'f')) {
            const bool value = text[0] == 't';
            bytes.resize(start);
            bytes.append(value ? "true" : "false");
        }
        break;
    case Decoding::uuid:
        if (size == 36)
            for (qsizetype at = start; at < bytes.size(); ++at)
                if (bytes[at] >= 'A' && bytes[at] <= 'F')
                    bytes[at] = char(bytes[at] - 'A' + 'a');
        break;
    }
    rows.commit(DBValue::Kind::Text);
}

// The statement as the source of COPY (...) TO STDOUT: its text without a trailing ";", when the
// parentheses around it can hold nothing but it. A bracket the statement closes that it did not open, or
// a string, name or comment left open, would let its text reach past them and change what COPY does.
std::optional<QString> copySource(const QString& sql)
{
    const SqlLexer lexer(DatabaseKind::postgresql);
    const QList<SqlStatement> statements = lexer.statements(sql);
    if (statements.size() != 1)
        return std::nullopt;
    int depth = 0;
    for (const SqlToken& token : lexer.tokens(sql)) {
        if (token.unterminated)
            return std::nullopt;
        if (token.kind != SqlToken::Kind::punctuation)
            continue;
        for (qsizetype at = token.start; at < token.end(); ++at) {
            if (sql.at(at) == QLatin1Char('('))
                ++depth;
            else if (sql.at(at) == QLatin1Char(')') && --depth < 0)
                return std::nullopt;
        }
    }
    if (depth != 0)
        return std::nullopt;
    return statements.first().text(sql);
}

} // namespace

bool PostgreSQLDriver::queryTexts(const QString& sql, qsizetype batchBytes,
                                  const std::function<void(const QList<ColumnInfo>&)>& describe,
                                  const std::function<bool(const TextRows&)>& consume)
{
    if (!isReadOnlyQuery(sql))
        throw DatabaseError::readOnlyViolation();
    const std::optional<QString> source = copySource(sql);
    // Bytes that are not UTF-8 (a SQL_ASCII database) are shown through the values' escapes.
    if (!source || m_clientEncoding != "UTF8")
        return false;
    operation([&] {
        ensureSessionSettings();
        readOnlyInSafeMode(
            [&] { copiedTexts(source->toUtf8(), std::max<qsizetype>(batchBytes, 1), describe, consume); });
    });
    return true;
}

void PostgreSQLDriver::copiedTexts(const QByteArray& sql, qsizetype batchBytes,
                                   const std::function<void(const QList<ColumnInfo>&)>& describe,
                                   const std::function<bool(const TextRows&)>& consume)
{
    PGconn* connection = openConnection();
    // The columns from the statement's description (parsed, never run), then its rows through COPY: the
    // server writes them as text, a row at a time, without a result per row.
    const detail::PGResultHandle prepared(PQprepare(connection, "", sql.constData(), 0, nullptr));
    if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
        throw statementError(prepared.get(), connection, QString::fromUtf8(sql));
    const detail::PGResultHandle described(PQdescribePrepared(connection, ""));
    if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK)
        throw statementError(described.get(), connection, QString::fromUtf8(sql));
    const int columnCount = PQnfields(described.get());
    QStringList names;
    QList<Oid> unknownTypes;
    for (int column = 0; column < columnCount; ++column) {
        names.append(QString::fromUtf8(PQfname(described.get(), column)));
        const Oid type = PQftype(described.get(), column);
        if (!builtinTypeNames().contains(type) && !m_typeNames.contains(type) && !unknownTypes.contains(type))
            unknownTypes.append(type);
    }
    if (!unknownTypes.isEmpty())
        loadTypeNames(unknownTypes);
    names = uniqueColumnNames(names);
    QList<ColumnInfo> columns;
    std::vector<Decoding> decodings;
    for (int column = 0; column < columnCount; ++column) {
        const Oid type = PQftype(described.get(), column);
        columns.append(ColumnInfo{names.at(column), typeName(type), false, true});
        decodings.push_back(decodingOf(type));
    }
    describe(columns);

    const QByteArray copy = "COPY (" + sql + "\n) TO STDOUT";
    if (!PQsendQueryParams(connection, copy.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
        throw statementError(nullptr, connection, QString::fromUtf8(sql));
    detail::PGResultHandle failure;
    PGresult* first = PQgetResult(connection);
    detail::PGResultHandle started(first);
    if (!first || PQresultStatus(first) != PGRES_COPY_OUT) {
        while (PGresult* raw = PQgetResult(connection))
            detail::PGResultHandle rest(raw);
        throw statementError(first, connection, QString::fromUtf8(sql));
    }
    TextRows rows(columnCount);
    std::vector<char> scratch;
    bool stopped = false;
    for (;;) {
        char* line = nullptr;
        const int length = PQgetCopyData(connection, &line, 0);
        if (length < 0)
            break; // -1: the rows are done; -2: a failure, which the result below tells
        const std::unique_ptr<char, decltype(&PQfreemem)> owned(line, &PQfreemem);
        if (stopped)
            continue;
        const char* end = line + length;
        if (end != line && end[-1] == '\n')
            --end;
        const char* field = line;
        for (int column = 0; column < columnCount; ++column) {
            const char* tab = column + 1 < columnCount
                                  ? static_cast<const char*>(std::memchr(field, '\t', size_t(end - field)))
                                  : nullptr;
            const char* fieldEnd = tab ? tab : end;
            if (fieldEnd - field == 2 && field[0] == '\\' && field[1] == 'N') {
                rows.appendNull();
            } else {
                const qsizetype start = rows.bytes().size();
                appendCopyUnescaped(rows.bytes(), field, fieldEnd);
                commitCopyField(rows, start, decodings[size_t(column)], scratch);
            }
            field = fieldEnd == end ? end : fieldEnd + 1;
        }
        if (rows.byteSize() >= batchBytes) {
            if (!consume(rows)) {
                stopped = true;
                // The rest is not wanted: the server stops its work, and what is on its way is dropped.
                if (PGcancel* cancel = PQgetCancel(connection)) {
                    char reason[256];
                    PQcancel(cancel, reason, sizeof reason);
                    PQfreeCancel(cancel);
                }
            }
            rows.clear();
        }
    }
    while (PGresult* raw = PQgetResult(connection)) {
        detail::PGResultHandle result(raw);
        if (PQresultStatus(raw) != PGRES_COMMAND_OK && !failure)
            failure = std::move(result);
    }
    if (stopped)
        return; // the cancel's own failure
    if (failure || PQstatus(connection) == CONNECTION_BAD)
        throw statementError(failure.get(), connection, QString::fromUtf8(sql));
    if (rows.rowCount() > 0)
        consume(rows);
}

std::unique_ptr<RowInserter> PostgreSQLDriver::rowInserter(const TableRef& table, const QStringList& columns)
{
    // Safe mode refuses the import's own statements as it always has.
    if (isReadOnly() || columns.isEmpty())
        return nullptr;
    // COPY writes plain tables (partitioned ones since 11) but passes by rules, which INSERT obeys.
    const QString kinds = m_serverVersion >= 110000 ? QStringLiteral("('r', 'p')") : QStringLiteral("('r')");
    const ResultSet target = query(QStringLiteral("SELECT c.relkind::text AS kind FROM pg_catalog.pg_class c "
                                                  "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                                                  "WHERE n.nspname = ") +
                                   quotedTextLiteral(table.schema) + QStringLiteral(" AND c.relname = ") +
                                   quotedTextLiteral(table.name) + QStringLiteral(" AND c.relkind IN ") +
                                   kinds + QStringLiteral(" AND NOT c.relhasrules"));
    if (target.rowCount() == 0)
        return nullptr;
    QStringList names;
    for (const QString& column : columns)
        names.append(quoteIdentifier(column));
    const QByteArray statement = (QStringLiteral("COPY ") + quoteIdentifier(table.schema) + QLatin1Char('.') +
                                  quoteIdentifier(table.name) + QStringLiteral(" (") +
                                  names.join(QStringLiteral(", ")) + QStringLiteral(") FROM STDIN"))
                                     .toUtf8();
    return std::make_unique<PostgreSQLCopyInserter>(*this, statement, table.name, columns.size());
}

std::optional<QString> PostgreSQLDriver::passwordVerifier(const QString& user, const QString& password)
{
    if (!m_connection)
        throw DatabaseError::notConnected();
    // Named, not the server's password_encryption: asking for it would cost a round trip. SCRAM from 10 on.
    const char* algorithm = m_serverVersion >= 100000 ? "scram-sha-256" : "md5";
    char* verifier = PQencryptPasswordConn(m_connection.get(), password.toUtf8().constData(),
                                           user.toUtf8().constData(), algorithm);
    if (!verifier)
        throw DatabaseError::queryFailed(QStringLiteral("The password could not be prepared: %1")
                                             .arg(QString::fromUtf8(PQerrorMessage(m_connection.get())).trimmed()));
    const QString text = QString::fromUtf8(verifier);
    PQfreemem(verifier);
    return text;
}

std::optional<qint64> PostgreSQLDriver::estimatedRowCount(const TableRef& table)
{
    // reltuples is -1 until the table was first vacuumed or analysed; views keep no count. Before 14 an
    // unknown count is 0: a table never vacuumed or analysed has no pages counted either (as the planner
    // reads it), and a partitioned table's own count is never kept.
    const QString estimate =
        m_serverVersion >= 140000
            ? QStringLiteral("c.reltuples::int8")
            : QStringLiteral("CASE WHEN c.relkind = 'p' OR (c.relpages = 0 AND c.reltuples = 0) THEN -1 "
                             "ELSE c.reltuples::int8 END");
    const ResultSet result =
        query(QStringLiteral("SELECT ") + estimate +
              QStringLiteral(" AS estimate FROM pg_catalog.pg_class c "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = ") +
              quotedTextLiteral(table.schema) + QStringLiteral(" AND c.relname = ") +
              quotedTextLiteral(table.name) + QStringLiteral(" AND c.relkind IN ('r', 'm', 'p')"));
    const auto value = result.rowCount() > 0 ? result.row(0).value(QStringLiteral("estimate")) : std::nullopt;
    if (!value || value->kind() != DBValue::Kind::Integer || value->integerValue() < 0)
        return std::nullopt;
    return value->integerValue();
}

QString PostgreSQLDriver::mutationLiteral(const DBValue& value) const
{
    return postgresqlMutationLiteral(value);
}

bool PostgreSQLDriver::isReadOnlyQuery(const QString& sql)
{
    return SqlLexer(DatabaseKind::postgresql).isSingleSelect(sql);
}

QString PostgreSQLDriver::limitedSQL(const QString& sql, std::optional<qint64> limit)
{
    // Not only SELECT: a WITH query (or any other read) without a LIMIT word gets one too.
    return appendedRowLimit(sql, limit, false);
}

QStringList PostgreSQLDriver::uniqueColumnNames(const QStringList& names)
{
    return Tabulon::uniqueColumnNames(names);
}

detail::PGResultHandle PostgreSQLDriver::exec(const QByteArray& sql)
{
    PGconn* connection = openConnection();
    // The extended protocol runs one statement at most, whatever the text holds.
    detail::PGResultHandle result(
        PQexecParams(connection, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw statementError(result.get(), connection, QString::fromUtf8(sql));
    return result;
}

ResultSet PostgreSQLDriver::query(const QString& sql, std::optional<qint64> limit)
{
    if (!isReadOnlyQuery(sql))
        throw DatabaseError::readOnlyViolation();
    return operation([&] {
        ensureSessionSettings();
        std::optional<ResultSet> rows;
        readOnlyInSafeMode([&] { rows.emplace(streamedResultSet(limitedSQL(sql, limit).toUtf8())); });
        return std::move(*rows);
    });
}

void PostgreSQLDriver::queryInBatches(const QString& sql, qsizetype batchRows,
                                      const std::function<bool(const ResultSet&)>& consume)
{
    if (!isReadOnlyQuery(sql))
        throw DatabaseError::readOnlyViolation();
    operation([&] {
        ensureSessionSettings();
        readOnlyInSafeMode(
            [&] { streamedResultSet(sql.toUtf8(), std::max<qsizetype>(batchRows, 1), &consume); });
    });
}

void PostgreSQLDriver::readOnlyInSafeMode(const std::function<void()>& read)
{
    if (!isReadOnly()) {
        read();
        return;
    }
    // In safe mode the server refuses every write as well, also one made by a function the SELECT calls.
    // Each read gets a read-only transaction of its own, as free SQL does: a session setting would not
    // follow this client from one server connection to the next behind a pooler, and would stay behind on
    // one for the pooler's other clients.
    exec("BEGIN READ ONLY");
    std::exception_ptr failure;
    try {
        read();
    } catch (...) {
        failure = std::current_exception();
    }
    endFreeTransaction();
    if (failure)
        std::rethrow_exception(failure);
}

QList<ResultSet> PostgreSQLDriver::catalogReads(const QStringList& statements)
{
    return operation([&] {
        ensureSessionSettings();
        QList<ResultSet> results;
        readOnlyInSafeMode([&] {
            PGconn* connection = openConnection();
            const QByteArray sql = statements.join(QStringLiteral(";\n")).toUtf8();
            if (PQsendQuery(connection, sql.constData()) != 1)
                throw statementError(nullptr, connection, QString::fromUtf8(sql));
            // Every result is read, also after a failure, so the connection is ready for the next call.
            std::optional<DatabaseError> failure;
            while (PGresult* raw = PQgetResult(connection)) {
                const detail::PGResultHandle result(raw);
                const ExecStatusType status = PQresultStatus(raw);
                if (status == PGRES_TUPLES_OK) {
                    if (!failure)
                        results.append(resultSet(raw));
                } else if (status != PGRES_COMMAND_OK && !failure) {
                    failure = statementError(raw, connection, QString::fromUtf8(sql));
                }
            }
            if (failure)
                throw *failure;
            if (results.size() != statements.size())
                throw DatabaseError::queryFailed(driverName + QStringLiteral(" query failed: ") +
                                                 QStringLiteral("the catalog gave fewer results than asked"));
        });
        return results;
    });
}

ResultSet PostgreSQLDriver::streamedResultSet(const QByteArray& sql, qsizetype batchRows,
                                              const std::function<bool(const ResultSet&)>* consume)
{
    PGconn* connection = openConnection();
    // Row by row (single-row mode): libpq never holds the whole result beside the one being built, which
    // halves the peak of a big result. The extended protocol runs one statement at most.
    if (!PQsendQueryParams(connection, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) ||
        !PQsetSingleRowMode(connection))
        throw statementError(nullptr, connection, QString::fromUtf8(sql));
    QList<Oid> unknownTypes;
    detail::PGResultHandle failure;
    ResultSet rows = receivedRows(unknownTypes, failure, batchRows, consume);
    // A server gone mid-statement shows as a bad connection only after the last result.
    if (failure)
        throw statementError(failure.get(), connection, QString::fromUtf8(sql));
    return withTypeNames(std::move(rows), unknownTypes);
}

ResultSet PostgreSQLDriver::receivedRows(QList<Oid>& unknownTypes, detail::PGResultHandle& failure,
                                         qsizetype batchRows,
                                         const std::function<bool(const ResultSet&)>* consume)
{
    PGconn* connection = openConnection();
    std::optional<ResultSetBuilder> builder;
    QList<ColumnInfo> columns;
    std::vector<Decoding> decodings;
    std::vector<char> scratch;
    qsizetype batched = 0; // rows in the batch being built
    bool stopped = false;  // the consumer wanted no more
    bool handedOver = false;
    while (PGresult* raw = PQgetResult(connection)) {
        detail::PGResultHandle result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        const bool describes = status == PGRES_SINGLE_TUPLE || (consume && status == PGRES_TUPLES_OK);
        if (describes && !builder && !failure && !stopped) {
            // From the first row, or for a batch of no rows from the closing result, which names them too.
            const int columnCount = PQnfields(raw);
            QStringList names;
            for (int column = 0; column < columnCount; ++column) {
                names.append(QString::fromUtf8(PQfname(raw, column)));
                const Oid type = PQftype(raw, column);
                if (!builtinTypeNames().contains(type) && !m_typeNames.contains(type) &&
                    !unknownTypes.contains(type))
                    unknownTypes.append(type);
            }
            names = uniqueColumnNames(names);
            for (int column = 0; column < columnCount; ++column) {
                const Oid type = PQftype(raw, column);
                columns.append(ColumnInfo{names.at(column), typeName(type), false, true});
                decodings.push_back(decodingOf(type));
            }
            builder.emplace(columns);
        }
        if (status == PGRES_SINGLE_TUPLE && !failure && !stopped) {
            appendRow(*builder, raw, 0, columns, decodings, scratch);
            if (consume && ++batched >= batchRows) {
                batched = 0;
                handedOver = true;
                if (!(*consume)(builder->finish())) {
                    stopped = true;
                    // The rest is not wanted: the server stops sending it, and what is on its way is
                    // read and dropped below.
                    if (PGcancel* cancel = PQgetCancel(connection)) {
                        char reason[256];
                        PQcancel(cancel, reason, sizeof reason);
                        PQfreeCancel(cancel);
                    }
                }
                builder.emplace(columns);
            }
        } else if (stopped) {
            continue; // the cancel's own failure, or the rows already sent
        } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_SINGLE_TUPLE &&
                   !failure) {
            failure = std::move(result);
        }
    }
    if (failure)
        return {};
    if (consume) {
        // The last, partial batch; an empty result still tells its columns.
        if (!stopped && builder && (batched > 0 || !handedOver))
            (*consume)(builder->finish());
        return {};
    }
    return builder ? builder->finish() : ResultSet();
}

ResultSet PostgreSQLDriver::withTypeNames(ResultSet rows, const QList<Oid>& unknownTypes)
{
    // Names of types this connection has not met yet are looked up once the statement is done (no other
    // statement may run while its rows stream in); only the column descriptions carry them.
    if (unknownTypes.isEmpty() || rows.columns().isEmpty())
        return rows;
    loadTypeNames(unknownTypes);
    QList<ColumnInfo> columns = rows.columns();
    for (ColumnInfo& column : columns) {
        bool number = false;
        const Oid type = Oid(column.type.toUInt(&number));
        if (number && unknownTypes.contains(type))
            column.type = typeName(type);
    }
    return rows.withColumns(std::move(columns));
}

ResultSet PostgreSQLDriver::freeQuery(const QString& sql, std::optional<qint64> limit)
{
    if (!isReadOnlyQuery(sql))
        throw DatabaseError::readOnlyViolation();
    if (isInTransaction())
        return underSavepoint(limitedSQL(sql, limit).toUtf8());
    return inReadOnlyTransaction(limitedSQL(sql, limit).toUtf8());
}

ResultSet PostgreSQLDriver::explain(const QString& statement)
{
    // The options are ours and closed, so the text that follows can only be the statement explained; it
    // must be one statement that begins with a word, and never EXPLAIN or ANALYZE of its own.
    const SqlLexer lexer(DatabaseKind::postgresql);
    const QString first = lexer.leadingKeyword(statement);
    if (lexer.statements(statement).size() != 1 || first.isEmpty() || first == QLatin1String("EXPLAIN") ||
        first == QLatin1String("ANALYZE") || first == QLatin1String("ANALYSE"))
        throw DatabaseError::readOnlyViolation();
    const QByteArray sql = QueryPlan::explainSQL(DatabaseKind::postgresql, statement).toUtf8();
    return isInTransaction() ? underSavepoint(sql) : inReadOnlyTransaction(sql);
}

ResultSet PostgreSQLDriver::underSavepoint(const QByteArray& sql)
{
    // Inside the user's own transaction a rollback would end it: the read runs under a savepoint, so a
    // failure leaves the transaction as it was, and it sees what the transaction changed.
    return operation([&] {
        ensureSessionSettings();
        exec("SAVEPOINT tabulon_read");
        std::optional<ResultSet> rows;
        std::exception_ptr failure;
        try {
            const detail::PGResultHandle result = exec(sql);
            rows.emplace(resultSet(result.get()));
        } catch (...) {
            failure = std::current_exception();
        }
        exec("ROLLBACK TO SAVEPOINT tabulon_read");
        exec("RELEASE SAVEPOINT tabulon_read");
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*rows);
    });
}

namespace {

// Reads what one statement of a pipeline gave, up to the end of its results; keeps the first failure.
void readPipelined(PGconn* connection, detail::PGResultHandle& failure)
{
    while (PGresult* raw = PQgetResult(connection)) {
        detail::PGResultHandle result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_PIPELINE_SYNC)
            return; // a sync point has no end of results of its own
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_PIPELINE_ABORTED &&
            !failure)
            failure = std::move(result);
    }
}

// Reads up to and with the pipeline's next sync point; false when the connection broke before it.
bool readToSync(PGconn* connection, detail::PGResultHandle& failure)
{
    // A broken connection gives no more results, only nulls: a few in a row end the wait.
    for (int nulls = 0; nulls < 4;) {
        PGresult* raw = PQgetResult(connection);
        if (!raw) {
            if (PQstatus(connection) == CONNECTION_BAD)
                return false;
            ++nulls;
            continue;
        }
        nulls = 0;
        detail::PGResultHandle result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_PIPELINE_SYNC)
            return true;
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_PIPELINE_ABORTED &&
            status != PGRES_SINGLE_TUPLE && !failure)
            failure = std::move(result);
    }
    return false;
}

} // namespace

ResultSet PostgreSQLDriver::inReadOnlyTransaction(const QByteArray& sql)
{
    return operation([&] {
        ensureSessionSettings();
        QList<Oid> unknownTypes;
        detail::PGResultHandle failure;
        ResultSet rows = pipelinedReadOnly(sql, unknownTypes, failure);
        if (failure)
            throw statementError(failure.get(), m_connection.get(), QString::fromUtf8(sql));
        return withTypeNames(std::move(rows), unknownTypes);
    });
}

ResultSet PostgreSQLDriver::pipelinedReadOnly(const QByteArray& sql, QList<Oid>& unknownTypes,
                                              detail::PGResultHandle& failure)
{
    PGconn* connection = openConnection();
    // One round trip: the transaction, the statement and the tidying after it go out together under one
    // sync point, so the server answers them all at once. The statement is sent after BEGIN READ ONLY in
    // the same pipeline: a BEGIN that fails skips it. Session-level advisory locks, which outlive a
    // rollback, are released inside the transaction as well as after it: behind a pooler the statements
    // after the rollback may run on another server connection, and the locks would stay with this one.
    const auto send = [&](const char* statement) {
        return PQsendQueryParams(connection, statement, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    };
    const auto closeUnknown = [&](const QString& why) {
        // A session in an unknown state must not run the statements this program builds.
        dropConnection();
        m_lostBecause = DatabaseError::connectionLost(
            QStringLiteral("PostgreSQL session could not be reset after the statement, so it was closed: ") +
            why);
        throw *m_lostBecause;
    };
    const bool sent = PQenterPipelineMode(connection) == 1 && send("BEGIN READ ONLY") &&
                      send(sql.constData()) && send("SELECT pg_advisory_unlock_all()") && send("ROLLBACK") &&
                      send("SELECT pg_advisory_unlock_all()") && PQpipelineSync(connection) == 1;
    if (!sent) {
        if (PQstatus(connection) == CONNECTION_BAD)
            throw statementError(nullptr, connection, QString::fromUtf8(sql));
        closeUnknown(trimmedMessage(PQerrorMessage(connection)));
    }
    readPipelined(connection, failure); // BEGIN READ ONLY
    ResultSet rows;
    if (!failure) {
        // Row by row as the rows arrive, for this statement of the pipeline only.
        PQsetSingleRowMode(connection);
        rows = receivedRows(unknownTypes, failure);
    } else {
        readPipelined(connection, failure); // the statement, skipped
    }
    // A failure skipped the rest up to the sync point, the rollback with it: that goes out again (a
    // second round trip only for a statement that failed).
    bool tidied = readToSync(connection, failure);
    detail::PGResultHandle tidyingFailure;
    if (tidied && failure && PQstatus(connection) != CONNECTION_BAD)
        tidied = send("ROLLBACK") && send("SELECT pg_advisory_unlock_all()") &&
                 PQpipelineSync(connection) == 1 && readToSync(connection, tidyingFailure) && !tidyingFailure;
    tidied = tidied && PQexitPipelineMode(connection) == 1;
    if (PQstatus(connection) == CONNECTION_BAD) {
        if (!failure)
            throw statementError(nullptr, connection, QString::fromUtf8(sql));
        return {}; // the statement's own failure tells
    }
    if (!tidied)
        closeUnknown(tidyingFailure ? describeFailure(tidyingFailure.get(), connection)
                                    : trimmedMessage(PQerrorMessage(connection)));
    ensureSessionSettings();
    return failure ? ResultSet() : rows;
}

void PostgreSQLDriver::endFreeTransaction()
{
    PGconn* connection = m_connection.get();
    if (!connection || PQstatus(connection) == CONNECTION_BAD)
        return; // the statement's own failure tells
    try {
        exec("ROLLBACK");
        exec("SELECT pg_advisory_unlock_all()");
        ensureSessionSettings();
    } catch (const DatabaseError& failure) {
        // A session in an unknown state must not run the statements this program builds.
        dropConnection();
        m_lostBecause = DatabaseError::connectionLost(
            QStringLiteral("PostgreSQL session could not be reset after the statement, so it was closed: ") +
            failure.description());
        throw *m_lostBecause;
    }
}

void PostgreSQLDriver::setUpSession()
{
    // The cell decoding relies on these: UTF-8 text (asked for at startup), times in UTC written in the
    // ISO style, and text literals in which only apostrophes are special. They are set here rather than
    // sent as startup options, which a pooler in front of the server refuses; the pooler keeps the
    // settings the server reports (these four) for this client in every transaction, whichever server
    // connection runs it, and ensureSessionSettings() puts them back should anything change them.
    // Reals are written with the digits that read back exactly: from 12 on any extra digit gives the
    // shortest such text, before 12 only three do. The server does not report this one, so behind a
    // pooler a transaction on another server connection gets that server's default (exact from 12 on
    // unless lowered there).
    // The same statement asks whether the server takes this session's writes (see readServerWrites).
    const detail::PGResultHandle result =
        exec(QByteArrayLiteral("SELECT set_config('TimeZone', 'UTC', false), set_config('DateStyle', 'ISO', "
                               "false), set_config('extra_float_digits', '") +
             (m_serverVersion >= 120000 ? "1" : "3") +
             "', false), pg_catalog.pg_is_in_recovery()::text, "
             "pg_catalog.current_setting('transaction_read_only')");
    readServerWrites(result.get(), 3);
    ensureSessionSettings();
}

void PostgreSQLDriver::ensureSessionSettings()
{
    PGconn* connection = openConnection();
    const auto parameter = [&](const char* name) { return QByteArray(PQparameterStatus(connection, name)); };
    if (parameter("standard_conforming_strings") != "on")
        exec("SET standard_conforming_strings = on");
    if (parameter("client_encoding") != m_clientEncoding)
        exec("SET client_encoding = '" + m_clientEncoding + "'");
    if (parameter("TimeZone") != "UTC")
        exec("SET TimeZone = 'UTC'");
    if (!parameter("DateStyle").startsWith("ISO"))
        exec("SET DateStyle = 'ISO'");
}

ResultSet PostgreSQLDriver::resultSet(const PGresult* result)
{
    const int rowCount = PQntuples(result);
    const int columnCount = PQnfields(result);
    if (rowCount == 0)
        return {};

    QStringList names;
    QList<Oid> unknownTypes;
    for (int column = 0; column < columnCount; ++column) {
        names.append(QString::fromUtf8(PQfname(result, column)));
        const Oid type = PQftype(result, column);
        if (!builtinTypeNames().contains(type) && !m_typeNames.contains(type) && !unknownTypes.contains(type))
            unknownTypes.append(type);
    }
    if (!unknownTypes.isEmpty())
        loadTypeNames(unknownTypes);

    names = uniqueColumnNames(names);
    QList<ColumnInfo> columns;
    std::vector<Decoding> decodings;
    columns.reserve(columnCount);
    for (int column = 0; column < columnCount; ++column) {
        const Oid type = PQftype(result, column);
        columns.append(ColumnInfo{names.at(column), typeName(type), false, true});
        decodings.push_back(decodingOf(type));
    }

    ResultSetBuilder builder(columns);
    std::vector<char> scratch;
    for (int row = 0; row < rowCount; ++row)
        appendRow(builder, result, row, columns, decodings, scratch);
    return builder.finish();
}

QString PostgreSQLDriver::typeName(Oid type)
{
    if (const auto builtin = builtinTypeNames().constFind(type); builtin != builtinTypeNames().cend())
        return *builtin;
    return m_typeNames.value(type, QString::number(type));
}

void PostgreSQLDriver::loadTypeNames(const QList<Oid>& types)
{
    QStringList numbers;
    for (const Oid type : types)
        numbers.append(QString::number(type));
    try {
        const detail::PGResultHandle result =
            exec(QStringLiteral("SELECT oid::int8, typname FROM pg_catalog.pg_type WHERE oid IN (%1)")
                     .arg(numbers.join(QStringLiteral(", ")))
                     .toUtf8());
        for (int row = 0; row < PQntuples(result.get()); ++row)
            m_typeNames.insert(Oid(std::strtoul(PQgetvalue(result.get(), row, 0), nullptr, 10)),
                               QString::fromUtf8(PQgetvalue(result.get(), row, 1)));
    } catch (const DatabaseError&) {
        // The names are for display; without them a type shows its number.
    }
    for (const Oid type : types) {
        if (!m_typeNames.contains(type))
            m_typeNames.insert(type, QString::number(type));
    }
}

namespace {

// The schemas an open lists, 'public' first.
const QString schemasSQL =
    QStringLiteral("SELECT schema_name\n"
                   "FROM information_schema.schemata\n"
                   "WHERE schema_name NOT IN ('pg_catalog', 'information_schema')\n"
                   "  AND schema_name NOT LIKE 'pg_toast%'\n"
                   "  AND schema_name NOT LIKE 'pg_temp_%'\n"
                   "ORDER BY CASE WHEN schema_name = 'public' THEN 0 ELSE 1 END, schema_name");

// The tables and views of the schema that `schema`, an SQL expression, names.
QString tablesSQL(const QString& schema)
{
    return QStringLiteral("SELECT table_schema AS schema_name, table_name, table_type\n"
                          "FROM information_schema.tables\n"
                          "WHERE table_schema = ") +
           schema +
           QStringLiteral("\n"
                          "  AND table_type IN ('BASE TABLE', 'VIEW')\n"
                          // Materialized views are not in the standard's catalog; they are views here.
                          "UNION ALL\n"
                          "SELECT schemaname, matviewname, 'VIEW'\n"
                          "FROM pg_catalog.pg_matviews\n"
                          "WHERE schemaname = ") +
           schema + QStringLiteral("\nORDER BY table_type, table_name");
}

QList<SchemaInfo> schemasOf(const ResultSet& result)
{
    QList<SchemaInfo> schemas;
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        if (const auto name = result.row(index).value(QStringLiteral("schema_name")))
            schemas.append(SchemaInfo{name->description()});
    }
    return schemas;
}

QList<TableInfo> tablesOf(const ResultSet& result, const QString& schema)
{
    QList<TableInfo> tables;
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        const ResultRow row = result.row(index);
        const auto name = row.value(QStringLiteral("table_name"));
        const auto type = row.value(QStringLiteral("table_type"));
        if (!name || !type)
            continue;
        const auto schemaName = row.value(QStringLiteral("schema_name"));
        tables.append(TableInfo{schemaName ? schemaName->description() : schema, name->description(),
                                type->description() == QLatin1String("VIEW") ? TableInfo::Kind::view
                                                                             : TableInfo::Kind::table});
    }
    return tables;
}

} // namespace

QList<SchemaInfo> PostgreSQLDriver::schemas()
{
    return schemasOf(query(schemasSQL));
}

QList<TableInfo> PostgreSQLDriver::tables(const QString& schema)
{
    return tablesOf(query(tablesSQL(quotedTextLiteral(schema))), schema);
}

DatabaseDriver::Listing PostgreSQLDriver::schemasAndFirstTables(const QString& fallback)
{
    // The first schema as schemasSQL orders them, else the fallback; a value the server works out, so
    // the tables need not wait for the schemas to come back.
    const QString first = QStringLiteral("COALESCE((") + schemasSQL + QStringLiteral(" LIMIT 1), ") +
                          quotedTextLiteral(fallback) + QLatin1Char(')');
    const QList<ResultSet> reads = catalogReads({schemasSQL, tablesSQL(first)});
    Listing listing;
    listing.schemas = schemasOf(reads.at(0));
    listing.tables =
        tablesOf(reads.at(1), listing.schemas.isEmpty() ? fallback : listing.schemas.first().name);
    return listing;
}

QList<ColumnInfo> PostgreSQLDriver::columns(const TableRef& table)
{
    const ResultSet result =
        query(QStringLiteral("SELECT\n"
                             "    c.column_name,\n"
                             "    c.data_type,\n"
                             "    c.is_nullable,\n"
                             // The primary key from the system catalog: the standard's constraint
                             // views took five times as long as the rest of the query.
                             "    CASE WHEN EXISTS (\n"
                             "        SELECT 1\n"
                             "        FROM pg_catalog.pg_index i\n"
                             "        JOIN pg_catalog.pg_class r ON r.oid = i.indrelid\n"
                             "        JOIN pg_catalog.pg_namespace n ON n.oid = r.relnamespace\n"
                             "        JOIN pg_catalog.pg_attribute a\n"
                             "          ON a.attrelid = r.oid AND a.attnum = ANY (i.indkey)\n"
                             "        WHERE i.indisprimary\n"
                             "          AND n.nspname = c.table_schema\n"
                             "          AND r.relname = c.table_name\n"
                             "          AND a.attname = c.column_name\n"
                             "    ) THEN 'PRI' ELSE '' END AS column_key,\n"
                             "    c.is_generated,\n"
                             "    c.identity_generation,\n"
                             // A type of the database's own by its SQL name, and whether it is composite.
                             "    (SELECT pg_catalog.format_type(t.oid, NULL) FROM pg_catalog.pg_type t\n"
                             "     JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace\n"
                             "     WHERE c.data_type = 'USER-DEFINED' AND tn.nspname = c.udt_schema\n"
                             "       AND t.typname = c.udt_name) AS user_type,\n"
                             "    (SELECT t.typtype::text FROM pg_catalog.pg_type t\n"
                             "     JOIN pg_catalog.pg_namespace tn ON tn.oid = t.typnamespace\n"
                             "     WHERE c.data_type = 'USER-DEFINED' AND tn.nspname = c.udt_schema\n"
                             "       AND t.typname = c.udt_name) AS user_type_kind\n"
                             "FROM information_schema.columns c\n"
                             "WHERE c.table_schema = ") +
              quotedTextLiteral(table.schema) + QStringLiteral("\n  AND c.table_name = ") +
              quotedTextLiteral(table.name) + QStringLiteral("\nORDER BY c.ordinal_position"));
    // The standard's catalog has no materialized views: their columns come from the system catalog.
    const ResultSet described = result.rowCount() > 0 ? result : materializedViewColumns(table);
    QList<ColumnInfo> columns;
    for (qsizetype index = 0; index < described.rowCount(); ++index) {
        const ResultRow row = described.row(index);
        const auto name = row.value(QStringLiteral("column_name"));
        if (!name)
            continue;
        const auto type = row.value(QStringLiteral("data_type"));
        const auto key = row.value(QStringLiteral("column_key"));
        const auto nullable = row.value(QStringLiteral("is_nullable"));
        const auto generated = row.value(QStringLiteral("is_generated"));
        const auto identity = row.value(QStringLiteral("identity_generation"));
        ColumnInfo column{name->description(), type ? type->description() : QString(),
                          key && key->description() == QLatin1String("PRI"),
                          nullable && nullable->description() == QLatin1String("YES")};
        // Generated columns, and identities the server always assigns, take no written value.
        column.isGenerated = (generated && generated->description() == QLatin1String("ALWAYS")) ||
                             (identity && identity->description() == QLatin1String("ALWAYS"));
        const auto userType = row.value(QStringLiteral("user_type"));
        if (userType && !userType->isNull()) {
            column.type = userType->description();
            // A bare literal beside a composite column is read as an anonymous record, which has no
            // input; cast to the column's type it is read as that type.
            const auto kind = row.value(QStringLiteral("user_type_kind"));
            if (kind && kind->description() == QLatin1String("c"))
                column.literalType = column.type;
        }
        columns.append(column);
    }
    return columns;
}

ResultSet PostgreSQLDriver::materializedViewColumns(const TableRef& table)
{
    return query(QStringLiteral("SELECT a.attname AS column_name,\n"
                                "    pg_catalog.format_type(a.atttypid, a.atttypmod) AS data_type,\n"
                                "    CASE WHEN a.attnotnull THEN 'NO' ELSE 'YES' END AS is_nullable\n"
                                "FROM pg_catalog.pg_attribute a\n"
                                "JOIN pg_catalog.pg_class r ON r.oid = a.attrelid\n"
                                "JOIN pg_catalog.pg_namespace n ON n.oid = r.relnamespace\n"
                                "WHERE r.relkind = 'm' AND a.attnum > 0 AND NOT a.attisdropped\n"
                                "  AND n.nspname = ") +
                 quotedTextLiteral(table.schema) + QStringLiteral("\n  AND r.relname = ") +
                 quotedTextLiteral(table.name) + QStringLiteral("\nORDER BY a.attnum"));
}

namespace {

// Types without an equality operator.
const QStringList& typesWithoutEquality()
{
    static const QStringList types{
        QStringLiteral("json"),    QStringLiteral("xml"),    QStringLiteral("point"),
        QStringLiteral("line"),    QStringLiteral("lseg"),   QStringLiteral("path"),
        QStringLiteral("polygon"), QStringLiteral("circle"), QStringLiteral("box"),
    };
    return types;
}

// Types LIKE takes as they are.
const QStringList& characterTypes()
{
    static const QStringList types{QStringLiteral("text"),    QStringLiteral("character varying"),
                                   QStringLiteral("varchar"), QStringLiteral("character"),
                                   QStringLiteral("char"),    QStringLiteral("bpchar"),
                                   QStringLiteral("name"),    QStringLiteral("citext")};
    return types;
}

} // namespace

std::optional<QString> PostgreSQLDriver::typedFilterCondition(const ColumnInfo& column, FilterOperator op,
                                                              const QString& value) const
{
    const QString type = column.type.toLower();
    const bool compared = op == FilterOperator::equals || op == FilterOperator::notEquals;
    // A type without "=" (or a composite, which reads a bare literal as an anonymous record), and LIKE on
    // anything but characters, compare the text the server shows, which is what was typed from.
    const bool throughText =
        (compared && (typesWithoutEquality().contains(type) || !column.literalType.isEmpty())) ||
        (op == FilterOperator::like && !characterTypes().contains(type));
    if (!throughText)
        return std::nullopt;
    const QString quoted = quoteIdentifier(column.name);
    // An xml value's shown text is its output function's (concat() writes that), not its stored text.
    const QString text = type == QLatin1String("xml")
                             ? QStringLiteral("CASE WHEN ") + quoted +
                                   QStringLiteral(" IS NOT NULL THEN concat(") + quoted +
                                   QStringLiteral(") END")
                             : QStringLiteral("CAST(") + quoted + QStringLiteral(" AS text)");
    return text + QLatin1Char(' ') + sqlOperator(op) + QLatin1Char(' ') +
           mutationLiteral(DBValue::text(value));
}

std::optional<QString> PostgreSQLDriver::unchangedCondition(const ColumnInfo& column,
                                                            const DBValue& seen) const
{
    // Types without an equality operator are compared by the text the server wrote, which is what the
    // value holds; every other type compares with the value read as the column's own type.
    QString quoted = quoteIdentifier(column.name);
    const QString type = column.type.toLower();
    // An xml value is shown as its output function writes it, which drops an XML declaration that its
    // text keeps; concat() writes a value with its output function (and a NULL as '', so NULL is ruled
    // out first).
    if (type == QLatin1String("xml") && seen.kind() == DBValue::Kind::Text)
        return QLatin1Char('(') + quoted + QStringLiteral(" IS NOT NULL AND concat(") + quoted +
               QStringLiteral(") = ") + mutationLiteral(seen) + QLatin1Char(')');
    if (typesWithoutEquality().contains(type) && seen.kind() == DBValue::Kind::Text)
        quoted = QStringLiteral("CAST(") + quoted + QStringLiteral(" AS text)");
    return quoted + QStringLiteral(" IS NOT DISTINCT FROM ") + columnLiteral(column, seen);
}

QString PostgreSQLDriver::filterCondition(const QString& column, FilterOperator op,
                                          const QString& value) const
{
    // Every type has a text form; comparing the column itself with '' fails for numbers and dates.
    if (op == FilterOperator::isEmpty)
        return QStringLiteral("CAST(") + quoteIdentifier(column) + QStringLiteral(" AS text) = ''");
    // On a SQL_ASCII database a text that is not UTF-8 is shown with escapes, and its shown form finds it.
    // Only there: elsewhere those bytes would make the whole statement fail for invalid UTF-8.
    if ((op == FilterOperator::equals || op == FilterOperator::notEquals) &&
        m_clientEncoding == "SQL_ASCII") {
        if (const auto bytes = unescapedText(value)) {
            const QString quoted = quoteIdentifier(column);
            const QString any = QLatin1Char('(') + quoted + QStringLiteral(" = ") +
                                mutationLiteral(DBValue::text(value)) + QStringLiteral(" OR ") + quoted +
                                QStringLiteral(" = ") + mutationLiteral(DBValue::text(*bytes)) +
                                QLatin1Char(')');
            return op == FilterOperator::equals ? any : QStringLiteral("NOT ") + any;
        }
    }
    return DatabaseDriver::filterCondition(column, op, value);
}

qint64 PostgreSQLDriver::execute(const QString&)
{
    throw DatabaseError::readOnlyViolation();
}

qint64 PostgreSQLDriver::executeOwnStatement(const QString& sql)
{
    return operation([&] {
        ensureSessionSettings();
        if (isReadOnly())
            throw safeModeViolation();
        const detail::PGResultHandle result = exec(sql.toUtf8());
        return QByteArray(PQcmdTuples(result.get())).toLongLong();
    });
}

void PostgreSQLDriver::applyMutations(const QList<MutationStatement>& statements)
{
    try {
        operation([&] {
            ensureSessionSettings();
            if (isReadOnly())
                throw safeModeViolation();
            // Rolled back on every way out but a COMMIT that went through.
            struct Rollback {
                PostgreSQLDriver& driver;
                bool committed = false;
                ~Rollback()
                {
                    if (committed)
                        return;
                    try {
                        driver.exec("ROLLBACK");
                    } catch (...) {
                        // The failure that brought us here is the one to report; a lost connection rolls
                        // back on the server.
                    }
                }
            } rollback{*this};
            const QString transactionID = pipelinedChanges(statements);
            try {
                exec("COMMIT");
                rollback.committed = true;
            } catch (const DatabaseError& error) {
                if (error.kind() == DatabaseError::Kind::connectionLost)
                    throw DatabaseError::commitOutcomeUnknown(error.message(), transactionID)
                        .withCodeOf(error);
                throw;
            }
        });
    } catch (const DatabaseError& error) {
        if (error.kind() != DatabaseError::Kind::queryFailed)
            throw;
        QString message = error.message();
        message.replace(QStringLiteral("query failed"), QStringLiteral("mutation batch failed"));
        throw DatabaseError::queryFailed(message).withCodeOf(error);
    }
}

QString PostgreSQLDriver::pipelinedChanges(const QList<MutationStatement>& statements)
{
    PGconn* connection = openConnection();
    // BEGIN, the transaction's id (so a COMMIT whose answer is lost can be looked up later) and every
    // statement go out together, one round trip for all; the server skips what follows a failure up to
    // the sync, and each statement's rows are checked before COMMIT is sent.
    QList<QByteArray> sent{transactionBeginSQL().toUtf8(), QByteArrayLiteral("SELECT txid_current()::text")};
    for (const MutationStatement& statement : statements) {
        QByteArray sql = statement.sql.toUtf8();
        if (statement.kind != MutationStatement::Kind::insert)
            sql += " RETURNING 1 AS affected";
        sent.append(sql);
    }
    if (PQenterPipelineMode(connection) != 1)
        throw statementError(nullptr, connection, QString::fromUtf8(sent.first()));
    std::optional<DatabaseError> failure;
    bool queued = true;
    for (const QByteArray& sql : std::as_const(sent)) {
        queued =
            PQsendQueryParams(connection, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
        if (!queued) {
            failure = statementError(nullptr, connection, QString::fromUtf8(sql));
            break;
        }
    }
    const bool synced = queued && PQpipelineSync(connection) == 1;
    if (queued && !synced)
        failure = statementError(nullptr, connection, QString::fromUtf8(sent.first()));

    QString transactionID;
    std::optional<qsizetype> wrongRows; // the statement that met other than one row, and how many
    int rowsMet = 0;
    bool reachedSync = false;
    // Each statement's results end with a null; the sync's own result ends the pipeline.
    for (qsizetype index = 0; synced && !reachedSync && index <= sent.size();) {
        PGresult* raw = PQgetResult(connection);
        if (!raw) {
            if (PQstatus(connection) == CONNECTION_BAD) {
                if (!failure)
                    failure = statementError(nullptr, connection,
                                             QString::fromUtf8(sent.at(std::min(index, sent.size() - 1))));
                break;
            }
            ++index;
            continue;
        }
        const detail::PGResultHandle result(raw);
        const ExecStatusType status = PQresultStatus(raw);
        if (status == PGRES_PIPELINE_SYNC) {
            reachedSync = true;
            break;
        }
        if (index >= sent.size())
            continue;
        if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR || status == PGRES_BAD_RESPONSE) {
            if (!failure)
                failure = statementError(raw, connection, QString::fromUtf8(sent.at(index)));
        } else if (index == 1 && status == PGRES_TUPLES_OK && PQntuples(raw) == 1) {
            transactionID = QString::fromLatin1(PQgetvalue(raw, 0, 0));
        } else if (index >= 2 && status == PGRES_TUPLES_OK && !wrongRows && PQntuples(raw) != 1) {
            wrongRows = index - 2;
            rowsMet = PQntuples(raw);
        }
    }
    // Out of pipeline mode once every result is read; a connection left in it could run nothing else.
    if (PQpipelineStatus(connection) != PQ_PIPELINE_OFF && PQexitPipelineMode(connection) != 1) {
        m_lostBecause = DatabaseError::connectionLost(driverName + QStringLiteral(" query failed: ") +
                                                      trimmedMessage(PQerrorMessage(connection)));
        dropConnection();
        throw *m_lostBecause;
    }
    if (failure)
        throw *failure;
    if (wrongRows)
        throw unexpectedAffectedRows(statements.at(*wrongRows), rowsMet);
    return transactionID;
}

std::optional<bool> PostgreSQLDriver::wasCommitted(const UncertainCommit& commit)
{
    const QString& id = commit.transactionID;
    if (id.isEmpty() || !std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c.isDigit(); }))
        return DatabaseDriver::wasCommitted(commit);
    return operation([&]() -> std::optional<bool> {
        ensureSessionSettings();
        // The 64-bit transaction id type and its status function came in 13; before, the same id goes to
        // txid_status.
        const QByteArray sql = m_serverVersion >= 130000
                                   ? "SELECT pg_xact_status('" + id.toLatin1() + "'::xid8)"
                                   : "SELECT txid_status(" + id.toLatin1() + ")";
        const auto deadline = std::chrono::steady_clock::now() + commitCheckWait;
        for (;;) {
            const detail::PGResultHandle result = exec(sql);
            if (PQgetisnull(result.get(), 0, 0))
                return std::nullopt; // too old for the server to remember
            const QByteArray status = PQgetvalue(result.get(), 0, 0);
            if (status == "committed")
                return true;
            if (status == "aborted")
                return false;
            // "in progress": the old session has not ended yet; it ends with a rollback once the server
            // sees its connection closed.
            if (std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
}

ResultSet PostgreSQLDriver::writableQuery(const QString& sql, std::optional<qint64> limit)
{
    if (isReadOnly())
        return freeQuery(sql, limit);
    return operation([&] {
        ensureSessionSettings();
        return streamedResultSet(limitedSQL(sql, limit).toUtf8());
    });
}

qint64 PostgreSQLDriver::writableExecute(const QString& sql)
{
    if (isReadOnly())
        return execute(sql);
    return operation([&] {
        ensureSessionSettings();
        const detail::PGResultHandle result = exec(sql.toUtf8());
        return QByteArray(PQcmdTuples(result.get())).toLongLong();
    });
}

bool PostgreSQLDriver::commitUserTransaction()
{
    return operation([&] {
        PGconn* connection = openConnection();
        const PGTransactionStatusType status = PQtransactionStatus(connection);
        if (status == PQTRANS_IDLE)
            return false;
        // A transaction after a failed statement only rolls back, whatever it is asked: the server answers
        // COMMIT with ROLLBACK.
        const detail::PGResultHandle result = exec(status == PQTRANS_INERROR ? "ROLLBACK" : "COMMIT");
        return status != PQTRANS_INERROR && QByteArray(PQcmdStatus(result.get())) == "COMMIT";
    });
}

bool PostgreSQLDriver::isInTransaction() const
{
    PGconn* connection = m_connection.get();
    if (!connection || PQstatus(connection) == CONNECTION_BAD)
        return false;
    const PGTransactionStatusType status = PQtransactionStatus(connection);
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

} // namespace Tabulon
