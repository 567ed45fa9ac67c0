// SPDX-License-Identifier: GPL-3.0-or-later
// The journal of applies on its own: what an apply's reads make of each change, the inverse changes that
// undo it, what can't be undone and why, and how long entries are kept.

#include "support/stubdriver.h"
#include "workspace/applyjournal.h"

#include <QSignalSpy>
#include <QTest>

using namespace Tabulon;

namespace {

// Every entry in these tests is built against this table and column list. `id` is the key that
// `key()` builds, and `shout` carries the extra last flag that marks it generated, so an inverse
// insert has to leave it out.
const TableRef people{QStringLiteral("main"), QStringLiteral("people")};
const QList<ColumnInfo> peopleColumns{
    {QStringLiteral("id"), QStringLiteral("INTEGER"), true, false},
    {QStringLiteral("name"), QStringLiteral("TEXT"), false, true},
    {QStringLiteral("photo"), QStringLiteral("BLOB"), false, true},
    {QStringLiteral("shout"), QStringLiteral("TEXT"), false, true, true}, // generated
};

// The one row a journal read finds.
ResultSet rowOf(const ValueMap& values)
{
    // Columns and cells come from walking the same unchanged map twice, so the n-th column built
    // here names the n-th value set below. The columns carry no type name and no key flag: which
    // column is the key comes from `peopleColumns`.
    QList<ColumnInfo> columns;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        columns.append(ColumnInfo{it.key(), QString(), false, true});
    ResultSetBuilder builder(columns);
    builder.beginRow();
    int column = 0;
    for (const DBValue& value : values)
        builder.setValue(column++, value);
    return builder.finish();
}

// A null `photo` becomes SQL NULL while an empty but non-null one becomes an empty blob, so tests
// can tell the two apart. `shout` is computed from the name, as the database would do for a
// generated column.
ValueMap row(qint64 id, const QString& name, const QByteArray& photo = {})
{
    return {{QStringLiteral("id"), DBValue::integer(id)},
            {QStringLiteral("name"), DBValue::text(name)},
            {QStringLiteral("photo"), photo.isNull() ? DBValue::null() : DBValue::blob(photo)},
            {QStringLiteral("shout"), DBValue::text(name.toUpper())}};
}

ValueMap key(qint64 id)
{
    return {{QStringLiteral("id"), DBValue::integer(id)}};
}

// Answers the question whether changed rows come back with one flag, whatever the kind of
// statement, so a test can switch between a database that returns the key of a new row and one
// that doesn't.
class KeylessInsertsDriver final : public Testing::StubDriver {
public:
    bool returning = false;
    bool returnsChangedRows(MutationStatement::Kind) const override { return returning; }
};

} // namespace

class TestApplyJournal : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void inverseUndoesEachChangeNewestFirst();
    // Qt Test pairs a slot with the one of the same name ending in `_data` and runs it once for
    // each row added there, so the two names have to change together.
    void changesThatCantBeKept_data();
    void changesThatCantBeKept();
    void reasonKnownBeforeApply_data();
    void reasonKnownBeforeApply();
    void entriesAreBoundedAndSettledByTheirUndo();
};

void TestApplyJournal::inverseUndoesEachChangeNewestFirst()
{
    // An edit that also moved the row's key, a new row whose key the database gave, and a deletion.
    const PendingChange edit =
        PendingChange::update(key(1), {{QStringLiteral("id"), DBValue::integer(10)},
                                       {QStringLiteral("name"), DBValue::text(QStringLiteral("ANN"))}});
    const PendingChange insert =
        PendingChange::insert({{QStringLiteral("name"), DBValue::text(QStringLiteral("new"))}});
    const PendingChange deletion = PendingChange::deletion(key(3));
    // The length is given because the first byte is zero: built from the literal alone, the array
    // would end there and be empty.
    const QByteArray photo("\x00\xff\x01", 3);
    // Each pair is the row before and the row after, in the order of the changes. An insert has no
    // row before and a deletion none after, hence the empty results.
    const QList<MutationReads> reads{
        {rowOf(row(1, QStringLiteral("ann"), photo)), rowOf(row(10, QStringLiteral("ANN"), photo))},
        {ResultSet(), rowOf(row(42, QStringLiteral("new")))},
        {rowOf(row(3, QStringLiteral("cy"), QByteArray(""))), ResultSet()},
    };
    const ApplyJournal::Entry entry =
        ApplyJournal::entryOf({edit, insert, deletion}, reads, people, peopleColumns);
    QVERIFY2(entry.isUndoable(), qPrintable(entry.notUndoableReason));
    QCOMPARE(entry.changes.size(), 3);
    // The key counts as written because the edit itself set it to 10. `before` holds the whole
    // row, including `photo` and `shout`, which the edit never touched.
    QCOMPARE(entry.changes[0].written, (QStringList{"id", "name"}));
    QCOMPARE(entry.changes[0].before, row(1, QStringLiteral("ann"), photo));

    // The inverse runs backwards: index 0 undoes the deletion, 1 the insert and 2 the edit.
    const QList<PendingChange> inverse = ApplyJournal::inverseOf(entry);
    QCOMPARE(inverse.size(), 3);
    // The deleted row comes back whole, exactly as it was (an empty blob stays an empty blob), without
    // the column the database computes.
    QCOMPARE(inverse[0].kind(), PendingChange::Kind::insert);
    QCOMPARE(inverse[0].values(), (ValueMap{{QStringLiteral("id"), DBValue::integer(3)},
                                            {QStringLiteral("name"), DBValue::text(QStringLiteral("cy"))},
                                            {QStringLiteral("photo"), DBValue::blob(QByteArray(""))}}));
    // The new row goes by the key the database gave it, while it holds all that was written.
    QCOMPARE(inverse[1].kind(), PendingChange::Kind::deletion);
    QCOMPARE(inverse[1].originalKey(), key(42));
    QCOMPARE(inverse[1].readValues(), row(42, QStringLiteral("new")));
    // The edit goes back under its new key, writing the old values of the columns it wrote, while they
    // hold what it wrote.
    QCOMPARE(inverse[2].kind(), PendingChange::Kind::update);
    QCOMPARE(inverse[2].originalKey(), key(10));
    QCOMPARE(inverse[2].values(), (ValueMap{{QStringLiteral("id"), DBValue::integer(1)},
                                            {QStringLiteral("name"), DBValue::text(QStringLiteral("ann"))}}));
    QCOMPARE(inverse[2].readValues(),
             (ValueMap{{QStringLiteral("id"), DBValue::integer(10)},
                       {QStringLiteral("name"), DBValue::text(QStringLiteral("ANN"))}}));
    // The reads above hold whole values, so the inverse compares against whole values and has no
    // cut size to carry.
    QVERIFY(inverse[2].readCutSizes().isEmpty());
    // Each inverse change is new.
    QSet<QUuid> ids;
    // A set drops duplicates, so a size of 3 proves that the three ids differ from one another.
    for (const PendingChange& change : inverse)
        ids.insert(change.id());
    QCOMPARE(ids.size(), 3);
    QVERIFY(!ids.contains(edit.id()));
}

void TestApplyJournal::changesThatCantBeKept_data()
{
    QTest::addColumn<PendingChange>("change");
    QTest::addColumn<MutationReads>("read");
    QTest::addColumn<QString>("reason");
    // A default `MutationReads` has no row after the apply, so the key of the new row is unknown
    // and no deletion could address it.
    QTest::newRow("new row not returned")
        << PendingChange::insert({}) << MutationReads{} << ApplyJournal::keyNotReturnedReason;
    QTest::newRow("edit without the row before")
        << PendingChange::update(key(1), {{QStringLiteral("name"), DBValue::text(QStringLiteral("x"))}})
        << MutationReads{ResultSet(), rowOf(row(1, QStringLiteral("x")))} << ApplyJournal::rowNotReadReason;
    QTest::newRow("deletion without the row")
        << PendingChange::deletion(key(1)) << MutationReads{} << ApplyJournal::rowNotReadReason;
    // A row did come back here, but with NULL as its key, which can't identify it afterwards. The
    // reason expected is therefore that of an unread row, not that of a key that wasn't returned.
    ValueMap nullKey = row(1, QStringLiteral("x"));
    nullKey.insert(QStringLiteral("id"), DBValue::null());
    // The third member says that the apply stopped reading at its size bound. Both rows are empty
    // as well, yet the size has to win over the reason for an unread row.
    QTest::newRow("the apply's bound passed")
        << PendingChange::deletion(key(1)) << MutationReads{ResultSet(), ResultSet(), true}
        << ApplyJournal::tooLargeReason;
    QTest::newRow("a NULL key") << PendingChange::insert({}) << MutationReads{ResultSet(), rowOf(nullKey)}
                                << ApplyJournal::rowNotReadReason;
}

void TestApplyJournal::changesThatCantBeKept()
{
    QFETCH(PendingChange, change);
    QFETCH(MutationReads, read);
    QFETCH(QString, reason);
    // The first change keeps fine; the second spoils the whole apply.
    const PendingChange fine = PendingChange::deletion(key(9));
    // `entryOf` takes changes and reads by position, so both lists have two items. A reason found
    // for the second has to mark the entry as a whole.
    const ApplyJournal::Entry entry = ApplyJournal::entryOf(
        {fine, change}, {MutationReads{rowOf(row(9, QStringLiteral("z"))), ResultSet()}, read}, people,
        peopleColumns);
    QVERIFY(!entry.isUndoable());
    QCOMPARE(entry.notUndoableReason, reason);
    // A refused entry gives no inverse at all, not even for the deletion that could be undone, so
    // half an undo can't be staged.
    QVERIFY(ApplyJournal::inverseOf(entry).isEmpty());
}

void TestApplyJournal::reasonKnownBeforeApply_data()
{
    QTest::addColumn<bool>("returning");
    QTest::addColumn<PendingChange>("change");
    QTest::addColumn<QString>("reason"); // empty: undoable
    const PendingChange keyless =
        PendingChange::insert({{QStringLiteral("name"), DBValue::text(QStringLiteral("n"))}});
    // `row()` includes the id, so this insert brings its own key and stays undoable even when the
    // driver returns nothing.
    const PendingChange keyed = PendingChange::insert(row(5, QStringLiteral("n")));
    QTest::newRow("new row, key from the database, not returned")
        << false << keyless << ApplyJournal::keyNotReturnedReason;
    QTest::newRow("new row, key from the database, returned") << true << keyless << QString();
    QTest::newRow("new row with its key") << false << keyed << QString();
    // The page read only "start" of the old value, and the cut size beside it gives the full
    // length, one byte over the bound. The refusal can thus be known from the size before anything
    // is applied.
    const PendingChange huge =
        PendingChange::update(key(1), {{QStringLiteral("name"), DBValue::text(QStringLiteral("x"))}})
            .withReadValues({{QStringLiteral("name"), DBValue::text(QStringLiteral("start"))}},
                            {{QStringLiteral("name"), ApplyJournal::largestKeptBytes + 1}});
    QTest::newRow("an edit of a value too large to keep") << true << huge << ApplyJournal::tooLargeReason;
}

void TestApplyJournal::reasonKnownBeforeApply()
{
    QFETCH(bool, returning);
    QFETCH(PendingChange, change);
    QFETCH(QString, reason);
    KeylessInsertsDriver driver;
    driver.returning = returning;
    // The leading deletion is undoable in both driver modes, so a reason found here has to come
    // from the second change.
    const std::optional<QString> found =
        ApplyJournal::notUndoableReason(driver, {PendingChange::deletion(key(1)), change}, peopleColumns);
    // No reason at all is mapped to the empty string, which the data rows use for an undoable
    // apply.
    QCOMPARE(found.value_or(QString()), reason);
}

void TestApplyJournal::entriesAreBoundedAndSettledByTheirUndo()
{
    ApplyJournal journal;
    QSignalSpy changed(&journal, &ApplyJournal::entriesChanged);
    // Builds an entry whose size is set almost wholly by a blob of `bytes` bytes; the id tells
    // later which entry survived.
    const auto deletionOf = [](qint64 id, qsizetype bytes) {
        return ApplyJournal::entryOf(
            {PendingChange::deletion(key(id))},
            {MutationReads{rowOf(row(id, QString(), QByteArray(bytes, 'x'))), ResultSet()}}, people,
            peopleColumns);
    };
    // Three such blobs fill three quarters of the bound. The fourth brings the blobs to about the
    // whole of it, with the other values of the rows still to add, so entry 1 is dropped and 2, 3
    // and 4 stay.
    const qsizetype quarter = ApplyJournal::largestKeptBytes / 4;
    journal.record(deletionOf(1, quarter));
    journal.record(deletionOf(2, quarter));
    journal.record(deletionOf(3, quarter));
    QCOMPARE(journal.entries().size(), 3);
    // Past the bound the oldest goes.
    journal.record(deletionOf(4, quarter));
    QCOMPARE(journal.entries().size(), 3);
    QCOMPARE(journal.entries().first().changes.first().before.value(QStringLiteral("id")),
             DBValue::integer(2));
    // One apply larger than the bound is kept, as one that can't be undone.
    journal.record(deletionOf(5, ApplyJournal::largestKeptBytes + 1));
    QVERIFY(!journal.last()->isUndoable());
    QCOMPARE(journal.last()->notUndoableReason, ApplyJournal::tooLargeReason);
    // Five calls to `record` gave five signals: dropping the oldest entry in the fourth call added
    // none of its own.
    QCOMPARE(changed.count(), 5);

    // The newest entry leaves when an apply carries its undo, and only then.
    journal.clear();
    journal.record(deletionOf(6, 10));
    journal.record(deletionOf(7, 10));
    const QList<PendingChange> undo = ApplyJournal::inverseOf(*journal.last());
    QSet<QUuid> ids;
    for (const PendingChange& change : undo)
        ids.insert(change.id());
    journal.noteUndoStaged(ids);
    // An apply that carries none of the staged ids settles nothing, so both entries stay.
    QVERIFY(journal.settleApplied({QUuid::createUuid()}).isEmpty());
    QCOMPARE(journal.entries().size(), 2);
    // The apply may carry other changes beside the undo. Only the ids of the undo are returned,
    // and entry 7, the newest, leaves.
    QCOMPARE(journal.settleApplied(ids + QSet<QUuid>{QUuid::createUuid()}), ids);
    QCOMPARE(journal.entries().size(), 1);
    QCOMPARE(journal.last()->changes.first().before.value(QStringLiteral("id")), DBValue::integer(6));
    QVERIFY(journal.stagedUndo().isEmpty());
    // A newer apply: an undo staged before it no longer settles anything.
    journal.noteUndoStaged(ids);
    journal.record(deletionOf(8, 10));
    QVERIFY(journal.settleApplied(ids).isEmpty());
    // Entries 6 and 8 remain: the stale ids belonged to the undo of 7 and must not remove 8, which
    // is now the newest.
    QCOMPARE(journal.entries().size(), 2);
}

// Starts a core application without a GUI. The moc file is included below because the class with
// `Q_OBJECT` is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestApplyJournal)
#include "tst_applyjournal.moc"
