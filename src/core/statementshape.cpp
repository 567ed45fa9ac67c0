// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/statementshape.h"

#include <QSet>

namespace Tabulon {

namespace {

using Kind = StatementShape::Kind;
using TokenKind = SqlToken::Kind;

// The significant tokens of one statement with their words upper-cased, and the paren depth each one
// stands at, so that a WHERE inside a subquery is never taken for the statement's own.
class Reader {
public:
    // Keeps the lexer and the text by reference, so both must outlive the reader. A "(" is
    // recorded before the depth rises and a ")" after it falls, so both marks of a group carry the
    // depth outside it: the tokens of "a (b)" stand at 0, 0, 1, 0. afterGroup relies on this.
    Reader(const SqlLexer& lexer, const QString& text)
        : m_lexer(lexer)
        , m_text(text)
    {
        qsizetype depth = 0;
        for (const SqlToken& token : lexer.tokens(text)) {
            if (token.isTrivia())
                continue;
            const QString raw = text.mid(token.start, token.length);
            // A stray ")" leaves the depth at 0. If it went to -1, everything after it would be
            // missed by the searches that look for depth 0.
            if (token.kind == TokenKind::punctuation && raw == QLatin1String(")"))
                depth = std::max<qsizetype>(0, depth - 1);
            // Only plain words get text in `word`. Quoted identifiers, strings and marks get an
            // empty one, so a column quoted as "where" can't be mistaken for the keyword.
            m_tokens.append({token, token.kind == TokenKind::word ? raw.toUpper() : QString(), depth});
            if (token.kind == TokenKind::punctuation && raw == QLatin1String("("))
                ++depth;
        }
    }

    qsizetype size() const { return m_tokens.size(); }
    // An index outside the list, on either side, gives an empty string, so callers may look one or
    // two tokens ahead without checking. The reference points into m_tokens, which doesn't change
    // after construction, or to the static.
    const QString& word(qsizetype at) const
    {
        static const QString none;
        return at >= 0 && at < m_tokens.size() ? m_tokens[at].word : none;
    }
    bool isWord(qsizetype at, QLatin1String w) const { return word(at) == w; }
    bool isPunctuation(qsizetype at, QLatin1String mark) const
    {
        return at >= 0 && at < m_tokens.size() && m_tokens[at].token.kind == TokenKind::punctuation &&
               m_text.mid(m_tokens[at].token.start, m_tokens[at].token.length) == mark;
    }
    qsizetype depth(qsizetype at) const { return at < m_tokens.size() ? m_tokens[at].depth : 0; }
    // Past the last token this answers semicolon, so running off the end reads like the end of the
    // statement. Like depth and isName, it doesn't check for a negative index.
    TokenKind kind(qsizetype at) const
    {
        return at < m_tokens.size() ? m_tokens[at].token.kind : TokenKind::semicolon;
    }
    bool isName(qsizetype at) const
    {
        return at < m_tokens.size() &&
               (kind(at) == TokenKind::word || kind(at) == TokenKind::quotedIdentifier);
    }

    // The index after the paren group that opens at `at` (which must be "(").
    qsizetype afterGroup(qsizetype at) const
    {
        // The closing mark stands at the same depth as the opening one, and the marks of nested
        // groups stand deeper. In "(a (b) c) d" from 0, the ")" at 4 has depth 1 and is passed
        // over, the one at 6 has depth 0, and the result is 7, the index of d.
        const qsizetype inside = depth(at) + 1;
        qsizetype i = at + 1;
        while (i < size() && !(isPunctuation(i, QLatin1String(")")) && depth(i) == inside - 1))
            ++i;
        // A group that is never closed gives size(), which callers then see as the end of the
        // statement.
        return i < size() ? i + 1 : size();
    }

    // A dotted name starting at `at` (a.b.c, quotes kept as written); `next` is set past it.
    QString name(qsizetype at, qsizetype& next) const
    {
        next = at;
        if (!isName(at))
            return {};
        qsizetype last = at;
        // Moves on only when a dot is followed by another name, so for "a." the result is "a" and
        // `next` stays on the dot.
        while (isPunctuation(last + 1, QLatin1String(".")) && isName(last + 2))
            last += 2;
        next = last + 1;
        const SqlToken& first = m_tokens[at].token;
        // Cut from the text in one piece, so white space or comments between the parts stay in the
        // name.
        return m_text.mid(first.start, m_tokens[last].token.end() - first.start);
    }

    // Whether `w` appears at the statement's own level (depth 0) at or after `from`.
    bool hasTopLevelWord(qsizetype from, QLatin1String w) const
    {
        for (qsizetype i = from; i < size(); ++i) {
            if (m_tokens[i].depth == 0 && m_tokens[i].word == w)
                return true;
        }
        return false;
    }
    // The result can be 0 for a match on the first token, so test it with >= 0 and not as a truth
    // value.
    qsizetype findTopLevelWord(qsizetype from, QLatin1String w) const
    {
        for (qsizetype i = from; i < size(); ++i) {
            if (m_tokens[i].depth == 0 && m_tokens[i].word == w)
                return i;
        }
        return -1;
    }

    const SqlLexer& lexer() const { return m_lexer; }

private:
    struct Entry {
        SqlToken token;
        QString word;
        qsizetype depth = 0;
    };
    const SqlLexer& m_lexer;
    const QString& m_text;
    QList<Entry> m_tokens;
};

// Looked up with the upper-cased words of the reader, so new entries must be in upper case. A
// CREATE, ALTER or DROP of a kind that isn't listed here ends with both objectKind and objectName
// empty.
const QSet<QString>& objectKinds()
{
    static const QSet<QString> kinds{
        QStringLiteral("TABLE"),       QStringLiteral("VIEW"),         QStringLiteral("INDEX"),
        QStringLiteral("SCHEMA"),      QStringLiteral("DATABASE"),     QStringLiteral("SEQUENCE"),
        QStringLiteral("FUNCTION"),    QStringLiteral("PROCEDURE"),    QStringLiteral("TRIGGER"),
        QStringLiteral("TYPE"),        QStringLiteral("EXTENSION"),    QStringLiteral("ROLE"),
        QStringLiteral("USER"),        QStringLiteral("DOMAIN"),       QStringLiteral("EVENT"),
        QStringLiteral("AGGREGATE"),   QStringLiteral("OPERATOR"),     QStringLiteral("COLLATION"),
        QStringLiteral("POLICY"),      QStringLiteral("RULE"),         QStringLiteral("SERVER"),
        QStringLiteral("PUBLICATION"), QStringLiteral("SUBSCRIPTION"), QStringLiteral("TABLESPACE"),
        QStringLiteral("LANGUAGE"),    QStringLiteral("CAST"),         QStringLiteral("CONVERSION"),
        QStringLiteral("GROUP"),       QStringLiteral("STATISTICS"),   QStringLiteral("OWNED"),
    };
    return kinds;
}

// CREATE, ALTER, DROP: the object kind (skipping modifiers such as OR REPLACE, TEMPORARY, UNIQUE,
// MATERIALIZED, MySQL's DEFINER = ...), then the name or names after IF [NOT] EXISTS and CONCURRENTLY.
void readObject(const Reader& reader, qsizetype at, StatementShape& shape)
{
    qsizetype i = at;
    // Looks at no more than 16 tokens and stops at the first kind word. A TEMPORARY on the way
    // sets the flag, as in DROP TEMPORARY TABLE t, while one after the kind word isn't looked at.
    for (; i < reader.size() && i < at + 16; ++i) {
        const QString& w = reader.word(i);
        if (w == QLatin1String("TEMPORARY") || w == QLatin1String("TEMP"))
            shape.temporary = true;
        if (objectKinds().contains(w)) {
            // FOREIGN TABLE, MATERIALIZED VIEW, ...: the last kind word names the object.
            shape.objectKind = w;
            break;
        }
    }
    // Without a kind word there is no telling where the name starts, so it stays empty. The
    // statement still keeps the create, alter or drop that classify gave it.
    if (shape.objectKind.isEmpty())
        return;
    ++i;
    // Takes the words in whatever order they come, so CONCURRENTLY IF NOT EXISTS and IF EXISTS
    // ONLY are both passed over.
    for (;;) {
        const QString& w = reader.word(i);
        if (w == QLatin1String("IF") || w == QLatin1String("NOT") || w == QLatin1String("EXISTS") ||
            w == QLatin1String("CONCURRENTLY") || w == QLatin1String("ONLY"))
            ++i;
        else
            break;
    }
    QStringList names;
    for (;;) {
        qsizetype next = i;
        const QString name = reader.name(i, next);
        if (name.isEmpty())
            break;
        names.append(name);
        // Only DROP goes on after a comma. DROP TABLE a, s.b CASCADE gives "a, s.b": after a comes
        // a comma, after s.b comes CASCADE, which ends the list.
        if (shape.kind != Kind::drop || !reader.isPunctuation(next, QLatin1String(",")))
            break;
        i = next + 1;
    }
    shape.objectName = names.join(QStringLiteral(", "));
}

// Declared ahead because skipCTEs and classify call each other: a CTE body is classified like a
// statement, and may start with a WITH of its own.
void classify(const Reader& reader, qsizetype at, StatementShape& shape);

// WITH [RECURSIVE] name [(columns)] AS [[NOT] MATERIALIZED] (body), ...: notes a CTE that changes data and
// returns where the main statement begins, or -1 when the list can't be read.
qsizetype skipCTEs(const Reader& reader, qsizetype at, StatementShape& shape)
{
    qsizetype i = at + 1;
    if (reader.isWord(i, QLatin1String("RECURSIVE")))
        ++i;
    for (;;) {
        if (!reader.isName(i))
            return -1;
        ++i;
        if (reader.isPunctuation(i, QLatin1String("(")))
            i = reader.afterGroup(i);
        if (!reader.isWord(i, QLatin1String("AS")))
            return -1;
        ++i;
        if (reader.isWord(i, QLatin1String("NOT")))
            ++i;
        if (reader.isWord(i, QLatin1String("MATERIALIZED")))
            ++i;
        if (!reader.isPunctuation(i, QLatin1String("(")))
            return -1;
        // The body gets a shape of its own, so that its kind and table don't end up in the main
        // statement's. Only the fact that it changes data is carried over.
        StatementShape body;
        classify(reader, i + 1, body);
        if (body.isDataChange())
            shape.writingCTE = true;
        i = reader.afterGroup(i);
        // Whatever follows the last body is taken for the main statement. If that body is never
        // closed, `i` is size() here and classify turns it into unknown.
        if (!reader.isPunctuation(i, QLatin1String(",")))
            return i;
        ++i;
    }
}

// The table an INSERT, UPDATE, DELETE, TRUNCATE or MERGE works on: the first name after `at` that isn't
// one of the modifiers the dialects allow there.
QString targetTable(const Reader& reader, qsizetype at)
{
    static const QSet<QString> modifiers{
        QStringLiteral("INTO"),          QStringLiteral("FROM"),
        QStringLiteral("ONLY"),          QStringLiteral("TABLE"),
        QStringLiteral("IGNORE"),        QStringLiteral("LOW_PRIORITY"),
        QStringLiteral("HIGH_PRIORITY"), QStringLiteral("DELAYED"),
        QStringLiteral("QUICK"),         QStringLiteral("OR"),
        QStringLiteral("REPLACE"),       QStringLiteral("ROLLBACK"),
        QStringLiteral("ABORT"),         QStringLiteral("FAIL"),
    };
    // In INSERT OR REPLACE INTO t, the words OR, REPLACE and INTO are skipped and t is the name. A
    // table quoted as "from" has an empty word in the reader and so isn't skipped.
    qsizetype i = at;
    while (i < reader.size() && modifiers.contains(reader.word(i)))
        ++i;
    qsizetype next = i;
    return reader.name(i, next);
}

// Fills `shape` from the statement that starts at `at`, choosing by its first word. It calls
// itself for the statement behind a WITH list or an EXPLAIN ANALYZE, with the same `shape`, which
// is added to and never reset: that is how writingCTE and explain survive into the final result.
void classify(const Reader& reader, qsizetype at, StatementShape& shape)
{
    // "(SELECT ...) UNION (SELECT ...)"
    while (reader.isPunctuation(at, QLatin1String("(")))
        ++at;
    if (at >= reader.size() || reader.kind(at) == TokenKind::semicolon) {
        // Only a text without tokens, or one that starts with a semicolon, is empty. With `at`
        // past 0, something such as "(" or a WITH list came first and no statement followed, so it
        // is unknown, which isWrite counts as a write.
        shape.kind = at == 0 ? Kind::empty : Kind::unknown;
        return;
    }
    const QString& first = reader.word(at);
    const DatabaseKind dialect = reader.lexer().dialect();
    const auto is = [&](const char* w) { return first == QLatin1String(w); };

    if (is("WITH")) {
        const qsizetype main = skipCTEs(reader, at, shape);
        if (main < 0) {
            shape.kind = Kind::unknown;
            return;
        }
        classify(reader, main, shape);
        return;
    }
    if (is("SELECT")) {
        shape.kind = Kind::read;
        // A top-level INTO can turn a SELECT into something that writes. An INTO that matches
        // neither branch below, such as MySQL's INTO @v, leaves it a read.
        const qsizetype into = reader.findTopLevelWord(at, QLatin1String("INTO"));
        if (into >= 0) {
            if (dialect == DatabaseKind::postgresql) {
                // SELECT ... INTO new_table makes a table.
                shape.kind = Kind::create;
                shape.objectKind = QStringLiteral("TABLE");
                qsizetype i = into + 1;
                // SELECT * INTO TEMP TABLE t FROM u: TEMP and TABLE are passed over, so the name
                // read is t.
                while (
                    reader.isWord(i, QLatin1String("TEMPORARY")) || reader.isWord(i, QLatin1String("TEMP")) ||
                    reader.isWord(i, QLatin1String("UNLOGGED")) || reader.isWord(i, QLatin1String("TABLE")))
                    ++i;
                qsizetype next = i;
                shape.objectName = reader.name(i, next);
            } else if (reader.isWord(into + 1, QLatin1String("OUTFILE")) ||
                       reader.isWord(into + 1, QLatin1String("DUMPFILE"))) {
                shape.kind = Kind::unknown; // writes a file on the server
            }
        }
        return;
    }
    if (is("VALUES") || is("TABLE") || is("SHOW") || is("DESCRIBE") || is("DESC") || is("HELP") ||
        is("FETCH") || is("MOVE") || is("HANDLER")) {
        shape.kind = Kind::read;
        return;
    }
    if (is("EXPLAIN")) {
        shape.explain = true;
        qsizetype i = at + 1;
        bool analyze = false;
        if (reader.isPunctuation(i, QLatin1String("("))) {
            const qsizetype end = reader.afterGroup(i);
            for (qsizetype j = i + 1; j < end; ++j) {
                if (reader.isWord(j, QLatin1String("ANALYZE")) || reader.isWord(j, QLatin1String("ANALYSE")))
                    analyze = !(reader.isWord(j + 1, QLatin1String("FALSE")) ||
                                reader.isWord(j + 1, QLatin1String("OFF")) ||
                                (reader.kind(j + 1) == TokenKind::number));
            }
            // Continues after the closing paren, where the inner statement starts. The loop below
            // then normally stops at once.
            i = end;
        }
        // EXPLAIN [ANALYZE] [VERBOSE] [QUERY PLAN] [FORMAT = x] statement
        static const QSet<QString> options{QStringLiteral("ANALYZE"),   QStringLiteral("ANALYSE"),
                                           QStringLiteral("VERBOSE"),   QStringLiteral("QUERY"),
                                           QStringLiteral("PLAN"),      QStringLiteral("EXTENDED"),
                                           QStringLiteral("PARTITIONS")};
        // For EXPLAIN ANALYZE FORMAT = JSON SELECT 1, ANALYZE sets the flag, FORMAT = JSON is
        // passed as three tokens, and SELECT ends the loop with `i` on the inner statement.
        for (;;) {
            const QString& w = reader.word(i);
            if (w == QLatin1String("ANALYZE") || w == QLatin1String("ANALYSE"))
                analyze = true;
            if (options.contains(w)) {
                ++i;
            } else if (w == QLatin1String("FORMAT") && reader.isPunctuation(i + 1, QLatin1String("="))) {
                i += 3;
            } else {
                break;
            }
        }
        // SQLite's EXPLAIN never runs the statement; MySQL's EXPLAIN ANALYZE and PostgreSQL's do.
        if (!analyze || dialect == DatabaseKind::sqlite) {
            shape.kind = Kind::read;
            return;
        }
        // EXPLAIN ANALYZE DELETE FROM t comes out as remove with explain set, so isWrite says yes
        // and producesRows does too, for the plan.
        classify(reader, i, shape);
        shape.explain = true;
        return;
    }
    if (is("PRAGMA")) {
        // PRAGMA name = value writes a setting (some are stored in the file); a handful of pragmas called
        // like functions change the file too.
        static const QSet<QString> writing{QStringLiteral("INCREMENTAL_VACUUM"),
                                           QStringLiteral("WAL_CHECKPOINT"), QStringLiteral("OPTIMIZE"),
                                           QStringLiteral("SHRINK_MEMORY")};
        qsizetype next = at + 1;
        // The schema is cut off and the rest upper-cased to fit the set: main.optimize becomes
        // OPTIMIZE.
        const QString name = reader.name(at + 1, next).section(QLatin1Char('.'), -1).toUpper();
        shape.kind = reader.isPunctuation(next, QLatin1String("=")) || writing.contains(name) ? Kind::unknown
                                                                                              : Kind::read;
        return;
    }
    if (is("INSERT") || is("REPLACE") || is("UPSERT")) {
        shape.kind = Kind::insert;
        shape.objectName = targetTable(reader, at + 1);
        shape.hasReturning = reader.hasTopLevelWord(at, QLatin1String("RETURNING"));
        return;
    }
    if (is("UPDATE") || is("DELETE")) {
        shape.kind = is("UPDATE") ? Kind::update : Kind::remove;
        shape.objectName = targetTable(reader, at + 1);
        // The search starts at the main verb and sees only depth 0, so a WHERE in a CTE before it
        // or in a subquery after it doesn't count. isSweeping depends on this answer.
        shape.hasWhere = reader.hasTopLevelWord(at, QLatin1String("WHERE"));
        shape.hasReturning = reader.hasTopLevelWord(at, QLatin1String("RETURNING"));
        return;
    }
    if (is("MERGE")) {
        shape.kind = Kind::merge;
        shape.objectName = targetTable(reader, at + 1);
        return;
    }
    if (is("TRUNCATE")) {
        shape.kind = Kind::truncate;
        shape.objectKind = QStringLiteral("TABLE");
        shape.objectName = targetTable(reader, at + 1);
        return;
    }
    if (is("CREATE") || is("ALTER") || is("DROP")) {
        // The kind must be set before readObject runs, which reads it to decide whether a comma
        // continues the list of names.
        shape.kind = is("CREATE") ? Kind::create : is("ALTER") ? Kind::alter : Kind::drop;
        readObject(reader, at + 1, shape);
        return;
    }
    if (is("RENAME")) {
        shape.kind = Kind::rename;
        return;
    }
    if (is("COMMENT") || is("GRANT") || is("REVOKE") || is("REINDEX") || is("CLUSTER") || is("VACUUM") ||
        is("ANALYZE") || is("ANALYSE") || is("OPTIMIZE") || is("REPAIR") || is("REFRESH") || is("SECURITY") ||
        is("IMPORT") || is("ATTACH") || is("DETACH")) {
        shape.kind = Kind::otherSchemaChange;
        return;
    }
    if (is("CALL") || is("EXEC")) {
        shape.kind = Kind::call;
        return;
    }
    if (is("DO")) {
        // MySQL's DO evaluates expressions and discards them, like a SELECT without rows; PostgreSQL's runs
        // a block of code.
        shape.kind = dialect == DatabaseKind::postgresql ? Kind::block : Kind::read;
        return;
    }
    if (is("COPY")) {
        shape.kind = Kind::copy;
        // A FROM inside a query stands deeper and isn't found: COPY (SELECT * FROM t) TO STDOUT
        // has from = -1 and sets copyToClient. COPY t FROM STDIN sets copyFromClient. A COPY with
        // a server file sets neither and stays a write.
        const qsizetype from = reader.findTopLevelWord(at, QLatin1String("FROM"));
        shape.copyFromClient = from >= 0 && reader.isWord(from + 1, QLatin1String("STDIN"));
        const qsizetype to = reader.findTopLevelWord(at, QLatin1String("TO"));
        shape.copyToClient = from < 0 && to >= 0 && reader.isWord(to + 1, QLatin1String("STDOUT"));
        return;
    }
    if (is("LOAD")) {
        shape.kind = Kind::load;
        return;
    }
    if (is("BEGIN") || is("START") || is("COMMIT") || is("ROLLBACK") || is("SAVEPOINT") || is("RELEASE") ||
        is("END") || is("ABORT") || is("XA")) {
        shape.kind = Kind::transactionControl;
        using Verb = StatementShape::TransactionVerb;
        // ROLLBACK [WORK | TRANSACTION] TO [SAVEPOINT] s stays inside the transaction; AND CHAIN or a
        // MySQL RELEASE after COMMIT is still its end.
        qsizetype after = at + 1;
        // Steps over the optional word so that ROLLBACK TO s and ROLLBACK WORK TO s both have TO
        // at `after` and come out as inside, not as rollback.
        if (reader.isWord(after, QLatin1String("WORK")) || reader.isWord(after, QLatin1String("TRANSACTION")))
            ++after;
        if (is("BEGIN") || is("START"))
            shape.transactionVerb = Verb::begin;
        else if (is("COMMIT") || is("END"))
            shape.transactionVerb = Verb::commit;
        else if ((is("ROLLBACK") && !reader.isWord(after, QLatin1String("TO"))) || is("ABORT"))
            shape.transactionVerb = Verb::rollback;
        else
            shape.transactionVerb = Verb::inside;
        return;
    }
    if (is("SET")) {
        // SET PASSWORD changes an account; SET GLOBAL / PERSIST change the server for everyone.
        const QString& second = reader.word(at + 1);
        // The choice of kind matters to the questions asked later: session is neither a write nor
        // a schema change, while unknown and otherSchemaChange are both.
        if (second == QLatin1String("PASSWORD"))
            shape.kind = Kind::otherSchemaChange;
        else if (second == QLatin1String("GLOBAL") || second == QLatin1String("PERSIST") ||
                 second == QLatin1String("PERSIST_ONLY"))
            shape.kind = Kind::unknown;
        else
            shape.kind = Kind::session;
        return;
    }
    if (is("RESET") || is("USE") || is("DISCARD") || is("LISTEN") || is("UNLISTEN") || is("DEALLOCATE") ||
        is("PREPARE") || is("DECLARE") || is("CLOSE") || is("LOCK") || is("UNLOCK")) {
        shape.kind = Kind::session;
        return;
    }
    // A first word that matched nothing above, including one that isn't a plain word, ends here
    // and is treated as a write.
    shape.kind = Kind::unknown;
}

} // namespace

StatementShape StatementShape::of(const SqlLexer& lexer, const QString& statement)
{
    // The reader refers to the arguments, so it stays local to this call. The shape holds its own
    // strings and can outlive both.
    const Reader reader(lexer, statement);
    StatementShape shape;
    classify(reader, 0, shape);
    return shape;
}

bool StatementShape::isWrite() const
{
    // Works by exception: a kind that isn't listed counts as a write, and so does a new one until
    // it gets a case here.
    switch (kind) {
    case Kind::empty:
    case Kind::transactionControl:
    case Kind::session:
        return false;
    case Kind::read:
        // WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d is a read by its main statement,
        // but the CTE deletes rows.
        return writingCTE;
    case Kind::copy:
        return !copyToClient; // COPY FROM writes rows, COPY TO a file on the server writes the file
    default:
        return true;
    }
}

bool StatementShape::changesSchema() const
{
    // call, block and unknown are here because the statement text doesn't show what they run, so a
    // schema change can't be ruled out.
    switch (kind) {
    case Kind::create:
    case Kind::alter:
    case Kind::drop:
    case Kind::rename:
    case Kind::otherSchemaChange:
    case Kind::call:
    case Kind::block:
    case Kind::unknown:
        return !explain;
    default:
        return false;
    }
}

bool StatementShape::producesRows() const
{
    // An INSERT, UPDATE or DELETE gives rows only through RETURNING. An explained statement gives
    // its plan, whatever its kind.
    return kind == Kind::read || explain || hasReturning;
}

bool StatementShape::commitsImplicitlyOnMySQL() const
{
    if (explain)
        return false;
    switch (kind) {
    case Kind::create:
    case Kind::drop:
        // `temporary` comes from readObject, which sets it for both CREATE TEMPORARY and DROP
        // TEMPORARY.
        return !temporary;
    case Kind::alter:
    case Kind::rename:
    case Kind::truncate:
    case Kind::otherSchemaChange:
        return true;
    default:
        return false;
    }
}

bool StatementShape::isDataChange() const
{
    // Looks at the main statement's kind alone. A SELECT with a deleting CTE is false here
    // although isWrite is true for it.
    return kind == Kind::insert || kind == Kind::update || kind == Kind::remove || kind == Kind::merge;
}

bool StatementShape::isSweeping() const
{
    if (explain)
        return false;
    switch (kind) {
    case Kind::update:
    case Kind::remove:
        return !hasWhere;
    case Kind::truncate:
        return true;
    case Kind::drop:
        // Compares with the upper-cased word from readObject, so DROP VIEW, DROP INDEX and the
        // other kinds aren't sweeping.
        return objectKind == QLatin1String("TABLE") || objectKind == QLatin1String("SCHEMA") ||
               objectKind == QLatin1String("DATABASE");
    default:
        return false;
    }
}

} // namespace Tabulon
