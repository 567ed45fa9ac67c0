/*
 * Translates staged changes into row numbers of the loaded page, once, in the constructor. It
 * finds the key columns in the page, indexes the rows by their key values, then looks up each
 * update and deletion by its original key. Inserts have no row yet and are kept as they are. A
 * change whose row is not on the page leaves no mark.
 */
#include "workspace/stagedmarks.h"

#include <QSet>

namespace Tabulon {

StagedMarks::StagedMarks(const QList<PendingChange>& changes, const QList<ColumnInfo>& tableColumns,
                         const ResultSet& page)
{
    if (changes.isEmpty())
        return;
    QList<qsizetype> keyColumns;
    const QList<ColumnInfo>& pageColumns = page.columns();
    for (const ColumnInfo& column : tableColumns) {
        if (!column.isPrimaryKey)
            continue;
        for (qsizetype index = 0; index < pageColumns.size(); ++index) {
            if (pageColumns.at(index).name == column.name)
                keyColumns << index;
        }
    }
    QHash<ValueMap, QList<qsizetype>> rowsByKey;
    // Without a key column on the page the index stays empty; otherwise all rows would share one
    // empty key.
    for (qsizetype row = 0; row < page.rowCount() && !keyColumns.isEmpty(); ++row) {
        ValueMap key;
        for (const qsizetype column : keyColumns)
            key.insert(pageColumns.at(column).name, page.value(row, column).value_or(DBValue::null()));
        rowsByKey[key] << row;
    }
    for (const PendingChange& change : changes) {
        switch (change.kind()) {
        case PendingChange::Kind::insert:
            m_inserts << change;
            break;
        case PendingChange::Kind::update:
            for (const qsizetype row : rowsByKey.value(change.originalKey())) {
                ValueMap& values = m_edits[row];
                // Values are merged per column, so a later update of the same row overrides an
                // earlier one.
                for (auto it = change.values().cbegin(); it != change.values().cend(); ++it)
                    values.insert(it.key(), it.value());
            }
            break;
        case PendingChange::Kind::deletion:
            for (const qsizetype row : rowsByKey.value(change.originalKey()))
                m_deleted.insert(row);
            break;
        }
    }
}

std::optional<DBValue> StagedMarks::stagedValue(qsizetype row, const QString& column) const
{
    const auto edit = m_edits.constFind(row);
    if (edit == m_edits.cend())
        return std::nullopt;
    const auto value = edit->constFind(column);
    if (value == edit->cend())
        return std::nullopt;
    return *value;
}

} // namespace Tabulon
