// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/sqlformatter.h"

#include "core/sqllexer.h"

#include <QList>
#include <QSet>

#include <optional>

namespace Tabulon {

namespace {

using Kind = SqlToken::Kind;

// Words whose case can change without changing what a statement means. PostgreSQL folds unquoted names
// to lower case and SQLite compares them without case, so any of these is safe there; MySQL compares table
// names and aliases by case on most systems, so there only the words it reserves (which can't be unquoted
// names at all) are recased.
const QSet<QString>& reservedEverywhere()
{
    // The entries are upper case because recasable() looks them up by Token::upper, which format()
    // fills with toUpper(). END is not listed: recasable() decides it apart, from the number of
    // CASEs still open.
    static const QSet<QString> words{
        QStringLiteral("ADD"),        QStringLiteral("ALL"),       QStringLiteral("ALTER"),
        QStringLiteral("AND"),        QStringLiteral("AS"),        QStringLiteral("ASC"),
        QStringLiteral("BETWEEN"),    QStringLiteral("BY"),        QStringLiteral("CASCADE"),
        QStringLiteral("CASE"),       QStringLiteral("CHECK"),     QStringLiteral("COLUMN"),
        QStringLiteral("CONSTRAINT"), QStringLiteral("CREATE"),    QStringLiteral("CROSS"),
        QStringLiteral("DATABASE"),   QStringLiteral("DEFAULT"),   QStringLiteral("DELETE"),
        QStringLiteral("DESC"),       QStringLiteral("DISTINCT"),  QStringLiteral("DROP"),
        QStringLiteral("ELSE"),       QStringLiteral("EXISTS"),    QStringLiteral("FOREIGN"),
        QStringLiteral("FROM"),       QStringLiteral("GROUP"),     QStringLiteral("HAVING"),
        QStringLiteral("IF"),         QStringLiteral("IN"),        QStringLiteral("INDEX"),
        QStringLiteral("INNER"),      QStringLiteral("INSERT"),    QStringLiteral("INTERVAL"),
        QStringLiteral("INTO"),       QStringLiteral("IS"),        QStringLiteral("JOIN"),
        QStringLiteral("KEY"),        QStringLiteral("LEFT"),      QStringLiteral("LIKE"),
        QStringLiteral("LIMIT"),      QStringLiteral("NATURAL"),   QStringLiteral("NOT"),
        QStringLiteral("NULL"),       QStringLiteral("ON"),        QStringLiteral("OR"),
        QStringLiteral("ORDER"),      QStringLiteral("OUTER"),     QStringLiteral("PRIMARY"),
        QStringLiteral("REFERENCES"), QStringLiteral("RENAME"),    QStringLiteral("REPLACE"),
        QStringLiteral("RIGHT"),      QStringLiteral("SCHEMA"),    QStringLiteral("SELECT"),
        QStringLiteral("SET"),        QStringLiteral("TABLE"),     QStringLiteral("THEN"),
        QStringLiteral("TO"),         QStringLiteral("TRIGGER"),   QStringLiteral("UNION"),
        QStringLiteral("UNIQUE"),     QStringLiteral("UPDATE"),    QStringLiteral("USING"),
        QStringLiteral("VALUES"),     QStringLiteral("WHEN"),      QStringLiteral("WHERE"),
        QStringLiteral("WITH"),       QStringLiteral("PROCEDURE"),
    };
    return words;
}

// Words that recasable() changes in every dialect but MySQL, where they keep the case they were
// written in.
const QSet<QString>& otherKeywords()
{
    static const QSet<QString> words{
        QStringLiteral("BEGIN"),     QStringLiteral("COMMIT"),       QStringLiteral("CONFLICT"),
        QStringLiteral("DO"),        QStringLiteral("EXCEPT"),       QStringLiteral("FETCH"),
        QStringLiteral("FIRST"),     QStringLiteral("FULL"),         QStringLiteral("ILIKE"),
        QStringLiteral("INTERSECT"), QStringLiteral("MATERIALIZED"), QStringLiteral("NEXT"),
        QStringLiteral("NOTHING"),   QStringLiteral("NULLS"),        QStringLiteral("OFFSET"),
        QStringLiteral("ONLY"),      QStringLiteral("OVER"),         QStringLiteral("PARTITION"),
        QStringLiteral("RECURSIVE"), QStringLiteral("RETURNING"),    QStringLiteral("ROLLBACK"),
        QStringLiteral("ROWS"),      QStringLiteral("TEMPORARY"),    QStringLiteral("TRUNCATE"),
        QStringLiteral("VIEW"),      QStringLiteral("WINDOW"),       QStringLiteral("LAST"),
    };
    return words;
}

// Words that begin a clause of their own line, at the level of the statement or subquery they are in.
const QSet<QString>& clauseWords()
{
    // Being in this set is only the first test. startsClause() then looks at the neighbouring
    // words, since LEFT may also be a function and SET part of ON DELETE SET NULL.
    static const QSet<QString> words{
        QStringLiteral("SELECT"),    QStringLiteral("FROM"),   QStringLiteral("WHERE"),
        QStringLiteral("GROUP"),     QStringLiteral("HAVING"), QStringLiteral("ORDER"),
        QStringLiteral("LIMIT"),     QStringLiteral("OFFSET"), QStringLiteral("UNION"),
        QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"), QStringLiteral("WINDOW"),
        QStringLiteral("RETURNING"), QStringLiteral("VALUES"), QStringLiteral("SET"),
        QStringLiteral("JOIN"),      QStringLiteral("INNER"),  QStringLiteral("LEFT"),
        QStringLiteral("RIGHT"),     QStringLiteral("FULL"),   QStringLiteral("CROSS"),
        QStringLiteral("NATURAL"),   QStringLiteral("INSERT"), QStringLiteral("UPDATE"),
        QStringLiteral("DELETE"),    QStringLiteral("FETCH"),  QStringLiteral("WITH"),
    };
    return words;
}

// The clauses whose comma-separated items go one to a line when there are several.
bool isListClause(const QString& clause)
{
    // Takes the clause name kept in Level::clause, not the raw word. place() asks once per clause
    // and then waits for the first item before it decides on breaks.
    return clause == QLatin1String("SELECT") || clause == QLatin1String("GROUP") ||
           clause == QLatin1String("ORDER") || clause == QLatin1String("SET") ||
           clause == QLatin1String("RETURNING") || clause == QLatin1String("VALUES") ||
           clause == QLatin1String("WITH") || clause == QLatin1String("TABLE");
}

// Clauses in which AND and OR begin new lines. ON gets here through place(), which renames a JOIN
// clause when it meets the ON; it is not among the clause words, so it stays on the join's line.
bool isConditionClause(const QString& clause)
{
    return clause == QLatin1String("WHERE") || clause == QLatin1String("HAVING") ||
           clause == QLatin1String("ON");
}

// A lexer token that is not white space, with the white space before it reduced to two flags. The
// layout sees the source's spacing through these flags alone.
struct Token {
    SqlToken token;
    QString text;
    QString upper; // the word upper-cased; empty for anything but a bare word
    bool spaceBefore = false;
    bool lineBefore = false; // the white space before it held a line break
};

// Lays out one statement in a single pass, appending to the output as it goes. A stack of levels,
// one per open bracket plus one for the statement, says how clauses, commas and conditions break
// at the current depth, while a few members carry a break that one token owes to the next. It
// keeps references to the options, tokens and output, so these must outlive it, and run() is meant
// for one call per object because nothing resets the state.
class Layout {
public:
    Layout(DatabaseKind dialect, const SqlFormatOptions& options, const QList<Token>& tokens, QString& out)
        : m_dialect(dialect)
        , m_options(options)
        , m_tokens(tokens)
        , m_out(out)
    {}

    void run()
    {
        // The statement's own level stays at the bottom of the stack for the whole run: place()
        // pops only when there is more than one, so m_levels.last() is valid even with a surplus
        // ")".
        Level statement;
        statement.laidOut = true;
        m_levels.append(statement);
        for (qsizetype i = 0; i < m_tokens.size(); ++i)
            place(i);
    }

private:
    // What one bracket depth needs to know. A plain bracket, as in f(a, b) or (x OR y), has
    // neither laidOut nor columnList set, so its content gets no breaks of its own.
    struct Level {
        int base = 0;         // the indent of the level's clause lines
        bool laidOut = false; // a statement or subquery level, or a CREATE TABLE's column list
        bool columnList = false;
        QString clause; // the clause the tokens now belong to
        // Set once per clause, when its first item is met and hasListComma() finds a second one.
        bool listBreaks = false;
        // Kept per level, so an AND inside a nested bracket can't use up the one that BETWEEN
        // waits for.
        bool betweenPending = false; // a BETWEEN whose AND is still to come
        // The closing bracket of a laid-out level or column list returns to this indent.
        int openIndent = 0;          // the indent of the line the "(" stood on
    };

    // An index outside the list gives false, so callers can ask about i - 1 and i + 1 at either
    // end without a check.
    bool isPunctuation(qsizetype i, QLatin1String mark) const
    {
        return i >= 0 && i < m_tokens.size() && m_tokens[i].token.kind == Kind::punctuation &&
               m_tokens[i].text == mark;
    }
    const QString& upper(qsizetype i) const
    {
        // Static because the function returns a reference, which must stay valid for an index
        // outside the list too. The empty string equals no keyword, so comparisons simply fail
        // there.
        static const QString none;
        return i >= 0 && i < m_tokens.size() ? m_tokens[i].upper : none;
    }

    // Whether, at the level `i` stands on, a comma comes before the clause ends.
    bool hasListComma(qsizetype i) const
    {
        // Counts brackets from the starting token, so commas inside a call don't count: SELECT
        // f(a, b) FROM t meets its comma at depth 1, then FROM at depth 0, and the answer is
        // false. SELECT a, b gives true at once.
        qsizetype depth = 0;
        for (qsizetype j = i; j < m_tokens.size(); ++j) {
            if (isPunctuation(j, QLatin1String("(")))
                ++depth;
            else if (isPunctuation(j, QLatin1String(")"))) {
                // Below zero means this bracket closes the level the scan began on, so the list
                // ends here.
                if (--depth < 0)
                    return false;
            } else if (depth == 0 && isPunctuation(j, QLatin1String(",")))
                return true;
            else if (depth == 0 && startsClause(j))
                return false;
        }
        return false;
    }

    // Decides whether a clause word really opens a clause at this place. The SET rule reads the
    // clause of the innermost level, so the answer holds for tokens standing on that level;
    // hasListComma() keeps to this by asking at depth 0 only.
    bool startsClause(qsizetype i) const
    {
        const QString& word = upper(i);
        // A word beside a "." is part of a qualified name, as in t.order, and not a keyword.
        if (word.isEmpty() || !clauseWords().contains(word) || isPunctuation(i - 1, QLatin1String(".")) ||
            isPunctuation(i + 1, QLatin1String(".")))
            return false;
        const QString& previous = upper(i - 1);
        // A join gets one line, begun by its first word. In LEFT OUTER JOIN the line starts at
        // LEFT, and JOIN finds OUTER before it and stays.
        if (word == QLatin1String("JOIN"))
            return !(previous == QLatin1String("INNER") || previous == QLatin1String("LEFT") ||
                     previous == QLatin1String("RIGHT") || previous == QLatin1String("FULL") ||
                     previous == QLatin1String("CROSS") || previous == QLatin1String("NATURAL") ||
                     previous == QLatin1String("OUTER"));
        // The following word must continue a join. In NATURAL LEFT JOIN, NATURAL passes here
        // because LEFT follows, and LEFT is then refused below because NATURAL precedes it.
        if (word == QLatin1String("INNER") || word == QLatin1String("CROSS") ||
            word == QLatin1String("NATURAL"))
            return upper(i + 1) == QLatin1String("JOIN") || upper(i + 1) == QLatin1String("LEFT") ||
                   upper(i + 1) == QLatin1String("RIGHT") || upper(i + 1) == QLatin1String("FULL");
        // Without JOIN or OUTER after it the word is something else, such as the function in
        // LEFT(name, 3).
        if (word == QLatin1String("LEFT") || word == QLatin1String("RIGHT") || word == QLatin1String("FULL"))
            return (upper(i + 1) == QLatin1String("JOIN") || upper(i + 1) == QLatin1String("OUTER")) &&
                   previous != QLatin1String("NATURAL");
        if (word == QLatin1String("GROUP") || word == QLatin1String("ORDER"))
            return upper(i + 1) == QLatin1String("BY");
        if (word == QLatin1String("SELECT"))
            // INSERT ... SELECT, UNION SELECT and a subquery's SELECT begin lines; so does the first.
            return true;
        if (word == QLatin1String("UPDATE"))
            // ON DUPLICATE KEY UPDATE, FOR UPDATE, ON UPDATE CASCADE, DO UPDATE: not a statement's start.
            return previous.isEmpty() && i == 0;
        // These open a clause only as the statement's first token, which rules out ON DELETE and
        // WITH TIME ZONE.
        if (word == QLatin1String("DELETE") || word == QLatin1String("INSERT") ||
            word == QLatin1String("WITH"))
            return i == 0;
        // Accepts UPDATE t SET, an UPDATE whose current clause is FROM, and DO UPDATE SET. In ON
        // UPDATE SET NULL the word before UPDATE is ON, not DO, so that SET stays on its line.
        if (word == QLatin1String("SET"))
            return m_levels.last().clause == QLatin1String("UPDATE") ||
                   (m_levels.last().clause == QLatin1String("FROM") &&
                    m_firstWord == QLatin1String("UPDATE")) ||
                   (previous == QLatin1String("UPDATE") && upper(i - 2) == QLatin1String("DO"));
        if (word == QLatin1String("VALUES"))
            return m_firstWord == QLatin1String("INSERT") || m_firstWord == QLatin1String("REPLACE") ||
                   i == 0;
        if (word == QLatin1String("FETCH"))
            return upper(i + 1) == QLatin1String("FIRST") || upper(i + 1) == QLatin1String("NEXT");
        if (word == QLatin1String("OFFSET") || word == QLatin1String("LIMIT"))
            return previous != QLatin1String("WITH"); // WITH TIES
        // The words left over, such as FROM, WHERE, HAVING and UNION, need no further test.
        return true;
    }

    // A word beside a "." or directly after AS is taken for a name or alias and keeps its case,
    // even when it is in the keyword sets.
    bool recasable(qsizetype i) const
    {
        const Token& token = m_tokens[i];
        if (token.upper.isEmpty() || isPunctuation(i - 1, QLatin1String(".")) ||
            isPunctuation(i + 1, QLatin1String(".")) || upper(i - 1) == QLatin1String("AS"))
            return false;
        if (reservedEverywhere().contains(token.upper))
            return true;
        // In MySQL, END is recased only while a CASE is open. This relies on place() writing the
        // token before it lowers m_caseDepth, so the END that closes the outermost CASE still sees
        // a count of 1.
        if (token.upper == QLatin1String("END"))
            return m_caseDepth > 0 || m_dialect != DatabaseKind::mysql;
        return m_dialect != DatabaseKind::mysql && otherKeywords().contains(token.upper);
    }

    // Meant for bare words; write() sends every other kind of token out unchanged, so strings and
    // quoted names never reach the case change.
    QString cased(qsizetype i) const
    {
        const Token& token = m_tokens[i];
        if (m_options.keywordCase == SqlFormatOptions::KeywordCase::asWritten || !recasable(i))
            return token.text;
        return m_options.keywordCase == SqlFormatOptions::KeywordCase::upper ? token.upper
                                                                             : token.text.toLower();
    }

    void newLine(int indent)
    {
        // Dropping trailing spaces first also removes the indent of a line that is still empty.
        // Two breaks in a row therefore give one line with the later indent, not a blank line.
        while (m_out.endsWith(QLatin1Char(' ')))
            m_out.chop(1);
        // Nothing is added to an empty output, so a statement never begins with a line break.
        if (!m_out.isEmpty() && !m_out.endsWith(QLatin1Char('\n')))
            m_out += QLatin1Char('\n');
        m_out += QString(indent, QLatin1Char(' '));
        m_lineIndent = indent;
        m_atLineStart = true;
    }

    // A break between two tokens never joins or splits one: not around a ".", and not between two
    // marks that may form one operator (<=, ::, ->>, ||).
    bool mayBreakBefore(qsizetype i) const
    {
        // The tests go from certain to doubtful: white space in the source already parts the
        // tokens, a "." must stay attached, and a word, string or number beside a mark can't merge
        // with it into an operator.
        if (i == 0)
            return true;
        const Token& previous = m_tokens[i - 1];
        const Token& token = m_tokens[i];
        if (token.spaceBefore)
            return true;
        if (isPunctuation(i, QLatin1String(".")) || isPunctuation(i - 1, QLatin1String(".")))
            return false;
        const bool bothMarks =
            previous.token.kind == Kind::punctuation && token.token.kind == Kind::punctuation;
        if (!bothMarks)
            return true;
        // Of two touching marks, only those around commas and brackets may be parted: "((" can be
        // split, "<" and "=" can't.
        return previous.text == QLatin1String(",") || previous.text == QLatin1String("(") ||
               token.text == QLatin1String(")") || token.text == QLatin1String("(");
    }

    // Spaces are copied from the source, never invented: a=b stays a=b. When a wanted break is
    // refused there was no white space either, so the token is written directly after the last
    // one.
    void breakOrSpace(qsizetype i, bool wantBreak, int indent)
    {
        if (wantBreak && mayBreakBefore(i)) {
            newLine(indent);
            return;
        }
        if (!m_atLineStart && m_tokens[i].spaceBefore)
            m_out += QLatin1Char(' ');
    }

    void write(qsizetype i)
    {
        m_out += m_tokens[i].token.kind == Kind::word ? cased(i) : m_tokens[i].text;
        m_atLineStart = false;
        // Whatever follows a line comment has to start a new line, or it would become part of the
        // comment.
        if (m_tokens[i].token.kind == Kind::lineComment)
            m_forceBreak = true;
    }

    // Places one token: it first collects a break owed by the token before, then handles a closing
    // bracket or a clause word, each of which returns early. For other tokens it chooses a break
    // from the level's state, writes the token, and last updates the counters and opens a level
    // for a "(".
    void place(qsizetype i)
    {
        const Token& token = m_tokens[i];
        // This reference goes stale when m_levels is popped or appended to, so it must not be used
        // after either.
        Level& level = m_levels.last();
        if (i == 0)
            m_firstWord = token.upper;
        // Both kinds of owed break are read and cleared together, so each is spent on exactly one
        // token. A deferred break brings its own indent; a plain forced one repeats the indent of
        // the current line.
        const bool forced = m_forceBreak || m_deferredBreak.has_value();
        bool wantBreak = forced;
        int indent = m_deferredBreak.value_or(m_lineIndent);
        m_forceBreak = false;
        m_deferredBreak.reset();

        // A ")" without a partner finds only the statement's level, skips this branch and is
        // written like an ordinary mark.
        if (token.token.kind == Kind::punctuation && token.text == QLatin1String(")") &&
            m_levels.size() > 1) {
            // Copied out, since the popped level's openIndent is still needed. With an indent of
            // 4, WHERE id IN (SELECT x FROM y) puts SELECT and FROM at 4 and the ")" on its own
            // line at 0.
            const Level closed = m_levels.takeLast();
            if (closed.laidOut || closed.columnList) {
                breakOrSpace(i, true, closed.openIndent);
            } else {
                breakOrSpace(i, wantBreak, indent);
            }
            write(i);
            return;
        }

        if (level.laidOut && startsClause(i)) {
            const bool first = i == 0 || (m_levels.size() > 1 && isPunctuation(i - 1, QLatin1String("(")));
            // All join forms share the name JOIN, so that the ON test below needs to know only
            // one.
            level.clause =
                token.upper == QLatin1String("INNER") || token.upper == QLatin1String("LEFT") ||
                        token.upper == QLatin1String("RIGHT") || token.upper == QLatin1String("FULL") ||
                        token.upper == QLatin1String("CROSS") || token.upper == QLatin1String("NATURAL")
                    ? QStringLiteral("JOIN")
                    : token.upper;
            level.betweenPending = false;
            level.listBreaks = false;
            // Only the statement's first token goes without a break; the first word of a subquery
            // takes one after its "(".
            breakOrSpace(i, !first || m_levels.size() > 1, level.base);
            write(i);
            // The items of a list clause start after its keywords: GROUP BY, SELECT DISTINCT, UNION ALL.
            m_pendingList = isListClause(level.clause);
            return;
        }

        // ON changes the clause only after a join. From here AND and OR break as they do in WHERE,
        // until the next clause word.
        if (level.laidOut && token.upper == QLatin1String("ON") && level.clause == QLatin1String("JOIN")) {
            level.clause = QStringLiteral("ON");
        }

        // BY, DISTINCT, ALL and RECURSIVE stay on the clause's line, and the decision falls on the
        // token after them. SELECT DISTINCT a, b leaves SELECT DISTINCT alone on its line, while
        // SELECT DISTINCT a stays whole.
        if (m_pendingList && token.upper != QLatin1String("BY") && token.upper != QLatin1String("DISTINCT") &&
            token.upper != QLatin1String("ALL") && token.upper != QLatin1String("RECURSIVE")) {
            m_pendingList = false;
            if (hasListComma(i)) {
                level.listBreaks = true;
                wantBreak = true;
                indent = level.base + m_options.indent;
            }
        } else if (level.laidOut && level.listBreaks && isPunctuation(i - 1, QLatin1String(",")) &&
                   m_commaDepth == m_levels.size()) {
            wantBreak = true;
            indent = level.base + m_options.indent;
        } else if (level.laidOut && isConditionClause(level.clause) &&
                   (token.upper == QLatin1String("AND") || token.upper == QLatin1String("OR"))) {
            // The first AND after BETWEEN joins its two bounds. In x BETWEEN 1 AND 5 AND y = 2 the
            // first AND clears the flag and stays, and the second begins a line.
            if (token.upper == QLatin1String("AND") && level.betweenPending) {
                level.betweenPending = false;
            } else {
                wantBreak = true;
                indent = level.base + m_options.indent;
            }
        } else if (level.columnList && isPunctuation(i - 1, QLatin1String(",")) &&
                   m_commaDepth == m_levels.size()) {
            // Columns stand at the level's base itself, which already lies one step inside the
            // CREATE TABLE line.
            wantBreak = true;
            indent = level.base;
        }
        if (token.upper == QLatin1String("BETWEEN"))
            level.betweenPending = true;
        if (token.upper == QLatin1String("CASE") && token.token.kind == Kind::word)
            ++m_caseDepth;

        // A comment that stood on the line before it stays there (after a list's comma, say), and the
        // break it would have taken goes to the token after it.
        if (wantBreak && !forced && token.token.isTrivia() && !token.lineBefore) {
            // For "a, -- note" the comment stays beside the comma, and the indent meant for it is
            // kept here for the item on the next line.
            m_deferredBreak = indent;
            wantBreak = false;
        }
        breakOrSpace(i, wantBreak, indent);
        write(i);
        // The deferred break already starts a new line after the comment, and at the list's
        // indent.
        if (token.token.kind == Kind::lineComment && m_deferredBreak)
            m_forceBreak = false;
        // Must come after write(), because recasable() needs the CASE to count as open while its
        // END is written.
        if (token.upper == QLatin1String("END") && m_caseDepth > 0)
            --m_caseDepth;
        if (token.token.kind == Kind::punctuation && token.text == QLatin1String(","))
            m_commaDepth = m_levels.size();

        if (token.token.kind == Kind::punctuation && token.text == QLatin1String("(")) {
            // The word after the bracket decides its kind: SELECT or WITH makes a subquery with
            // clause lines of its own.
            const QString& next = upper(i + 1);
            const bool subquery = next == QLatin1String("SELECT") || next == QLatin1String("WITH");
            // Just the first bracket at statement level after CREATE ... TABLE that holds no
            // subquery is the column list. Later ones, as in PARTITION BY (...), stay inline.
            const bool columns = !subquery && m_levels.size() == 1 &&
                                 m_firstWord == QLatin1String("CREATE") && m_createTable && !m_columnsSeen;
            if (columns)
                m_columnsSeen = true;
            Level inner;
            inner.laidOut = subquery;
            inner.columnList = columns;
            // Read before m_lineIndent is changed below, so the ")" of a column list lines up with
            // the CREATE line.
            inner.openIndent = m_lineIndent;
            inner.base = m_lineIndent + m_options.indent;
            m_levels.append(inner);
            if (columns) {
                // The first column has no comma before it to cause a break, so one is forced here.
                // Forced breaks use m_lineIndent, hence its move to the inner base: with an indent
                // of 4, CREATE TABLE t (a int, b int) gets a and b at 4.
                m_forceBreak = true;
                m_lineIndent = inner.base;
            }
        }
        if (token.upper == QLatin1String("TABLE") && m_firstWord == QLatin1String("CREATE"))
            m_createTable = true;
    }

    DatabaseKind m_dialect;
    const SqlFormatOptions& m_options;
    const QList<Token>& m_tokens;
    QString& m_out;
    QList<Level> m_levels;
    QString m_firstWord;
    // Indent of the line being written; new levels measure their own indents from it.
    int m_lineIndent = 0;
    // True until something is written on the line, which keeps breakOrSpace() from adding a space
    // after the indent.
    bool m_atLineStart = true;
    bool m_forceBreak = false;
    // The indent of a break passed on by a comment; empty when none is owed.
    std::optional<int> m_deferredBreak;
    // Set by a list clause and cleared at its first item.
    bool m_pendingList = false;
    // The size of m_levels when the last comma was written.
    qsizetype m_commaDepth = 0;
    int m_caseDepth = 0;
    bool m_createTable = false;
    bool m_columnsSeen = false;
};

// Statements whose body is code of its own are kept as written: their layout is the author's.
bool hasBody(const QList<Token>& tokens)
{
    if (tokens.isEmpty())
        return false;
    const QString& first = tokens.first().upper;
    if (first == QLatin1String("DO"))
        return true;
    if (first != QLatin1String("CREATE"))
        return false;
    // The first deciding word wins, so CREATE TABLE event (...) stops at TABLE and is laid out,
    // while CREATE OR REPLACE FUNCTION is kept. At most eleven tokens after CREATE are looked at,
    // and comments count among them.
    for (qsizetype i = 1; i < tokens.size() && i < 12; ++i) {
        const QString& word = tokens[i].upper;
        if (word == QLatin1String("FUNCTION") || word == QLatin1String("PROCEDURE") ||
            word == QLatin1String("TRIGGER") || word == QLatin1String("EVENT") ||
            word == QLatin1String("RULE"))
            return true;
        if (word == QLatin1String("TABLE") || word == QLatin1String("VIEW") || word == QLatin1String("INDEX"))
            return false;
    }
    return false;
}

} // namespace

SqlFormatter::SqlFormatter(DatabaseKind dialect, SqlFormatOptions options)
    : m_dialect(dialect)
    , m_options(options)
{}

// Walks the token list and the statement list side by side; both hold positions in the same text.
// Statements go through Layout or are copied, and what lies between them is handled here, with
// white space reduced to flags. Text that ends up empty gives an empty result, or one line break
// if it ended with one.
QString SqlFormatter::format(const QString& text) const
{
    const SqlLexer lexer(m_dialect);
    const QList<SqlStatement> statements = lexer.statements(text);
    const QList<SqlToken> all = lexer.tokens(text);

    QString out;
    qsizetype next = 0; // the next statement to meet
    bool afterStatement = false;
    bool spaceBefore = false;
    // The start of the text counts as the start of a line, so a comment there is treated as
    // standing on its own line.
    bool lineBefore = true;
    qsizetype t = 0;
    // Sets the gap before the next piece: a space on the same line, a blank line after a
    // statement, else one line break. It captures by reference and so sees afterStatement as it is
    // at the call. With nothing written yet it adds nothing, which drops leading blank lines.
    const auto separate = [&](bool sameLine) {
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        if (out.isEmpty())
            return;
        if (sameLine) {
            out += QLatin1Char(' ');
        } else if (afterStatement) {
            out += QStringLiteral("\n\n");
        } else if (!out.endsWith(QLatin1Char('\n'))) {
            out += QLatin1Char('\n');
        }
    };
    while (t < all.size()) {
        const SqlToken& token = all[t];
        if (token.kind == Kind::whitespace) {
            spaceBefore = true;
            lineBefore = lineBefore || text.mid(token.start, token.length).contains(QLatin1Char('\n'));
            ++t;
            continue;
        }
        if (next < statements.size() && token.start >= statements[next].start) {
            const SqlStatement& statement = statements[next++];
            QList<Token> tokens;
            bool space = false;
            bool line = false;
            // Moves the outer index t through the whole statement, which is why the branch ends in
            // continue without another step.
            for (; t < all.size() && all[t].start < statement.end; ++t) {
                const SqlToken& inner = all[t];
                if (inner.kind == Kind::whitespace) {
                    space = true;
                    line = line || text.mid(inner.start, inner.length).contains(QLatin1Char('\n'));
                    continue;
                }
                const QString raw = text.mid(inner.start, inner.length);
                tokens.append(
                    {inner, raw, inner.kind == Kind::word ? raw.toUpper() : QString(), space, line});
                space = line = false;
            }
            separate(false);
            if (hasBody(tokens)) {
                out += text.mid(statement.start, statement.end - statement.start);
            } else {
                // A string of its own, since Layout takes an empty output for the statement's
                // start and inspects its end before breaking.
                QString laidOut;
                Layout(m_dialect, m_options, tokens, laidOut).run();
                out += laidOut;
            }
            afterStatement = true;
            spaceBefore = lineBefore = false;
            continue;
        }
        // Between statements: the ";" that ends one, and comments, each kept where it stood.
        const QString raw = text.mid(token.start, token.length);
        if (token.kind == Kind::semicolon) {
            // Pulls the ";" up to the last written text, even if the source had it on a line of
            // its own.
            while (out.endsWith(QLatin1Char(' ')) || out.endsWith(QLatin1Char('\n')))
                out.chop(1);
            out += raw;
        } else {
            separate(!lineBefore && spaceBefore && !out.isEmpty());
            if (!lineBefore && !spaceBefore && !out.isEmpty())
                out.chop(out.endsWith(QLatin1Char(' ')) ? 1 : 0);
            // A comment on a line of its own belongs to the statement after it.
            if (lineBefore || !spaceBefore)
                afterStatement = false;
            out += raw;
        }
        spaceBefore = false;
        // A line comment ends its line, so the next token counts as starting a new one.
        lineBefore = token.kind == Kind::lineComment;
        ++t;
    }
    // Several line breaks at the end of the source shrink to one, and none is added where the
    // source had none.
    while (out.endsWith(QLatin1Char(' ')) || out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    if (text.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out;
}

} // namespace Tabulon
