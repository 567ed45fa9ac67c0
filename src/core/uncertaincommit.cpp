#include "core/uncertaincommit.h"

#include "core/databasedriver.h"

namespace Tabulon {

namespace {

// A value read back against the value sent: the same value, or the same text where the server stores
// the typed text in a type of its own (a number typed as text, say).
bool sameValue(const DBValue& stored, const DBValue& sent)
{
    if (stored == sent)
        return true;
    if (stored.kind() == DBValue::Kind::Null || sent.kind() == DBValue::Kind::Null)
        return false;
    return stored.description() == sent.description();
}

// The row under `key`, or nothing when there is none. Nothing is also what a key missing a column
// gives, through `located`.
std::optional<ResultRow> rowByKey(DatabaseDriver& driver, const UncertainCommit& commit, const ValueMap& key,
                                  bool& located)
{
    QStringList parts;
    for (const ColumnInfo& column : commit.columns) {
        if (!column.isPrimaryKey)
            continue;
        const auto it = key.constFind(column.name);
        if (it == key.cend()) {
            located = false;
            return std::nullopt;
        }
        parts << driver.quoteIdentifier(column.name) + QStringLiteral(" = ") + driver.mutationLiteral(*it);
    }
    if (parts.isEmpty()) {
        located = false;
        return std::nullopt;
    }
    const QString sql = QStringLiteral("SELECT * FROM ") + driver.quoteIdentifier(commit.table.schema) +
                        QLatin1Char('.') + driver.quoteIdentifier(commit.table.name) +
                        QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    const ResultSet result = driver.query(sql, 2);
    if (result.rowCount() != 1)
        return std::nullopt;
    return result.row(0);
}

bool holdsValues(const ResultRow& row, const ValueMap& values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const std::optional<DBValue> stored = row.value(it.key());
        if (!stored || !sameValue(*stored, it.value()))
            return false;
    }
    return true;
}

} // namespace

std::optional<bool> changesFoundByKey(DatabaseDriver& driver, const UncertainCommit& commit)
{
    int found = 0;
    int missing = 0;
    for (const PendingChange& change : commit.changes) {
        bool located = true;
        bool applied = false;
        switch (change.kind()) {
        case PendingChange::Kind::insert: {
            const std::optional<ResultRow> row = rowByKey(driver, commit, change.values(), located);
            applied = row && holdsValues(*row, change.values());
            break;
        }
        case PendingChange::Kind::update: {
            // The row is under its new key when the edit changed a key column.
            ValueMap key = change.originalKey();
            for (auto it = change.values().cbegin(); it != change.values().cend(); ++it) {
                if (key.contains(it.key()))
                    key.insert(it.key(), it.value());
            }
            const std::optional<ResultRow> row = rowByKey(driver, commit, key, located);
            applied = row && holdsValues(*row, change.values());
            break;
        }
        case PendingChange::Kind::deletion:
            applied = !rowByKey(driver, commit, change.originalKey(), located);
            break;
        }
        if (!located)
            return std::nullopt;
        ++(applied ? found : missing);
    }
    if (missing == 0)
        return true;
    if (found == 0)
        return false;
    return std::nullopt;
}

} // namespace Tabulon
