#pragma once

#include "core/resultrow.h"
#include "core/resultset.h"
#include "core/tableinfo.h"
#include "core/tableref.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tabulon {

// How a table or view is made, as its database's catalog describes it. Texts (types, defaults,
// expressions, definitions) are the database's own, unchanged; a field the database does not keep is empty.
struct TableStructure {
    struct Column {
        QString name;
        QString type;
        bool isNullable = true;
        std::optional<QString> defaultValue; // the default's expression; absent without one
        int primaryKeyPosition = 0;          // 1-based place in the primary key; 0 when not in it
        QString generated;                   // how the database computes it ("STORED", an identity, ...)
        QString collation;                   // only where the column names one of its own
        QString comment;

        friend bool operator==(const Column&, const Column&) = default;
    };
    struct Index {
        QString name;
        // Key columns in index order; an expression stands in its own text.
        QStringList columns;
        bool isUnique = false;
        bool isPrimary = false;
        bool hasExpressions = false;
        // Made by a UNIQUE or PRIMARY KEY constraint rather than CREATE INDEX, so it goes with the constraint.
        bool isConstraint = false;
        QString predicate; // a partial index's condition; empty otherwise
        QString definition;

        friend bool operator==(const Index&, const Index&) = default;
    };
    struct ForeignKey {
        QString name; // empty where the database keeps no names
        TableRef table;
        QStringList columns;
        TableRef referencedTable;
        QStringList referencedColumns; // in the same order as `columns`
        QString onUpdate;              // "NO ACTION", "CASCADE", ...
        QString onDelete;

        friend bool operator==(const ForeignKey&, const ForeignKey&) = default;
    };
    struct Check {
        QString name;
        QString expression;

        friend bool operator==(const Check&, const Check&) = default;
    };
    struct Trigger {
        QString name;
        QString timing; // "BEFORE", "AFTER", "INSTEAD OF"
        QString event;  // "INSERT", "UPDATE OR DELETE", ...
        QString definition;

        friend bool operator==(const Trigger&, const Trigger&) = default;
    };

    TableRef table;
    TableInfo::Kind kind = TableInfo::Kind::table;
    QList<Column> columns;
    QList<Index> indexes;
    QList<ForeignKey> foreignKeys;  // this table's references to others (or to itself)
    QList<ForeignKey> referencedBy; // the references of other tables (or itself) to this one
    QList<Check> checks;
    QList<Trigger> triggers;
    QString ddl;

    // The reference of this table that starts at `column` (its first column, or its only one).
    std::optional<ForeignKey> foreignKeyFrom(const QString& column) const;
    // Every reference that holds `column`, whatever its place in the key.
    QList<ForeignKey> foreignKeysWith(const QString& column) const;

    friend bool operator==(const TableStructure&, const TableStructure&) = default;
};

// A catalog query's cell as text: a name exactly as stored, a number in its digits; empty for NULL or a
// missing column. The optional form tells NULL apart.
QString catalogText(const ResultRow& row, const QString& column);
std::optional<QString> catalogOptionalText(const ResultRow& row, const QString& column);
// The same by the cell's place: the row's index and the column's place in the select list.
QString catalogText(const ResultSet& rows, qsizetype row, qsizetype column);

// A referential action as the catalogs write it in one letter (PostgreSQL) to its SQL words.
QString referentialActionText(QChar code);

} // namespace Tabulon
