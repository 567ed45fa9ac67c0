/*
 * Works out what may be typed at the caret of an SQL text and lists the names that fit. context()
 * cuts out the statement around the caret, splits it into tokens and takes the typed prefix and
 * the dotted qualifier before it. A StatementReader then reads up to that point for the clause,
 * and on to the end for the tables named. complete() turns this context into items from the
 * catalog and the dialect's word lists, quoting names where they could not stand bare.
 */
#include "core/sqlcompleter.h"

#include <QSet>

namespace Tabulon {

namespace {

using Kind = SqlToken::Kind;
using Expecting = SqlCompletionContext::Expecting;

QStringList words(const char* text)
{
    // Empty parts are dropped, so a stray space in a literal does not become a word.
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Words that may not stand bare as a name, nor follow a table as its alias.
const QSet<QString>& reservedWords()
{
    // Built on the first call and shared from then on. The entries are upper case, so a word must
    // be upper-cased before it is looked up.
    static const QSet<QString> set = [] {
        const QStringList list = words(
            "ALL ALTER AND AS ASC BETWEEN BY CASE CHECK COLUMN CONSTRAINT CREATE CROSS DEFAULT DELETE DESC "
            "DISTINCT DROP ELSE END EXCEPT EXISTS FALSE FETCH FOR FOREIGN FROM FULL GROUP HAVING IN INNER "
            "INSERT INTERSECT INTO IS JOIN KEY LATERAL LEFT LIKE LIMIT NATURAL NOT NULL OFFSET ON OR ORDER "
            "OUTER PRIMARY REFERENCES RETURNING RIGHT SELECT SET TABLE THEN TO TRUE UNION UNIQUE UPDATE "
            "USING VALUES WHEN WHERE WINDOW WITH");
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return set;
}

bool isName(const SqlToken& token)
{
    return token.kind == Kind::word || token.kind == Kind::quotedIdentifier;
}

bool isPunctuation(const QString& text, const SqlToken& token, QChar c)
{
    return token.kind == Kind::punctuation && text.at(token.start) == c;
}

QString upperWord(const QString& text, const SqlToken& token)
{
    // Empty for anything but a bare word. A quoted "from" is therefore never taken for a keyword,
    // as no word set here contains the empty string.
    return token.kind == Kind::word ? text.mid(token.start, token.length).toUpper() : QString();
}

bool startsWithPrefix(const QString& name, const QString& prefix, Qt::CaseSensitivity sensitivity)
{
    return prefix.isEmpty() || name.startsWith(prefix, sensitivity);
}

// One parenthesis level of a statement: the clause it is in, and whether it is the column list of an
// INSERT.
struct Level {
    // The clause word read last at this level, in upper case; empty until there is one.
    QString clause;
    // Set only when the parenthesis opens straight after the table of an INTO.
    std::optional<SqlTableReference> insertTarget;
};

// Reads the statement's tokens one by one, keeping the clause of each parenthesis level and collecting
// the tables named after FROM, JOIN, UPDATE, INTO and TABLE.
class StatementReader {
public:
    // Keeps references to all three arguments, so they must outlive the reader.
    StatementReader(const SqlLexer& lexer, const QString& text, const QList<SqlToken>& significant)
        : m_lexer(lexer)
        , m_text(text)
        , m_tokens(significant)
    {
        // The outermost level is always there, which is why last() needs no check elsewhere.
        m_levels.append(Level());
    }

    // Reads tokens [from, to); returns the index reached.
    void read(qsizetype to)
    {
        // Reading resumes where the previous call stopped. A table reference is read whole even if
        // it crosses the limit, so m_next can end up beyond it.
        while (m_next < to) {
            const SqlToken& token = m_tokens.at(m_next);
            const QString word = upperWord(m_text, token);
            if (isPunctuation(m_text, token, QLatin1Char('('))) {
                Level level;
                // In INSERT INTO t (a) VALUES (1) the first parenthesis directly follows t and
                // becomes its column list. The target is then cleared, so the second one gets
                // none.
                if (m_pendingInsertTarget && m_lastReferenceEnd == m_next)
                    level.insertTarget = m_pendingInsertTarget;
                m_pendingInsertTarget.reset();
                m_levels.append(level);
                ++m_next;
                continue;
            }
            if (isPunctuation(m_text, token, QLatin1Char(')'))) {
                // A stray closing parenthesis cannot remove the outermost level. Dropping an inner
                // one brings back the clause outside it: after FROM (SELECT a) x, a comma is again
                // in FROM.
                if (m_levels.size() > 1)
                    m_levels.removeLast();
                ++m_next;
                continue;
            }
            if (isClause(word)) {
                m_levels.last().clause = word;
                ++m_next;
                if (word == QLatin1String("FROM") || word == QLatin1String("JOIN") ||
                    word == QLatin1String("UPDATE") || word == QLatin1String("INTO") ||
                    word == QLatin1String("TABLE"))
                    readReference(word == QLatin1String("INTO"));
                continue;
            }
            // Only in FROM does a comma lead to another table; in SELECT a, b it separates
            // columns.
            if (isPunctuation(m_text, token, QLatin1Char(',')) &&
                m_levels.last().clause == QLatin1String("FROM")) {
                ++m_next;
                readReference(false);
                continue;
            }
            ++m_next;
        }
    }

    const Level& level() const { return m_levels.last(); }
    const QList<SqlTableReference>& references() const { return m_references; }

private:
    static bool isClause(const QString& word)
    {
        // GROUP and ORDER are left out because the BY that follows marks the clause for both.
        static const QSet<QString> clauses{
            QStringLiteral("SELECT"), QStringLiteral("FROM"),   QStringLiteral("JOIN"),
            QStringLiteral("ON"),     QStringLiteral("WHERE"),  QStringLiteral("SET"),
            QStringLiteral("UPDATE"), QStringLiteral("INTO"),   QStringLiteral("BY"),
            QStringLiteral("HAVING"), QStringLiteral("VALUES"), QStringLiteral("RETURNING"),
            QStringLiteral("USING"),  QStringLiteral("LIMIT"),  QStringLiteral("OFFSET"),
            QStringLiteral("TABLE"),  QStringLiteral("WITH"),   QStringLiteral("INSERT"),
            QStringLiteral("DELETE"),
        };
        return clauses.contains(word);
    }

    // name [. name] [[AS] alias], unless a sub-query or nothing follows.
    void readReference(bool insertInto)
    {
        // A reserved word here means that no table is named, as in FROM WHERE. Nothing is consumed
        // then, and read() goes on with the same token.
        if (m_next >= m_tokens.size() || !isName(m_tokens.at(m_next)) ||
            reservedWords().contains(upperWord(m_text, m_tokens.at(m_next))))
            return;
        SqlTableReference reference;
        reference.name = m_lexer.identifierText(m_text, m_tokens.at(m_next++));
        // A dot counts only when a name follows it. While FROM sales. is being typed, sales is
        // kept as the table name and the dot is left to read().
        if (m_next + 1 < m_tokens.size() && isPunctuation(m_text, m_tokens.at(m_next), QLatin1Char('.')) &&
            isName(m_tokens.at(m_next + 1))) {
            reference.schema = reference.name;
            reference.name = m_lexer.identifierText(m_text, m_tokens.at(m_next + 1));
            m_next += 2;
        }
        if (m_next < m_tokens.size() && upperWord(m_text, m_tokens.at(m_next)) == QLatin1String("AS"))
            ++m_next;
        // No alias is taken after INTO. Elsewhere FROM users u gives the alias u, while the
        // reserved words keep WHERE in FROM users WHERE from becoming one.
        if (!insertInto && m_next < m_tokens.size() && isName(m_tokens.at(m_next)) &&
            !reservedWords().contains(upperWord(m_text, m_tokens.at(m_next)))) {
            reference.alias = m_lexer.identifierText(m_text, m_tokens.at(m_next++));
        }
        m_references.append(reference);
        // read() compares this with the position of the next parenthesis to recognise an INSERT
        // column list.
        m_lastReferenceEnd = m_next;
        if (insertInto)
            m_pendingInsertTarget = reference;
    }

    const SqlLexer& m_lexer;
    const QString& m_text;
    const QList<SqlToken>& m_tokens;
    qsizetype m_next = 0;
    QList<Level> m_levels;
    QList<SqlTableReference> m_references;
    std::optional<SqlTableReference> m_pendingInsertTarget;
    // Starts at -1, which matches no token index.
    qsizetype m_lastReferenceEnd = -1;
};

} // namespace

SqlCompleter::SqlCompleter(DatabaseKind dialect, SqlCatalog catalog)
    : m_lexer(dialect)
    , m_catalog(std::move(catalog))
{}

SqlCompletionContext SqlCompleter::context(const QString& fullText, qsizetype caret) const
{
    SqlCompletionContext context;
    // Set first, so that the early returns below still give the caret as the place to insert.
    context.replaceStart = caret;
    const SqlStatement piece = m_lexer.pieceAt(fullText, caret);
    const QString text = fullText.mid(piece.pieceStart, piece.pieceEnd - piece.pieceStart);
    // From here on positions count from the start of the piece: caret 30 in a piece starting at 20
    // becomes 10. Only replaceStart is converted back, further down.
    const qsizetype local = caret - piece.pieceStart;
    const QList<SqlToken> tokens = m_lexer.tokens(text);

    qsizetype replaceStart = local;
    if (const std::optional<SqlToken> current = SqlLexer::tokenBefore(tokens, local)) {
        // An unterminated token holds the caret even at its very end, since whatever is typed next
        // would belong to it.
        const bool inside = current->unterminated || local < current->end();
        switch (current->kind) {
        case Kind::string:
        case Kind::dollarQuoted:
        case Kind::blockComment:
            // Nothing is offered within a string or block comment; right after a closed one the
            // analysis goes on.
            if (inside)
                return context;
            break;
        case Kind::lineComment:
        case Kind::number:
        case Kind::parameter:
            // These stop the analysis even with the caret at their end, where typing would extend
            // the comment, number or parameter.
            return context;
        case Kind::quotedIdentifier: {
            // The copy is cut at the caret: with the caret after us in "users", the prefix is us.
            // The cut part has lost its closing quote, so it is marked unterminated to match.
            SqlToken typed = *current;
            typed.length = local - current->start;
            typed.unterminated = inside;
            context.prefix = m_lexer.identifierText(text, typed);
            context.quotedPrefix = true;
            replaceStart = current->start;
            break;
        }
        case Kind::word:
            context.prefix = text.mid(current->start, local - current->start);
            replaceStart = current->start;
            break;
        default:
            break;
        }
    }
    context.replaceStart = piece.pieceStart + replaceStart;

    QList<SqlToken> significant;
    significant.reserve(tokens.size());
    qsizetype before = 0; // significant tokens that end before the typed part
    for (const SqlToken& token : tokens) {
        if (token.isTrivia())
            continue;
        if (token.end() <= replaceStart)
            ++before;
        significant.append(token);
    }
    // Tokens that start at the typed part are not part of what comes before it.
    qsizetype qualifierStart = before;
    // Each turn steps left over a dot and the name before it. For sales.orders. the qualifier
    // becomes sales, orders; for a.b.c. it stops at two and holds b, c. Requiring two tokens keeps
    // both indexes in range.
    while (qualifierStart >= 2 && isPunctuation(text, significant.at(qualifierStart - 1), QLatin1Char('.')) &&
           isName(significant.at(qualifierStart - 2)) && context.qualifier.size() < 2) {
        context.qualifier.prepend(m_lexer.identifierText(text, significant.at(qualifierStart - 2)));
        qualifierStart -= 2;
    }

    StatementReader reader(m_lexer, text, significant);
    reader.read(qualifierStart);
    // Copied, because reading on changes the reader's levels. The second read runs to the end so
    // that in SELECT with the caret before FROM users, the table users is already known.
    const Level level = reader.level();
    reader.read(significant.size());
    context.tables = reader.references();

    const QString lastWord =
        qualifierStart > 0 ? upperWord(text, significant.at(qualifierStart - 1)) : QString();
    const bool afterComma =
        qualifierStart > 0 && isPunctuation(text, significant.at(qualifierStart - 1), QLatin1Char(','));
    static const QSet<QString> tableWords{QStringLiteral("FROM"), QStringLiteral("JOIN"),
                                          QStringLiteral("UPDATE"), QStringLiteral("INTO"),
                                          QStringLiteral("TABLE")};
    static const QSet<QString> columnClauses{QStringLiteral("SELECT"),    QStringLiteral("WHERE"),
                                             QStringLiteral("ON"),        QStringLiteral("SET"),
                                             QStringLiteral("BY"),        QStringLiteral("HAVING"),
                                             QStringLiteral("RETURNING"), QStringLiteral("USING")};
    if (!context.qualifier.isEmpty()) {
        // One name may be a table, an alias or a schema. A table or alias wins, and a name unknown
        // to the catalog also counts as a table, so only a known schema that resolves to no table
        // leads to a list of tables.
        const bool isTable = context.qualifier.size() == 2 || resolve(context, context.qualifier.first()) ||
                             !m_catalog.hasSchema(context.qualifier.first());
        context.expecting = isTable ? Expecting::column : Expecting::table;
    } else if (level.insertTarget) {
        // Tested before the clauses because a column list is a level of its own, where no clause
        // word has been read.
        context.expecting = Expecting::column;
        context.insertTarget = level.insertTarget;
    } else if (tableWords.contains(lastWord) || (afterComma && level.clause == QLatin1String("FROM"))) {
        // The clause alone would not do, as it is still FROM after a finished table name. The word
        // or comma right before the caret shows that a table is due.
        context.expecting = Expecting::table;
    } else if (columnClauses.contains(level.clause)) {
        context.expecting = Expecting::column;
    } else {
        // Reached after FROM users, for example, where an alias, a JOIN or a WHERE could follow.
        context.expecting = Expecting::anything;
    }
    return context;
}

const SqlCatalog::Table* SqlCompleter::resolve(const SqlCompletionContext& context,
                                               const QString& nameOrAlias) const
{
    // Every alias is tried before any table name, so in FROM a b, b c the name b means table a.
    for (const SqlTableReference& reference : context.tables) {
        if (!reference.alias.isEmpty() && reference.alias.compare(nameOrAlias, Qt::CaseInsensitive) == 0)
            return m_catalog.find(reference.schema, reference.name);
    }
    for (const SqlTableReference& reference : context.tables) {
        // A match ends the search even if the catalog does not know the table; the result is then
        // null.
        if (reference.name.compare(nameOrAlias, Qt::CaseInsensitive) == 0)
            return m_catalog.find(reference.schema, reference.name);
    }
    // Falls back to a table the statement does not mention, so users. can offer columns before any
    // FROM is written.
    return m_catalog.find(QString(), nameOrAlias);
}

QList<SqlCompletionItem> SqlCompleter::complete(const QString& text, qsizetype caret) const
{
    return complete(context(text, caret));
}

QList<SqlCompletionItem> SqlCompleter::complete(const SqlCompletionContext& context) const
{
    QList<SqlCompletionItem> items;
    if (context.expecting == Expecting::nothing)
        return items;
    const QString& prefix = context.prefix;
    QSet<QString> seen;
    const auto add = [&](const QString& name, SqlCompletionItem::Kind kind, bool quote) {
        // An opened quote asks for the exact letter case: "Us finds Users but not users, while a
        // bare us finds both.
        if (!startsWithPrefix(name, prefix, context.quotedPrefix ? Qt::CaseSensitive : Qt::CaseInsensitive))
            return;
        // Only columns (shared by joined tables) and aliases can repeat; tables and words are unique.
        if (kind == SqlCompletionItem::Kind::column || kind == SqlCompletionItem::Kind::table) {
            // The kind is part of the key, so a column and a table of the same name both stay,
            // while an id found in two joined tables is listed once.
            const QString key = QString::number(int(kind)) + name;
            if (seen.contains(key))
                return;
            seen.insert(key);
        }
        // Once a quote has been opened, every name is written quoted, because the replacement
        // starts at that opening quote.
        const QString written = !quote                 ? name
                                : context.quotedPrefix ? quotedName(name)
                                                       : quotedIfNeeded(name);
        items.append({name, written, kind});
    };
    const auto addColumns = [&](const SqlCatalog::Table* table) {
        // A lookup that found no table adds nothing.
        if (!table)
            return;
        for (const QString& column : table->columns)
            add(column, SqlCompletionItem::Kind::column, true);
    };
    const auto addTables = [&](const QString& schema) {
        for (const SqlCatalog::Table& table : m_catalog.tables()) {
            if (table.schema.compare(schema, Qt::CaseInsensitive) == 0)
                add(table.name,
                    table.kind == TableInfo::Kind::view ? SqlCompletionItem::Kind::view
                                                        : SqlCompletionItem::Kind::table,
                    true);
        }
    };
    const auto addSchemas = [&] {
        if (m_catalog.schemas().size() < 2)
            return; // one schema (SQLite's main) is never worth typing
        for (const QString& schema : m_catalog.schemas())
            add(schema, SqlCompletionItem::Kind::schema, true);
    };
    const auto addWords = [&] {
        // Passed without quoting, which would turn a keyword into an identifier.
        for (const QString& function : functions(m_lexer.dialect()))
            add(function, SqlCompletionItem::Kind::function, false);
        for (const QString& keyword : keywords(m_lexer.dialect()))
            add(keyword, SqlCompletionItem::Kind::keyword, false);
    };
    const auto referencedTables = [&] {
        QList<const SqlCatalog::Table*> tables;
        for (const SqlTableReference& reference : context.tables) {
            // Tables the catalog does not know are left out; the rest keep the order in which the
            // statement names them.
            if (const SqlCatalog::Table* table = m_catalog.find(reference.schema, reference.name))
                tables.append(table);
        }
        return tables;
    };

    switch (context.expecting) {
    case Expecting::nothing:
        break;
    case Expecting::column:
        // The most specific source is used alone: a schema with its table, then a table or alias,
        // then the INSERT's table. Without any of them an expression may be starting, so the
        // columns of all known tables are followed by table names and words.
        if (context.qualifier.size() == 2) {
            addColumns(m_catalog.find(context.qualifier.at(0), context.qualifier.at(1)));
        } else if (context.qualifier.size() == 1) {
            addColumns(resolve(context, context.qualifier.first()));
        } else if (context.insertTarget) {
            addColumns(m_catalog.find(context.insertTarget->schema, context.insertTarget->name));
        } else {
            for (const SqlCatalog::Table* table : referencedTables())
                addColumns(table);
            // Lets a qualified name such as u.id be started. Where there is an alias it is offered
            // in place of the table name, which SQL no longer accepts as a qualifier then.
            for (const SqlTableReference& reference : context.tables)
                add(reference.alias.isEmpty() ? reference.name : reference.alias,
                    SqlCompletionItem::Kind::table, true);
            addWords();
        }
        break;
    case Expecting::table:
        if (!context.qualifier.isEmpty()) {
            // context() chooses columns for a qualifier of two parts, so here the single part is
            // the schema.
            addTables(context.qualifier.first());
        } else {
            // Tables of other schemas are not listed directly; picking a schema and typing a dot
            // leads to them.
            addTables(m_catalog.defaultSchema());
            addSchemas();
        }
        break;
    case Expecting::anything:
        // Columns of the statement's own tables come first, then words, then the default schema's
        // tables.
        for (const SqlCatalog::Table* table : referencedTables())
            addColumns(table);
        addWords();
        addTables(m_catalog.defaultSchema());
        break;
    }
    return items;
}

QString SqlCompleter::quotedIfNeeded(const QString& name) const
{
    // PostgreSQL folds bare names to lower case, so Users must be quoted there to be found, while
    // the other dialects may write it bare.
    const bool lowerOnly = m_lexer.dialect() == DatabaseKind::postgresql;
    // The emptiness test comes first because front() needs a character. An empty name, a leading
    // digit or a reserved word such as order leads to quotes.
    bool bare = !name.isEmpty() && !name.front().isDigit() && !reservedWords().contains(name.toUpper());
    for (qsizetype i = 0; bare && i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (!lowerOnly && c >= u'A' && c <= u'Z');
        // Only ASCII letters, digits and the underscore may stand bare, so order-items and café
        // are quoted. The loop ends at the first character that fails.
        bare = letter || c == u'_' || (c >= u'0' && c <= u'9');
    }
    return bare ? name : quotedName(name);
}

QString SqlCompleter::quotedName(const QString& name) const
{
    const QChar quote = m_lexer.dialect() == DatabaseKind::mysql ? QLatin1Char('`') : QLatin1Char('"');
    QString inner = name;
    // A quote character inside the name is doubled so that it does not end the name early: my"col
    // becomes "my""col".
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

const QStringList& SqlCompleter::keywords(DatabaseKind dialect)
{
    // A word added here is offered in all three dialects, so words that only some of them know
    // belong in the lists below.
    static const QString common = QStringLiteral("SELECT FROM WHERE AND OR NOT NULL IS IN EXISTS BETWEEN "
                                                 "LIKE AS ON JOIN INNER LEFT RIGHT FULL OUTER CROSS "
                                                 "NATURAL USING GROUP BY HAVING ORDER ASC DESC LIMIT OFFSET "
                                                 "UNION ALL DISTINCT INTERSECT EXCEPT CASE WHEN "
                                                 "THEN ELSE END INSERT INTO VALUES UPDATE SET DELETE CREATE "
                                                 "TABLE VIEW INDEX DROP ALTER ADD COLUMN PRIMARY "
                                                 "KEY FOREIGN REFERENCES DEFAULT UNIQUE CHECK CONSTRAINT "
                                                 "WITH RECURSIVE BEGIN COMMIT ROLLBACK TRANSACTION "
                                                 "TRIGGER EXPLAIN TRUE FALSE");
    // Each addition begins with a space, which keeps its first word apart from the last common
    // one. This split keeps empty parts, so a doubled space would become an empty entry.
    static const QStringList sqlite =
        (common +
         QStringLiteral(" PRAGMA GLOB REGEXP AUTOINCREMENT WITHOUT ROWID VACUUM ATTACH DETACH REPLACE "
                        "CONFLICT IGNORE ABORT FAIL RETURNING STRICT ANALYZE QUERY PLAN"))
            .split(QLatin1Char(' '));
    static const QStringList mysql =
        (common +
         QStringLiteral(" SHOW DATABASES TABLES COLUMNS DESCRIBE USE AUTO_INCREMENT ENGINE CHARSET "
                        "COLLATE REGEXP RLIKE STRAIGHT_JOIN DUPLICATE REPLACE IGNORE PROCEDURE FUNCTION "
                        "CALL UNSIGNED INTERVAL FORMAT"))
            .split(QLatin1Char(' '));
    static const QStringList postgresql =
        (common +
         QStringLiteral(" ILIKE SIMILAR RETURNING LATERAL WINDOW OVER PARTITION FILTER SCHEMA SEQUENCE "
                        "MATERIALIZED FUNCTION PROCEDURE LANGUAGE ANALYZE VERBOSE FORMAT ONLY CONFLICT "
                        "NOTHING DO ARRAY INTERVAL"))
            .split(QLatin1Char(' '));
    switch (dialect) {
    case DatabaseKind::sqlite:
        return sqlite;
    case DatabaseKind::mysql:
        return mysql;
    case DatabaseKind::postgresql:
        break;
    }
    // The lists are static, so the returned reference stays valid after the call.
    return postgresql;
}

const QStringList& SqlCompleter::functions(DatabaseKind dialect)
{
    // Names carry no parentheses, and the completion inserts just the name. Functions that two
    // dialects share, such as CONCAT or GROUP_CONCAT, are repeated in both lists because anything
    // put here reaches the third as well.
    static const QString common =
        QStringLiteral("COUNT SUM AVG MIN MAX COALESCE NULLIF ABS ROUND LENGTH LOWER UPPER TRIM LTRIM RTRIM "
                       "REPLACE SUBSTR CAST "
                       "ROW_NUMBER RANK DENSE_RANK LAG LEAD FIRST_VALUE LAST_VALUE");
    static const QStringList sqlite =
        (common +
         QStringLiteral(" IFNULL IIF INSTR GROUP_CONCAT TOTAL TYPEOF DATE TIME DATETIME JULIANDAY STRFTIME "
                        "RANDOM HEX QUOTE PRINTF JSON JSON_EXTRACT JSON_OBJECT JSON_ARRAY"))
            .split(QLatin1Char(' '));
    static const QStringList mysql =
        (common +
         QStringLiteral(" IFNULL IF CONCAT CONCAT_WS GROUP_CONCAT NOW CURDATE DATE_FORMAT DATE_ADD "
                        "DATEDIFF SUBSTRING LOCATE FIND_IN_SET JSON_EXTRACT JSON_OBJECT JSON_ARRAYAGG "
                        "UUID LAST_INSERT_ID"))
            .split(QLatin1Char(' '));
    static const QStringList postgresql =
        (common +
         QStringLiteral(" NOW CURRENT_DATE CURRENT_TIMESTAMP DATE_TRUNC EXTRACT TO_CHAR TO_DATE AGE "
                        "STRING_AGG ARRAY_AGG JSONB_BUILD_OBJECT JSON_AGG JSONB_AGG GENERATE_SERIES UNNEST "
                        "SUBSTRING POSITION CONCAT GREATEST LEAST"))
            .split(QLatin1Char(' '));
    switch (dialect) {
    case DatabaseKind::sqlite:
        return sqlite;
    case DatabaseKind::mysql:
        return mysql;
    case DatabaseKind::postgresql:
        break;
    }
    return postgresql;
}

} // namespace Tabulon
