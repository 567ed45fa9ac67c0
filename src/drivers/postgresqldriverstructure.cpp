// How a PostgreSQL table or view is made, read from the system catalog and its pg_get_*def functions.
#include "drivers/postgresqldriver.h"

#include "core/databaseerror.h"

#include <QHash>

namespace Tabulon {

namespace {

// Every catalog value is read by column name through here, so each name must match an alias in the
// read the row came from.
QString text(const ResultRow& row, const QString& name)
{
    return catalogText(row, name);
}

// The reads spell their booleans as CASE ... THEN '1' ELSE '0', and only the exact text "1" counts
// as true. A column selected as a plain boolean arrives as "t" or "f" and would be false here
// either way.
bool flag(const ResultRow& row, const QString& name)
{
    return text(row, name) == QLatin1String("1");
}

// Adds one statement to the script and ends it, so callers pass statements without their
// semicolon. Adding A and then B to an empty script gives "A;", a blank line, "B;".
QString withStatement(QString ddl, const QString& statement)
{
    // An empty statement leaves the script as it was instead of adding a lone semicolon.
    if (statement.isEmpty())
        return ddl;
    if (!ddl.isEmpty())
        ddl += QStringLiteral("\n\n");
    return ddl + statement + QLatin1Char(';');
}

// "CHECK (expression)" as the server writes a check, to its expression.
QString checkExpression(const QString& definition)
{
    // "CHECK (price > 0)" has 17 characters and the prefix 7, so mid(7, 9) leaves "price > 0".
    const QString prefix = QStringLiteral("CHECK (");
    // Both ends must match before anything is cut. A definition with words after the bracket, such
    // as "CHECK (a > 0) NOT VALID", goes back whole, since cutting by position would tear it.
    if (definition.startsWith(prefix) && definition.endsWith(QLatin1Char(')')))
        return definition.mid(prefix.size(), definition.size() - prefix.size() - 1);
    return definition;
}

} // namespace

// Sends ten reads together, then fills the structure and its DDL script from the results in one
// pass. The script grows in an order that can be run: the table or view, its indexes, its
// triggers, then the comments, each needing what stands before it. When no relation matches, the
// subquery is NULL, the reads find no rows, and the method throws.
TableStructure PostgreSQLDriver::tableStructure(const TableRef& table)
{
    // Every read names the relation by this subquery rather than by its number from an earlier read, so
    // all of them go to the server as one request: one round trip instead of one per read.
    const QString oid = QStringLiteral("(SELECT c.oid FROM pg_catalog.pg_class c\n"
                                       "    JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                                       "    WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND n.nspname = ") +
                        quotedTextLiteral(table.schema) + QStringLiteral(" AND c.relname = ") +
                        quotedTextLiteral(table.name) + QLatin1Char(')');

    // Generated columns came in 12 (stored only; virtual ones in 18), included index columns and a
    // partition's copies of its parent's keys in 11.
    const QString generated =
        m_serverVersion >= 120000 ? QStringLiteral("a.attgenerated::text") : QStringLiteral("''::text");
    // For an index on (a) INCLUDE (b), indnkeyatts is 1 and indnatts is 2, so only a is listed as
    // an indexed column. This is the upper bound of generate_series in read 6.
    const QString keyColumns =
        m_serverVersion >= 110000 ? QStringLiteral("x.indnkeyatts") : QStringLiteral("x.indnatts");
    // The text starts with " AND" because it is appended straight after the WHERE condition. Older
    // servers have no conparentid column, and naming it there would make the read fail.
    const QString ownKeys = m_serverVersion >= 110000 ? QStringLiteral(" AND c.conparentid = 0") : QString();

    // Unnesting both arrays together pairs the columns by position: FOREIGN KEY (a, b) REFERENCES
    // t (x, y) gives the rows (a, x) and (b, y). The sort keeps the rows of one key next to each
    // other and in key order, which the grouping further down depends on. `side` decides which end
    // of the key must be this relation.
    const auto referencesSQL = [&](const QString& side) {
        return QStringLiteral(
                   "SELECT c.conname AS name, c.oid::bigint AS constraint_oid,\n"
                   "    sn.nspname AS source_schema, s.relname AS source_table,\n"
                   "    tn.nspname AS target_schema, t.relname AS target_table,\n"
                   "    sa.attname AS from_column, ta.attname AS to_column,\n"
                   "    c.confupdtype::text AS on_update, c.confdeltype::text AS on_delete\n"
                   "FROM pg_catalog.pg_constraint c\n"
                   "CROSS JOIN LATERAL unnest(c.conkey, c.confkey) WITH ORDINALITY AS k(source_att, "
                   "target_att, ord)\n"
                   "JOIN pg_catalog.pg_class s ON s.oid = c.conrelid\n"
                   "JOIN pg_catalog.pg_namespace sn ON sn.oid = s.relnamespace\n"
                   "JOIN pg_catalog.pg_class t ON t.oid = c.confrelid\n"
                   "JOIN pg_catalog.pg_namespace tn ON tn.oid = t.relnamespace\n"
                   "JOIN pg_catalog.pg_attribute sa ON sa.attrelid = c.conrelid AND sa.attnum = "
                   "k.source_att\n"
                   "JOIN pg_catalog.pg_attribute ta ON ta.attrelid = c.confrelid AND ta.attnum = "
                   "k.target_att\n"
                   // A partition's copy of its parent's key is the parent's key.
                   "WHERE c.contype = 'f'") +
               ownKeys + QStringLiteral(" AND c.") + side + QStringLiteral(" = ") + oid +
               QStringLiteral("\nORDER BY sn.nspname, s.relname, c.conname, k.ord");
    };

    // The results are picked up by position, so the numbers beside the statements are the ones
    // given to reads.at() below. A read put in the middle shifts all that follow it; a new one is
    // simplest at the end.
    const QList<ResultSet> reads = catalogReads({
        // 0: the relation
        QStringLiteral("SELECT c.oid::bigint AS oid, c.relkind::text AS relkind,\n"
                       "    pg_catalog.obj_description(c.oid, 'pg_class') AS comment\n"
                       "FROM pg_catalog.pg_class c WHERE c.oid = ") +
            oid,
        // 1: its columns
        QStringLiteral("SELECT a.attname AS name, pg_catalog.format_type(a.atttypid, a.atttypmod) AS type,\n"
                       "    CASE WHEN a.attnotnull THEN '0' ELSE '1' END AS nullable,\n"
                       "    pg_catalog.pg_get_expr(d.adbin, d.adrelid) AS default_expr,\n"
                       "    a.attidentity::text AS identity, ") +
            generated +
            QStringLiteral(
                " AS generated,\n"
                "    CASE WHEN a.attcollation <> t.typcollation THEN co.collname::text END AS collation,\n"
                "    pg_catalog.col_description(a.attrelid, a.attnum) AS comment,\n"
                "    COALESCE(pg_catalog.array_position(pk.conkey, a.attnum), 0) AS pk_position\n"
                "FROM pg_catalog.pg_attribute a\n"
                "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid\n"
                "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
                "LEFT JOIN pg_catalog.pg_collation co ON co.oid = a.attcollation\n"
                "LEFT JOIN pg_catalog.pg_constraint pk ON pk.conrelid = a.attrelid AND pk.contype = 'p'\n"
                "WHERE a.attrelid = ") +
            oid + QStringLiteral(" AND a.attnum > 0 AND NOT a.attisdropped\nORDER BY a.attnum"),
        // 2: a view's definition (none for a table)
        QStringLiteral("SELECT CASE WHEN c.relkind IN ('v', 'm') THEN pg_catalog.pg_get_viewdef(c.oid, true) "
                       "END AS definition\nFROM pg_catalog.pg_class c WHERE c.oid = ") +
            oid,
        // 3: the constraints CREATE TABLE lists
        QStringLiteral("SELECT conname AS name, pg_catalog.pg_get_constraintdef(oid, true) AS definition\n"
                       "FROM pg_catalog.pg_constraint\n"
                       "WHERE contype IN ('p', 'u', 'c', 'f', 'x') AND conrelid = ") +
            oid +
            QStringLiteral("\nORDER BY CASE contype WHEN 'p' THEN 0 WHEN 'u' THEN 1 WHEN 'c' THEN 2 "
                           "WHEN 'x' THEN 3 ELSE 4 END, conname"),
        // 4: the checks
        QStringLiteral("SELECT conname AS name, pg_catalog.pg_get_constraintdef(oid, true) AS definition\n"
                       "FROM pg_catalog.pg_constraint WHERE contype = 'c' AND conrelid = ") +
            oid + QStringLiteral("\nORDER BY conname"),
        // 5: the indexes
        QStringLiteral(
            "SELECT i.relname AS name, x.indexrelid::bigint AS index_oid,\n"
            "    CASE WHEN x.indisunique THEN '1' ELSE '0' END AS is_unique,\n"
            "    CASE WHEN x.indisprimary THEN '1' ELSE '0' END AS is_primary,\n"
            "    CASE WHEN x.indexprs IS NOT NULL THEN '1' ELSE '0' END AS has_expressions,\n"
            "    pg_catalog.pg_get_expr(x.indpred, x.indrelid, true) AS predicate,\n"
            "    pg_catalog.pg_get_indexdef(x.indexrelid) AS definition,\n"
            "    CASE WHEN EXISTS (SELECT 1 FROM pg_catalog.pg_constraint k WHERE k.conindid = "
            "x.indexrelid\n"
            "        AND k.conrelid = x.indrelid AND k.contype IN ('p', 'u', 'x')) THEN '1' ELSE '0' "
            "END AS of_constraint\n"
            "FROM pg_catalog.pg_index x JOIN pg_catalog.pg_class i ON i.oid = x.indexrelid\n"
            "WHERE x.indrelid = ") +
            oid + QStringLiteral("\nORDER BY i.relname"),
        // 6: the indexes' columns
        QStringLiteral(
            "SELECT x.indexrelid::bigint AS index_oid, k.n AS position,\n"
            "    CASE WHEN x.indkey[k.n - 1] <> 0 THEN a.attname::text\n"
            "         ELSE pg_catalog.pg_get_indexdef(x.indexrelid, k.n, true) END AS column_text\n"
            "FROM pg_catalog.pg_index x\n"
            "CROSS JOIN LATERAL pg_catalog.generate_series(1, ") +
            keyColumns +
            QStringLiteral(") AS k(n)\n"
                           "LEFT JOIN pg_catalog.pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = "
                           "x.indkey[k.n - 1]\n"
                           "WHERE x.indrelid = ") +
            oid + QStringLiteral("\nORDER BY 1, 2"),
        // 7, 8: the references it makes and those made to it
        referencesSQL(QStringLiteral("conrelid")),
        referencesSQL(QStringLiteral("confrelid")),
        // 9: the triggers
        QStringLiteral(
            "SELECT tgname AS name, pg_catalog.pg_get_triggerdef(oid, true) AS definition,\n"
            "    CASE WHEN tgtype::int & 2 <> 0 THEN 'BEFORE' WHEN tgtype::int & 64 <> 0 THEN 'INSTEAD OF'\n"
            "         ELSE 'AFTER' END AS timing,\n"
            "    concat_ws(' OR ', CASE WHEN tgtype::int & 4 <> 0 THEN 'INSERT' END,\n"
            "        CASE WHEN tgtype::int & 16 <> 0 THEN 'UPDATE' END,\n"
            "        CASE WHEN tgtype::int & 8 <> 0 THEN 'DELETE' END,\n"
            "        CASE WHEN tgtype::int & 32 <> 0 THEN 'TRUNCATE' END) AS event\n"
            "FROM pg_catalog.pg_trigger WHERE NOT tgisinternal AND tgrelid = ") +
            oid + QStringLiteral("\nORDER BY tgname"),
    });
    const ResultSet& relation = reads.at(0);
    // No row means that the schema and name matched nothing of the listed kinds, so a sequence or
    // an index of that name ends here too. This check comes before row(0) is used.
    if (relation.rowCount() == 0)
        throw DatabaseError::queryFailed(QStringLiteral("relation \"%1\" does not exist").arg(table.name));
    const QString relkind = text(relation.row(0), QStringLiteral("relkind"));
    const QString tableComment = text(relation.row(0), QStringLiteral("comment"));

    TableStructure structure;
    structure.table = table;
    // A materialized view counts as a view in the structure. The difference matters only for the
    // wording of the script, which looks at relkind again.
    const bool isView = relkind == QLatin1String("v") || relkind == QLatin1String("m");
    structure.kind = isView ? TableInfo::Kind::view : TableInfo::Kind::table;
    // Schema and name are quoted separately and the dot stays outside: quoted as one, they would
    // name a single identifier with a dot in it.
    const QString qualified = quoteIdentifier(table.schema) + QLatin1Char('.') + quoteIdentifier(table.name);

    const ResultSet& columns = reads.at(1);
    // Filled for views as well, but only the CREATE TABLE branch uses them.
    QStringList columnLines;
    // Held back until the end of the script, as a column can be commented on only once its
    // relation exists.
    QStringList comments;
    for (qsizetype index = 0; index < columns.rowCount(); ++index) {
        const ResultRow row = columns.row(index);
        TableStructure::Column column;
        column.name = text(row, QStringLiteral("name"));
        column.type = text(row, QStringLiteral("type"));
        column.isNullable = text(row, QStringLiteral("nullable")) == QLatin1String("1");
        // Counted from 1 in the key's own order, with 0 for a column outside the key. If the key
        // is (c, a) on the columns a, b, c, then a gets 2, b gets 0 and c gets 1.
        column.primaryKeyPosition = text(row, QStringLiteral("pk_position")).toInt();
        // The read returns a collation only where it differs from the default of the column's
        // type, so ordinary text columns get no COLLATE clause.
        column.collation = text(row, QStringLiteral("collation"));
        column.comment = text(row, QStringLiteral("comment"));
        // The catalog keeps a default and a generation expression in the same place, so what this
        // text means depends on the generation code below. It stays optional to tell a column
        // without a default from one that has one.
        const std::optional<QString> expression = catalogOptionalText(row, QStringLiteral("default_expr"));
        const QString identity = text(row, QStringLiteral("identity"));
        const QString generation = text(row, QStringLiteral("generated"));
        // A generated column's expression goes into `generated` and leaves defaultValue unset, so
        // it is never shown as a default. An expression a * b on a stored column becomes GENERATED
        // ALWAYS AS (a * b) STORED.
        if (generation == QLatin1String("s"))
            column.generated =
                QStringLiteral("GENERATED ALWAYS AS (%1) STORED").arg(expression.value_or(QString()));
        else if (generation == QLatin1String("v"))
            column.generated =
                QStringLiteral("GENERATED ALWAYS AS (%1) VIRTUAL").arg(expression.value_or(QString()));
        else
            column.defaultValue = expression;
        // PostgreSQL does not let a column be both an identity and computed from an expression, so
        // this overwrites nothing set above.
        if (identity == QLatin1String("a"))
            column.generated = QStringLiteral("GENERATED ALWAYS AS IDENTITY");
        else if (identity == QLatin1String("d"))
            column.generated = QStringLiteral("GENERATED BY DEFAULT AS IDENTITY");

        QString line = QStringLiteral("    ") + quoteIdentifier(column.name) + QLatin1Char(' ') + column.type;
        if (!column.collation.isEmpty())
            line += QStringLiteral(" COLLATE ") + quoteIdentifier(column.collation);
        // At most one of the two clauses is written, as the server rejects a column that has both.
        if (!column.generated.isEmpty())
            line += QLatin1Char(' ') + column.generated;
        else if (column.defaultValue)
            line += QStringLiteral(" DEFAULT ") + *column.defaultValue;
        // Nullability is written here only: read 3 leaves out the not-null constraints that newer
        // servers also keep in pg_constraint, so none is stated twice.
        if (!column.isNullable)
            line += QStringLiteral(" NOT NULL");
        // Kept without a comma, because constraints may still follow the last column; the join
        // adds the commas.
        columnLines.append(line);
        // The comment text goes in as a quoted literal, so an apostrophe in it does not end the
        // string early. The semicolon comes from withStatement.
        if (!column.comment.isEmpty())
            comments.append(QStringLiteral("COMMENT ON COLUMN ") + qualified + QLatin1Char('.') +
                            quoteIdentifier(column.name) + QStringLiteral(" IS ") +
                            quotedTextLiteral(column.comment));
        structure.columns.append(column);
    }

    QString ddl;
    if (isView) {
        const ResultSet& view = reads.at(2);
        const QString body =
            view.rowCount() > 0 ? text(view.row(0), QStringLiteral("definition")) : QString();
        QString statement = (relkind == QLatin1String("m") ? QStringLiteral("CREATE MATERIALIZED VIEW ")
                                                           : QStringLiteral("CREATE VIEW ")) +
                            qualified + QStringLiteral(" AS\n") + body.trimmed();
        // pg_get_viewdef ends its text with a semicolon and withStatement adds one, so the
        // statement would end in two. Trimming the body first makes sure that the semicolon is the
        // last character.
        if (statement.endsWith(QLatin1Char(';')))
            statement.chop(1);
        ddl = withStatement(ddl, statement);
    } else {
        const ResultSet& constraints = reads.at(3);
        // Columns and constraints share one list, so a single join puts commas between all of them
        // and none after the last. Read 3 orders the constraints: primary key, unique, check,
        // exclusion, foreign keys.
        QStringList lines = columnLines;
        for (qsizetype index = 0; index < constraints.rowCount(); ++index) {
            const ResultRow row = constraints.row(index);
            // The definition is everything that follows the name, for example PRIMARY KEY (id), so
            // the line needs only CONSTRAINT and the quoted name in front.
            lines.append(QStringLiteral("    CONSTRAINT ") +
                         quoteIdentifier(text(row, QStringLiteral("name"))) + QLatin1Char(' ') +
                         text(row, QStringLiteral("definition")));
        }
        ddl = withStatement(ddl, QStringLiteral("CREATE TABLE ") + qualified + QStringLiteral(" (\n") +
                                     lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)"));

        // The checks are already in the CREATE TABLE text; this second reading gives the structure
        // their bare expressions. Views skip this branch and have none.
        const ResultSet& checks = reads.at(4);
        for (qsizetype index = 0; index < checks.rowCount(); ++index) {
            const ResultRow row = checks.row(index);
            structure.checks.append({text(row, QStringLiteral("name")),
                                     checkExpression(text(row, QStringLiteral("definition")))});
        }
    }

    const ResultSet& indexes = reads.at(5);
    const ResultSet& indexColumns = reads.at(6);
    // Index columns come one per row from a read of their own, so they are gathered by index oid
    // before the indexes are described.
    QHash<QString, QStringList> columnsOfIndex;
    for (qsizetype index = 0; index < indexColumns.rowCount(); ++index) {
        const ResultRow row = indexColumns.row(index);
        // The first row of an index creates its list. The rows arrive sorted by position, so
        // appending keeps the key order. An index on (lower(name), id) gives "lower(name)" and
        // then "id": the read takes the expression's text where indkey holds 0.
        columnsOfIndex[text(row, QStringLiteral("index_oid"))].append(
            text(row, QStringLiteral("column_text")));
    }
    for (qsizetype index = 0; index < indexes.rowCount(); ++index) {
        const ResultRow row = indexes.row(index);
        TableStructure::Index described;
        described.name = text(row, QStringLiteral("name"));
        described.columns = columnsOfIndex.value(text(row, QStringLiteral("index_oid")));
        described.isUnique = flag(row, QStringLiteral("is_unique"));
        described.isPrimary = flag(row, QStringLiteral("is_primary"));
        described.hasExpressions = flag(row, QStringLiteral("has_expressions"));
        // The condition of a partial index, without the word WHERE; the full statement is in
        // `definition`.
        described.predicate = text(row, QStringLiteral("predicate"));
        described.definition = text(row, QStringLiteral("definition"));
        described.isConstraint = flag(row, QStringLiteral("of_constraint"));
        // Indexes behind a primary key, unique or exclusion constraint are listed in the structure
        // too; only the script leaves them out.
        structure.indexes.append(described);
        // A key's own index comes with its constraint in CREATE TABLE.
        if (!flag(row, QStringLiteral("of_constraint")))
            ddl = withStatement(ddl, described.definition);
    }

    // Folds the rows of read 7 or 8, one per column pair, into one entry per key. Three rows with
    // the constraint oids 10, 10, 11 give two keys, the first with two columns.
    const auto references = [&](const ResultSet& rows) {
        QList<TableStructure::ForeignKey> keys;
        QString last;
        for (qsizetype index = 0; index < rows.rowCount(); ++index) {
            const ResultRow row = rows.row(index);
            const QString constraint = text(row, QStringLiteral("constraint_oid"));
            // Keys are told apart by oid, not by name, since two tables may each have a key of the
            // same name. The first row always opens a key, so keys.last() below has something to
            // return.
            if (keys.isEmpty() || constraint != last) {
                TableStructure::ForeignKey key;
                key.name = text(row, QStringLiteral("name"));
                key.table = TableRef{text(row, QStringLiteral("source_schema")),
                                     text(row, QStringLiteral("source_table"))};
                key.referencedTable = TableRef{text(row, QStringLiteral("target_schema")),
                                               text(row, QStringLiteral("target_table"))};
                const QString onUpdate = text(row, QStringLiteral("on_update"));
                const QString onDelete = text(row, QStringLiteral("on_delete"));
                // The catalog stores each action as one letter. front() must not be called on an
                // empty string, so a null character stands in then.
                key.onUpdate = referentialActionText(onUpdate.isEmpty() ? QChar() : onUpdate.front());
                key.onDelete = referentialActionText(onDelete.isEmpty() ? QChar() : onDelete.front());
                keys.append(key);
                last = constraint;
            }
            // Both lists grow from the same row, so the column at a given index refers to the
            // referenced column at that index.
            keys.last().columns.append(text(row, QStringLiteral("from_column")));
            keys.last().referencedColumns.append(text(row, QStringLiteral("to_column")));
        }
        return keys;
    };
    // Views can neither have foreign keys nor be the target of one, so their lists stay empty. A
    // table that refers to itself has that key in both lists.
    if (!isView) {
        structure.foreignKeys = references(reads.at(7));
        structure.referencedBy = references(reads.at(8));
    }

    // Read for views too, which can have INSTEAD OF triggers. The read leaves out internal
    // triggers, such as those the server makes to enforce foreign keys.
    const ResultSet& triggers = reads.at(9);
    for (qsizetype index = 0; index < triggers.rowCount(); ++index) {
        const ResultRow row = triggers.row(index);
        // The values are given by position: name, timing, event, definition. Timing and event come
        // from the bits of tgtype: 23 is 16 + 4 + 2 + 1, which reads as BEFORE and "INSERT OR
        // UPDATE", the 1 marking a row trigger.
        TableStructure::Trigger trigger{
            text(row, QStringLiteral("name")), text(row, QStringLiteral("timing")),
            text(row, QStringLiteral("event")), text(row, QStringLiteral("definition"))};
        structure.triggers.append(trigger);
        ddl = withStatement(ddl, trigger.definition);
    }

    // The keyword must fit the kind of relation: the server refuses COMMENT ON TABLE for a view,
    // and COMMENT ON VIEW for a materialized one.
    if (!tableComment.isEmpty())
        ddl = withStatement(ddl,
                            (relkind == QLatin1String("m") ? QStringLiteral("COMMENT ON MATERIALIZED VIEW ")
                             : isView                      ? QStringLiteral("COMMENT ON VIEW ")
                                                           : QStringLiteral("COMMENT ON TABLE ")) +
                                qualified + QStringLiteral(" IS ") + quotedTextLiteral(tableComment));
    // as_const keeps the loop from detaching, and so copying, the shared Qt list.
    for (const QString& comment : std::as_const(comments))
        ddl = withStatement(ddl, comment);
    structure.ddl = ddl;
    return structure;
}

} // namespace Tabulon
