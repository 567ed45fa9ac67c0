// A new user's first walk through the real main window, driven through its widgets only.

#include "persistence/inmemoryuserdefaults.h"
#include "support/serverfixture.h"
#include "ui/connectionprofileviews.h"
#include "ui/contentview.h"
#include "ui/databaseview.h"
#include "ui/sqleditor.h"
#include "ui/datagridview.h"
#include "ui/editingbarview.h"
#include "ui/headercell.h"
#include "ui/mainwindow.h"
#include "ui/pagerbar.h"
#include "ui/resulttablemodel.h"
#include "ui/serverconnectionform.h"
#include "ui/sidebarview.h"
#include "ui/sqlworkspaceview.h"
#include "ui/tablecontrolsview.h"
#include "ui/tabulonapp.h"
#include "ui/tabuloncommands.h"
#include "ui/welcomeview.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace Tabulon;

namespace {

// Closes the alert the window shows for an information or error message, and returns its text (empty
// when none came).
QString dismissAlert(ContentView* content)
{
    // The window may show its alert some time after the click, so the event loop runs for up to
    // ten seconds. The pointer is tested first on each round, as there may be no alert yet.
    if (!QTest::qWaitFor([&] { return content->alert() && content->alert()->isVisible(); }, 10'000))
        return {};
    // The text is copied before the alert is closed, since the box may be gone afterwards.
    const QString text = content->alert()->text();
    content->alert()->done(QMessageBox::Ok);
    // Waits for the alert to go, so that a following call doesn't take the same one for a new
    // message. The result is dropped on purpose: the text has been read, and a box that stays open
    // shows up in later steps.
    static_cast<void>(
        QTest::qWaitFor([&] { return !content->alert() || !content->alert()->isVisible(); }, 5000));
    return text;
}

// Chooses an entry as a user would. setCurrentIndex alone doesn't emit activated, which Qt sends
// for choices made by the user, so it is emitted by hand for views that listen to it. If the text
// is missing, QVERIFY2 marks the test as failed but returns only from this helper.
void chooseInCombo(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

void clickHeader(QTableView* table, int section)
{
    // The centre is worked out in the viewport's coordinates: a section that starts at 120 and is
    // 80 wide is clicked at 160. The click goes to the viewport because that is the widget that
    // receives the header's mouse events. The section must be scrolled into view.
    QHeaderView* header = table->horizontalHeader();
    const QPoint centre(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

// Finds a column by its exact name, taking the first match, or gives -1. Callers check for that
// before they build a model index from it.
int columnNamed(const ResultTableModel* grid, const QString& name)
{
    for (int column = 0; column < grid->columnCount(); ++column) {
        if (grid->result().columns().at(column).name == name)
            return column;
    }
    return -1;
}

} // namespace

// Each walk builds its own TabulonApp and goes from the welcome view to an edited table. Actions
// go through widgets, while the window's model is mostly read to see when a step is done. Work
// finishes in the event loop, so the QTRY checks wait for a result, and the walks let the model
// stop being busy before they go on. One step depends on the one before, so a failed check ends
// the walk.
class TestEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firstWalkThroughTheSample();
    void serverWalk_data();
    void serverWalk();
};

void TestEndToEnd::initTestCase()
{
    // Profiles and every other user file go to the test locations, never the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // Test mode must be on before this path is asked for. Without it the location would be the
    // user's real data folder, and this would delete their Tabulon files. Clearing it removes what
    // an earlier run left, which the later count of exactly one saved profile relies on.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Tabulon"))
        .removeRecursively();
}

void TestEndToEnd::firstWalkThroughTheSample()
{
    // The settings live in memory, so the walk starts like a first launch and leaves none behind.
    TabulonApp app(std::make_shared<InMemoryUserDefaults>());
    app.start();
    QCOMPARE(app.windows().size(), 1);
    MainWindow* window = app.windows().first();
    AppModel* model = window->model();
    ContentView* content = window->contentView();

    // Create the sample and choose its table.
    content->welcomeView()->createSampleButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(model->screen(), AppModel::Screen::database, 10'000);
    // The screen changes before all loading is done. The next click waits until the model is idle.
    QTRY_VERIFY(!model->busy().isBusy());
    DatabaseView* database = content->databaseView();
    QListWidget* tables = database->sidebar()->tableList();
    QList<QListWidgetItem*> found = tables->findItems(QStringLiteral("projects"), Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    // List entries are not widgets, so the click goes to the list's viewport, at the centre of the
    // entry's rectangle.
    QTest::mouseClick(tables->viewport(), Qt::LeftButton, {}, tables->visualItemRect(found.first()).center());
    QTableView* grid = database->dataGrid()->table();
    ResultTableModel* rows = database->dataGrid()->gridModel();
    // The sample's table has three rows; the sort and filter steps below count on that.
    QTRY_COMPARE(rows->rowCount(), 3);
    QTRY_VERIFY(!model->busy().isBusy());

    // Sort by name twice: ascending, then descending.
    const int name = columnNamed(rows, QStringLiteral("name"));
    QVERIFY(name >= 0);
    clickHeader(grid, name);
    // There is no sort at all until the first click has been handled, so its presence is checked
    // before its direction is read.
    QTRY_VERIFY(model->browsedTable().sort() &&
                model->browsedTable().sort()->direction == SortDirection::ascending);
    QTRY_VERIFY(!model->busy().isBusy());
    // Remembered to compare with the descending order. The wait just before matters: the sort's
    // direction can change before the sorted rows have arrived.
    const QString firstAscending = rows->value(rows->index(0, name)).description();
    clickHeader(grid, name);
    QTRY_VERIFY(model->browsedTable().sort() &&
                model->browsedTable().sort()->direction == SortDirection::descending);
    QTRY_VERIFY(!model->busy().isBusy());
    // With three rows, the first in ascending order must be the last in descending order, at index
    // 2. This checks the rows themselves and not only the sort setting.
    QCOMPARE(rows->value(rows->index(2, name)).description(), firstAscending);

    // Filter status = Active and count.
    auto* controls = database->findChild<TableControlsView*>();
    QVERIFY(controls);
    chooseInCombo(controls->columnPicker(), QStringLiteral("status"));
    chooseInCombo(controls->operatorPicker(), QStringLiteral("="));
    QTest::keyClicks(controls->filterValueField(), QStringLiteral("Active"));
    controls->applyButton()->click();
    // Two of the three sample rows are active. The count below gives the same number, so it
    // respects the filter.
    QTRY_COMPARE(rows->rowCount(), 2);
    QTRY_VERIFY(!model->busy().isBusy());
    controls->countButton()->click();
    QCOMPARE(dismissAlert(content), QStringLiteral("projects: 2 rows"));
    // The count stays on the button after the alert has been closed.
    QCOMPARE(controls->countButton()->text(), QStringLiteral("2 rows"));

    // Edit a cell, press Return, preview, apply.
    const QModelIndex cell = rows->index(0, name);
    QVERIFY(database->dataGrid()->beginEditing(cell));
    // The table view holds the editor as the widget of that cell. It exists only while the cell is
    // being edited, so it is fetched after beginEditing.
    auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(cell));
    QVERIFY(editor);
    // Selecting everything makes the typed text replace the old name instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Renamed by the walk"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Return only stages the change. Nothing is written to the database until the apply button is
    // clicked.
    QCOMPARE(model->stagedChanges().changes().size(), 1);
    auto* editing = database->findChild<EditingBarView*>();
    QVERIFY(editing);
    // The preview text is not ready at once, so the button is clicked only after it has arrived.
    QTRY_VERIFY(!model->stagedChanges().preview().isEmpty());
    editing->previewButton()->click();
    const QString preview = dismissAlert(content);
    // Only the start of the statement is compared; the part that picks the row is left open.
    QVERIFY2(preview.startsWith(
                 QStringLiteral("UPDATE \"main\".\"projects\" SET \"name\" = 'Renamed by the walk'")),
             qPrintable(preview));
    editing->applyButton()->click();
    // Both conditions are needed: the list of changes has to be empty and the apply has to have
    // ended. The wait for idle after it covers the reload of the grid.
    QTRY_VERIFY(model->stagedChanges().changes().isEmpty() && !model->stagedChanges().isApplying());
    QTRY_VERIFY(!model->busy().isBusy());
    // The table is still sorted by name, so the renamed row may have moved. All rows are searched
    // instead of looking at row 0 again.
    bool renamed = false;
    for (int row = 0; row < rows->rowCount(); ++row)
        renamed |= rows->value(rows->index(row, name)).description() == QStringLiteral("Renamed by the walk");
    QVERIFY(renamed);

    // The SQL editor, from the Database menu.
    window->databaseMenu()->openSQLAction()->trigger();
    QCOMPARE(model->workspaceMode(), WorkspaceMode::sql);
    auto* sql = database->findChild<SQLWorkspaceView*>();
    QVERIFY(sql);
    // The editor may already hold text, and the typed statement must be the only one in it.
    sql->editor()->clear();
    QTest::keyClicks(sql->editor(), QStringLiteral("SELECT name FROM projects WHERE status = 'Active'"));
    sql->runButton()->click();
    // The same two active rows as in the filter step, this time counted by a statement of the
    // user's own.
    QTRY_COMPARE(sql->statusLabel()->text(), QStringLiteral("2 rows"));
    QVERIFY(sql->historyButton()->isVisibleTo(sql));
    QCOMPARE(model->queryRun().history().first(),
             QStringLiteral("SELECT name FROM projects WHERE status = 'Active'"));
    sql->editor()->clear();
    QTest::keyClicks(sql->editor(),
                     QStringLiteral("UPDATE projects SET owner = 'walker' WHERE status = 'Active'"));
    sql->runButton()->click();
    // A statement that changes rows reports how many it touched, in other words than a query does.
    QTRY_COMPARE(sql->statusLabel()->text(), QStringLiteral("2 rows affected"));
    // Both statements are in the history, the query and the update.
    QCOMPARE(model->queryRun().history().size(), 2);
    QVERIFY(!model->errorMessage());

    // Save the connection as a profile; a window opened afterwards lists it. Saving goes through the
    // secret store, which the test script starts for the whole run.
    if (qEnvironmentVariableIsEmpty("TABULON_TEST_KEYRING"))
        QSKIP("the secret store of scripts/keyring-session is not running");
    WelcomeView* welcome = content->welcomeView();
    welcome->savedConnections()->newConnectionButton()->click();
    // The editor opens some time after the click, and until then there is none to fetch.
    QTRY_VERIFY(welcome->editor());
    ConnectionProfileEditor* profileEditor = welcome->editor();
    profileEditor->nameField()->clear();
    QTest::keyClicks(profileEditor->nameField(), QStringLiteral("Walk"));
    chooseInCombo(profileEditor->kindPicker(), QStringLiteral("SQLite"));
    // The path of the open sample is handed over directly, so no file dialog has to be operated.
    profileEditor->fileChosen(model->connection().location());
    QTRY_VERIFY(profileEditor->saveButton()->isEnabled());
    profileEditor->saveButton()->click();
    // Waits for either outcome. If saving fails, the wait ends at once and the next line prints
    // the error, instead of a timeout that says nothing about the cause.
    QTRY_VERIFY(model->savedConnections().profiles().size() == 1 || model->errorMessage());
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QCOMPARE(model->savedConnections().profiles().first().name, QStringLiteral("Walk"));
    dismissAlert(content); // "Saved connection Walk."

    // The second window has a model of its own, so finding the profile there shows that it was
    // stored and not just kept by the first window.
    MainWindow* second = app.openNewWindow();
    QVERIFY(second && second != window);
    QTRY_COMPARE(second->model()->savedConnections().profiles().size(), 1);
    QCOMPARE(second->model()->savedConnections().profiles().first().name, QStringLiteral("Walk"));
    // The model can have the profile before the view shows it, so the visible list is checked as
    // well.
    QTRY_COMPARE(second->contentView()->welcomeView()->savedConnections()->list()->count(), 1);
}

void TestEndToEnd::serverWalk_data()
{
    // The kind travels as an int, so this file needs no meta-type declaration for the enum.
    QTest::addColumn<int>("kind");
    QTest::newRow("PostgreSQL") << int(DatabaseKind::postgresql);
    QTest::newRow("MariaDB") << int(DatabaseKind::mysql);
}

void TestEndToEnd::serverWalk()
{
    QFETCH(int, kind);
    const bool mysql = DatabaseKind(kind) == DatabaseKind::mysql;
    const auto address = Testing::serverAddress(mysql ? "MYSQL" : "PG");
    if (!address)
        QSKIP("the test server's address is not set");
    // A table of 450 rows in a database of the walk's own.
    std::unique_ptr<Testing::PostgreSQLScratchDatabase> pgDatabase;
    // Both owners are declared outside the branches, and before the app, so that the scratch
    // database object lives to the end of the walk. Locals are destroyed in reverse order, so the
    // app goes first.
    std::unique_ptr<Testing::MySQLScratchDatabase> mysqlDatabase;
    QString database;
    if (mysql) {
        mysqlDatabase = std::make_unique<Testing::MySQLScratchDatabase>(*address, QStringLiteral("walk"));
        database = mysqlDatabase->name();
        Testing::MySQLClient client(*address, database);
        client.exec(QStringLiteral("CREATE TABLE items (id INT PRIMARY KEY, label VARCHAR(40) NOT NULL)"));
        // MariaDB limits the steps of a recursive query by this variable. The insert below takes
        // about one step per row, so the limit must be above 450. The setting belongs to the
        // session, which is why the same client runs both statements.
        client.exec(QStringLiteral("SET SESSION max_recursive_iterations = 100000"));
        client.exec(
            QStringLiteral("INSERT INTO items WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
                           "FROM c WHERE x < 450) SELECT x, CONCAT('item ', x) FROM c"));
    } else {
        pgDatabase = std::make_unique<Testing::PostgreSQLScratchDatabase>(*address, QStringLiteral("walk"));
        database = pgDatabase->name();
        // The client is a temporary and is gone at the end of this statement, before the app makes
        // its own connection.
        Testing::PostgreSQLClient(*address, database)
            .exec(
                QStringLiteral("CREATE TABLE items (id integer PRIMARY KEY, label text NOT NULL);"
                               "INSERT INTO items SELECT x, 'item ' || x FROM generate_series(1, 450) AS x"));
    }

    TabulonApp app(std::make_shared<InMemoryUserDefaults>());
    app.start();
    MainWindow* window = app.windows().first();
    AppModel* model = window->model();
    ContentView* content = window->contentView();

    // Connect through the server form.
    ServerConnectionForm* form = content->welcomeView()->serverForm();
    (mysql ? form->mysqlSegment() : form->postgresqlSegment())->click();
    // Types into a field and checks that the text arrived whole, for example that the port field
    // accepted the digits. A QCOMPARE in here marks the test as failed but returns only from the
    // lambda.
    const auto type = [](QLineEdit* field, const QString& text) {
        field->selectAll(); // typing replaces what the form prefilled
        QTest::keyClicks(field, text);
        QCOMPARE(field->text(), text);
    };
    type(form->hostField(), address->host);
    type(form->portField(), QString::number(address->port));
    type(form->databaseField(), database);
    type(form->userField(), address->user);
    type(form->passwordField(), address->password);
    // A click on a disabled button does nothing, so without this check an incomplete form would
    // show up only as a timeout further down.
    QVERIFY(form->connectButton()->isEnabled());
    form->connectButton()->click();
    // Stops waiting on an error as well as on success, so the next line can show the server's
    // message.
    QTRY_VERIFY_WITH_TIMEOUT(model->screen() == AppModel::Screen::database || model->errorMessage(), 15'000);
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QTRY_VERIFY(!model->busy().isBusy());

    // Choose the table and page through it.
    DatabaseView* view = content->databaseView();
    QListWidget* tables = view->sidebar()->tableList();
    // The list of tables is filled after the screen appears, so the entry is looked up only once
    // it is there.
    QTRY_VERIFY(!tables->findItems(QStringLiteral("items"), Qt::MatchExactly).isEmpty());
    QListWidgetItem* item = tables->findItems(QStringLiteral("items"), Qt::MatchExactly).first();
    QTest::mouseClick(tables->viewport(), Qt::LeftButton, {}, tables->visualItemRect(item).center());
    ResultTableModel* rows = view->dataGrid()->gridModel();
    // The grid holds one page of 200 rows, so the 450 rows make pages of 200, 200 and 50.
    QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), 200, 10'000);
    // The total is checked with a wait of its own, as it need not arrive together with the first
    // page.
    QTRY_COMPARE(model->browsedTable().totalRows(), 450);
    auto* pager = view->findChild<PagerBar*>();
    QVERIFY(pager);
    pager->nextButton()->click();
    // The label is awaited before the next click, so that the second click starts from page 2.
    QTRY_COMPARE(pager->pageLabel()->text(), QStringLiteral("Page 2"));
    pager->nextButton()->click();
    QTRY_COMPARE(pager->pageLabel()->text(), QStringLiteral("Page 3"));
    // The last page has the remaining rows: 450 - 2 * 200 = 50. With nothing after it, the button
    // for the next page must be disabled.
    QTRY_COMPARE(rows->rowCount(), 50);
    QTRY_VERIFY(!pager->nextButton()->isEnabled());

    // Edit a label, apply, and see it in the grid.
    const int label = columnNamed(rows, QStringLiteral("label"));
    QVERIFY(label >= 0);
    // Row 0 of the page shown, which is the third, so the edit also checks that a row beyond the
    // first page is matched to the right record.
    const QModelIndex cell = rows->index(0, label);
    QVERIFY(view->dataGrid()->beginEditing(cell));
    auto* editor = qobject_cast<QLineEdit*>(view->dataGrid()->table()->indexWidget(cell));
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("edited on the server"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(model->stagedChanges().changes().size(), 1);
    view->findChild<EditingBarView*>()->applyButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        model->stagedChanges().changes().isEmpty() && !model->stagedChanges().isApplying(), 10'000);
    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QTRY_VERIFY(!model->busy().isBusy());
    // The page is reloaded (without a sort, a server may return the updated row elsewhere).
    QTRY_COMPARE(rows->rowCount(), 50);
    // An update changes no row count, so the total must be the same as before.
    QCOMPARE(model->browsedTable().totalRows(), 450);
    // Asks the server through a separate client, so the check doesn't rely on what the app shows.
    // The labels began as "item 1" to "item 450", so exactly one row can have the new text. A
    // count above 1 would mean that the update hit more than its own row.
    const QString stored =
        mysql ? Testing::MySQLClient(*address, database)
                    .exec(QStringLiteral("SELECT COUNT(*) FROM items WHERE label = 'edited on the server'"))
              : Testing::PostgreSQLClient(*address, database)
                    .exec(QStringLiteral("SELECT count(*) FROM items WHERE label = 'edited on the server'"));
    QCOMPARE(stored, QStringLiteral("1"));
}

// The walks use real widgets, so this main creates a full application object, unlike the driver
// tests.
QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
