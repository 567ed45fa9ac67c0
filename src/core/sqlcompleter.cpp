/*
 * Works out what can be typed at a caret in an SQL text and lists the matching names. context()
 * cuts out the statement at the caret and has the lexer split it into tokens. A StatementReader
 * walks these in two steps, up to the caret to learn the clause and query there, then to the end
 * so that tables named later count too. A ScopeResolver turns the queries it found into tables
 * with columns, asking the catalog for the real ones. complete() filters the names by the typed
 * prefix and adds the dialect's keywords and functions.
 */
#include "core/sqlcompleter.h"

#include <QRegularExpression>
#include <QSet>

#include <utility>

namespace Tabulon {

namespace {

using Kind = SqlToken::Kind;
using Expecting = SqlCompletionContext::Expecting;

// Empty parts are skipped, so stray or doubled spaces in a literal that runs over several lines
// don't give an empty word.
QStringList words(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Words that may not stand bare as a name, nor follow a table as its alias.
const QSet<QString>& reservedWords()
{
    // The words are in upper case, so callers look up upperWord() or toUpper(). A quoted name has
    // an empty upperWord(), which isn't in the set, so `"order"` passes as a name where a bare
    // `order` doesn't.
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

// True for keywords as well, since they are word tokens too; a caller that needs a real name also
// has to ask reservedWords().
bool isName(const SqlToken& token)
{
    return token.kind == Kind::word || token.kind == Kind::quotedIdentifier;
}

// Looks at the character at the token's offset, so `text` must be the very string the tokens were
// made from.
bool isPunctuation(const QString& text, const SqlToken& token, QChar c)
{
    return token.kind == Kind::punctuation && text.at(token.start) == c;
}

QString upperWord(const QString& text, const SqlToken& token)
{
    return token.kind == Kind::word ? text.mid(token.start, token.length).toUpper() : QString();
}

bool startsWithPrefix(const QString& name, const QString& prefix, Qt::CaseSensitivity sensitivity)
{
    return prefix.isEmpty() || name.startsWith(prefix, sensitivity);
}

// What a FROM, JOIN or USING names: a table (or a CTE), or a derived table's query.
struct Source {
    // Empty, together with `name`, for a derived table, which only its alias can name.
    QString schema;
    QString name;
    QString alias;
    qsizetype derived = -1; // the block of a derived table
};

struct Cte {
    QString name;
    QStringList columns; // written after its name; else its query's select list
    // The block of its query; stays -1 until the parenthesis of the body opens, so a half-typed
    // CTE has none.
    qsizetype body = -1;
};

// An entry of a select list: its name (an alias, or the column it reads), or a `*` (of one table).
struct SelectItem {
    QString name;
    bool star = false;
    QString qualifier;
};

// One query of the statement: the statement itself, a CTE's body, a derived table or a sub-query in
// an expression.
struct Block {
    // Index into the reader's list of blocks, -1 for the statement itself. Name lookups climb by
    // it. Blocks are only ever appended, so an index stays good while reading goes on.
    qsizetype parent = -1;
    bool inherits = true; // sees the tables of the query around it
    // Tells the USING of a DELETE, which names tables, from the USING of a join, which names
    // columns.
    QString firstWord;
    QList<Source> sources;
    QList<Cte> ctes;
    QList<SelectItem> items;
    bool itemsDone = false; // past the first select list of a UNION
};

// One parenthesis level of a statement: the clause it is in, whether it is the column list of an
// INSERT, and the query it belongs to.
struct Level {
    QString clause;
    std::optional<SqlTableReference> insertTarget;
    qsizetype block = 0;
    bool opensBlock = false;
    bool derived = false;    // closing it names a derived table
    bool cteBody = false;    // closing it ends a CTE's body
    bool cteColumns = false; // the column list after a CTE's name
    // The select-list entry of the query around a sub-query that opened here, read on after it.
    qsizetype savedItemStart = -1;
    qsizetype savedItemBlock = 0;
};

// Reads the statement's tokens one by one, keeping the clause of each parenthesis level, the queries
// it holds and, for each, the tables it names, its CTEs and its select list.
class StatementReader {
public:
    StatementReader(const SqlLexer& lexer, const QString& text, const QList<SqlToken>& significant)
        : m_lexer(lexer)
        , m_text(text)
        , m_tokens(significant)
    {
        // Both lists start with one entry for the statement itself. closeLevel() leaves the last
        // level in place, so m_levels.last() is valid even after a stray `)`.
        m_blocks.append(Block());
        m_levels.append(Level());
    }

    // Reads tokens up to `to`.
    void read(qsizetype to)
    {
        // Reading can go past `to`: a FROM before it takes the table and alias after it. A second
        // call goes on from m_next with the levels as they stand, which lets the caller look at
        // the level at the caret in between.
        while (m_next < to) {
            const SqlToken& token = m_tokens.at(m_next);
            const QString word = upperWord(m_text, token);
            // Both references can go stale once a parenthesis adds or removes a level or a block,
            // so the branches that call openLevel() or closeLevel() continue at once.
            Level& level = m_levels.last();
            Block& block = m_blocks[level.block];
            if ((level.opensBlock || m_levels.size() == 1) && block.firstWord.isEmpty() && !word.isEmpty())
                block.firstWord = word;
            // In `WITH t(a, b) AS (...)` this records a and b as the columns of t; they then take
            // the place of the names its query would give.
            if (level.cteColumns) {
                if (isName(token) && !m_cteStack.isEmpty())
                    m_blocks[m_cteStack.last().first].ctes[m_cteStack.last().second].columns.append(
                        m_lexer.identifierText(m_text, token));
            }
            if (isPunctuation(m_text, token, QLatin1Char('('))) {
                openLevel();
                continue;
            }
            if (isPunctuation(m_text, token, QLatin1Char(')'))) {
                closeLevel();
                continue;
            }
            // True at a query's own level and false inside the parentheses of a call or an
            // expression. The comma between a and b in `SELECT f(a, b), c` therefore doesn't end
            // an entry of the select list.
            const bool base = level.opensBlock || m_levels.size() == 1;
            if (base && (word == QLatin1String("UNION") || word == QLatin1String("INTERSECT") ||
                         word == QLatin1String("EXCEPT"))) {
                // The first query of a UNION names the columns of the result, so its list is
                // closed here and the later lists are skipped. The clause is cleared so that
                // nothing of the finished query carries over to the next one.
                endItem();
                block.itemsDone = true;
                level.clause.clear();
                ++m_next;
                continue;
            }
            // A body has a level of its own, so this level's clause stays WITH across bodies and
            // commas, and each further CTE is caught here as well. The look-ahead for AS or `(`
            // keeps other words from being taken for a CTE's name.
            if (level.clause == QLatin1String("WITH") && isName(token) &&
                word != QLatin1String("RECURSIVE") && !reservedWords().contains(word) &&
                m_next + 1 < m_tokens.size() &&
                (upperWord(m_text, m_tokens.at(m_next + 1)) == QLatin1String("AS") ||
                 isPunctuation(m_text, m_tokens.at(m_next + 1), QLatin1Char('(')))) {
                block.ctes.append(Cte{m_lexer.identifierText(m_text, token), {}, -1});
                m_pendingCte = {level.block, block.ctes.size() - 1};
                ++m_next;
                continue;
            }
            if (isClause(word)) {
                if (base && level.clause == QLatin1String("SELECT"))
                    endItem();
                level.clause = word;
                ++m_next;
                // An entry starts after DISTINCT or ALL, which belong to the list as a whole. Once
                // itemsDone is set no start is noted, so the SELECT after a UNION adds nothing.
                if (word == QLatin1String("SELECT") && base && !block.itemsDone) {
                    while (m_next < m_tokens.size() &&
                           (upperWord(m_text, m_tokens.at(m_next)) == QLatin1String("DISTINCT") ||
                            upperWord(m_text, m_tokens.at(m_next)) == QLatin1String("ALL")))
                        ++m_next;
                    m_itemStart = m_next;
                    m_itemBlock = level.block;
                }
                const bool deleteUsing =
                    word == QLatin1String("USING") && block.firstWord == QLatin1String("DELETE");
                // With the clause turned into FROM, the comma branch below also reads c in `DELETE
                // FROM a USING b, c`.
                if (deleteUsing)
                    level.clause = QStringLiteral("FROM");
                if (word == QLatin1String("FROM") || word == QLatin1String("JOIN") ||
                    word == QLatin1String("UPDATE") || word == QLatin1String("INTO") ||
                    word == QLatin1String("TABLE") || deleteUsing)
                    readReference(word == QLatin1String("INTO"));
                continue;
            }
            if (isPunctuation(m_text, token, QLatin1Char(','))) {
                if (base && level.clause == QLatin1String("SELECT")) {
                    endItem();
                    ++m_next;
                    m_itemStart = m_next;
                    m_itemBlock = level.block;
                    continue;
                }
                // A comma in FROM starts another table. When a `(` follows it, readReference()
                // takes nothing and the next turn of the loop opens the derived table's level.
                if (level.clause == QLatin1String("FROM")) {
                    ++m_next;
                    readReference(false);
                    continue;
                }
            }
            ++m_next;
        }
    }

    // Ends the select list being read at the end of the text.
    void finish()
    {
        // In `SELECT a, b` with no FROM yet, no token comes after b to end its entry, so the end
        // of the text has to do it.
        if (m_levels.size() >= 1 && m_levels.last().clause == QLatin1String("SELECT"))
            endItem();
    }

    const Level& level() const { return m_levels.last(); }
    const QList<Block>& blocks() const { return m_blocks; }
    const QList<SqlTableReference>& references() const { return m_references; }

private:
    // Finding one of these changes the clause of the level. GROUP and ORDER are left out because
    // the BY after them sets the clause for both.
    static bool isClause(const QString& word)
    {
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

    void openLevel()
    {
        // The words on either side of the `(` decide what it opens: the column list of a CTE, a
        // query, or a plain group that stays in the block around it and starts without a clause.
        // `outer` points into m_levels and must not be used after the append at the end.
        Level& outer = m_levels.last();
        const QString before = m_next > 0 ? upperWord(m_text, m_tokens.at(m_next - 1)) : QString();
        const QString after =
            m_next + 1 < m_tokens.size() ? upperWord(m_text, m_tokens.at(m_next + 1)) : QString();
        Level level;
        level.block = outer.block;
        const bool query = after == QLatin1String("SELECT") || after == QLatin1String("WITH") ||
                           after == QLatin1String("VALUES");
        // m_pendingCte stays set in this branch: in `WITH t(a) AS (SELECT 1)` the second
        // parenthesis is the body and still has to find the CTE it belongs to.
        if (m_pendingCte && before != QLatin1String("AS") && before != QLatin1String("MATERIALIZED") &&
            !query) {
            level.cteColumns = true;
            m_cteStack.append(*m_pendingCte);
        } else if (query) {
            Block block;
            block.parent = outer.block;
            level.opensBlock = true;
            // The sub-query has a select list of its own, so the start of the outer entry is put
            // away until closeLevel() brings it back. In `SELECT (SELECT max(x) FROM t) AS m` the
            // outer entry can then still end at m and take its name.
            level.savedItemStart = std::exchange(m_itemStart, -1);
            level.savedItemBlock = m_itemBlock;
            if (m_pendingCte) {
                level.cteBody = true;
                // The body can't use the tables of the query that follows it. It can still name
                // other CTEs, since ScopeResolver::ctes() climbs whatever `inherits` says.
                block.inherits = false;
                m_cteStack.append(*m_pendingCte);
                m_pendingCte.reset();
            } else if (outer.clause == QLatin1String("FROM") || outer.clause == QLatin1String("JOIN")) {
                level.derived = true;
                // A derived table sees its neighbours in FROM only when LATERAL stands before it.
                // A sub-query in an expression keeps the default and sees the tables around it, as
                // a correlated WHERE needs.
                block.inherits = before == QLatin1String("LATERAL");
            }
            m_blocks.append(block);
            level.block = m_blocks.size() - 1;
            if (level.cteBody)
                m_blocks[m_cteStack.last().first].ctes[m_cteStack.last().second].body = level.block;
        } else {
            // The `(` has to come right after the table. In `INSERT INTO t VALUES (1)` the word
            // VALUES lies between them, so the two indexes differ and the values aren't taken for
            // column names.
            if (m_pendingInsertTarget && m_lastReferenceEnd == m_next)
                level.insertTarget = m_pendingInsertTarget;
        }
        // Dropped at the first `(` of whatever sort, so that no later one can pass for the column
        // list.
        m_pendingInsertTarget.reset();
        m_levels.append(level);
        ++m_next;
    }

    void closeLevel()
    {
        ++m_next;
        if (m_levels.size() <= 1)
            return;
        const Level closed = m_levels.takeLast();
        if (closed.opensBlock) {
            // m_next is already past the `)`, so `m_next - 1` makes the last entry end before it.
            // Without that, the `)` would be the entry's last token and `(SELECT a)` would lose
            // the name a.
            if (closed.clause == QLatin1String("SELECT") && m_itemBlock == closed.block)
                endItem(m_next - 1);
            m_itemStart = closed.savedItemStart;
            m_itemBlock = closed.savedItemBlock;
        }
        if (closed.cteColumns || closed.cteBody) {
            if (!m_cteStack.isEmpty())
                m_cteStack.removeLast();
            if (closed.cteBody)
                m_pendingCte.reset();
        }
        // The closed level is gone by now, so m_levels.last() is the query around it, and that one
        // gets the source. In `FROM (SELECT a FROM t) AS d` the d is read here; a reserved word
        // such as WHERE is left for read().
        if (closed.derived) {
            Source source;
            source.derived = closed.block;
            if (m_next < m_tokens.size() && upperWord(m_text, m_tokens.at(m_next)) == QLatin1String("AS"))
                ++m_next;
            if (m_next < m_tokens.size() && isName(m_tokens.at(m_next)) &&
                !reservedWords().contains(upperWord(m_text, m_tokens.at(m_next))))
                source.alias = m_lexer.identifierText(m_text, m_tokens.at(m_next++));
            m_blocks[m_levels.last().block].sources.append(source);
        }
    }

    // The entry of the select list that ends before `end` (the token being read when none).
    void endItem(qsizetype end = -1)
    {
        if (m_itemStart < 0)
            return;
        if (end < 0)
            end = m_next;
        // Clearing the start means an entry is taken at most once. Callers that go on to another
        // entry set it again.
        const qsizetype start = std::exchange(m_itemStart, -1);
        Block& block = m_blocks[m_itemBlock];
        if (block.itemsDone || end <= start || end > m_tokens.size())
            return;
        // The last token gives the name, which covers `a`, `t.a`, `x + 1 AS b` and `x + 1 b`
        // alike. `count(*)` ends in `)` and a CASE in the reserved word END, so neither has a name
        // unless an alias follows.
        const SqlToken& last = m_tokens.at(end - 1);
        SelectItem item;
        const auto previousIs = [&](QChar c) {
            return end - 2 >= start && isPunctuation(m_text, m_tokens.at(end - 2), c);
        };
        if (isPunctuation(m_text, last, QLatin1Char('*'))) {
            item.star = true;
            // `u.*` is three tokens, so the qualifier is the third from the end. The checks
            // against `start` keep this from reaching into the entry before.
            if (previousIs(QLatin1Char('.')) && end - 3 >= start)
                item.qualifier = m_lexer.identifierText(m_text, m_tokens.at(end - 3));
        } else if (isName(last) && !reservedWords().contains(upperWord(m_text, last))) {
            item.name = m_lexer.identifierText(m_text, last);
        } else {
            return; // an expression without a name of its own
        }
        block.items.append(item);
    }

    // name [. name] [[AS] alias], unless a sub-query or nothing follows.
    void readReference(bool insertInto)
    {
        // Nothing is taken when a `(` or a reserved word follows: the SET in `ON CONFLICT DO
        // UPDATE SET` is no table, though UPDATE led here.
        if (m_next >= m_tokens.size() || !isName(m_tokens.at(m_next)) ||
            reservedWords().contains(upperWord(m_text, m_tokens.at(m_next))))
            return;
        SqlTableReference reference;
        reference.name = m_lexer.identifierText(m_text, m_tokens.at(m_next++));
        // `main.users u` moves main to the schema and takes users as the name. While only `main.`
        // is typed there is no name after the dot, so main itself is kept as a table;
        // readContext() allows for this when it judges a qualifier.
        if (m_next + 1 < m_tokens.size() && isPunctuation(m_text, m_tokens.at(m_next), QLatin1Char('.')) &&
            isName(m_tokens.at(m_next + 1))) {
            reference.schema = reference.name;
            reference.name = m_lexer.identifierText(m_text, m_tokens.at(m_next + 1));
            m_next += 2;
        }
        if (m_next < m_tokens.size() && upperWord(m_text, m_tokens.at(m_next)) == QLatin1String("AS"))
            ++m_next;
        if (!insertInto && m_next < m_tokens.size() && isName(m_tokens.at(m_next)) &&
            !reservedWords().contains(upperWord(m_text, m_tokens.at(m_next)))) {
            reference.alias = m_lexer.identifierText(m_text, m_tokens.at(m_next++));
        }
        m_references.append(reference);
        m_blocks[m_levels.last().block].sources.append(
            Source{reference.schema, reference.name, reference.alias, -1});
        // Index of the token after the reference; openLevel() compares it with the index of the
        // `(` to know that nothing lies between.
        m_lastReferenceEnd = m_next;
        if (insertInto)
            m_pendingInsertTarget = reference;
    }

    // The lexer, the text and the tokens are held by reference and must outlive the reader.
    // m_next, m_lastReferenceEnd and m_itemStart are indexes into m_tokens, not offsets in the
    // text.
    const SqlLexer& m_lexer;
    const QString& m_text;
    const QList<SqlToken>& m_tokens;
    qsizetype m_next = 0;
    QList<Level> m_levels;
    QList<Block> m_blocks;
    QList<SqlTableReference> m_references;
    std::optional<SqlTableReference> m_pendingInsertTarget;
    qsizetype m_lastReferenceEnd = -1;
    std::optional<std::pair<qsizetype, qsizetype>> m_pendingCte; // block, index of the CTE named last
    QList<std::pair<qsizetype, qsizetype>> m_cteStack;           // the CTEs whose parentheses are open
    // First token of the select-list entry being read, -1 when there is none; m_itemBlock is the
    // query it belongs to.
    qsizetype m_itemStart = -1;
    qsizetype m_itemBlock = 0;
};

// The columns and CTEs of a statement's queries, worked out from what the reader found.
class ScopeResolver {
public:
    ScopeResolver(const QList<Block>& blocks, const SqlCatalog& catalog)
        : m_blocks(blocks)
        , m_catalog(catalog)
    {}

    // The CTEs `block` can name, nearest first.
    QList<std::pair<qsizetype, qsizetype>> ctes(qsizetype block) const
    {
        // Climbs through every parent, even past a block that doesn't see the tables around it.
        // The order matters to sourceTable(), which takes the first match, so an inner CTE hides
        // an outer one of the same name.
        QList<std::pair<qsizetype, qsizetype>> found;
        for (qsizetype b = block; b >= 0; b = m_blocks.at(b).parent) {
            for (qsizetype i = 0; i < m_blocks.at(b).ctes.size(); ++i)
                found.append({b, i});
        }
        return found;
    }

    SqlScopeTable cteTable(std::pair<qsizetype, qsizetype> at, int depth) const
    {
        const Cte& cte = m_blocks.at(at.first).ctes.at(at.second);
        // Columns written after the name win over those of the body. With neither, as when the
        // body isn't typed yet, the table has no columns but its name can still be offered.
        SqlScopeTable table{cte.name, QString(), cte.name, cte.columns, TableInfo::Kind::table};
        if (table.columns.isEmpty() && cte.body >= 0)
            table.columns = output(cte.body, depth + 1);
        return table;
    }

    SqlScopeTable sourceTable(qsizetype block, const Source& source, int depth) const
    {
        SqlScopeTable table;
        table.name = source.alias.isEmpty() ? source.name : source.alias;
        table.schema = source.schema;
        table.table = source.name;
        // Each query passed through adds two to the depth. A CTE that selects `*` from itself
        // comes back here at 2, 4, 6 and 8, and then output() gets 9 and gives no columns. The
        // names are filled in before this check, so a table that is cut off is still known by
        // name.
        if (depth > 8)
            return table; // a CTE that reads itself
        if (source.derived >= 0) {
            table.columns = output(source.derived, depth + 1);
            return table;
        }
        // A written schema rules out a CTE. Without one, a CTE hides a catalog table of the same
        // name, even when its own columns aren't known.
        if (source.schema.isEmpty()) {
            for (const auto& at : ctes(block)) {
                if (m_blocks.at(at.first).ctes.at(at.second).name.compare(source.name, Qt::CaseInsensitive) ==
                    0) {
                    table.columns = cteTable(at, depth).columns;
                    return table;
                }
            }
        }
        // The catalog's spelling replaces the typed one in `schema` and `table`, while `name`
        // stays as the statement writes it, because that is what its qualifiers use. A table the
        // catalog doesn't have keeps an empty column list.
        if (const SqlCatalog::Table* found = m_catalog.find(source.schema, source.name)) {
            table.columns = found->columns;
            table.kind = found->kind;
            table.schema = found->schema;
            table.table = found->name;
        }
        return table;
    }

    // The column names a query gives: its select list with each `*` expanded.
    QStringList output(qsizetype block, int depth) const
    {
        QStringList columns;
        if (depth > 8)
            return columns;
        const Block& query = m_blocks.at(block);
        for (const SelectItem& item : query.items) {
            if (!item.star) {
                columns.append(item.name);
                continue;
            }
            for (const Source& source : query.sources) {
                const QString name = source.alias.isEmpty() ? source.name : source.alias;
                // A source with an alias matches by that alias alone. If users has id and name,
                // `SELECT u.*, 1 AS n FROM users u` gives id, name, n.
                if (item.qualifier.isEmpty() || name.compare(item.qualifier, Qt::CaseInsensitive) == 0)
                    columns += sourceTable(block, source, depth + 1).columns;
            }
        }
        return columns;
    }

    // The tables `block` can use, its own first, then those of the queries around it that it sees.
    QList<SqlScopeTable> visible(qsizetype block) const
    {
        // Inner tables go first because resolve() takes the first match, which lets an inner alias
        // hide an outer one. A block's own sources are added before its `inherits` can stop the
        // climb.
        QList<SqlScopeTable> tables;
        for (qsizetype b = block; b >= 0; b = m_blocks.at(b).parent) {
            for (const Source& source : m_blocks.at(b).sources)
                tables.append(sourceTable(b, source, 0));
            if (!m_blocks.at(b).inherits)
                break;
        }
        return tables;
    }

private:
    const QList<Block>& m_blocks;
    const SqlCatalog& m_catalog;
};

// Words after which the next word is most likely a keyword too.
const QSet<QString>& leadingKeywords()
{
    static const QSet<QString> set = [] {
        const QStringList list =
            words("INNER LEFT RIGHT FULL OUTER CROSS NATURAL IS NOT GROUP ORDER UNION "
                  "INTERSECT EXCEPT PRIMARY FOREIGN NULLS PARTITION INSERT DELETE CREATE "
                  "DROP ALTER IF");
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return set;
}

// Whether a quoted name runs on past the caret into what reads as the rest of the statement: then the
// quote was just opened, and the name ends at the caret.
bool quoteRunsOn(const QString& rest)
{
    static const QRegularExpression statementWords(
        QStringLiteral("[\\s,)](FROM|WHERE|JOIN|ON|AND|OR|GROUP|ORDER|SELECT|AS|SET|VALUES|USING|LIMIT|"
                       "HAVING|UNION|INTO|UPDATE|DELETE)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // A line break, or a word such as FROM after a space, comma or `)`, counts as the statement
    // going on. The rest of a name like `"first name"` has neither and stays part of the name.
    return rest.contains(QLatin1Char('\n')) || statementWords.match(rest).hasMatch();
}

} // namespace

SqlCompleter::SqlCompleter(DatabaseKind dialect, SqlCatalog catalog)
    : m_lexer(dialect)
    , m_catalog(std::move(catalog))
{}

SqlCompletionContext SqlCompleter::context(const QString& fullText, qsizetype caret) const
{
    // From here on offsets are relative to the piece. Its start is passed along so that
    // replaceStart can be turned back into an offset in the full text.
    const SqlStatement piece = m_lexer.pieceAt(fullText, caret);
    const QString text = fullText.mid(piece.pieceStart, piece.pieceEnd - piece.pieceStart);
    return readContext(text, caret - piece.pieceStart, piece.pieceStart, true);
}

SqlCompletionContext SqlCompleter::readContext(const QString& text, qsizetype local, qsizetype pieceStart,
                                               bool closeOpenQuote) const
{
    SqlCompletionContext context;
    context.replaceStart = pieceStart + local;
    const QList<SqlToken> tokens = m_lexer.tokens(text);

    qsizetype replaceStart = local;
    if (const std::optional<SqlToken> current = SqlLexer::tokenBefore(tokens, local)) {
        // An unterminated token holds the caret even at its very end, since further typing would
        // still extend it.
        const bool inside = current->unterminated || local < current->end();
        switch (current->kind) {
        case Kind::string:
        case Kind::dollarQuoted:
        case Kind::blockComment:
            // Just past the closing quote or comment end the caret is outside the token, and the
            // work goes on as after any other one.
            if (inside)
                return context;
            break;
        case Kind::lineComment:
        case Kind::number:
        case Kind::parameter:
            // The next character typed at the end of one of these can still belong to it, so
            // unlike above the position within the token doesn't matter.
            return context;
        case Kind::quotedIdentifier: {
            // In `SELECT "na FROM t WHERE "id" = 1` with the caret after na, the first quote pairs
            // up with the one before id. A quote added at the caret sets the pairs right. Offsets
            // up to the caret still hold for the real text, and passing false allows only one such
            // retry.
            if (closeOpenQuote && inside && local > current->start &&
                quoteRunsOn(text.mid(local, current->end() - local))) {
                // A quote opened mid-statement: closed at the caret, the rest reads as it was meant.
                const QChar open = text.at(current->start);
                const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
                return readContext(text.left(local) + close + text.mid(local), local, pieceStart, false);
            }
            // A copy cut off at the caret, so that the prefix is just what stands before it;
            // `unterminated` says that the closing quote isn't in that part.
            SqlToken typed = *current;
            typed.length = local - current->start;
            typed.unterminated = inside;
            context.prefix = m_lexer.identifierText(text, typed);
            context.quotedPrefix = true;
            // The opening quote is replaced too, which is why complete() writes a name with both
            // its quotes in this case.
            replaceStart = current->start;
            break;
        }
        case Kind::word:
            // Only the part before the caret filters the list; when the caret is inside a word,
            // the letters after it don't count.
            context.prefix = text.mid(current->start, local - current->start);
            replaceStart = current->start;
            break;
        default:
            break;
        }
    }
    context.replaceStart = pieceStart + replaceStart;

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
    // For `main.users.na` with the caret at the end, four tokens come before na. The loop steps
    // back over the dot and users, then the dot and main, which gives the qualifier main, users
    // and a qualifierStart of 0. It takes two parts at most.
    while (qualifierStart >= 2 && isPunctuation(text, significant.at(qualifierStart - 1), QLatin1Char('.')) &&
           isName(significant.at(qualifierStart - 2)) && context.qualifier.size() < 2) {
        context.qualifier.prepend(m_lexer.identifierText(text, significant.at(qualifierStart - 2)));
        qualifierStart -= 2;
    }

    // In `SELECT  FROM users` with the caret after SELECT, the first read gives the clause SELECT
    // and the second still brings users into scope. The level is copied because the reader goes on
    // changing its own; the block index in the copy stays valid.
    StatementReader reader(m_lexer, text, significant);
    reader.read(qualifierStart);
    const Level level = reader.level();
    reader.read(significant.size());
    reader.finish();
    context.tables = reader.references();
    const ScopeResolver scopes(reader.blocks(), m_catalog);
    context.scope = scopes.visible(level.block);
    for (const auto& at : scopes.ctes(level.block))
        context.ctes.append(scopes.cteTable(at, 0));
    // Each name is kept once and a `*` is left out, as it names nothing by itself. complete()
    // offers these names ahead of the columns after BY and in HAVING.
    for (const SelectItem& item : reader.blocks().at(level.block).items) {
        if (!item.star && !context.selectNames.contains(item.name))
            context.selectNames.append(item.name);
    }
    context.inSelectNameClause =
        level.clause == QLatin1String("BY") || level.clause == QLatin1String("HAVING");

    // The word before the qualifier, not before the typed part. It is empty at the start and after
    // anything but a bare word, and the sets it is looked up in hold no empty word.
    const QString lastWord =
        qualifierStart > 0 ? upperWord(text, significant.at(qualifierStart - 1)) : QString();
    context.afterLeadingKeyword = leadingKeywords().contains(lastWord);
    const bool afterComma =
        qualifierStart > 0 && isPunctuation(text, significant.at(qualifierStart - 1), QLatin1Char(','));
    // read() has already turned this clause into FROM, so the word itself is checked. The USING of
    // a join fails the DELETE test and goes on to the column clauses.
    const bool deleteUsing = lastWord == QLatin1String("USING") &&
                             reader.blocks().at(level.block).firstWord == QLatin1String("DELETE");
    static const QSet<QString> tableWords{QStringLiteral("FROM"), QStringLiteral("JOIN"),
                                          QStringLiteral("UPDATE"), QStringLiteral("INTO"),
                                          QStringLiteral("TABLE")};
    static const QSet<QString> columnClauses{QStringLiteral("SELECT"),    QStringLiteral("WHERE"),
                                             QStringLiteral("ON"),        QStringLiteral("SET"),
                                             QStringLiteral("BY"),        QStringLiteral("HAVING"),
                                             QStringLiteral("RETURNING"), QStringLiteral("USING")};
    if (!context.qualifier.isEmpty()) {
        // A schema's name reads as a table only where the statement made it one with columns.
        const SqlScopeTable* table = resolve(context, context.qualifier.first());
        const bool isSchema = m_catalog.hasSchema(context.qualifier.first());
        const bool isTable =
            context.qualifier.size() == 2 || !isSchema || (table && !table->columns.isEmpty());
        context.expecting = isTable ? Expecting::column : Expecting::table;
    } else if (level.insertTarget) {
        context.expecting = Expecting::column;
        context.insertTarget = level.insertTarget;
    } else if (tableWords.contains(lastWord) || deleteUsing ||
               (afterComma && level.clause == QLatin1String("FROM"))) {
        context.expecting = Expecting::table;
    } else if (columnClauses.contains(level.clause)) {
        context.expecting = Expecting::column;
    } else {
        // A plain parenthesis starts without a clause, so `WHERE (` comes here as well; complete()
        // still offers the columns in scope for it.
        context.expecting = Expecting::anything;
    }
    return context;
}

// The pointer leads into context.scope and is good only while that list lives unchanged. Every
// alias is tried before a table's real name, so in `FROM users u JOIN logs users` the name users
// means logs. Derived tables have no real name, and the second loop passes over them.
const SqlScopeTable* SqlCompleter::resolve(const SqlCompletionContext& context,
                                           const QString& nameOrAlias) const
{
    // Innermost first: an alias, then a table named without one.
    for (const SqlScopeTable& table : context.scope) {
        if (table.name.compare(nameOrAlias, Qt::CaseInsensitive) == 0)
            return &table;
    }
    for (const SqlScopeTable& table : context.scope) {
        if (!table.table.isEmpty() && table.table.compare(nameOrAlias, Qt::CaseInsensitive) == 0)
            return &table;
    }
    return nullptr;
}

QList<SqlCompletionItem> SqlCompleter::complete(const QString& text, qsizetype caret) const
{
    return complete(context(text, caret));
}

QList<SqlCompletionItem> SqlCompleter::complete(const SqlCompletionContext& context) const
{
    // The order of the calls below is the order of the result; nothing here sorts it.
    QList<SqlCompletionItem> items;
    if (context.expecting == Expecting::nothing)
        return items;
    const QString& prefix = context.prefix;
    QSet<QString> seen;
    const auto add = [&](const QString& name, SqlCompletionItem::Kind kind, bool quote,
                         const QString& label = QString()) {
        // Inside quotes letter case counts, so `"us` finds users but not Users, while a bare `us`
        // finds both.
        if (!startsWithPrefix(name, prefix, context.quotedPrefix ? Qt::CaseSensitive : Qt::CaseInsensitive))
            return;
        // Columns (shared by joined tables), aliases and CTEs can repeat; each is offered once.
        if (kind == SqlCompletionItem::Kind::column || kind == SqlCompletionItem::Kind::table ||
            kind == SqlCompletionItem::Kind::function) {
            // The kind is part of the key, so a column and a table of the same name are both
            // offered. Overloads of a function share a key, and the first one's arguments are
            // those shown.
            const QString key = QString::number(int(kind)) + name;
            if (seen.contains(key))
                return;
            seen.insert(key);
        }
        // Keywords and built-in functions pass `quote` as false and are written as they are. Once
        // a quote has been typed a name gets quotes even if it could do without.
        const QString written = !quote                 ? name
                                : context.quotedPrefix ? quotedName(name)
                                                       : quotedIfNeeded(name);
        items.append({label.isEmpty() ? name : label, written, kind});
    };
    const auto addColumns = [&](const QStringList& columns) {
        for (const QString& column : columns)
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
        // One schema (SQLite's main) is not worth offering until its name is being typed.
        if (m_catalog.schemas().size() < 2 && prefix.isEmpty())
            return;
        for (const QString& schema : m_catalog.schemas())
            add(schema, SqlCompletionItem::Kind::schema, true);
    };
    const auto addKeywords = [&] {
        for (const QString& keyword : keywords(m_lexer.dialect()))
            add(keyword, SqlCompletionItem::Kind::keyword, false);
    };
    const auto addFunctions = [&] {
        for (const SqlCatalog::Function& function : m_catalog.functions()) {
            // Only functions of the default schema are offered, since the inserted text holds no
            // schema. The arguments appear in the label alone.
            if (function.schema.compare(m_catalog.defaultSchema(), Qt::CaseInsensitive) == 0)
                add(function.name, SqlCompletionItem::Kind::function, true,
                    function.name + QLatin1Char('(') + function.arguments + QLatin1Char(')'));
        }
        for (const QString& function : functions(m_lexer.dialect()))
            add(function, SqlCompletionItem::Kind::function, false);
    };
    // After INNER, IS NOT and the like the next word is a keyword far more often than anything else.
    const auto addWords = [&] {
        if (!context.afterLeadingKeyword)
            addFunctions();
        addKeywords();
        if (context.afterLeadingKeyword)
            addFunctions();
    };
    const auto addScope = [&] {
        // These go in before the columns, so a column spelled the same further on is dropped as a
        // repeat.
        if (context.inSelectNameClause) {
            for (const QString& name : context.selectNames)
                add(name, SqlCompletionItem::Kind::column, true);
        }
        for (const SqlScopeTable& table : context.scope)
            addColumns(table.columns);
    };

    switch (context.expecting) {
    case Expecting::nothing:
        break;
    case Expecting::column:
        // With a schema and a table given, the catalog is asked directly, which works even for a
        // table the statement doesn't name elsewhere. A single part may be an alias, a CTE or a
        // derived table, which only the scope knows; if it resolves to nothing, the list stays
        // empty.
        if (context.qualifier.size() == 2) {
            if (const SqlCatalog::Table* table =
                    m_catalog.find(context.qualifier.at(0), context.qualifier.at(1)))
                addColumns(table->columns);
        } else if (context.qualifier.size() == 1) {
            if (const SqlScopeTable* table = resolve(context, context.qualifier.first()))
                addColumns(table->columns);
        } else if (context.insertTarget) {
            // The column list of an INSERT takes only the target's own columns, so neither the
            // scope nor keywords are added.
            if (const SqlCatalog::Table* table =
                    m_catalog.find(context.insertTarget->schema, context.insertTarget->name))
                addColumns(table->columns);
        } else {
            if (context.afterLeadingKeyword)
                addKeywords();
            addScope();
            // Table names and aliases are useful here too, as the start of a qualified column.
            for (const SqlScopeTable& table : context.scope)
                add(table.name, SqlCompletionItem::Kind::table, true);
            addWords();
        }
        break;
    case Expecting::table:
        if (!context.qualifier.isEmpty()) {
            addTables(context.qualifier.first());
        } else {
            // With the CTEs first, a table of the default schema spelled like one of them is
            // dropped as a repeat, in line with sourceTable(), where the CTE hides it.
            for (const SqlScopeTable& cte : context.ctes)
                add(cte.name, SqlCompletionItem::Kind::table, true);
            addTables(m_catalog.defaultSchema());
            addSchemas();
        }
        break;
    case Expecting::anything:
        if (context.afterLeadingKeyword)
            addKeywords();
        addScope();
        addWords();
        addTables(m_catalog.defaultSchema());
        break;
    }
    return items;
}

QString SqlCompleter::quotedIfNeeded(const QString& name) const
{
    // PostgreSQL folds unquoted names to lower case, so Users has to be written `"Users"` there,
    // while the other dialects get it bare.
    const bool lowerOnly = m_lexer.dialect() == DatabaseKind::postgresql;
    // An empty name, a leading digit or a reserved word such as `order` calls for quotes. The loop
    // then accepts only ASCII letters, digits and `_`, so a space or an accented letter does as
    // well.
    bool bare = !name.isEmpty() && !name.front().isDigit() && !reservedWords().contains(name.toUpper());
    for (qsizetype i = 0; bare && i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (!lowerOnly && c >= u'A' && c <= u'Z');
        bare = letter || c == u'_' || (c >= u'0' && c <= u'9');
    }
    return bare ? name : quotedName(name);
}

QString SqlCompleter::quotedName(const QString& name) const
{
    // MySQL by default reads double quotes as a string, hence the backtick. A quote inside the
    // name is doubled, so `a"b` becomes `"a""b"`. A name begun with `[` is written with these
    // quotes too.
    const QChar quote = m_lexer.dialect() == DatabaseKind::mysql ? QLatin1Char('`') : QLatin1Char('"');
    QString inner = name;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

const QStringList& SqlCompleter::keywords(DatabaseKind dialect)
{
    // The lists are built at the first call and live as long as the program, so the returned
    // reference stays valid.
    static const QString common = QStringLiteral("SELECT FROM WHERE AND OR NOT NULL IS IN EXISTS BETWEEN "
                                                 "LIKE AS ON JOIN INNER LEFT RIGHT FULL OUTER CROSS "
                                                 "NATURAL USING GROUP BY HAVING ORDER ASC DESC LIMIT OFFSET "
                                                 "UNION ALL DISTINCT INTERSECT EXCEPT CASE WHEN "
                                                 "THEN ELSE END INSERT INTO VALUES UPDATE SET DELETE CREATE "
                                                 "TABLE VIEW INDEX DROP ALTER ADD COLUMN PRIMARY "
                                                 "KEY FOREIGN REFERENCES DEFAULT UNIQUE CHECK CONSTRAINT "
                                                 "WITH RECURSIVE BEGIN COMMIT ROLLBACK TRANSACTION "
                                                 "TRIGGER EXPLAIN TRUE FALSE");
    // The space that opens each addition parts it from the last common word. This split keeps
    // empty parts, so a doubled space would put an empty keyword in the list.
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
    // PostgreSQL leaves the switch for the return at the end, which also serves a value outside
    // the enum.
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

const QStringList& SqlCompleter::functions(DatabaseKind dialect)
{
    // Built and split in the same way as the keywords. REPLACE is in both lists for SQLite and
    // MySQL, and as the kinds differ it can be offered as a keyword and as a function.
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
