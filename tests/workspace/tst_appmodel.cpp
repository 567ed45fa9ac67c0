/*
 * These tests drive an AppModel through opening SQLite files and check the state it exposes
 * afterwards: screen, session, catalog, connection config, error message and busy flag. Most
 * follow one path: create a database file in a temporary directory, start openSQLite, wait for the
 * returned task with awaitTask, then compare. The waiting matters because the open is asynchronous
 * and its results are only checked once the task has finished. Each test builds its own model and
 * gets a new directory from init(), so no state passes from one test to the next.
 */
#include "drivers/defaultdatabasedriverprovider.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"
#include "workspace/appmodel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;

namespace {

// Moves the model out of a temporary ModelFixture. The move happens before the temporary is
// destroyed at the end of the return statement, so the caller owns the model while the rest of the
// fixture is gone by the time the test uses it.
std::unique_ptr<AppModel> makeModel()
{
    return std::move(Tabulon::Testing::ModelFixture().model);
}

// Keeps the order of the input, so comparisons made through this helper check the sorting of the
// tables as well as their names.
QStringList names(const QList<TableInfo>& tables)
{
    QStringList result;
    for (const TableInfo& table : tables)
        result << table.name;
    return result;
}

} // namespace

// Qt Test runs the private slots as test functions in the order they are declared. init() and the
// slots ending in _data are exceptions: the first runs before each test, the others supply rows to
// the test of the same name.
class TestAppModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void newWindowStartsEmpty();
    void openingAnEmptyFileShowsTheWorkspace();
    void openingListsTablesAndViews();
    void filteredTablesIgnoreLetterCase_data();
    void filteredTablesIgnoreLetterCase();
    void failedOpenShowsTheErrorAndDropsTheSession_data();
    void failedOpenShowsTheErrorAndDropsTheSession();
    void failedOpenAfterASuccessKeepsTheWorkspace();
    void reopeningReplacesTheSession();
    void loadingIsShownForTheWholeOpen();
    void resetClearsOnlyTheTableView();
    void settersNotifyOnlyOnChange();
    void modelDestroyedWhileOpeningIsSafe();

private:
    // Owns the directory for the current test. Replacing the pointer deletes the previous
    // directory along with its files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Runs again for each data row too, so rows that create the same file name don't collide. A failed
// check here makes Qt Test skip the test function.
void TestAppModel::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAppModel::newWindowStartsEmpty()
{
    const auto model = makeModel();
    QCOMPARE(model->screen(), AppModel::Screen::welcome);
    QCOMPARE(model->connection().name(), QStringLiteral("SQLite Database"));
    QVERIFY(model->connection().location().isEmpty());
    QVERIFY(model->catalog().tables().isEmpty());
    QVERIFY(model->catalog().schemas().isEmpty());
    QVERIFY(!model->connection().session());
    QVERIFY(!model->busy().isBusy());
    QVERIFY(!model->errorMessage());
    QCOMPARE(model->workspaceMode(), WorkspaceMode::table);
    QCOMPARE(model->queryTabs().text(),
             QStringLiteral("SELECT name, type FROM sqlite_master ORDER BY type, name"));
    QVERIFY(model->shownResult().rows().isEmpty());
    QVERIFY(!model->connection().kind());
    QVERIFY(!model->connection().config());
}

// The file does not exist beforehand, so this also covers opening a path that SQLite has to
// create.
void TestAppModel::openingAnEmptyFileShowsTheWorkspace()
{
    const auto model = makeModel();
    const QString path = m_dir->filePath(QStringLiteral("fresh.sqlite"));
    // Put a different text in the editor first; otherwise the later comparison with the default
    // text would pass even if the open left the editor alone.
    model->queryTabs().setText(QStringLiteral("SELECT 1"));
    awaitTask(model->openSQLite(path));

    QVERIFY2(!model->errorMessage(), qPrintable(model->errorMessage().value_or(QString())));
    QCOMPARE(model->screen(), AppModel::Screen::database);
    QVERIFY(model->connection().session());
    QCOMPARE(model->catalog().schemas(), QList<SchemaInfo>{SchemaInfo{QStringLiteral("main")}});
    QCOMPARE(model->catalog().selectedSchema(), SchemaInfo{QStringLiteral("main")});
    QVERIFY(model->catalog().tables().isEmpty());
    QCOMPARE(model->connection().location(), path);
    QCOMPARE(model->connection().name(), QStringLiteral("fresh.sqlite"));
    QCOMPARE(model->queryTabs().text(), AppModel::defaultSQLiteText);
    QCOMPARE(model->connection().kind(), DatabaseKind::sqlite);
    const ConnectionConfig config = *model->connection().config();
    QCOMPARE(config.kind, DatabaseKind::sqlite);
    QCOMPARE(config.name, QStringLiteral("fresh.sqlite"));
    QCOMPARE(config.filePath, path);
    QVERIFY(!config.id.isNull());
    // A file connection is described by its path alone, so the server fields must stay unset.
    QVERIFY(!config.host && !config.port && !config.database && !config.user && !config.password);
    QVERIFY(!model->busy().isBusy());
}

void TestAppModel::openingListsTablesAndViews()
{
    // The accented letter checks that a non-ASCII file name survives both the open and the
    // displayed connection name.
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("donn\u00e9es.sqlite"),
                                        "CREATE TABLE users (id INTEGER PRIMARY KEY);"
                                        "CREATE TABLE orders (id INTEGER PRIMARY KEY);"
                                        "CREATE VIEW active_users AS SELECT * FROM users;");
    const auto model = makeModel();
    awaitTask(model->openSQLite(path));
    // Tables come before views, sorted by name within each group: active_users is last although it
    // would be first alphabetically.
    QCOMPARE(names(model->catalog().tables()), (QStringList{"orders", "users", "active_users"}));
    QCOMPARE(model->catalog().tables().last().kind, TableInfo::Kind::view);
    QCOMPARE(model->catalog().tables().first().schema, QStringLiteral("main"));
    QCOMPARE(model->connection().name(), QStringLiteral("donn\u00e9es.sqlite"));
}

void TestAppModel::filteredTablesIgnoreLetterCase_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // Upper-case letters sort before lower-case ones here, so Records_old precedes orders even
    // though it is created last.
    QTest::newRow("empty lists all") << "" << QStringList{"Records_old", "orders", "users"};
    // Matches inside names as well as at the start: "ORD" is found in "Records_old" and in
    // "orders", but not in "users".
    QTest::newRow("ORD") << "ORD" << QStringList{"Records_old", "orders"};
    QTest::newRow("middle of a name") << "SER" << QStringList{"users"};
    QTest::newRow("nothing") << "zzz" << QStringList{};
}

void TestAppModel::filteredTablesIgnoreLetterCase()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("f.sqlite"),
                                        "CREATE TABLE users (id); CREATE TABLE orders (id);"
                                        "CREATE TABLE Records_old (id);");
    const auto model = makeModel();
    awaitTask(model->openSQLite(path));
    model->catalog().setFilterText(filter);
    QCOMPARE(names(model->catalog().filteredTables()), expected);
}

void TestAppModel::failedOpenShowsTheErrorAndDropsTheSession_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("error");
    QTest::newRow("not a database") << "notes.txt"
                                    << "notes.txt is not an SQLite database.";
    QTest::newRow("missing folder") << "missing/x.sqlite"
                                    << "SQLite connection failed: unable to open database file";
    // The %1 stands for the full path, which is only known once init() has made the directory; the
    // test fills it in.
    QTest::newRow("a folder") << "folder"
                              << "SQLite connection failed: %1 is not a regular file.";
}

void TestAppModel::failedOpenShowsTheErrorAndDropsTheSession()
{
    QFETCH(QString, relativePath);
    QFETCH(QString, error);
    // The text file and the folder are created for every row, although each row opens just one
    // path. The "missing" folder is deliberately never made, since SQLite creates files but not
    // their parent directories.
    QFile notes(m_dir->filePath(QStringLiteral("notes.txt")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    // Real content is needed: an empty file would count as a valid new database, whereas 2048
    // letters lack the SQLite header.
    notes.write(QByteArray(2048, 'n'));
    notes.close();
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder")));

    const auto model = makeModel();
    awaitTask(model->openSQLite(m_dir->filePath(relativePath)));
    QCOMPARE(model->errorMessage(),
             error.contains(QLatin1String("%1")) ? error.arg(m_dir->filePath(relativePath)) : error);
    QCOMPARE(model->screen(), AppModel::Screen::welcome);
    QVERIFY(!model->connection().session());
    QVERIFY(!model->busy().isBusy());
    QVERIFY(!model->connection().config());
}

// Unlike a failed first open, which stays on the welcome screen, a failure after a success leaves
// the database screen and its tables in place while the session is gone.
void TestAppModel::failedOpenAfterASuccessKeepsTheWorkspace()
{
    const QString good = makeSQLiteFile(*m_dir, QStringLiteral("good.sqlite"), "CREATE TABLE t (x);");
    const auto model = makeModel();
    awaitTask(model->openSQLite(good));
    const auto firstSession = model->connection().session();
    // Copied before the second open so that the ids can be compared afterwards.
    const ConnectionConfig firstConfig = *model->connection().config();

    awaitTask(model->openSQLite(m_dir->filePath(QStringLiteral("missing/x.sqlite"))));
    QCOMPARE(model->errorMessage(), QStringLiteral("SQLite connection failed: unable to open database file"));
    QCOMPARE(model->screen(), AppModel::Screen::database);
    QVERIFY(!model->connection().session());
    QVERIFY(firstSession->didDisconnect()); // the old session was closed before the new connect
    // The table list stays; the names already show the attempted file.
    QCOMPARE(names(model->catalog().tables()), QStringList{"t"});
    QCOMPARE(model->connection().name(), QStringLiteral("x.sqlite"));
    // The last successful open is still what a reconnect would use.
    QCOMPARE(model->connection().config()->id, firstConfig.id);
}

void TestAppModel::reopeningReplacesTheSession()
{
    const QString a = makeSQLiteFile(*m_dir, QStringLiteral("a.sqlite"), "CREATE TABLE from_a (x);");
    const QString b = makeSQLiteFile(*m_dir, QStringLiteral("b.sqlite"), "CREATE TABLE from_b (x);");
    const auto model = makeModel();
    awaitTask(model->openSQLite(a));
    // Held across the second open so the old session can still be asked whether it was
    // disconnected and compared with its replacement.
    const auto first = model->connection().session();
    const QUuid firstId = model->connection().config()->id;
    // Planted so that the check below proves a successful open clears an earlier error.
    model->setErrorMessage(QStringLiteral("stale"));
    awaitTask(model->openSQLite(b));
    QVERIFY(!model->errorMessage());
    QVERIFY(model->connection().session() && model->connection().session() != first);
    QVERIFY(first->didDisconnect());
    QCOMPARE(names(model->catalog().tables()), QStringList{"from_b"});
    QVERIFY(model->connection().config()->id != firstId);
}

void TestAppModel::loadingIsShownForTheWholeOpen()
{
    const auto model = makeModel();
    QList<bool> loading;
    // Records the state at each signal, so the order of changes is checked and not just their
    // number.
    connect(&model->busy(), &BusyCounter::busyChanged, this, [&] { loading << model->busy().isBusy(); });
    QSignalSpy screens(model.get(), &AppModel::screenChanged);
    auto task = model->openSQLite(m_dir->filePath(QStringLiteral("l.sqlite")));
    QVERIFY(model->busy().isBusy()); // set before the first wait
    awaitTask(std::move(task));
    // Exactly one rise and one fall: a drop to idle between two stages of the open would add
    // further entries, such as true, false, true, false.
    QCOMPARE(loading, (QList<bool>{true, false}));
    QCOMPARE(screens.size(), 1);
}

void TestAppModel::resetClearsOnlyTheTableView()
{
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("r.sqlite"), "CREATE TABLE t (x);");
    const auto model = makeModel();
    awaitTask(model->openSQLite(path));
    // Table mode is the default, so switch to SQL first; a reset that restored the default mode
    // would then be noticed.
    model->setWorkspaceMode(WorkspaceMode::sql);
    model->setInfoMessage(QStringLiteral("kept"));
    // Created after the open, so the signals sent while the tables were loading are not counted.
    QSignalSpy tables(&model->catalog(), &Catalog::tablesChanged);
    model->resetTableSelection();
    QVERIFY(!model->browsedTable().table());
    QVERIFY(model->browsedTable().columns().isEmpty());
    QVERIFY(model->shownResult().rows().isEmpty());
    QCOMPARE(names(model->catalog().tables()), QStringList{"t"});
    QCOMPARE(model->catalog().selectedSchema(), SchemaInfo{QStringLiteral("main")});
    QCOMPARE(model->workspaceMode(), WorkspaceMode::sql);
    QCOMPARE(model->infoMessage(), QStringLiteral("kept"));
    QCOMPARE(tables.size(), 0);
}

void TestAppModel::settersNotifyOnlyOnChange()
{
    const auto model = makeModel();
    QSignalSpy filter(&model->catalog(), &Catalog::filterTextChanged);
    QSignalSpy mode(model.get(), &AppModel::workspaceModeChanged);
    QSignalSpy error(model.get(), &AppModel::errorMessageChanged);
    model->catalog().setFilterText(QStringLiteral("a"));
    model->catalog().setFilterText(QStringLiteral("a"));
    // A new model is already in table mode, so this call must not signal.
    model->setWorkspaceMode(WorkspaceMode::table);
    model->setErrorMessage(QStringLiteral("x"));
    model->setErrorMessage(QStringLiteral("x"));
    model->setErrorMessage(std::nullopt);
    QCOMPARE(filter.size(), 1);
    QCOMPARE(mode.size(), 0);
    // Of the three calls, unset to "x" and "x" to unset signal, while the repeated "x" does not.
    QCOMPARE(error.size(), 2);
}

// There is no check on a result, because the model is gone. The test passes when the task, which
// outlives the model, can still be awaited to its end without a crash.
void TestAppModel::modelDestroyedWhileOpeningIsSafe()
{
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("d.sqlite"), "CREATE TABLE t (x);");
    auto model = makeModel();
    auto task = model->openSQLite(path);
    model.reset(); // the window closed while the open was under way
    awaitTask(std::move(task));
}

// Generates a main() with a QCoreApplication, so no display is needed, while the event loop that
// asynchronous work relies on is available. The moc output is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAppModel)
#include "tst_appmodel.moc"
