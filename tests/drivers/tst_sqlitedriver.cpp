/*
 * Exercises SQLiteDriver on real files: opening and refusing them, reading schemas, mapping
 * values, writing, cancelling, and sharing a file with another writer. Each test starts with a
 * temporary folder of its own and usually connects a driver to a path inside it. Where a second
 * program matters, OtherConnection works on the same file through the C library, either on a
 * thread or holding a transaction open in the test itself. Errors thrown on a worker thread are
 * kept in a local optional, which the test reads after joining the thread. Functions ending in
 * _data fill the table whose rows the test of the same name fetches.
 */
#include "core/databaseerror.h"
#include "core/dataeditingerror.h"
#include "drivers/sqlitedriver.h"
#include "support/errorof.h"
#include "support/readonlyfile.h"
#include "support/sqlitefixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tabulon;
using Tabulon::Testing::errorOf;
using Tabulon::Testing::makeSQLiteFile;

namespace {

// Another program's connection to the same file, with the C library directly.
class OtherConnection {
public:
    // A constructor has no result to report a failed open with, and a test could not go on without
    // this connection, so a failure ends the whole program.
    explicit OtherConnection(const QString& path)
    {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            qFatal("cannot open the other connection");
        // A statement that meets a lock retries for up to 30 seconds before it gives SQLITE_BUSY.
        // Without this the other side would fail as soon as it met the driver's own write lock.
        sqlite3_busy_timeout(m_db, 30'000);
    }
    // Closing rolls back a transaction still open, so a test that returns early does not leave the
    // file locked.
    ~OtherConnection() { sqlite3_close(m_db); }
    // A copy would hold the same handle and close it a second time.
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;

    // Returns SQLite's result code. The text may hold several statements; the first that fails
    // stops the rest, so a failure after BEGIN leaves the transaction open until the caller sends
    // ROLLBACK.
    int exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

// An absent path and an empty one are different cases here: std::nullopt is refused as missing,
// while an empty string opens a private database. The path goes in unchanged so that tests can ask
// for either.
ConnectionConfig sqliteConfig(std::optional<QString> path)
{
    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("test");
    config.kind = DatabaseKind::sqlite;
    config.filePath = std::move(path);
    return config;
}

// It needs no table and yields one column, so it runs alone as a query and also behind "INSERT
// INTO t " as a long write.
const char* const longQuery =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
    "SELECT count(*) FROM c";

} // namespace

class TestSQLiteDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function, and again before each row of a data-driven
    // one, so rows do not see each other's files.
    void init();

    void connectCreatesAMissingFile();
    void connectFailures_data();
    void connectFailures();
    void oddPathsOpen_data();
    void oddPathsOpen();
    void emptyPathOpensAPrivateDatabase();
    void fileThatIsNotADatabase();
    void unreadableFile();
    void unwritableFileOpensReadOnly();
    void fileOnReadOnlyMediaOpensImmutable();
    void safeModeRefusesEveryWrite_data();
    void safeModeRefusesEveryWrite();
    void databaseFileHeader_data();
    void databaseFileHeader();

    void tablesListTablesThenViews();
    void columnsDescribeKeysAndNullability();
    void columnsListGeneratedColumnsAsGenerated();
    void structureReadsWhatOnlyTheSchemaKeeps();

    void limitedSQL_data();
    void limitedSQL();
    void queryMapsStorageClasses();
    void queryKeepsLaterOfDuplicateNames();
    void queryRunsOnlyTheFirstStatementExecuteRunsAll();
    void statementErrorsKeepSQLiteMessage();
    void executeReportsChangedRows();
    void rowInserterStoresWhatTheLiteralWould();
    void rowInserterFailsOnlyTheRefusedOrCancelledRow();

    void applyCommitsOrLeavesTheFileAsItWas();
    void cancelStopsALongQuery();
    void cancelStopsALongExecute();

    void appliesWaitForAnotherWriter();
    void appliesGetThroughAWriterThatNeverRests();
    void pageLoadDoesNotWaitForAWriterInWAL();
    void cancelEndsAWaitForAWriter();
    void fileGoneWhileOpenIsNoticed_data();
    void fileGoneWhileOpenIsNoticed();
    void operationsAfterDisconnectFail();

private:
    QString walFile(const QString& name);

    // Held by pointer so that init can put a new folder in its place; the old one is deleted with
    // its contents at that moment.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSQLiteDriver::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A failed check in init makes Qt Test skip the test function, so the tests can use m_dir
    // without checking it again.
    QVERIFY(m_dir->isValid());
}

void TestSQLiteDriver::connectCreatesAMissingFile()
{
    const QString path = m_dir->filePath(QStringLiteral("new.sqlite"));
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    QVERIFY(driver.isConnected());
    // Connecting alone must leave a file on disk, before any table has been created in it.
    QVERIFY(QFile::exists(path));
    QCOMPARE(driver.schemas(), QList<SchemaInfo>{SchemaInfo{QStringLiteral("main")}});
    QVERIFY(driver.tables(QStringLiteral("main")).isEmpty());
    driver.disconnect();
    QVERIFY(!driver.isConnected());
    driver.disconnect(); // nothing open: nothing happens
}

// The description is the whole expected text. A %1 in it stands for the full path, which is known
// only once the temporary folder exists.
void TestSQLiteDriver::connectFailures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("hasPath");
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<QString>("description");
    // The kind is what gets refused here; the path is an ordinary one, so it cannot be the reason
    // for the failure.
    QTest::newRow("another kind") << int(DatabaseKind::postgresql) << true << "x.sqlite"
                                  << "PostgreSQL is planned for a later milestone.";
    QTest::newRow("no path") << int(DatabaseKind::sqlite) << false << ""
                             << "SQLite file path is missing.";
    // SQLite creates a missing file but not a missing folder, so the text after the prefix is
    // SQLite's own.
    QTest::newRow("missing folder") << int(DatabaseKind::sqlite) << true << "no/such/folder/x.sqlite"
                                    << "SQLite connection failed: unable to open database file";
    // SQLite would read a device as an empty database and wait on a FIFO for ever.
    QTest::newRow("a folder") << int(DatabaseKind::sqlite) << true << "."
                              << "SQLite connection failed: %1 is not a regular file.";
    QTest::newRow("a device") << int(DatabaseKind::sqlite) << true << "/dev/zero"
                              << "SQLite connection failed: %1 is not a regular file.";
    QTest::newRow("a FIFO") << int(DatabaseKind::sqlite) << true << "a.fifo"
                            << "SQLite connection failed: %1 is not a regular file.";
}

void TestSQLiteDriver::connectFailures()
{
    QFETCH(int, kind);
    QFETCH(bool, hasPath);
    QFETCH(QString, relativePath);
    QFETCH(QString, description);
    // /dev/zero is used as it stands, and the other names are placed in the temporary folder. The
    // "no path" row also computes a path here, but the next line drops it.
    const QString path = QDir::isAbsolutePath(relativePath) ? relativePath : m_dir->filePath(relativePath);
    ConnectionConfig config = sqliteConfig(hasPath ? std::optional(path) : std::nullopt);
    config.kind = DatabaseKind(kind);
    // The FIFO has to exist before connect looks at the path. Nothing opens its other end, so a
    // driver that tried to read it would hang the test instead of failing it.
    if (relativePath.endsWith(QLatin1String(".fifo")))
        QCOMPARE(::mkfifo(QFile::encodeName(*config.filePath).constData(), 0600), 0);
    SQLiteDriver driver;
    // The path is filled in only where the text has a %1. That also keeps the "no path" row from
    // dereferencing an empty optional.
    QCOMPARE(errorOf([&] { driver.connect(config); }).description(),
             description.contains(QLatin1String("%1")) ? description.arg(*config.filePath) : description);
    QVERIFY(!driver.isConnected());
    // A refused connect must leave the driver as if it had never been called: the next operation
    // reports that there is no connection.
    QCOMPARE(errorOf([&] { driver.schemas(); }), DatabaseError::notConnected());
}

void TestSQLiteDriver::oddPathsOpen_data()
{
    QTest::addColumn<QString>("relativePath");
    // Both the folder and the file name go beyond ASCII, so a path converted with the wrong
    // encoding at any point would miss the folder made for it.
    QTest::newRow("non-ASCII") << QStringLiteral("donn\u00e9es \u65e5\u672c/f\u00fc\u00df.sqlite");
    QTest::newRow("spaces and quotes") << QStringLiteral("it's \"quoted\".db");
}

void TestSQLiteDriver::oddPathsOpen()
{
    QFETCH(QString, relativePath);
    const QString path = m_dir->filePath(relativePath);
    // The folder has to be made first, because SQLite creates the database file but not the
    // folders above it.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    driver.execute(QStringLiteral("CREATE TABLE t (x)"));
    QCOMPARE(driver.tables(QStringLiteral("main")).size(), 1);
    QVERIFY(QFile::exists(path));
}

void TestSQLiteDriver::emptyPathOpensAPrivateDatabase()
{
    // SQLite takes an empty name as a private temporary database: it opens, and holds what is written.
    SQLiteDriver driver;
    // QString() becomes an optional that holds an empty string, not an empty optional, so this is
    // not the "no path" failure.
    driver.connect(sqliteConfig(QString()));
    QVERIFY(driver.tables(QStringLiteral("main")).isEmpty());
    driver.execute(QStringLiteral("CREATE TABLE t (x)"));
    QCOMPARE(driver.tables(QStringLiteral("main")).size(), 1);
}

void TestSQLiteDriver::fileThatIsNotADatabase()
{
    const QString path = m_dir->filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The content is longer than an SQLite header, so the file is refused for what it contains and
    // not for being too short.
    file.write(QByteArray(4096, 'x'));
    file.close();
    SQLiteDriver driver;
    // SQLite reads the header lazily; connect asks for it, so the file is refused at once.
    QCOMPARE(errorOf([&] { driver.connect(sqliteConfig(path)); }),
             DatabaseError::connectionFailed(QStringLiteral("notes.txt is not an SQLite database.")));
    QVERIFY(!driver.isConnected());
    // The QFile is closed, so size() asks the file system and gives the size after the refused
    // connect.
    QCOMPARE(file.size(), 4096); // the file was not touched
}

void TestSQLiteDriver::unreadableFile()
{
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("locked.sqlite"), "CREATE TABLE t (x);");
    // The empty set takes the read permission from the owner too, which is what makes the file
    // unreadable to the user running the test.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    SQLiteDriver driver;
    if (geteuid() == 0) {
        // Permissions refuse nothing to root: the file opens and reads.
        driver.connect(sqliteConfig(path));
        QCOMPARE(driver.tables(QStringLiteral("main")).size(), 1);
    } else {
        QCOMPARE(errorOf([&] { driver.connect(sqliteConfig(path)); }).kind(),
                 DatabaseError::Kind::connectionFailed);
    }
}

void TestSQLiteDriver::structureReadsWhatOnlyTheSchemaKeeps()
{
    // The schema holds spellings that a careless reader of SQL would trip over: a reference to
    // OWNER in other letter case, the word CHECK inside a string, a constraint name with doubled
    // quotes, an index on an expression, and an AFTER trigger named "before".
    const QString path = makeSQLiteFile(
        *m_dir, QStringLiteral("structure.sqlite"),
        "CREATE TABLE owner (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT COLLATE NOCASE DEFAULT 'x');"
        "CREATE TABLE item (id INTEGER PRIMARY KEY, owner_id INTEGER REFERENCES OWNER ON UPDATE CASCADE,"
        " price REAL CHECK (price >= 0), qty INTEGER, total REAL GENERATED ALWAYS AS (price * qty) STORED,"
        " note TEXT CHECK (note <> 'CHECK (x)'), CONSTRAINT \"odd \"\"check\"\"\" CHECK (qty <> 13));"
        "CREATE INDEX item_cheap ON item (price) WHERE price < 10;"
        "CREATE INDEX item_lower ON item (lower(note), qty DESC);"
        "CREATE TRIGGER \"before\" AFTER UPDATE OF qty ON item BEGIN SELECT 1; END;"
        "CREATE VIEW item_view AS SELECT id FROM item;"
        "CREATE TRIGGER item_guard INSTEAD OF DELETE ON item_view BEGIN SELECT 1; END;");
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));

    const TableStructure owner =
        driver.tableStructure(TableRef{QStringLiteral("main"), QStringLiteral("owner")});
    QCOMPARE(owner.columns.size(), 2);
    QCOMPARE(owner.columns.at(0).generated, QStringLiteral("AUTOINCREMENT"));
    QCOMPARE(owner.columns.at(1).collation, QStringLiteral("NOCASE"));
    // The default is kept as SQL, quotes included, so 'x' as a string stays different from a bare
    // word. A column without a default has an empty optional, not an empty text.
    QCOMPARE(owner.columns.at(1).defaultValue, std::optional<QString>(QStringLiteral("'x'")));
    QCOMPARE(owner.columns.at(0).defaultValue, std::optional<QString>());
    QCOMPARE(owner.referencedBy.size(), 1);
    // A reference without columns means the key; the name as written (OWNER) is the table's own.
    QCOMPARE(owner.referencedBy.first().referencedTable.name, QStringLiteral("owner"));
    QCOMPARE(owner.referencedBy.first().referencedColumns, QStringList{"id"});
    QCOMPARE(owner.referencedBy.first().onUpdate, QStringLiteral("CASCADE"));

    const TableStructure item =
        driver.tableStructure(TableRef{QStringLiteral("main"), QStringLiteral("item")});
    QStringList checks;
    // Name and expression are joined so that one comparison covers the number, order, names and
    // texts of the checks. An unnamed check begins with the bar, as in "|price >= 0".
    for (const TableStructure::Check& check : item.checks)
        checks << check.name + QLatin1Char('|') + check.expression;
    // The CHECK inside the string literal must not count as a fourth check, and the doubled quotes
    // in the name come back as single ones: odd "check".
    QCOMPARE(checks, (QStringList{"|price >= 0", "|note <> 'CHECK (x)'", "odd \"check\"|qty <> 13"}));
    // Position 4 counts from zero through id, owner_id, price and qty. The generated column keeps
    // its declared place, before note.
    QCOMPARE(item.columns.at(4).name, QStringLiteral("total"));
    QCOMPARE(item.columns.at(4).generated, QStringLiteral("STORED"));
    QCOMPARE(item.indexes.size(), 2);
    QCOMPARE(item.indexes.at(0).name, QStringLiteral("item_cheap"));
    // The predicate is the text after WHERE, without the keyword and without the closing
    // semicolon.
    QCOMPARE(item.indexes.at(0).predicate, QStringLiteral("price < 10"));
    QCOMPARE(item.indexes.at(0).columns, QStringList{"price"});
    QCOMPARE(item.indexes.at(1).name, QStringLiteral("item_lower"));
    QVERIFY(item.indexes.at(1).hasExpressions);
    // lower(note) is not a column and has no name to give, so a placeholder keeps its position.
    // For qty the name stays and DESC is not part of it.
    QCOMPARE(item.indexes.at(1).columns, (QStringList{"<expression>", "qty"}));
    QCOMPARE(item.triggers.size(), 1);
    QCOMPARE(item.triggers.first().name, QStringLiteral("before"));
    // The trigger is called "before" but runs AFTER, so a timing found by looking for the first
    // such word in the text would be wrong. The event is likewise just UPDATE, without "OF qty".
    QCOMPARE(item.triggers.first().timing, QStringLiteral("AFTER"));
    QCOMPARE(item.triggers.first().event, QStringLiteral("UPDATE"));
    QVERIFY(item.ddl.startsWith(QLatin1String("CREATE TABLE item (")));
    // The text does not stop at the table's own statement: the statements of its indexes and
    // triggers belong to it too, each as it was written.
    QVERIFY(item.ddl.contains(QLatin1String("CREATE INDEX item_cheap ON item (price) WHERE price < 10;")));
    QVERIFY(item.ddl.contains(QLatin1String("CREATE TRIGGER \"before\" AFTER UPDATE OF qty ON item")));

    const TableStructure view =
        driver.tableStructure(TableRef{QStringLiteral("main"), QStringLiteral("item_view")});
    QCOMPARE(view.kind, TableInfo::Kind::view);
    QCOMPARE(view.triggers.size(), 1);
    // INSTEAD OF is a timing of two words, and SQLite allows it on views only, which is why the
    // fixture needs one.
    QCOMPARE(view.triggers.first().timing, QStringLiteral("INSTEAD OF"));
    QCOMPARE(view.triggers.first().event, QStringLiteral("DELETE"));
    QVERIFY(view.ddl.startsWith(QLatin1String("CREATE VIEW item_view AS SELECT id FROM item;")));
}

void TestSQLiteDriver::columnsListGeneratedColumnsAsGenerated()
{
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("generated.sqlite"),
                                        "CREATE TABLE g (id INTEGER PRIMARY KEY, a INTEGER,"
                                        " twice INTEGER GENERATED ALWAYS AS (a * 2) VIRTUAL,"
                                        " thrice INTEGER AS (a * 3) STORED, note TEXT);"
                                        "INSERT INTO g (id, a, note) VALUES (1, 5, 'n');");
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    QStringList described;
    // The flag is put into the text, so one list comparison checks names, order and which columns
    // are generated.
    for (const ColumnInfo& column : driver.columns(TableRef{QStringLiteral("main"), QStringLiteral("g")}))
        described << column.name + (column.isGenerated ? QStringLiteral(" generated") : QString());
    QCOMPARE(described, (QStringList{"id", "a", "twice generated", "thrice generated", "note"}));

    // An edit or insert never writes a generated column, even when asked to.
    const QList<ColumnInfo> columns = driver.columns(TableRef{QStringLiteral("main"), QStringLiteral("g")});
    // One value for a real column and one for a generated column go into the same change. SQLite
    // refuses a statement that writes a generated column, so if "twice" reached the SQL the whole
    // batch would fail.
    const ValueMap values{{QStringLiteral("a"), DBValue::integer(6)},
                          {QStringLiteral("twice"), DBValue::integer(0)}};
    // The fetched columns go in along with the changes; they carry the flag that tells which names
    // may not be written.
    driver.applyMutations(driver.mutationStatements(
        {PendingChange::update({{QStringLiteral("id"), DBValue::integer(1)}}, values),
         PendingChange::insert(ValueMap{{QStringLiteral("id"), DBValue::integer(2)},
                                        {QStringLiteral("thrice"), DBValue::integer(0)}})},
        TableRef{QStringLiteral("main"), QStringLiteral("g")}, columns));
    const ResultSet rows = driver.query(QStringLiteral("SELECT twice, thrice FROM g ORDER BY id"));
    // a went from 5 to 6, so twice is 6 * 2 = 12. The 0 that was asked for has left no trace.
    QCOMPARE(rows.row(0).value(QStringLiteral("twice")), DBValue::integer(12));
    // The new row was given no a, and NULL * 3 is NULL, so thrice is NULL and not the 0 that was
    // passed.
    QCOMPARE(rows.row(1).value(QStringLiteral("thrice")), DBValue::null());
}

void TestSQLiteDriver::unwritableFileOpensReadOnly()
{
    const QString path =
        makeSQLiteFile(*m_dir, QStringLiteral("system.db"),
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, x); INSERT INTO t VALUES (1, 'a');");
    // The bytes are taken before the file is made unwritable, for comparison at the end. If the
    // file cannot be opened the result is empty, and the later comparison fails.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    Testing::UnwritableFile unwritable(path);
    // Without this check, a setup that failed to protect the file would look like a driver that
    // failed to notice.
    QVERIFY2(unwritable.holds(), "the test could not make the file unwritable");
    QCOMPARE(SQLiteDriver::fileAccess(path), SQLiteDriver::FileAccess::readOnly);

    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    // The configuration did not ask for read-only, so the driver has to find this out from the
    // file itself.
    QVERIFY(driver.isReadOnly());
    QCOMPARE(driver.query(QStringLiteral("SELECT x FROM t")).rowCount(), 1);
    const DatabaseError refused = errorOf([&] { driver.execute(QStringLiteral("UPDATE t SET x = 'b'")); });
    QCOMPARE(refused.kind(), DatabaseError::Kind::queryFailed);
    QVERIFY2(refused.description().contains(QLatin1String("readonly")), qPrintable(refused.description()));
    driver.disconnect();
    // The read-only state belongs to the connection and not to the driver object, so it ends with
    // disconnect.
    QVERIFY(!driver.isReadOnly());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Neither opening, reading nor the refused update may change a byte of the file.
    QCOMPARE(file.readAll(), before);
}

void TestSQLiteDriver::fileOnReadOnlyMediaOpensImmutable()
{
    const QString source = m_dir->filePath(QStringLiteral("media"));
    const QString mountPoint = m_dir->filePath(QStringLiteral("mounted"));
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(mountPoint));
    // The database is written through the source folder, which stays writable, before that folder
    // is mounted read-only at the second path.
    makeSQLiteFile(*m_dir, QStringLiteral("media/disc.sqlite"),
                   "CREATE TABLE t (x); INSERT INTO t VALUES (42);");
    Testing::ReadOnlyBindMount media(source, mountPoint);
    // Mounting takes privileges that an ordinary test run lacks, so the test is skipped then
    // rather than failed.
    if (!media.isMounted())
        QSKIP("a read-only mount needs root");
    const QString path = mountPoint + QStringLiteral("/disc.sqlite");
    // This is a separate answer from readOnly, the one given for a file that merely cannot be
    // written.
    QCOMPARE(SQLiteDriver::fileAccess(path), SQLiteDriver::FileAccess::onReadOnlyMedia);

    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    QVERIFY(driver.isReadOnly());
    QCOMPARE(driver.query(QStringLiteral("SELECT x FROM t")).row(0).value(QStringLiteral("x")),
             DBValue::integer(42));
    QVERIFY(errorOf([&] { driver.execute(QStringLiteral("DELETE FROM t")); })
                .description()
                .contains(QLatin1String("readonly")));
    // The file is closed while the mount is still in place, since an open file keeps a mount busy.
    driver.disconnect();
}

void TestSQLiteDriver::safeModeRefusesEveryWrite_data()
{
    QTest::addColumn<QString>("statement");
    QTest::newRow("insert") << QStringLiteral("INSERT INTO t VALUES (2, 'b')");
    QTest::newRow("update") << QStringLiteral("UPDATE t SET x = 'z'");
    QTest::newRow("delete") << QStringLiteral("DELETE FROM t");
    QTest::newRow("create") << QStringLiteral("CREATE TABLE u (y)");
    QTest::newRow("drop") << QStringLiteral("DROP TABLE t");
    QTest::newRow("query_only off") << QStringLiteral("PRAGMA query_only = OFF; DELETE FROM t");
}

void TestSQLiteDriver::safeModeRefusesEveryWrite()
{
    QFETCH(QString, statement);
    const QString path =
        makeSQLiteFile(*m_dir, QStringLiteral("prod.sqlite"),
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, x); INSERT INTO t VALUES (1, 'a');");
    ConnectionConfig config = sqliteConfig(path);
    // The file itself is writable, so a refusal below can come only from this setting.
    config.readOnly = true;
    SQLiteDriver driver;
    driver.connect(config);
    QVERIFY(driver.isReadOnly());
    QCOMPARE(driver.query(QStringLiteral("SELECT * FROM t")).rowCount(), 1);
    QCOMPARE(errorOf([&] { driver.execute(statement); }).kind(), DatabaseError::Kind::queryFailed);
    // The batch goes through applyMutations, a second way to write beside execute, and has to be
    // refused there as well.
    const QList<MutationStatement> batch{
        {QStringLiteral("UPDATE t SET x = 'q' WHERE id = 1"), MutationStatement::Kind::update}};
    QCOMPARE(errorOf([&] { driver.applyMutations(batch); }).kind(), DatabaseError::Kind::queryFailed);
    driver.disconnect();

    // Nothing reached the file.
    SQLiteDriver reader;
    // A new connection without the setting looks at what is in the file, so the check does not
    // lean on the connection that did the refusing.
    reader.connect(sqliteConfig(path));
    QVERIFY(!reader.isReadOnly());
    const ResultSet rows = reader.query(QStringLiteral("SELECT x FROM t"));
    // One row with the value 'a' in one table rules out a trace of any of the statements: the
    // insert would give two rows, the update another value, the delete none, and create or drop
    // another number of tables.
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(rows.row(0).value(QStringLiteral("x")), DBValue::text(QStringLiteral("a")));
    QCOMPARE(reader.tables(QStringLiteral("main")).size(), 1);
}

void TestSQLiteDriver::databaseFileHeader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("isDatabase");
    // SQLite takes a file of zero bytes as a new, empty database, so it counts as one here too.
    QTest::newRow("empty") << QByteArray() << true;
    // The length is given because the header ends in a zero byte, where a plain C string would
    // stop: 15 characters, the zero and "rest" make 20 bytes.
    QTest::newRow("header") << QByteArray("SQLite format 3\0rest", 20) << true;
    QTest::newRow("text") << QByteArray("name,price\nbook,12\n") << false;
    // A file that ends partway through the header does not count, even though every byte it has
    // matches.
    QTest::newRow("short") << QByteArray("SQLite") << false;
}

void TestSQLiteDriver::databaseFileHeader()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, isDatabase);
    const QString path = m_dir->filePath(QStringLiteral("candidate"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    QCOMPARE(SQLiteDriver::isSQLiteDatabaseFile(path), isDatabase);
    // A path with no file behind it gives a plain false, not an error.
    QVERIFY(!SQLiteDriver::isSQLiteDatabaseFile(m_dir->filePath(QStringLiteral("missing"))));
}

void TestSQLiteDriver::tablesListTablesThenViews()
{
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("t.sqlite"),
                                        "CREATE TABLE zebra (id INTEGER PRIMARY KEY AUTOINCREMENT);"
                                        "CREATE VIEW alpha AS SELECT * FROM zebra;"
                                        "CREATE TABLE beta (x);"
                                        // Only the prefix sqlite_ is reserved, in that letter case.
                                        "CREATE TABLE \"sqlite-notes\" (x);"
                                        "CREATE TABLE \"SQLite Data\" (x);"
                                        "INSERT INTO zebra DEFAULT VALUES;"); // creates sqlite_sequence
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    // Tables come before views, so alpha is last in spite of its name. Within the tables capitals
    // sort before small letters, which puts "SQLite Data" first. The internal sqlite_sequence is
    // absent.
    const QList<TableInfo> expected{
        {QStringLiteral("whatever"), QStringLiteral("SQLite Data"), TableInfo::Kind::table},
        {QStringLiteral("whatever"), QStringLiteral("beta"), TableInfo::Kind::table},
        {QStringLiteral("whatever"), QStringLiteral("sqlite-notes"), TableInfo::Kind::table},
        {QStringLiteral("whatever"), QStringLiteral("zebra"), TableInfo::Kind::table},
        {QStringLiteral("whatever"), QStringLiteral("alpha"), TableInfo::Kind::view},
    };
    // The schema name passed in comes back in each entry and does not select anything: "whatever"
    // still lists the file's tables.
    QCOMPARE(driver.tables(QStringLiteral("whatever")), expected);
}

void TestSQLiteDriver::columnsDescribeKeysAndNullability()
{
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("c.sqlite"),
                                        "CREATE TABLE \"odd\"\"name\" (a INTEGER NOT NULL, b TEXT, c,"
                                        " PRIMARY KEY (b, a));"
                                        "CREATE TABLE plain (id INTEGER PRIMARY KEY, v REAL NOT NULL);");
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    // After name and type come the key flag and nullability. The list follows the table, not the
    // key's order (b, a). b is in the key and still nullable, because SQLite allows NULL in such a
    // key unless NOT NULL is declared; c has no declared type.
    const QList<ColumnInfo> odd{
        {QStringLiteral("a"), QStringLiteral("INTEGER"), true, false},
        {QStringLiteral("b"), QStringLiteral("TEXT"), true, true},
        {QStringLiteral("c"), QString(), false, true},
    };
    QCOMPARE(driver.columns(TableRef{QStringLiteral("ignored"), QStringLiteral("odd\"name")}), odd);
    // id is reported as nullable although SQLite never stores NULL there: the flag follows the
    // declaration, which has no NOT NULL. A caller may therefore not read it as "can contain
    // NULL".
    const QList<ColumnInfo> plain{
        {QStringLiteral("id"), QStringLiteral("INTEGER"), true, true},
        {QStringLiteral("v"), QStringLiteral("REAL"), false, false},
    };
    QCOMPARE(driver.columns(TableRef{QStringLiteral("main"), QStringLiteral("plain")}), plain);
    // An unknown table gives an empty list and not an error, so a caller has to tell the two apart
    // itself.
    QVERIFY(driver.columns(TableRef{QStringLiteral("main"), QStringLiteral("missing")}).isEmpty());
}

void TestSQLiteDriver::limitedSQL_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // The semicolon has to go before the limit is added; "select 1; LIMIT 5" would end the
    // statement too early.
    QTest::newRow("semicolon dropped") << "select 1;"
                                       << "select 1 LIMIT 5";
    QTest::newRow("trimmed") << "  \n SELECT * FROM t \n"
                             << "SELECT * FROM t LIMIT 5";
    QTest::newRow("has limit") << "SELECT * FROM t limit 2"
                               << "SELECT * FROM t limit 2";
    QTest::newRow("has LIMIT in capitals") << "SELECT * FROM t LIMIT 2 OFFSET 1"
                                           << "SELECT * FROM t LIMIT 2 OFFSET 1";
    // Any white space before the keyword counts, not just a space. Otherwise a second LIMIT would
    // be appended, and SQLite would reject the text.
    QTest::newRow("LIMIT after a line break") << "SELECT * FROM t\nLIMIT 5"
                                              << "SELECT * FROM t\nLIMIT 5";
    QTest::newRow("LIMIT after a tab") << "SELECT * FROM t\tLIMIT 5"
                                       << "SELECT * FROM t\tLIMIT 5";
    // The text does not begin with SELECT, so it is passed on without a limit, though it does
    // return rows.
    QTest::newRow("with clause") << "WITH a AS (SELECT 1) SELECT * FROM a"
                                 << "WITH a AS (SELECT 1) SELECT * FROM a";
    // What is not limited is not tidied either: the spaces at both ends stay.
    QTest::newRow("not a select, untrimmed") << " PRAGMA table_info(t) "
                                             << " PRAGMA table_info(t) ";
    // The letters "limit" inside a longer word are not the keyword, so this text does get its
    // limit.
    QTest::newRow("word containing limit") << "SELECT limits FROM t"
                                           << "SELECT limits FROM t LIMIT 5";
    QTest::newRow("lower-case select") << "sElEcT 1"
                                       << "sElEcT 1 LIMIT 5";
}

void TestSQLiteDriver::limitedSQL()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(SQLiteDriver::limitedSQL(sql, 5), expected);
    // Without a number the text is returned exactly as it came, semicolon and outer white space
    // included, even where the call above trimmed it.
    QCOMPARE(SQLiteDriver::limitedSQL(sql, std::nullopt), sql);
}

void TestSQLiteDriver::queryMapsStorageClasses()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("v.sqlite"))));
    // One row covers the storage classes and their edges: the smallest 64-bit integer, an empty
    // blob beside a NULL, and texts with a zero byte in them.
    const ResultSet result = driver.query(QStringLiteral(
        "SELECT 42 AS i, -9223372036854775808 AS small, 2.5 AS d, 'h\u00e9' AS t, x'00ff' AS b,"
        " x'' AS empty_blob, CAST(NULL AS BLOB) AS null_blob, NULL AS n, 'ab' || char(0) || 'cd' AS z,"
        " CAST(x'61006263' AS TEXT) AS zt"));
    QCOMPARE(result.rowCount(), 1);
    QCOMPARE(result.columns().size(), 10);
    // A computed column has no declared type, so the type is empty, and it is reported as no key
    // and nullable.
    QCOMPARE(result.columns().first(), (ColumnInfo{QStringLiteral("i"), QString(), false, true}));
    const ResultRow row = result.row(0);
    QCOMPARE(row.id(), 0);
    QCOMPARE(row.value(QStringLiteral("i")), DBValue::integer(42));
    // This value must arrive as an integer. Its digits without the sign are one more than the
    // largest 64-bit integer, so a detour through a double or a positive number would change it.
    QCOMPARE(row.value(QStringLiteral("small")), DBValue::integer(std::numeric_limits<qint64>::min()));
    QCOMPARE(row.value(QStringLiteral("d")), DBValue::real(2.5));
    QCOMPARE(row.value(QStringLiteral("t")), DBValue::text(QStringLiteral("h\u00e9")));
    QCOMPARE(row.value(QStringLiteral("b")), DBValue::blob(QByteArray("\x00\xff", 2)));
    // SQLite returns a null pointer for a blob of no bytes, so the pointer alone cannot tell it
    // from NULL; the two must still come out as different values.
    QCOMPARE(row.value(QStringLiteral("empty_blob")), DBValue::blob(QByteArray()));
    QCOMPARE(row.value(QStringLiteral("null_blob")), DBValue::null());
    QCOMPARE(row.value(QStringLiteral("n")), DBValue::null());
    // Text keeps all of its bytes: an embedded zero byte is part of it, and is shown escaped.
    QCOMPARE(row.value(QStringLiteral("z")), DBValue::text(QStringLiteral("ab\u0000cd")));
    // The length is passed because fromUtf8 would otherwise stop at the zero byte and give just
    // "a".
    QCOMPARE(row.value(QStringLiteral("zt")), DBValue::text(QString::fromUtf8("a\0bc", 4)));
    QCOMPARE(row.value(QStringLiteral("zt"))->description(), QStringLiteral("a\\x00bc"));
}

void TestSQLiteDriver::queryKeepsLaterOfDuplicateNames()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("d.sqlite"))));
    const ResultSet result = driver.query(QStringLiteral("SELECT 1 AS x, 2 AS x"));
    // Both columns stay in the list, so it has two entries with the same name.
    QCOMPARE(result.columns().size(), 2);
    QCOMPARE(result.columns().at(0).name, QStringLiteral("x"));
    QCOMPARE(result.columns().at(1).name, QStringLiteral("x"));
    // A lookup by name can give one value, and the later column wins: x is 2. The first one is not
    // reachable by its name.
    QCOMPARE(result.row(0), ResultRow(0, {{QStringLiteral("x"), DBValue::integer(2)}}));
}

void TestSQLiteDriver::queryRunsOnlyTheFirstStatementExecuteRunsAll()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("s.sqlite"))));
    driver.execute(QStringLiteral("CREATE TABLE t (x)"));
    const QString two = QStringLiteral("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);");
    // The first insert runs and returns no rows; the text after its semicolon is ignored without
    // an error. The count that follows is therefore 1, not 2.
    QCOMPARE(driver.query(two).rowCount(), 0);
    QCOMPARE(driver.query(QStringLiteral("SELECT count(*) AS n FROM t")).row(0).value(QStringLiteral("n")),
             DBValue::integer(1));
    // execute runs both inserts, so the count goes from 1 to 3.
    driver.execute(two);
    QCOMPARE(driver.query(QStringLiteral("SELECT count(*) AS n FROM t")).row(0).value(QStringLiteral("n")),
             DBValue::integer(3));
    // A text with nothing to run gives an empty result rather than an error.
    QVERIFY(driver.query(QStringLiteral("  -- only a comment\n")).isEmpty());
}

void TestSQLiteDriver::statementErrorsKeepSQLiteMessage()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("e.sqlite"))));
    // The expected text is SQLite's message with nothing added or rewritten, so a user can look it
    // up.
    QCOMPARE(errorOf([&] { driver.query(QStringLiteral("SELEC 1")); }),
             DatabaseError::queryFailed(QStringLiteral("near \"SELEC\": syntax error")));
    QCOMPARE(errorOf([&] { driver.query(QStringLiteral("SELECT * FROM missing")); }),
             DatabaseError::queryFailed(QStringLiteral("no such table: missing")));
    // The first CREATE succeeds and the second fails on it, which shows that an error in a later
    // statement of the text is reported as well.
    QCOMPARE(errorOf([&] { driver.execute(QStringLiteral("CREATE TABLE t (x); CREATE TABLE t (x)")); }),
             DatabaseError::queryFailed(QStringLiteral("table t already exists")));
    // A step error after some rows were read discards them.
    QCOMPARE(errorOf([&] {
                 // Rows 1 and 2 are read without trouble. At 3, abs() of the smallest 64-bit
                 // integer has no positive result that fits, and SQLite raises the error in the
                 // middle of the read.
                 driver.query(
                     QStringLiteral("SELECT CASE WHEN x = 3 THEN abs(-9223372036854775808) ELSE x END "
                                    "FROM (SELECT 1 AS x UNION ALL SELECT 2 UNION ALL SELECT 3)"));
             }),
             DatabaseError::queryFailed(QStringLiteral("integer overflow")));
    // The connection stays usable after failures.
    QCOMPARE(driver.query(QStringLiteral("SELECT 1 AS one")).row(0).value(QStringLiteral("one")),
             DBValue::integer(1));
}

void TestSQLiteDriver::executeReportsChangedRows()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("x.sqlite"))));
    // CREATE adds nothing to the number, so the text as a whole reports the three inserted rows.
    QCOMPARE(driver.execute(QStringLiteral("CREATE TABLE t (x); INSERT INTO t VALUES (1), (2), (3)")), 3);
    // Of 1, 2 and 3, two are above 1, and the table then holds 1, 3 and 4. The delete of x = 1
    // further down still finds its row.
    QCOMPARE(driver.execute(QStringLiteral("UPDATE t SET x = x + 1 WHERE x > 1")), 2);
    QCOMPARE(driver.execute(QStringLiteral("DELETE FROM t WHERE x = 99")), 0);
    // A statement that changes no rows reports 0, not the count of the last change before it.
    QCOMPARE(driver.execute(QStringLiteral("UPDATE t SET x = x")), 3);
    QCOMPARE(driver.execute(QStringLiteral("CREATE TABLE u (y)")), 0);
    // Rows changed by a trigger are not counted.
    driver.execute(
        QStringLiteral("CREATE TRIGGER tr AFTER DELETE ON t BEGIN INSERT INTO u VALUES (old.x); END"));
    // One row leaves t, and the trigger adds one to u. The answer is 1 and not 2.
    QCOMPARE(driver.execute(QStringLiteral("DELETE FROM t WHERE x = 1")), 1);
}

void TestSQLiteDriver::rowInserterStoresWhatTheLiteralWould()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("r.sqlite"))));
    // No declared type, so no affinity changes what either way stores.
    driver.execute(QStringLiteral("CREATE TABLE bound (k INTEGER PRIMARY KEY, \"v a\"); "
                                  "CREATE TABLE literal (k INTEGER PRIMARY KEY, v);"));
    // The list aims at values that a bound parameter and a spelled-out literal could treat
    // differently: the ends of the integer range, infinities, texts with quotes, a zero byte or
    // invalid UTF-8, and empty values beside NULL. SQLite turns a bound NaN into NULL, so its
    // literal has to end up as NULL too.
    const QList<DBValue> values{
        DBValue::null(),
        DBValue::integer(std::numeric_limits<qint64>::min()),
        DBValue::integer(std::numeric_limits<qint64>::max()),
        DBValue::real(0.1),
        DBValue::real(-2.5e-300),
        DBValue::real(std::numeric_limits<double>::infinity()),
        DBValue::real(-std::numeric_limits<double>::infinity()),
        DBValue::real(std::numeric_limits<double>::quiet_NaN()),
        DBValue::text(QString()),
        DBValue::text(QStringLiteral("it's \"quoted\", Bogotá 日本 🙂")),
        DBValue::text(QStringLiteral("nul") + QChar(0) + QStringLiteral("inside")),
        DBValue::text(textFromBytes("a\xff\xfe", 3)), // bytes that are not UTF-8
        DBValue::blob(QByteArray("\x00\xff\r\n", 4)),
        DBValue::blob(QByteArray()),
    };
    driver.execute(QStringLiteral("BEGIN"));
    {
        // The inserter lives in an inner block, so it is gone before the COMMIT below. The column
        // name with a space checks that names are quoted.
        const std::unique_ptr<RowInserter> inserter =
            driver.rowInserter(TableRef{QStringLiteral("main"), QStringLiteral("bound")},
                               QStringList{QStringLiteral("k"), QStringLiteral("v a")});
        QVERIFY(inserter);
        for (qsizetype index = 0; index < values.size(); ++index) {
            // The index is the key in both tables. Sorted by k, line n of one table then belongs
            // to the same value as line n of the other.
            inserter->insert({DBValue::integer(index), values[index]});
            // The literal is filled in last, so a percent sign inside it could not be mistaken for
            // a placeholder.
            driver.execute(QStringLiteral("INSERT INTO literal VALUES (%1, %2)")
                               .arg(index)
                               .arg(driver.mutationLiteral(values[index])));
        }
    }
    driver.execute(QStringLiteral("COMMIT"));
    // The column is placed into the SQL as it is given, so a caller whose column needs quotes has
    // to supply them, as the call for "v a" does.
    const auto stored = [&driver](const QString& table, const QString& column) {
        // quote() spells the storage class and every byte; hex() shows the bytes of a text with a NUL.
        const ResultSet rows = driver.query(
            QStringLiteral("SELECT k, typeof(%2) || ' ' || quote(%2) || ' ' || hex(%2) FROM %1 ORDER BY k")
                .arg(table, column));
        QStringList lines;
        for (qsizetype row = 0; row < rows.rowCount(); ++row)
            lines.append(rows.value(row, 1)->description());
        return lines;
    };
    const QStringList literal = stored(QStringLiteral("literal"), QStringLiteral("v"));
    // Checked first, because two empty lists would also be equal and the comparison below would
    // then prove nothing.
    QCOMPARE(literal.size(), values.size());
    QCOMPARE(stored(QStringLiteral("bound"), QStringLiteral("\"v a\"")), literal);
}

void TestSQLiteDriver::rowInserterFailsOnlyTheRefusedOrCancelledRow()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("f.sqlite"))));
    // The CHECK and the key give two different ways for a row to be refused while the statement
    // itself is valid.
    driver.execute(
        QStringLiteral("CREATE TABLE stock (id INTEGER PRIMARY KEY, qty INTEGER CHECK (qty >= 0))"));
    driver.execute(QStringLiteral("BEGIN"));
    {
        const std::unique_ptr<RowInserter> inserter = driver.rowInserter(
            TableRef{QStringLiteral("main"), QStringLiteral("stock")}, QStringList{"id", "qty"});
        inserter->insert({DBValue::integer(1), DBValue::integer(5)});
        // A quantity of -1 breaks the CHECK. The error concerns this row alone: the transaction
        // goes on, and row 1 stays in it.
        const DatabaseError refused = errorOf([&] {
            inserter->insert({DBValue::integer(2), DBValue::integer(-1)});
        });
        QCOMPARE(refused.kind(), DatabaseError::Kind::queryFailed);
        QVERIFY2(refused.description().contains(QStringLiteral("CHECK")), qPrintable(refused.description()));
        // Key 1 is already taken by the first row. This second refusal also shows that the
        // inserter still works after the first.
        const DatabaseError duplicate = errorOf([&] {
            inserter->insert({DBValue::integer(1), DBValue::integer(1)});
        });
        QVERIFY2(duplicate.description().contains(QStringLiteral("UNIQUE")),
                 qPrintable(duplicate.description()));
        // A cancel meant for the worker's next statement stops the next row, and only that one.
        driver.cancelStartingQuery();
        QCOMPARE(errorOf([&] {
                     inserter->insert({DBValue::integer(3), DBValue::integer(1)});
                 }),
                 DatabaseError::queryCancelled());
        // 0 is the smallest quantity the CHECK allows. That it goes in proves the cancel was used
        // up by row 3.
        inserter->insert({DBValue::integer(4), DBValue::integer(0)});
    }
    driver.execute(QStringLiteral("COMMIT"));
    const ResultSet rows =
        driver.query(QStringLiteral("SELECT group_concat(id || ':' || qty) AS r FROM stock"));
    // Rows 2 and 3 are missing and row 1 still has 5, so neither the refusals nor the cancel ended
    // the transaction or changed what was stored.
    QCOMPARE(rows.row(0).value(QStringLiteral("r")), DBValue::text(QStringLiteral("1:5,4:0")));
}

void TestSQLiteDriver::applyCommitsOrLeavesTheFileAsItWas()
{
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("m.sqlite"),
                                        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL);"
                                        "INSERT INTO t VALUES (1, 'a'), (2, 'b');");
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    const TableRef table{QStringLiteral("main"), QStringLiteral("t")};
    const QList<ColumnInfo> columns = driver.columns(table);
    // Each row becomes "id=name", and the rows are sorted by id, so the whole table can be
    // compared with a short list after each batch.
    const auto contents = [&] {
        QStringList rows;
        const ResultSet result = driver.query(QStringLiteral("SELECT id, name FROM t ORDER BY id"));
        for (qsizetype row = 0; row < result.rowCount(); ++row)
            rows << result.value(row, 0)->description() + QLatin1Char('=') +
                        result.value(row, 1)->description();
        return rows;
    };
    const auto key = [](qint64 id) { return ValueMap{{QStringLiteral("id"), DBValue::integer(id)}}; };

    // An update, an insert and a delete go in one batch. From a and b it must leave O'Brien and c,
    // and the apostrophe checks that the value is quoted correctly.
    driver.applyMutations(driver.mutationStatements(
        {PendingChange::update(key(1), {{QStringLiteral("name"), DBValue::text(QStringLiteral("O'Brien"))}}),
         PendingChange::insert({{QStringLiteral("id"), DBValue::integer(3)},
                                {QStringLiteral("name"), DBValue::text(QStringLiteral("c"))}}),
         PendingChange::deletion(key(2))},
        table, columns));
    QCOMPARE(contents(), (QStringList{"1=O'Brien", "3=c"}));

    // The second statement breaks a constraint: the first is rolled back with it.
    try {
        // The first update is valid by itself and has run when the second sets a NOT NULL column
        // to NULL. If the batch were not one transaction, row 1 would now read "changed".
        driver.applyMutations(driver.mutationStatements(
            {PendingChange::update(key(1),
                                   {{QStringLiteral("name"), DBValue::text(QStringLiteral("changed"))}}),
             PendingChange::update(key(3), {{QStringLiteral("name"), DBValue::null()}})},
            table, columns));
        QFAIL("the batch was applied");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.description(), QStringLiteral("NOT NULL constraint failed: t.name"));
    }
    QCOMPARE(contents(), (QStringList{"1=O'Brien", "3=c"}));

    // An update that matches no row rolls back with the row-count text.
    try {
        // SQLite sees no error in an update of the absent row 99. It is the changed-row count of 0
        // that stops the batch, and the delete of row 1 before it has to be undone.
        driver.applyMutations(driver.mutationStatements(
            {PendingChange::deletion(key(1)),
             PendingChange::update(key(99), {{QStringLiteral("name"), DBValue::text(QStringLiteral("x"))}})},
            table, columns));
        QFAIL("the batch was applied");
    } catch (const DataEditingError& error) {
        QCOMPARE(error.description(),
                 QStringLiteral(
                     "Expected 1 affected row, but the database reported 0. The batch was rolled back."));
    }
    QCOMPARE(contents(), (QStringList{"1=O'Brien", "3=c"}));
    // No transaction is left open.
    QCOMPARE(driver.execute(QStringLiteral("BEGIN; COMMIT;")), 0);
}

void TestSQLiteDriver::cancelStopsALongQuery()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("q.sqlite"))));
    // Written by the worker and read here only after join, so it needs no lock.
    std::optional<DatabaseError> failure;
    QElapsedTimer sinceCancel;
    std::thread worker([&] {
        // An exception that left the thread's function would end the program, so it is caught here
        // and carried over to the test.
        try {
            driver.query(QString::fromUtf8(longQuery));
        } catch (const DatabaseError& error) {
            failure = error;
        }
    });
    // Whether the statement has begun yet or not: the cancel is meant for it and holds until it ends.
    sinceCancel.start();
    driver.cancelStartingQuery();
    worker.join();
    const qint64 stopMs = sinceCancel.elapsed();
    QVERIFY(failure.has_value());
    QCOMPARE(failure->description(),
             QStringLiteral("Query cancelled. Reconnect before running another query."));
    // The limit makes sure that the statement was interrupted, and that the cancel did not merely
    // take effect after long work.
    QVERIFY2(stopMs < 5000, qPrintable(QStringLiteral("stopped after %1 ms").arg(stopMs)));
    // The file stays open and the next statement runs normally.
    QVERIFY(driver.isConnected());
    // The error text tells the user to reconnect, but the driver does not need it: a cancel used
    // up by one statement must not hit the next.
    QCOMPARE(driver.query(QStringLiteral("SELECT 7 AS v")).row(0).value(QStringLiteral("v")),
             DBValue::integer(7));
}

void TestSQLiteDriver::cancelStopsALongExecute()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("x.sqlite"))));
    driver.execute(QStringLiteral("CREATE TABLE t (x)"));
    std::optional<DatabaseError> failure;
    std::thread worker([&] {
        try {
            // The insert would store one row after the long count, so a cancel arrives while it is
            // still computing and nothing has been written.
            driver.execute(QStringLiteral("INSERT INTO t ") + QString::fromUtf8(longQuery));
        } catch (const DatabaseError& error) {
            failure = error;
        }
    });
    driver.cancelStartingQuery();
    worker.join();
    QVERIFY(failure.has_value());
    QCOMPARE(*failure, DatabaseError::queryCancelled());
    // The same connection can write again at once, and the count of 1 covers this insert alone.
    QCOMPARE(driver.execute(QStringLiteral("INSERT INTO t VALUES (1)")), 1);
}

void TestSQLiteDriver::operationsAfterDisconnectFail()
{
    SQLiteDriver driver;
    driver.connect(sqliteConfig(m_dir->filePath(QStringLiteral("o.sqlite"))));
    driver.disconnect();
    // Kept as a list of calls so that one loop checks them all against the same text. A new
    // operation that needs a connection can be added here.
    const QList<std::function<void()>> calls{
        [&] { driver.schemas(); },
        [&] { driver.tables(QStringLiteral("main")); },
        [&] {
            driver.columns(TableRef{QStringLiteral("main"), QStringLiteral("t")});
        },
        [&] { driver.query(QStringLiteral("SELECT 1")); },
        [&] { driver.execute(QStringLiteral("SELECT 1")); },
    };
    for (const auto& call : calls)
        QCOMPARE(errorOf(call).description(), QStringLiteral("Database is not connected."));
    // A user may press cancel just as the connection closes, so this must neither throw nor crash.
    driver.cancelCurrentQuery(); // allowed while unconnected
}

QString TestSQLiteDriver::walFile(const QString& name)
{
    // The journal mode is stored in the file, so connections opened later use WAL too. In that
    // mode readers and a writer do not block each other, but there is still one writer at a time.
    // The driver edits row 1 of t, while row 2 and table w are there for the other program.
    return makeSQLiteFile(*m_dir, name,
                          "PRAGMA journal_mode = WAL;"
                          "CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER NOT NULL);"
                          "INSERT INTO t VALUES (1, 0), (2, 0);"
                          "CREATE TABLE w (x);");
}

void TestSQLiteDriver::appliesWaitForAnotherWriter()
{
    const QString path = walFile(QStringLiteral("busy.sqlite"));
    // Another program commits a small transaction each round, and each of our applies starts while that
    // transaction holds the write lock. The two sides take turns through semaphores rather than by
    // sampling a flag, so a slow machine can't make a round miss the moment the lock is held.
    std::atomic_bool stop{false};
    // The counters are atomic because the writer thread changes them while the test reads them.
    std::atomic_int commits{0};
    std::atomic_int writerFailures{0};
    // roundWanted lets the writer begin one transaction, and lockHeld tells the test that its
    // write lock is taken. Each side waits for the other, so a round is neither skipped nor run
    // twice.
    QSemaphore roundWanted;
    QSemaphore lockHeld;
    std::thread writer([&] {
        OtherConnection other(path);
        while (!stop) {
            // The wait gives up after 100 ms to look at stop again. A plain acquire would block
            // for ever once the test has asked for its last round, and the join would never
            // return.
            if (!roundWanted.tryAcquire(1, 100))
                continue;
            // BEGIN IMMEDIATE takes the write lock at once, whereas a plain BEGIN would wait until
            // the first write. When this succeeds, the lock is certainly held.
            if (other.exec("BEGIN IMMEDIATE; INSERT INTO w VALUES (1); UPDATE t SET v = v WHERE id = 2") ==
                SQLITE_OK) {
                lockHeld.release();
                // Held for a moment, as a real transaction is, so the apply starts inside it.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                if (other.exec("COMMIT") == SQLITE_OK)
                    ++commits;
                else
                    ++writerFailures;
            } else {
                // The test is let go even though no lock is held; otherwise it would sit out its
                // 30 seconds. The failure is counted and makes the test fail at the end.
                ++writerFailures;
                lockHeld.release();
            }
            other.exec("ROLLBACK"); // a no-op after a commit
        }
    });
    // QVERIFY and QFAIL return from the function, and destroying a thread that was not joined ends
    // the program. The guard joins on every way out, after setting stop so that the loop can end.
    const auto joinWriter = qScopeGuard([&] {
        stop = true;
        writer.join();
    });

    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    const TableRef table{QStringLiteral("main"), QStringLiteral("t")};
    const QList<ColumnInfo> columns = driver.columns(table);
    for (int round = 1; round <= 100; ++round) {
        roundWanted.release();
        // The apply must not start before the lock is held, or the round would test nothing.
        QVERIFY(lockHeld.tryAcquire(1, 30'000));
        try {
            // Nothing here retries: the call itself has to wait out the other transaction, and an
            // error about a locked database fails the test.
            driver.applyMutations(driver.mutationStatements(
                {PendingChange::update({{QStringLiteral("id"), DBValue::integer(1)}},
                                       {{QStringLiteral("v"), DBValue::integer(round)}})},
                table, columns));
        } catch (const DatabaseError& error) {
            QFAIL(qPrintable(QStringLiteral("apply %1 failed: %2").arg(round).arg(error.description())));
        }
    }
    // The last commit may be counted a moment after our apply got the lock.
    QTRY_COMPARE_WITH_TIMEOUT(commits.load(), 100, 30'000);
    // A failed round of the other program would mean that an apply met no lock, so the test would
    // have passed for the wrong reason.
    QCOMPARE(writerFailures.load(), 0);
    // Each round writes its own number, so 100 shows that the last apply is really in the file.
    QCOMPARE(driver.query(QStringLiteral("SELECT v FROM t WHERE id = 1")).value(0, 0), DBValue::integer(100));
}

void TestSQLiteDriver::appliesGetThroughAWriterThatNeverRests()
{
    const QString path = walFile(QStringLiteral("restless.sqlite"));
    // Another program commits one small transaction after another with no pause between them, so the
    // write lock is free only for the instant between its COMMIT and its next BEGIN.
    std::atomic_bool stop{false};
    std::atomic_int commits{0};
    std::thread writer([&] {
        OtherConnection other(path);
        while (!stop) {
            // The whole transaction is one call, so no code of this test runs between BEGIN and
            // COMMIT and the gap before the next one stays as short as possible.
            if (other.exec("BEGIN IMMEDIATE; INSERT INTO w VALUES (1); UPDATE t SET v = v + 1 WHERE id = 2; "
                           "COMMIT") == SQLITE_OK)
                ++commits;
            other.exec("ROLLBACK"); // a no-op after a commit
        }
    });
    const auto joinWriter = qScopeGuard([&] {
        stop = true;
        writer.join();
    });
    // The applies must not begin until the writer is at work. On a slow start they could otherwise
    // all finish without meeting it.
    QTRY_VERIFY_WITH_TIMEOUT(commits.load() > 0, 30'000);

    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    const TableRef table{QStringLiteral("main"), QStringLiteral("t")};
    const QList<ColumnInfo> columns = driver.columns(table);
    // Failures are collected and shown together, because how many rounds failed, and which, says
    // more here than the first one alone.
    QStringList failures;
    for (int round = 1; round <= 60; ++round) {
        // A page read between applies, as the grid does after each one.
        driver.query(QStringLiteral("SELECT id, v FROM t ORDER BY id LIMIT 100"));
        try {
            // Only row 1 is edited and the writer changes row 2, so the two compete for the lock
            // and never for a value.
            driver.applyMutations(driver.mutationStatements(
                {PendingChange::update({{QStringLiteral("id"), DBValue::integer(1)}},
                                       {{QStringLiteral("v"), DBValue::integer(round)}})},
                table, columns));
        } catch (const DatabaseError& error) {
            failures.append(QStringLiteral("apply %1: %2").arg(round).arg(error.description()));
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    // 60 is the number of the last round. An earlier number would mean that an apply reported
    // success without storing its value.
    QCOMPARE(driver.query(QStringLiteral("SELECT v FROM t WHERE id = 1")).value(0, 0), DBValue::integer(60));
}

void TestSQLiteDriver::pageLoadDoesNotWaitForAWriterInWAL()
{
    const QString path = walFile(QStringLiteral("reader.sqlite"));
    // The connection is used from the test's own thread: its transaction needs only to stay open,
    // not to move on.
    OtherConnection other(path);
    // The other program holds its write transaction open for as long as the read takes.
    QCOMPARE(other.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES (3, 3)"), SQLITE_OK);
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    // In WAL a reader sees the last commit made before it began, so this returns without waiting
    // and shows rows 1 and 2.
    const ResultSet page = driver.query(QStringLiteral("SELECT id FROM t ORDER BY id LIMIT 100"));
    QCOMPARE(page.rowCount(), 2); // the committed rows, not the other's open insert
    QCOMPARE(other.exec("COMMIT"), SQLITE_OK);
    // After the commit a new read on the same connection sees row 3. The page read before must not
    // have left an old view of the file open.
    QCOMPARE(driver.query(QStringLiteral("SELECT count(*) FROM t")).value(0, 0), DBValue::integer(3));
}

void TestSQLiteDriver::cancelEndsAWaitForAWriter()
{
    const QString path = walFile(QStringLiteral("held.sqlite"));
    OtherConnection other(path);
    // The lock is kept until the COMMIT near the end, after the apply has ended. The apply can
    // therefore never get it, and its delete cannot succeed.
    QCOMPARE(other.exec("BEGIN IMMEDIATE; INSERT INTO w VALUES (1)"), SQLITE_OK);
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    const TableRef table{QStringLiteral("main"), QStringLiteral("t")};
    const QList<ColumnInfo> columns = driver.columns(table);
    // Set as the last step of the thread, after the error was stored. The polling below can end on
    // it and still find the result complete.
    std::atomic_bool finished{false};
    std::optional<DatabaseError> failure;
    std::thread apply([&] {
        try {
            driver.applyMutations(driver.mutationStatements(
                {PendingChange::deletion({{QStringLiteral("id"), DBValue::integer(1)}})}, table, columns));
        } catch (const DatabaseError& error) {
            failure = error;
        }
        finished = true;
    });
    // A cancel that lands between two statements is forgotten by the next, so it is repeated.
    QTRY_VERIFY_WITH_TIMEOUT((driver.cancelCurrentQuery(), finished.load()), 30'000);
    // Joining comes before failure is read, since the thread writes that variable without a lock.
    apply.join();
    QVERIFY(failure);
    // The kind has to be the cancel. A wait that ran out by itself would also end the thread, but
    // with a different error.
    QCOMPARE(failure->kind(), DatabaseError::Kind::queryCancelled);
    QCOMPARE(other.exec("COMMIT"), SQLITE_OK);
    // Both rows are still there: the cancelled delete did not run later, when the lock became
    // free.
    QCOMPARE(driver.query(QStringLiteral("SELECT count(*) FROM t")).value(0, 0), DBValue::integer(2));
}

void TestSQLiteDriver::fileGoneWhileOpenIsNoticed_data()
{
    QTest::addColumn<bool>("replaced");
    // The end of the message, which follows the path. The two cases differ because reconnecting
    // helps only where a file is there to be opened.
    QTest::addColumn<QString>("words");
    QTest::newRow("deleted") << false << "was deleted or moved while it was open.";
    QTest::newRow("replaced by a save of another program")
        << true
        << "was replaced by another file while it was open. Reconnect to open the file that is there now.";
}

void TestSQLiteDriver::fileGoneWhileOpenIsNoticed()
{
    QFETCH(bool, replaced);
    QFETCH(QString, words);
    const QString path =
        makeSQLiteFile(*m_dir, QStringLiteral("gone.sqlite"),
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'old');");
    SQLiteDriver driver;
    driver.connect(sqliteConfig(path));
    const TableRef table{QStringLiteral("main"), QStringLiteral("t")};
    // Read while the file is still in place. The apply further down needs the columns, and asking
    // for them then would fail before the apply was tested.
    const QList<ColumnInfo> columns = driver.columns(table);
    // A read that works first shows that the connection was good, so the later error can come only
    // from the change to the file.
    QCOMPARE(driver.query(QStringLiteral("SELECT v FROM t")).value(0, 0),
             DBValue::text(QStringLiteral("old")));

    if (replaced) {
        const QString other = makeSQLiteFile(*m_dir, QStringLiteral("other.sqlite"),
                                             "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); "
                                             "INSERT INTO t VALUES (1, 'new');");
        // The C function is used because it replaces an existing target in one step, while
        // QFile::rename refuses when the target exists. The path then names another file, and the
        // open connection still has the old one.
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        // On Unix an open file can be deleted and still be read through its handle. Without a
        // check of the path, the driver would go on showing "old" as if nothing had happened.
        QVERIFY(QFile::remove(path));
    }
    const QString expected =
        QStringLiteral("Database connection was lost. The file ") + path + QLatin1Char(' ') + words;
    // A plain read must notice it as well; otherwise the user would keep looking at data that the
    // path no longer holds.
    const DatabaseError onRefresh = errorOf([&] { driver.query(QStringLiteral("SELECT v FROM t")); });
    QCOMPARE(onRefresh.kind(), DatabaseError::Kind::connectionLost);
    QCOMPARE(onRefresh.description(), expected);
    // The edit would be the worse loss: written through the old handle, it would go to a file that
    // has no name any more and vanish when the connection closes.
    const DatabaseError onApply = errorOf([&] {
        driver.applyMutations(driver.mutationStatements(
            {PendingChange::update({{QStringLiteral("id"), DBValue::integer(1)}},
                                   {{QStringLiteral("v"), DBValue::text(QStringLiteral("edited"))}})},
            table, columns));
    });
    QCOMPARE(onApply.description(), expected);
    if (replaced) {
        // The file now at the path is not touched.
        SQLiteDriver fresh;
        fresh.connect(sqliteConfig(path));
        // The value is "new" and not "edited", so the refused apply did not reach the replacement
        // either.
        QCOMPARE(fresh.query(QStringLiteral("SELECT v FROM t")).value(0, 0),
                 DBValue::text(QStringLiteral("new")));
    }
}

QTEST_GUILESS_MAIN(TestSQLiteDriver)
#include "tst_sqlitedriver.moc"
