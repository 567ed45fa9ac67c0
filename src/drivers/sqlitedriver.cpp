#include "drivers/sqlitedriver.h"

#include "core/databaseerror.h"

#include <cstring>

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

// The failure of a statement, with where in `text` SQLite found the fault when it says.
DatabaseError statementError(sqlite3* db, const QByteArray& text)
{
    const int offset = sqlite3_error_offset(db);
    std::optional<qsizetype> position;
    if (offset >= 0 && offset <= text.size())
        position = QString::fromUtf8(text.constData(), offset).size();
    return DatabaseError::queryFailed(errorMessage(db)).atPosition(position);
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

    sqlite3* raw = nullptr;
    const QByteArray path = config.filePath->toUtf8();
    const int code = sqlite3_open_v2(path.constData(), &raw, openFlags, nullptr);
    detail::SQLiteConnectionHandle handle(raw);
    if (code == SQLITE_OK) {
        m_db = std::move(handle);
        return;
    }
    const QString message =
        handle ? errorMessage(handle.get()) : QStringLiteral("Failed to open SQLite database.");
    throw DatabaseError::connectionFailed(QStringLiteral("SQLite connection failed: ") + message);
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
        throw statementError(db, text);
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
    throw statementError(db, text);
}

void SQLiteDriver::disconnect()
{
    m_db.reset();
}

void SQLiteDriver::cancelCurrentQuery()
{
    m_cancellation->set(true);
}

} // namespace Tabulon
