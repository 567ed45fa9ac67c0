#pragma once

#include <QHashFunctions>

#include <QString>

namespace Tabulon {

// One schema: a PostgreSQL schema, a MySQL database, or SQLite's main database.
struct SchemaInfo {
    QString name;

    const QString& id() const { return name; }

    friend bool operator==(const SchemaInfo& a, const SchemaInfo& b) { return a.name == b.name; }
    friend bool operator!=(const SchemaInfo& a, const SchemaInfo& b) { return !(a == b); }
};

inline size_t qHash(const SchemaInfo& schema, size_t seed = 0)
{
    return qHash(schema.name, seed);
}

} // namespace Tabulon
