#pragma once

#include "core/tableinfo.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace Tabulon {

// The names a connection offers to completion: its schemas, every table and view (materialized ones
// too) with its columns, and the functions of its own.
// A plain value, built once on a worker and then only read; lookups go through indexes made at
// construction.
class SqlCatalog {
public:
    struct Table {
        QString schema;
        QString name;
        TableInfo::Kind kind = TableInfo::Kind::table;
        QStringList columns;
    };

    // A function of the database's own (not a built-in), with its arguments as the database writes them.
    struct Function {
        QString schema;
        QString name;
        QString arguments;
    };

    SqlCatalog() = default;
    // `defaultSchema`: the schema an unqualified name lives in (the first one when empty).
    SqlCatalog(QStringList schemas, QList<Table> tables, QString defaultSchema = {},
               QList<Function> functions = {});

    const QStringList& schemas() const { return m_schemas; }
    // Sorted by name, letter case ignored.
    const QList<Table>& tables() const { return m_tables; }
    const QString& defaultSchema() const { return m_defaultSchema; }
    // Sorted by name, letter case ignored.
    const QList<Function>& functions() const { return m_functions; }
    bool isEmpty() const { return m_schemas.isEmpty() && m_tables.isEmpty(); }

    // The table named `name` (in `schema`, or else preferring the default schema): the exact spelling
    // first, then one that differs only in letter case. Null when there is none.
    const Table* find(const QString& schema, const QString& name) const;
    bool hasSchema(const QString& name) const;

private:
    QStringList m_schemas;
    QList<Table> m_tables;
    QString m_defaultSchema;
    QList<Function> m_functions;
    QHash<QString, QList<qsizetype>> m_byName; // lower-case name -> indexes into m_tables
};

} // namespace Tabulon
