// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tabledesignscript.h"

#include "core/databasedriver.h"
#include "core/dbvalue.h"

#include <QHash>
#include <QSet>

namespace Tabulon {

// Turns a table design, or the change from one design to another, into DDL statements for one
// database, without running them. Both entry points check the wanted design first; a Writer bound
// to that design then supplies quoted names and whole clauses. For a change, a Plan puts the
// earlier design's keys and indexes under the later column names, so that the dialect functions
// can compare the two directly. They drop what goes, alter the columns and then add what is new,
// unless SQLite needs a rebuild. Problems found on the way are thrown as TableDesignError, so a
// caller gets a whole script or none.
TableDesignError::TableDesignError(QString sentence, QStringList ran)
    : m_sentence(std::move(sentence))
    , m_what(m_sentence.toUtf8())
    , m_ran(std::move(ran))
{}

QString eachStatementCommitsNote()
{
    return QStringLiteral("MySQL and MariaDB commit each DDL statement on its own: if one fails, the ones "
                          "before it stay done.");
}

namespace {

// Writes a design's statements for one driver: every name through quoteIdentifier, every text through
// mutationLiteral, the user's expressions and types as written.
class Writer {
public:
    Writer(const DatabaseDriver& driver, const TableDesign& design)
        : m_driver(driver)
        , m_kind(driver.kind())
        , m_design(design)
    {}

    QString q(const QString& name) const { return m_driver.quoteIdentifier(name); }
    QString literal(const QString& text) const { return m_driver.mutationLiteral(DBValue::text(text)); }
    QString names(const QStringList& list) const
    {
        QStringList quoted;
        for (const QString& name : list)
            quoted.append(q(name));
        return quoted.join(QStringLiteral(", "));
    }
    QString table(const TableRef& ref) const
    {
        // Schema and name are quoted apart and joined by the dot; quoted together they would be
        // one identifier with a dot in it.
        return ref.schema.isEmpty() ? q(ref.name) : q(ref.schema) + QLatin1Char('.') + q(ref.name);
    }
    QString table() const { return table(m_design.table); }
    // A referenced table: SQLite names it without its schema, which must be the table's own.
    QString referenced(const TableRef& ref) const
    {
        return m_kind == DatabaseKind::sqlite ? q(ref.name) : table(ref);
    }
    QString qualifiedIndex(const QString& name) const
    {
        // MySQL index names belong to their table, not to a schema, so they stay bare there.
        return m_design.table.schema.isEmpty() || m_kind == DatabaseKind::mysql
                   ? q(name)
                   : q(m_design.table.schema) + QLatin1Char('.') + q(name);
    }

    // The action goes into the statement as bare keywords, so only the five known ones pass. Case
    // and outer spaces are forgiven: “ set null ” becomes SET NULL, and an empty text becomes NO
    // ACTION, the default in standard SQL.
    static QString action(const QString& words)
    {
        static const QStringList known = {QStringLiteral("NO ACTION"), QStringLiteral("RESTRICT"),
                                          QStringLiteral("CASCADE"), QStringLiteral("SET NULL"),
                                          QStringLiteral("SET DEFAULT")};
        const QString upper = words.trimmed().toUpper();
        if (upper.isEmpty())
            return QStringLiteral("NO ACTION");
        if (!known.contains(upper))
            throw TableDesignError(QStringLiteral("“%1” is not a referential action.").arg(words));
        return upper;
    }

    // SQLite accepts AUTOINCREMENT only as part of a column's own PRIMARY KEY clause, so this
    // holds just for the sole key column with an identity. columnDefinition and createTable must
    // both ask it, or the key would be written twice or not at all.
    bool inlineAutoincrement(const TableDesign::Column& column) const
    {
        return m_kind == DatabaseKind::sqlite && !column.identity.isEmpty() &&
               m_design.primaryKey.size() == 1 && m_design.primaryKey.first() == column.name;
    }

    // Writes the part shared by CREATE TABLE, ADD COLUMN and MySQL's CHANGE and MODIFY. A SQLite
    // key column “id” of type INTEGER with an identity and no NULLs comes out as the quoted name
    // followed by INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL. The type, expressions and identity
    // go in exactly as the design holds them.
    QString columnDefinition(const TableDesign::Column& column) const
    {
        QString line = q(column.name) + QLatin1Char(' ') + column.type;
        // A collation is an identifier in PostgreSQL and SQLite and is quoted as such; MySQL gets
        // the bare name.
        if (!column.collation.isEmpty())
            line += QStringLiteral(" COLLATE ") +
                    (m_kind == DatabaseKind::mysql ? column.collation : q(column.collation));
        if (column.generated != TableDesign::Generated::none) {
            if (column.generatedExpression.trimmed().isEmpty())
                throw TableDesignError(
                    QStringLiteral("The generated column “%1” needs its expression.").arg(column.name));
            line += QStringLiteral(" GENERATED ALWAYS AS (") + column.generatedExpression + QLatin1Char(')');
            line += column.generated == TableDesign::Generated::stored ? QStringLiteral(" STORED")
                                                                       : QStringLiteral(" VIRTUAL");
        }
        if (inlineAutoincrement(column))
            line += QStringLiteral(" PRIMARY KEY AUTOINCREMENT");
        else if (!column.identity.isEmpty() && m_kind != DatabaseKind::sqlite)
            line += QLatin1Char(' ') + column.identity;
        // MySQL gets an explicit NULL because, depending on a server setting, a TIMESTAMP column
        // that says nothing becomes NOT NULL.
        if (!column.isNullable)
            line += QStringLiteral(" NOT NULL");
        else if (m_kind == DatabaseKind::mysql && column.generated == TableDesign::Generated::none)
            line += QStringLiteral(" NULL");
        // The optional tells a column without a default from one whose default is an expression
        // such as NULL or an empty string literal.
        if (column.defaultExpression)
            line += QStringLiteral(" DEFAULT ") + *column.defaultExpression;
        if (m_kind == DatabaseKind::mysql && !column.comment.isEmpty())
            line += QStringLiteral(" COMMENT ") + literal(column.comment);
        return line;
    }

    // An unnamed constraint gets no CONSTRAINT clause, which leaves the choice of a name to the
    // database. The trailing space lets callers append the constraint itself directly.
    QString named(const QString& name) const
    {
        return name.isEmpty() ? QString() : QStringLiteral("CONSTRAINT ") + q(name) + QLatin1Char(' ');
    }
    QString primaryKey() const
    {
        // MySQL's primary key is always called PRIMARY, whatever name is given, so none is written
        // there.
        return named(m_kind == DatabaseKind::mysql ? QString() : m_design.primaryKeyName) +
               QStringLiteral("PRIMARY KEY (") + names(m_design.primaryKey) + QLatin1Char(')');
    }
    QString unique(const TableDesign::Unique& unique) const
    {
        return named(unique.name) + QStringLiteral("UNIQUE (") + names(unique.columns) + QLatin1Char(')');
    }
    QString check(const TableDesign::Check& check) const
    {
        return named(check.name) + QStringLiteral("CHECK (") + check.expression + QLatin1Char(')');
    }
    // Column lists are paired by position, so their order in the design matters. An unknown action
    // throws here, before the script reaches the caller.
    QString foreignKey(const TableDesign::ForeignKey& key) const
    {
        return named(key.name) + QStringLiteral("FOREIGN KEY (") + names(key.columns) +
               QStringLiteral(") REFERENCES ") + referenced(key.referencedTable) + QStringLiteral(" (") +
               names(key.referencedColumns) + QStringLiteral(") ON UPDATE ") + action(key.onUpdate) +
               QStringLiteral(" ON DELETE ") + action(key.onDelete);
    }
    QString indexKeys(const TableDesign::Index& index) const
    {
        if (!index.expressions)
            return names(index.columns);
        // SQLite takes an index's keys as its own DDL writes them (an expression, COLLATE, DESC); the others
        // want an expression in parentheses.
        if (m_kind == DatabaseKind::sqlite)
            return index.columns.join(QStringLiteral(", "));
        // Each expression gets parentheses of its own: lower(name) becomes (lower(name)), and the
        // caller adds the pair around the whole list.
        QStringList parts;
        for (const QString& expression : index.columns)
            parts.append(QLatin1Char('(') + expression + QLatin1Char(')'));
        return parts.join(QStringLiteral(", "));
    }
    QString createIndex(const TableDesign::Index& index) const
    {
        // MySQL indexes are made through ALTER TABLE, in the same form that dropIndex uses. A
        // predicate is refused rather than left out, since a unique index without it would reject
        // rows the design allows.
        if (m_kind == DatabaseKind::mysql) {
            if (!index.predicate.isEmpty())
                throw TableDesignError(
                    QStringLiteral("MySQL and MariaDB have no partial indexes (“%1”).").arg(index.name));
            return QStringLiteral("ALTER TABLE ") + table() + QStringLiteral(" ADD ") +
                   (index.isUnique ? QStringLiteral("UNIQUE ") : QString()) + QStringLiteral("INDEX ") +
                   q(index.name) + QStringLiteral(" (") + indexKeys(index) + QLatin1Char(')');
        }
        // SQLite names the table of an index without its schema, which is the index's own.
        const QString on = m_kind == DatabaseKind::sqlite ? q(m_design.table.name) : table();
        // PostgreSQL makes an index in its table's schema and takes no schema before its name.
        const QString name = m_kind == DatabaseKind::postgresql ? q(index.name) : qualifiedIndex(index.name);
        QString sql = QStringLiteral("CREATE ") + (index.isUnique ? QStringLiteral("UNIQUE ") : QString()) +
                      QStringLiteral("INDEX ") + name + QStringLiteral(" ON ") + on + QStringLiteral(" (") +
                      indexKeys(index) + QLatin1Char(')');
        if (!index.predicate.isEmpty())
            sql += QStringLiteral(" WHERE ") + index.predicate;
        return sql;
    }
    QString dropIndex(const TableDesign::Index& index) const
    {
        if (m_kind == DatabaseKind::mysql)
            return QStringLiteral("ALTER TABLE ") + table() + QStringLiteral(" DROP INDEX ") + q(index.name);
        // The schema is given because PostgreSQL would otherwise look the index up along the
        // search path, and SQLite across its attached databases.
        return QStringLiteral("DROP INDEX ") + qualifiedIndex(index.name);
    }

    // CREATE TABLE `name` with the design's columns and table constraints.
    QString createTable(const QString& name) const
    {
        // The name is a parameter, apart from the design's own, because SQLite's rebuild first
        // creates the table under a temporary name. The schema still comes from the design.
        QStringList lines;
        bool keyInline = false;
        for (const TableDesign::Column& column : m_design.columns) {
            // Once a column carries its own PRIMARY KEY clause the table-level one must be left
            // out, as SQLite rejects a table with two primary keys.
            keyInline = keyInline || inlineAutoincrement(column);
            lines.append(QStringLiteral("    ") + columnDefinition(column));
        }
        if (!m_design.primaryKey.isEmpty() && !keyInline)
            lines.append(QStringLiteral("    ") + primaryKey());
        for (const TableDesign::Unique& item : m_design.uniques)
            lines.append(QStringLiteral("    ") + unique(item));
        for (const TableDesign::Check& item : m_design.checks)
            lines.append(QStringLiteral("    ") + check(item));
        for (const TableDesign::ForeignKey& item : m_design.foreignKeys)
            lines.append(QStringLiteral("    ") + foreignKey(item));
        QString sql =
            QStringLiteral("CREATE TABLE ") +
            (m_design.table.schema.isEmpty() ? q(name)
                                             : q(m_design.table.schema) + QLatin1Char('.') + q(name)) +
            QStringLiteral(" (\n") + lines.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
        // MySQL takes the table's comment within the statement; for PostgreSQL, createTableScript
        // adds COMMENT ON statements instead.
        if (m_kind == DatabaseKind::mysql && !m_design.comment.isEmpty())
            sql += QStringLiteral(" COMMENT = ") + literal(m_design.comment);
        return sql;
    }

    // An empty comment is written as NULL, which removes the stored one; this is how a comment
    // cleared in the designer disappears.
    QString commentOnColumn(const TableDesign::Column& column) const
    {
        return QStringLiteral("COMMENT ON COLUMN ") + table() + QLatin1Char('.') + q(column.name) +
               QStringLiteral(" IS ") +
               (column.comment.isEmpty() ? QStringLiteral("NULL") : literal(column.comment));
    }
    QString commentOnTable() const
    {
        return QStringLiteral("COMMENT ON TABLE ") + table() + QStringLiteral(" IS ") +
               (m_design.comment.isEmpty() ? QStringLiteral("NULL") : literal(m_design.comment));
    }

    const DatabaseDriver& m_driver;
    DatabaseKind m_kind;
    const TableDesign& m_design;
};

// Throws at the first problem it meets, so the user sees one message at a time. It runs before any
// statement is written and looks only at the table name and the columns, not at whether keys and
// indexes name columns that exist.
void checkColumns(const TableDesign& design, DatabaseKind kind)
{
    QSet<QString> seen;
    if (design.table.name.isEmpty())
        throw TableDesignError(QStringLiteral("The table needs a name."));
    if (design.columns.isEmpty())
        throw TableDesignError(QStringLiteral("The table needs at least one column."));
    for (const TableDesign::Column& column : design.columns) {
        if (column.name.isEmpty())
            throw TableDesignError(QStringLiteral("Every column needs a name."));
        // SQLite alone takes a column without a type.
        if (column.type.trimmed().isEmpty() && kind != DatabaseKind::sqlite)
            throw TableDesignError(QStringLiteral("The column “%1” needs a type.").arg(column.name));
        if (seen.contains(column.name))
            throw TableDesignError(QStringLiteral("Two columns are named “%1”.").arg(column.name));
        seen.insert(column.name);
    }
}

// The earlier design's constraint with its columns under their new names, so a rename alone is no change.
QStringList renamedList(const QStringList& names, const QHash<QString, QString>& renames)
{
    QStringList result;
    // A name without an entry in the map stays as it is, which covers dropped columns.
    for (const QString& name : names)
        result.append(renames.value(name, name));
    return result;
}

} // namespace

// The table comes first, since the index and comment statements refer to it. Keys, checks and
// foreign keys are already inside CREATE TABLE, so only indexes and PostgreSQL's comments need
// statements of their own.
TableDesignScript createTableScript(const DatabaseDriver& driver, const TableDesign& design)
{
    checkColumns(design, driver.kind());
    const Writer writer(driver, design);
    TableDesignScript script;
    script.statements.append(writer.createTable(design.table.name));
    for (const TableDesign::Index& index : design.indexes)
        script.statements.append(writer.createIndex(index));
    if (driver.kind() == DatabaseKind::postgresql) {
        for (const TableDesign::Column& column : design.columns) {
            if (!column.comment.isEmpty())
                script.statements.append(writer.commentOnColumn(column));
        }
        if (!design.comment.isEmpty())
            script.statements.append(writer.commentOnTable());
    }
    if (driver.kind() == DatabaseKind::mysql) {
        script.commitsEachStatement = true;
        script.note = eachStatementCommitsNote();
    }
    return script;
}

namespace {

// Holds the two designs by reference together with the earlier one's keys and indexes, rewritten
// under the later column names. Databases carry a rename through their constraints themselves: if
// “mail” becomes “email”, a unique on (mail) is kept here as (email), equals the wanted one and
// needs no statement. Both designs must outlive the plan.
struct Plan {
    const TableDesign& before;
    const TableDesign& after;
    QHash<QString, QString> renames; // old name -> new name
    QList<TableDesign::Unique> beforeUniques;
    QList<TableDesign::Check> beforeChecks;
    QList<TableDesign::ForeignKey> beforeKeys;
    QList<TableDesign::Index> beforeIndexes;
    QStringList beforeKey;

    Plan(const TableDesign& from, const TableDesign& to)
        : before(from)
        , after(to)
    {
        // Columns are matched by originalName, never by their current name, so a rename isn't
        // taken for a drop and an addition.
        for (const TableDesign::Column& column : before.columns) {
            if (const TableDesign::Column* now = after.originalColumn(column.originalName))
                renames.insert(column.name, now->name);
        }
        beforeKey = renamedList(before.primaryKey, renames);
        for (TableDesign::Unique unique : before.uniques) {
            unique.columns = renamedList(unique.columns, renames);
            beforeUniques.append(unique);
        }
        // Check expressions are SQL text and aren't rewritten. If a column is renamed and the
        // later design spells the check with the new name, the check counts as changed.
        beforeChecks = before.checks;
        for (TableDesign::ForeignKey key : before.foreignKeys) {
            key.columns = renamedList(key.columns, renames);
            // In a key that points back at the same table, the referenced columns are renamed as
            // well; the columns of other tables are not this plan's to rename.
            if (key.referencedTable == before.table)
                key.referencedColumns = renamedList(key.referencedColumns, renames);
            beforeKeys.append(key);
        }
        for (TableDesign::Index index : before.indexes) {
            // Index expressions are SQL text too, so only plain column names can be mapped.
            if (!index.expressions)
                index.columns = renamedList(index.columns, renames);
            beforeIndexes.append(index);
        }
    }

    bool constraintsChanged() const
    {
        // The lists are compared in order, so the same constraints in another sequence count as a
        // change. Only SQLite's choice between altering and rebuilding depends on this.
        return beforeKey != after.primaryKey || beforeUniques != after.uniques ||
               beforeChecks != after.checks || beforeKeys != after.foreignKeys;
    }
    // The pointers lead into the earlier design's column list and stay valid only while that list
    // is unmodified.
    QList<const TableDesign::Column*> dropped() const
    {
        QList<const TableDesign::Column*> result;
        for (const TableDesign::Column& column : before.columns) {
            if (!after.originalColumn(column.originalName))
                result.append(&column);
        }
        return result;
    }
    // Whether a kept column changed other than by its name.
    static bool changed(const TableDesign::Column& old, const TableDesign::Column& now)
    {
        // The later column is compared under the old name, so every other field counts, the
        // comment included. The two must share an originalName, which is compared as well.
        TableDesign::Column renamed = now;
        renamed.name = old.name;
        return !(renamed == old);
    }
    // Compares only the kept columns, by original name, so dropping one is no reorder. From a, b,
    // c: a, c, b is reordered and a, c is not; adding x at the end is not, but a, x, b, c is,
    // because ADD COLUMN without a position appends.
    bool reordered() const
    {
        QStringList was, now;
        for (const TableDesign::Column& column : before.columns) {
            if (after.originalColumn(column.originalName))
                was.append(column.originalName);
        }
        for (const TableDesign::Column& column : after.columns) {
            if (!column.originalName.isEmpty() && before.column(column.originalName))
                now.append(column.originalName);
        }
        // Added columns anywhere but the end move the ones after them too.
        bool addedInside = false;
        bool seenAdded = false;
        for (const TableDesign::Column& column : after.columns) {
            const bool added = column.originalName.isEmpty() || !before.column(column.originalName);
            if (added)
                seenAdded = true;
            else if (seenAdded)
                addedInside = true;
        }
        return was != now || addedInside;
    }
};

// Items match as whole values, not by name. A constraint that keeps its name but gains a column is
// thus missing in both directions: the callers drop the old form and later add the new one.
template <typename Item>
QList<Item> missingFrom(const QList<Item>& items, const QList<Item>& other)
{
    QList<Item> result;
    for (const Item& item : items) {
        if (!other.contains(item))
            result.append(item);
    }
    return result;
}

// Constraints and indexes go before the columns, because dropping a column in PostgreSQL takes the
// constraints on it along, and a later DROP CONSTRAINT would then fail. Foreign keys go first of
// all, as one that points at this same table depends on its primary key or a unique.
TableDesignScript postgresqlScript(const DatabaseDriver& driver, const Plan& plan)
{
    const Writer w(driver, plan.after);
    const QString alter = QStringLiteral("ALTER TABLE ") + w.table(plan.before.table) + QLatin1Char(' ');
    TableDesignScript script;
    QStringList& out = script.statements;
    // This also refuses a new column placed before a kept one, since PostgreSQL can only append.
    if (plan.reordered())
        throw TableDesignError(QStringLiteral("PostgreSQL can't change the order of a table's columns."));
    if (plan.before.table.name != plan.after.table.name)
        throw TableDesignError(QStringLiteral("Rename the table on its own, before changing its design."));

    const auto dropConstraint = [&](const QString& name) {
        out.append(alter + QStringLiteral("DROP CONSTRAINT ") + w.q(name));
    };
    for (const auto& key : missingFrom(plan.beforeKeys, plan.after.foreignKeys))
        dropConstraint(key.name);
    for (const auto& check : missingFrom(plan.beforeChecks, plan.after.checks))
        dropConstraint(check.name);
    for (const auto& unique : missingFrom(plan.beforeUniques, plan.after.uniques))
        dropConstraint(unique.name);
    for (const auto& index : missingFrom(plan.beforeIndexes, plan.after.indexes))
        out.append(w.dropIndex(index));
    // The earlier key is already under the new column names, so renaming a key column doesn't
    // count, but another order of the key's columns does.
    const bool keyChanged = plan.beforeKey != plan.after.primaryKey;
    if (keyChanged && !plan.before.primaryKey.isEmpty())
        dropConstraint(plan.before.primaryKeyName);
    // Dropping before the renames and additions below frees the name, so that another column can
    // take it.
    for (const TableDesign::Column* column : plan.dropped())
        out.append(alter + QStringLiteral("DROP COLUMN ") + w.q(column->name));

    // Comments are collected and sent at the end, when every column exists under its final name.
    QStringList comments;
    for (const TableDesign::Column& old : plan.before.columns) {
        const TableDesign::Column* now = plan.after.originalColumn(old.originalName);
        if (!now)
            continue;
        // The rename comes first because the statements below address the column by its new name.
        if (now->name != old.name)
            out.append(alter + QStringLiteral("RENAME COLUMN ") + w.q(old.name) + QStringLiteral(" TO ") +
                       w.q(now->name));
        if (!Plan::changed(old, *now))
            continue;
        const QString column = alter + QStringLiteral("ALTER COLUMN ") + w.q(now->name) + QLatin1Char(' ');
        if (now->generated != old.generated || now->generatedExpression != old.generatedExpression)
            throw TableDesignError(
                QStringLiteral(
                    "PostgreSQL can't change how the column “%1” is generated; drop it and add it again.")
                    .arg(now->name));
        const bool defaultChanged = now->defaultExpression != old.defaultExpression;
        // The old default goes before the type changes, since PostgreSQL must convert it along
        // with the column and fails if it can't. From integer DEFAULT 0 to text DEFAULT 'none' the
        // order is DROP DEFAULT, TYPE text, SET DEFAULT 'none'.
        if (defaultChanged && old.defaultExpression)
            out.append(column + QStringLiteral("DROP DEFAULT"));
        if (now->type != old.type || now->collation != old.collation) {
            // USING converts the old values explicitly, for the types PostgreSQL won't cast on assignment.
            QString sql = column + QStringLiteral("TYPE ") + now->type;
            if (!now->collation.isEmpty())
                sql += QStringLiteral(" COLLATE ") + w.q(now->collation);
            sql += QStringLiteral(" USING ") + w.q(now->name) + QStringLiteral("::") + now->type;
            out.append(sql);
        }
        if (now->isNullable != old.isNullable)
            out.append(column +
                       (now->isNullable ? QStringLiteral("DROP NOT NULL") : QStringLiteral("SET NOT NULL")));
        if (defaultChanged && now->defaultExpression)
            out.append(column + QStringLiteral("SET DEFAULT ") + *now->defaultExpression);
        // PostgreSQL adds an identity only to a column that is NOT NULL and has no default, which
        // is why both were dealt with above. A changed identity clause is dropped and added anew.
        if (now->identity != old.identity) {
            if (!old.identity.isEmpty())
                out.append(column + QStringLiteral("DROP IDENTITY"));
            if (!now->identity.isEmpty())
                out.append(column + QStringLiteral("ADD ") + now->identity);
        }
        if (now->comment != old.comment)
            comments.append(w.commentOnColumn(*now));
    }
    for (const TableDesign::Column& column : plan.after.columns) {
        if (plan.before.originalColumn(column.originalName))
            continue;
        // Additions follow the renames, so a new column may take a name that a renamed one has
        // just given up.
        out.append(alter + QStringLiteral("ADD COLUMN ") + w.columnDefinition(column));
        if (!column.comment.isEmpty())
            comments.append(w.commentOnColumn(column));
    }
    // The key waits until the added columns exist, since it may include them.
    if (keyChanged && !plan.after.primaryKey.isEmpty())
        out.append(alter + QStringLiteral("ADD ") + w.primaryKey());
    for (const auto& unique : missingFrom(plan.after.uniques, plan.beforeUniques))
        out.append(alter + QStringLiteral("ADD ") + w.unique(unique));
    for (const auto& check : missingFrom(plan.after.checks, plan.beforeChecks))
        out.append(alter + QStringLiteral("ADD ") + w.check(check));
    // Indexes before references, so MySQL uses the designed index for a new key instead of making one.
    for (const auto& index : missingFrom(plan.after.indexes, plan.beforeIndexes))
        out.append(w.createIndex(index));
    // References come last because a key to the same table needs the primary key or unique it
    // points at to be in place.
    for (const auto& key : missingFrom(plan.after.foreignKeys, plan.beforeKeys))
        out.append(alter + QStringLiteral("ADD ") + w.foreignKey(key));
    out.append(comments);
    if (plan.before.comment != plan.after.comment)
        out.append(w.commentOnTable());
    return script;
}

// Drops come first, then one pass over the wanted columns that alters, moves and adds, then the
// new keys and indexes. Foreign keys are dropped before indexes because MySQL refuses to drop an
// index that a foreign key still needs.
TableDesignScript mysqlScript(const DatabaseDriver& driver, const Plan& plan)
{
    const Writer w(driver, plan.after);
    const QString alter = QStringLiteral("ALTER TABLE ") + w.table(plan.before.table) + QLatin1Char(' ');
    TableDesignScript script;
    script.commitsEachStatement = true;
    script.note = eachStatementCommitsNote();
    QStringList& out = script.statements;
    if (plan.before.table.name != plan.after.table.name)
        throw TableDesignError(QStringLiteral("Rename the table on its own, before changing its design."));

    for (const auto& key : missingFrom(plan.beforeKeys, plan.after.foreignKeys))
        out.append(alter + QStringLiteral("DROP FOREIGN KEY ") + w.q(key.name));
    for (const auto& check : missingFrom(plan.beforeChecks, plan.after.checks))
        out.append(alter + QStringLiteral("DROP CONSTRAINT ") + w.q(check.name));
    // MySQL keeps a unique constraint as an index of the same name, so it is dropped as one.
    for (const auto& unique : missingFrom(plan.beforeUniques, plan.after.uniques))
        out.append(alter + QStringLiteral("DROP INDEX ") + w.q(unique.name));
    for (const auto& index : missingFrom(plan.beforeIndexes, plan.after.indexes))
        out.append(w.dropIndex(index));
    const bool keyChanged = plan.beforeKey != plan.after.primaryKey;
    if (keyChanged && !plan.before.primaryKey.isEmpty())
        out.append(alter + QStringLiteral("DROP PRIMARY KEY"));
    for (const TableDesign::Column* column : plan.dropped())
        out.append(alter + QStringLiteral("DROP COLUMN ") + w.q(column->name));

    // The columns in the order the table has them as the statements go, by their current names.
    QStringList order;
    // Dropped columns are left out, since their statements have already run by the time the
    // columns are moved.
    for (const TableDesign::Column& column : plan.before.columns) {
        if (plan.after.originalColumn(column.originalName))
            order.append(column.name);
    }
    QString previous;
    // Plays the moves through on `order` so that only columns really out of place get a position.
    // From a, b, c to a, c, b: a stays; c is preceded by b instead of a, so it moves AFTER a and
    // `order` becomes a, c, b; b now follows c as wanted and needs no statement.
    for (const TableDesign::Column& now : plan.after.columns) {
        const TableDesign::Column* old =
            now.originalName.isEmpty() ? nullptr : plan.before.column(now.originalName);
        const QString current = old ? old->name : QString();
        const qsizetype at = old ? order.indexOf(current) : -1;
        const QString before = at > 0 ? order.at(at - 1) : QString();
        // A new column always gets a position, as it has no place yet. For the first column both
        // names are empty, so one that already leads the table isn't moved.
        const bool moves = !old || before != previous;
        const QString place = !moves               ? QString()
                              : previous.isEmpty() ? QStringLiteral(" FIRST")
                                                   : QStringLiteral(" AFTER ") + w.q(previous);
        if (!old) {
            out.append(alter + QStringLiteral("ADD COLUMN ") + w.columnDefinition(now) + place);
        } else if (now.name != old->name) {
            // CHANGE and MODIFY replace the whole definition, and any attribute not repeated is
            // lost, so the full one is written even for a bare rename or move. CHANGE is the form
            // that also takes a new name.
            out.append(alter + QStringLiteral("CHANGE COLUMN ") + w.q(old->name) + QLatin1Char(' ') +
                       w.columnDefinition(now) + place);
        } else if (Plan::changed(*old, now) || moves) {
            out.append(alter + QStringLiteral("MODIFY COLUMN ") + w.columnDefinition(now) + place);
        }
        if (old)
            order.removeAt(at);
        // Records the column at its new place under its new name, as the table will be once the
        // statement has run; the next column is judged against this.
        order.insert(previous.isEmpty() ? 0 : order.indexOf(previous) + 1, now.name);
        previous = now.name;
    }
    if (keyChanged && !plan.after.primaryKey.isEmpty())
        out.append(alter + QStringLiteral("ADD ") + w.primaryKey());
    for (const auto& unique : missingFrom(plan.after.uniques, plan.beforeUniques))
        out.append(alter + QStringLiteral("ADD ") + w.unique(unique));
    for (const auto& check : missingFrom(plan.after.checks, plan.beforeChecks))
        out.append(alter + QStringLiteral("ADD ") + w.check(check));
    // Indexes before references, so MySQL uses the designed index for a new key instead of making one.
    for (const auto& index : missingFrom(plan.after.indexes, plan.beforeIndexes))
        out.append(w.createIndex(index));
    for (const auto& key : missingFrom(plan.after.foreignKeys, plan.beforeKeys))
        out.append(alter + QStringLiteral("ADD ") + w.foreignKey(key));
    // An empty text clears the table's comment, so no separate form is needed for removing it.
    if (plan.before.comment != plan.after.comment)
        out.append(alter + QStringLiteral("COMMENT = ") + w.literal(plan.after.comment));
    return script;
}

// Whether SQLite's ALTER TABLE can make the change in place: only renames, drops of columns that no key
// or index holds, columns added at the end that ADD COLUMN accepts, and index changes.
bool sqliteInPlace(const Plan& plan)
{
    // A change to any key, unique, check or foreign key, or to the order of the columns, goes to
    // the rebuild.
    if (plan.constraintsChanged() || plan.reordered())
        return false;
    for (const TableDesign::Column& old : plan.before.columns) {
        const TableDesign::Column* now = plan.after.originalColumn(old.originalName);
        // A rename alone passes; a new type, default or nullability needs the rebuild.
        if (now && Plan::changed(old, *now))
            return false;
    }
    for (const TableDesign::Column* column : plan.dropped()) {
        const auto holds = [&](const QStringList& names) { return names.contains(column->name); };
        // Here and in the two loops below the old lists are searched with the column's old name,
        // so both sides use the same naming.
        if (holds(plan.before.primaryKey) || column->generated != TableDesign::Generated::none)
            return false;
        for (const auto& unique : plan.before.uniques)
            if (holds(unique.columns))
                return false;
        for (const auto& key : plan.before.foreignKeys)
            if (holds(key.columns))
                return false;
        // The indexes that stay; the ones that go are dropped before the column.
        for (const auto& index : plan.beforeIndexes)
            if (plan.after.indexes.contains(index) &&
                (index.expressions || holds(index.columns) || !index.predicate.isEmpty()))
                return false;
        // SQLite refuses to drop a column a check names; a check whose text only seems to name it costs a
        // rebuild, which is still right.
        for (const auto& check : plan.before.checks)
            if (check.expression.contains(column->name, Qt::CaseInsensitive))
                return false;
    }
    for (const TableDesign::Column& column : plan.after.columns) {
        if (plan.before.originalColumn(column.originalName))
            continue;
        // SQLite's ADD COLUMN refuses STORED generated columns and primary keys, and NOT NULL
        // needs a default to fill the existing rows. A NOT NULL column with DEFAULT 0 can be added
        // in place; without the default it leads to a rebuild.
        if (column.generated == TableDesign::Generated::stored || !column.identity.isEmpty() ||
            (!column.isNullable && !column.defaultExpression))
            return false;
    }
    return true;
}

// Alters the table in place where SQLite can and otherwise rebuilds it. `dependents` matters only
// to the rebuild, and must list what has to be dropped and made again, oldest first.
TableDesignScript sqliteScript(const DatabaseDriver& driver, const Plan& plan,
                               const QList<SQLiteSchemaObject>& dependents, bool dropsColumns)
{
    const Writer w(driver, plan.after);
    TableDesignScript script;
    QStringList& out = script.statements;
    if (plan.before.table.name != plan.after.table.name)
        throw TableDesignError(QStringLiteral("Rename the table on its own, before changing its design."));
    const QString alter = QStringLiteral("ALTER TABLE ") + w.table(plan.before.table) + QLatin1Char(' ');
    // A library without DROP COLUMN can still work in place as long as no column is dropped.
    if (sqliteInPlace(plan) && (dropsColumns || plan.dropped().isEmpty())) {
        // The order matters: SQLite won't drop an indexed column, so the indexes go first. Drops
        // precede renames and renames precede additions, each freeing names for the next step; the
        // new indexes come last, when all their columns exist.
        for (const auto& index : missingFrom(plan.beforeIndexes, plan.after.indexes))
            out.append(w.dropIndex(index));
        for (const TableDesign::Column* column : plan.dropped())
            out.append(alter + QStringLiteral("DROP COLUMN ") + w.q(column->name));
        for (const TableDesign::Column& old : plan.before.columns) {
            const TableDesign::Column* now = plan.after.originalColumn(old.originalName);
            if (now && now->name != old.name)
                out.append(alter + QStringLiteral("RENAME COLUMN ") + w.q(old.name) + QStringLiteral(" TO ") +
                           w.q(now->name));
        }
        for (const TableDesign::Column& column : plan.after.columns) {
            if (!plan.before.originalColumn(column.originalName))
                out.append(alter + QStringLiteral("ADD COLUMN ") + w.columnDefinition(column));
        }
        for (const auto& index : missingFrom(plan.after.indexes, plan.beforeIndexes))
            out.append(w.createIndex(index));
        return script;
    }

    // The rebuild: a new table under a name of its own, the rows copied into it, the old one dropped and
    // the new one renamed, then the indexes, triggers and views made again. Views are dropped first, since
    // a rename checks every view of the schema against tables that, midway, don't exist.
    for (const TableDesign::Column& column : plan.before.columns) {
        if (column.generated != TableDesign::Generated::none && column.generatedExpression.isEmpty() &&
            plan.after.originalColumn(column.originalName))
            throw TableDesignError(
                QStringLiteral(
                    "The generated column “%1” needs its expression before the table can be rebuilt.")
                    .arg(column.name));
    }
    // Tells applyTableDesignScript to run this with foreign keys off and to check them before it
    // commits.
    script.rebuildsTable = true;
    const QString scratch = QStringLiteral("tabulon_rebuild_") + plan.after.table.name;
    const QString schema =
        plan.before.table.schema.isEmpty() ? QString() : w.q(plan.before.table.schema) + QLatin1Char('.');
    // Dropping a view also drops the triggers on it, so a trigger further down the list may
    // already be gone; IF EXISTS lets that pass.
    for (const SQLiteSchemaObject& object : dependents)
        out.append((object.type == QLatin1String("view") ? QStringLiteral("DROP VIEW ")
                                                         : QStringLiteral("DROP TRIGGER IF EXISTS ")) +
                   schema + w.q(object.name));
    // The new table has all its constraints from the start, so copied rows must satisfy them. A
    // foreign key to the table itself is written with the final name, not the temporary one.
    out.append(w.createTable(scratch));
    // The two lists are filled in step, so each target column lines up with its source. If b was
    // renamed to c, a kept and d added, the copy is INSERT (c, a) SELECT b, a, and d gets its
    // default.
    QStringList into, from;
    for (const TableDesign::Column& column : plan.after.columns) {
        const TableDesign::Column* old =
            column.originalName.isEmpty() ? nullptr : plan.before.column(column.originalName);
        // SQLite computes generated columns itself and refuses values for them, so they stay out
        // of the copy, as does a column that was generated before.
        if (!old || column.generated != TableDesign::Generated::none ||
            old->generated != TableDesign::Generated::none)
            continue;
        into.append(w.q(column.name));
        from.append(w.q(old->name));
    }
    // With no column to copy, the statement would have empty lists and not parse, so it is left
    // out.
    if (!into.isEmpty())
        out.append(QStringLiteral("INSERT INTO ") + schema + w.q(scratch) + QStringLiteral(" (") +
                   into.join(QStringLiteral(", ")) + QStringLiteral(") SELECT ") +
                   from.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + w.table(plan.before.table));
    // The old table must go before the rename, which needs its name. Its indexes and triggers go
    // with it, so their names are free again below.
    out.append(QStringLiteral("DROP TABLE ") + w.table(plan.before.table));
    out.append(QStringLiteral("ALTER TABLE ") + schema + w.q(scratch) + QStringLiteral(" RENAME TO ") +
               w.q(plan.after.table.name));
    // All the wanted indexes are made, not just the changed ones, since none survived the old
    // table.
    for (const TableDesign::Index& index : plan.after.indexes)
        out.append(w.createIndex(index));
    // Each object is made again from its stored text, in the order given, so a view comes before
    // the later ones that read from it.
    for (const SQLiteSchemaObject& object : dependents)
        out.append(object.sql);
    return script;
}

} // namespace

// Only the wanted design is checked; `before` is taken to be what the database holds, with each
// originalName equal to its column's name. Two equal designs give a script without statements. For
// SQLite the caller gets the last two arguments from sqliteRebuildDependents and
// sqliteDropsColumns; the other dialects ignore them.
TableDesignScript alterTableScript(const DatabaseDriver& driver, const TableDesign& before,
                                   const TableDesign& after, const QList<SQLiteSchemaObject>& dependents,
                                   bool sqliteDropsColumns)
{
    checkColumns(after, driver.kind());
    const Plan plan(before, after);
    switch (driver.kind()) {
    case DatabaseKind::postgresql:
        return postgresqlScript(driver, plan);
    case DatabaseKind::mysql:
        return mysqlScript(driver, plan);
    default:
        return sqliteScript(driver, plan, dependents, sqliteDropsColumns);
    }
}

} // namespace Tabulon
