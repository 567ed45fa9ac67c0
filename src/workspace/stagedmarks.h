#pragma once

#include "core/columninfo.h"
#include "core/pendingchange.h"
#include "core/resultset.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace Tabulon {

// Where the staged changes of a table fall on the page on screen: which rows are staged for deletion,
// which cells carry a staged value (and which value), and the rows staged for insertion. Rows are matched
// by their primary-key values exactly as the changes were staged, so a mark never lands on another row.
//
// A plain value, recomputed whenever the pending list or the page changes; interface thread.
class StagedMarks {
public:
    StagedMarks() = default;
    StagedMarks(const QList<PendingChange>& changes, const QList<ColumnInfo>& tableColumns,
                const ResultSet& page);

    bool isEmpty() const { return m_deleted.isEmpty() && m_edits.isEmpty() && m_inserts.isEmpty(); }
    bool isDeleted(qsizetype row) const { return m_deleted.contains(row); }
    bool isEdited(qsizetype row) const { return m_edits.contains(row); }
    // The value staged for a cell (by column name), if any.
    std::optional<DBValue> stagedValue(qsizetype row, const QString& column) const;
    // The changes staging new rows, in staging order.
    const QList<PendingChange>& inserts() const { return m_inserts; }

private:
    QSet<qsizetype> m_deleted;
    QHash<qsizetype, ValueMap> m_edits;
    QList<PendingChange> m_inserts;
};

} // namespace Tabulon
