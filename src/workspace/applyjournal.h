// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/columninfo.h"
#include "core/databasedriver.h"
#include "core/pendingchange.h"
#include "core/tableref.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Tabulon {

// The applies of staged changes made on the window's connection, newest last, each with the exact rows
// before and after every change as the apply's own transaction read them. The newest can be undone: its
// inverse changes are staged like any others, each checked against what the apply wrote, so a row that
// someone changed since is refused rather than overwritten.
//
// Lasts for one connection session (the window clears it when the session changes) and is never written
// anywhere. Interface thread only.
class ApplyJournal : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // One change of an apply as the database held its row.
    struct Change {
        PendingChange::Kind kind = PendingChange::Kind::insert;
        // The whole row before the change (an update, a deletion) and after it (an insert, an update).
        ValueMap before;
        ValueMap after;
        // The columns an update wrote.
        QStringList written;

        friend bool operator==(const Change&, const Change&) = default;
    };
    struct Entry {
        TableRef table;
        QList<ColumnInfo> columns;
        QList<Change> changes;
        // Why the apply can't be undone; empty when it can.
        QString notUndoableReason;
        // What its rows hold, in bytes, as they were read.
        qint64 bytes = 0;

        bool isUndoable() const { return notUndoableReason.isEmpty(); }
    };

    // What the journal keeps at most of all its rows, in bytes; the oldest applies go first, and one apply
    // whose rows alone are larger is kept as not undoable.
    static constexpr qint64 largestKeptBytes = largestJournalBytes;

    static inline const QString keyNotReturnedReason = QStringLiteral(
        "This apply can't be undone: a new row gets its key from the database, and this server doesn't "
        "tell which.");
    static inline const QString rowNotReadReason =
        QStringLiteral("This apply can't be undone: a changed row could not be read back whole.");
    static inline const QString tooLargeReason =
        QStringLiteral("This apply can't be undone: its rows are too large to keep (more than 64 MB).");

    // Why applying `changes` on `driver`'s connection would leave nothing to undo, as far as it is known
    // before the apply runs; none when it can be undone.
    static std::optional<QString> notUndoableReason(const DatabaseDriver& driver,
                                                    const QList<PendingChange>& changes,
                                                    const QList<ColumnInfo>& columns);
    // The entry of an apply that sent `changes` (in order) and whose statements read `reads`.
    static Entry entryOf(const QList<PendingChange>& changes, const QList<MutationReads>& reads,
                         const TableRef& table, const QList<ColumnInfo>& columns);
    // The changes that undo an undoable entry, newest change first: an insert becomes the deletion of its
    // row by its exact key while the row holds what the insert wrote, an edit the edit back of the columns
    // it wrote while they hold what it wrote, and a deletion the insert of the whole old row (which the
    // database refuses while a row holds its key).
    static QList<PendingChange> inverseOf(const Entry& entry);

    const QList<Entry>& entries() const { return m_entries; }
    const Entry* last() const { return m_entries.isEmpty() ? nullptr : &m_entries.last(); }
    // Keeps an apply as the newest entry, within largestKeptBytes.
    void record(Entry entry);
    // The ids of the staged changes that undo the newest entry.
    void noteUndoStaged(QSet<QUuid> ids);
    const QSet<QUuid>& stagedUndo() const { return m_stagedUndo; }
    // After an apply of `applied` succeeded: when it carried the undo of the newest entry, that entry
    // leaves the journal. Returns the applied ids that were that undo.
    QSet<QUuid> settleApplied(const QSet<QUuid>& applied);
    void clear();

    // Why the staged changes, applied now, could not be undone; kept by the window as they change.
    const std::optional<QString>& stagedNote() const { return m_stagedNote; }
    void setStagedNote(const std::optional<QString>& note);

Q_SIGNALS:
    void entriesChanged();
    void stagedNoteChanged();

private:
    QList<Entry> m_entries;
    QList<qint64> m_sizes;
    QSet<QUuid> m_stagedUndo;
    std::optional<QString> m_stagedNote;
};

} // namespace Tabulon
