/*
 * Builds a name index over a connection's tables once and answers lookups from it whatever the
 * letter case. The constructor sorts the tables before it indexes them, because the index holds
 * positions in the sorted list. find() then scores the tables that share a lower-cased name, so
 * one name in several schemas or spellings still gives a single answer.
 */
#include "core/sqlcatalog.h"

#include <algorithm>

namespace Tabulon {

SqlCatalog::SqlCatalog(QStringList schemas, QList<Table> tables, QString defaultSchema,
                       QList<Function> functions)
    : m_schemas(std::move(schemas))
    , m_tables(std::move(tables))
    , m_defaultSchema(std::move(defaultSchema))
    , m_functions(std::move(functions))
{
    std::stable_sort(m_functions.begin(), m_functions.end(), [](const Function& a, const Function& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    if (m_defaultSchema.isEmpty() && !m_schemas.isEmpty())
        m_defaultSchema = m_schemas.first();
    // Lists show names in this order; sorting once here spares every keystroke a sort.
    std::stable_sort(m_tables.begin(), m_tables.end(), [](const Table& a, const Table& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    m_byName.reserve(m_tables.size());
    for (qsizetype i = 0; i < m_tables.size(); ++i)
        m_byName[m_tables.at(i).name.toLower()].append(i);
}

const SqlCatalog::Table* SqlCatalog::find(const QString& schema, const QString& name) const
{
    const auto it = m_byName.constFind(name.toLower());
    if (it == m_byName.cend())
        return nullptr;
    const Table* best = nullptr;
    int bestScore = -1;
    for (qsizetype index : *it) {
        const Table& table = m_tables.at(index);
        if (!schema.isEmpty() && table.schema.compare(schema, Qt::CaseInsensitive) != 0)
            continue;
        // Exact spelling beats letter case; the asked or default schema beats any other.
        const int score =
            (table.name == name ? 2 : 0) +
            ((schema.isEmpty() ? table.schema == m_defaultSchema : table.schema == schema) ? 1 : 0);
        if (score > bestScore) {
            best = &table;
            bestScore = score;
        }
    }
    return best;
}

bool SqlCatalog::hasSchema(const QString& name) const
{
    return m_schemas.contains(name, Qt::CaseInsensitive);
}

} // namespace Tabulon
