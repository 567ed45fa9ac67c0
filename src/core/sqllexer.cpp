/*
 * Cuts SQL text into tokens by the rules of MySQL, PostgreSQL or SQLite and groups the tokens into
 * statements. Scanning rests on scanToken, which reads one token and returns the index where the
 * next begins, so callers loop until they reach the end of the text. splitPieces runs that loop,
 * asks a BodyTracker whether a semicolon really ends the statement, and hands each finished piece
 * to a visitor; the statement lookups differ only in the visitor they pass. The remaining methods
 * work on the tokens themselves. A scan carries no state from one token to the next, so it must
 * start on a token boundary.
 */
#include "core/sqllexer.h"

#include <algorithm>

namespace Tabulon {

namespace {

using Kind = SqlToken::Kind;

bool isWordStart(QChar c)
{
    // Everything from 0x80 up counts as part of a name, which includes both halves of a surrogate
    // pair, so a character outside the basic plane never splits a word.
    return c.isLetter() || c == QLatin1Char('_') || c.unicode() >= 0x80;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
}

QChar at(const QString& text, qsizetype i)
{
    // Past the end this gives a null QChar, which matches none of the characters compared against,
    // so callers can look ahead without a bounds check of their own.
    return i < text.size() ? text.at(i) : QChar();
}

// The end of a quoted run that opened at `i`: a doubled closing mark stays inside, and with
// `backslashEscapes` a backslash takes the next character along. Sets `closed` when the mark was found.
qsizetype skipQuoted(const QString& text, qsizetype i, QChar close, bool backslashEscapes, bool& closed)
{
    // `i` enters on the opening mark and the result is the index just past the closing one. For
    // 'it''s' the mark at 3 is followed by another at 4, so both are skipped, and the one at 6
    // closes the run with a result of 7.
    for (++i; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (backslashEscapes && c == QLatin1Char('\\')) {
            // A backslash as the last character pushes `i` beyond the text; the loop then stops
            // and the run is reported as not closed, ending at the text's size.
            ++i;
        } else if (c == close) {
            if (at(text, i + 1) == close) {
                ++i;
            } else {
                closed = true;
                return i + 1;
            }
        }
    }
    closed = false;
    return text.size();
}

bool equalsWord(const QString& text, const SqlToken& token, QLatin1String word)
{
    // Only bare words match, so a quoted name spelled like a keyword is never taken for one. The
    // length test comes first and spares the comparison in most cases.
    return token.kind == Kind::word && token.length == word.size() &&
           QStringView(text).mid(token.start, token.length).compare(word, Qt::CaseInsensitive) == 0;
}

// Follows a statement's words to tell where it may end: a ";" inside the body of a trigger or a stored
// program (BEGIN ... END) belongs to the body.
class BodyTracker {
public:
    // Keeps a reference to the text, which must outlive the tracker.
    BodyTracker(DatabaseKind dialect, const QString& text)
        : m_dialect(dialect)
        , m_text(text)
    {}

    bool canEndHere() const { return m_depth == 0; }

    void reset()
    {
        m_depth = 0;
        m_words = 0;
        m_create = false;
        m_routine = false;
        m_pendingEnd = false;
        m_pendingBegin = false;
    }

    // Has to be given each word of the statement in order, since the first decides whether it is a
    // CREATE at all and the count limits where the routine keyword may stand.
    void word(const SqlToken& token)
    {
        ++m_words;
        if (m_words == 1) {
            m_create = equalsWord(m_text, token, QLatin1String("CREATE"));
            return;
        }
        // END IF, END LOOP, END WHILE and END REPEAT close blocks that were never counted.
        if (m_pendingEnd) {
            // In MySQL the meaning of END depends on the next token, so the depth is settled here,
            // one word late. After a word other than these four the block is closed and the word
            // itself is still examined below: in END END the second one is an END of its own.
            m_pendingEnd = false;
            if (!(equalsWord(m_text, token, QLatin1String("IF")) ||
                  equalsWord(m_text, token, QLatin1String("LOOP")) ||
                  equalsWord(m_text, token, QLatin1String("WHILE")) ||
                  equalsWord(m_text, token, QLatin1String("REPEAT"))))
                --m_depth;
            else
                return;
        }
        if (m_pendingBegin) {
            m_pendingBegin = false;
            if (equalsWord(m_text, token, QLatin1String("ATOMIC")))
                ++m_depth;
        }
        if (!m_create)
            return;
        // The object type has to come among the first eight words, which leaves room for
        // modifiers, as in CREATE OR REPLACE FUNCTION, where it is the fourth. A TRIGGER or
        // FUNCTION further on doesn't turn another CREATE into a routine.
        if (!m_routine && m_words <= 8 && isRoutineWord(token)) {
            m_routine = true;
            return;
        }
        if (!m_routine)
            return;
        if (equalsWord(m_text, token, QLatin1String("BEGIN"))) {
            if (m_dialect == DatabaseKind::postgresql)
                m_pendingBegin = true; // only BEGIN ATOMIC opens a body
            else
                ++m_depth;
        } else if (m_depth > 0 && equalsWord(m_text, token, QLatin1String("CASE"))) {
            // A CASE expression also finishes with END, so it must be counted, or its END would
            // close the surrounding BEGIN too early.
            ++m_depth;
        } else if (m_depth > 0 && equalsWord(m_text, token, QLatin1String("END"))) {
            if (m_dialect == DatabaseKind::mysql)
                m_pendingEnd = true;
            else
                --m_depth;
        }
    }

    // Any other significant token: an END that is not followed by a word closes its block.
    void other()
    {
        if (m_pendingEnd) {
            m_pendingEnd = false;
            // Can't go below zero: an END is only left pending while the depth is above zero, and
            // the very next significant token settles it.
            --m_depth;
        }
        m_pendingBegin = false;
    }

private:
    bool isRoutineWord(const SqlToken& token) const
    {
        switch (m_dialect) {
        case DatabaseKind::sqlite:
            // SQLite has no stored procedures or functions in SQL, so a trigger is the one
            // statement there that holds others.
            return equalsWord(m_text, token, QLatin1String("TRIGGER"));
        case DatabaseKind::mysql:
            return equalsWord(m_text, token, QLatin1String("TRIGGER")) ||
                   equalsWord(m_text, token, QLatin1String("PROCEDURE")) ||
                   equalsWord(m_text, token, QLatin1String("FUNCTION")) ||
                   equalsWord(m_text, token, QLatin1String("EVENT"));
        case DatabaseKind::postgresql:
            return equalsWord(m_text, token, QLatin1String("FUNCTION")) ||
                   equalsWord(m_text, token, QLatin1String("PROCEDURE"));
        }
        return false;
    }

    DatabaseKind m_dialect;
    const QString& m_text;
    int m_depth = 0;
    int m_words = 0;
    bool m_create = false;
    bool m_routine = false;
    bool m_pendingEnd = false;
    bool m_pendingBegin = false;
};

} // namespace

SqlLexer::SqlLexer(DatabaseKind dialect)
    : m_dialect(dialect)
{}

// Needs `i` to be inside the text. The token is always at least one character long, so a caller's
// loop always advances. The order of the branches matters: white space is tested before words
// because a no-break space would pass for a word start, and E'...' before words because E is a
// letter.
qsizetype SqlLexer::scanToken(const QString& text, qsizetype i, SqlToken& token) const
{
    const bool mysql = m_dialect == DatabaseKind::mysql;
    const bool postgresql = m_dialect == DatabaseKind::postgresql;
    const bool sqlite = m_dialect == DatabaseKind::sqlite;
    const QChar c = text.at(i);
    const QChar next = at(text, i + 1);
    // What no branch below claims stays a single punctuation character, so an operator such as <=
    // comes out as two touching tokens.
    token = SqlToken{Kind::punctuation, i, 1, false};
    qsizetype end = i + 1;
    bool closed = true;

    if (c.isSpace()) {
        token.kind = Kind::whitespace;
        while (end < text.size() && text.at(end).isSpace())
            ++end;
    } else if ((c == QLatin1Char('-') && next == QLatin1Char('-') &&
                (!mysql || i + 2 >= text.size() || text.at(i + 2).isSpace() ||
                 text.at(i + 2).unicode() < 32)) ||
               (mysql && c == QLatin1Char('#'))) {
        // MySQL takes -- for a comment only when white space, a control character or the end of
        // the text follows: 5--1 stays a number, two minus signs and a number.
        token.kind = Kind::lineComment;
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), i);
        // The line break is left out of the comment and becomes the start of the next white space
        // token.
        end = lineEnd < 0 ? text.size() : lineEnd;
    } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
        token.kind = Kind::blockComment;
        int depth = 1;
        end = i + 2;
        closed = false;
        while (end < text.size()) {
            if (postgresql && text.at(end) == QLatin1Char('/') && at(text, end + 1) == QLatin1Char('*')) {
                ++depth;
                end += 2;
            } else if (text.at(end) == QLatin1Char('*') && at(text, end + 1) == QLatin1Char('/')) {
                end += 2;
                if (--depth == 0) {
                    closed = true;
                    break;
                }
            } else {
                ++end;
            }
        }
    } else if (c == QLatin1Char('\'')) {
        token.kind = Kind::string;
        end = skipQuoted(text, i, c, mysql, closed);
    } else if (c == QLatin1Char('"')) {
        // Double quotes hold a string in MySQL and a name elsewhere. Backslash escapes go with the
        // dialect too, so outside MySQL a backslash before the closing mark does not keep the run
        // open.
        token.kind = mysql ? Kind::string : Kind::quotedIdentifier;
        end = skipQuoted(text, i, c, mysql, closed);
    } else if (c == QLatin1Char('`') && !postgresql) {
        token.kind = Kind::quotedIdentifier;
        end = skipQuoted(text, i, c, false, closed);
    } else if (c == QLatin1Char('[') && sqlite) {
        token.kind = Kind::quotedIdentifier;
        // Brackets have no doubled form: the first ] ends the name.
        const qsizetype close = text.indexOf(QLatin1Char(']'), i + 1);
        closed = close >= 0;
        end = closed ? close + 1 : text.size();
    } else if (postgresql && (c == QLatin1Char('E') || c == QLatin1Char('e')) && next == QLatin1Char('\'')) {
        // E'...' takes backslash escapes; the prefix belongs to the string.
        token.kind = Kind::string;
        // The quote is at i + 1, so the skip starts there, while the token itself starts at the E.
        end = skipQuoted(text, i + 1, next, true, closed);
    } else if (isWordStart(c)) {
        token.kind = Kind::word;
        while (end < text.size() && isWordChar(text.at(end)))
            ++end;
    } else if (c.isDigit() || (c == QLatin1Char('.') && next.isDigit())) {
        token.kind = Kind::number;
        while (end < text.size()) {
            const QChar d = text.at(end);
            // A sign belongs to the number only between an exponent letter and a digit, so 1e+5 is
            // one token. In hexadecimal E is a digit, so 0x1E+5 is 0x1E, a plus and 5.
            if ((d == QLatin1Char('+') || d == QLatin1Char('-')) &&
                (text.at(end - 1) == QLatin1Char('e') || text.at(end - 1) == QLatin1Char('E')) &&
                at(text, end + 1).isDigit() &&
                !text.mid(i, 2).startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
                end += 2;
            else if (d.isLetterOrNumber() || d == QLatin1Char('.') || d == QLatin1Char('_'))
                ++end;
            else
                break;
        }
    } else if (c == QLatin1Char('$')) {
        if (postgresql && next.isDigit()) {
            token.kind = Kind::parameter;
            while (end < text.size() && text.at(end).isDigit())
                ++end;
        } else if (postgresql) {
            // $tag$ ... $tag$, the tag empty or a name that does not start with a digit.
            qsizetype tagEnd = i + 1;
            while (tagEnd < text.size() &&
                   (text.at(tagEnd).isLetterOrNumber() || text.at(tagEnd) == QLatin1Char('_')))
                ++tagEnd;
            // Without a second $ this is no dollar quote and the first $ stays plain punctuation.
            if (at(text, tagEnd) == QLatin1Char('$')) {
                token.kind = Kind::dollarQuoted;
                // The tag includes both its $ marks, so the search finds the whole closing mark.
                // In $a$x$a$ the tag is $a$, the search from 3 finds it at 4, and the token ends
                // at 7.
                const QStringView tag = QStringView(text).mid(i, tagEnd - i + 1);
                const qsizetype close = text.indexOf(tag, tagEnd + 1);
                closed = close >= 0;
                end = closed ? close + tag.size() : text.size();
            }
        } else if (sqlite && isWordStart(next)) {
            token.kind = Kind::parameter;
            while (end < text.size() && isWordChar(text.at(end)))
                ++end;
        }
    } else if (c == QLatin1Char(';')) {
        token.kind = Kind::semicolon;
    } else if (c == QLatin1Char('?') && !postgresql) {
        // A question mark may carry a number, as in ?1. In PostgreSQL it can be an operator, so
        // there it is left as punctuation.
        token.kind = Kind::parameter;
        while (end < text.size() && text.at(end).isDigit())
            ++end;
    } else if ((c == QLatin1Char(':') && sqlite && isWordStart(next)) ||
               (c == QLatin1Char('@') && !postgresql && (isWordStart(next) || next == QLatin1Char('@')))) {
        token.kind = Kind::parameter;
        while (end < text.size() && (isWordChar(text.at(end)) || text.at(end) == QLatin1Char('@')))
            ++end;
    }
    token.length = end - i;
    token.unterminated = !closed;
    return end;
}

// The tokens cover the text without gaps, white space and comments included, each starting where
// the one before ended. tokenBefore relies on that order.
QList<SqlToken> SqlLexer::tokens(const QString& text) const
{
    QList<SqlToken> result;
    qsizetype i = 0;
    SqlToken token;
    while (i < text.size()) {
        i = scanToken(text, i, token);
        result.append(token);
    }
    return result;
}

namespace {

// `hasSignificant` tells a piece holding a statement from one with nothing but trivia, for which
// finish sets an empty range.
struct Piece {
    SqlStatement statement;
    bool hasSignificant = false;
};

} // namespace

// Splits into pieces, each ended by a ";" outside strings, comments and bodies (or by the text's end).
// `visit(piece)` returns false to stop.
template <typename Visit, typename Scan>
static void splitPieces(DatabaseKind dialect, const QString& text, Visit visit, Scan scan)
{
    // Pieces lie end to end: the first starts at 0, each later one at the end of the one before.
    // "SELECT 1; " gives the piece 0 to 9, with its statement from 0 to 8 leaving out the
    // semicolon, and then an empty piece from 9 to 10.
    BodyTracker body(dialect, text);
    Piece piece;
    piece.statement.pieceStart = 0;
    qsizetype i = 0;
    SqlToken token;
    const auto finish = [&](qsizetype pieceEnd) {
        piece.statement.pieceEnd = pieceEnd;
        if (!piece.hasSignificant)
            piece.statement.start = piece.statement.end = pieceEnd;
        const bool more = visit(piece.statement);
        piece = Piece();
        piece.statement.pieceStart = pieceEnd;
        // The tracker judges one statement at a time, so without this the next one's first word
        // would not be recognized as such.
        body.reset();
        return more;
    };
    while (i < text.size()) {
        i = scan(i, token);
        if (token.isTrivia())
            continue;
        if (token.kind == Kind::semicolon)
            body.other(); // settles an END just before it
        if (token.kind == Kind::semicolon && body.canEndHere()) {
            if (!finish(token.end()))
                return;
            continue;
        }
        if (!piece.hasSignificant) {
            piece.hasSignificant = true;
            piece.statement.start = token.start;
        }
        // Moves along with each significant token, so trailing comments and white space stay
        // outside the statement. A semicolon inside a body reaches this line as well and is part
        // of the statement.
        piece.statement.end = token.end();
        if (token.kind == Kind::word)
            body.word(token);
        else if (token.kind != Kind::semicolon)
            body.other();
    }
    // The stretch after the last ";" is a piece too, even an empty one: a caret there starts a statement.
    finish(text.size());
}

QList<SqlStatement> SqlLexer::statements(const QString& text) const
{
    QList<SqlStatement> result;
    const auto scan = [&](qsizetype i, SqlToken& token) { return scanToken(text, i, token); };
    splitPieces(
        m_dialect, text,
        [&](const SqlStatement& statement) {
            if (!statement.isEmpty())
                result.append(statement);
            return true;
        },
        scan);
    return result;
}

// Finds the statement a caret belongs to, leaning towards the one before it. Gives nothing when
// the text has no statement or the position lies outside the text.
std::optional<SqlStatement> SqlLexer::statementAt(const QString& text, qsizetype position) const
{
    std::optional<SqlStatement> before;
    std::optional<SqlStatement> found;
    bool inEmptyPiece = false;
    const auto scan = [&](qsizetype i, SqlToken& token) { return scanToken(text, i, token); };
    splitPieces(
        m_dialect, text,
        [&](const SqlStatement& statement) {
            if (inEmptyPiece) {
                // The caret sat between statements and none came before: take the next one.
                if (statement.isEmpty())
                    return true;
                found = statement;
                return false;
            }
            // Both ends count, and the first piece that holds the position wins. In "a;b" position
            // 2 ends one piece and starts the next, and the answer is a.
            const bool holds = statement.pieceStart <= position && position <= statement.pieceEnd;
            if (!holds) {
                if (!statement.isEmpty())
                    before = statement;
                return true;
            }
            if (!statement.isEmpty()) {
                // White space after a ";" on the same line still belongs to the statement it ends.
                const bool sameLineAsBefore = before && position < statement.start &&
                                              !QStringView(text)
                                                   .mid(statement.pieceStart, position - statement.pieceStart)
                                                   .contains(QLatin1Char('\n'));
                found = sameLineAsBefore ? before : statement;
                return false;
            }
            // In a stretch without a statement, such as blank lines after the last semicolon, the
            // nearest statement before it is taken, however many lines lie between.
            if (before) {
                found = before;
                return false;
            }
            inEmptyPiece = true;
            return true;
        },
        scan);
    return found;
}

// Unlike statementAt, this gives a position on a border to the later piece, so in "a;b" position 2
// yields b, and the result may be an empty piece. A position at or past the end yields the last
// piece, as each visited piece overwrites `found`; at least one is visited even for empty text.
SqlStatement SqlLexer::pieceAt(const QString& text, qsizetype position) const
{
    SqlStatement found;
    const auto scan = [&](qsizetype i, SqlToken& token) { return scanToken(text, i, token); };
    splitPieces(
        m_dialect, text,
        [&](const SqlStatement& statement) {
            found = statement;
            return !(position < statement.pieceEnd);
        },
        scan);
    return found;
}

std::optional<SqlToken> SqlLexer::tokenBefore(const QList<SqlToken>& tokens, qsizetype position)
{
    // Finds the first token ending at or after the position, that is, the one the position is
    // inside or just behind. In "ab cd" position 2 gives ab and position 3 the space. The list
    // must be in text order for the binary search to work.
    const auto it = std::lower_bound(tokens.cbegin(), tokens.cend(), position,
                                     [](const SqlToken& token, qsizetype p) { return token.end() < p; });
    // Position 0 has nothing before it, and a position past the last token matches none.
    if (it == tokens.cend() || it->start >= position)
        return std::nullopt;
    return *it;
}

// Looks at the first word and at what follows the first semicolon. Line comments may come before
// SELECT, but a block comment there fails the test, and so does a comment after the semicolon.
bool SqlLexer::isSingleSelect(const QString& text) const
{
    qsizetype i = 0;
    SqlToken token;
    bool first = true;
    bool ended = false;
    while (i < text.size()) {
        i = scanToken(text, i, token);
        if (token.kind == Kind::whitespace)
            continue;
        if (ended)
            return false; // anything but white space after the ";"
        if (first) {
            if (token.kind == Kind::lineComment)
                continue;
            if (!equalsWord(text, token, QLatin1String("SELECT")))
                return false;
            first = false;
        } else if (token.kind == Kind::semicolon) {
            ended = true;
        }
    }
    // Still set when the text held only white space and line comments, which is not a SELECT.
    return !first;
}

QString SqlLexer::leadingKeyword(const QString& text) const
{
    qsizetype i = 0;
    SqlToken token;
    while (i < text.size()) {
        i = scanToken(text, i, token);
        if (token.isTrivia())
            continue;
        // The first significant token decides alone: a statement opening with a parenthesis or a
        // quoted name gives an empty string.
        return token.kind == Kind::word ? text.mid(token.start, token.length).toUpper() : QString();
    }
    return {};
}

// Judges by keywords alone and never reads the values. Quoted names and strings add no words, so a
// string containing PASSWORD does not count.
bool SqlLexer::carriesSecret(const QString& statement) const
{
    // The statement's words in order, each with its place among the significant tokens, so that two
    // keywords count as one phrase only when nothing stands between them (IDENTIFIED 'x' BY is not one).
    QStringList words;
    QList<qsizetype> wordIndexes; // each word's index among the statement's significant tokens
    qsizetype index = 0;
    qsizetype i = 0;
    SqlToken token;
    while (i < statement.size()) {
        i = scanToken(statement, i, token);
        if (token.isTrivia())
            continue;
        if (token.kind == Kind::word) {
            words.append(statement.mid(token.start, token.length).toUpper());
            wordIndexes.append(index);
        }
        // Advances for each significant token, word or not, which is what leaves a gap in
        // `wordIndexes` where something stands between two words.
        ++index;
    }
    const auto isWord = [&](qsizetype at, QLatin1String word) {
        return at < words.size() && words[at] == word;
    };
    // A keyword right after another: the very next significant token.
    const auto follows = [&](qsizetype at) {
        return at + 1 < words.size() && wordIndexes[at + 1] == wordIndexes[at] + 1;
    };
    // This phrase is looked for anywhere in the statement, before the checks that depend on how it
    // starts.
    for (qsizetype at = 0; at < words.size(); ++at) {
        if (words[at] == QLatin1String("IDENTIFIED") && follows(at) &&
            (isWord(at + 1, QLatin1String("BY")) || isWord(at + 1, QLatin1String("WITH"))))
            return true;
    }
    // The rules below go by the statement's first word, so it must also be its first significant
    // token. The emptiness test has to come first, because first() needs an element.
    if (words.isEmpty() || wordIndexes.first() != 0)
        return false;
    const QString& first = words.first();
    if (first == QLatin1String("SET"))
        return follows(0) && isWord(1, QLatin1String("PASSWORD"));
    if (first == QLatin1String("CREATE") || first == QLatin1String("ALTER")) {
        if (!follows(0) || !(isWord(1, QLatin1String("USER")) || isWord(1, QLatin1String("ROLE")) ||
                             isWord(1, QLatin1String("SERVER"))))
            return false;
        // The option can come after a name and other options, so its place isn't checked: ALTER
        // USER u WITH PASSWORD 'x' has it as the fifth word.
        return words.contains(QLatin1String("PASSWORD"));
    }
    if (first == QLatin1String("CHANGE"))
        return words.contains(QLatin1String("MASTER_PASSWORD")) ||
               words.contains(QLatin1String("SOURCE_PASSWORD"));
    return false;
}

// Gives the name a quoted identifier stands for; other tokens come back as written, including a
// double-quoted MySQL string with its marks.
QString SqlLexer::identifierText(const QString& text, const SqlToken& token) const
{
    const QString raw = text.mid(token.start, token.length);
    if (token.kind != Kind::quotedIdentifier || raw.isEmpty())
        return raw;
    const QChar open = raw.front();
    const QChar close = open == QLatin1Char('[') ? QLatin1Char(']') : open;
    // An unterminated name has no closing mark to drop, so only the opening one goes; otherwise a
    // name still being typed would lose its last character.
    QString inner = raw.mid(1, token.unterminated ? -1 : raw.size() - 2);
    // Undoes the doubling that skipQuoted let through, so "a""b" becomes a"b. Bracketed names have
    // no such escape.
    if (open != QLatin1Char('['))
        inner.replace(QString(2, close), QString(close));
    return inner;
}

} // namespace Tabulon
