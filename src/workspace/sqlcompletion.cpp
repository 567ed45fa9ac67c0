// The names completion offers: every table and view of the connection with its columns, read in one
// catalog query on the session's worker once per connection and again on Refresh.

#include "workspace/sqlcompletion.h"

#include "workspace/backgroundtask.h"
#include "workspace/connectionsession.h"
#include "workspace/openconnection.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

namespace Tabulon {

namespace {

QString catalogQuery(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::sqlite:
        return QStringLiteral(
            "SELECT 'main' AS s, m.name AS t, m.type AS k, p.name AS c "
            "FROM sqlite_master AS m LEFT JOIN pragma_table_info(m.name) AS p "
            "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "ORDER BY m.name, p.cid");
    case DatabaseKind::mysql:
        return QStringLiteral(
            "SELECT t.TABLE_SCHEMA AS s, t.TABLE_NAME AS t, t.TABLE_TYPE AS k, c.COLUMN_NAME AS c "
            "FROM information_schema.TABLES AS t LEFT JOIN information_schema.COLUMNS AS c "
            "ON c.TABLE_SCHEMA = t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME "
            "WHERE t.TABLE_SCHEMA NOT IN ('mysql', 'information_schema', 'performance_schema', "
            "'sys') ORDER BY t.TABLE_SCHEMA, t.TABLE_NAME, c.ORDINAL_POSITION");
    case DatabaseKind::postgresql:
        break;
    }
    return QStringLiteral(
        "SELECT t.table_schema AS s, t.table_name AS t, t.table_type AS k, c.column_name AS c "
        "FROM information_schema.tables AS t LEFT JOIN information_schema.columns AS c "
        "ON c.table_schema = t.table_schema AND c.table_name = t.table_name "
        "WHERE t.table_schema NOT IN ('pg_catalog', 'information_schema') "
        "AND t.table_schema NOT LIKE 'pg\\_toast%' "
        "ORDER BY t.table_schema, t.table_name, c.ordinal_position");
}

QString textOf(const ResultSet& result, qsizetype row, qsizetype column)
{
    const std::optional<DBValue> value = result.value(row, column);
    return value && !value->isNull() ? value->description() : QString();
}

} // namespace

SqlCatalog SqlCompletion::catalogFromRows(const ResultSet& rows, const QString& defaultSchema)
{
    QStringList schemas;
    QList<SqlCatalog::Table> tables;
    QHash<QString, qsizetype> indexOf;
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        const QString schema = textOf(rows, row, 0);
        const QString name = textOf(rows, row, 1);
        const QString key = schema + QChar(0) + name;
        auto it = indexOf.constFind(key);
        if (it == indexOf.cend()) {
            if (!schemas.contains(schema))
                schemas.append(schema);
            const QString type = textOf(rows, row, 2).toUpper();
            const TableInfo::Kind kind =
                type.contains(QLatin1String("VIEW")) ? TableInfo::Kind::view : TableInfo::Kind::table;
            tables.append(SqlCatalog::Table{schema, name, kind, {}});
            it = indexOf.insert(key, tables.size() - 1);
        }
        const QString column = textOf(rows, row, 3);
        if (!column.isEmpty())
            tables[*it].columns.append(column);
    }
    if (!defaultSchema.isEmpty() && !schemas.contains(defaultSchema))
        schemas.prepend(defaultSchema);
    return SqlCatalog(schemas, tables, defaultSchema);
}

SqlCompletion::SqlCompletion(const OpenConnection& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    // Deferred, so that the open that set the session has also set the connection it belongs to.
    connect(&m_connection, &OpenConnection::sessionChanged, this,
            [this] { QTimer::singleShot(0, this, [this] { reload(); }); });
}

void SqlCompletion::reload()
{
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session) {
        m_completer.reset();
        Q_EMIT completerChanged();
        return;
    }
    BackgroundTask::start(load(session, ++m_generation));
}

QCoro::Task<> SqlCompletion::load(std::shared_ptr<ConnectionSession> session, quint64 generation)
{
    QPointer<SqlCompletion> self(this);
    const DatabaseKind kind = session->driver().kind();
    // The schema an unqualified name means: PostgreSQL's search path starts at public, MySQL's at the
    // connection's database, SQLite's at main.
    QString defaultSchema = QStringLiteral("main");
    if (kind == DatabaseKind::postgresql)
        defaultSchema = QStringLiteral("public");
    else if (kind == DatabaseKind::mysql && m_connection.config())
        defaultSchema = m_connection.config()->database.value_or(QString()).trimmed();
    // Until the catalog arrives, completion offers the dialect's words.
    if (!m_completer || m_completer->dialect() != kind) {
        m_completer = std::make_shared<const SqlCompleter>(kind, SqlCatalog());
        Q_EMIT completerChanged();
    }
    const QString sql = catalogQuery(kind);
    ResultSet rows;
    try {
        auto querying = session->query(sql);
        rows = co_await querying;
    } catch (...) {
        co_return; // completion keeps the words; the user's own work reports its own failures
    }
    if (!self || generation != m_generation || session != m_connection.session())
        co_return;
    m_completer = std::make_shared<const SqlCompleter>(kind, catalogFromRows(rows, defaultSchema));
    Q_EMIT completerChanged();
}

} // namespace Tabulon
