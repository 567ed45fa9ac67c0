// The window's parts on their own, without a window or a database: the staged changes, the key trail
// the server form, the catalog and the cell selection.

#include "core/connectionurl.h"
#include "persistence/connectionprofile.h"
#include "support/awaittask.h"
#include "workspace/backgroundtask.h"
#include "workspace/browsedtable.h"
#include "workspace/busycounter.h"
#include "workspace/catalog.h"
#include "workspace/cellselecting.h"
#include "workspace/keytrail.h"
#include "workspace/openconnection.h"
#include "workspace/serverform.h"
#include "workspace/shownresult.h"
#include "workspace/stagedchanges.h"

#include <QSignalSpy>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;

namespace {

// The two tables share their first part, "main", and differ only in name, so a test that accepts
// one and refuses the other shows that the name counts.
const TableRef tableA{QStringLiteral("main"), QStringLiteral("a")};
const TableRef tableB{QStringLiteral("main"), QStringLiteral("b")};

// Only the key column's name follows the argument; the rest is fixed. Lists built with different
// arguments therefore compare unequal, which lets a test tell whose columns were kept.
QList<ColumnInfo> columnsOf(const char* key)
{
    ColumnInfo id;
    id.name = QString::fromUtf8(key);
    id.type = QStringLiteral("INTEGER");
    id.isPrimaryKey = true;
    ColumnInfo name;
    name.name = QStringLiteral("name");
    name.type = QStringLiteral("TEXT");
    name.isNullable = true;
    return {id, name};
}

// The key column is fixed as "id" and does not follow columnsOf(). Where a test pairs this key
// with columnsOf("other") or columnsOf("later"), those columns serve only as a marker to compare.
ValueMap keyOf(qint64 id)
{
    return {{QStringLiteral("id"), DBValue::integer(id)}};
}

} // namespace

// Qt Test runs the private slots one by one as tests. Each builds its own objects, so none depends
// on what another left behind. A new test has to be declared here as a slot, or it is never run.
class TestWorkspaceParts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stagedChangesStayWithTheTableTheyWereMadeIn();
    void editsOfOneRowMergeAndKeepWhatWasFirstSeen();
    void removingTheLastChangeForgetsTheTable();
    void aPreviewOfAnOlderListIsDropped();
    void applyingIsHeldByItsGuard();
    void keyTrailCountsBelongToTheirLookup();
    void serverFormsKeepTheirOwnValues();
    void serverFormFromAURL();
    void shownResultTellsEveryNewResult();
    void catalogFiltersAndKeepsTheFilterAcrossConnections();
    void cellSelectionReadsWholeOnlyWhatWasCut();
    void profileConnectionConfig();
    void anEscapedExceptionIsLogged();
};

// The first change ties the list to its table and columns; the tie lasts until the list is empty
// again. The signal count runs alongside to show that refused changes are silent.
void TestWorkspaceParts::stagedChangesStayWithTheTableTheyWereMadeIn()
{
    StagedChanges staged;
    QSignalSpy changed(&staged, &StagedChanges::changesChanged);
    QVERIFY(staged.accepts(tableA));
    QVERIFY(staged.add(PendingChange::deletion(keyOf(1)), tableA, columnsOf("id")));
    QCOMPARE(staged.table(), std::optional(tableA));
    QCOMPARE(staged.columns(), columnsOf("id"));
    QCOMPARE(changed.count(), 1);

    // Another table's change is refused, and so is an edit: nothing of it reaches table a's list.
    QVERIFY(!staged.accepts(tableB));
    QVERIFY(!staged.add(PendingChange::deletion(keyOf(2)), tableB, columnsOf("other")));
    QVERIFY(!staged.addEdit(keyOf(2), QStringLiteral("name"), DBValue::text(QStringLiteral("x")),
                            std::nullopt, tableB, columnsOf("other")));
    // Both refused calls, add() and addEdit(), must leave the size and the signal count at one.
    QCOMPARE(staged.changes().size(), 1);
    QCOMPARE(changed.count(), 1);

    // The list's columns are the ones its first change was made against, whatever came later.
    QVERIFY(staged.add(PendingChange::deletion(keyOf(3)), tableA, columnsOf("later")));
    // Had the second add replaced the columns, the key column here would be named "later".
    QCOMPARE(staged.columns(), columnsOf("id"));

    // Clearing has to release the table along with the changes; otherwise the now empty list would
    // still refuse table b.
    staged.clear();
    QVERIFY(staged.isEmpty());
    QVERIFY(!staged.table());
    QVERIFY(staged.accepts(tableB));
}

// Four edits go to two rows. In row 1, name goes from "seen" to "first" to "second" and note from
// "old note" to null; row 2 gets one edit. The three edits of row 1 must end as one change.
void TestWorkspaceParts::editsOfOneRowMergeAndKeepWhatWasFirstSeen()
{
    StagedChanges staged;
    const QString name = QStringLiteral("name");
    const QString note = QStringLiteral("note");
    QVERIFY(staged.addEdit(keyOf(1), name, DBValue::text(QStringLiteral("first")),
                           DBValue::text(QStringLiteral("seen")), tableA, columnsOf("id")));
    // The value seen before this edit is "first", which is itself only staged. It must not replace
    // "seen", the value recorded by the edit before.
    QVERIFY(staged.addEdit(keyOf(1), name, DBValue::text(QStringLiteral("second")),
                           DBValue::text(QStringLiteral("first")), tableA, columnsOf("id")));
    // Null is a value to write here, so it has to appear in values() as an entry of its own and
    // not be taken for a missing edit.
    QVERIFY(staged.addEdit(keyOf(1), note, DBValue::null(), DBValue::text(QStringLiteral("old note")), tableA,
                           columnsOf("id")));
    // Passing std::nullopt means that no earlier value is known. The change then has nothing to be
    // checked against, and its readValues() stays empty.
    QVERIFY(staged.addEdit(keyOf(2), name, DBValue::text(QStringLiteral("other row")), std::nullopt, tableA,
                           columnsOf("id")));

    // Edits are merged by row key: keys 1, 1, 1 and 2 give two changes, in the order the rows were
    // first edited.
    QCOMPARE(staged.changes().size(), 2);
    const PendingChange& merged = staged.changes().first();
    QCOMPARE(merged.originalKey(), keyOf(1));
    const ValueMap values{{name, DBValue::text(QStringLiteral("second"))}, {note, DBValue::null()}};
    QCOMPARE(merged.values(), values);
    // The update is checked against what the user saw before the first edit of each column.
    const ValueMap seen{{name, DBValue::text(QStringLiteral("seen"))},
                        {note, DBValue::text(QStringLiteral("old note"))}};
    QCOMPARE(merged.readValues(), seen);
    QVERIFY(staged.changes().last().readValues().isEmpty());
}

// Removal goes by change id and returns how many changes went. The table and the preview outlast a
// partial removal and go only with the last change.
void TestWorkspaceParts::removingTheLastChangeForgetsTheTable()
{
    StagedChanges staged;
    // The changes are kept in locals because their ids are needed below; adding a change to the
    // list keeps its id.
    const PendingChange first = PendingChange::deletion(keyOf(1));
    const PendingChange second = PendingChange::insert({{QStringLiteral("name"), DBValue::text("n")}});
    QVERIFY(staged.add(first, tableA, columnsOf("id")));
    QVERIFY(staged.add(second, tableA, columnsOf("id")));
    staged.setPreview(staged.changes(), QStringLiteral("DELETE …;\nINSERT …"));

    // An id that is not in the list is no error: nothing is removed and the result is 0.
    QCOMPARE(staged.remove({QUuid::createUuid()}), 0);
    QCOMPARE(staged.remove({first.id()}), 1);
    QCOMPARE(staged.changes(), QList<PendingChange>{second});
    QCOMPARE(staged.table(), std::optional(tableA));
    // The preview stays until a new one is made for the shorter list.
    QVERIFY(!staged.preview().isEmpty());

    // With the second change the list becomes empty, so the table is released and the preview
    // text, which described changes that no longer exist, is emptied too.
    QCOMPARE(staged.remove({second.id()}), 1);
    QVERIFY(staged.isEmpty());
    QVERIFY(!staged.table());
    QVERIFY(staged.preview().isEmpty());
}

// setPreview() takes the list its text was made from together with the text, and keeps the text
// only if that list is still the staged one.
void TestWorkspaceParts::aPreviewOfAnOlderListIsDropped()
{
    StagedChanges staged;
    QVERIFY(staged.add(PendingChange::deletion(keyOf(1)), tableA, columnsOf("id")));
    // A copy, not a reference: the next add must not reach it, so it stays at one change while the
    // staged list grows to two.
    const QList<PendingChange> older = staged.changes();
    QVERIFY(staged.add(PendingChange::deletion(keyOf(2)), tableA, columnsOf("id")));

    QSignalSpy previewChanged(&staged, &StagedChanges::previewChanged);
    // The text covers one change of the two now staged. It is dropped without a signal, so
    // listeners hear only of the preview that fits.
    staged.setPreview(older, QStringLiteral("DELETE 1"));
    QVERIFY(staged.preview().isEmpty());
    QCOMPARE(previewChanged.count(), 0);
    staged.setPreview(staged.changes(), QStringLiteral("DELETE 1;\nDELETE 2"));
    QCOMPARE(staged.preview(), QStringLiteral("DELETE 1;\nDELETE 2"));
    QCOMPARE(previewChanged.count(), 1);
}

// beginApplying() hands out a guard, and the apply lasts as long as that guard is held. Its end
// emits applyEnded with the outcome, which is false unless succeeded() was called.
void TestWorkspaceParts::applyingIsHeldByItsGuard()
{
    StagedChanges staged;
    QSignalSpy ended(&staged, &StagedChanges::applyEnded);
    // Three states are told apart: no value before the first apply, then false or true. The
    // negation tests for the missing value, so a stored false would fail here.
    QVERIFY(!staged.lastApplyCommitted());
    {
        std::optional<StagedChanges::Applying> applying = staged.beginApplying();
        QVERIFY(applying);
        QVERIFY(staged.isApplying());
        // One apply at a time.
        QVERIFY(!staged.beginApplying());
        // A guard handed on ends the mark once, when its last holder goes.
        StagedChanges::Applying movedOn = std::move(*applying);
        // This destroys the guard that was moved from, which must no longer end anything. The
        // apply now hangs on movedOn, which lives until the block closes.
        applying.reset();
        QVERIFY(staged.isApplying());
        QCOMPARE(ended.count(), 0);
    }
    // Leaving the block destroyed movedOn without a call to succeeded(), so the apply ends exactly
    // once and counts as not committed.
    QVERIFY(!staged.isApplying());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.first().first().toBool(), false);
    QCOMPARE(staged.lastApplyCommitted(), std::optional(false));

    {
        std::optional<StagedChanges::Applying> applying = staged.beginApplying();
        QVERIFY(applying);
        // The call must come while the guard is still held, since the outcome is read from it when
        // the apply ends.
        applying->succeeded();
    }
    QCOMPARE(ended.count(), 2);
    QCOMPARE(ended.last().first().toBool(), true);
    QCOMPARE(staged.lastApplyCommitted(), std::optional(true));

    // A guard that outlives its list ends nothing and does not crash.
    auto shortLived = std::make_unique<StagedChanges>();
    // The guard is taken first and the list destroyed before it, so the guard's own end runs with
    // no StagedChanges left to notify.
    std::optional<StagedChanges::Applying> orphan = shortLived->beginApplying();
    shortLived.reset();
    orphan.reset();
}

// lookUp() returns a number for a new set of keys and nothing for a set already shown. Whoever
// counts rows keeps that number and asks isCurrentLookup() before storing a count, because
// setCount() takes only a position and the count.
void TestWorkspaceParts::keyTrailCountsBelongToTheirLookup()
{
    KeyTrail trail;
    TableStructure::ForeignKey key;
    key.table = tableB;
    key.columns = {QStringLiteral("a_id")};
    key.referencedTable = tableA;
    key.referencedColumns = {QStringLiteral("id")};
    // The last member is the count, left without a value until setCount() fills it in.
    const QList<KeyTrail::ReferencingRows> entries{{key, {DBValue::integer(1)}, std::nullopt}};

    const std::optional<quint64> first = trail.lookUp(entries);
    QVERIFY(first);
    QVERIFY(trail.isCurrentLookup(*first));
    // The 0 is the position in the list of entries, the 3 the number of rows counted for it.
    trail.setCount(0, 3);
    QCOMPARE(trail.referencingRows().first().count, std::optional<qint64>(3));
    // The same keys again: the counts stand and nothing is counted anew.
    QVERIFY(!trail.lookUp(entries));
    // The entries passed again carry no count while the trail's own now holds 3, so the comparison
    // has to leave the count out, or the lookup would start over.
    QCOMPARE(trail.referencingRows().first().count, std::optional<qint64>(3));

    // Another row: a count of the first lookup still on its way is no longer current.
    const QList<KeyTrail::ReferencingRows> other{{key, {DBValue::integer(2)}, std::nullopt}};
    // Only the key value differs, 2 instead of 1. That is enough for a new number, which outdates
    // the first and starts again without a count.
    const std::optional<quint64> second = trail.lookUp(other);
    QVERIFY(second);
    QVERIFY(!trail.isCurrentLookup(*first));
    QVERIFY(!trail.referencingRows().first().count);

    // No row selected: the list goes, and the same keys later are looked up afresh.
    trail.forgetReferencingRows();
    QVERIFY(trail.referencingRows().isEmpty());
    QVERIFY(!trail.isCurrentLookup(*second));
    // These are the entries of the second lookup. Without the forgetting in between they would
    // count as already shown and give no number.
    QVERIFY(trail.lookUp(other));

    KeyTrail::BrowsePosition position;
    position.table = TableInfo{QStringLiteral("main"), QStringLiteral("a"), TableInfo::Kind::table};
    position.page = 4;
    trail.push(position);
    trail.setGridFocus(KeyTrail::GridFocus{2, QStringLiteral("id")});
    // The result can be dereferenced because one position was pushed. The next pop finds an empty
    // stack and returns nothing instead of failing.
    QCOMPARE(trail.pop()->page, qint64(4));
    QVERIFY(!trail.pop());
    // The pop above emptied the stack, so a position is pushed again to give clear() something to
    // drop, next to the grid focus and the referencing rows set earlier.
    trail.push(position);
    trail.clear();
    QVERIFY(trail.backStack().isEmpty());
    QVERIFY(!trail.gridFocus());
    QVERIFY(trail.referencingRows().isEmpty());
}

// Text is stored per database kind and field, so what is typed for one server kind never shows up
// under the other.
void TestWorkspaceParts::serverFormsKeepTheirOwnValues()
{
    ServerForm form;
    // Nothing has been typed yet: each kind starts with its own default port.
    QCOMPARE(form.text(DatabaseKind::mysql, ServerForm::Field::port), QStringLiteral("3306"));
    QCOMPARE(form.text(DatabaseKind::postgresql, ServerForm::Field::port), QStringLiteral("5432"));
    QSignalSpy changed(&form, &ServerForm::textChanged);
    form.setText(DatabaseKind::mysql, ServerForm::Field::database, QStringLiteral("shop"));
    // Setting the same text again is no change and sends no signal, hence the count of one.
    form.setText(DatabaseKind::mysql, ServerForm::Field::database, QStringLiteral("shop"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<DatabaseKind>(), DatabaseKind::mysql);
    QCOMPARE(changed.first().at(1).value<ServerForm::Field>(), ServerForm::Field::database);
    QVERIFY(form.text(DatabaseKind::postgresql, ServerForm::Field::database).isEmpty());

    form.setText(DatabaseKind::postgresql, ServerForm::Field::host, QStringLiteral(" db.example "));
    form.setText(DatabaseKind::postgresql, ServerForm::Field::database, QStringLiteral("crm"));
    form.setText(DatabaseKind::postgresql, ServerForm::Field::user, QStringLiteral("ada"));
    form.setText(DatabaseKind::postgresql, ServerForm::Field::password, QStringLiteral(" secret "));
    // The form's text becomes a configuration here. The host " db.example " loses its spaces, the
    // port text "5432" becomes a number, and name and location are put together from the cleaned
    // values and the database "crm".
    const ServerForm::Connection connection = form.connection(DatabaseKind::postgresql);
    QCOMPARE(connection.name, QStringLiteral("PostgreSQL: crm"));
    QCOMPARE(connection.location, QStringLiteral("db.example:5432/crm"));
    QCOMPARE(connection.config.kind, DatabaseKind::postgresql);
    QCOMPARE(connection.config.host, std::optional(QStringLiteral("db.example")));
    QCOMPARE(connection.config.port, std::optional<qint64>(5432));
    // The password is sent as typed, spaces and all; an empty one is none.
    QCOMPARE(connection.config.password, std::optional(QStringLiteral(" secret ")));
    form.setText(DatabaseKind::postgresql, ServerForm::Field::password, QString());
    // The negation tests for an absent password; a present but empty string would fail.
    QVERIFY(!form.connection(DatabaseKind::postgresql).config.password);
    QCOMPARE(form.text(DatabaseKind::mysql, ServerForm::Field::database), QStringLiteral("shop"));
}

void TestWorkspaceParts::serverFormFromAURL()
{
    ServerForm form;
    // Typed before fill(), so that there is a password for the URL to leave alone.
    form.setText(DatabaseKind::postgresql, ServerForm::Field::password, QStringLiteral("typed"));
    QSignalSpy shown(&form, &ServerForm::shownKindChanged);
    form.fill(ConnectionURL::parse(QStringLiteral("postgresql://ada@/crm?sslmode=verify-full")));
    QCOMPARE(form.shownKind(), DatabaseKind::postgresql);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(form.text(DatabaseKind::postgresql, ServerForm::Field::host), QStringLiteral("127.0.0.1"));
    QCOMPARE(form.text(DatabaseKind::postgresql, ServerForm::Field::port), QStringLiteral("5432"));
    QCOMPARE(form.text(DatabaseKind::postgresql, ServerForm::Field::user), QStringLiteral("ada"));
    // A URL without a password leaves the one typed.
    QCOMPARE(form.text(DatabaseKind::postgresql, ServerForm::Field::password), QStringLiteral("typed"));
    QCOMPARE(form.tls(DatabaseKind::postgresql).mode, TLSMode::verifyFull);
    // The TLS mode is kept per kind as well: verify-full from the URL goes to PostgreSQL, while
    // MySQL stays at prefer.
    QCOMPARE(form.tls(DatabaseKind::mysql).mode, TLSMode::prefer);
}

// Two equal calls on each setter give two signals for rows and one for the status line. A listener
// of rowsChanged must therefore cope with a result equal to the one before.
void TestWorkspaceParts::shownResultTellsEveryNewResult()
{
    ShownResult shown;
    QSignalSpy rows(&shown, &ShownResult::rowsChanged);
    QSignalSpy status(&shown, &ShownResult::statusMessageChanged);
    // A new result is told even when it equals the last: rows are not compared.
    shown.setRows(ResultSet());
    shown.setRows(ResultSet());
    QCOMPARE(rows.count(), 2);
    // The status line is told only when its text changes.
    shown.setStatusMessage(QStringLiteral("3 rows"));
    shown.setStatusMessage(QStringLiteral("3 rows"));
    QCOMPARE(status.count(), 1);
    QCOMPARE(shown.statusMessage(), QStringLiteral("3 rows"));
}

void TestWorkspaceParts::catalogFiltersAndKeepsTheFilterAcrossConnections()
{
    Catalog catalog;
    QSignalSpy schemas(&catalog, &Catalog::schemasChanged);
    QSignalSpy selected(&catalog, &Catalog::selectedSchemaChanged);
    QSignalSpy tables(&catalog, &Catalog::tablesChanged);
    QSignalSpy filter(&catalog, &Catalog::filterTextChanged);
    QVERIFY(!catalog.workingSchemaName());

    // The names are chosen for the filter: "ORDER" has to find "Orders" and "order_lines" in spite
    // of the letter case and skip "people", which is a view.
    const TableInfo orders{QStringLiteral("public"), QStringLiteral("Orders"), TableInfo::Kind::table};
    const TableInfo lines{QStringLiteral("public"), QStringLiteral("order_lines"), TableInfo::Kind::table};
    const TableInfo people{QStringLiteral("public"), QStringLiteral("people"), TableInfo::Kind::view};
    catalog.setSchemas({SchemaInfo{QStringLiteral("public")}, SchemaInfo{QStringLiteral("audit")}});
    catalog.setTables({orders, lines, people});
    // An equal list is set a second time and must send no signal, unlike the rows of ShownResult.
    catalog.setTables({orders, lines, people});
    QCOMPARE(tables.size(), 1);
    // Without a choice the first schema is the one worked in.
    QCOMPARE(catalog.workingSchemaName(), QStringLiteral("public"));
    catalog.setSelectedSchema(catalog.schemaNamed(QStringLiteral("audit")));
    QCOMPARE(catalog.workingSchemaName(), QStringLiteral("audit"));
    QVERIFY(!catalog.schemaNamed(QStringLiteral("Audit"))); // names are exact

    // The filter matches within the name, whatever the letter case; empty lists every table.
    QCOMPARE(catalog.filteredTables(), (QList<TableInfo>{orders, lines, people}));
    catalog.setFilterText(QStringLiteral("ORDER"));
    catalog.setFilterText(QStringLiteral("ORDER"));
    QCOMPARE(filter.size(), 1);
    QCOMPARE(catalog.filteredTables(), (QList<TableInfo>{orders, lines}));
    catalog.setFilterText(QStringLiteral("zzz"));
    QVERIFY(catalog.filteredTables().isEmpty());

    // Closing the connection empties what it listed; the filter is the user's and stays.
    catalog.clear();
    QVERIFY(catalog.schemas().isEmpty());
    QVERIFY(!catalog.selectedSchema());
    QVERIFY(catalog.tables().isEmpty());
    QCOMPARE(catalog.filterText(), QStringLiteral("zzz"));
    // The signals add up as follows: schemas, selection and tables each changed once when set and
    // once in clear(). The filter changed for "ORDER" and for "zzz", and clear() added nothing.
    QCOMPARE(schemas.size(), 2);
    QCOMPARE(selected.size(), 2);
    QCOMPARE(tables.size(), 2);
    QCOMPARE(filter.size(), 2);
}

void TestWorkspaceParts::cellSelectionReadsWholeOnlyWhatWasCut()
{
    OpenConnection connection;
    BrowsedTable browsed;
    ShownResult shown;
    BusyCounter busy;
    // Messages for the user and exceptions are collected apart, to show which way a failure went.
    // The callbacks capture both lists by reference, so they have to be declared before cells and
    // outlive it.
    QStringList told;
    QList<std::exception_ptr> reported;
    CellSelecting cells(connection, browsed, shown, busy,
                        CellSelecting::Window{
                            [&](const std::exception_ptr& failure) { reported.append(failure); },
                            [&](const QString& message) { told.append(message); },
                            [] { return std::chrono::milliseconds(30'000); },
                        });
    QSignalSpy changed(&cells, &CellSelecting::selectedCellChanged);

    ColumnInfo body;
    body.name = QStringLiteral("body");
    ResultSetBuilder builder({body});
    builder.beginRow();
    builder.setValue(0, DBValue::text(QStringLiteral("start")));
    builder.beginRow();
    builder.setValue(0, DBValue::text(QStringLiteral("short")));
    // The cell in row 0, column 0 is marked as cut, with 20,000,000 as its whole size; the cell in
    // row 1 stays whole.
    const ResultSet page = builder.finish().withCutValues({{{0, 0}, 20'000'000}});

    // A value the page held whole is the selection's, with nothing to read.
    cells.selectValueOf(page.row(1), QStringLiteral("body"));
    // Selecting the same cell again changes nothing, so the signal count stays at one.
    cells.selectValueOf(page.row(1), QStringLiteral("body"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(awaitTask(cells.wholeSelectedValue()), std::optional(DBValue::text(QStringLiteral("short"))));
    QVERIFY(told.isEmpty());

    // A cut one bigger than a selection reads on its own is read by its row's key when asked for: with no
    // table open there is nothing to read it from, and the user is told so, not a failure of the
    // connection.
    cells.selectValueOf(page.row(0), QStringLiteral("body"));
    QCOMPARE(cells.selectedCell()->cutSize, std::optional<qint64>(20'000'000));
    // The read ends without a value instead of throwing, which is why reported stays empty while
    // told receives its one message.
    QCOMPARE(awaitTask(cells.wholeSelectedValue()), std::nullopt);
    QCOMPARE(told,
             QStringList{QStringLiteral("A value could not be read whole: the table is no longer open.")});
    QVERIFY(reported.isEmpty());
    // The busy mark must also be released when a read gives up early.
    QVERIFY(!busy.isBusy());

    cells.setSelectedCell(std::nullopt);
    QVERIFY(!cells.selectedCell());
    // Three changes in all: to row 1, to row 0 and to no cell. Neither the repeated selection nor
    // the two reads count.
    QCOMPARE(changed.size(), 3);
}

// Turns stored profiles into configurations: a server profile with the secrets passed in
// separately, then a file profile, for which the server fields stay without a value.
void TestWorkspaceParts::profileConnectionConfig()
{
    ConnectionProfile server = ConnectionProfile::newProfile();
    server.name = QStringLiteral("Prod");
    server.kind = DatabaseKind::mysql;
    server.host = QStringLiteral(" db.example ");
    server.database = QStringLiteral("shop");
    server.user = QStringLiteral("ada");
    server.ssh = SSHTunnelSettings{};
    server.readOnly = true;
    // The first argument is the password, the second the secret for the SSH tunnel. The host is
    // trimmed on the way, while the password keeps its spaces.
    ConnectionConfig config = server.connectionConfig(QStringLiteral(" secret "), QStringLiteral("key"));
    QCOMPARE(config.id, server.id);
    QCOMPARE(config.name, QStringLiteral("Prod"));
    QCOMPARE(config.kind, DatabaseKind::mysql);
    QCOMPARE(config.host, std::optional(QStringLiteral("db.example")));
    // The profile has no port of its own yet, so MySQL's default is filled in.
    QCOMPARE(config.port, std::optional<qint64>(3306));
    QCOMPARE(config.database, std::optional(QStringLiteral("shop")));
    QCOMPARE(config.user, std::optional(QStringLiteral("ada")));
    QCOMPARE(config.password, std::optional(QStringLiteral(" secret ")));
    QCOMPARE(config.tls, TLSSettings{});
    QVERIFY(config.ssh);
    QCOMPARE(config.sshSecret, std::optional(QStringLiteral("key")));
    QVERIFY(config.readOnly);
    QCOMPARE(serverLocation(config), QStringLiteral("db.example:3306/shop"));
    // An empty stored password is none; a port of its own stays.
    server.port = 3307;
    config = server.connectionConfig(QString());
    QVERIFY(!config.password);
    QCOMPARE(config.port, std::optional<qint64>(3307));

    // No kind is set on this profile, and its configuration comes out as SQLite.
    ConnectionProfile file = ConnectionProfile::newProfile();
    file.filePath = QStringLiteral("/data/shop.sqlite");
    config = file.connectionConfig(QStringLiteral("ignored"));
    QCOMPARE(config.kind, DatabaseKind::sqlite);
    QCOMPARE(config.filePath, file.filePath);
    // The password "ignored" was passed in above and must be dropped for a file.
    QVERIFY(!config.host && !config.port && !config.password);
}

namespace {

// The co_return is never reached, but it makes this function a coroutine. Without it the exception
// would leave through the call itself instead of being kept in the task. The flag is a shared
// pointer taken by value, so it lives as long as the coroutine needs it.
QCoro::Task<> failingOperation(std::shared_ptr<bool> reached)
{
    *reached = true;
    throw std::runtime_error("the disk was pulled out");
    co_return;
}

} // namespace

void TestWorkspaceParts::anEscapedExceptionIsLogged()
{
    // This has to be set up before the task starts, because the warning comes during the start.
    // The text must match exactly, and the test fails if the message never arrives.
    QTest::ignoreMessage(QtWarningMsg, "A background operation ended with an exception it did not handle: "
                                       "the disk was pulled out");
    const auto reached = std::make_shared<bool>(false);
    const std::shared_ptr<BackgroundTask> task = BackgroundTask::start(failingOperation(reached));
    // No event loop runs between the start and these checks. The operation never suspends, so it
    // has already reached its throw, and the task counts as finished although it failed.
    QVERIFY(*reached);
    QVERIFY(task->isFinished());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestWorkspaceParts)
#include "tst_workspaceparts.moc"
