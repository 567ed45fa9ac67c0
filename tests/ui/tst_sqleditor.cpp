// The SQL editor driven through key presses: completion as the user types and on Ctrl+Space, the
// statement under the caret and every statement, the fault underline, and Ctrl+Return during a run.

#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "ui/sqleditor.h"
#include "ui/sqlresultgridview.h"
#include "ui/sqlworkspaceview.h"

#include <Qsci/qscilexer.h>

#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;
using State = AppModel::QueryExecutionState;

// Each test gets its own model, view and editor from init(), and drives the editor mostly through
// key events sent to it directly. The shared members are replaced between tests, so nothing a test
// holds from them may outlive it.
class TestSqlEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void completesTablesAndAliasColumnsAsTheUserTypes();
    void ctrlSpaceOffersWordsAndQuotedNames();
    void completionReadsTheStatementAtTheCaret();
    void everyEditReachesTheTabExactly();
    void offsetsCountUtf16Units();
    void ctrlReturnRunsTheStatementUnderTheCaret();
    void ctrlShiftReturnRunsEveryStatementAndMarksTheFault();
    void ctrlReturnDoesNothingWhileAStatementRuns();
    void coloursFollowThePalette();

private:
    void openView();

    // One folder serves the whole run, which is why init() gives each database a name of its own.
    QTemporaryDir m_dir;
    std::unique_ptr<ModelFixture> m_fixture;
    // Declared after the fixture so that it is destroyed first; it was built from pointers into
    // the fixture's model.
    std::unique_ptr<SQLWorkspaceView> m_view;
    // Taken from the view and fetched again by init(), since resetting m_view leaves the old
    // pointer dangling.
    SqlEditor* m_editor = nullptr;
};

// Qt Test calls this slot before each test function.
void TestSqlEditor::init()
{
    // Static, so the count goes on across tests: e1.sqlite, e2.sqlite and so on. No test opens a
    // file that an earlier one changed.
    static int files = 0;
    const QString path = makeSQLiteFile(m_dir, QStringLiteral("e%1.sqlite").arg(++files),
                                        "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL);"
                                        "CREATE TABLE \"Order Items\" (order_id INTEGER, qty INTEGER);"
                                        "INSERT INTO orders VALUES (1, 9.5), (2, 3);");
    m_view.reset(); // before the model it shows
    m_fixture = std::make_unique<ModelFixture>();
    awaitTask(m_fixture->model->openSQLite(path));
    m_view = std::make_unique<SQLWorkspaceView>(m_fixture->model.get(), &m_fixture->model->queryTabs(),
                                                &m_fixture->model->sqlWorkspace());
    m_view->setResultView(new SQLResultGridView(m_fixture->model.get()));
    m_view->resize(900, 700);
    m_view->show();
    m_editor = m_view->editor();
    m_editor->setFocus();
    // The table and column names may arrive after the database is open. Typing before the catalog
    // is filled would give lists without them, so the tests start from a filled one.
    QTRY_VERIFY_WITH_TIMEOUT(m_editor->completer() && !m_editor->completer()->catalog().isEmpty(), 30'000);
    // Drops whatever the tab began with, so the tests can compare the whole text with just what
    // they typed.
    m_editor->clear();
}

void TestSqlEditor::completesTablesAndAliasColumnsAsTheUserTypes()
{
    // Two entries match "or", and orders is the second. That is why Down is pressed before Return
    // below.
    QTest::keyClicks(m_editor, QStringLiteral("SELECT * FROM or"));
    QVERIFY(m_editor->isListActive());
    QCOMPARE(m_editor->shownCompletions().size(), 2);
    QCOMPARE(m_editor->shownCompletions().at(1).label, QStringLiteral("orders"));
    QTest::keyClick(m_editor, Qt::Key_Down);
    QTest::keyClick(m_editor, Qt::Key_Return);
    QCOMPARE(m_editor->text(), QStringLiteral("SELECT * FROM orders"));
    // The dot after the alias opens the list with the two columns of orders, id and total. Typing
    // "to" narrows it to total, and Return then completes the name rather than repeating the
    // letters already typed.
    QTest::keyClicks(m_editor, QStringLiteral(" o WHERE o."));
    QVERIFY(m_editor->isListActive());
    QCOMPARE(m_editor->shownCompletions().size(), 2);
    QTest::keyClicks(m_editor, QStringLiteral("to"));
    QTest::keyClick(m_editor, Qt::Key_Return);
    QCOMPARE(m_editor->text(), QStringLiteral("SELECT * FROM orders o WHERE o.total"));
    QCOMPARE(m_fixture->model->queryTabs().text(), m_editor->text());
    // A space ends the name and closes the list.
    QTest::keyClick(m_editor, Qt::Key_Space);
    QVERIFY(!m_editor->isListActive());
}

void TestSqlEditor::ctrlSpaceOffersWordsAndQuotedNames()
{
    // Ctrl+Space is pressed with no letters typed after the blank, so the list has to open on an
    // empty prefix; the letters that follow then narrow it.
    QTest::keyClicks(m_editor, QStringLiteral("INSERT INTO "));
    QTest::keyClick(m_editor, Qt::Key_Space, Qt::ControlModifier);
    QVERIFY(m_editor->isListActive());
    QTest::keyClicks(m_editor, QStringLiteral("Ord"));
    // The name holds a space, so the inserted text carries quotes although the user typed "Ord"
    // without one. Accepting it must replace those three letters, not add to them.
    QCOMPARE(m_editor->shownCompletions().first().insertText, QStringLiteral("\"Order Items\""));
    QTest::keyClick(m_editor, Qt::Key_Return);
    QCOMPARE(m_editor->text(), QStringLiteral("INSERT INTO \"Order Items\""));
    m_editor->clear();
    QTest::keyClicks(m_editor, QStringLiteral("SEL"));
    QTest::keyClick(m_editor, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(m_editor->shownCompletions().first().label, QStringLiteral("SELECT"));
    // Escape closes the list and leaves the typed letters as they were.
    QTest::keyClick(m_editor, Qt::Key_Escape);
    QVERIFY(!m_editor->isListActive());
    QCOMPARE(m_editor->text(), QStringLiteral("SEL"));
}

void TestSqlEditor::completionReadsTheStatementAtTheCaret()
{
    // A long script before it, separators inside a string and a comment, and one after it: the alias
    // is found in the statement the caret is in, however the script was loaded.
    QString before;
    // Each repeated line has a semicolon in a string, one that ends the statement and one in a
    // comment. Splitting at the wrong one would go astray many times over before the caret is
    // reached.
    while (before.size() < 300'000)
        before += QStringLiteral("SELECT 'a;b' AS s FROM \"Order Items\" x; -- ; here\n");
    // The alias o is declared before a comment holding a semicolon and used after it. Cutting the
    // statement there would lose the alias.
    const QString statement = QStringLiteral("SELECT ';' AS s FROM orders o -- ; not the end\nWHERE o");
    // The next statement gives the same alias o to the other table. Looking it up there would
    // offer order_id and qty in place of id and total.
    const QString after = QStringLiteral(" ;\nSELECT 1 FROM \"Order Items\" o;");
    // The first pass presses the key straight after loading the text, the second after a turn of
    // the event loop. The answer must not depend on how much has been styled by then.
    for (const bool shown : {false, true}) {
        m_editor->setText(before + statement + after);
        // Puts the caret right after "WHERE o" and before the blank and semicolon, so the full
        // stop typed next makes "o." inside this statement.
        m_editor->setCaretOffset(before.size() + statement.size());
        if (shown)
            QTest::qWait(0); // painted: styled as far as the caret
        QTest::keyClick(m_editor, Qt::Key_Period);
        QVERIFY(m_editor->isListActive());
        QStringList labels;
        for (const SqlCompletionItem& item : m_editor->shownCompletions())
            labels << item.label;
        QCOMPARE(labels, (QStringList{"id", "total"}));
        // Closes the list so the next pass starts without one and has to open its own.
        m_editor->cancelList();
    }
}

void TestSqlEditor::everyEditReachesTheTabExactly()
{
    // The tab learns each edit rather than the whole text: typing, deleting over a character that is two
    // UTF-16 units, a selection across lines, a paste, undo and redo all leave it equal to the editor.
    QueryTabs& tabs = m_fixture->model->queryTabs();
    // The é and the emoji take a different number of UTF-8 bytes and UTF-16 units, so an edit
    // reported in the wrong unit would land in the wrong place and break the comparison.
    tabs.setText(QStringLiteral("SELECT 'caf\u00e9' AS a;\n-- \U0001F600 here\nSELECT 2 AS b;\n"));
    QCOMPARE(m_editor->text(), tabs.text());
    // Compares whole texts, so an edit applied at a wrong offset is caught even when the length
    // agrees.
    const auto inStep = [&] { return tabs.text() == m_editor->text(); };
    m_editor->setCaretOffset(tabs.text().indexOf(QStringLiteral("here")));
    QTest::keyClick(m_editor, Qt::Key_X);
    // Carries its text without a usable key code, so the letter has to come from the event's text.
    // After the x typed before it, the line reads "xéhere".
    QKeyEvent accented(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u00e9"));
    QApplication::sendEvent(m_editor, &accented);
    QVERIFY(inStep());
    QVERIFY(tabs.text().contains(QStringLiteral("x\u00e9here")));
    // The blank before the x follows the emoji directly, so the caret now stands just behind the
    // emoji.
    m_editor->setCaretOffset(tabs.text().indexOf(QStringLiteral(" x")));
    QTest::keyClick(m_editor, Qt::Key_Backspace); // the emoji, two units
    QVERIFY(inStep());
    QVERIFY(!tabs.text().contains(QStringLiteral("\U0001F600")));
    m_editor->setSelection(0, 9, 2, 3);
    QTest::keyClick(m_editor, Qt::Key_Delete);
    QVERIFY(inStep());
    QTest::keyClick(m_editor, Qt::Key_Return);
    QVERIFY(inStep());
    // Called from code rather than typed: told on the next turn of the event loop.
    m_editor->insert(QStringLiteral("pasted \U0001F600\nlines"));
    QTRY_VERIFY(inStep());
    m_editor->undo();
    QTRY_VERIFY(inStep());
    // A key press is checked at once, while the calls made from code around it are waited for with
    // QTRY_VERIFY.
    QTest::keyClick(m_editor, Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(inStep());
    QTest::keyClick(m_editor, Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(inStep());
    m_editor->redo();
    QTRY_VERIFY(inStep());
    m_editor->selectAll();
    QTest::keyClick(m_editor, Qt::Key_Backspace);
    QVERIFY(tabs.text().isEmpty());
    // A text given to the tab from elsewhere is shown, and reported back to nobody.
    QSignalSpy edits(&tabs, &QueryTabs::textEdited);
    tabs.setText(QStringLiteral("SELECT 3"));
    QCOMPARE(m_editor->text(), QStringLiteral("SELECT 3"));
    QCOMPARE(edits.count(), 0);
}

void TestSqlEditor::offsetsCountUtf16Units()
{
    // In UTF-16 units: a is 0, é 1, the emoji 2 and 3, b 4, the line end 5, the euro sign 6, the
    // second emoji 7 and 8, the line end 9, and "last" 10 to 13, with 14 the end of the text.
    const QString text = QStringLiteral("a\u00e9\U0001F600b\n\u20ac\U0001F600\nlast");
    m_editor->setText(text);
    // Offsets 3 and 8 are left out because they fall between the two halves of an emoji, where no
    // caret can stand.
    for (qsizetype offset : {0, 1, 2, 4, 5, 6, 7, 9, 10, 14}) {
        m_editor->setCaretOffset(offset);
        QCOMPARE(m_editor->caretOffset(), offset);
    }
    // Past the end the caret stops at the end: 34 becomes 14.
    m_editor->setCaretOffset(text.size() + 20);
    QCOMPARE(m_editor->caretOffset(), text.size());
    m_editor->setSelection(1, 1, 2, 2);
    QCOMPARE(m_editor->selectionOffsets(), std::optional(std::pair<qsizetype, qsizetype>(7, 12)));
    // The mark is set at 10 and has to reach the last letter at 13, but not the line end before it
    // at 9.
    m_editor->markError(text.indexOf(QStringLiteral("last")));
    QVERIFY(m_editor->hasErrorMark(text.indexOf(QStringLiteral("last")) + 3));
    QVERIFY(!m_editor->hasErrorMark(text.indexOf(QStringLiteral("last")) - 1));
}

void TestSqlEditor::ctrlReturnRunsTheStatementUnderTheCaret()
{
    AppModel& model = *m_fixture->model;
    m_editor->setText(QStringLiteral("SELECT 1 AS a;\nSELECT 2 AS b;\nSELECT 3 AS c;"));
    m_editor->setCaretOffset(m_editor->text().indexOf(QStringLiteral("2 AS")));
    QTest::keyClick(m_editor, Qt::Key_Return, Qt::ControlModifier);
    // The state is already running when the key press returns, as
    // ctrlReturnDoesNothingWhileAStatementRuns() checks, so waiting for idle waits for the end of
    // this run.
    QTRY_COMPARE_WITH_TIMEOUT(model.queryRun().state(), State::idle, 30'000);
    QCOMPARE(model.queryRun().results().size(), 1);
    QCOMPARE(model.shownResult().rows().columns().first().name, QStringLiteral("b"));
    QVERIFY(!m_view->resultTabs()->isVisible()); // one result needs no tabs

    // With a selection, the selection.
    m_editor->setSelection(0, 0, 1, 6);
    QTest::keyClick(m_editor, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(model.queryRun().state(), State::idle, 30'000);
    // The selection covers the first line and the first six characters of the second, so it holds
    // two statements. The second is the bare word SELECT, which fails but still has its entry in
    // the results.
    QCOMPARE(model.queryRun().results().size(), 2);
    QCOMPARE(model.queryRun().results().at(1).sql, QStringLiteral("SELECT"));
}

void TestSqlEditor::ctrlShiftReturnRunsEveryStatementAndMarksTheFault()
{
    AppModel& model = *m_fixture->model;
    m_editor->setText(QStringLiteral("SELECT 1 AS a;\nSELECT id FROM orders;\nSELEC 3;\nSELECT 4"));
    QTest::keyClick(m_editor, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE_WITH_TIMEOUT(model.queryRun().state(), State::idle, 30'000);
    // The run stops at the misspelt third statement: two results, one error, and nothing for
    // SELECT 4.
    QCOMPARE(model.queryRun().results().size(), 3);
    QVERIFY(model.errorMessage());
    QTabBar* tabs = m_view->resultTabs();
    QVERIFY(tabs->isVisible());
    QCOMPARE(tabs->count(), 3);
    // The two rows are those init() put into orders. Just the start is compared, since what
    // follows the dot is not fixed by the test.
    QVERIFY(tabs->tabText(1).startsWith(QStringLiteral("2 rows · ")));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Error"));
    // The first two statements take 15 and 23 characters with their line ends, so the fault is at
    // 38. The caret is expected to move there too.
    const qsizetype fault = m_editor->text().indexOf(QStringLiteral("SELEC 3"));
    QVERIFY(m_editor->hasErrorMark(fault));
    QVERIFY(!m_editor->hasErrorMark(0));
    QCOMPARE(m_editor->caretOffset(), fault);
    // Choosing a tab shows that statement's rows.
    tabs->tabBarClicked(0);
    QCOMPARE(model.shownResult().rows().columns().first().name, QStringLiteral("a"));
    // Typing clears the mark.
    QTest::keyClick(m_editor, Qt::Key_T);
    // The caret was left at the fault, so the letter typed went in right there.
    QVERIFY(!m_editor->hasErrorMark(fault));
}

void TestSqlEditor::ctrlReturnDoesNothingWhileAStatementRuns()
{
    AppModel& model = *m_fixture->model;
    // Counts to two billion, long enough for the query to be still running while the next keys are
    // pressed.
    m_editor->setText(
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < "
                       "2000000000) SELECT count(*) FROM c"));
    QTest::keyClick(m_editor, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(model.queryRun().state(), State::running);
    // Comparing the state alone would not do: a run that had been started afresh would also read
    // as running. The generation tells the two apart.
    const qint64 generation = model.queryRun().generation();
    QTest::keyClick(m_editor, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(m_editor, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(model.queryRun().state(), State::running);
    QCOMPARE(model.queryRun().generation(), generation);
    // Stops the query so that it does not go on counting after the test is over.
    model.sqlWorkspace().cancelQuery();
}

void TestSqlEditor::coloursFollowThePalette()
{
    QPalette dark = m_editor->palette();
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xdd, 0xdd, 0xdd));
    m_editor->setPalette(dark);
    // Style 0 must take its background from the palette's Base colour, here and again after the
    // switch to light.
    QCOMPARE(m_editor->lexer()->paper(0), QColor(0x1e, 0x1e, 0x1e));
    // Kept to compare after the switch. The test asks that this style's colour differ between dark
    // and light, without fixing either shade.
    const QColor darkKeyword = m_editor->lexer()->color(5);
    QPalette light = dark;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Text, Qt::black);
    m_editor->setPalette(light);
    QCOMPARE(m_editor->lexer()->paper(0), QColor(Qt::white));
    QVERIFY(m_editor->lexer()->color(5) != darkKeyword);
}

QTEST_MAIN(TestSqlEditor)
#include "tst_sqleditor.moc"
