#include "drivers/sqlitedriver.h"

#include "core/databaseerror.h"
#include "core/localfilekind.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <charconv>
#include <cmath>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace Tabulon {

namespace {

constexpr int openFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
constexpr int progressInterval = 1000;

int cancellationCallback(void* argument)
{
    const auto* state = static_cast<const SQLiteCancellationState*>(argument);
    if (!state)
        return 0;
    return state->isCancelled() ? 1 : 0;
}

// Whether SQLite reads `digits` as exactly `value`, asked of a private in-memory database of this thread.
bool readsBackExactly(const QString& digits, double value)
{
    struct Probe {
        detail::SQLiteConnectionHandle db;
        Probe()
        {
            sqlite3* raw = nullptr;
            sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
            db.reset(raw);
        }
    };
    thread_local Probe probe;
    if (!probe.db)
        return false;
    const QByteArray sql = "SELECT " + digits.toLatin1();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(probe.db.get(), sql.constData(), int(sql.size()), &raw, nullptr) != SQLITE_OK)
        return false;
    const detail::SQLiteStatementHandle statement(raw);
    if (!raw || sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_type(raw, 0) != SQLITE_FLOAT)
        return false;
    const double read = sqlite3_column_double(raw, 0);
    return std::memcmp(&read, &value, sizeof value) == 0; // bit for bit: -0.0 is not 0.0
}

// A catalog name exactly as stored (its display text would escape a NUL).
QString nameText(const DBValue& value)
{
    return value.kind() == DBValue::Kind::Text ? value.textValue() : value.description();
}

// A double spelled as a shown value: decimal digits with an optional exponent, or inf and -inf.
std::optional<double> shownDouble(const QString& text)
{
    const QByteArray latin = text.toLatin1();
    if (latin.size() != text.size() || latin.isEmpty())
        return std::nullopt;
    const char first = latin.front() == '-' ? (latin.size() > 1 ? latin.at(1) : 0) : latin.front();
    if (!(first == '.' || (first >= '0' && first <= '9')) && latin != "inf" && latin != "-inf")
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
    if (error != std::errc() || end != latin.constData() + latin.size() || std::isnan(value))
        return std::nullopt;
    return value;
}

// Waits for another connection's lock in short steps, so a cancel ends the wait within one step rather
// than after the whole time-out. `count` is 0 at the start of each wait.
int busyCallback(void* argument, int count)
{
    using namespace std::chrono;
    auto* state = static_cast<SQLiteCancellationState*>(argument);
    thread_local steady_clock::time_point start;
    if (count == 0)
        start = steady_clock::now();
    if (state->isCancelled() || steady_clock::now() - start >= SQLiteDriver::busyTimeout)
        return 0;
    // Short steps first, as a writer's transaction usually is.
    std::this_thread::sleep_for(milliseconds(std::min(count + 1, 20)));
    return 1;
}

QString errorMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// The failure of a statement, with where in `text` SQLite found the fault when it says.
DatabaseError statementError(sqlite3* db, const QByteArray& text)
{
    const int offset = sqlite3_error_offset(db);
    std::optional<qsizetype> position;
    if (offset >= 0 && offset <= text.size())
        position = QString::fromUtf8(text.constData(), offset).size();
    return libraryFailure(DatabaseKind::sqlite, errorMessage(db), {}, sqlite3_extended_errcode(db))
        .atPosition(position);
}

// The failure of a statement that ended with `code`: a cancel ends a statement as an interrupt, or as a
// lock it stopped waiting for.
DatabaseError failureOf(sqlite3* db, int code, const SQLiteCancellationState& cancellation,
                        const QByteArray& text)
{
    const int primary = code & 0xff;
    if ((primary == SQLITE_INTERRUPT || primary == SQLITE_BUSY) && cancellation.isCancelled())
        return DatabaseError::queryCancelled();
    return statementError(db, text);
}

// Marks one statement as running and installs the progress callback for it; undoes both on every way
// out. A cancel that came in while the statement was starting stays in force.
class StatementGuard {
public:
    StatementGuard(sqlite3* db, SQLiteCancellationState& state)
        : m_db(db)
        , m_state(state)
    {
        m_state.begin();
        if (m_state.isCancelled()) {
            m_state.end();
            throw DatabaseError::queryCancelled();
        }
        sqlite3_progress_handler(m_db, progressInterval, &cancellationCallback, &m_state);
    }
    ~StatementGuard()
    {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        m_state.end();
    }
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;

private:
    sqlite3* m_db;
    SQLiteCancellationState& m_state;
};

// One INSERT prepared for the life of an import; each row is bound and stepped as a statement of its own,
// so a cancel stops it like any other and a refused row is known exactly.
class SQLiteRowInserter final : public RowInserter {
public:
    SQLiteRowInserter(sqlite3* db, detail::SQLiteStatementHandle statement, QByteArray text,
                      std::shared_ptr<SQLiteCancellationState> cancellation)
        : m_db(db)
        , m_statement(std::move(statement))
        , m_text(std::move(text))
        , m_cancellation(std::move(cancellation))
        , m_texts(sqlite3_bind_parameter_count(m_statement.get()))
    {}

    void insert(const QList<DBValue>& values) override
    {
        if (values.size() != qsizetype(m_texts.size()))
            throw DatabaseError::queryFailed(
                QStringLiteral("%1 values for %2 columns.").arg(values.size()).arg(m_texts.size()));
        StatementGuard guard(m_db, *m_cancellation);
        sqlite3_stmt* statement = m_statement.get();
        // The statement is ready for the next row however this one ends.
        const auto reset = qScopeGuard([statement] { sqlite3_reset(statement); });
        for (int index = 0; index < int(values.size()); ++index)
            bind(index, values[index]);
        const int code = sqlite3_step(statement);
        if (code != SQLITE_DONE)
            throw failureOf(m_db, code, *m_cancellation, m_text);
    }

private:
    void bind(int index, const DBValue& value)
    {
        sqlite3_stmt* statement = m_statement.get();
        const int parameter = index + 1;
        int code = SQLITE_OK;
        switch (value.kind()) {
        case DBValue::Kind::Null:
            code = sqlite3_bind_null(statement, parameter);
            break;
        case DBValue::Kind::Integer:
            code = sqlite3_bind_int64(statement, parameter, value.integerValue());
            break;
        case DBValue::Kind::Double:
            // NaN is no value SQLite keeps: it stores NULL for it, as for the literal.
            code = sqlite3_bind_double(statement, parameter, value.doubleValue());
            break;
        case DBValue::Kind::Text:
        case DBValue::Kind::Unknown: {
            // The exact bytes: a NUL or a kept byte that is not UTF-8 is part of the value. The buffer
            // lives until the next row, so SQLite reads it in place.
            QByteArray& bytes = m_texts[size_t(index)];
            setTextBytes(bytes, value.textValue());
            code = sqlite3_bind_text(statement, parameter, bytes.isNull() ? "" : bytes.constData(),
                                     int(bytes.size()), SQLITE_STATIC);
            break;
        }
        case DBValue::Kind::Blob: {
            const QByteArray& bytes = value.blobValue();
            // A null pointer would bind NULL: an empty blob is a blob of no bytes.
            code = bytes.isEmpty() ? sqlite3_bind_zeroblob(statement, parameter, 0)
                                   : sqlite3_bind_blob(statement, parameter, bytes.constData(),
                                                       int(bytes.size()), SQLITE_STATIC);
            break;
        }
        }
        if (code != SQLITE_OK)
            throw failureOf(m_db, code, *m_cancellation, m_text);
    }

    // textBytes() of the text, into a buffer kept from row to row: ASCII, the usual case, is copied as it
    // is without a new allocation for every field.
    static void setTextBytes(QByteArray& bytes, const QString& text)
    {
        const qsizetype size = text.size();
        bytes.resize(size);
        char* out = bytes.data();
        const char16_t* in = QStringView(text).utf16();
        for (qsizetype index = 0; index < size; ++index) {
            if (in[index] >= 0x80) {
                bytes = textBytes(text);
                return;
            }
            out[index] = char(in[index]);
        }
    }

    sqlite3* m_db;
    detail::SQLiteStatementHandle m_statement;
    QByteArray m_text;
    std::shared_ptr<SQLiteCancellationState> m_cancellation;
    // Each bound text's bytes, kept until the row is stepped.
    std::vector<QByteArray> m_texts;
};

} // namespace

SQLiteDriver::SQLiteDriver()
    : m_cancellation(std::make_shared<SQLiteCancellationState>())
{}

SQLiteDriver::~SQLiteDriver() = default;

void SQLiteDriver::connect(const ConnectionConfig& config)
{
    if (config.kind != DatabaseKind::sqlite)
        throw DatabaseError::unsupported(config.kind);
    if (!config.filePath)
        throw DatabaseError::missingSQLitePath();

    const QString& path = *config.filePath;
    const QByteArray encoded = path.toUtf8();
    // SQLite would read a device or a FIFO as an empty database, or wait on it for ever.
    struct stat status {};
    if (!encoded.isEmpty() && ::stat(encoded.constData(), &status) == 0 && !S_ISREG(status.st_mode))
        throw DatabaseError::connectionFailed(QStringLiteral("SQLite connection failed: ") + path +
                                              QStringLiteral(" is not a regular file."));
    const FileAccess access = fileAccess(path);
    const bool readOnly = config.readOnly || access != FileAccess::writable;
    sqlite3* raw = nullptr;
    int code;
    if (readOnly && !path.isEmpty()) {
        // A URI, so the file can be opened read-only, and on read-only media without the locks and
        // journal SQLite could not make there.
        QByteArray uri =
            "file:" + QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/") + "?mode=ro";
        if (access == FileAccess::onReadOnlyMedia)
            uri += "&immutable=1";
        code = sqlite3_open_v2(uri.constData(), &raw,
                               SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
    } else {
        code = sqlite3_open_v2(encoded.constData(), &raw, openFlags, nullptr);
    }
    detail::SQLiteConnectionHandle handle(raw);
    if (code != SQLITE_OK) {
        const QString message =
            handle ? errorMessage(handle.get()) : QStringLiteral("Failed to open SQLite database.");
        throw DatabaseError::connectionFailed(QStringLiteral("SQLite connection failed: ") + message)
            .withCode({}, handle ? sqlite3_extended_errcode(handle.get()) : code);
    }
    sqlite3_busy_handler(handle.get(), &busyCallback, m_cancellation.get());
    // SQLite reads the file's header only when first asked; a file that is something else is told now.
    // Safe mode also refuses writes that a writable file would take (query_only holds for every statement
    // on this handle, free SQL included).
    const char* probe = config.readOnly ? "PRAGMA query_only = ON; SELECT count(*) FROM sqlite_master"
                                        : "SELECT count(*) FROM sqlite_master";
    const int probed = sqlite3_exec(handle.get(), probe, nullptr, nullptr, nullptr);
    if (probed == SQLITE_NOTADB)
        throw DatabaseError::connectionFailed(notADatabaseMessage(path)).withCode({}, probed);
    if (probed != SQLITE_OK)
        throw DatabaseError::connectionFailed(QStringLiteral("SQLite connection failed: ") +
                                              errorMessage(handle.get()))
            .withCode({}, sqlite3_extended_errcode(handle.get()));
    m_db = std::move(handle);
    m_path = encoded;
    m_identity = identityOf(encoded);
    setReadOnly(readOnly);
}

std::optional<SQLiteDriver::FileIdentity> SQLiteDriver::identityOf(const QByteArray& path)
{
    struct stat status {};
    if (path.isEmpty() || ::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileIdentity{quint64(status.st_dev), quint64(status.st_ino)};
}

void SQLiteDriver::checkFileIdentity()
{
    if (!m_identity) {
        // A file SQLite creates appears with its first write.
        m_identity = identityOf(m_path);
        return;
    }
    struct stat status {};
    if (::stat(m_path.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw DatabaseError::connectionLost(QStringLiteral("The file ") + QString::fromUtf8(m_path) +
                                                QStringLiteral(" was deleted or moved while it was open."));
        return; // the file cannot be looked at just now; SQLite will say if it cannot be used
    }
    if (FileIdentity{quint64(status.st_dev), quint64(status.st_ino)} != *m_identity)
        throw DatabaseError::connectionLost(QStringLiteral("The file ") + QString::fromUtf8(m_path) +
                                            QStringLiteral(" was replaced by another file while it was open. "
                                                           "Reconnect to open the file that is there now."));
}

QString SQLiteDriver::notADatabaseMessage(const QString& path)
{
    return QFileInfo(path).fileName() + QStringLiteral(" is not an SQLite database.");
}

bool SQLiteDriver::isSQLiteDatabaseFile(const QString& path)
{
    // Only a regular file is read: opening a named pipe would wait for a writer.
    if (localFileKind(path) != LocalFileKind::regular)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file is a database without tables, as SQLite sees it.
    const QByteArray header = file.read(16);
    return header.isEmpty() || header == QByteArray("SQLite format 3", 16);
}

SQLiteDriver::FileAccess SQLiteDriver::fileAccess(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty() || ::access(name.constData(), F_OK) != 0)
        return FileAccess::writable; // a private database, or a file SQLite will create
    // Trying is the only answer that holds for root too: permissions do not stop root, while an immutable
    // file or a read-only mount does.
    const int descriptor = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        return FileAccess::writable;
    }
    const int error = errno;
    if (error == EROFS)
        return FileAccess::onReadOnlyMedia;
    if (error != EACCES && error != EPERM)
        return FileAccess::writable; // a folder, say: SQLite tells what is wrong with it
    struct statvfs volume {};
    if (::statvfs(name.constData(), &volume) == 0 && (volume.f_flag & ST_RDONLY))
        return FileAccess::onReadOnlyMedia;
    return FileAccess::readOnly;
}

sqlite3* SQLiteDriver::openHandle() const
{
    if (!m_db)
        throw DatabaseError::notConnected();
    return m_db.get();
}

QList<SchemaInfo> SQLiteDriver::schemas()
{
    openHandle();
    return {SchemaInfo{QStringLiteral("main")}};
}

QList<TableInfo> SQLiteDriver::tables(const QString& schema)
{
    const ResultSet result = query(QStringLiteral("SELECT name, type\n"
                                                  "FROM sqlite_master\n"
                                                  "WHERE type IN ('table', 'view')\n"
                                                  "  AND name NOT GLOB 'sqlite_*'\n"
                                                  "ORDER BY type, name"));
    QList<TableInfo> tables;
    tables.reserve(result.rowCount());
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        const ResultRow row = result.row(index);
        const auto name = row.value(QStringLiteral("name"));
        const auto type = row.value(QStringLiteral("type"));
        if (!name || !type)
            continue;
        const TableInfo::Kind kind =
            type->description() == QLatin1String("view") ? TableInfo::Kind::view : TableInfo::Kind::table;
        tables.append(TableInfo{schema, nameText(*name), kind});
    }
    return tables;
}

QList<ColumnInfo> SQLiteDriver::columns(const TableRef& table)
{
    // table_xinfo, unlike table_info, lists generated columns; its "hidden" tells them apart.
    const ResultSet result =
        query(QStringLiteral("PRAGMA table_xinfo(") + quoteIdentifier(table.name) + QLatin1Char(')'));
    const auto text = [](const ResultRow& row, const QString& name, const QString& fallback) {
        const auto value = row.value(name);
        return value ? value->description() : fallback;
    };
    const QString zero = QStringLiteral("0");
    QList<ColumnInfo> columns;
    columns.reserve(result.rowCount());
    for (qsizetype index = 0; index < result.rowCount(); ++index) {
        const ResultRow row = result.row(index);
        const auto name = row.value(QStringLiteral("name"));
        if (!name)
            continue;
        const auto pk = parseDecimalInteger(text(row, QStringLiteral("pk"), zero));
        // 1: a hidden column of a virtual table, which SELECT * leaves out; 2 and 3: generated columns.
        const auto hidden = parseDecimalInteger(text(row, QStringLiteral("hidden"), zero)).value_or(0);
        if (hidden == 1)
            continue;
        ColumnInfo column{
            nameText(*name),
            text(row, QStringLiteral("type"), QString()),
            pk && *pk > 0,
            text(row, QStringLiteral("notnull"), zero) == zero,
        };
        column.isGenerated = hidden == 2 || hidden == 3;
        columns.append(column);
    }
    return columns;
}

QString SQLiteDriver::limitedSQL(const QString& sql, std::optional<qint64> limit)
{
    return appendedRowLimit(sql, limit, true);
}

detail::SQLiteStatementHandle SQLiteDriver::prepared(sqlite3* db, const QByteArray& text) const
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), -1, &raw, nullptr) != SQLITE_OK)
        throw statementError(db, text);
    return detail::SQLiteStatementHandle(raw);
}

ResultSet SQLiteDriver::query(const QString& sql, std::optional<qint64> limit)
{
    sqlite3* db = openHandle();
    checkFileIdentity();
    StatementGuard guard(db, *m_cancellation);

    const detail::SQLiteStatementHandle statement = prepared(db, limitedSQL(sql, limit).toUtf8());
    if (!statement)
        return {};
    ResultSet result;
    readRows(db, statement.get(), 0, [&result](ResultSet rows) {
        result = std::move(rows);
        return true;
    });
    return result;
}

void SQLiteDriver::queryInBatches(const QString& sql, qsizetype batchRows,
                                  const std::function<bool(const ResultSet&)>& consume)
{
    sqlite3* db = openHandle();
    checkFileIdentity();
    StatementGuard guard(db, *m_cancellation);

    const detail::SQLiteStatementHandle statement = prepared(db, sql.toUtf8());
    if (!statement) {
        consume(ResultSet());
        return;
    }
    readRows(db, statement.get(), std::max<qsizetype>(batchRows, 1),
             [&consume](ResultSet rows) { return consume(rows); });
}

void SQLiteDriver::readRows(sqlite3* db, sqlite3_stmt* raw, qsizetype batchRows,
                            const std::function<bool(ResultSet)>& consume)
{
    const int columnCount = sqlite3_column_count(raw);
    QList<ColumnInfo> columns;
    columns.reserve(columnCount);
    for (int column = 0; column < columnCount; ++column)
        columns.append(
            ColumnInfo{QString::fromUtf8(sqlite3_column_name(raw, column)), QString(), false, true});

    auto builder = std::make_unique<ResultSetBuilder>(columns);
    qsizetype rowsInBatch = 0;
    bool handedOver = false;
    int code;
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
        builder->beginRow();
        for (int column = 0; column < columnCount; ++column) {
            switch (sqlite3_column_type(raw, column)) {
            case SQLITE_INTEGER:
                builder->setInteger(column, sqlite3_column_int64(raw, column));
                break;
            case SQLITE_FLOAT:
                builder->setDouble(column, sqlite3_column_double(raw, column));
                break;
            case SQLITE_TEXT: {
                const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
                if (!chars) {
                    builder->setNull(column);
                    break;
                }
                // All of its bytes: a NUL or bytes that are not UTF-8 are part of the value, and of a key.
                builder->setText(column, chars, sqlite3_column_bytes(raw, column));
                break;
            }
            case SQLITE_BLOB: {
                const void* bytes = sqlite3_column_blob(raw, column);
                const int size = sqlite3_column_bytes(raw, column);
                builder->setBlob(column, bytes, bytes ? size : 0);
                break;
            }
            case SQLITE_NULL:
                builder->setNull(column);
                break;
            default:
                builder->setUnknown(column, QString());
                break;
            }
        }
        if (batchRows > 0 && ++rowsInBatch == batchRows) {
            rowsInBatch = 0;
            handedOver = true;
            std::unique_ptr<ResultSetBuilder> full =
                std::exchange(builder, std::make_unique<ResultSetBuilder>(columns));
            if (!consume(full->finish()))
                return;
        }
    }
    if (code == SQLITE_DONE) {
        // The last, partial batch; an empty result still tells its columns.
        if (rowsInBatch > 0 || !handedOver)
            consume(builder->finish());
        return;
    }
    throwFailure(db, code);
}

void SQLiteDriver::throwFailure(sqlite3* db, int code, const QByteArray& text) const
{
    throw failureOf(db, code, *m_cancellation, text);
}

std::unique_ptr<RowInserter> SQLiteDriver::rowInserter(const TableRef& table, const QStringList& columns)
{
    sqlite3* db = openHandle();
    checkFileIdentity();
    QStringList names;
    QStringList parameters;
    for (const QString& column : columns) {
        names.append(quoteIdentifier(column));
        parameters.append(QStringLiteral("?"));
    }
    const QByteArray text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(quoteIdentifier(table.name), names.join(QLatin1String(", ")),
                                     parameters.join(QLatin1String(", ")))
                                .toUtf8();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                           nullptr) != SQLITE_OK)
        throw statementError(db, text);
    return std::make_unique<SQLiteRowInserter>(db, detail::SQLiteStatementHandle(raw), text, m_cancellation);
}

bool SQLiteDriver::returnsChangedRows(MutationStatement::Kind) const
{
    return sqlite3_libversion_number() >= 3035000;
}

DatabaseDriver::DryRun SQLiteDriver::dryRun(const QString& statement, qsizetype shownRows)
{
    if (!sqlite3_get_autocommit(openHandle()))
        throw dryRunInOpenTransaction();
    // The BEGIN, the statement and the ROLLBACK are one run for a cancel: a Stop that came before the
    // statement began must not be spent on the BEGIN (whose end clears it) and let the statement run on.
    m_cancellation->begin();
    struct Ending {
        SQLiteCancellationState& state;
        ~Ending() { state.end(); }
    } ending{*m_cancellation};
    if (m_cancellation->isCancelled())
        throw DatabaseError::queryCancelled();
    return DatabaseDriver::dryRun(statement, shownRows);
}

QString SQLiteDriver::transactionBeginSQL() const
{
    // A deferred transaction that reads first may find, at its first write, that another connection wrote
    // meanwhile, and then fails at once instead of waiting.
    return QStringLiteral("BEGIN IMMEDIATE");
}

qint64 SQLiteDriver::execute(const QString& sql)
{
    sqlite3* db = openHandle();
    checkFileIdentity();
    StatementGuard guard(db, *m_cancellation);

    const QByteArray text = sql.toUtf8();
    const sqlite3_int64 totalBefore = sqlite3_total_changes64(db);
    const int code = sqlite3_exec(db, text.constData(), nullptr, nullptr, nullptr);
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so a CREATE TABLE after an
    // UPDATE would report the UPDATE's rows. When this text changed nothing at all, it changed 0 rows.
    if (code == SQLITE_OK)
        return sqlite3_total_changes64(db) == totalBefore ? 0 : sqlite3_changes64(db);
    throwFailure(db, code, text);
}

QString SQLiteDriver::mutationLiteral(const DBValue& value) const
{
    if (value.kind() == DBValue::Kind::Double && std::isfinite(value.doubleValue())) {
        // SQLite's own reading of decimal digits is not always correctly rounded: the shortest digits
        // serve only when SQLite reads them back as exactly this value.
        const QString digits = shortestDoubleText(value.doubleValue());
        if (readsBackExactly(digits, value.doubleValue()))
            return digits;
        return exactRealExpression(value.doubleValue());
    }
    return defaultMutationLiteral(value);
}

QString SQLiteDriver::filterCondition(const QString& column, FilterOperator op, const QString& value) const
{
    if (op != FilterOperator::equals && op != FilterOperator::notEquals)
        return DatabaseDriver::filterCondition(column, op, value);
    // A value is found by the text it is shown as, whatever its storage class: a column without
    // affinity compares the number 1 and the text '1' as different values.
    QStringList alternatives{mutationLiteral(DBValue::text(value))};
    if (const auto integer = parseDecimalInteger(value))
        alternatives << mutationLiteral(DBValue::integer(*integer));
    else if (const auto real = shownDouble(value))
        alternatives << mutationLiteral(DBValue::real(*real));
    if (const auto bytes = unescapedText(value))
        alternatives << mutationLiteral(DBValue::text(*bytes));
    const QString quoted = quoteIdentifier(column);
    if (alternatives.size() == 1)
        return quoted + QLatin1Char(' ') + sqlOperator(op) + QLatin1Char(' ') + alternatives.first();
    QStringList comparisons;
    for (const QString& literal : std::as_const(alternatives))
        comparisons << quoted + QStringLiteral(" = ") + literal;
    const QString any = QLatin1Char('(') + comparisons.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    return op == FilterOperator::equals ? any : QStringLiteral("NOT ") + any;
}

void SQLiteDriver::disconnect()
{
    m_db.reset();
    m_path.clear();
    m_identity.reset();
    m_cancellation->reset();
    setReadOnly(false);
}

void SQLiteDriver::cancelCurrentQuery()
{
    m_cancellation->cancel(false);
}

void SQLiteDriver::cancelStartingQuery()
{
    m_cancellation->cancel(true);
}

std::unique_ptr<DatabaseDriver> SQLiteDriver::makeCompanion(const ConnectionConfig& config) const
{
    // A second connection to an in-memory or temporary database would open another, empty one.
    const QString path = config.filePath.value_or(QString());
    if (path.isEmpty() || path == QLatin1String(":memory:") ||
        (path.startsWith(QLatin1String("file:")) && path.contains(QLatin1String("mode=memory"))))
        return nullptr;
    return std::make_unique<SQLiteDriver>();
}

std::optional<qint64> SQLiteDriver::estimatedRowCount(const TableRef& table)
{
    // ANALYZE leaves each index's row count first in its stat text; a table without indexes has a row of
    // its own (idx NULL). Partial indexes hold fewer rows, so the largest count is the table's.
    ResultSet stats;
    try {
        stats = query(QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE tbl = ") +
                      quotedTextLiteral(table.name));
    } catch (const DatabaseError& error) {
        if (error.kind() == DatabaseError::Kind::queryCancelled)
            throw;
        return std::nullopt; // no statistics table: never analysed
    }
    std::optional<qint64> estimate;
    for (qsizetype index = 0; index < stats.rowCount(); ++index) {
        const auto stat = stats.row(index).value(QStringLiteral("stat"));
        if (!stat)
            continue;
        const auto rows = parseDecimalInteger(stat->description().section(QLatin1Char(' '), 0, 0));
        if (rows && *rows >= 0)
            estimate = std::max(estimate.value_or(0), *rows);
    }
    return estimate;
}

bool SQLiteDriver::isInTransaction() const
{
    return m_db && sqlite3_get_autocommit(m_db.get()) == 0;
}

} // namespace Tabulon
