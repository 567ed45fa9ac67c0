// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tabledesign.h"

#include "core/sqllexer.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace Tabulon {

namespace {

// "GENERATED ALWAYS AS (expr) STORED" as the server catalogs spell a computed column.
void readGenerated(const QString& text, TableDesign::Column& column)
{
    // The upper-cased copy serves only the comparisons. The identity clause is kept as the server
    // wrote it, and the paren positions below are taken from `text` itself.
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("IDENTITY")) || upper == QLatin1String("AUTOINCREMENT") ||
        upper == QLatin1String("AUTO_INCREMENT")) {
        column.identity = text;
        return;
    }
    // Text that doesn't end in VIRTUAL counts as stored, including text that names neither form.
    column.generated = upper.endsWith(QLatin1String("VIRTUAL")) ? TableDesign::Generated::virtualColumn
                                                                : TableDesign::Generated::stored;
    // First "(" to last ")", so parens inside the expression stay in it: "GENERATED ALWAYS AS
    // (price * (1 + tax)) STORED" gives "price * (1 + tax)". Without such a pair the expression is
    // left unset.
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (open >= 0 && close > open)
        column.generatedExpression = text.mid(open + 1, close - open - 1);
}

// The pieces of a parenthesised list in SQLite's DDL, split at its top-level commas: `open` is the index
// of the "(" among the tokens of `sql` without white space and comments.
QStringList listPieces(const QString& sql, const QList<SqlToken>& tokens, qsizetype open)
{
    // `open` must be a valid index. The loop starts on that "(" itself, which raises the depth to
    // 1, so only commas at depth 1 split: "(a, round(b, 2), c)" gives "a", "round(b, 2)" and "c".
    // Pieces are cut from `sql`, so they keep their inner white space and comments.
    QStringList pieces;
    int depth = 0;
    qsizetype from = tokens[open].end();
    for (qsizetype index = open; index < tokens.size(); ++index) {
        const QStringView mark = QStringView(sql).mid(tokens[index].start, tokens[index].length);
        if (tokens[index].kind != SqlToken::Kind::punctuation)
            continue;
        if (mark == QLatin1String("(")) {
            ++depth;
        } else if (mark == QLatin1String(")") && --depth == 0) {
            pieces.append(sql.mid(from, tokens[index].start - from).trimmed());
            return pieces;
        } else if (mark == QLatin1String(",") && depth == 1) {
            pieces.append(sql.mid(from, tokens[index].start - from).trimmed());
            from = tokens[index].end();
        }
    }
    // The list was never closed. An empty result tells the callers that nothing could be read,
    // whereas "()" gives one empty piece.
    return {};
}

// The tokens hold positions in this very `sql`, so they can be used only together with the same
// string.
QList<SqlToken> significant(const SqlLexer& lexer, const QString& sql)
{
    QList<SqlToken> tokens = lexer.tokens(sql);
    tokens.removeIf([](const SqlToken& token) { return token.isTrivia(); });
    return tokens;
}

// Ignores case, and a quoted identifier never matches because its token has another kind.
bool isWord(const QString& sql, const SqlToken& token, QLatin1StringView word)
{
    return token.kind == SqlToken::Kind::word &&
           QStringView(sql).mid(token.start, token.length).compare(word, Qt::CaseInsensitive) == 0;
}

bool isMark(const QString& sql, const SqlToken& token, QLatin1StringView mark)
{
    return token.kind == SqlToken::Kind::punctuation &&
           QStringView(sql).mid(token.start, token.length) == mark;
}

// SQLite's catalog keeps an index's expressions only in its CREATE INDEX: the keys as written there.
QStringList sqliteIndexKeys(const QString& definition)
{
    // For CREATE INDEX i ON t (a, lower(b) DESC) WHERE a > 0 the result is "a" and "lower(b)
    // DESC". The first ON decides and listPieces stops at the matching paren, so the WHERE part is
    // never looked at.
    const QList<SqlToken> tokens = significant(SqlLexer(DatabaseKind::sqlite), definition);
    for (qsizetype index = 0; index + 2 < tokens.size(); ++index) {
        if (isWord(definition, tokens[index], QLatin1StringView("ON"))) {
            // Two past ON is the "(" for a plain table name. With ON s.t it is the dot, and the
            // loop below walks on to the paren.
            qsizetype open = index + 2;
            // A schema before the table's name: ON s.t (...)
            while (open < tokens.size() && !isMark(definition, tokens[open], QLatin1StringView("(")))
                ++open;
            return open < tokens.size() ? listPieces(definition, tokens, open) : QStringList();
        }
    }
    return {};
}

// And a computed column's expression only in its CREATE TABLE: "name type ... AS (expression)".
QHash<QString, QString> sqliteGeneratedExpressions(const QString& ddl)
{
    QHash<QString, QString> expressions;
    const SqlLexer lexer(DatabaseKind::sqlite);
    const QList<SqlToken> tokens = significant(lexer, ddl);
    // The first "(" outside quotes opens the column list. A quoted table name with a paren in it
    // is a single token and doesn't count.
    qsizetype open = 0;
    while (open < tokens.size() && !isMark(ddl, tokens[open], QLatin1StringView("(")))
        ++open;
    if (open >= tokens.size())
        return expressions;
    for (const QString& piece : listPieces(ddl, tokens, open)) {
        // Each piece is tokenised again because listPieces returns text, and the positions in
        // `tokens` belong to the whole DDL.
        const QList<SqlToken> parts = significant(lexer, piece);
        if (parts.isEmpty())
            continue;
        // Starts at 1 because the first token is the column's name. AS must be followed directly
        // by "(", which leaves out CAST(a AS INTEGER). "total INT AS (a * 2)" is stored as total
        // with "a * 2".
        for (qsizetype index = 1; index + 1 < parts.size(); ++index) {
            if (isWord(piece, parts[index], QLatin1StringView("AS")) &&
                isMark(piece, parts[index + 1], QLatin1StringView("("))) {
                const QStringList inside = listPieces(piece, parts, index + 1);
                // More or fewer than one piece isn't a single expression, so the column is left
                // out and fromStructure gets an empty string for it.
                if (inside.size() == 1)
                    expressions.insert(lexer.identifierText(piece, parts[0]), inside.first());
                break;
            }
        }
    }
    return expressions;
}

} // namespace

// Builds the editable design from what the server described. Every column starts with originalName
// equal to name; a later rename changes only the name, and compareDesigns pairs the columns by
// originalName.
TableDesign TableDesign::fromStructure(const TableStructure& structure, DatabaseKind kind)
{
    TableDesign design;
    design.table = structure.table;
    // Columns come in table order, which needn't be the key's order, so positions are collected
    // first and sorted. For PRIMARY KEY (b, a) the pairs (2, a), (1, b) become b, a. A position of
    // 0 means the column isn't in the key.
    QList<QPair<int, QString>> key;
    const QHash<QString, QString> sqliteExpressions =
        kind == DatabaseKind::sqlite ? sqliteGeneratedExpressions(structure.ddl) : QHash<QString, QString>();
    for (const TableStructure::Column& described : structure.columns) {
        Column column;
        column.originalName = described.name;
        column.name = described.name;
        column.type = described.type;
        column.isNullable = described.isNullable;
        column.defaultExpression = described.defaultValue;
        // MariaDB writes a column without a default as defaulting to NULL, which is the same thing.
        if (kind == DatabaseKind::mysql && column.defaultExpression &&
            column.defaultExpression->compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
            column.defaultExpression.reset();
        if (!described.generated.isEmpty())
            readGenerated(described.generated, column);
        // Runs after readGenerated, which decides whether the column is computed at all, and
        // replaces whatever expression it found with the one from the DDL.
        if (kind == DatabaseKind::sqlite && column.generated != Generated::none)
            column.generatedExpression = sqliteExpressions.value(described.name);
        column.collation = described.collation;
        column.comment = described.comment;
        if (described.primaryKeyPosition > 0)
            key.append({described.primaryKeyPosition, described.name});
        design.columns.append(column);
    }
    std::sort(key.begin(), key.end());
    for (const auto& [position, name] : key)
        design.primaryKey.append(name);

    for (const TableStructure::Index& described : structure.indexes) {
        // The key's columns are already known from the column positions, so its index must not
        // appear a second time among design.indexes.
        if (described.isPrimary) {
            if (kind == DatabaseKind::postgresql)
                design.primaryKeyName = described.name;
            continue;
        }
        // A unique constraint is kept as name and columns only, so one with a predicate or
        // expressions goes on to the index list, which can hold them.
        if (described.isConstraint && described.isUnique && described.predicate.isEmpty() &&
            !described.hasExpressions) {
            // SQLite names a constraint's index itself; the constraint has no name of its own.
            design.uniques.append(
                {kind == DatabaseKind::sqlite ? QString() : described.name, described.columns});
            continue;
        }
        QStringList keys = described.columns;
        if (kind == DatabaseKind::sqlite && described.hasExpressions) {
            const QStringList written = sqliteIndexKeys(described.definition);
            // The written keys are used only if there are as many as the catalog reports.
            // Otherwise the DDL wasn't read as expected and the catalog's columns stay.
            if (written.size() == keys.size())
                keys = written;
        }
        design.indexes.append(
            {described.name, keys, described.hasExpressions, described.isUnique, described.predicate});
    }
    for (const TableStructure::Check& check : structure.checks)
        design.checks.append({check.name, check.expression});
    for (const TableStructure::ForeignKey& described : structure.foreignKeys)
        design.foreignKeys.append({described.name, described.columns, described.referencedTable,
                                   described.referencedColumns, described.onUpdate, described.onDelete});
    return design;
}

// Finds a column by its current name, with exact case. The pointer leads into `columns` and is no
// longer valid once that list changes or the design goes away.
const TableDesign::Column* TableDesign::column(const QString& name) const
{
    for (const Column& candidate : columns) {
        if (candidate.name == name)
            return &candidate;
    }
    return nullptr;
}

const TableDesign::Column* TableDesign::originalColumn(const QString& originalName) const
{
    // An empty original name marks a column that has no counterpart. Without this check, such a
    // column would be paired with another unnamed one and not reported as added.
    if (originalName.isEmpty())
        return nullptr;
    for (const Column& candidate : columns) {
        if (candidate.originalName == originalName)
            return &candidate;
    }
    return nullptr;
}

bool TableDesignDifference::isEmpty() const
{
    // A new member of the difference must be added here as well, or a design with only that change
    // would pass as unchanged.
    return addedColumns.isEmpty() && droppedColumns.isEmpty() && renamedColumns.isEmpty() &&
           changedColumns.isEmpty() && !reordered && !primaryKeyChanged && droppedConstraints.isEmpty() &&
           addedConstraints.isEmpty() && droppedIndexes.isEmpty() && addedIndexes.isEmpty() &&
           !commentChanged;
}

namespace {

// An unnamed constraint is shown by its content, for example "UNIQUE (a, b)". compareLists picks
// the overload for its item type.
QString constraintLabel(const TableDesign::Unique& unique)
{
    return unique.name.isEmpty()
               ? QStringLiteral("UNIQUE (%1)").arg(unique.columns.join(QStringLiteral(", ")))
               : unique.name;
}
QString constraintLabel(const TableDesign::Check& check)
{
    return check.name.isEmpty() ? QStringLiteral("CHECK (%1)").arg(check.expression) : check.name;
}
QString constraintLabel(const TableDesign::ForeignKey& key)
{
    return key.name.isEmpty() ? QStringLiteral("FOREIGN KEY (%1)").arg(key.columns.join(QStringLiteral(", ")))
                              : key.name;
}

// Items are compared whole and their order in the list doesn't matter. A check c whose expression
// was edited equals nothing on the other side, so c is listed both as dropped and as added.
template <typename Item>
void compareLists(const QList<Item>& before, const QList<Item>& after, QStringList& dropped,
                  QStringList& added)
{
    for (const Item& item : before) {
        if (!after.contains(item))
            dropped.append(constraintLabel(item));
    }
    for (const Item& item : after) {
        if (!before.contains(item))
            added.append(constraintLabel(item));
    }
}

} // namespace

// Pairs columns by originalName, so each column in `before` needs one; a column there with an
// empty originalName would be reported as dropped. Constraints and indexes are compared by value.
TableDesignDifference compareDesigns(const TableDesign& before, const TableDesign& after)
{
    TableDesignDifference difference;
    QStringList keptOrderBefore;
    for (const TableDesign::Column& old : before.columns) {
        const TableDesign::Column* now = after.originalColumn(old.originalName);
        if (!now) {
            difference.droppedColumns.append(old.name);
            continue;
        }
        keptOrderBefore.append(old.originalName);
        if (now->name != old.name)
            difference.renamedColumns.append({old.name, now->name});
        // The name is set back on a copy before comparing, so a pure rename is listed only under
        // renamedColumns. A column that is renamed and also gets a new type appears in both lists,
        // here under its new name.
        TableDesign::Column renamed = *now;
        renamed.name = old.name;
        if (!(renamed == old))
            difference.changedColumns.append(now->name);
    }
    QStringList keptOrderAfter;
    for (const TableDesign::Column& now : after.columns) {
        if (!before.originalColumn(now.originalName))
            difference.addedColumns.append(now.name);
        else
            keptOrderAfter.append(now.originalName);
    }
    // Only columns present on both sides count, so adding or dropping one isn't a reorder. From a,
    // b, c to b, x, c both lists are b, c; from a, b, c to c, b they are b, c and c, b.
    difference.reordered = keptOrderBefore != keptOrderAfter;
    // Compares ordered lists of names, so a key changed from (a, b) to (b, a) counts as changed.
    difference.primaryKeyChanged = before.primaryKey != after.primaryKey;
    compareLists(before.uniques, after.uniques, difference.droppedConstraints, difference.addedConstraints);
    compareLists(before.checks, after.checks, difference.droppedConstraints, difference.addedConstraints);
    compareLists(before.foreignKeys, after.foreignKeys, difference.droppedConstraints,
                 difference.addedConstraints);
    // As with constraints, an index altered under the same name shows up in both lists.
    for (const TableDesign::Index& index : before.indexes) {
        if (!after.indexes.contains(index))
            difference.droppedIndexes.append(index.name);
    }
    for (const TableDesign::Index& index : after.indexes) {
        if (!before.indexes.contains(index))
            difference.addedIndexes.append(index.name);
    }
    difference.commentChanged = before.comment != after.comment;
    return difference;
}

} // namespace Tabulon
