// The names completion offers: every table and view (materialized ones too) of the connection with its
// columns, and its own functions, read in two catalog queries on the session's worker once per
// connection and again on Refresh.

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
    // Materialized views are not in information_schema: read from the system catalog beside it.
    return QStringLiteral(
        "SELECT t.table_schema AS s, t.table_name AS t, t.table_type AS k, c.column_name AS c, "
        "c.ordinal_position AS o "
        "FROM information_schema.tables AS t LEFT JOIN information_schema.columns AS c "
        "ON c.table_schema = t.table_schema AND c.table_name = t.table_name "
        "WHERE t.table_schema NOT IN ('pg_catalog', 'information_schema') "
        "AND t.table_schema NOT LIKE 'pg\\_toast%' "
        "UNION ALL "
        "SELECT n.nspname, r.relname, 'MATERIALIZED VIEW', a.attname, a.attnum "
        "FROM pg_catalog.pg_class AS r JOIN pg_catalog.pg_namespace AS n ON n.oid = r.relnamespace "
        "LEFT JOIN pg_catalog.pg_attribute AS a ON a.attrelid = r.oid AND a.attnum > 0 "
        "AND NOT a.attisdropped WHERE r.relkind = 'm' "
        "ORDER BY 1, 2, 5");
}

// The functions of the database's own, with their arguments: schema, name, arguments. None on SQLite,
// whose functions are the program's.
QString functionQuery(DatabaseKind kind)
{
    switch (kind) {
    case DatabaseKind::sqlite:
        return QString();
    case DatabaseKind::mysql:
        return QStringLiteral(
            "SELECT r.ROUTINE_SCHEMA, r.ROUTINE_NAME, (SELECT GROUP_CONCAT(CONCAT(p.PARAMETER_NAME, ' ', "
            "p.DTD_IDENTIFIER) ORDER BY p.ORDINAL_POSITION SEPARATOR ', ') FROM "
            "information_schema.PARAMETERS "
            "AS p WHERE p.SPECIFIC_SCHEMA = r.ROUTINE_SCHEMA AND p.SPECIFIC_NAME = r.ROUTINE_NAME AND "
            "p.ORDINAL_POSITION > 0) FROM information_schema.ROUTINES AS r WHERE r.ROUTINE_TYPE = 'FUNCTION' "
            "AND r.ROUTINE_SCHEMA NOT IN ('mysql', 'information_schema', 'performance_schema', 'sys') "
            "ORDER BY 1, 2");
    case DatabaseKind::postgresql:
        break;
    }
    // Extensions' functions are left out: they are many and rarely typed.
    return QStringLiteral(
        "SELECT n.nspname, p.proname, pg_catalog.pg_get_function_arguments(p.oid) "
        "FROM pg_catalog.pg_proc AS p JOIN pg_catalog.pg_namespace AS n ON n.oid = p.pronamespace "
        "WHERE n.nspname NOT IN ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg\\_%' "
        "AND p.prokind IN ('f', 'a', 'w') AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_depend AS d "
        "WHERE d.classid = 'pg_catalog.pg_proc'::regclass AND d.objid = p.oid AND d.deptype = 'e') "
        "ORDER BY 1, 2");
}

QString textOf(const ResultSet& result, qsizetype row, qsizetype column)
{
    const std::optional<DBValue> value = result.value(row, column);
    return value && !value->isNull() ? value->description() : QString();
}

} // namespace

QList<SqlCatalog::Function> SqlCompletion::functionsFromRows(const ResultSet& rows)
{
    QList<SqlCatalog::Function> functions;
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        const QString name = textOf(rows, row, 1);
        if (!name.isEmpty())
            functions.append({textOf(rows, row, 0), name, textOf(rows, row, 2)});
    }
    return functions;
}

SqlCatalog SqlCompletion::catalogFromRows(const ResultSet& rows, const QString& defaultSchema,
                                          QList<SqlCatalog::Function> functions)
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
    return SqlCatalog(schemas, tables, defaultSchema, std::move(functions));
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
    // The functions are a second read; without them (no right to read them) the names still come.
    QList<SqlCatalog::Function> functions;
    if (const QString functionSQL = functionQuery(kind); !functionSQL.isEmpty()) {
        try {
            auto querying = session->query(functionSQL);
            functions = functionsFromRows(co_await querying);
        } catch (...) {
        }
        if (!self || generation != m_generation || session != m_connection.session())
            co_return;
    }
    m_completer = std::make_shared<const SqlCompleter>(
        kind, catalogFromRows(rows, defaultSchema, std::move(functions)));
    Q_EMIT completerChanged();
}

} // namespace Tabulon
