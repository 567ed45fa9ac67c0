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
    const SqlCatalog::Table* resolve(const SqlCompletionContext& context, const QString& nameOrAlias) const;

    SqlLexer m_lexer;
    SqlCatalog m_catalog;
};

} // namespace Tabulon
