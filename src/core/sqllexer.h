#pragma once

#include "core/databasekind.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// One piece of SQL text as the dialect reads it. Offsets are in UTF-16 code units of the text.
struct SqlToken {
    enum class Kind {
        whitespace,
        lineComment,
        blockComment,
        string,           // '...', E'...', MySQL "..."
        quotedIdentifier, // "...", `...`, [...]
        dollarQuoted,     // PostgreSQL $tag$...$tag$
        word,             // a bare keyword or name
        number,
        parameter, // ?, :name, $1, @var
        semicolon,
        punctuation,
    };
    Kind kind = Kind::punctuation;
    qsizetype start = 0;
    qsizetype length = 0;
    // A string, quoted name or comment that runs to the end of the text without its closing mark.
    bool unterminated = false;

    qsizetype end() const { return start + length; }
    bool isTrivia() const
    {
        return kind == Kind::whitespace || kind == Kind::lineComment || kind == Kind::blockComment;
    }
    friend bool operator==(const SqlToken&, const SqlToken&) = default;
};

// One statement of a script. `start`/`end` bound its text without the leading and trailing white space
// and comments and without its ";". `pieceStart`/`pieceEnd` bound everything that belongs to it: from
// the end of the previous statement's ";" to the end of its own ";" (or of the text).
struct SqlStatement {
    qsizetype start = 0;
    qsizetype end = 0;
    qsizetype pieceStart = 0;
    qsizetype pieceEnd = 0;

    bool isEmpty() const { return start >= end; }
    QString text(const QString& script) const { return script.mid(start, end - start); }
    friend bool operator==(const SqlStatement&, const SqlStatement&) = default;
};

// The SQL tokenizer of one dialect, and what is built on it: splitting a script into statements, the
// statement under a caret, and the plain tests on a statement's shape.
//
// Dialects: SQLite ('' strings; "", ``, [] names; -- and /* */ comments; CREATE TRIGGER bodies from
// BEGIN to END), MySQL ('' and "" strings with backslash escapes; `` names; "-- ", # and /* */
// comments; BEGIN ... END bodies of stored programs without DELIMITER), PostgreSQL ('' and E'' strings;
// "" names; nested /* */ comments; $tag$ dollar quotes; BEGIN ATOMIC bodies).
//
// A plain value; every function is pure and safe to call from any thread.
class SqlLexer {
public:
    explicit SqlLexer(DatabaseKind dialect);

    DatabaseKind dialect() const { return m_dialect; }

    QList<SqlToken> tokens(const QString& text) const;
    // Every statement in text order, the empty ones (only white space, comments or a lone ";") left out.
    QList<SqlStatement> statements(const QString& text) const;
    // The statement that holds `position`. A caret after a ";" on the same line belongs to the statement
    // that ";" ends; a caret on a blank line before a statement takes that statement; in the blank stretch
    // at the end of the text, the last statement. None when the text holds no statement.
    std::optional<SqlStatement> statementAt(const QString& text, qsizetype position) const;
    // The stretch of text, from one statement-ending ";" to the next, that holds `position`; at a ";"
    // boundary the later one (a caret after a ";" starts a new statement for completion).
    SqlStatement pieceAt(const QString& text, qsizetype position) const;
    // The token that holds the caret at `position`: the one that starts before it and ends at or after
    // it. None at the very start or in an empty text.
    static std::optional<SqlToken> tokenBefore(const QList<SqlToken>& tokens, qsizetype position);

    // Whether the text is one statement: after its leading white space and line comments it begins with
    // the word SELECT, and it has no ";" but an optional one at its very end.
    bool isSingleSelect(const QString& text) const;
    // The first word of the text after white space and comments, upper-cased; empty if none.
    QString leadingKeyword(const QString& text) const;
    // Whether the statement sets a password, read from its keywords (never from strings, names or
    // comments): IDENTIFIED BY or WITH anywhere; SET PASSWORD; PASSWORD in CREATE or ALTER of a USER, a
    // ROLE or a SERVER (ENCRYPTED PASSWORD, a user mapping's options); MASTER_PASSWORD or SOURCE_PASSWORD
    // in CHANGE ... TO. Such a statement is kept out of the history.
    bool carriesSecret(const QString& statement) const;

    // The name in a quoted-identifier or word token, unquoted ("a""b" reads a"b).
    QString identifierText(const QString& text, const SqlToken& token) const;

private:
    qsizetype scanToken(const QString& text, qsizetype i, SqlToken& token) const;

    DatabaseKind m_dialect;
};

} // namespace Tabulon
