/*
 * Tests how saved connections are loaded, prepared, saved, opened, tested and deleted through the
 * window's model, down to the bytes of the connections file. A new fixture before each test brings
 * a folder, a profile store, and file access and drivers that record their calls. makeModel()
 * reads the store at that moment, so a test that needs stored profiles puts them there first.
 * Actions are awaited, then the model's messages, list and connection are compared with the file.
 * Grants are followed by their start and stop events, and failed opens are expected to leave none
 * held.
 */
#include "persistence/connectionprofilefileerror.h"
#include "persistence/connectionprofilestoreerror.h"
#include "persistence/inmemorypasswordstore.h"
#include "persistence/keychainpasswordstore.h"
#include "persistence/noopfileaccessservice.h"
#include "savedprofilesfixture.h"
#include "support/awaittask.h"
#include "support/filesizelimit.h"
#include "support/modelfixture.h"
#include "support/readonlyfile.h"
#include "support/sqlitefixture.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tabulon;
using Testing::awaitTask;
using Testing::makeSQLiteFile;
using Testing::SavedProfilesFixture;

namespace {

// Keeps the order of the list, so comparing the result also checks the sorting.
QStringList names(const QList<ConnectionProfile>& profiles)
{
    QStringList result;
    for (const ConnectionProfile& profile : profiles)
        result << profile.name;
    return result;
}

QStringList tableNames(const QList<TableInfo>& tables)
{
    QStringList result;
    for (const TableInfo& table : tables)
        result << table.name;
    return result;
}

// Makes the parent folder first, since the data folder need not exist before the first save. A
// failed open marks the test as failed but returns only from this helper, not from the test that
// called it.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A file that cannot be read gives the same empty bytes as an empty one, so tests that expect no
// file at all ask QFileInfo::exists() instead.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows of the sample's projects table, read with the C library: "id|name|status|owner|updated_at".
QStringList sampleRows(const QString& path)
{
    sqlite3* db = nullptr;
    QStringList rows;
    // Opened read-only and without the create flag, so a missing sample gives an empty list and is
    // not brought into being by the check itself.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, name, status, owner, updated_at FROM projects ORDER BY id", -1,
                           &statement, nullptr);
        // The statement stays null when it cannot be prepared, for example without a projects
        // table. The loop is then skipped, and finalizing null does nothing.
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            QStringList cells;
            for (int column = 0; column < 5; ++column) {
                // The text belongs to SQLite and is valid only until the next step, so it is
                // copied into a QString at once. A null pointer means NULL, which is written out
                // to tell it from an empty text.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                cells << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            rows << cells.join(QLatin1Char('|'));
        }
        sqlite3_finalize(statement);
    }
    // Needed after a failed open too, because SQLite usually hands back a handle even then;
    // closing null does nothing.
    sqlite3_close(db);
    return rows;
}

// A profile as the store would hold it, with an id of its own from newProfile(). Without a token
// it is opened by its path alone; callers pass std::nullopt or {} for that.
ConnectionProfile sqliteProfile(const QString& name, const QString& path, std::optional<QByteArray> token)
{
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = name;
    profile.filePath = path;
    profile.sqliteFileToken = std::move(token);
    return profile;
}

} // namespace

class SavedProfilesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Moves the standard locations to test folders before any test asks for one. Without it the
    // test that writes to the data folder would write into the user's own saved connections.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before each test. Passwords are kept in memory, so the fixture's models do not touch
    // the system's keychain. The model itself is not made yet, which leaves a test time to prepare
    // the profiles file.
    void init()
    {
        m_fixture = std::make_unique<SavedProfilesFixture>(std::make_shared<InMemoryPasswordStore>());
        m_dir = m_fixture->dir.path();
    }
    // Runs after a failed test as well, so the model, its connection and its grants do not live on
    // into the next test.
    void cleanup() { m_fixture.reset(); }

    // Setting up the store.
    void constructionLoadsTheProfilesSorted();
    void constructionWithAnUnreadableFileKeepsItUntilTheFirstSave_data();
    void constructionWithAnUnreadableFileKeepsItUntilTheFirstSave();
    void modelWithoutAStoreUsesTheFileInTheDataFolder();
    void modelWithoutCollaboratorsMakesTheDefaults();

    // Preparing and persisting.
    void preparedProfileTakesThePathAGrantAndAName_data();
    void preparedProfileTakesThePathAGrantAndAName();
    void preparingAMissingFileChangesNothing();
    void choosingAFileThatIsNotADatabaseSavesNothing();
    void choosingANamedPipeNeverOpensIt();
    void persistKeepsTheFileOrderAndShowsTheListSorted();
    void aSaveTheDiskRefusesIsToldAndKeepsTheFile();

    // Opening files and their grants.
    void openingAChosenFileSavesItOnce();
    void unwritableFileOpensWithEditingLocked();
    void openingAnotherFileEndsTheFirstGrantBeforeStartingTheNext();
    void renamedFileStillOpensAndItsProfileTakesTheNewPath();
    void profileWithoutATokenOpensByItsPath();
    void openFailures_data();
    void openFailures();
    void fileThatCannotBeOpenedThroughItsGrantIsReportedAsAccessDenied();
    void refreshThatCannotBeSavedFailsAndEndsTheGrant();
    void openingAChosenFileThatCannotBeSavedOpensNothing();
    void closingTheWindowEndsTheGrant();
    void deletingTheOpenProfileLeavesTheConnectionOpen();
    void connectingSetsTheActiveProfileAndAPlainOpenClearsIt();
    void serverProfileConnectsWithDefaultsForWhatItLacks_data();
    void serverProfileConnectsWithDefaultsForWhatItLacks();

    // Testing a profile.
    void testOfASQLiteProfileLeavesTheWindowAndNoGrant();
    void failedTestLeavesNoGrant();

    // The sample.
    void sampleTwiceLeavesThreeProjects();
    void sampleThatCannotBeWrittenOpensNothing();

private:
    std::unique_ptr<SavedProfilesFixture> m_fixture;
    QString m_dir;
};

void SavedProfilesTest::constructionLoadsTheProfilesSorted()
{
    SavedProfilesFixture& f = *m_fixture;
    QList<ConnectionProfile> stored;
    for (const QString& name : {QStringLiteral("b10"), QStringLiteral("B2"), QStringLiteral("a")})
        stored << sqliteProfile(name, QStringLiteral("/x/") + name, std::nullopt);
    // Saved straight through the store, before the model exists, so the file holds the unsorted
    // order b10, B2, a.
    f.store->save(stored);

    f.makeModel();
    QCOMPARE(f->errorMessage(), std::nullopt);
    // The sort ignores case and reads digits as numbers. By character codes B2 would come before
    // a, and with digits compared one by one b10 would come before B2.
    QCOMPARE(names(f->savedConnections().profiles()), (QStringList{"a", "B2", "b10"}));
    // Reading sorts the window's list only; the file keeps its order.
    QCOMPARE(f.storedProfiles(), stored);
}

// A full disk once emptied the saved connections file while the window said the connection was saved.
void SavedProfilesTest::aSaveTheDiskRefusesIsToldAndKeepsTheFile()
{
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile kept =
        sqliteProfile(QStringLiteral("kept"), QStringLiteral("/x/kept"), std::nullopt);
    f.store->save({kept});
    // Taken before the model is made, so the comparison at the end covers loading the file as well
    // as the refused save.
    const QByteArray before = readBytes(f.profilesFile());
    f.makeModel();

    Outcome saved;
    {
        // Stands in for a full disk: 16 is far less than the list of two profiles needs, so the
        // save has to fail. The block keeps the limit to this one save, and the checks after it
        // read files without it.
        Testing::FileSizeLimit limit(16);
        QVERIFY(limit.isActive());
        saved = awaitTask(
            f->saveProfile(sqliteProfile(QStringLiteral("new"), QStringLiteral("/x/new"), std::nullopt),
                           std::nullopt, false));
    }
    QVERIFY(saved.failed());
    // Only the start of the message is compared; what follows in the parentheses is the reason,
    // whose wording is left open here.
    QVERIFY2(saved.message.startsWith(QStringLiteral("The file ") + f.profilesFile() +
                                      QStringLiteral(" could not be written (")),
             qPrintable(saved.message));
    QCOMPARE(f->errorMessage(), saved.message);
    // The error must not come together with a report of success; value_or() covers the case of no
    // message at all.
    QVERIFY(!f->infoMessage().value_or(QString()).startsWith(QStringLiteral("Saved connection")));
    QCOMPARE(readBytes(f.profilesFile()), before);
    // The window's list has to agree with the file: the refused profile may not appear in it
    // either.
    QCOMPARE(names(f->savedConnections().profiles()), QStringList{"kept"});
}

void SavedProfilesTest::constructionWithAnUnreadableFileKeepsItUntilTheFirstSave_data()
{
    QTest::addColumn<QByteArray>("text");
    // Three ways to be unreadable: JSON that breaks off, JSON that is well formed but names an
    // unknown kind, and a file with nothing in it. The last one counts as damaged, not as a list
    // without connections.
    QTest::newRow("truncated") << QByteArray("[{\"id\": \"0F2B4A6C-8E10-4A3B");
    QTest::newRow("unknown kind") << QByteArray(
        R"([{"id": "0F2B4A6C-8E10-4A3B-9C5D-7E9F1A2B3C4D", "name": "Old", "kind": "Oracle"}])");
    QTest::newRow("empty") << QByteArray();
}

void SavedProfilesTest::constructionWithAnUnreadableFileKeepsItUntilTheFirstSave()
{
    QFETCH(QByteArray, text);
    SavedProfilesFixture& f = *m_fixture;
    writeBytes(f.profilesFile(), text);
    std::optional<QString> loadError;
    try {
        // Loads the same file with a store of its own to learn the exact error. The model's
        // message can then be checked without repeating the reader's wording here.
        ConnectionProfileStore(f.profilesFile()).load();
    } catch (const ConnectionProfileFileError& error) {
        loadError = error.description();
    }
    QVERIFY(loadError);

    f.makeModel();
    QCOMPARE(f->errorMessage(), QStringLiteral("Saved connections could not be loaded: ") + *loadError);
    QVERIFY(f->savedConnections().profiles().isEmpty());
    // Loading alone may not change the file: it is still the only copy of what the user had.
    QCOMPARE(readBytes(f.profilesFile()), text);

    // The first save sets the unreadable file aside and says where.
    const ConnectionProfile fresh = sqliteProfile(QStringLiteral("Fresh"), QStringLiteral("/f.sqlite"), {});
    awaitTask(f->saveProfile(fresh, std::nullopt, false));
    // The end of the name is not fixed, hence the pattern. Exactly one match shows that the file
    // was set aside once.
    const QStringList kept =
        QDir(f.dataFolder()).entryList({QStringLiteral("connections.json.unreadable-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString keptPath = QDir(f.dataFolder()).filePath(kept.first());
    QCOMPARE(readBytes(keptPath), text);
    QCOMPARE(
        f->infoMessage(),
        QStringLiteral("Saved connection Fresh. The saved connections file that could not be read was kept "
                       "as ") +
            keptPath + QLatin1Char('.'));
    // The new file starts from the empty list the window showed, so it holds the fresh profile and
    // nothing from the unreadable file.
    QCOMPARE(f.storedProfiles(), QList<ConnectionProfile>{fresh});

    // Only once.
    awaitTask(f->saveProfile(fresh, std::nullopt, false));
    // The file is readable by now, so the second save has nothing to set aside and its message
    // ends after the name.
    QCOMPARE(f->infoMessage(), QStringLiteral("Saved connection Fresh."));
}

void SavedProfilesTest::modelWithoutAStoreUsesTheFileInTheDataFolder()
{
    // Put together here independently of the model, so the test fails if the model looks in
    // another place. Test mode makes this a test folder.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Tabulon/connections.json");
    const ConnectionProfile stored =
        sqliteProfile(QStringLiteral("From the data folder"), QStringLiteral("/d"), {});
    ConnectionProfileStore(path).save({stored});
    // Removes the file even when a comparison below returns early. Left behind, it would be loaded
    // by the next model made without a store.
    const auto cleanUp = qScopeGuard([&path] { QFile::remove(path); });

    Testing::ModelFixture fixture;
    AppModel::Collaborators collaborators;
    collaborators.preferences = fixture.preferences;
    collaborators.windowState = fixture.windowState;
    collaborators.passwordStore = std::make_shared<InMemoryPasswordStore>();
    // No profile store is given, which is the case under test; the password store is given, so
    // that this model does not fall back to the keychain.
    AppModel model(collaborators);
    QCOMPARE(model.savedConnections().profiles(), QList<ConnectionProfile>{stored});
    // The cast gives null if the model made another kind of store. Checking it first lets the next
    // comparison use the pointer.
    QVERIFY(std::dynamic_pointer_cast<ConnectionProfileStore>(model.savedConnections().profileStore()));
    QCOMPARE(std::dynamic_pointer_cast<ConnectionProfileStore>(model.savedConnections().profileStore())
                 ->filePath(),
             path);
}

// Gives only preferences and window state and checks which services the model makes for the rest.
// The casts test the actual types behind the interfaces; the test itself stores or asks for no
// password.
void SavedProfilesTest::modelWithoutCollaboratorsMakesTheDefaults()
{
    Testing::ModelFixture fixture;
    AppModel::Collaborators collaborators;
    collaborators.preferences = fixture.preferences;
    collaborators.windowState = fixture.windowState;
    AppModel model(collaborators);
    QVERIFY(std::dynamic_pointer_cast<KeychainPasswordStore>(model.savedConnections().passwordStore()));
    // The name is spelled out here because passwords are filed under it: with a different name,
    // those already saved would not be found.
    QCOMPARE(
        std::dynamic_pointer_cast<KeychainPasswordStore>(model.savedConnections().passwordStore())->service(),
        QStringLiteral("com.dorvent.Tabulon.connection-password"));
    QVERIFY(std::dynamic_pointer_cast<SQLiteFileToken>(model.savedConnections().fileAccess()));
    QVERIFY(model.savedConnections().profileStore());
}

void SavedProfilesTest::preparedProfileTakesThePathAGrantAndAName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no name: the file's") << ""
                                         << "shop.sqlite"
                                         << "shop";
    // A name of nothing but white space counts as no name, so the file's name is taken for it too.
    QTest::newRow("blank name: the file's") << " \n\t"
                                            << "shop.sqlite"
                                            << "shop";
    QTest::newRow("only the last extension goes") << ""
                                                  << "backup.2024.db"
                                                  << "backup.2024";
    QTest::newRow("a name stays") << "My Shop"
                                  << "shop.sqlite"
                                  << "My Shop";
}

void SavedProfilesTest::preparedProfileTakesThePathAGrantAndAName()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    QFETCH(QString, expected);
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, fileName, "");
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = name;

    // Returns a completed copy and leaves the list alone. The id has to stay the same, since it is
    // what ties an edited profile to its saved entry.
    const ConnectionProfile prepared = f->savedConnections().preparedSQLiteProfile(profile, path);
    QCOMPARE(prepared.id, profile.id);
    QCOMPARE(prepared.name, expected);
    QCOMPARE(prepared.filePath, path);
    QVERIFY(prepared.sqliteFileToken);
    // The token is checked by resolving it: it must lead to the chosen path, and false means that
    // it needs no refresh.
    QCOMPARE(SQLiteFileToken().resolve(*prepared.sqliteFileToken), (FileTokenResolution{path, false}));
    // Not saved.
    QVERIFY(f->savedConnections().profiles().isEmpty());
}

// Takes the same missing file down both ways: the direct call throws, while opening through the
// model turns the same error into a message. Neither may save a profile.
void SavedProfilesTest::preparingAMissingFileChangesNothing()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    try {
        f->savedConnections().preparedSQLiteProfile(ConnectionProfile::newProfile(),
                                                    f.dir.filePath(QStringLiteral("gone.sqlite")));
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test as well.
        QFAIL("preparing succeeded");
    } catch (const ConnectionProfileStoreError& error) {
        QCOMPARE(error.description(),
                 QStringLiteral("Tabulon could not save permission for the selected SQLite "
                                "file. Choose the file again."));
    }
    awaitTask(f->openSQLiteFile(f.dir.filePath(QStringLiteral("gone.sqlite"))));
    QCOMPARE(f->errorMessage(), ConnectionProfileStoreError::sqliteFileTokenCreationFailed().description());
    QVERIFY(f->savedConnections().profiles().isEmpty());
    // Not even an empty list may be written, so the connections file must not exist at all.
    QVERIFY(!QFileInfo::exists(f.profilesFile()));
    QCOMPARE(f->screen(), AppModel::Screen::welcome);
}

void SavedProfilesTest::choosingAFileThatIsNotADatabaseSavesNothing()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = f.dir.filePath(QStringLiteral("prices.db"));
    // The name ends in .db but the content is plain text, so this shows that the content decides
    // and not the extension.
    writeBytes(path, "name,price\nbook,12\n");
    const QString message = QStringLiteral("prices.db is not an SQLite database.");
    try {
        f->savedConnections().preparedSQLiteProfile(ConnectionProfile::newProfile(), path);
        QFAIL("preparing succeeded");
    } catch (const DatabaseError& error) {
        QCOMPARE(error.description(), message);
    }
    awaitTask(f->openSQLiteFile(path));
    QCOMPARE(f->errorMessage(), message);
    QVERIFY(f->savedConnections().profiles().isEmpty());
    QVERIFY(!QFileInfo::exists(f.profilesFile()));
    QCOMPARE(f->screen(), AppModel::Screen::welcome);
    // The refused file belongs to someone else's program and must come out byte for byte as it
    // was.
    QCOMPARE(readBytes(path), QByteArray("name,price\nbook,12\n"));
}

void SavedProfilesTest::choosingANamedPipeNeverOpensIt()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = f.dir.filePath(QStringLiteral("pipe.sqlite"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    // A writer that comes as soon as anyone waits to read the pipe: a reader would otherwise wait for
    // ever. Opening without blocking succeeds only while a reader is there; it then lets that reader go.
    std::atomic_bool done{false};
    // Set by the writer thread and read by the test while that thread still runs, hence atomic,
    // like done.
    std::atomic_bool readerCame{false};
    std::thread writer([&] {
        while (!done) {
            // With O_NONBLOCK, opening a pipe for writing fails at once when nobody has it open
            // for reading. A valid descriptor is therefore proof that the model opened the pipe.
            const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (descriptor >= 0) {
                readerCame = true;
                ::close(descriptor);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Declared after the thread, so it runs before the thread object is destroyed. A failed check
    // returns early, and destroying a thread that was not joined would end the whole program.
    const auto stopWriter = qScopeGuard([&] {
        done = true;
        writer.join();
    });

    awaitTask(f->openSQLiteFile(path));
    QCOMPARE(f->errorMessage(), QStringLiteral("pipe.sqlite is not an SQLite database."));
    // The message alone would not be enough: the pipe has to be recognized by its file type,
    // before anything opens it.
    QVERIFY(!readerCame);
    QVERIFY(f->savedConnections().profiles().isEmpty());
    QCOMPARE(f->screen(), AppModel::Screen::welcome);
}

void SavedProfilesTest::persistKeepsTheFileOrderAndShowsTheListSorted()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    ConnectionProfile b = sqliteProfile(QStringLiteral("b"), QStringLiteral("/b"), {});
    const ConnectionProfile a = sqliteProfile(QStringLiteral("a"), QStringLiteral("/a"), {});
    const ConnectionProfile c = sqliteProfile(QStringLiteral("c"), QStringLiteral("/c"), {});
    QSignalSpy changes(&f.model->savedConnections(), &SavedConnections::profilesChanged);
    // Each save writes the window's sorted list with the new profile at its end: first b, then b
    // a, then a b c, because the window had sorted b a into a b before c came. So the file reads a
    // b c although b was saved first.
    for (const ConnectionProfile& profile : {b, a, c})
        awaitTask(f->saveProfile(profile, std::nullopt, false));
    QCOMPARE(changes.size(), 3);
    QCOMPARE(names(f->savedConnections().profiles()), (QStringList{"a", "b", "c"}));
    // The file holds the window's list as it was before each save, with a new profile at its end.
    QCOMPARE(names(f.storedProfiles()), (QStringList{"a", "b", "c"}));

    // An edited profile keeps its place.
    b.name = QStringLiteral("z");
    // The id is unchanged, so this replaces the entry and adds none. The file gets a z c, with z
    // where b was, and the window then sorts its own list to a c z.
    awaitTask(f->saveProfile(b, std::nullopt, false));
    QCOMPARE(names(f->savedConnections().profiles()), (QStringList{"a", "c", "z"}));
    QCOMPARE(names(f.storedProfiles()), (QStringList{"a", "z", "c"}));
    const ConnectionProfile d = sqliteProfile(QStringLiteral("d"), QStringLiteral("/d"), {});
    awaitTask(f->saveProfile(d, std::nullopt, false));
    // Starts from the window's a c z and not from the file's a z c, so the earlier sorting reaches
    // the file with this save.
    QCOMPARE(names(f.storedProfiles()), (QStringList{"a", "c", "z", "d"}));
}

void SavedProfilesTest::openingAChosenFileSavesItOnce()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "CREATE TABLE orders (id);");

    // The second round opens a file that already has a profile. It must be recognized and used
    // again, so that the list still holds one entry.
    for (int time = 0; time < 2; ++time) {
        awaitTask(f->openSQLiteFile(path));
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    }
    QCOMPARE(f->savedConnections().profiles().size(), 1);
    const ConnectionProfile profile = f->savedConnections().profiles().first();
    QCOMPARE(profile.name, QStringLiteral("shop"));
    QCOMPARE(profile.kind, DatabaseKind::sqlite);
    QCOMPARE(profile.filePath, path);
    QVERIFY(profile.sqliteFileToken);
    // Compares whole profiles, token included, so the file and the window's list may not differ in
    // anything.
    QCOMPARE(f.storedProfiles(), QList<ConnectionProfile>{profile});

    QCOMPARE(f->screen(), AppModel::Screen::database);
    QVERIFY(f->connection().session());
    // The open connection, its config and its grant must all speak of the one saved profile: the
    // same id, the same path.
    QCOMPARE(f->connection().profile(), profile);
    QCOMPARE(f->connection().location(), path);
    QCOMPARE(f->connection().name(), QStringLiteral("shop"));
    QCOMPARE(tableNames(f->catalog().tables()), QStringList{"orders"});
    QCOMPARE(f->connection().config()->id, profile.id);
    QCOMPARE(f->connection().config()->filePath, path);
    QCOMPARE(f->connection().grant()->path(), path);
    // The second open ended the first open's grant.
    QCOMPARE(f.fileAccess->events, (QStringList{"start " + path, "stop " + path, "start " + path}));
    QVERIFY(!f->busy().isBusy());
}

void SavedProfilesTest::unwritableFileOpensWithEditingLocked()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("system.db"),
                                        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
                                        "INSERT INTO items VALUES (1, 'first');");
    const QByteArray before = readBytes(path);
    Testing::UnwritableFile unwritable(path);
    // Everything below depends on the file really refusing writes, so the test stops here if that
    // could not be arranged.
    QVERIFY2(unwritable.holds(), "the test could not make the file unwritable");

    awaitTask(f->openSQLiteFile(path));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->screen(), AppModel::Screen::database);
    QCOMPARE(f->savedConnections().profiles().size(), 1);
    awaitTask(f->select(f->catalog().tables().first()));
    QCOMPARE(f->shownResult().rows().rowCount(), 1);
    // The reason is compared with the constant for a read-only file, which shows that editing is
    // locked because of the file and not because of something about the table.
    QCOMPARE(f->tableReadOnlyReason(), AppModel::readOnlyFileReason);

    // Every editing path is locked.
    const ResultRow row = f->shownResult().rows().row(0);
    // Three ways to change a row, none checked for its own result: what counts is that nothing is
    // staged afterwards and there is nothing to apply.
    f->stageEdit(row, f->browsedTable().columns().at(1), QStringLiteral("changed"));
    f->stageInsert({{QStringLiteral("name"), QStringLiteral("new")}});
    f->stageDelete(row);
    QVERIFY(f->stagedChanges().changes().isEmpty());
    QVERIFY(!f->canApplyPendingChanges());

    // The saved connection's test follows the same rule.
    awaitTask(f->testProfile(f->savedConnections().profiles().first()));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->infoMessage(), QStringLiteral("Connection test succeeded for system."));
    f->setInfoMessage(std::nullopt);
    // Covers the open, the refused edits and the connection test together: none of them may have
    // changed a byte.
    QCOMPARE(readBytes(path), before);
}

void SavedProfilesTest::openingAnotherFileEndsTheFirstGrantBeforeStartingTheNext()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString first = makeSQLiteFile(f.dir, QStringLiteral("first.sqlite"), "");
    const QString second = makeSQLiteFile(f.dir, QStringLiteral("second.sqlite"), "");
    awaitTask(f->openSQLiteFile(first));
    awaitTask(f->openSQLiteFile(second));
    // The order is the point: first is given back before second is asked for, so two grants are
    // never held at once. A start that came too early would swap the last two entries.
    QCOMPARE(f.fileAccess->events, (QStringList{"start " + first, "stop " + first, "start " + second}));
    QCOMPARE(names(f->savedConnections().profiles()), (QStringList{"first", "second"}));

    // A plain open by path, as the sample uses, also ends the grant and leaves no profile active.
    awaitTask(f->openSQLite(first));
    QCOMPARE(f.fileAccess->events.last(), "stop " + second);
    // The plain open starts no grant of its own, so ending the one for second leaves none.
    QCOMPARE(f.fileAccess->held(), 0);
    QCOMPARE(f->connection().grant(), std::nullopt);
}

void SavedProfilesTest::renamedFileStillOpensAndItsProfileTakesTheNewPath()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "CREATE TABLE orders (id);");
    awaitTask(f->openSQLiteFile(path));
    // A copy from before the rename, with the old path and the old token; the connect below starts
    // from it.
    const ConnectionProfile before = f->savedConnections().profiles().first();
    // Moves the window to another file first, so that shop.sqlite is no longer the open database
    // when it is renamed.
    awaitTask(f->openSQLite(f.dir.filePath(QStringLiteral("elsewhere.sqlite"))));

    const QString renamed = f.dir.filePath(QStringLiteral("shop-2024.sqlite"));
    QVERIFY(QFile::rename(path, renamed));
    // The path in this profile leads nowhere now. The file can be found only through the token,
    // which still resolves after the rename.
    awaitTask(f->connectProfile(before));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->connection().location(), renamed);
    QCOMPARE(tableNames(f->catalog().tables()), QStringList{"orders"});
    QCOMPARE(f->connection().grant()->path(), renamed);

    const ConnectionProfile after = f->savedConnections().profiles().first();
    // Same id with a new path: the saved entry was updated in place, not joined by a second one.
    QCOMPARE(after.id, before.id);
    QCOMPARE(after.filePath, renamed);
    // The grant was stale and was made again: it now resolves without further refreshing.
    QVERIFY(after.sqliteFileToken != before.sqliteFileToken);
    QCOMPARE(SQLiteFileToken().resolve(*after.sqliteFileToken), (FileTokenResolution{renamed, false}));
    QCOMPARE(f.storedProfiles(), QList<ConnectionProfile>{after});
    // SQLite can create a file that is missing, so this makes sure that the old path was not
    // opened and left behind as a new, empty database.
    QVERIFY(!QFileInfo::exists(path));
}

void SavedProfilesTest::profileWithoutATokenOpensByItsPath()
{
    SavedProfilesFixture& f = *m_fixture;
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("hand.sqlite"), "CREATE TABLE t (id);");
    const ConnectionProfile handWritten = sqliteProfile(QStringLiteral("Hand"), path, std::nullopt);
    // Stored before the model is made, as if the entry had been written into the file by hand.
    f.store->save({handWritten});
    f.makeModel();

    awaitTask(f->connectProfile(handWritten));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->connection().name(), QStringLiteral("Hand"));
    QCOMPARE(f->connection().profile(), handWritten);
    // The fixture's file access is not asked at all. The connection still holds a grant, but one
    // from the service that does nothing, so closing works the same way with and without a token.
    QVERIFY(f.fileAccess->events.isEmpty());
    QVERIFY(std::dynamic_pointer_cast<NoopFileAccessService>(f->connection().grant()->service()));
    // Connecting may not add a token or otherwise rewrite the entry: it is still the profile as it
    // was written.
    QCOMPARE(f.storedProfiles(), QList<ConnectionProfile>{handWritten});
}

void SavedProfilesTest::openFailures_data()
{
    // The situation is a keyword that the test turns into a broken profile. A %1 in the expected
    // message stands for the file's path, which is known only when the test runs.
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no path") << "no path"
                             << "SQLite file path is missing.";
    QTest::newRow("a grant that does not read")
        << "bad file token"
        << "The saved SQLite file permission is no longer valid. Edit this "
           "connection and choose the file again.";
    QTest::newRow("access refused")
        << "refused"
        << "Tabulon could not access %1. Edit this connection and choose the file again.";
    QTest::newRow("a profile that is no longer saved")
        << "vanished"
        << "The saved connection was changed or deleted. Reopen the "
           "connection list and try again.";
    QTest::newRow("not a database") << "not a database"
                                    << "shop.sqlite is not an SQLite database.";
}

void SavedProfilesTest::openFailures()
{
    QFETCH(QString, situation);
    QFETCH(QString, expected);
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "");
    // Starts from a profile that would open, so each branch breaks one thing and the message can
    // be traced to it.
    ConnectionProfile profile =
        f->savedConnections().preparedSQLiteProfile(ConnectionProfile::newProfile(), path);
    if (situation == QLatin1String("no path")) {
        profile.filePath.reset();
    } else if (situation == QLatin1String("bad file token")) {
        profile.sqliteFileToken = QByteArray("garbage");
    } else if (situation == QLatin1String("refused")) {
        // The token still resolves here; it is the start of access that the fixture turns down.
        f.fileAccess->refuseStart = true;
    } else if (situation == QLatin1String("vanished")) {
        // Its file was renamed, so the profile must be refreshed, but it was never saved.
        QVERIFY(QFile::rename(path, f.dir.filePath(QStringLiteral("moved.sqlite"))));
    } else {
        // Overwritten only now, because preparing checks the content and would have refused the
        // file earlier.
        writeBytes(path, QByteArray(4096, 'x'));
    }
    const auto before = f->savedConnections().profiles();

    awaitTask(f->connectProfile(profile));
    // arg() is called only where there is a %1 to fill, since Qt warns about a missing place
    // marker.
    QCOMPARE(f->errorMessage(), expected.contains(QLatin1String("%1")) ? expected.arg(path) : expected);
    QCOMPARE(f->screen(), AppModel::Screen::welcome);
    QVERIFY(!f->connection().session());
    QVERIFY(!f->busy().isBusy());
    // Every situation has to end alike: no session, no active profile, no grant held, and the list
    // as it was, however far the open had come.
    QCOMPARE(f->connection().profile(), std::nullopt);
    QCOMPARE(f->connection().grant(), std::nullopt);
    QCOMPARE(f.fileAccess->held(), 0);
    QCOMPARE(f->savedConnections().profiles(), before);
}

// Covers a grant that resolves and starts, but leads to something that cannot be opened. The user
// is told about access to the file, not given SQLite's own error.
void SavedProfilesTest::fileThatCannotBeOpenedThroughItsGrantIsReportedAsAccessDenied()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "");
    const ConnectionProfile profile =
        f->savedConnections().preparedSQLiteProfile(ConnectionProfile::newProfile(), path);
    // The grant leads to something SQLite cannot open at all.
    const QString folder = f.dir.filePath(QStringLiteral("a-folder"));
    QVERIFY(QDir().mkpath(folder));
    // Makes the fixture's file access answer with the folder, whatever the token says. The false
    // means that no refresh is due, so nothing is saved on the way.
    f.fileAccess->resolveTo = FileTokenResolution{folder, false};
    f.store->save({profile});
    f.makeModel();

    awaitTask(f->connectProfile(profile));
    // The message names the folder, which is the path the token resolved to, and not the path
    // written in the profile.
    QCOMPARE(f->errorMessage(), ConnectionProfileStoreError::sqliteAccessDenied(folder).description());
    // Access had already been started when the open failed, so it has to be ended again.
    QCOMPARE(f.fileAccess->held(), 0);
    QVERIFY(!f->connection().session());
}

void SavedProfilesTest::refreshThatCannotBeSavedFailsAndEndsTheGrant()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "");
    awaitTask(f->openSQLiteFile(path));
    const ConnectionProfile profile = f->savedConnections().profiles().first();
    // Ends the first connection and its grant, so that the held count below is about the failed
    // connect only.
    awaitTask(f->openSQLite(f.dir.filePath(QStringLiteral("other.sqlite"))));
    // After the rename the token resolves to a new path, so connecting has to save the refreshed
    // profile, and that save is what fails below.
    QVERIFY(QFile::rename(path, f.dir.filePath(QStringLiteral("renamed.sqlite"))));
    // Comes after the first open, which needed to save its profile. From here on saving fails.
    f.blockProfileWrites();

    awaitTask(f->connectProfile(profile));
    QCOMPARE(f->errorMessage(),
             ConnectionProfileFileError::folderCreationFailed(f.dataFolder()).description());
    QCOMPARE(f.fileAccess->held(), 0);
    // The list keeps the old path and token, because the window may not show a refresh that the
    // file does not hold.
    QCOMPARE(f->savedConnections().profiles(), QList<ConnectionProfile>{profile});
    QVERIFY(!f->connection().session());
}

void SavedProfilesTest::openingAChosenFileThatCannotBeSavedOpensNothing()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString open = makeSQLiteFile(f.dir, QStringLiteral("open.sqlite"), "");
    awaitTask(f->openSQLite(open));
    // Kept to compare afterwards: the same session must still be there, not a new one to the same
    // file.
    const auto session = f->connection().session();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "");
    f.blockProfileWrites();

    // A chosen file is saved before it is opened, so a failed save has to stop the open before it
    // touches the present connection.
    awaitTask(f->openSQLiteFile(path));
    QCOMPARE(f->errorMessage(),
             ConnectionProfileFileError::folderCreationFailed(f.dataFolder()).description());
    QVERIFY(f->savedConnections().profiles().isEmpty());
    // The connection that was open stays open.
    QCOMPARE(f->connection().session(), session);
    QCOMPARE(f->connection().location(), open);
    // The open file was opened by its path and needs no grant, so a held one could come only from
    // the failed attempt.
    QCOMPARE(f.fileAccess->held(), 0);
}

void SavedProfilesTest::closingTheWindowEndsTheGrant()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "");
    awaitTask(f->openSQLiteFile(path));
    QCOMPARE(f.fileAccess->held(), 1);
    // Destroys the model, as closing a window does. The fixture keeps its own hold on the file
    // access, so the count can still be read afterwards.
    f.model.reset();
    QCOMPARE(f.fileAccess->held(), 0);
}

void SavedProfilesTest::deletingTheOpenProfileLeavesTheConnectionOpen()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "");
    awaitTask(f->openSQLiteFile(path));
    const auto session = f->connection().session();
    const ConnectionProfile profile = f->savedConnections().profiles().first();

    // Deletes the saved entry from the list and the file. The session does not depend on it, so
    // the connection goes on, and so does the grant, which the last check expects to be held
    // still.
    awaitTask(f->deleteProfile(profile));
    QCOMPARE(f->infoMessage(), QStringLiteral("Deleted connection shop."));
    QVERIFY(f->savedConnections().profiles().isEmpty());
    QVERIFY(f.storedProfiles().isEmpty());
    QCOMPARE(f->connection().session(), session);
    QCOMPARE(f->screen(), AppModel::Screen::database);
    QCOMPARE(f.fileAccess->held(), 1);
}

void SavedProfilesTest::connectingSetsTheActiveProfileAndAPlainOpenClearsIt()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "");
    awaitTask(f->openSQLiteFile(path));
    ConnectionProfile profile = f->savedConnections().profiles().first();
    profile.name = QStringLiteral("Shop");
    // Saves the new name under the same id before connecting, so that the profile passed below
    // matches the saved one.
    awaitTask(f->saveProfile(profile, std::nullopt, false));

    // Created after the save, so that only the connect and the plain open are counted.
    QSignalSpy activeChanges(&f.model->connection(), &OpenConnection::profileChanged);
    awaitTask(f->connectProfile(profile));
    QCOMPARE(f->connection().profile(), profile);
    QCOMPARE(f->connection().name(), QStringLiteral("Shop"));
    // One signal for going from one profile to the next: no moment without a profile is reported
    // in between.
    QCOMPARE(activeChanges.size(), 1);

    awaitTask(f->openSQLite(path));
    QCOMPARE(f->connection().profile(), std::nullopt);
    // Without a profile the name is the file's own, extension included, where the profile's name
    // was "Shop".
    QCOMPARE(f->connection().name(), QStringLiteral("shop.sqlite"));
    QCOMPARE(activeChanges.size(), 2);
}

void SavedProfilesTest::serverProfileConnectsWithDefaultsForWhatItLacks_data()
{
    // The kind travels as an int and is cast back in the test, so the enum needs no registration
    // with Qt's meta types.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("port");
    QTest::newRow("MySQL") << int(DatabaseKind::mysql) << "3306";
    QTest::newRow("PostgreSQL") << int(DatabaseKind::postgresql) << "5432";
}

void SavedProfilesTest::serverProfileConnectsWithDefaultsForWhatItLacks()
{
    QFETCH(int, kind);
    QFETCH(QString, port);
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    // Fills both forms with text that would show up in the config below if a connect took missing
    // values from them.
    f->serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database, QStringLiteral("left over"));
    f->serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, QStringLiteral("left over"));
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = QStringLiteral("Bare");
    profile.kind = DatabaseKind(kind);
    // The open goes through the window's drivers, which refuse it here; the form is what counts.
    profile.host = QStringLiteral("127.0.0.1");
    // The recording driver logs the config it is given and then refuses, so no server is needed to
    // see what would have been used.
    f.drivers->log->connectFailure = QStringLiteral("connection refused");

    awaitTask(f->connectProfile(profile));
    QVERIFY(f->errorMessage());
    // Exactly one attempt: a refused connection is not tried again by itself. It also makes
    // first() below valid.
    QCOMPARE(f.drivers->log->connects.size(), 1);
    const ConnectionConfig& config = f.drivers->log->connects.first();
    QCOMPARE(config.kind, DatabaseKind(kind));
    QCOMPARE(config.host, std::optional(QStringLiteral("127.0.0.1")));
    // The profile has no port, so the kind decides: 3306 for MySQL, 5432 for PostgreSQL.
    QCOMPARE(config.port, std::optional(port.toLongLong()));
    // Where there is no default, a missing value stays missing. It does not become an empty text,
    // which a driver could take for a value.
    QCOMPARE(config.database, std::nullopt);
    QCOMPARE(config.user, std::nullopt);
    QCOMPARE(config.password, std::nullopt);
    QCOMPARE(config.tls, TLSSettings{});
    // The visible form is the user's own: a saved connection neither reads nor fills it.
    QCOMPARE(f->serverForm().shownKind(), DatabaseKind::mysql);
    QCOMPARE(f->serverForm().text(DatabaseKind::mysql, ServerForm::Field::database),
             QStringLiteral("left over"));
    QCOMPARE(f->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::user),
             QStringLiteral("left over"));
    QCOMPARE(f->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::host),
             QStringLiteral("127.0.0.1"));
    QVERIFY(f->serverForm().text(DatabaseKind::mysql, ServerForm::Field::password).isEmpty() &&
            f->serverForm().text(DatabaseKind::postgresql, ServerForm::Field::password).isEmpty());
    // The profile becomes active only with a working connection, so after the refusal there is
    // none.
    QCOMPARE(f->connection().profile(), std::nullopt);
}

void SavedProfilesTest::testOfASQLiteProfileLeavesTheWindowAndNoGrant()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString open = makeSQLiteFile(f.dir, QStringLiteral("open.sqlite"), "");
    const QString tested = makeSQLiteFile(f.dir, QStringLiteral("tested.sqlite"), "");
    // Opens a file with a grant first. The test of the other profile must leave this session, its
    // location and its grant alone.
    awaitTask(f->openSQLiteFile(open));
    const auto session = f->connection().session();
    const ConnectionProfile profile =
        f->savedConnections().preparedSQLiteProfile(ConnectionProfile::newProfile(), tested);
    // The open went through the same drivers; only the test counts here.
    f.drivers->log->connects.clear();
    // The counters are set back after the open, so the one connect and one disconnect below belong
    // to the test alone.
    f.drivers->log->disconnects = 0;
    f.drivers->log->connectFailure.reset();

    awaitTask(f->testProfile(profile));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->infoMessage(), QStringLiteral("Connection test succeeded for tested."));
    QVERIFY(!f->busy().isBusy());
    QCOMPARE(f.drivers->log->connects.size(), 1);
    QCOMPARE(f.drivers->log->connects.first().filePath, tested);
    QCOMPARE(f.drivers->log->connects.first().password, std::nullopt);
    // A test opens a connection of its own and must close it again; without this it would stay
    // open behind the window's own.
    QCOMPARE(f.drivers->log->disconnects.load(), 1);
    QCOMPARE(f->connection().session(), session);
    QCOMPARE(f->connection().location(), open);
    // The first event is the start for the open file and is skipped. What remains is a complete
    // pair for the tested file.
    QCOMPARE(f.fileAccess->events.mid(1), (QStringList{"start " + tested, "stop " + tested}));
    // The one still held belongs to the open file; a count of 2 would mean that the test kept its
    // own.
    QCOMPARE(f.fileAccess->held(), 1);
}

void SavedProfilesTest::failedTestLeavesNoGrant()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    const QString path = makeSQLiteFile(f.dir, QStringLiteral("shop.sqlite"), "");
    const ConnectionProfile profile =
        f->savedConnections().preparedSQLiteProfile(ConnectionProfile::newProfile(), path);
    f.drivers->log->connectFailure = QStringLiteral("SQLite connection failed: unable to open database file");

    // Two changes are expected, busy and then idle again, so a failure may not leave the window
    // waiting.
    QSignalSpy loading(&f->busy(), &BusyCounter::busyChanged);
    awaitTask(f->testProfile(profile));
    QCOMPARE(f->errorMessage(), QStringLiteral("SQLite connection failed: unable to open database file"));
    QCOMPARE(f->infoMessage(), std::nullopt);
    QCOMPARE(loading.size(), 2);
    QVERIFY(!f->busy().isBusy());
    // The stop has to follow although the connect failed in between.
    QCOMPARE(f.fileAccess->events, (QStringList{"start " + path, "stop " + path}));

    // A grant that cannot be resolved: nothing is started and nothing connects.
    ConnectionProfile broken = profile;
    broken.sqliteFileToken = QByteArray("garbage");
    awaitTask(f->testProfile(broken));
    QCOMPARE(f->errorMessage(), ConnectionProfileStoreError::invalidSQLiteFileToken().description());
    // Still the single attempt from the first test, as the log was not cleared: a token that
    // cannot be resolved ends the test before any driver is asked.
    QCOMPARE(f.drivers->log->connects.size(), 1);
    QCOMPARE(f.fileAccess->held(), 0);
    QVERIFY(!f->busy().isBusy());
}

void SavedProfilesTest::sampleTwiceLeavesThreeProjects()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    QTemporaryDir runtime;
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    // Sends the sample to a temporary folder. It must be set before the path is asked for, and the
    // comparison below confirms that the model follows it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Runs on an early return as well. Declared after the folder, it puts the variable back before
    // the folder it points to is removed.
    const auto restore = qScopeGuard([&previous] { qputenv("XDG_RUNTIME_DIR", previous); });
    const QString expectedPath = runtime.filePath(QStringLiteral("Tabulon-Sample.sqlite"));
    QCOMPARE(AppModel::sampleDatabasePath(), expectedPath);

    awaitTask(f->createSampleDatabase());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    // Read with sampleRows(), past the application's own driver, so this shows what is really in
    // the file. The missing owner of the second project must be a true NULL.
    const QStringList first = sampleRows(expectedPath);
    QCOMPARE(first, (QStringList{"1|Tabulon MVP|Active|Olvani|2026-07-02",
                                 "2|Driver abstraction|Planned|NULL|2026-07-03",
                                 "3|Read-only grid|Active|Tovik|2026-07-02"}));

    awaitTask(f->createSampleDatabase());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    // Three rows again, not six, but with ids 4 to 6: the old rows were replaced inside the same
    // table. A table made anew would have started at 1.
    QCOMPARE(sampleRows(expectedPath), (QStringList{"4|Tabulon MVP|Active|Olvani|2026-07-02",
                                                    "5|Driver abstraction|Planned|NULL|2026-07-03",
                                                    "6|Read-only grid|Active|Tovik|2026-07-02"}));

    // Opened by path, as a plain file: no profile is saved or active, and no grant is held.
    QCOMPARE(f->screen(), AppModel::Screen::database);
    QCOMPARE(f->connection().location(), expectedPath);
    QCOMPARE(f->connection().name(), QStringLiteral("Tabulon-Sample.sqlite"));
    QCOMPARE(tableNames(f->catalog().tables()), QStringList{"projects"});
    // The sample takes the plain open by path, so it leaves no trace among the saved connections.
    QVERIFY(f->savedConnections().profiles().isEmpty());
    QCOMPARE(f->connection().profile(), std::nullopt);
    QCOMPARE(f.fileAccess->held(), 0);
}

void SavedProfilesTest::sampleThatCannotBeWrittenOpensNothing()
{
    SavedProfilesFixture& f = *m_fixture;
    f.makeModel();
    QTemporaryDir runtime;
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // Puts the variable back whichever check fails, so that later tests do not look in a folder
    // that is gone.
    const auto restore = qScopeGuard([&previous] { qputenv("XDG_RUNTIME_DIR", previous); });
    // Something that is not a database already has the name.
    writeBytes(runtime.filePath(QStringLiteral("Tabulon-Sample.sqlite")), QByteArray(4096, 'x'));

    // The name is taken by a file of 4096 letters. The sample may not be put in its place, and the
    // error has to reach the window.
    awaitTask(f->createSampleDatabase());
    // Checked on its own first, because the next check dereferences the message.
    QVERIFY(f->errorMessage());
    QVERIFY2(f->errorMessage()->contains(QStringLiteral("is not an SQLite database")),
             qPrintable(*f->errorMessage()));
    // Nothing was open before, so after the failure the window has to be where it started, without
    // a session.
    QCOMPARE(f->screen(), AppModel::Screen::welcome);
    QVERIFY(!f->connection().session());
}

// Runs the slots in the order they are declared, each data function ahead of its test, with init()
// and cleanup() around every row of data as well.
QTEST_GUILESS_MAIN(SavedProfilesTest)
#include "tst_savedprofiles.moc"
