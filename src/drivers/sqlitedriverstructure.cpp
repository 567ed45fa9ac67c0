// How an SQLite table or view is made, read from sqlite_master, the table pragmas and the stored DDL.
#include "drivers/sqlitedriver.h"

#include "core/databaseerror.h"
#include "core/sqllexer.h"

#include <QHash>

namespace Tabulon {

namespace {

QString text(const ResultRow& row, const QString& name)
{
    return catalogText(row, name);
}

// Used where no value must stay apart from an empty text: a column without a default yields
// nullopt here, while text() gives a plain string.
std::optional<QString> optionalText(const ResultRow& row, const QString& name)
{
    return catalogOptionalText(row, name);
}

// Goes through the text form, so a value that is empty or not a number reads as 0. The flags
// compared with 0 below (notnull, pk, partial) count as unset in that case.
qint64 number(const ResultRow& row, const QString& name)
{
    return text(row, name).toLongLong();
}

// The significant tokens of a stored statement with their texts.
struct Words {
    // Tokens hold offsets into `sql`, so the two belong together; callers may also cut from their
    // own copy of the same statement with these offsets.
    QList<SqlToken> tokens;
    QString sql;

    explicit Words(const QString& statement)
        : sql(statement)
    {
        const SqlLexer lexer(DatabaseKind::sqlite);
        for (const SqlToken& token : lexer.tokens(statement)) {
            if (!token.isTrivia())
                tokens.append(token);
        }
    }
    // Past the last token this gives an empty string, which matches no keyword or mark, so callers
    // can look ahead without checking the length first.
    QString at(qsizetype index) const
    {
        return index < tokens.size() ? sql.mid(tokens[index].start, tokens[index].length) : QString();
    }
    // Both the kind and the text must match: a quoted name such as "check" keeps its quotes in the
    // text and is not taken for the keyword.
    bool isWord(qsizetype index, QLatin1StringView word) const
    {
        return index < tokens.size() && tokens[index].kind == SqlToken::Kind::word &&
               at(index).compare(word, Qt::CaseInsensitive) == 0;
    }
    // The index of the ")" that closes the "(" at `open`; the end when unbalanced.
    qsizetype closing(qsizetype open) const
    {
        // Depth rises to 1 at `open` itself and returns to 0 at its partner. For "(a IN (1, 2))"
        // it goes 1, 2, 1, 0, so the last ")" is returned, not the one after the 2. Only
        // punctuation tokens count, which keeps a parenthesis inside a string literal out of the
        // depth.
        int depth = 0;
        for (qsizetype index = open; index < tokens.size(); ++index) {
            if (tokens[index].kind != SqlToken::Kind::punctuation)
                continue;
            const QString mark = at(index);
            if (mark == QLatin1String("("))
                ++depth;
            else if (mark == QLatin1String(")") && --depth == 0)
                return index;
        }
        return tokens.size();
    }
};

// SQLite keeps a table's checks only in its DDL: each CHECK (...) there, with the name of the CONSTRAINT
// before it if any.
QList<TableStructure::Check> checksOf(const QString& ddl)
{
    const Words words(ddl);
    const SqlLexer lexer(DatabaseKind::sqlite);
    QList<TableStructure::Check> checks;
    // The name read after CONSTRAINT, held until the CHECK it belongs to is reached; empty for an
    // unnamed check.
    QString pendingName;
    for (qsizetype index = 0; index < words.tokens.size(); ++index) {
        if (words.isWord(index, QLatin1StringView("CONSTRAINT")) && index + 1 < words.tokens.size()) {
            pendingName = lexer.identifierText(ddl, words.tokens[index + 1]);
            // Together with the loop's own step this passes the name, so the name's token is never
            // tested as a keyword.
            ++index;
            continue;
        }
        if (words.isWord(index, QLatin1StringView("CHECK")) && words.at(index + 1) == QLatin1String("(")) {
            const qsizetype close = words.closing(index + 1);
            // Without a closing parenthesis the end of the condition is unknown; the checks found
            // so far are still returned.
            if (close >= words.tokens.size())
                break;
            // The condition is cut from the original text between the two parentheses, so its
            // spacing and comments survive. "CONSTRAINT positive CHECK ( price > 0 )" gives the
            // name positive and the condition "price > 0".
            const qsizetype from = words.tokens[index + 1].end();
            checks.append({pendingName, ddl.mid(from, words.tokens[close].start - from).trimmed()});
            pendingName.clear();
            // Continues after the closing parenthesis, so words inside the condition are not read
            // as further constraints.
            index = close;
            continue;
        }
        // A comma or a closing parenthesis ends the constraint the name stood for. In "CONSTRAINT
        // u UNIQUE (a), CHECK (b > 0)" the name u is dropped at the ")" after a, and the check
        // stays unnamed.
        if (words.at(index) == QLatin1String(",") || words.at(index) == QLatin1String(")"))
            pendingName.clear();
    }
    return checks;
}

// BEFORE, AFTER or INSTEAD OF, and the event, from "CREATE TRIGGER name [timing] event ... ON".
std::pair<QString, QString> triggerTimingAndEvent(const QString& ddl)
{
    const Words words(ddl);
    QString timing = QStringLiteral("BEFORE"); // SQLite's own default
    QString event;
    // Past "CREATE [TEMP] TRIGGER [IF NOT EXISTS] [schema.]name", so a trigger's own name is not read.
    qsizetype start = 0;
    while (start < words.tokens.size() && !words.isWord(start, QLatin1StringView("TRIGGER")))
        ++start;
    // From TRIGGER, 2 steps pass the keyword and the name; 5 also pass IF NOT EXISTS. In "CREATE
    // TRIGGER IF NOT EXISTS main.t AFTER INSERT ON x" TRIGGER is token 1, so start becomes 6, the
    // "." after main; the next test moves it on to 8, which is AFTER.
    start += words.isWord(start + 1, QLatin1StringView("IF")) ? 5 : 2;
    if (words.at(start) == QLatin1String("."))
        start += 2;
    for (qsizetype index = start; index < words.tokens.size(); ++index) {
        // Everything that matters stands before ON. Reading further would reach the trigger's
        // body, whose INSERT, UPDATE and DELETE statements are not its event.
        if (words.isWord(index, QLatin1StringView("ON")))
            break;
        if (words.isWord(index, QLatin1StringView("BEFORE")) ||
            words.isWord(index, QLatin1StringView("AFTER")))
            timing = words.at(index).toUpper();
        else if (words.isWord(index, QLatin1StringView("INSTEAD")))
            timing = QStringLiteral("INSTEAD OF");
        else if (event.isEmpty() && (words.isWord(index, QLatin1StringView("INSERT")) ||
                                     words.isWord(index, QLatin1StringView("UPDATE")) ||
                                     words.isWord(index, QLatin1StringView("DELETE"))))
            event = words.at(index).toUpper();
    }
    return {timing, event};
}

// A partial index's condition: what follows the WHERE of its CREATE INDEX.
QString indexPredicate(const QString& ddl)
{
    const Words words(ddl);
    // An index expression can't hold a subquery, so the first WHERE in the statement is the
    // index's own. "CREATE INDEX i ON t(a) WHERE a > 0" gives "a > 0"; an index without WHERE
    // gives an empty string.
    for (qsizetype index = 0; index < words.tokens.size(); ++index) {
        if (words.isWord(index, QLatin1StringView("WHERE")))
            return ddl.mid(words.tokens[index].end()).trimmed();
    }
    return {};
}

// Joins stored statements into one script: a blank line between them and a ";" after each, since
// SQLite stores them without one. An empty statement adds nothing, as for an index that a
// constraint made, which has no SQL of its own.
QString appended(QString ddl, const QString& statement)
{
    if (statement.isEmpty())
        return ddl;
    if (!ddl.isEmpty())
        ddl += QStringLiteral("\n\n");
    return ddl + statement + QLatin1Char(';');
}

} // namespace

TableStructure SQLiteDriver::tableStructure(const TableRef& table)
{
    const QString name = quotedTextLiteral(table.name);
    const ResultSet master = query(QStringLiteral("SELECT type, sql FROM sqlite_master "
                                                  "WHERE type IN ('table', 'view') AND name = ") +
                                   name);
    if (master.rowCount() == 0)
        throw DatabaseError::queryFailed(QStringLiteral("no such table: ") + table.name);
    TableStructure structure;
    structure.table = table;
    const ResultRow masterRow = master.row(0);
    structure.kind = text(masterRow, QStringLiteral("type")) == QLatin1String("view")
                         ? TableInfo::Kind::view
                         : TableInfo::Kind::table;
    const QString tableSQL = text(masterRow, QStringLiteral("sql"));
    const bool isTable = structure.kind == TableInfo::Kind::table;

    // table_xinfo, unlike table_info, also lists generated columns and says in `hidden` which sort
    // each one is.
    const ResultSet columns =
        query(QStringLiteral("PRAGMA table_xinfo(") + quoteIdentifier(table.name) + QLatin1Char(')'));
    sqlite3* db = openHandle();
    const QByteArray tableName = table.name.toUtf8();
    for (qsizetype index = 0; index < columns.rowCount(); ++index) {
        const ResultRow row = columns.row(index);
        const qint64 hidden = number(row, QStringLiteral("hidden"));
        if (hidden == 1)
            continue; // a virtual table's hidden column
        TableStructure::Column column;
        column.name = text(row, QStringLiteral("name"));
        column.type = text(row, QStringLiteral("type"));
        column.isNullable = number(row, QStringLiteral("notnull")) == 0;
        column.defaultValue = optionalText(row, QStringLiteral("dflt_value"));
        // Counts from 1 in the order of the key, not of the table, and is 0 outside it: PRIMARY
        // KEY (b, a) gives b 1 and a 2.
        column.primaryKeyPosition = int(number(row, QStringLiteral("pk")));
        // For generated columns `hidden` is 2 when the value is computed on reading and 3 when it
        // is stored; an ordinary column has 0 and keeps `generated` unset here.
        if (hidden == 2)
            column.generated = QStringLiteral("VIRTUAL");
        else if (hidden == 3)
            column.generated = QStringLiteral("STORED");
        if (isTable) {
            // The collation and AUTOINCREMENT are kept nowhere but here (and in the DDL's text).
            const char* collation = nullptr;
            int autoIncrement = 0;
            const QByteArray columnName = column.name.toUtf8();
            if (sqlite3_table_column_metadata(db, "main", tableName.constData(), columnName.constData(),
                                              nullptr, &collation, nullptr, nullptr,
                                              &autoIncrement) == SQLITE_OK) {
                // BINARY is SQLite's default, so only a collation that differs from it is
                // recorded. The pointer belongs to SQLite and its text is copied at once.
                if (collation && qstricmp(collation, "BINARY") != 0)
                    column.collation = QString::fromUtf8(collation);
                // Can't overwrite VIRTUAL or STORED: AUTOINCREMENT needs an INTEGER PRIMARY KEY,
                // and SQLite allows no generated column in a primary key.
                if (autoIncrement)
                    column.generated = QStringLiteral("AUTOINCREMENT");
            }
        }
        structure.columns.append(column);
    }

    QString ddl = appended({}, tableSQL);
    if (isTable) {
        // The LEFT JOIN keeps an index that has no row in sqlite_master; its sql is then null and
        // its definition empty.
        const ResultSet indexes =
            query(QStringLiteral("SELECT l.name, l.\"unique\" AS is_unique, l.origin, l.partial, m.sql\n"
                                 "FROM pragma_index_list(") +
                  name +
                  QStringLiteral(") AS l\n"
                                 "LEFT JOIN sqlite_master m ON m.type = 'index' AND m.name = l.name\n"
                                 "ORDER BY l.name"));
        for (qsizetype index = 0; index < indexes.rowCount(); ++index) {
            const ResultRow row = indexes.row(index);
            TableStructure::Index described;
            described.name = text(row, QStringLiteral("name"));
            described.isUnique = number(row, QStringLiteral("is_unique")) != 0;
            // SQLite's origin is "c" for CREATE INDEX, "u" for a UNIQUE constraint and "pk" for a
            // primary key, so a primary key's index is both primary and a constraint.
            described.isPrimary = text(row, QStringLiteral("origin")) == QLatin1String("pk");
            described.isConstraint = text(row, QStringLiteral("origin")) != QLatin1String("c");
            described.definition = text(row, QStringLiteral("sql"));
            if (number(row, QStringLiteral("partial")) != 0)
                described.predicate = indexPredicate(described.definition);
            // key = 1 leaves out the columns SQLite adds to an index for itself, such as the rowid
            // that leads back to the table row.
            const ResultSet keyColumns =
                query(QStringLiteral("SELECT cid, name FROM pragma_index_xinfo(") +
                      quotedTextLiteral(described.name) + QStringLiteral(") WHERE key = 1 ORDER BY seqno"));
            for (qsizetype k = 0; k < keyColumns.rowCount(); ++k) {
                const ResultRow keyRow = keyColumns.row(k);
                const qint64 cid = number(keyRow, QStringLiteral("cid"));
                // SQLite numbers an indexed expression -2 and the rowid -1, and neither has a
                // column name to show, so a placeholder keeps the column's position in the index.
                if (cid == -2) {
                    described.hasExpressions = true;
                    described.columns.append(QStringLiteral("<expression>"));
                } else {
                    described.columns.append(cid == -1 ? QStringLiteral("rowid")
                                                       : text(keyRow, QStringLiteral("name")));
                }
            }
            structure.indexes.append(described);
            ddl = appended(ddl, described.definition);
        }

        // Every table's references, gathered by the referenced name: SQLite compares names without regard
        // to ASCII case, and a reference without columns means the referenced table's primary key.
        const auto references = [&](const QString& condition) {
            return query(QStringLiteral("SELECT m.name AS source, f.id, f.seq, f.\"table\" AS target, "
                                        "f.\"from\" AS from_column, f.\"to\" AS to_column, f.on_update, "
                                        "f.on_delete\n"
                                        "FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f\n"
                                        "WHERE m.type = 'table' AND ") +
                         condition + QStringLiteral("\nORDER BY m.name, f.id, f.seq"));
        };
        // Kept by table name for this call, as several keys may refer to the same table. A table
        // without a primary key is stored too, as an empty list, and is not asked about twice.
        QHash<QString, QStringList> primaryKeys;
        const auto primaryKeyOf = [&](const QString& target) {
            if (!primaryKeys.contains(target)) {
                const ResultSet keys =
                    query(QStringLiteral("SELECT name FROM pragma_table_info(") + quotedTextLiteral(target) +
                          QStringLiteral(") WHERE pk > 0 ORDER BY pk"));
                QStringList names;
                for (qsizetype k = 0; k < keys.rowCount(); ++k)
                    names.append(text(keys.row(k), QStringLiteral("name")));
                primaryKeys.insert(target, names);
            }
            return primaryKeys.value(target);
        };
        const auto canonicalName = [&](const QString& target) {
            const ResultSet found =
                query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                     "AND name = ") +
                      quotedTextLiteral(target) + QStringLiteral(" COLLATE NOCASE"));
            // Gives the table's name as it was created: REFERENCES Users finds the table users.
            // SQLite accepts a reference to a table that doesn't exist; that name stays as
            // written.
            return found.rowCount() > 0 ? text(found.row(0), QStringLiteral("name")) : target;
        };
        // Folds one row per column pair into one key per constraint. Rows (child, id 0, seq 0),
        // (child, 0, 1), (child, 1, 0) become two keys, the first with two columns.
        const auto gather = [&](const ResultSet& rows) {
            QList<TableStructure::ForeignKey> keys;
            QString lastSource;
            qint64 lastId = -1;
            for (qsizetype index = 0; index < rows.rowCount(); ++index) {
                const ResultRow row = rows.row(index);
                const QString source = text(row, QStringLiteral("source"));
                const qint64 id = number(row, QStringLiteral("id"));
                // Ids start again at 0 in each table, so the source is compared as well; otherwise
                // key 0 of one table would run into key 0 of the next.
                if (keys.isEmpty() || source != lastSource || id != lastId) {
                    TableStructure::ForeignKey key;
                    key.table = TableRef{table.schema, source};
                    key.referencedTable =
                        TableRef{table.schema, canonicalName(text(row, QStringLiteral("target")))};
                    key.onUpdate = text(row, QStringLiteral("on_update"));
                    key.onDelete = text(row, QStringLiteral("on_delete"));
                    keys.append(key);
                    lastSource = source;
                    lastId = id;
                }
                keys.last().columns.append(text(row, QStringLiteral("from_column")));
                keys.last().referencedColumns.append(text(row, QStringLiteral("to_column")));
            }
            for (TableStructure::ForeignKey& key : keys) {
                // A reference without columns has a null `to` in each of its rows, which arrives
                // here as empty text. The primary key replaces the whole list; if the referenced
                // table is missing, the list ends up empty.
                if (std::all_of(key.referencedColumns.cbegin(), key.referencedColumns.cend(),
                                [](const QString& column) { return column.isEmpty(); }))
                    key.referencedColumns = primaryKeyOf(key.referencedTable.name);
            }
            return keys;
        };
        // A table that refers to itself appears in both lists.
        structure.foreignKeys = gather(references(QStringLiteral("m.name = ") + name));
        structure.referencedBy =
            gather(references(QStringLiteral("f.\"table\" = ") + name + QStringLiteral(" COLLATE NOCASE")));
        structure.checks = checksOf(tableSQL);
    }

    // Outside the table branch because views have triggers too, the INSTEAD OF ones.
    const ResultSet triggers =
        query(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ") +
              name + QStringLiteral(" ORDER BY name"));
    for (qsizetype index = 0; index < triggers.rowCount(); ++index) {
        const ResultRow row = triggers.row(index);
        TableStructure::Trigger trigger;
        trigger.name = text(row, QStringLiteral("name"));
        trigger.definition = text(row, QStringLiteral("sql"));
        std::tie(trigger.timing, trigger.event) = triggerTimingAndEvent(trigger.definition);
        structure.triggers.append(trigger);
        ddl = appended(ddl, trigger.definition);
    }
    structure.ddl = ddl;
    return structure;
}

} // namespace Tabulon
