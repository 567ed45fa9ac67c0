// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/applyjournal.h"

#include "core/databasedriver.h"
#include "workspace/assignnotifying.h"

#include <numeric>

namespace Tabulon {

namespace {

// The one row a journal read found; none when it found no row or several.
std::optional<ValueMap> onlyRow(const ResultSet& rows)
{
    // Zero rows and several rows both end as nullopt, so entryOf() treats an ambiguous read like a
    // missing one.
    if (rows.rowCount() != 1)
        return std::nullopt;
    ValueMap values;
    for (const auto& [name, value] : rows.row(0).values())
        values.insert(name, value);
    return values;
}

// Picks the key columns by their isPrimaryKey mark and looks them up by name. The result is empty
// when no column carries the mark.
ValueMap keyOf(const ValueMap& row, const QList<ColumnInfo>& columns)
{
    ValueMap key;
    for (const ColumnInfo& column : columns) {
        if (column.isPrimaryKey)
            key.insert(column.name, row.value(column.name));
    }
    return key;
}

// Names the row does not hold are left out instead of being entered as NULL, so an inverse update
// sets no column whose old value was not read.
ValueMap only(const ValueMap& row, const QStringList& names)
{
    ValueMap values;
    for (const QString& name : names) {
        if (row.contains(name))
            values.insert(name, row.value(name));
    }
    return values;
}

} // namespace

// Judges from the staged changes alone, before anything runs; entryOf() decides again from the
// rows really read. A missing key returns from inside the loop, while the size is judged after it,
// so the key reason wins when both hold.
std::optional<QString> ApplyJournal::notUndoableReason(const DatabaseDriver& driver,
                                                       const QList<PendingChange>& changes,
                                                       const QList<ColumnInfo>& columns)
{
    qint64 cutBytes = 0;
    for (const PendingChange& change : changes) {
        if (change.kind() == PendingChange::Kind::insert &&
            !driver.returnsChangedRows(MutationStatement::Kind::insert)) {
            // Without rows coming back from the insert, the new row can be found again only by a
            // key the change itself supplies. With key columns a and b, an insert giving a = 1 and
            // no b, or b as NULL, fails here.
            const bool wholeKey =
                std::all_of(columns.cbegin(), columns.cend(), [&](const ColumnInfo& column) {
                    return !column.isPrimaryKey || (change.values().contains(column.name) &&
                                                    !change.values().value(column.name).isNull());
                });
            if (!wholeKey)
                return keyNotReturnedReason;
        }
        // A huge value the page read only the start of is kept whole, as the row before an edit.
        for (const qint64 size : change.readCutSizes())
            cutBytes += size;
    }
    // The sizes are summed over all changes, since one entry has to hold them together. A sum of
    // exactly the limit still passes.
    if (cutBytes > largestKeptBytes)
        return tooLargeReason;
    return std::nullopt;
}

// Pairs each change with the read at the same index and keeps its rows. The first change that
// can't be undone sets the reason and ends the work, so such an entry may hold only some of its
// changes: callers must ask isUndoable() before using them.
ApplyJournal::Entry ApplyJournal::entryOf(const QList<PendingChange>& changes,
                                          const QList<MutationReads>& reads, const TableRef& table,
                                          const QList<ColumnInfo>& columns)
{
    Entry entry{table, columns, {}, {}, 0};
    // The pairing is by position, so with 3 changes and 2 reads there is no telling which change
    // lacks its row.
    if (reads.size() != changes.size()) {
        entry.notUndoableReason = rowNotReadReason;
        return entry;
    }
    // One dropped read gives up the whole entry, because an apply is undone as a whole or not at
    // all.
    if (std::any_of(reads.cbegin(), reads.cend(), [](const MutationReads& read) { return read.dropped; })) {
        entry.notUndoableReason = tooLargeReason;
        return entry;
    }
    for (qsizetype index = 0; index < changes.size(); ++index) {
        const PendingChange& change = changes.at(index);
        const MutationReads& read = reads.at(index);
        Change kept;
        kept.kind = change.kind();
        const std::optional<ValueMap> before = onlyRow(read.before);
        const std::optional<ValueMap> after = onlyRow(read.after);
        switch (change.kind()) {
        case PendingChange::Kind::insert:
            // The row after the insert carries the key that the inverse deletion needs.
            if (!after) {
                entry.notUndoableReason = keyNotReturnedReason;
                return entry;
            }
            break;
        case PendingChange::Kind::update:
            // An update needs both rows: the old one for the values to put back, the new one for
            // the key it is now found by and the values to check against.
            if (!before || !after) {
                entry.notUndoableReason = rowNotReadReason;
                return entry;
            }
            for (const ColumnInfo& column : columns) {
                // Generated columns are computed by the database and can't be written back, so
                // they don't count as written.
                if (change.values().contains(column.name) && !column.isGenerated)
                    kept.written << column.name;
            }
            break;
        case PendingChange::Kind::deletion:
            if (!before) {
                entry.notUndoableReason = rowNotReadReason;
                return entry;
            }
            break;
        }
        kept.before = before.value_or(ValueMap());
        kept.after = after.value_or(ValueMap());
        entry.bytes += qint64(read.before.rowStorageBytes() + read.after.rowStorageBytes());
        // A row that holds a NULL key can't be found again exactly.
        for (const ValueMap* row : {&kept.before, &kept.after}) {
            // A side without a row, such as the one before an insert, is an empty map and has no
            // key to check.
            if (row->isEmpty())
                continue;
            const ValueMap key = keyOf(*row, columns);
            if (std::any_of(key.cbegin(), key.cend(), [](const DBValue& part) { return part.isNull(); })) {
                entry.notUndoableReason = rowNotReadReason;
                return entry;
            }
        }
        entry.changes.append(std::move(kept));
    }
    return entry;
}

// Walks the changes backwards, because a later change may rest on an earlier one. If an apply
// deleted key 1 and then inserted a new row under key 1, the new row must be deleted before the
// old one can be inserted again. An entry that isn't undoable gives an empty list.
QList<PendingChange> ApplyJournal::inverseOf(const Entry& entry)
{
    QList<PendingChange> inverse;
    if (!entry.isUndoable())
        return inverse;
    for (auto it = entry.changes.crbegin(); it != entry.changes.crend(); ++it) {
        switch (it->kind) {
        case PendingChange::Kind::insert:
            inverse.append(
                PendingChange::deletion(keyOf(it->after, entry.columns)).withReadValues(it->after));
            break;
        case PendingChange::Kind::update:
            // The row is looked up by its key after the update, since the update may have changed
            // it: after id went from 1 to 2, the row is found at 2 and the edit sets id back to 1.
            inverse.append(
                PendingChange::update(keyOf(it->after, entry.columns), only(it->before, it->written))
                    .withReadValues(only(it->after, it->written)));
            break;
        case PendingChange::Kind::deletion: {
            ValueMap row;
            for (const ColumnInfo& column : entry.columns) {
                if (!column.isGenerated && it->before.contains(column.name))
                    row.insert(column.name, it->before.value(column.name));
            }
            inverse.append(PendingChange::insert(std::move(row)));
            break;
        }
        }
    }
    return inverse;
}

void ApplyJournal::record(Entry entry)
{
    qint64 size = entry.bytes;
    // An oversized apply loses its rows but stays as the newest entry with size 0, so the user is
    // told why it can't be undone and no older entry is pushed out for it.
    if (size > largestKeptBytes) {
        entry.changes.clear();
        entry.notUndoableReason = tooLargeReason;
        size = 0;
    }
    // m_entries and m_sizes run in parallel: index for index they describe the same apply, so both
    // must grow and shrink together.
    m_entries.append(std::move(entry));
    m_sizes.append(size);
    // The newest size is within the limit by now, so the loop ends before reaching it. With a
    // limit of 64, sizes 30, 30 and 20 make 80; the first goes and 50 remain.
    while (std::accumulate(m_sizes.cbegin(), m_sizes.cend(), qint64(0)) > largestKeptBytes) {
        m_entries.removeFirst();
        m_sizes.removeFirst();
    }
    // A newer apply: an undo staged for the one before no longer undoes the newest.
    m_stagedUndo.clear();
    Q_EMIT entriesChanged();
}

void ApplyJournal::noteUndoStaged(QSet<QUuid> ids)
{
    m_stagedUndo = std::move(ids);
}

// Must run before record() for the same apply: record() empties m_stagedUndo and appends an entry,
// and removeLast() here would then take the wrong one. One applied id out of the staged undo is
// enough to drop the newest entry.
QSet<QUuid> ApplyJournal::settleApplied(const QSet<QUuid>& applied)
{
    const QSet<QUuid> undone = m_stagedUndo & applied;
    if (undone.isEmpty())
        return undone;
    m_stagedUndo.clear();
    if (!m_entries.isEmpty()) {
        m_entries.removeLast();
        m_sizes.removeLast();
    }
    Q_EMIT entriesChanged();
    return undone;
}

void ApplyJournal::clear()
{
    // The staged ids go even when there are no entries; the signal is sent only when entries were
    // really removed.
    m_stagedUndo.clear();
    if (m_entries.isEmpty())
        return;
    m_entries.clear();
    m_sizes.clear();
    Q_EMIT entriesChanged();
}

void ApplyJournal::setStagedNote(const std::optional<QString>& note)
{
    assignNotifying(*this, m_stagedNote, note, &ApplyJournal::stagedNoteChanged);
}

} // namespace Tabulon
