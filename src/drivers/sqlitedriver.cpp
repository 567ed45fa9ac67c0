#include "drivers/sqlitedriver.h"

#include "core/databaseerror.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>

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

QString errorMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Clears the cancel flag and installs the progress callback for one statement; undoes both on every
// way out.
class StatementGuard {
public:
    StatementGuard(sqlite3* db, SQLiteCancellationState& state)
        : m_db(db)
        , m_state(state)
    {
        m_state.set(false);
        sqlite3_progress_handler(m_db, progressInterval, &cancellationCallback, &m_state);
    }
    ~StatementGuard()
    {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        m_state.set(false);
    }
    StatementGuard(const StatementGuard&) = delete;
    StatementGuard& operator=(const StatementGuard&) = delete;

private:
    sqlite3* m_db;
    SQLiteCancellationState& m_state;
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
        code = sqlite3_open_v2(path.toUtf8().constData(), &raw, openFlags, nullptr);
    }
    detail::SQLiteConnectionHandle handle(raw);
    if (code != SQLITE_OK) {
        const QString message =
            handle ? errorMessage(handle.get()) : QStringLiteral("Failed to open SQLite database.");
        throw DatabaseError::connectionFailed(QStringLiteral("SQLite connection failed: ") + message);
    }
    // SQLite reads the file's header only when first asked; a file that is something else is told now.
    // Safe mode also refuses writes that a writable file would take (query_only holds for every statement
    // on this handle, free SQL included).
    const char* probe = config.readOnly ? "PRAGMA query_only = ON; SELECT count(*) FROM sqlite_master"
                                        : "SELECT count(*) FROM sqlite_master";
    const int probed = sqlite3_exec(handle.get(), probe, nullptr, nullptr, nullptr);
    if (probed == SQLITE_NOTADB)
        throw DatabaseError::connectionFailed(notADatabaseMessage(path));
    if (probed != SQLITE_OK)
        throw DatabaseError::connectionFailed(QStringLiteral("SQLite connection failed: ") +
                                              errorMessage(handle.get()));
    m_db = std::move(handle);
    setReadOnly(readOnly);
}

QString SQLiteDriver::notADatabaseMessage(const QString& path)
{
    return QFileInfo(path).fileName() + QStringLiteral(" is not an SQLite database.");
}

bool SQLiteDriver::isSQLiteDatabaseFile(const QString& path)
{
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
                                                  "  AND name NOT LIKE 'sqlite_%'\n"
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
        tables.append(TableInfo{schema, name->description(), kind});
    }
    return tables;
}

QList<ColumnInfo> SQLiteDriver::columns(const TableRef& table)
{
    const ResultSet result =
        query(QStringLiteral("PRAGMA table_info(") + quoteIdentifier(table.name) + QLatin1Char(')'));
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
        columns.append(ColumnInfo{
            name->description(),
            text(row, QStringLiteral("type"), QString()),
            pk && *pk > 0,
            text(row, QStringLiteral("notnull"), zero) == zero,
        });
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
        throw DatabaseError::queryFailed(errorMessage(db));
    return detail::SQLiteStatementHandle(raw);
}

ResultSet SQLiteDriver::query(const QString& sql, std::optional<qint64> limit)
{
    sqlite3* db = openHandle();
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
                // Text is read up to its first zero byte, as a zero-terminated string.
                const int bytes = sqlite3_column_bytes(raw, column);
                const void* zero = std::memchr(chars, 0, size_t(bytes));
                builder->setText(column, chars, zero ? static_cast<const char*>(zero) - chars : bytes);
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
    if (code == SQLITE_INTERRUPT && m_cancellation->isCancelled())
        throw DatabaseError::queryCancelled();
    throw DatabaseError::queryFailed(errorMessage(db));
}

qint64 SQLiteDriver::execute(const QString& sql)
{
    sqlite3* db = openHandle();
    StatementGuard guard(db, *m_cancellation);

    const QByteArray text = sql.toUtf8();
    const sqlite3_int64 totalBefore = sqlite3_total_changes64(db);
    const int code = sqlite3_exec(db, text.constData(), nullptr, nullptr, nullptr);
    // sqlite3_changes keeps the count of the last INSERT, UPDATE or DELETE, so a CREATE TABLE after an
    // UPDATE would report the UPDATE's rows. When this text changed nothing at all, it changed 0 rows.
    if (code == SQLITE_OK)
        return sqlite3_total_changes64(db) == totalBefore ? 0 : sqlite3_changes64(db);
    if (code == SQLITE_INTERRUPT && m_cancellation->isCancelled())
        throw DatabaseError::queryCancelled();
    throw DatabaseError::queryFailed(errorMessage(db));
}

void SQLiteDriver::disconnect()
{
    m_db.reset();
    setReadOnly(false);
}

void SQLiteDriver::cancelCurrentQuery()
{
    m_cancellation->set(true);
}

} // namespace Tabulon
