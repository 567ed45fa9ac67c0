// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/tabledesign.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace Tabulon {

namespace {

// "GENERATED ALWAYS AS (expr) STORED" as the server catalogs spell a computed column.
void readGenerated(const QString& text, TableDesign::Column& column)
{
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("IDENTITY")) || upper == QLatin1String("AUTOINCREMENT") ||
        upper == QLatin1String("AUTO_INCREMENT")) {
        column.identity = text;
        return;
    }
    column.generated = upper.endsWith(QLatin1String("VIRTUAL")) ? TableDesign::Generated::virtualColumn
                                                                : TableDesign::Generated::stored;
    const qsizetype open = text.indexOf(QLatin1Char('('));
    const qsizetype close = text.lastIndexOf(QLatin1Char(')'));
    if (open >= 0 && close > open)
        column.generatedExpression = text.mid(open + 1, close - open - 1);
}

} // namespace

TableDesign TableDesign::fromStructure(const TableStructure& structure, DatabaseKind kind)
{
    TableDesign design;
    design.table = structure.table;
    QList<QPair<int, QString>> key;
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
        if (described.isPrimary) {
            if (kind == DatabaseKind::postgresql)
                design.primaryKeyName = described.name;
            continue;
        }
        if (described.isConstraint && described.isUnique && described.predicate.isEmpty() &&
            !described.hasExpressions) {
            // SQLite names a constraint's index itself; the constraint has no name of its own.
            design.uniques.append(
                {kind == DatabaseKind::sqlite ? QString() : described.name, described.columns});
            continue;
        }
        design.indexes.append({described.name, described.columns, described.hasExpressions,
                               described.isUnique, described.predicate});
    }
    for (const TableStructure::Check& check : structure.checks)
        design.checks.append({check.name, check.expression});
    for (const TableStructure::ForeignKey& described : structure.foreignKeys)
        design.foreignKeys.append({described.name, described.columns, described.referencedTable,
                                   described.referencedColumns, described.onUpdate, described.onDelete});
    return design;
}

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
    return addedColumns.isEmpty() && droppedColumns.isEmpty() && renamedColumns.isEmpty() &&
           changedColumns.isEmpty() && !reordered && !primaryKeyChanged && droppedConstraints.isEmpty() &&
           addedConstraints.isEmpty() && droppedIndexes.isEmpty() && addedIndexes.isEmpty() &&
           !commentChanged;
}

namespace {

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
    difference.reordered = keptOrderBefore != keptOrderAfter;
    difference.primaryKeyChanged = before.primaryKey != after.primaryKey;
    compareLists(before.uniques, after.uniques, difference.droppedConstraints, difference.addedConstraints);
    compareLists(before.checks, after.checks, difference.droppedConstraints, difference.addedConstraints);
    compareLists(before.foreignKeys, after.foreignKeys, difference.droppedConstraints,
                 difference.addedConstraints);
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
