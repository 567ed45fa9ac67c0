#pragma once

#include "core/columninfo.h"
#include "core/pendingchange.h"
#include "core/tableref.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace Tabulon {

// The changes staged in a window and not applied yet: edits, inserts and deletes in the order they were
// made, the one table (and the columns) they were made against, the SQL that previews them, and whether
// an apply is sending them.
//
// Changes of one table at a time: a change made against another table is refused until the list is
// applied or discarded, so no change can reach rows of a table it was not made in.
//
// Lives on the interface thread.
class StagedChanges : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QList<PendingChange>& changes() const { return m_changes; }
    bool isEmpty() const { return m_changes.isEmpty(); }
    // Nothing staged and nothing being applied: what leaves the current table may go ahead.
    bool isSettled() const { return m_changes.isEmpty() && !m_applying; }
    // The table and columns the changes were made against; absent and empty while there are none.
    const std::optional<TableRef>& table() const { return m_table; }
    const QList<ColumnInfo>& columns() const { return m_columns; }
    // Whether a change made against `table` may join the list.
    bool accepts(const TableRef& table) const { return !m_table || *m_table == table; }

    // Adds a change made against `table`, whose columns are `columns`; false, and nothing staged, when
    // the list holds another table's changes.
    bool add(PendingChange change, const TableRef& table, const QList<ColumnInfo>& columns);
    // An edit of one column of the row whose key is `key`, which showed `shown` there: merged into the
    // row's staged update when it has one (the first value seen in a column stays the one checked).
    // `shownCutSize` is the whole size when `shown` was only the start of a huge value.
    bool addEdit(const ValueMap& key, const QString& column, const DBValue& value,
                 const std::optional<DBValue>& shown, const TableRef& table, const QList<ColumnInfo>& columns,
                 std::optional<qint64> shownCutSize = std::nullopt);
    // Takes the changes with these ids off the list; how many were taken.
    qsizetype remove(const QSet<QUuid>& ids);
    // Drops every change and the preview.
    void clear();

    // The statements that apply the list, as the user reads them; empty until made.
    const QString& preview() const { return m_preview; }
    // Keeps `sql` as the preview when it was made for the list as it still is; a preview of a list that
    // changed meanwhile describes nothing and is dropped.
    void setPreview(const QList<PendingChange>& madeFor, const QString& sql);
    void clearPreview();

    bool isApplying() const { return m_applying; }
    // Whether the last apply committed its changes; absent before the first.
    const std::optional<bool>& lastApplyCommitted() const { return m_lastApplyCommitted; }
    // Marks the list as being applied for as long as it lives; move-only, and ends the mark (telling
    // whether the apply succeeded) when destroyed, whatever way the apply left.
    class Applying {
    public:
        explicit Applying(StagedChanges& changes);
        ~Applying();
        Applying(Applying&& other) noexcept;
        Applying& operator=(Applying&&) = delete;
        Applying(const Applying&) = delete;
        Applying& operator=(const Applying&) = delete;
        // The changes were committed.
        void succeeded() { m_succeeded = true; }

    private:
        QPointer<StagedChanges> m_changes;
        bool m_succeeded = false;
    };
    // Nothing while an apply already runs.
    [[nodiscard]] std::optional<Applying> beginApplying();

Q_SIGNALS:
    void changesChanged();
    void previewChanged();
    void isApplyingChanged();
    // An apply ended: `applied` when its changes were committed.
    void applyEnded(bool applied);

private:
    void setChanges(QList<PendingChange> changes, const TableRef& table, const QList<ColumnInfo>& columns);
    void setPreviewText(const QString& sql);

    QList<PendingChange> m_changes;
    std::optional<TableRef> m_table;
    QList<ColumnInfo> m_columns;
    QString m_preview;
    bool m_applying = false;
    std::optional<bool> m_lastApplyCommitted;
};

} // namespace Tabulon
