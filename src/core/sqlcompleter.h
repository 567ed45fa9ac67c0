#pragma once

#include "core/sqlcatalog.h"
#include "core/sqllexer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tabulon {

// A table that a statement names, with the alias it gets there.
struct SqlTableReference {
    QString schema; // empty when unqualified
    QString name;
    QString alias; // empty when none
    friend bool operator==(const SqlTableReference&, const SqlTableReference&) = default;
};

// A name the statement lets the caret's scope use as a table, with its columns: a table or view of
// the catalog, a CTE, or a derived table (a sub-query in FROM), under its alias when it has one.
struct SqlScopeTable {
    QString name; // the alias, else the name as written
    QString schema;
    QString table;       // the name as written; empty for a derived table
    QStringList columns; // in order; `*` of a query expanded through the catalog
    TableInfo::Kind kind = TableInfo::Kind::table;
    friend bool operator==(const SqlScopeTable&, const SqlScopeTable&) = default;
};

// What the caret is in the middle of, read from the statement around it.
struct SqlCompletionContext {
    enum class Expecting { nothing, anything, table, column };
    Expecting expecting = Expecting::nothing;
    // The part of a name typed so far (unquoted), and where the text to replace begins (its opening
    // quote included).
    QString prefix;
    qsizetype replaceStart = 0;
    // The typed part opened with a quote: it matches letter case exactly and the name goes in quoted.
    bool quotedPrefix = false;
    // The names before a ".": [table or alias], or [schema], or [schema, table].
    QStringList qualifier;
    // The tables of the statement, in text order (also those after the caret).
    QList<SqlTableReference> tables;
    // The table of an INSERT INTO t (...) column list, when the caret is in it.
    std::optional<SqlTableReference> insertTarget;
    // The tables the caret's scope can use, innermost query first (a sub-query sees the tables of
    // the query around it; a derived table and a CTE's body see only their own).
    QList<SqlScopeTable> scope;
    // The CTEs the caret's query can name, nearest first.
    QList<SqlScopeTable> ctes;
    // The names the caret's query gives its select list, offered in ORDER BY, GROUP BY and HAVING.
    QStringList selectNames;
    bool inSelectNameClause = false;
    // The word before the typed part leads to another keyword (INNER, IS NOT, ORDER, ...).
    bool afterLeadingKeyword = false;
};

struct SqlCompletionItem {
    enum class Kind { column, table, view, schema, keyword, function };
    QString label;      // what the list shows
    QString insertText; // what replaces the typed part: quoted when the name needs it
    Kind kind = Kind::keyword;
    friend bool operator==(const SqlCompletionItem&, const SqlCompletionItem&) = default;
};

// Schema-aware completion for one dialect over one catalog. A plain value; pure functions.
class SqlCompleter {
public:
    SqlCompleter(DatabaseKind dialect, SqlCatalog catalog);

    const SqlCatalog& catalog() const { return m_catalog; }
    DatabaseKind dialect() const { return m_lexer.dialect(); }

    SqlCompletionContext context(const QString& text, qsizetype caret) const;
    // The candidates at the caret, best first: those whose name starts with the typed part (letter case
    // ignored). Empty inside a string, a comment or a number.
    QList<SqlCompletionItem> complete(const QString& text, qsizetype caret) const;
    QList<SqlCompletionItem> complete(const SqlCompletionContext& context) const;

    // A name as it has to be written: bare when it reads back the same, else quoted the dialect's way.
    QString quotedIfNeeded(const QString& name) const;
    QString quotedName(const QString& name) const;

    static const QStringList& keywords(DatabaseKind dialect);
    static const QStringList& functions(DatabaseKind dialect);

private:
    const SqlScopeTable* resolve(const SqlCompletionContext& context, const QString& nameOrAlias) const;
    SqlCompletionContext readContext(const QString& text, qsizetype caret, qsizetype pieceStart,
                                     bool closeOpenQuote) const;

    SqlLexer m_lexer;
    SqlCatalog m_catalog;
};

} // namespace Tabulon
