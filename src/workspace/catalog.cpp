// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/catalog.h"

#include "workspace/assignnotifying.h"

#include <algorithm>

namespace Tabulon {

QList<TableInfo> Catalog::filteredTables() const
{
    // An empty filter would match every name anyway; returning early hands out the implicitly
    // shared list without a walk.
    if (m_filterText.isEmpty())
        return m_tables;
    QList<TableInfo> matching;
    for (const TableInfo& table : m_tables) {
        if (table.name.contains(m_filterText, Qt::CaseInsensitive))
            matching.append(table);
    }
    return matching;
}

std::optional<QString> Catalog::workingSchemaName() const
{
    // Not checked against m_schemas: a selected schema wins even when the list lacks it.
    if (m_selectedSchema)
        return m_selectedSchema->name;
    if (!m_schemas.isEmpty())
        return m_schemas.first().name;
    return std::nullopt;
}

// Compares names exactly, letter case included, unlike the table filter. The result is a copy, so
// it stays valid when setSchemas() replaces the list.
std::optional<SchemaInfo> Catalog::schemaNamed(const QString& name) const
{
    const auto found = std::find_if(m_schemas.cbegin(), m_schemas.cend(),
                                    [&](const SchemaInfo& candidate) { return candidate.name == name; });
    if (found == m_schemas.cend())
        return std::nullopt;
    return *found;
}

void Catalog::setSchemas(QList<SchemaInfo> schemas)
{
    assignNotifying(*this, m_schemas, std::move(schemas), &Catalog::schemasChanged);
}

void Catalog::setSelectedSchema(std::optional<SchemaInfo> schema)
{
    assignNotifying(*this, m_selectedSchema, std::move(schema), &Catalog::selectedSchemaChanged);
}

void Catalog::setTables(QList<TableInfo> tables)
{
    assignNotifying(*this, m_tables, std::move(tables), &Catalog::tablesChanged);
}

void Catalog::setFilterText(const QString& text)
{
    assignNotifying(*this, m_filterText, text, &Catalog::filterTextChanged);
}

void Catalog::clear()
{
    // The selection goes before the list, so a slot on schemasChanged never finds a selected
    // schema that the emptied list no longer has.
    setSelectedSchema(std::nullopt);
    setSchemas({});
    setTables({});
}

} // namespace Tabulon
