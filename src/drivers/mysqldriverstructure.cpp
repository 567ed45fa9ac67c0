// How a MySQL or MariaDB table or view is made, read from information_schema and SHOW CREATE TABLE.
#include "drivers/mysqldriver.h"

#include "core/databaseerror.h"

namespace Tabulon {

namespace {

// Every catalog query names its columns in lower case, so they are found as written.
QString text(const ResultRow& row, const QString& name)
{
    return catalogText(row, name);
}

// Appends one statement to the script built so far, ending it with ";" and setting it off with a
// blank line. An empty script and "CREATE TABLE t (...)" give "CREATE TABLE t (...);", and a
// trigger added after that starts two line breaks later. An empty statement leaves the script as
// it was, so no lone ";" appears.
QString withStatement(QString ddl, const QString& statement)
{
    if (statement.isEmpty())
        return ddl;
    if (!ddl.isEmpty())
        ddl += QStringLiteral("\n\n");
    return ddl + statement + QLatin1Char(';');
}

} // namespace

// Gathers the structure through a series of query() calls: the table's own row, its columns, its
// creating statement, then for tables only the indexes, foreign keys and checks, and last the
// triggers. A failure in any of them leaves by exception, apart from the first form of the checks
// query, so a caller never gets a half-filled structure.
TableStructure MySQLDriver::tableStructure(const TableRef& table)
{
    // From here on schema and name are finished SQL literals for comparing with catalog values.
    // Where SQL needs an identifier, as in SHOW CREATE TABLE, the raw names in table go through
    // quoteIdentifier() instead.
    const QString schema = textLiteral(table.schema);
    const QString name = textLiteral(table.name);
    // Unqualified column names, so this condition fits only the queries on a single catalog view
    // (tables and statistics). The joins below spell out their own with an alias, where a bare
    // table_schema would be ambiguous.
    const QString where =
        QStringLiteral("table_schema = ") + schema + QStringLiteral(" AND table_name = ") + name;

    const ResultSet described =
        query(QStringLiteral("SELECT table_type AS type, table_collation AS collation\n"
                             "FROM information_schema.tables WHERE ") +
              where);
    // The catalog answers an unknown table with no rows rather than an error, so the failure is
    // raised here. The row(0) calls below rely on this check.
    if (described.rowCount() == 0)
        throw DatabaseError::queryFailed(
            QStringLiteral("Table '%1.%2' doesn't exist").arg(table.schema, table.name));
    TableStructure structure;
    structure.table = table;
    // Only the exact type "VIEW" makes a view; "BASE TABLE" and any other type count as a table
    // and go through the index, key and check queries too.
    structure.kind = text(described.row(0), QStringLiteral("type")) == QLatin1String("VIEW")
                         ? TableInfo::Kind::view
                         : TableInfo::Kind::table;
    const QString tableCollation = text(described.row(0), QStringLiteral("collation"));

    // MySQL and MariaDB name every primary key constraint PRIMARY, which is how the join finds its
    // columns. The LEFT JOIN keeps the columns outside the key, and COALESCE gives them position
    // 0. For PRIMARY KEY (b, a), b gets 1 and a gets 2, whatever their order in the table.
    const ResultSet columns =
        query(QStringLiteral(
                  "SELECT c.column_name AS name, c.column_type AS type, c.is_nullable AS nullable,\n"
                  "    c.column_default AS default_value, c.extra AS extra, c.collation_name AS collation,\n"
                  "    c.column_comment AS comment, c.generation_expression AS generation,\n"
                  "    COALESCE(k.ordinal_position, 0) AS pk_position\n"
                  "FROM information_schema.columns c\n"
                  "LEFT JOIN information_schema.key_column_usage k ON k.constraint_name = 'PRIMARY'\n"
                  "    AND k.table_schema = c.table_schema AND k.table_name = c.table_name\n"
                  "    AND k.column_name = c.column_name\n"
                  "WHERE c.table_schema = ") +
              schema + QStringLiteral(" AND c.table_name = ") + name +
              QStringLiteral("\nORDER BY c.ordinal_position"));
    for (qsizetype index = 0; index < columns.rowCount(); ++index) {
        const ResultRow row = columns.row(index);
        TableStructure::Column column;
        column.name = text(row, QStringLiteral("name"));
        column.type = text(row, QStringLiteral("type"));
        column.isNullable = text(row, QStringLiteral("nullable")) == QLatin1String("YES");
        column.primaryKeyPosition = text(row, QStringLiteral("pk_position")).toInt();
        column.comment = text(row, QStringLiteral("comment"));
        const QString collation = text(row, QStringLiteral("collation"));
        // Only a collation that differs from the table's is recorded: in a utf8mb4_general_ci
        // table, a utf8mb4_bin column gets an entry and a utf8mb4_general_ci column does not.
        if (collation != tableCollation)
            column.collation = collation;
        const QString extra = text(row, QStringLiteral("extra")).toUpper();
        const QString generation = text(row, QStringLiteral("generation"));
        // The word alone is not enough: MySQL 8 reports DEFAULT_GENERATED for an ordinary column
        // with an expression default such as CURRENT_TIMESTAMP. Its generation expression is
        // empty, so it goes to the other branch and keeps its default.
        if (extra.contains(QLatin1String("GENERATED")) && !generation.isEmpty()) {
            // PERSISTENT is MariaDB's older word for STORED; both are shown as STORED, and
            // anything else as VIRTUAL.
            const bool stored =
                extra.contains(QLatin1String("STORED")) || extra.contains(QLatin1String("PERSISTENT"));
            column.generated =
                QStringLiteral("GENERATED ALWAYS AS (%1) %2")
                    .arg(generation, stored ? QStringLiteral("STORED") : QStringLiteral("VIRTUAL"));
        } else {
            // Read as an optional, so a column without a default need not look like one whose
            // default is empty text.
            column.defaultValue = catalogOptionalText(row, QStringLiteral("default_value"));
            if (extra.contains(QLatin1String("AUTO_INCREMENT")))
                column.generated = QStringLiteral("AUTO_INCREMENT");
        }
        structure.columns.append(column);
    }

    const ResultSet created = query(QStringLiteral("SHOW CREATE TABLE ") + quoteIdentifier(table.schema) +
                                    QLatin1Char('.') + quoteIdentifier(table.name));
    QString ddl;
    if (created.rowCount() > 0) {
        // The second column: "Create Table" or "Create View".
        const auto values = created.row(0).values();
        // Taken by position because the column's name depends on whether this is a table or a
        // view. With fewer than two values the script stays empty, and triggers can still be added
        // to it.
        if (values.size() > 1)
            ddl = withStatement(ddl, values.at(1).second.kind() == DBValue::Kind::Text
                                         ? values.at(1).second.textValue()
                                         : values.at(1).second.description());
    }

    if (structure.kind == TableInfo::Kind::table) {
        // The comparison index_name <> 'PRIMARY' is 0 for the primary key and 1 for the rest, so
        // the primary key comes first. Sorting by name and then seq_in_index keeps each index's
        // rows together and in key order, which the loop below depends on.
        const ResultSet indexes =
            query(QStringLiteral("SELECT index_name AS name, non_unique AS non_unique,\n"
                                 "    column_name AS column_name, sub_part AS sub_part\n"
                                 "FROM information_schema.statistics WHERE ") +
                  where + QStringLiteral("\nORDER BY index_name <> 'PRIMARY', index_name, seq_in_index"));
        for (qsizetype index = 0; index < indexes.rowCount(); ++index) {
            const ResultRow row = indexes.row(index);
            const QString indexName = text(row, QStringLiteral("name"));
            // One row arrives per key part, so a change of name starts a new index. Rows
            // PRIMARY/id, by_name/last, by_name/first become two indexes, the second with columns
            // last and first.
            if (structure.indexes.isEmpty() || structure.indexes.last().name != indexName) {
                TableStructure::Index described;
                described.name = indexName;
                described.isUnique = text(row, QStringLiteral("non_unique")) == QLatin1String("0");
                described.isPrimary = indexName == QLatin1String("PRIMARY");
                structure.indexes.append(described);
            }
            // Taken only after the append above, which may move the list's elements and leave an
            // earlier reference dangling.
            TableStructure::Index& current = structure.indexes.last();
            // A functional key part has no column name; the placeholder below holds its place, so
            // the other parts keep their positions.
            const std::optional<QString> column = catalogOptionalText(row, QStringLiteral("column_name"));
            const QString prefix = text(row, QStringLiteral("sub_part"));
            if (!column) {
                current.hasExpressions = true; // a functional key part
                current.columns.append(QStringLiteral("<expression>"));
            } else {
                // An index over the first 10 characters of title is listed as "title(10)".
                current.columns.append(
                    prefix.isEmpty() ? *column : *column + QLatin1Char('(') + prefix + QLatin1Char(')'));
            }
        }

        // Serves both directions: side restricts either the referencing or the referenced table.
        // key_column_usage also lists primary and unique keys, which the IS NOT NULL test drops.
        // Matching the table name in the join keeps a rule from being taken from another table's
        // constraint of the same name.
        const auto references = [&](const QString& side) {
            const ResultSet rows = query(
                QStringLiteral("SELECT k.constraint_name AS name, k.table_schema AS source_schema,\n"
                               "    k.table_name AS source_table, k.column_name AS from_column,\n"
                               "    k.referenced_table_schema AS target_schema, k.referenced_table_name AS "
                               "target_table,\n"
                               "    k.referenced_column_name AS to_column, r.update_rule AS on_update,\n"
                               "    r.delete_rule AS on_delete\n"
                               "FROM information_schema.key_column_usage k\n"
                               "JOIN information_schema.referential_constraints r\n"
                               "    ON r.constraint_schema = k.constraint_schema AND r.constraint_name = "
                               "k.constraint_name\n"
                               "    AND r.table_name = k.table_name\n"
                               "WHERE k.referenced_table_name IS NOT NULL AND ") +
                side +
                QStringLiteral(
                    "\nORDER BY k.table_schema, k.table_name, k.constraint_name, k.ordinal_position"));
            QList<TableStructure::ForeignKey> keys;
            for (qsizetype index = 0; index < rows.rowCount(); ++index) {
                const ResultRow row = rows.row(index);
                const TableRef source{text(row, QStringLiteral("source_schema")),
                                      text(row, QStringLiteral("source_table"))};
                const QString keyName = text(row, QStringLiteral("name"));
                // Keys are told apart by source table and name together, since the keys pointing
                // at one table may come from several tables. The ORDER BY keeps the rows of each
                // key adjacent.
                if (keys.isEmpty() || keys.last().table != source || keys.last().name != keyName) {
                    TableStructure::ForeignKey key;
                    key.name = keyName;
                    key.table = source;
                    key.referencedTable = TableRef{text(row, QStringLiteral("target_schema")),
                                                   text(row, QStringLiteral("target_table"))};
                    key.onUpdate = text(row, QStringLiteral("on_update"));
                    key.onDelete = text(row, QStringLiteral("on_delete"));
                    keys.append(key);
                }
                // Both lists grow by one per row, so equal indexes pair up: (a, b) referencing (x,
                // y) gives columns a, b and referencedColumns x, y.
                keys.last().columns.append(text(row, QStringLiteral("from_column")));
                keys.last().referencedColumns.append(text(row, QStringLiteral("to_column")));
            }
            return keys;
        };
        // A table that references itself shows the same key here and in referencedBy.
        structure.foreignKeys = references(QStringLiteral("k.table_schema = ") + schema +
                                           QStringLiteral(" AND k.table_name = ") + name);
        structure.referencedBy = references(QStringLiteral("k.referenced_table_schema = ") + schema +
                                            QStringLiteral(" AND k.referenced_table_name = ") + name);

        // MariaDB names the table of each check; MySQL 8 only through table_constraints.
        ResultSet checks;
        // MySQL's check_constraints has no table_name column, so this query fails there and the
        // handler asks again by way of table_constraints.
        try {
            checks = query(QStringLiteral("SELECT constraint_name AS name, check_clause AS expression\n"
                                          "FROM information_schema.check_constraints\n"
                                          "WHERE constraint_schema = ") +
                           schema + QStringLiteral(" AND table_name = ") + name +
                           QStringLiteral("\nORDER BY constraint_name"));
        } catch (const DatabaseError& error) {
            // Only a rejected statement leads to the second form; other failures, such as a lost
            // connection, are passed on unchanged.
            if (error.kind() != DatabaseError::Kind::queryFailed)
                throw;
            checks = query(
                QStringLiteral("SELECT c.constraint_name AS name, c.check_clause AS expression\n"
                               "FROM information_schema.table_constraints t\n"
                               "JOIN information_schema.check_constraints c\n"
                               "    ON c.constraint_schema = t.constraint_schema AND c.constraint_name = "
                               "t.constraint_name\n"
                               "WHERE t.constraint_type = 'CHECK' AND t.table_schema = ") +
                schema + QStringLiteral(" AND t.table_name = ") + name +
                QStringLiteral("\nORDER BY c.constraint_name"));
        }
        for (qsizetype index = 0; index < checks.rowCount(); ++index) {
            const ResultRow row = checks.row(index);
            structure.checks.append(
                {text(row, QStringLiteral("name")), text(row, QStringLiteral("expression"))});
        }
    }

    // Asked outside the table-only block, so it runs for views as well. action_order sorts
    // triggers that share timing and event into the order they fire.
    const ResultSet triggers = query(
        QStringLiteral("SELECT trigger_name AS name, action_timing AS timing, event_manipulation AS event,\n"
                       "    action_statement AS body\n"
                       "FROM information_schema.triggers\n"
                       "WHERE event_object_schema = ") +
        schema + QStringLiteral(" AND event_object_table = ") + name +
        QStringLiteral("\nORDER BY action_timing, event_manipulation, action_order"));
    for (qsizetype index = 0; index < triggers.rowCount(); ++index) {
        const ResultRow row = triggers.row(index);
        TableStructure::Trigger trigger;
        trigger.name = text(row, QStringLiteral("name"));
        trigger.timing = text(row, QStringLiteral("timing"));
        trigger.event = text(row, QStringLiteral("event"));
        // The catalog's action_statement holds only the trigger's body, so the head is put
        // together here, for example CREATE TRIGGER `t` BEFORE INSERT ON `orders` FOR EACH ROW
        // followed by the body. Neither the schema nor the definer is part of the text.
        trigger.definition = QStringLiteral("CREATE TRIGGER ") + quoteIdentifier(trigger.name) +
                             QLatin1Char(' ') + trigger.timing + QLatin1Char(' ') + trigger.event +
                             QStringLiteral(" ON ") + quoteIdentifier(table.name) +
                             QStringLiteral(" FOR EACH ROW ") + text(row, QStringLiteral("body"));
        structure.triggers.append(trigger);
        ddl = withStatement(ddl, trigger.definition);
    }
    structure.ddl = ddl;
    return structure;
}

} // namespace Tabulon
