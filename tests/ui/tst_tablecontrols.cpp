/*
 * Checks the controls around a table grid: the filter row, the count button, the pager, and the
 * editing bar with its sheet for new rows. The tests open an SQLite file in a ModelFixture, build
 * one widget directly on the model's parts, then act on one side and read the effect on the other.
 * awaitTask waits for work the test starts itself, while work started by a click is polled for
 * with the QTRY macros. The pager and apply steps also wait until the model is idle, so that the
 * next action doesn't meet a running load.
 */
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "ui/editingbarview.h"
#include "ui/pagerbar.h"
#include "ui/tablecontrolsview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// items has ids 1 to 450: the 225 odd ones hold 'odd', and the even ones hold NULL because the
// CASE has no ELSE. Both rows of pair share a = 'x', so only the two key columns together identify
// one row. The view v stands for a table that can't be edited.
const char* const fixtureSQL = "CREATE TABLE items (id INTEGER PRIMARY KEY, note TEXT);"
                               "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 450)"
                               " INSERT INTO items SELECT x, CASE WHEN x % 2 THEN 'odd' END FROM c;"
                               "CREATE VIEW v AS SELECT * FROM items;"
                               "CREATE TABLE pair (a TEXT, b INTEGER, PRIMARY KEY (a, b));"
                               "INSERT INTO pair VALUES ('x', 1), ('x', 2);"
                               "CREATE TABLE ref (id INTEGER PRIMARY KEY, a TEXT, b INTEGER,"
                               " FOREIGN KEY (a, b) REFERENCES pair (a, b));"
                               "INSERT INTO ref VALUES (1, 'x', 2);";

// main is SQLite's own name for the schema of the file that was opened.
TableInfo table(const char* name, TableInfo::Kind kind = TableInfo::Kind::table)
{
    return TableInfo{QStringLiteral("main"), QString::fromUtf8(name), kind};
}

} // namespace

class TestTableControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() before each test function, so rows deleted by one test are there again
    // for the next.
    void init();
    void filterControlsBindToTheModel();
    void nullTestsDisableTheValueFieldButKeepItsText();
    void followedKeyIsShownUntilCleared();
    void countButtonFollowsTheTotal();
    void focusRequestsMoveTheCaret();
    void pagerFollowsThePages();
    void editingBarForEditableAndReadOnlyTables();
    void addRowSheetIsPrefilledAndStagesAsTyped();
    void previewAndDiscard();
    void undoLastApplyFromTheBar();
    void barSaysWhenAnApplyCantBeUndone();

private:
    // Owns the directory that holds m_path. QTemporaryDir deletes it on destruction, so it has to
    // outlive the fixture that has the file open.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestTableControls::init()
{
    // Replacing the pointer removes the previous test's directory; that test's local ModelFixture
    // is gone by then.
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("c.sqlite"), fixtureSQL);
}

void TestTableControls::filterControlsBindToTheModel()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    TableControlsView controls(f.model.get(), &f.model->browsedTable());
    QCOMPARE(controls.columnPicker()->count(), 2);
    QCOMPARE(controls.columnPicker()->currentText(), QStringLiteral("id"));
    QStringList operators;
    for (int i = 0; i < controls.operatorPicker()->count(); ++i)
        operators << controls.operatorPicker()->itemText(i);
    QCOMPARE(operators, (QStringList{"=", "!=", "LIKE", "IS NULL", "IS NOT NULL", "IS EMPTY"}));
    QCOMPARE(controls.filterValueField()->placeholderText(), QStringLiteral("Filter value"));

    controls.columnPicker()->setCurrentIndex(1);
    // QComboBox emits activated() only for a user's choice, not for setCurrentIndex(), so the test
    // emits it to stand in for the user.
    Q_EMIT controls.columnPicker()->activated(1);
    QCOMPARE(f->browsedTable().filterColumn(), QStringLiteral("note"));
    QTest::keyClicks(controls.filterValueField(), QStringLiteral("odd"));
    // The model takes the value as it is typed; the rows wait for Apply.
    QCOMPARE(f->browsedTable().filterValue(), QStringLiteral("odd"));
    QTest::keyClick(controls.filterValueField(), Qt::Key_Return); // Return applies nothing
    awaitTask(
        f->connection().session()->schemas()); // a load it had started would have landed before this answer
    QCOMPARE(f->browsedTable().totalRows(), 450);
    controls.applyButton()->click();
    // The value matches the odd ids 1, 3 and so on up to 449, which makes 225 rows.
    QTRY_COMPARE(f->browsedTable().totalRows(), 225);
    controls.clearButton()->click();
    QTRY_COMPARE(f->browsedTable().totalRows(), 450);
    // Clear resets the column too, from note back to the first one, id.
    QCOMPARE(controls.columnPicker()->currentText(), QStringLiteral("id"));
    QVERIFY(controls.filterValueField()->text().isEmpty());
}

void TestTableControls::nullTestsDisableTheValueFieldButKeepItsText()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    TableControlsView controls(f.model.get(), &f.model->browsedTable());
    QTest::keyClicks(controls.filterValueField(), QStringLiteral("kept"));
    const int isNull = controls.operatorPicker()->findText(QStringLiteral("IS NULL"));
    controls.operatorPicker()->setCurrentIndex(isNull);
    Q_EMIT controls.operatorPicker()->activated(isNull);
    QCOMPARE(f->browsedTable().filterOperator(), FilterOperator::isNull);
    QVERIFY(!controls.filterValueField()->isEnabled());
    // The text stays in the disabled field, so changing the operator back brings the value back
    // without retyping.
    QCOMPARE(controls.filterValueField()->text(), QStringLiteral("kept"));
    // Entry 0 is =, which compares with a value and so needs the field again.
    controls.operatorPicker()->setCurrentIndex(0);
    Q_EMIT controls.operatorPicker()->activated(0);
    QVERIFY(controls.filterValueField()->isEnabled());
    QCOMPARE(controls.filterValueField()->text(), QStringLiteral("kept"));
}

void TestTableControls::followedKeyIsShownUntilCleared()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("ref")));
    TableControlsView controls(f.model.get(), &f.model->browsedTable());
    // The controls are never shown in this test, so isVisible() would be false in any case.
    // isHidden() reports whether the label itself is hidden.
    QVERIFY(controls.keyFilterLabel()->isHidden());
    // The reference becomes known separately from the rows, so it is polled for. Asking for b
    // alone is enough to find the key made of a and b.
    QTRY_VERIFY_WITH_TIMEOUT(f->referenceAt(QStringLiteral("b")).has_value(), 30'000);
    awaitTask(f->followReference(f->shownResult().rows().row(0), QStringLiteral("b")));
    // Row 1 of ref holds ('x', 2). A filter on a alone would also let ('x', 1) through, so one row
    // proves that both columns were used.
    QCOMPARE(f->shownResult().rows().rowCount(), 1);
    QVERIFY(!controls.keyFilterLabel()->isHidden());
    QCOMPARE(controls.keyFilterLabel()->text(), QStringLiteral("Key: a = x, b = 2"));
    // The followed key is kept apart from the typed filter and must not spill into its field.
    QVERIFY(controls.filterValueField()->text().isEmpty());
    controls.clearButton()->click();
    // Clearing stays in pair and shows both its rows; ref would have only one.
    QTRY_COMPARE(f->shownResult().rows().rowCount(), 2);
    QVERIFY(controls.keyFilterLabel()->isHidden());
}

void TestTableControls::countButtonFollowsTheTotal()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    TableControlsView controls(f.model.get(), &f.model->browsedTable());
    QCOMPARE(controls.countButton()->text(), QStringLiteral("Count Rows"));
    QVERIFY(!controls.countButton()->isEnabled());
    // The task is kept and awaited later, so the label can be read between the choice of the table
    // and the arrival of its count.
    auto choosing = f->select(table("items"));
    QCOMPARE(controls.countButton()->text(), QStringLiteral("Count Rows")); // until the count is known
    awaitTask(std::move(choosing));
    QCOMPARE(controls.countButton()->text(), QStringLiteral("450 rows"));
    controls.countButton()->click();
    QTRY_COMPARE(f->infoMessage(), QStringLiteral("items: 450 rows"));
    auto other = f->select(table("v", TableInfo::Kind::view));
    // The 450 of items must not linger on the button while v is being loaded.
    QCOMPARE(controls.countButton()->text(), QStringLiteral("Count Rows"));
    // Awaited so that the load ends before the fixture is destroyed.
    awaitTask(std::move(other));
}

void TestTableControls::focusRequestsMoveTheCaret()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    // Keyboard focus needs an active window. The window owns both children and is declared after
    // the fixture, so they are destroyed while the model they point to still exists.
    QWidget window;
    auto* controls = new TableControlsView(f.model.get(), &f.model->browsedTable(), &window);
    auto* elsewhere = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus begins in the other field, so that the filter field can't have it just for being
    // first.
    elsewhere->setFocus();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    f->setWorkspaceMode(WorkspaceMode::sql);
    f->requestFilterFocus(); // not allowed in the SQL workspace
    QVERIFY(!controls->filterValueField()->hasFocus());
    f->setWorkspaceMode(WorkspaceMode::table);
    f->requestFilterFocus();
    QTRY_VERIFY(controls->filterValueField()->hasFocus());
}

void TestTableControls::pagerFollowsThePages()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    PagerBar pager(f.model.get(), &f.model->browsedTable(), &f.model->shownResult(),
                   f.model->preferences().get());
    QCOMPARE(pager.pageLabel()->text(), QStringLiteral("Page 1"));
    // The 450 rows take three pages; the first has nothing before it.
    QVERIFY(!pager.previousButton()->isEnabled());
    QVERIFY(pager.nextButton()->isEnabled());
    pager.nextButton()->click();
    QTRY_COMPARE(pager.pageLabel()->text(), QStringLiteral("Page 2"));
    // The label alone doesn't show that loading is over, so the test waits for an idle model
    // before it clicks again.
    QTRY_VERIFY(!f->busy().isBusy());
    pager.nextButton()->click();
    QTRY_COMPARE(pager.pageLabel()->text(), QStringLiteral("Page 3"));
    QTRY_VERIFY(!pager.nextButton()->isEnabled());
    QVERIFY(pager.previousButton()->isEnabled());
    pager.previousButton()->click();
    // page() counts from zero while the label counts from one, so 1 here is Page 2.
    QTRY_COMPARE(f->browsedTable().page(), 1);
    QTRY_VERIFY(!f->busy().isBusy());

    // "Last page", and a page number typed into "Go to page" (one-based, past the end means the last).
    pager.goToPageField()->setText(QStringLiteral("1"));
    QTest::keyClick(pager.goToPageField(), Qt::Key_Return);
    QTRY_COMPARE(pager.pageLabel()->text(), QStringLiteral("Page 1"));
    QTRY_VERIFY(!f->busy().isBusy());
    // The field empties itself after a jump, ready for another number.
    QVERIFY(pager.goToPageField()->text().isEmpty());
    pager.lastPageButton()->click();
    QTRY_COMPARE(pager.pageLabel()->text(), QStringLiteral("Page 3"));
    QTRY_VERIFY(!pager.lastPageButton()->isEnabled());
    QTRY_VERIFY(!f->busy().isBusy());
    pager.goToPageField()->setText(QStringLiteral("99"));
    QTest::keyClick(pager.goToPageField(), Qt::Key_Return);
    QTRY_VERIFY(!f->busy().isBusy());
    // 99 is reduced to the last of the three pages, index 2, where the pager already stands.
    QCOMPARE(f->browsedTable().page(), 2);
}

void TestTableControls::editingBarForEditableAndReadOnlyTables()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    EditingBarView bar(f.model.get(), &f.model->stagedChanges(), &f.model->browsedTable(),
                       &f.model->applyJournal());
    // isVisible() is true only once the widget and its parents are shown, so the checks below need
    // this call.
    bar.show();
    QVERIFY(bar.addRowButton()->isVisible());
    QCOMPARE(bar.pendingLabel()->text(), QStringLiteral("0 pending"));
    QVERIFY(!bar.discardButton()->isEnabled());
    QVERIFY(!bar.applyButton()->isEnabled());
    // Staging only records the delete; the row leaves the database when Apply runs.
    f->stageDelete(f->shownResult().rows().row(0));
    QCOMPARE(bar.pendingLabel()->text(), QStringLiteral("1 pending"));
    QVERIFY(bar.applyButton()->isEnabled());
    bar.applyButton()->click();
    QVERIFY(!bar.applyButton()->isEnabled()); // while the apply runs
    QTRY_VERIFY(!f->stagedChanges().isApplying());
    QCOMPARE(bar.pendingLabel()->text(), QStringLiteral("0 pending"));
    // The total is brought up to date by the apply itself: 450 less the one deleted row.
    QCOMPARE(f->browsedTable().totalRows(), 449);

    // The same bar has to follow the new selection and swap its buttons for the note.
    awaitTask(f->select(table("v", TableInfo::Kind::view)));
    QVERIFY(bar.readOnlyLabel()->isVisible());
    QCOMPARE(bar.readOnlyLabel()->text(), QStringLiteral("Views are read-only."));
    QVERIFY(!bar.addRowButton()->isVisible());
    QVERIFY(!bar.applyButton()->isVisible());
}

void TestTableControls::addRowSheetIsPrefilledAndStagesAsTyped()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    EditingBarView bar(f.model.get(), &f.model->stagedChanges(), &f.model->browsedTable(),
                       &f.model->applyJournal());
    bar.addRowButton()->click();
    // The sheet must exist as soon as the click returns. It is tested before use because the lines
    // below dereference it.
    AddRowDialog* sheet = bar.insertSheet();
    QVERIFY(sheet);
    QVERIFY(sheet->field(QStringLiteral("id")));
    // id is the key (SQLite reports an INTEGER PRIMARY KEY as nullable); note is nullable: both start as
    // NULL, by their boxes, with empty fields; typing gives id a value and clears its box.
    QVERIFY(sheet->field(QStringLiteral("note"))->text().isEmpty());
    QVERIFY(sheet->nullBox(QStringLiteral("note"))->isChecked());
    QVERIFY(sheet->nullBox(QStringLiteral("id"))->isChecked());
    QStringList labels;
    // The captions are collected from the whole sheet, since each is expected to show the column's
    // name with its declared type.
    for (QLabel* label : sheet->findChildren<QLabel*>())
        labels << label->text();
    QVERIFY(labels.contains(QStringLiteral("note (TEXT)")));
    QVERIFY(labels.contains(QStringLiteral("id (INTEGER)")));
    sheet->field(QStringLiteral("id"))->clear();
    QTest::keyClicks(sheet->field(QStringLiteral("id")), QStringLiteral("1000"));
    QVERIFY(!sheet->nullBox(QStringLiteral("id"))->isChecked());
    sheet->stageButton()->click();
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    // The typed text 1000 becomes an integer, as id is an INTEGER column. note was left alone with
    // its box checked, so it is a real NULL.
    QCOMPARE(f->stagedChanges().changes().first().values(),
             (ValueMap{{QStringLiteral("id"), DBValue::integer(1000)},
                       {QStringLiteral("note"), DBValue::null()}}));
    QVERIFY(!sheet->isVisible());
    QCOMPARE(bar.insertValues().value(QStringLiteral("id")), QStringLiteral("1000")); // kept after closing

    // The text NULL typed into a field is text; the box sets NULL.
    bar.addRowButton()->click();
    // Asked for again after the click, as the sheet opened now need not be the dialog used before.
    sheet = bar.insertSheet();
    // The field must not start with the kept 1000: typing after it would give 10001001 and not the
    // 1001 expected below.
    QTest::keyClicks(sheet->field(QStringLiteral("id")), QStringLiteral("1001"));
    QTest::keyClicks(sheet->field(QStringLiteral("note")), QStringLiteral("NULL"));
    QVERIFY(!sheet->nullBox(QStringLiteral("note"))->isChecked());
    sheet->stageButton()->click();
    QCOMPARE(f->stagedChanges().changes().size(), 2);
    QCOMPARE(f->stagedChanges().changes().last().values(),
             (ValueMap{{QStringLiteral("id"), DBValue::integer(1001)},
                       {QStringLiteral("note"), DBValue::text(QStringLiteral("NULL"))}}));
}

void TestTableControls::previewAndDiscard()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    EditingBarView bar(f.model.get(), &f.model->stagedChanges(), &f.model->browsedTable(),
                       &f.model->applyJournal());
    bar.previewButton()->click();
    QCOMPARE(f->infoMessage(), QStringLiteral("No pending SQL."));
    // Cleared so that the next comparison can't see the earlier message.
    f->setInfoMessage(std::nullopt);
    f->stageDelete(f->shownResult().rows().row(0));
    // The SQL is prepared after staging returns, so the preview button is clicked only once there
    // is text to show.
    QTRY_VERIFY(!f->stagedChanges().preview().isEmpty());
    bar.previewButton()->click();
    QCOMPARE(f->infoMessage(), QStringLiteral("DELETE FROM \"main\".\"items\" WHERE \"id\" = 1"));
    // This is a copy, so it keeps the rows as they were before Discard, whatever happens to the
    // model's own result.
    const ResultSet page = f->shownResult().rows();
    bar.discardButton()->click();
    QVERIFY(f->stagedChanges().changes().isEmpty());
    QVERIFY(f->stagedChanges().preview().isEmpty());
    QVERIFY(f->shownResult().rows() == page); // nothing reloaded
}

// Undo doesn't change the database at once: it stages the opposite change, which then needs its
// own Apply. Here deleting row 1 takes the total from 450 to 449, and applying the staged insert
// brings it back to 450.
void TestTableControls::undoLastApplyFromTheBar()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table("items")));
    EditingBarView bar(f.model.get(), &f.model->stagedChanges(), &f.model->browsedTable(),
                       &f.model->applyJournal());
    bar.show();
    QVERIFY(bar.undoButton()->isVisible());
    QVERIFY(!bar.undoButton()->isEnabled());
    QVERIFY(!bar.undoNoteLabel()->isVisible());
    f->stageDelete(f->shownResult().rows().row(0));
    QVERIFY(!bar.undoButton()->isEnabled()); // nothing applied yet
    bar.applyButton()->click();
    QTRY_VERIFY(!f->stagedChanges().isApplying());
    // Polled separately, because undo may become available slightly after the apply has ended.
    QTRY_VERIFY(bar.undoButton()->isEnabled());
    QCOMPARE(f->browsedTable().totalRows(), 449);

    bar.undoButton()->click();
    QCOMPARE(bar.pendingLabel()->text(), QStringLiteral("1 pending"));
    QVERIFY(!bar.undoButton()->isEnabled()); // the undo is staged
    // The insert is built from the deleted row's old values: id 1 is odd, so its note was 'odd'.
    QTRY_COMPARE(f->stagedChanges().preview(),
                 QStringLiteral("INSERT INTO \"main\".\"items\" (\"id\", \"note\") VALUES (1, 'odd')"));
    bar.applyButton()->click();
    QTRY_VERIFY(!f->stagedChanges().isApplying());
    QTRY_COMPARE(f->browsedTable().totalRows(), 450);
    // An applied undo isn't offered for undoing in turn.
    QVERIFY(!bar.undoButton()->isEnabled()); // nothing left to undo
}

void TestTableControls::barSaysWhenAnApplyCantBeUndone()
{
    // A value the page holds only the start of, too large to keep whole for an undo.
    QTemporaryDir dir;
    // hex() writes two digits for each byte, so 34000000 zero bytes become 68000000 characters,
    // which replace() turns from '0' to 'a'. The directory is declared before the fixture so that
    // the file outlasts the open connection.
    const QString path =
        makeSQLiteFile(dir, QStringLiteral("huge.sqlite"),
                       "CREATE TABLE huge (id INTEGER PRIMARY KEY, body TEXT);"
                       "INSERT INTO huge VALUES (1, replace(hex(zeroblob(34000000)), '0', 'a'));");
    ModelFixture f;
    awaitTask(f->openSQLite(path));
    awaitTask(f->select(table("huge")));
    EditingBarView bar(f.model.get(), &f.model->stagedChanges(), &f.model->browsedTable(),
                       &f.model->applyJournal());
    bar.show();
    // Confirms the starting point: cutSize() has a value when the page holds just the beginning of
    // the text.
    QVERIFY(f->shownResult().rows().row(0).cutSize(QStringLiteral("body")));
    // Column 1 is body. The note must appear as soon as the edit is staged, while the user can
    // still decide against applying it.
    f->stageEdit(f->shownResult().rows().row(0), f->browsedTable().columns().at(1), QStringLiteral("small"));
    QVERIFY(bar.undoNoteLabel()->isVisible());
    QCOMPARE(bar.undoNoteLabel()->text(), ApplyJournal::tooLargeReason);
    bar.discardButton()->click();
    // The note depends on the staged edit, so it goes away with it.
    QVERIFY(!bar.undoNoteLabel()->isVisible());
}

QTEST_MAIN(TestTableControls)
#include "tst_tablecontrols.moc"
