// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/databasekind.h"

#include <QString>

namespace Tabulon {

struct SqlFormatOptions {
    enum class KeywordCase { upper, lower, asWritten };
    KeywordCase keywordCase = KeywordCase::upper;
    int indent = 4;
};

// Lays a script out for reading: each clause on its own line, lists of more than one item one item a
// line, subqueries indented, one blank line between statements.
//
// It changes nothing but white space and the case of keywords, so the result holds the same tokens as
// the text it was given and means the same: strings, quoted names, numbers, comments and operators are
// copied as they stand, two tokens that touched still touch (a line break is only put after a comma,
// inside a subquery's parentheses or between a word and what follows it), and a keyword's case is only
// changed where the dialect can't read that word as a case-sensitive name (MySQL table names and aliases
// can be: there only reserved words are recased). Statements with a body of their own (functions,
// procedures, triggers, DO blocks) are kept as written. Formatting its own output changes nothing.
class SqlFormatter {
public:
    explicit SqlFormatter(DatabaseKind dialect, SqlFormatOptions options = {});

    QString format(const QString& text) const;

private:
    DatabaseKind m_dialect;
    SqlFormatOptions m_options;
};

} // namespace Tabulon
