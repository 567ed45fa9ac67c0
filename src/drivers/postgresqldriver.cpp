#include "drivers/postgresqldriver.h"

#include <QFile>

#include "core/dataeditingerror.h"
#include "drivers/uniquecolumnnames.h"

#include <QFile>

#include <array>
#include <charconv>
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
    dateOid = 1082,
    timestampOid = 1114,
    timestamptzOid = 1184,
    numericOid = 1700,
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

// A failure after which libpq has no connection is a lost connection whatever its words say.
DatabaseError statementError(const PGresult* result, const PGconn* connection)
{
    const QString detail = describeFailure(result, connection);
    if (PQstatus(connection) == CONNECTION_BAD)
        return DatabaseError::connectionLost(driverName + QStringLiteral(" query failed: ") + detail);
    return classifiedDriverQueryError(driverName, detail);
}

// --- cell decoding ------------------------------------------------------------------------------------

enum class Decoding { text, integer, real, numeric, bytea, boolean, uuid, date, timestamp, timestamptz };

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
    case numericOid:
        return Decoding::numeric;
    case byteaOid:
        return Decoding::bytea;
    case boolOid:
        return Decoding::boolean;
    case uuidOid:
        return Decoding::uuid;
    case dateOid:
        return Decoding::date;
    case timestampOid:
        return Decoding::timestamp;
    case timestamptzOid:
        return Decoding::timestamptz;
    default:
        return Decoding::text;
    }
}

// Reads exactly `count` digits at `p` into `value`.
bool readDigits(const char*& p, const char* end, int count, int& value)
{
    if (end - p < count)
        return false;
    value = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
    }
    return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil-date algorithms).
qint64 daysFromCivil(qint64 year, int month, int day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yearOfEra = year - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

void civilFromDays(qint64 days, qint64& year, int& month, int& day)
{
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    year = yearOfEra + era * 400 + (month <= 2);
}

// A date, timestamp or timestamptz in the ISO output style ("2024-05-06", "2024-05-06 07:08:09.5",
// "2024-05-06 07:08:09+05:30") as an ISO 8601 UTC date-time with whole seconds ("2024-05-06T01:38:09Z").
// Fails on what that form cannot hold: infinity, dates before Christ, years past 9999.
std::optional<QString> isoDateTime(const char* text, qsizetype size, Decoding decoding)
{
    const char* p = text;
    const char* end = text + size;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(p, end, 4, year) || p == end || *p++ != '-' || !readDigits(p, end, 2, month) ||
        p == end || *p++ != '-' || !readDigits(p, end, 2, day))
        return std::nullopt;
    qint64 offsetSeconds = 0;
    if (decoding != Decoding::date) {
        if (p == end || *p++ != ' ' || !readDigits(p, end, 2, hour) || p == end || *p++ != ':' ||
            !readDigits(p, end, 2, minute) || p == end || *p++ != ':' || !readDigits(p, end, 2, second))
            return std::nullopt;
        if (p != end && *p == '.') {
            ++p;
            const char* digits = p;
            while (p != end && *p >= '0' && *p <= '9')
                ++p; // whole seconds: the fraction is dropped
            if (p == digits)
                return std::nullopt;
        }
        if (decoding == Decoding::timestamptz) {
            if (p == end || (*p != '+' && *p != '-'))
                return std::nullopt;
            const int sign = *p++ == '-' ? -1 : 1;
            int hours = 0, minutes = 0, seconds = 0;
            if (!readDigits(p, end, 2, hours))
                return std::nullopt;
            if (p != end && *p == ':') {
                ++p;
                if (!readDigits(p, end, 2, minutes))
                    return std::nullopt;
                if (p != end && *p == ':') {
                    ++p;
                    if (!readDigits(p, end, 2, seconds))
                        return std::nullopt;
                }
            }
            offsetSeconds = sign * (hours * 3600 + minutes * 60 + seconds);
        }
    }
    if (p != end || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;

    const qint64 local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    const qint64 utc = local - offsetSeconds;
    qint64 days = utc / 86400;
    qint64 secondOfDay = utc % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    qint64 utcYear = 0;
    int utcMonth = 0, utcDay = 0;
    civilFromDays(days, utcYear, utcMonth, utcDay);
    if (utcYear < 0 || utcYear > 9999)
        return std::nullopt;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", int(utcYear), utcMonth, utcDay,
                  int(secondOfDay / 3600), int(secondOfDay / 60 % 60), int(secondOfDay % 60));
    return QString::fromLatin1(buffer);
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
    case Decoding::numeric:
        // The server writes numerics in plain decimal notation already; NaN and the infinities have none.
        if (size == 0 || !(text[0] == '-' || (text[0] >= '0' && text[0] <= '9')) ||
            std::memchr(text, 'I', size_t(size)))
            return false;
        builder.setText(column, text, size);
        return true;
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
    case Decoding::date:
    case Decoding::timestamp:
    case Decoding::timestamptz: {
        const auto iso = isoDateTime(text, size, decoding);
        if (!iso)
            return false;
        const QByteArray latin = iso->toLatin1();
        builder.setText(column, latin.constData(), latin.size());
        return true;
    }
    }
    return false;
}

// Skips a quoted stretch that starts at `i` (on its opening quote); returns the index after its end, or
// the text's size when it never ends.
qsizetype skipQuoted(const QString& text, qsizetype i, QChar quote, bool backslashEscapes)
{
    for (++i; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (backslashEscapes && c == QLatin1Char('\\')) {
            ++i;
        } else if (c == quote) {
            if (i + 1 < text.size() && text.at(i + 1) == quote)
                ++i; // a doubled quote stays inside
            else
                return i + 1;
        }
    }
    return text.size();
}

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Whether `text` holds a ";" outside strings, quoted identifiers, dollar quotes and comments.
bool hasBareSemicolon(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
        if (c == QLatin1Char(';'))
            return true;
        if (c == QLatin1Char('\'')) {
            // E'...' strings take backslash escapes; with standard_conforming_strings on, no others do.
            const bool escapeString =
                i > 0 && (text.at(i - 1) == QLatin1Char('E') || text.at(i - 1) == QLatin1Char('e')) &&
                (i < 2 || !isIdentifierChar(text.at(i - 2)));
            i = skipQuoted(text, i, c, escapeString);
        } else if (c == QLatin1Char('"')) {
            i = skipQuoted(text, i, c, false);
        } else if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), i);
            i = lineEnd < 0 ? text.size() : lineEnd + 1;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            int depth = 0;
            while (i < text.size()) {
                if (text.at(i) == QLatin1Char('/') && i + 1 < text.size() &&
                    text.at(i + 1) == QLatin1Char('*')) {
                    ++depth;
                    i += 2;
                } else if (text.at(i) == QLatin1Char('*') && i + 1 < text.size() &&
                           text.at(i + 1) == QLatin1Char('/')) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
        } else if (c == QLatin1Char('$') && (i == 0 || !isIdentifierChar(text.at(i - 1)))) {
            // $tag$ ... $tag$, the tag empty or an identifier that does not start with a digit.
            qsizetype tagEnd = i + 1;
            while (tagEnd < text.size() &&
                   (text.at(tagEnd).isLetterOrNumber() || text.at(tagEnd) == QLatin1Char('_')))
                ++tagEnd;
            if (tagEnd < text.size() && text.at(tagEnd) == QLatin1Char('$') &&
                !(tagEnd > i + 1 && text.at(i + 1).isDigit())) {
                const QString tag = text.mid(i, tagEnd - i + 1);
                const qsizetype close = text.indexOf(tag, tagEnd + 1);
                i = close < 0 ? text.size() : close + tag.size();
            } else {
                ++i;
            }
        } else {
            ++i;
        }
    }
    return false;
}

} // namespace

PostgreSQLDriver::PostgreSQLDriver() = default;

PostgreSQLDriver::~PostgreSQLDriver() = default;

template <typename Work>
std::invoke_result_t<Work> PostgreSQLDriver::operation(Work&& work)
{
    const auto drop = [this] { dropConnection(); };
    return m_calls.run(std::forward<Work>(work), drop);
}

PGconn* PostgreSQLDriver::openConnection() const
{
    if (!m_connection)
        throw DatabaseError::notConnected();
    return m_connection.get();
}

void PostgreSQLDriver::connect(const ConnectionConfig& config)
{
    if (config.kind != DatabaseKind::postgresql)
        throw DatabaseError::unsupported(config.kind);
    const auto missing = [](const std::optional<QString>& text) { return !text || text->isEmpty(); };
    if (missing(config.host) || missing(config.database) || missing(config.user))
        throw DatabaseError::connectionFailed(
            QStringLiteral("PostgreSQL host, database, and user are required."));

    operation([&] {
        dropConnection();
        const QByteArray host = config.host->toUtf8();
        const QByteArray port = QByteArray::number(config.port.value_or(5432));
        const QByteArray user = config.user->toUtf8();
        const QByteArray database = config.database->toUtf8();
        const QByteArray password = config.password ? config.password->toUtf8() : QByteArray();
        // The cell decoding relies on these: UTF-8 text, times in UTC written in the ISO style, and text
        // literals in which only apostrophes are special.
        // Safe mode makes every transaction of the session read-only on the server's side as well.
        const char* options = config.readOnly
                                  ? "-c TimeZone=UTC -c DateStyle=ISO -c standard_conforming_strings=on "
                                    "-c default_transaction_read_only=on"
                                  : "-c TimeZone=UTC -c DateStyle=ISO -c standard_conforming_strings=on";
        std::vector<const char*> keywords{"host", "port", "user", "dbname", "client_encoding", "options"};
        std::vector<const char*> values{host.constData(),     port.constData(), user.constData(),
                                        database.constData(), "UTF8",           options};
        if (config.password) {
            keywords.push_back("password");
            values.push_back(password.constData());
        }
        // TLS as the connection asks: libpq's own modes, checked against the given CA (its default file
        // otherwise), with a client certificate for servers that want one.
        const QByteArray sslmode = rawValue(config.tls.mode).toUtf8();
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
        detail::PGConnectionHandle connection(PQconnectdbParams(keywords.data(), values.data(), 0));
        if (!connection)
            throw DatabaseError::connectionFailed(
                QStringLiteral("PostgreSQL connection failed: out of memory"));
        if (PQstatus(connection.get()) != CONNECTION_OK) {
            // Opening the connection is the first half of the connection test, and fails like it.
            const DatabaseError failure =
                classifiedDriverQueryError(driverName, trimmedMessage(PQerrorMessage(connection.get())));
            throw DatabaseError::connectionFailed(QStringLiteral("PostgreSQL connection failed: ") +
                                                  failure.description());
        }
        // Notices (a RAISE NOTICE, a cascading drop) would otherwise go to the standard error stream.
        PQsetNoticeProcessor(
            connection.get(), [](void*, const char*) {}, nullptr);
        detail::PGCancelHandle canceller = detail::makeCancelHandle(connection.get());
        m_connection = std::move(connection);
        m_calls.setConnected(true, [&] { m_canceller = std::move(canceller); });
        setReadOnly(config.readOnly);
        try {
            query(QStringLiteral("SELECT 1 AS connected"));
        } catch (const DatabaseError& failure) {
            dropConnection();
            throw DatabaseError::connectionFailed(QStringLiteral("PostgreSQL connection failed: ") +
                                                  failure.description());
        }
    });
}

void PostgreSQLDriver::dropConnection()
{
    setReadOnly(false);
    m_calls.setConnected(false, [&] { m_canceller.reset(); });
    m_connection.reset();
    m_typeNames.clear();
}

void PostgreSQLDriver::disconnect()
{
    dropConnection();
}

void PostgreSQLDriver::cancelCurrentQuery()
{
    m_calls.requestCancel([&](bool running) {
        if (!running || !m_canceller)
            return;
        // PQcancel opens a connection of its own to the server; the caller (the interface thread) must
        // not wait for that.
        auto send = [canceller = m_canceller] {
            char error[256];
            PQcancel(canceller.get(), error, sizeof error);
        };
        try {
            std::thread(send).detach();
        } catch (const std::system_error&) {
            send(); // no thread to be had: better late than never
        }
    });
}

QString PostgreSQLDriver::mutationLiteral(const DBValue& value) const
{
    return postgresqlMutationLiteral(value);
}

bool PostgreSQLDriver::isReadOnlyQuery(const QString& sql)
{
    QString text = sql.trimmed();
    while (text.startsWith(QLatin1String("--"))) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
        if (lineEnd < 0)
            return false;
        text = text.mid(lineEnd + 1).trimmed();
    }
    if (!text.toUpper().startsWith(QLatin1String("SELECT")))
        return false;
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return !hasBareSemicolon(text);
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
        throw statementError(result.get(), connection);
    return result;
}

ResultSet PostgreSQLDriver::query(const QString& sql, std::optional<qint64> limit)
{
    if (!isReadOnlyQuery(sql))
        throw DatabaseError::readOnlyViolation();
    return operation([&] {
        const detail::PGResultHandle result = exec(limitedSQL(sql, limit).toUtf8());
        return resultSet(result.get());
    });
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
    for (int row = 0; row < rowCount; ++row) {
        builder.beginRow();
        for (int column = 0; column < columnCount; ++column) {
            if (PQgetisnull(result, row, column)) {
                builder.setNull(column);
                continue;
            }
            const char* text = PQgetvalue(result, row, column);
            const int size = PQgetlength(result, row, column);
            if (!decodeCell(builder, column, decodings[size_t(column)], text, size, scratch))
                builder.setUnknown(column, QLatin1Char('<') + columns.at(column).type + QLatin1Char('>'));
        }
    }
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

QList<SchemaInfo> PostgreSQLDriver::schemas()
{
    const ResultSet result =
        query(QStringLiteral("SELECT schema_name\n"
                             "FROM information_schema.schemata\n"
                             "WHERE schema_name NOT IN ('pg_catalog', 'information_schema')\n"
                             "  AND schema_name NOT LIKE 'pg_toast%'\n"
                             "  AND schema_name NOT LIKE 'pg_temp_%'\n"
                             "ORDER BY CASE WHEN schema_name = 'public' THEN 0 ELSE 1 END, schema_name"));
    QList<SchemaInfo> schemas;
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        if (const auto name = result.row(index).value(QStringLiteral("schema_name")))
            schemas.append(SchemaInfo{name->description()});
    }
    return schemas;
}

QList<TableInfo> PostgreSQLDriver::tables(const QString& schema)
{
    const ResultSet result =
        query(QStringLiteral("SELECT table_schema AS schema_name, table_name, table_type\n"
                             "FROM information_schema.tables\n"
                             "WHERE table_schema = ") +
              quotedTextLiteral(schema) +
              QStringLiteral("\n"
                             "  AND table_type IN ('BASE TABLE', 'VIEW')\n"
                             "ORDER BY table_type, table_name"));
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

QList<ColumnInfo> PostgreSQLDriver::columns(const TableRef& table)
{
    const ResultSet result =
        query(QStringLiteral("SELECT\n"
                             "    c.column_name,\n"
                             "    c.data_type,\n"
                             "    c.is_nullable,\n"
                             "    CASE WHEN EXISTS (\n"
                             "        SELECT 1\n"
                             "        FROM information_schema.table_constraints tc\n"
                             "        JOIN information_schema.key_column_usage kcu\n"
                             "          ON tc.constraint_name = kcu.constraint_name\n"
                             "         AND tc.constraint_schema = kcu.constraint_schema\n"
                             "         AND tc.table_schema = kcu.table_schema\n"
                             "         AND tc.table_name = kcu.table_name\n"
                             "        WHERE tc.constraint_type = 'PRIMARY KEY'\n"
                             "          AND tc.table_schema = c.table_schema\n"
                             "          AND tc.table_name = c.table_name\n"
                             "          AND kcu.column_name = c.column_name\n"
                             "    ) THEN 'PRI' ELSE '' END AS column_key\n"
                             "FROM information_schema.columns c\n"
                             "WHERE c.table_schema = ") +
              quotedTextLiteral(table.schema) + QStringLiteral("\n  AND c.table_name = ") +
              quotedTextLiteral(table.name) + QStringLiteral("\nORDER BY c.ordinal_position"));
    QList<ColumnInfo> columns;
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        const ResultRow row = result.row(index);
        const auto name = row.value(QStringLiteral("column_name"));
        if (!name)
            continue;
        const auto type = row.value(QStringLiteral("data_type"));
        const auto key = row.value(QStringLiteral("column_key"));
        const auto nullable = row.value(QStringLiteral("is_nullable"));
        columns.append(ColumnInfo{name->description(), type ? type->description() : QString(),
                                  key && key->description() == QLatin1String("PRI"),
                                  nullable && nullable->description() == QLatin1String("YES")});
    }
    return columns;
}

qint64 PostgreSQLDriver::execute(const QString&)
{
    throw DatabaseError::readOnlyViolation();
}

qint64 PostgreSQLDriver::executeOwnStatement(const QString& sql)
{
    return operation([&] {
        openConnection();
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
            openConnection();
            if (isReadOnly())
                throw safeModeViolation();
            exec("BEGIN");
            try {
                for (const MutationStatement& statement : statements) {
                    const bool checked = statement.kind != MutationStatement::Kind::insert;
                    QByteArray sql = statement.sql.toUtf8();
                    if (checked)
                        sql += " RETURNING 1 AS affected";
                    const detail::PGResultHandle result = exec(sql);
                    if (checked && PQntuples(result.get()) != 1)
                        throw DataEditingError::affectedRows(1, PQntuples(result.get()));
                }
                exec("COMMIT");
            } catch (...) {
                try {
                    exec("ROLLBACK");
                } catch (...) {
                    // The failure that caused the rollback is the one to report.
                }
                throw;
            }
        });
    } catch (const DatabaseError& error) {
        if (error.kind() != DatabaseError::Kind::queryFailed)
            throw;
        QString message = error.message();
        message.replace(QStringLiteral("query failed"), QStringLiteral("mutation batch failed"));
        throw DatabaseError::queryFailed(message);
    }
}

} // namespace Tabulon
