#pragma once

#include "core/dbvalue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

namespace Tabulon {

namespace detail {
class RowStorage;
}

// One row of a result: its position in the result (`id`) and at most one value per column name. A row
// read from a ResultSet shares the result's storage, so taking one costs no copy of the values.
class ResultRow {
public:
    ResultRow() = default;
    // A row of its own; when a name occurs twice the later value is the one kept.
    ResultRow(qint64 id, const QList<std::pair<QString, DBValue>>& values);

    qint64 id() const;

    // The value under a column name, absent when the row has none.
    std::optional<DBValue> value(const QString& name) const;
    bool contains(const QString& name) const { return value(name).has_value(); }
    // The whole value's size in bytes when the row holds only the start of it (see ResultSet::cutSize).
    std::optional<qint64> cutSize(const QString& name) const;
    // The names whose values the row holds only the start of, in column order.
    QStringList cutNames() const;
    // The names with values and their values, in column order.
    QList<std::pair<QString, DBValue>> values() const;
    qsizetype valueCount() const;

    friend bool operator==(const ResultRow& a, const ResultRow& b);
    friend bool operator!=(const ResultRow& a, const ResultRow& b) { return !(a == b); }

private:
    friend class ResultSet;
    ResultRow(std::shared_ptr<const detail::RowStorage> storage, qsizetype index);

    std::shared_ptr<const detail::RowStorage> m_storage;
    qsizetype m_index = 0;
};

size_t qHash(const ResultRow& row, size_t seed = 0);

} // namespace Tabulon
