#pragma once

#include "core/canonicaltext.h"

#include <QString>

namespace Tabulon {

// One schema: a PostgreSQL schema, a MySQL database, or SQLite's main database.
struct SchemaInfo {
    QString name;

    const QString& id() const { return name; }

    friend bool operator==(const SchemaInfo& a, const SchemaInfo& b)
    {
        return canonicallyEqual(a.name, b.name);
    }
    friend bool operator!=(const SchemaInfo& a, const SchemaInfo& b) { return !(a == b); }
};

inline size_t qHash(const SchemaInfo& schema, size_t seed = 0)
{
    return canonicalHash(schema.name, seed);
}

} // namespace Tabulon
