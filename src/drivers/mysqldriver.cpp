#include "drivers/mysqldriver.h"

#include <QCryptographicHash>

#include "core/sshtunnelerror.h"

#include "drivers/passwordcommand.h"
#include "drivers/tcpkeepalive.h"
#include "drivers/uniquecolumnnames.h"

#include <QFile>
#include <QScopeGuard>
#include <algorithm>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mysql/plugin_auth.h>

// From <mysql/client_plugin.h>, which the Debian package cannot include (it names a header the package
// leaves out): the registry of client plug-ins and the layout of an authentication plug-in.
extern "C" {
struct st_mysql_client_plugin;
st_mysql_client_plugin* mysql_client_find_plugin(MYSQL* mysql, const char* name, int type);
st_mysql_client_plugin* mysql_client_register_plugin(MYSQL* mysql, st_mysql_client_plugin* plugin);
}

namespace Tabulon {

namespace {

const QString driverName = QStringLiteral("MySQL");

// The character set of every connection: all of Unicode, so every text round-trips.
constexpr const char* characterSet = "utf8mb4";
// The character-set number of binary strings in column metadata.
constexpr unsigned int binaryCharset = 63;

// 1 when the server refuses this login's writes: read_only is on and the login holds no privilege that
// writes past it (MariaDB: READ_ONLY ADMIN, or SUPER before 11.0; MySQL: SUPER or CONNECTION_ADMIN, unless
// super_read_only holds for them too). Only the login's own global grants are looked at.
QByteArray serverReadOnlyExpression(bool mariadb)
{
    const QByteArray grantee = "CONCAT('''', LEFT(CURRENT_USER(), CHAR_LENGTH(CURRENT_USER()) - "
                               "CHAR_LENGTH(SUBSTRING_INDEX(CURRENT_USER(), '@', -1)) - 1), '''@''', "
                               "SUBSTRING_INDEX(CURRENT_USER(), '@', -1), '''')";
    const QByteArray exempt =
        "EXISTS (SELECT 1 FROM information_schema.USER_PRIVILEGES WHERE GRANTEE = " + grantee +
        " AND PRIVILEGE_TYPE IN " +
        (mariadb ? QByteArray("('READ_ONLY ADMIN', 'SUPER')") : QByteArray("('SUPER', 'CONNECTION_ADMIN')")) +
        ")";
    if (mariadb)
        return "(@@GLOBAL.read_only AND NOT " + exempt + ")";
    return "(@@GLOBAL.read_only AND (@@GLOBAL.super_read_only OR NOT " + exempt + "))";
}

void initialiseLibrary()
{
    // Not thread-safe itself, so once per process before any connection.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Options every connection of this program uses. TCP even for "localhost", so the port is honoured;
// no LOAD DATA LOCAL, which would let a server ask for any file of ours; no silent reconnection, which
// would lose the session's state.
void setCommonOptions(MYSQL* connection)
{
    const unsigned int tcp = MYSQL_PROTOCOL_TCP;
    const my_bool off = 0;
    const unsigned int noLocalFiles = 0;
    mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &tcp);
    mysql_optionsv(connection, MYSQL_OPT_LOCAL_INFILE, &noLocalFiles);
    mysql_optionsv(connection, MYSQL_OPT_RECONNECT, &off);
    mysql_optionsv(connection, MYSQL_SET_CHARSET_NAME, characterSet);
    // Names this program's sessions to the server's administrator (performance_schema's connection
    // attributes).
    mysql_optionsv(connection, MYSQL_OPT_CONNECT_ATTR_ADD, "program_name", "Tabulon");
}

// Connector/C 3.3 goes on in the clear when the server offers no TLS unless it also checks the server's
// certificate: enforcing alone only asks. The client's first authentication step runs once the server's
// greeting is read and before the login (user name, password hash) is written, so this step looks at what
// the greeting offered and refuses while nothing but the greeting has crossed the wire. When TLS is
// offered it hands over to the library's own first step: the login then goes out after the handshake,
// and the server names the method the account uses.
constexpr const char* tlsRequiredAuthName = "tabulon_tls_required";
thread_local bool refusedForMissingTLS = false;

struct AuthenticationPlugin {
    int type;
    unsigned int interfaceVersion;
    const char* name;
    const char* author;
    const char* description;
    unsigned int version[3];
    const char* license;
    void* api;
    int (*init)(char*, size_t, int, va_list);
    int (*deinit)();
    int (*options)(const char*, const void*);
    int (*authenticateUser)(MYSQL_PLUGIN_VIO* vio, MYSQL* connection);
};
constexpr int authenticationPluginType = 2;                    // MYSQL_CLIENT_AUTHENTICATION_PLUGIN
constexpr unsigned int authenticationPluginInterface = 0x0100; // its interface version

int authenticateOnlyOverTLS(MYSQL_PLUGIN_VIO* vio, MYSQL* connection)
{
    if (!(connection->server_capabilities & CLIENT_SSL)) {
        refusedForMissingTLS = true;
        return CR_ERROR;
    }
    const auto* native = reinterpret_cast<const AuthenticationPlugin*>(
        mysql_client_find_plugin(connection, "mysql_native_password", authenticationPluginType));
    return native ? native->authenticateUser(vio, connection) : CR_ERROR;
}

AuthenticationPlugin tlsRequiredAuth = {authenticationPluginType,
                                        authenticationPluginInterface,
                                        tlsRequiredAuthName,
                                        "Tabulon",
                                        "Refuses to log in where the server offers no TLS",
                                        {1, 0, 0},
                                        "LGPL",
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        authenticateOnlyOverTLS};

void requireTLSBeforeLogin(MYSQL* connection)
{
    static std::once_flag once;
    std::call_once(once, [connection] {
        mysql_client_register_plugin(connection, reinterpret_cast<st_mysql_client_plugin*>(&tlsRequiredAuth));
    });
    mysql_optionsv(connection, MYSQL_DEFAULT_AUTH, tlsRequiredAuthName);
}

// TLS as the connection asks. Connector/C has no "prefer" of its own: asking for TLS without enforcing it
// takes TLS when the server offers it and goes on in the clear otherwise. Verifying checks the server's
// certificate against the CA; verify-full also checks that it names the host.
void setTLSOptions(MYSQL* connection, const TLSSettings& tls)
{
    if (tls.mode == TLSMode::disable)
        return;
    const QByteArray ca = QFile::encodeName(tls.caFile.value_or(QString()));
    const QByteArray certificate = QFile::encodeName(tls.certificateFile.value_or(QString()));
    const QByteArray key = QFile::encodeName(tls.keyFile.value_or(QString()));
    if (!ca.isEmpty())
        mysql_optionsv(connection, MYSQL_OPT_SSL_CA, ca.constData());
    if (!certificate.isEmpty())
        mysql_optionsv(connection, MYSQL_OPT_SSL_CERT, certificate.constData());
    if (!key.isEmpty())
        mysql_optionsv(connection, MYSQL_OPT_SSL_KEY, key.constData());
    const my_bool enforce = tls.mode != TLSMode::prefer ? 1 : 0;
    // With a CA file the client checks the chain whenever TLS is enforced; without one, verify-ca can only
    // be kept by the full check against the system's CAs.
    const my_bool verify =
        tls.mode == TLSMode::verifyFull || (tls.mode == TLSMode::verifyCA && ca.isEmpty()) ? 1 : 0;
    if (enforce) {
        mysql_optionsv(connection, MYSQL_OPT_SSL_ENFORCE, &enforce);
        requireTLSBeforeLogin(connection);
    } else {
        // Any TLS setting asks for TLS; a cipher list of the library's defaults changes nothing else.
        mysql_optionsv(connection, MYSQL_OPT_SSL_CIPHER, nullptr);
        mysql_ssl_set(connection, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    mysql_optionsv(connection, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);
}

// The client says only that the certificate did not validate; the user is told what was checked.
QString tlsFailureHint(MYSQL* connection, const ConnectionConfig& config)
{
    constexpr unsigned int tlsConnectionError = 2026; // CR_SSL_CONNECTION_ERROR
    if (mysql_errno(connection) != tlsConnectionError)
        return {};
    if (config.tls.mode == TLSMode::verifyFull)
        return QStringLiteral(" The server's certificate must be signed by the CA and name the host \"%1\".")
            .arg(config.host.value_or(QString()));
    if (config.tls.mode == TLSMode::verifyCA)
        return QStringLiteral(" The server's certificate must be signed by the CA.");
    return {};
}

// "ERROR 1146 (42S02): Table 'd.t' doesn't exist", as the command-line client writes it.
QString describeFailure(MYSQL* connection)
{
    return QStringLiteral("ERROR %1 (%2): %3")
        .arg(mysql_errno(connection))
        .arg(QString::fromLatin1(mysql_sqlstate(connection)), QString::fromUtf8(mysql_error(connection)));
}

bool isConnectionLoss(MYSQL* connection)
{
    return isConnectionLossCode(DatabaseKind::mysql, {}, int(mysql_errno(connection)));
}

// The protocol type's name as the C interface spells it.
QString typeName(enum_field_types type)
{
#define TABULON_TYPE_NAME(name)                                                                              \
    case name:                                                                                               \
        return QStringLiteral(#name);
    switch (type) {
        TABULON_TYPE_NAME(MYSQL_TYPE_DECIMAL)
        TABULON_TYPE_NAME(MYSQL_TYPE_TINY)
        TABULON_TYPE_NAME(MYSQL_TYPE_SHORT)
        TABULON_TYPE_NAME(MYSQL_TYPE_LONG)
        TABULON_TYPE_NAME(MYSQL_TYPE_FLOAT)
        TABULON_TYPE_NAME(MYSQL_TYPE_DOUBLE)
        TABULON_TYPE_NAME(MYSQL_TYPE_NULL)
        TABULON_TYPE_NAME(MYSQL_TYPE_TIMESTAMP)
        TABULON_TYPE_NAME(MYSQL_TYPE_LONGLONG)
        TABULON_TYPE_NAME(MYSQL_TYPE_INT24)
        TABULON_TYPE_NAME(MYSQL_TYPE_DATE)
        TABULON_TYPE_NAME(MYSQL_TYPE_TIME)
        TABULON_TYPE_NAME(MYSQL_TYPE_DATETIME)
        TABULON_TYPE_NAME(MYSQL_TYPE_YEAR)
        TABULON_TYPE_NAME(MYSQL_TYPE_NEWDATE)
        TABULON_TYPE_NAME(MYSQL_TYPE_VARCHAR)
        TABULON_TYPE_NAME(MYSQL_TYPE_BIT)
        TABULON_TYPE_NAME(MYSQL_TYPE_TIMESTAMP2)
        TABULON_TYPE_NAME(MYSQL_TYPE_DATETIME2)
        TABULON_TYPE_NAME(MYSQL_TYPE_TIME2)
        TABULON_TYPE_NAME(MYSQL_TYPE_JSON)
        TABULON_TYPE_NAME(MYSQL_TYPE_NEWDECIMAL)
        TABULON_TYPE_NAME(MYSQL_TYPE_ENUM)
        TABULON_TYPE_NAME(MYSQL_TYPE_SET)
        TABULON_TYPE_NAME(MYSQL_TYPE_TINY_BLOB)
        TABULON_TYPE_NAME(MYSQL_TYPE_MEDIUM_BLOB)
        TABULON_TYPE_NAME(MYSQL_TYPE_LONG_BLOB)
        TABULON_TYPE_NAME(MYSQL_TYPE_BLOB)
        TABULON_TYPE_NAME(MYSQL_TYPE_VAR_STRING)
        TABULON_TYPE_NAME(MYSQL_TYPE_STRING)
        TABULON_TYPE_NAME(MYSQL_TYPE_GEOMETRY)
    default:
        return QStringLiteral("MYSQL_TYPE_%1").arg(int(type));
    }
#undef TABULON_TYPE_NAME
}

// Whether a column holds byte strings: a string or blob type in the binary character set. (Numbers and
// times carry that character set too, but are text.)
bool holdsBytes(const MYSQL_FIELD& field)
{
    if (field.charsetnr != binaryCharset)
        return false;
    switch (field.type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return true;
    default:
        return false;
    }
}

// How a column's values are read: by its type, never by what a value looks like. An ENUM label '2' or a
// VARCHAR '10' is text, written back quoted; MySQL would compare the number 2 with an ENUM by its index.
enum class Decoding { integer, real, text, bytes };

Decoding decodingOf(const MYSQL_FIELD& field)
{
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return Decoding::integer; // an unsigned value past the signed range stays its exact digits
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return Decoding::real;
    case MYSQL_TYPE_BIT:
        return Decoding::bytes;
    default:
        // DECIMAL keeps every digit as text; dates and times their own text.
        return holdsBytes(field) ? Decoding::bytes : Decoding::text;
    }
}

// A value reads as an integer when it is exactly the decimal text of a signed 64-bit integer, so reading
// it loses nothing: "007", "+5" and "-0" stay text.
bool readInteger(const char* text, size_t size, qint64& value)
{
    if (size == 0 || size > 20)
        return false;
    const char* digits = text[0] == '-' ? text + 1 : text;
    const size_t digitCount = size - size_t(digits - text);
    if (digitCount == 0 || (digits[0] == '0' && (digitCount > 1 || digits != text)))
        return false;
    const auto [end, error] = std::from_chars(text, text + size, value);
    return error == std::errc() && end == text + size;
}

// A number as the server writes it ("0.1", "1e-45", "-5").
bool readNumber(const char* text, size_t size, double& value)
{
    if (size == 0 || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
        return false;
    const auto [end, error] = std::from_chars(text, text + size, value);
    return error == std::errc() && end == text + size && std::isfinite(value);
}

// A FLOAT or DOUBLE reads as a double only when the server's text is exactly that double's display text,
// so the grid shows what the server wrote. The server rounds what it writes (a DOUBLE
// 0.30000000000000004 is written 0.3), so the text is all there is to go by; texts that another double
// would show differently ("1e17", "100") stay the server's text.
bool readDouble(const char* text, size_t size, double& value)
{
    if (!readNumber(text, size, value))
        return false;
    const QByteArray shown = shortestDoubleText(value).toLatin1();
    return size_t(shown.size()) == size && std::memcmp(shown.constData(), text, size) == 0;
}

// Whether the connection is still there after a statement that ended with `failure` (or none).
bool sessionOutlived(const std::exception_ptr& failure)
{
    if (!failure)
        return true;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError& error) {
        return error.kind() != DatabaseError::Kind::connectionLost &&
               error.kind() != DatabaseError::Kind::queryCancelled;
    } catch (...) {
        return true;
    }
}

// Asks the server, over a connection of its own, to end the connection that a cancel gave up on, and with
// it the statement it runs. The whole connection, not only its statement: a KILL QUERY that reaches the
// server before it has taken up the statement is forgotten when it does, and the connection is spent
// anyway. Best effort, on a thread of its own: a failed attempt is tried again for a while, and time-outs
// keep a silent server from holding the thread for long.
void killServerConnection(const detail::MySQLKillTarget& request)
{
    const QByteArray sql = "KILL CONNECTION " + QByteArray::number(qulonglong(request.threadId));
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int attempt = 0; std::chrono::steady_clock::now() < giveUpAt; ++attempt) {
        // A process on its way out tries once: it waits for this thread only so long.
        if (attempt > 0 && OwnedThreads::isEnding())
            return;
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(250) * std::min(attempt, 8));
        detail::MySQLConnectionHandle connection(mysql_init(nullptr));
        if (!connection)
            continue;
        setCommonOptions(connection.get());
        setTLSOptions(connection.get(), request.tls);
        const unsigned int seconds = 5;
        mysql_optionsv(connection.get(), MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
        mysql_optionsv(connection.get(), MYSQL_OPT_READ_TIMEOUT, &seconds);
        mysql_optionsv(connection.get(), MYSQL_OPT_WRITE_TIMEOUT, &seconds);
        if (!mysql_real_connect(connection.get(), request.host.constData(), request.user.constData(),
                                request.password ? request.password->constData() : nullptr, nullptr,
                                request.port, nullptr, 0))
            continue;
        if (mysql_real_query(connection.get(), sql.constData(), sql.size()) == 0)
            return;
        const unsigned int error = mysql_errno(connection.get());
        if (error == 1094) // ER_NO_SUCH_THREAD: it ended already
            return;
    }
}

// Asks the server, over a connection of its own, to stop the statement the connection runs, again and
// again until the operation it was asked for has ended (`ended` moved past `running`) or a while passed.
// A KILL QUERY that comes late, when the session is idle, is forgotten by the server at its next statement.
void killServerQuery(const detail::MySQLKillTarget& request,
                     const std::shared_ptr<const std::atomic<quint64>>& ended, quint64 running)
{
    const QByteArray sql = "KILL QUERY " + QByteArray::number(qulonglong(request.threadId));
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const auto stillRunning = [&] { return ended->load() == running; };
    detail::MySQLConnectionHandle connection;
    while (stillRunning() && std::chrono::steady_clock::now() < giveUpAt) {
        if (!connection) {
            connection.reset(mysql_init(nullptr));
            if (!connection)
                return;
            setCommonOptions(connection.get());
            setTLSOptions(connection.get(), request.tls);
            const unsigned int seconds = 5;
            mysql_optionsv(connection.get(), MYSQL_OPT_CONNECT_TIMEOUT, &seconds);
            mysql_optionsv(connection.get(), MYSQL_OPT_READ_TIMEOUT, &seconds);
            mysql_optionsv(connection.get(), MYSQL_OPT_WRITE_TIMEOUT, &seconds);
            if (!mysql_real_connect(connection.get(), request.host.constData(), request.user.constData(),
                                    request.password ? request.password->constData() : nullptr, nullptr,
                                    request.port, nullptr, 0)) {
                connection.reset();
                if (OwnedThreads::isEnding())
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
        }
        if (mysql_real_query(connection.get(), sql.constData(), sql.size()) != 0) {
            if (mysql_errno(connection.get()) == 1094) // ER_NO_SUCH_THREAD: the session itself ended
                return;
            connection.reset();
        }
        // Asked again only if the statement still runs a moment later.
        for (int step = 0; step < 25 && stillRunning(); ++step)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (OwnedThreads::isEnding())
            return;
    }
}

// FLOAT and DOUBLE values: the server writes them rounded, so no literal names exactly what they hold.
bool isApproximate(const ColumnInfo& column)
{
    static const QStringList types{QStringLiteral("float"),
                                   QStringLiteral("double"),
                                   QStringLiteral("real"),
                                   QStringLiteral("double precision"),
                                   QStringLiteral("mysql_type_float"),
                                   QStringLiteral("mysql_type_double")};
    return types.contains(column.type.toLower());
}

} // namespace

MySQLDriver::MySQLDriver(SSHTunnelOptions sshOptions)
    : m_sshOptions(std::move(sshOptions))
{}

MySQLDriver::~MySQLDriver()
{
    if (m_cancelSocket >= 0)
        ::close(m_cancelSocket);
}

template <typename Work>
std::invoke_result_t<Work> MySQLDriver::operation(Work&& work)
{
    const auto drop = [this] { dropConnection(); };
    return m_calls.run(std::forward<Work>(work), drop);
}

MYSQL* MySQLDriver::openConnection() const
{
    // A connection closed because it was lost stays lost for every later call, whichever call noticed.
    if (!m_connection)
        throw m_lostBecause ? *m_lostBecause : DatabaseError::notConnected();
    return m_connection.get();
}

std::unique_ptr<DatabaseDriver> MySQLDriver::makeCompanion(const ConnectionConfig&) const
{
    return std::make_unique<MySQLDriver>(m_sshOptions);
}

std::optional<qint64> MySQLDriver::estimatedRowCount(const TableRef& table)
{
    const ResultSet result =
        query(QStringLiteral("SELECT table_rows AS estimate FROM information_schema.tables "
                             "WHERE table_schema = ") +
              textLiteral(table.schema) + QStringLiteral(" AND table_name = ") + textLiteral(table.name) +
              QStringLiteral(" AND table_type = 'BASE TABLE'"));
    const auto estimate =
        result.rowCount() > 0 ? value(result.row(0), QStringLiteral("estimate")) : std::nullopt;
    if (!estimate || estimate->kind() != DBValue::Kind::Integer || estimate->integerValue() < 0)
        return std::nullopt;
    return estimate->integerValue();
}

QString MySQLDriver::quoteIdentifier(const QString& identifier) const
{
    return quotedIdentifier(identifier, QLatin1Char('`'));
}

QString MySQLDriver::mutationLiteral(const DBValue& value) const
{
    return mysqlMutationLiteral(value, m_backslashEscapes);
}

QString MySQLDriver::textLiteral(const QString& text) const
{
    return mysqlMutationLiteral(DBValue::text(text), m_backslashEscapes);
}

std::optional<QString> MySQLDriver::passwordVerifier(const QString&, const QString& password)
{
    // mysql_native_password's stored form, "*" and SHA1(SHA1(password)) in upper-case hex: what
    // IDENTIFIED BY PASSWORD takes.
    const QByteArray once = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha1);
    return QLatin1Char('*') +
           QString::fromLatin1(QCryptographicHash::hash(once, QCryptographicHash::Sha1).toHex().toUpper());
}

void MySQLDriver::connect(const ConnectionConfig& config)
{
    if (config.kind != DatabaseKind::mysql)
        throw DatabaseError::unsupported(config.kind);
    const auto missing = [](const std::optional<QString>& text) { return !text || text->isEmpty(); };
    // The option files name what is left out; the client library says what it still lacks.
    if (!config.readOptionFiles && (missing(config.host) || missing(config.database) || missing(config.user)))
        throw DatabaseError::connectionFailed(QStringLiteral("MySQL host, database, and user are required."));
    if (config.ssh && missing(config.host))
        throw DatabaseError::connectionFailed(
            QStringLiteral("MySQL connection failed: an SSH tunnel needs the host as the SSH host sees it; "
                           "fill in the host field."));

    operation([&] {
        dropConnection();
        m_lostBecause.reset();
        const qint64 port = config.port.value_or(3306);
        if (port < 0 || port > 65535)
            throw DatabaseError::connectionFailed(
                QStringLiteral("MySQL connection failed: %1 is not a port number.").arg(port));
        if (config.ssh && config.tls.mode == TLSMode::verifyFull)
            throw DatabaseError::connectionFailed(
                QStringLiteral("MySQL connection failed: \"Verify Full\" cannot check the server's name "
                               "through an SSH tunnel. Choose \"Verify CA\" for this connection."));
        std::shared_ptr<SSHTunnel> tunnel = openSSHTunnel(config, m_sshOptions, 3306);
        initialiseLibrary();
        detail::MySQLConnectionHandle connection(mysql_init(nullptr));
        if (!connection)
            throw DatabaseError::connectionFailed(QStringLiteral("MySQL connection failed: out of memory"));
        setCommonOptions(connection.get());
        setTLSOptions(connection.get(), config.tls);
        // The [client] and [mysql] groups, as the command-line client reads them; they fill in only what
        // is passed as absent below.
        const QByteArray optionFile = QFile::encodeName(config.optionFile.value_or(QString()));
        if (config.readOptionFiles) {
            if (!optionFile.isEmpty())
                mysql_optionsv(connection.get(), MYSQL_READ_DEFAULT_FILE, optionFile.constData());
            mysql_optionsv(connection.get(), MYSQL_READ_DEFAULT_GROUP, "mysql");
        }

        const QByteArray host =
            tunnel ? QByteArrayLiteral("127.0.0.1") : config.host.value_or(QString()).toUtf8();
        const bool portFromFiles = config.readOptionFiles && !config.port && !tunnel;
        const unsigned int serverPort = tunnel ? tunnel->localPort() : portFromFiles ? 0u : unsigned(port);
        const QByteArray user = config.user.value_or(QString()).toUtf8();
        const QByteArray database = config.database.value_or(QString()).toUtf8();
        // The command runs again on every connect: the tokens it hands out last minutes, not a session.
        std::optional<QByteArray> password =
            config.passwordCommand
                ? std::optional(runPasswordCommand(
                      *config.passwordCommand,
                      std::chrono::seconds(std::max<qint64>(config.passwordCommandTimeoutSeconds, 1)),
                      QStringLiteral("MySQL connection failed: ")))
            : config.password ? std::optional(config.password->toUtf8())
                              : std::nullopt;
        const auto forgetPassword = qScopeGuard([&] {
            if (password)
                password->fill('\0');
        });
        const auto given = [](const QByteArray& text) { return text.isEmpty() ? nullptr : text.constData(); };
        // Found rows, not changed rows: an update that writes a row's current values still touched it,
        // which is what the checked apply counts.
        // Without a bound, a host that drops packets holds the connect until the system gives up on TCP.
        // The client library's connect time-out covers the TCP connect and the wait for the greeting.
        const unsigned int timeoutSeconds = unsigned(std::max<qint64>(config.connectTimeoutSeconds, 1));
        mysql_optionsv(connection.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeoutSeconds);
        const auto started = std::chrono::steady_clock::now();
        refusedForMissingTLS = false;
        if (!mysql_real_connect(connection.get(), given(host), given(user),
                                password ? password->constData() : nullptr, given(database), serverPort,
                                nullptr, CLIENT_FOUND_ROWS)) {
            if (const std::optional<QString> refused = tunnel ? tunnel->forwardingError() : std::nullopt)
                throw SSHTunnelError::forwardingFailed(config.ssh->host, config.ssh->port, *refused);
            if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(timeoutSeconds))
                throw DatabaseError::hostUnreachable(driverName, config.host.value_or(QString()), port,
                                                     timeoutSeconds);
            if (refusedForMissingTLS)
                throw DatabaseError::connectionFailed(
                    QStringLiteral("MySQL connection failed: the server does not offer TLS, which this "
                                   "connection requires. Nothing was sent to it."));
            throw DatabaseError::connectionFailed(QStringLiteral("MySQL connection failed: ") +
                                                  describeFailure(connection.get()) +
                                                  tlsFailureHint(connection.get(), config))
                .withCode(QString::fromLatin1(mysql_sqlstate(connection.get())),
                          int(mysql_errno(connection.get())));
        }

        // Literals double backslashes only while the server reads them as escapes. The same statement
        // asks whether the server takes this login's writes, and which database is open.
        QString connectedDatabase;
        try {
            const bool mariadb = QByteArray(mysql_get_server_info(connection.get())).contains("MariaDB");
            send(connection.get(), "SELECT @@SESSION.sql_mode AS sql_mode, " +
                                       serverReadOnlyExpression(mariadb) +
                                       " AS server_read_only, DATABASE() AS current_database");
            const ResultSet mode = readResult(connection.get());
            // What the option files chose, where the connection left it to them.
            const auto current =
                mode.rowCount() > 0 ? mode.row(0).value(QStringLiteral("current_database")) : std::nullopt;
            connectedDatabase = current && !current->isNull() ? current->description() : QString();
            const auto readOnly =
                mode.rowCount() > 0 ? mode.row(0).value(QStringLiteral("server_read_only")) : std::nullopt;
            setServerWrites(readOnly && readOnly->kind() == DBValue::Kind::Integer &&
                                    readOnly->integerValue() != 0
                                ? ServerWrites::readOnly
                                : ServerWrites::allowed);
            const auto text =
                mode.rowCount() > 0 ? mode.row(0).value(QStringLiteral("sql_mode")) : std::nullopt;
            const QStringList modes = text ? text->description().split(QLatin1Char(',')) : QStringList();
            m_connectNoBackslashEscapes = modes.contains(QLatin1String("NO_BACKSLASH_ESCAPES"));
            m_connectAnsiQuotes = modes.contains(QLatin1String("ANSI_QUOTES"));
            m_backslashEscapes = !m_connectNoBackslashEscapes;
        } catch (const DatabaseError& failure) {
            throw DatabaseError::connectionFailed(QStringLiteral("MySQL connection failed: ") +
                                                  failure.description())
                .withCodeOf(failure);
        }

        // Best effort: a system without the options still connects.
        detail::enableTcpKeepAlive(mysql_get_socket(connection.get()));
        const int socketCopy = ::fcntl(mysql_get_socket(connection.get()), F_DUPFD_CLOEXEC, 0);
        // The stop goes where this connection went, also where the option files named the server.
        MYSQL* opened = connection.get();
        detail::MySQLKillTarget target{
            opened->host ? QByteArray(opened->host) : host,
            opened->port ? opened->port : serverPort,
            opened->user ? QByteArray(opened->user) : user,
            password ? password : (opened->passwd ? std::optional(QByteArray(opened->passwd)) : std::nullopt),
            config.tls,
            mysql_thread_id(opened),
            std::move(tunnel)};
        setServerSessionID(qint64(mysql_thread_id(opened)));
        setServerVersion(qint64(mysql_get_server_version(opened)));
        m_connection = std::move(connection);
        m_databaseName = missing(config.database) ? connectedDatabase : *config.database;
        setReadOnly(config.readOnly);
        m_calls.setConnected(true, [&] {
            m_cancelSocket = socketCopy;
            m_killTarget = std::move(target);
        });
    });
}

void MySQLDriver::dropConnection()
{
    setReadOnly(false);
    setServerSessionID(0);
    setServerWrites(ServerWrites::allowed);
    int socketCopy = -1;
    std::shared_ptr<SSHTunnel> tunnel;
    m_calls.setConnected(false, [&] {
        socketCopy = std::exchange(m_cancelSocket, -1);
        tunnel = std::move(m_killTarget.tunnel);
        m_killTarget = {};
    });
    if (socketCopy >= 0)
        ::close(socketCopy);
    m_calls.awaitSent(detail::ServerCalls::sendLimit);
    // The connection says goodbye through the tunnel before the tunnel closes.
    m_connection.reset();
    tunnel.reset();
    m_databaseName.clear();
}

void MySQLDriver::disconnect()
{
    dropConnection();
    m_lostBecause.reset();
}

void MySQLDriver::cancelCurrentQuery()
{
    m_calls.requestCancel([&](bool running) {
        if (!running || m_cancelSocket < 0)
            return;
        // Shutting the socket down ends the client's wait at once. It is our own duplicate of the
        // connection's socket, so this never touches the client's structures, which the worker may be
        // freeing at this very moment.
        ::shutdown(m_cancelSocket, SHUT_RDWR);
        // The server would otherwise run the statement to its end. The worker closes the connection
        // once the KILL has gone out.
        m_calls.sendAside([request = m_killTarget] { killServerConnection(request); });
    });
}

void MySQLDriver::stopStatement()
{
    m_calls.requestStop([&] {
        if (m_killTarget.threadId == 0)
            return;
        // The operation running now is the one that ends as number `ended + 1`.
        const std::shared_ptr<const std::atomic<quint64>> ended = m_calls.operationsEnded();
        m_calls.sendAside([request = m_killTarget, ended, running = ended->load()] {
            killServerQuery(request, ended, running);
        });
    });
}

void MySQLDriver::send(MYSQL* connection, const QByteArray& sql)
{
    if (mysql_real_query(connection, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        throwFailure(connection);
}

void MySQLDriver::throwFailure(MYSQL* connection)
{
    throw libraryFailure(DatabaseKind::mysql,
                         driverName + QStringLiteral(" query failed: ") + describeFailure(connection),
                         QString::fromLatin1(mysql_sqlstate(connection)), int(mysql_errno(connection)));
}

void MySQLDriver::noteServerStatus(MYSQL* connection)
{
    unsigned int status = 0;
    if (mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0)
        m_backslashEscapes = !(status & SERVER_STATUS_NO_BACKSLASH_ESCAPES);
}

void MySQLDriver::discardResults(MYSQL* connection)
{
    while (mysql_more_results(connection)) {
        const int next = mysql_next_result(connection);
        if (next > 0)
            throwFailure(connection);
        if (next < 0)
            break;
        const detail::MySQLResultHandle result(mysql_use_result(connection));
        if (result) {
            while (mysql_fetch_row(result.get())) {
            }
        }
        if (mysql_errno(connection))
            throwFailure(connection);
    }
    noteServerStatus(connection);
}

ResultSet MySQLDriver::readResult(MYSQL* connection, qsizetype batchRows,
                                  const std::function<bool(const ResultSet&)>* consume)
{
    detail::MySQLResultHandle result(mysql_use_result(connection));
    if (!result) {
        if (mysql_errno(connection))
            throwFailure(connection);
        discardResults(connection); // a statement without rows
        return {};
    }
    const unsigned int columnCount = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    QStringList names;
    for (unsigned int column = 0; column < columnCount; ++column)
        names.append(QString::fromUtf8(fields[column].name, int(fields[column].name_length)));
    names = uniqueColumnNames(names);
    QList<ColumnInfo> columns;
    std::vector<Decoding> decodings(columnCount);
    for (unsigned int column = 0; column < columnCount; ++column) {
        columns.append(ColumnInfo{names.at(column), typeName(fields[column].type), false, true});
        decodings[column] = decodingOf(fields[column]);
    }

    std::optional<ResultSetBuilder> building(std::in_place, columns);
    bool anyRow = false;
    qsizetype batched = 0; // rows in the batch being built
    while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (consume && batched >= batchRows) {
            batched = 0;
            const bool more = (*consume)(building->finish());
            building.emplace(columns);
            if (!more)
                break; // the rest is read and dropped when the result is freed
        }
        anyRow = true;
        ++batched;
        ResultSetBuilder& builder = *building;
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        builder.beginRow();
        for (unsigned int column = 0; column < columnCount; ++column) {
            const char* text = row[column];
            const size_t size = lengths[column];
            const int index = int(column);
            qint64 integer = 0;
            double real = 0;
            const Decoding decoding = decodings[column];
            if (!text)
                builder.setNull(index);
            else if (decoding == Decoding::integer && readInteger(text, size, integer))
                builder.setInteger(index, integer);
            else if (decoding == Decoding::real && readDouble(text, size, real))
                builder.setDouble(index, real);
            else if (decoding == Decoding::bytes)
                builder.setBlob(index, text, qsizetype(size));
            else
                builder.setText(index, text, qsizetype(size));
        }
    }
    if (mysql_errno(connection))
        throwFailure(connection);
    result.reset();
    discardResults(connection);
    if (consume) {
        // The last, partial batch; an empty result still tells its columns.
        if (batched > 0 || !anyRow)
            (*consume)(building->finish());
        return {};
    }
    return anyRow ? building->finish() : ResultSet();
}

void MySQLDriver::queryInBatches(const QString& sql, qsizetype batchRows,
                                 const std::function<bool(const ResultSet&)>& consume)
{
    operation([&] {
        MYSQL* connection = openConnection();
        readOnlyGuarded(connection, [&] {
            send(connection, sql.toUtf8());
            return readResult(connection, std::max<qsizetype>(batchRows, 1), &consume);
        });
    });
}

QString MySQLDriver::limitedSQL(const QString& sql, std::optional<qint64> limit)
{
    return appendedRowLimit(sql, limit, true);
}

std::optional<DBValue> MySQLDriver::value(const ResultRow& row, const QString& name)
{
    if (auto exact = row.value(name))
        return exact;
    for (const auto& [key, value] : row.values()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

template <typename Work>
std::invoke_result_t<Work> MySQLDriver::readOnlyGuarded(MYSQL* connection, Work&& work)
{
    if (!isReadOnly())
        return work();
    // Safe mode: every statement runs in a read-only transaction that is rolled back. The session is made
    // read-only again first, so a statement that ended the transaction (DDL commits implicitly) or switched
    // the session back still finds the server refusing writes.
    send(connection, "SET SESSION TRANSACTION READ ONLY");
    readResult(connection);
    send(connection, "START TRANSACTION READ ONLY");
    readResult(connection);
    try {
        auto result = work();
        send(connection, "ROLLBACK");
        readResult(connection);
        return result;
    } catch (...) {
        if (!isConnectionLoss(connection)) {
            if (mysql_real_query(connection, "ROLLBACK", 8) == 0)
                discardResults(connection);
        }
        throw;
    }
}

ResultSet MySQLDriver::query(const QString& sql, std::optional<qint64> limit)
{
    return operation([&] {
        MYSQL* connection = openConnection();
        return readOnlyGuarded(connection, [&] {
            send(connection, limitedSQL(sql, limit).toUtf8());
            return readResult(connection);
        });
    });
}

qint64 MySQLDriver::execute(const QString& sql)
{
    try {
        return operation([&] {
            MYSQL* connection = openConnection();
            return readOnlyGuarded(connection, [&] {
                send(connection, sql.toUtf8());
                const bool producedRows = mysql_field_count(connection) > 0;
                readResult(connection); // rows, if any, are not wanted
                // The server's OK packet carries the count, so it needs no question of its own; a
                // statement that produced rows affected none, as ROW_COUNT() says with -1.
                const my_ulonglong affected = mysql_affected_rows(connection);
                return producedRows || affected == static_cast<my_ulonglong>(-1) ? qint64(-1)
                                                                                 : qint64(affected);
            });
        });
    } catch (const DatabaseError& error) {
        if (error.kind() != DatabaseError::Kind::queryFailed)
            throw;
        QString message = error.message();
        message.replace(QStringLiteral("query failed"), QStringLiteral("statement failed"));
        throw DatabaseError::queryFailed(message).withCodeOf(error);
    }
}

ResultSet MySQLDriver::freeQuery(const QString& sql, std::optional<qint64> limit)
{
    return operation([&] {
        std::optional<ResultSet> rows;
        std::exception_ptr failure;
        try {
            rows.emplace(query(sql, limit));
        } catch (...) {
            failure = std::current_exception();
        }
        // Also after a failure: a procedure may have changed the session before it failed.
        if (sessionOutlived(failure))
            restoreSessionState();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*rows);
    });
}

qint64 MySQLDriver::freeExecute(const QString& sql)
{
    return operation([&] {
        qint64 affected = 0;
        std::exception_ptr failure;
        try {
            affected = execute(sql);
        } catch (...) {
            failure = std::current_exception();
        }
        if (sessionOutlived(failure))
            restoreSessionState();
        if (failure)
            std::rethrow_exception(failure);
        return affected;
    });
}

void MySQLDriver::restoreSessionState()
{
    if (!m_connection)
        return; // the statement's own failure tells
    MYSQL* connection = m_connection.get();
    try {
        send(connection, "SELECT @@SESSION.character_set_client, @@SESSION.character_set_connection, "
                         "@@SESSION.character_set_results, @@SESSION.sql_mode");
        const detail::MySQLResultHandle result(mysql_store_result(connection));
        const MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
        if (!row || mysql_num_fields(result.get()) != 4)
            throwFailure(connection);
        const auto text = [&](int column) { return QByteArray(row[column] ? row[column] : ""); };
        if (text(0) != characterSet || text(1) != characterSet || text(2) != characterSet) {
            // Also tells the client library, which escapes and decodes in the connection's character set.
            if (mysql_set_character_set(connection, characterSet) != 0)
                throwFailure(connection);
        }
        QList<QByteArray> modes = text(3).split(',');
        modes.removeAll(QByteArray());
        const bool noBackslashEscapes = modes.contains("NO_BACKSLASH_ESCAPES");
        const bool ansiQuotes = modes.contains("ANSI_QUOTES");
        if (noBackslashEscapes != m_connectNoBackslashEscapes || ansiQuotes != m_connectAnsiQuotes) {
            modes.removeAll("NO_BACKSLASH_ESCAPES");
            modes.removeAll("ANSI_QUOTES");
            if (m_connectNoBackslashEscapes)
                modes.append("NO_BACKSLASH_ESCAPES");
            if (m_connectAnsiQuotes)
                modes.append("ANSI_QUOTES");
            // Mode names are words of capitals, digits and underscores; anything else is not put into SQL.
            for (const QByteArray& mode : modes) {
                if (!std::all_of(mode.cbegin(), mode.cend(), [](char c) {
                        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
                    }))
                    throw DatabaseError::queryFailed(QStringLiteral("unexpected sql_mode ") +
                                                     QString::fromUtf8(text(3)));
            }
            send(connection, "SET SESSION sql_mode = '" + modes.join(',') + "'");
            readResult(connection);
        }
        noteServerStatus(connection);
    } catch (const DatabaseError& failure) {
        // Literals built for a session in an unknown state could mean something else: close it.
        dropConnection();
        m_lostBecause = DatabaseError::connectionLost(
            QStringLiteral("MySQL session could not be reset after the statement, so it was closed: ") +
            failure.description());
        throw *m_lostBecause;
    }
}

void MySQLDriver::applyMutations(const QList<MutationStatement>& statements)
{
    // One operation for the whole batch, so a cancel between two statements still stops it.
    operation([&] {
        openConnection();
        if (isReadOnly())
            throw safeModeViolation();
        DatabaseDriver::applyMutations(statements);
    });
}

QList<SchemaInfo> MySQLDriver::schemas()
{
    return operation([&] {
        openConnection();
        return QList<SchemaInfo>{SchemaInfo{m_databaseName}};
    });
}

QList<TableInfo> MySQLDriver::tables(const QString& schema)
{
    const ResultSet result =
        query(QStringLiteral("SELECT table_schema AS schema_name, table_name, table_type\n"
                             "FROM information_schema.tables\n"
                             "WHERE table_schema = ") +
              textLiteral(schema) +
              QStringLiteral("\n"
                             // MariaDB lists these two apart from base tables.
                             "  AND table_type IN ('BASE TABLE', 'VIEW', 'SYSTEM VERSIONED', 'SEQUENCE')\n"
                             "ORDER BY table_type, table_name"));
    QList<TableInfo> tables;
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        const ResultRow row = result.row(index);
        const auto name = value(row, QStringLiteral("table_name"));
        const auto type = value(row, QStringLiteral("table_type"));
        if (!name || !type)
            continue;
        const auto schemaName = value(row, QStringLiteral("schema_name"));
        tables.append(TableInfo{schemaName ? schemaName->description() : schema, name->description(),
                                type->description() == QLatin1String("VIEW") ? TableInfo::Kind::view
                                                                             : TableInfo::Kind::table});
    }
    return tables;
}

QString MySQLDriver::assignedValue(const ColumnInfo& column, const DBValue& value,
                                   const std::optional<DBValue>& seen) const
{
    // The server shows a FLOAT to six digits (16777216 as 16777200), so the value read is not what the
    // column holds. That value typed back means the value the cell holds: the column keeps its own, where
    // the literal would store the rounded one. The read check still makes sure it shows the same.
    const QString type = column.type.toLower();
    if ((type == QLatin1String("float") || type == QLatin1String("mysql_type_float")) && seen &&
        !seen->isNull() && value == *seen)
        return quoteIdentifier(column.name);
    return DatabaseDriver::assignedValue(column, value, seen);
}

std::optional<QString> MySQLDriver::unchangedCondition(const ColumnInfo& column, const DBValue& seen) const
{
    // A FLOAT or DOUBLE is compared by the text the server showed, which is what the user saw.
    if (isApproximate(column) && (seen.kind() == DBValue::Kind::Double || seen.kind() == DBValue::Kind::Text))
        return QStringLiteral("CAST(") + quoteIdentifier(column.name) + QStringLiteral(" AS CHAR) <=> ") +
               textLiteral(seen.description());
    return quoteIdentifier(column.name) + QStringLiteral(" <=> ") + mutationLiteral(seen);
}

QString MySQLDriver::filterCondition(const QString& column, FilterOperator op, const QString& value) const
{
    const QString quoted = quoteIdentifier(column);
    // LENGTH, not = '': MySQL reads '' as the number 0 beside a number.
    if (op == FilterOperator::isEmpty)
        return QStringLiteral("LENGTH(") + quoted + QStringLiteral(") = 0");
    const QString condition = DatabaseDriver::filterCondition(column, op, value);
    double number = 0;
    const QByteArray latin = value.toLatin1();
    if ((op != FilterOperator::equals && op != FilterOperator::notEquals) || latin.size() != value.size() ||
        !readNumber(latin.constData(), size_t(latin.size()), number))
        return condition;
    // A FLOAT shown as 0.1 is not the double 0.1: a number is also found by the text the server shows.
    const QString shown =
        QStringLiteral("CAST(") + quoted + QStringLiteral(" AS CHAR) = ") + textLiteral(value);
    if (op == FilterOperator::equals)
        return QLatin1Char('(') + condition + QStringLiteral(" OR ") + shown + QLatin1Char(')');
    return QLatin1Char('(') + condition + QStringLiteral(" AND NOT ") + shown + QLatin1Char(')');
}

QList<ColumnInfo> MySQLDriver::columns(const TableRef& table)
{
    const ResultSet result =
        query(QStringLiteral("SELECT column_name, data_type, is_nullable, column_key, extra\n"
                             "FROM information_schema.columns\n"
                             "WHERE table_schema = ") +
              textLiteral(table.schema) + QStringLiteral("\n  AND table_name = ") + textLiteral(table.name) +
              QStringLiteral("\nORDER BY ordinal_position"));
    QList<ColumnInfo> columns;
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        const ResultRow row = result.row(index);
        const auto name = value(row, QStringLiteral("column_name"));
        if (!name)
            continue;
        const auto type = value(row, QStringLiteral("data_type"));
        const auto key = value(row, QStringLiteral("column_key"));
        const auto nullable = value(row, QStringLiteral("is_nullable"));
        const QString extra =
            value(row, QStringLiteral("extra")).value_or(DBValue::text({})).description().toUpper();
        // SELECT * leaves invisible columns out (a system-versioned table's own row_start and row_end).
        if (extra.contains(QLatin1String("INVISIBLE")))
            continue;
        ColumnInfo column{name->description(), type ? type->description() : QString(),
                          key && key->description() == QLatin1String("PRI"),
                          nullable && nullable->description() == QLatin1String("YES")};
        column.isGenerated = extra.contains(QLatin1String("VIRTUAL GENERATED")) ||
                             extra.contains(QLatin1String("STORED GENERATED")) ||
                             extra.contains(QLatin1String("PERSISTENT GENERATED")) ||
                             extra.contains(QLatin1String("ROW START")) ||
                             extra.contains(QLatin1String("ROW END"));
        if (column.isPrimaryKey && isApproximate(column))
            column.keyReadOnlyReason = QStringLiteral("Tables keyed on the %1 column %2 are read-only: the "
                                                      "server shows its values rounded, so they can't be "
                                                      "matched exactly.")
                                           .arg(column.type.toUpper(), column.name);
        columns.append(column);
    }
    return columns;
}

void MySQLDriver::beginUserTransaction()
{
    executeOwnStatement(QStringLiteral("START TRANSACTION"));
}

bool MySQLDriver::isInTransaction() const
{
    MYSQL* connection = m_connection.get();
    unsigned int status = 0;
    return connection && mariadb_get_infov(connection, MARIADB_CONNECTION_SERVER_STATUS, &status) == 0 &&
           (status & SERVER_STATUS_IN_TRANS) != 0;
}

} // namespace Tabulon
