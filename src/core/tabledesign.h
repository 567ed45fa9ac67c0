// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/databasekind.h"
#include "core/tableref.h"
#include "core/tablestructure.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tabulon {

// A table's design as a plain value: what the table designer edits and what its DDL is written from.
// Expressions (defaults, checks, generated columns, index predicates) are SQL the user wrote and stay as
// text; names are plain names, quoted only when a statement is written.
struct TableDesign {
    enum class Generated { none, stored, virtualColumn };

    struct Column {
        // The name the database holds the column under; empty for a column the design adds.
        QString originalName;
        QString name;
        QString type;
        bool isNullable = true;
        std::optional<QString> defaultExpression;
        Generated generated = Generated::none;
        QString generatedExpression;
        // An identity or auto-increment clause as the dialect writes it ("AUTO_INCREMENT", ...).
        QString identity;
        QString collation;
        QString comment;

        friend bool operator==(const Column&, const Column&) = default;
    };
    struct Unique {
        QString name;
        QStringList columns;
        friend bool operator==(const Unique&, const Unique&) = default;
    };
    struct Check {
        QString name;
        QString expression;
        friend bool operator==(const Check&, const Check&) = default;
    };
    struct ForeignKey {
        QString name;
        QStringList columns;
        TableRef referencedTable;
        QStringList referencedColumns;
        QString onUpdate = QStringLiteral("NO ACTION");
        QString onDelete = QStringLiteral("NO ACTION");
        friend bool operator==(const ForeignKey&, const ForeignKey&) = default;
    };
    struct Index {
        QString name;
        // Column names, or expressions where `expressions` says so.
        QStringList columns;
        bool expressions = false;
        bool isUnique = false;
        QString predicate;
        friend bool operator==(const Index&, const Index&) = default;
    };

    TableRef table;
    QList<Column> columns;
    QStringList primaryKey;
    QString primaryKeyName;
    QList<Unique> uniques;
    QList<Check> checks;
    QList<ForeignKey> foreignKeys;
    QList<Index> indexes;
    QString comment;

    // The design of a table as its catalog describes it, each column's originalName its own name.
    static TableDesign fromStructure(const TableStructure& structure, DatabaseKind kind);

    const Column* column(const QString& name) const;
    const Column* originalColumn(const QString& originalName) const;

    friend bool operator==(const TableDesign&, const TableDesign&) = default;
};

// How one design differs from another, as lists of names: what the designer shows before it writes SQL.
struct TableDesignDifference {
    QStringList addedColumns;
    QStringList droppedColumns;
    QList<QPair<QString, QString>> renamedColumns; // (old, new)
    QStringList changedColumns;                    // by the new name: type, nullability, default, ...
    bool reordered = false;                        // the kept columns in another order among themselves
    bool primaryKeyChanged = false;
    QStringList droppedConstraints; // uniques, checks and foreign keys, by name
    QStringList addedConstraints;
    QStringList droppedIndexes;
    QStringList addedIndexes;
    bool commentChanged = false;

    bool isEmpty() const;
};

TableDesignDifference compareDesigns(const TableDesign& before, const TableDesign& after);

} // namespace Tabulon
