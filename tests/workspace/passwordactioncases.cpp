/*
 * Checks that saved connection profiles and their passwords stay in step, using the password store
 * that makePasswordStore() returns. The tests save, duplicate, delete, test or connect profiles
 * through the model and then compare its list and messages, the profile file and the password
 * store. The fixture wraps the store in an object that logs calls and can be told to fail, while
 * storedPassword() reads the store beneath it. init() builds a fresh fixture and model for each
 * run and cleanup() drops them. Failures are switched on after the first good save where a test
 * needs something to roll back to.
 */
#include "passwordactioncases.h"

#include "persistence/connectionprofilefileerror.h"
#include "savedprofilesfixture.h"
#include "support/awaittask.h"

#include <QSignalSpy>
#include <QTest>

namespace Tabulon::Testing {

namespace {

// The id comes from newProfile(); the other fields are the ones later compared with the driver's
// configuration. The port differs from MySQL's usual 3306, so a default slipping in would be
// noticed.
ConnectionProfile serverProfile(const QString& name)
{
    ConnectionProfile profile = ConnectionProfile::newProfile();
    profile.name = name;
    profile.kind = DatabaseKind::mysql;
    profile.host = QStringLiteral("db.example.org");
    profile.port = 3307;
    profile.database = QStringLiteral("shop");
    profile.user = QStringLiteral("admin");
    return profile;
}

// Keeps the list's order, so comparisons also check where a new or copied profile was placed.
QStringList names(const QList<ConnectionProfile>& profiles)
{
    QStringList result;
    for (const ConnectionProfile& profile : profiles)
        result << profile.name;
    return result;
}

// Builds the expected text from the same error type and the fixture's own folder, so the tests
// that use it do not repeat the wording.
QString folderCreationText(const SavedProfilesFixture& fixture)
{
    return ConnectionProfileFileError::folderCreationFailed(fixture.dataFolder()).description();
}

} // namespace

// Constructor and destructor are defined here, where SavedProfilesFixture is a complete type, as
// deleting it through the smart pointer requires.
PasswordActionCases::PasswordActionCases() = default;
PasswordActionCases::~PasswordActionCases() = default;

void PasswordActionCases::initTestCase()
{
    // A skip in initTestCase() skips the test functions of the whole class, not just this one.
    if (!prepare())
        QSKIP("This password store is not available here.");
}

void PasswordActionCases::init()
{
    // Qt Test calls init() before each test function and, in data-driven ones, before each row, so
    // rows do not share a model.
    m_fixture = std::make_unique<SavedProfilesFixture>(makePasswordStore());
    m_fixture->makeModel();
}

void PasswordActionCases::cleanup()
{
    // Without this the old fixture would live until init() assigns the next one, which is built
    // before the old one is destroyed.
    m_fixture.reset();
}

std::optional<QString> PasswordActionCases::storedPassword(const QUuid& profileID)
{
    // Goes to the inner store, past the logging wrapper, so the check adds no entry to calls. An
    // empty optional means that no password is stored for the id.
    return awaitTask(m_fixture->passwords->inner()->password(profileID));
}

void PasswordActionCases::saveWithReplacementStoresOrRemovesThePassword_data()
{
    // given separates a field that was left out (passed on as nullopt) from one that is there but
    // empty. Both are expected to remove the stored password.
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("password");
    QTest::newRow("a new password") << true << "n3w-secret";
    // Mixes characters that take two, three and four bytes in UTF-8; the last one also takes two
    // UTF-16 units.
    QTest::newRow("non-ASCII") << true << "p\u00e4ssw\u00f6rd \u5bc6\u7801 \U0001F511";
    QString long4k;
    // Each round adds four characters, so the loop stops at exactly 4096 after 1024 rounds and
    // left() cuts nothing off. As the accented letter takes two bytes, the UTF-8 form is 5120
    // bytes long.
    while (long4k.size() < 4096)
        long4k += QStringLiteral("k3y\u00e9");
    QTest::newRow("4 KB") << true << long4k.left(4096);
    QTest::newRow("an empty field removes it") << true << "";
    QTest::newRow("no field removes it") << false << "";
}

void PasswordActionCases::saveWithReplacementStoresOrRemovesThePassword()
{
    QFETCH(bool, given);
    QFETCH(QString, password);
    SavedProfilesFixture& f = *m_fixture;
    ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    // Stores "old" first, so that the second save has something to replace or remove.
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));
    QCOMPARE(f->infoMessage(), QStringLiteral("Saved connection Prod."));
    QCOMPARE(storedPassword(prod.id), QStringLiteral("old"));

    prod.name = QStringLiteral("Prod EU");
    // The last argument asks for the stored password to be replaced by the second one, where
    // nullopt or empty text means removal.
    awaitTask(f->saveProfile(prod, given ? std::optional(password) : std::nullopt, true));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->infoMessage(), QStringLiteral("Saved connection Prod EU."));
    // One entry with the new name: the save found the profile by its id and did not add a second
    // one.
    QCOMPARE(f->savedConnections().profiles(), QList<ConnectionProfile>{prod});
    QCOMPARE(f.storedProfiles(), QList<ConnectionProfile>{prod});
    // The "no field" row has an empty password column as well, so testing for empty text covers
    // both removal cases.
    QCOMPARE(storedPassword(prod.id), password.isEmpty() ? std::nullopt : std::optional(password));
    // Passwords live in the secret store only.
    QVERIFY(!f.storedBytes().contains("old"));
    // An empty byte array counts as contained in every other, so the search is left out when the
    // password is empty.
    QVERIFY(password.isEmpty() || !f.storedBytes().contains(password.toUtf8()));
}

void PasswordActionCases::saveWithoutReplacementLeavesThePassword()
{
    SavedProfilesFixture& f = *m_fixture;
    ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));
    // Copied after the first save, so the later comparison shows that the second save did not call
    // the store at all, not even to read.
    const QStringList callsBefore = f.passwords->calls;

    prod.host = QStringLiteral("db2.example.org");
    awaitTask(f->saveProfile(prod, QStringLiteral("typed but not meant"), false));
    QCOMPARE(f->infoMessage(), QStringLiteral("Saved connection Prod."));
    QCOMPARE(f.storedProfiles(), QList<ConnectionProfile>{prod});
    QCOMPARE(f.passwords->calls, callsBefore);
    QCOMPARE(storedPassword(prod.id), QStringLiteral("old"));
}

void PasswordActionCases::failedFileWriteRestoresThePreviousPassword_data()
{
    QTest::addColumn<bool>("hadPassword");
    // The two rows need different rollbacks: an earlier password has to be written back, while
    // with none the new one has to be removed.
    QTest::newRow("had one") << true;
    QTest::newRow("had none") << false;
}

void PasswordActionCases::failedFileWriteRestoresThePreviousPassword()
{
    QFETCH(bool, hadPassword);
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    awaitTask(f->saveProfile(prod, hadPassword ? std::optional(QStringLiteral("old")) : std::nullopt, true));
    // Clears the message of the first save, so the check below proves that the failed one set
    // none.
    f->setInfoMessage(std::nullopt);
    // Blocked only now, because the first save has to reach the file. From here on file writes
    // fail while the password store still works.
    f.blockProfileWrites();

    ConnectionProfile renamed = prod;
    renamed.name = QStringLiteral("Prod EU");
    awaitTask(f->saveProfile(renamed, QStringLiteral("new"), true));
    QCOMPARE(f->errorMessage(), folderCreationText(f));
    QCOMPARE(f->infoMessage(), std::nullopt);
    // The list must keep the old name too, so the model, and not just the store, is back where it
    // was.
    QCOMPARE(f->savedConnections().profiles(), QList<ConnectionProfile>{prod});
    QCOMPARE(storedPassword(prod.id), hadPassword ? std::optional(QStringLiteral("old")) : std::nullopt);
}

void PasswordActionCases::failedPasswordChangeSavesNothing()
{
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));
    const QByteArray fileBefore = f.storedBytes();

    // Makes the wrapper refuse to save passwords while the profile file stays writable, the
    // reverse of the previous test.
    f.passwords->failSaves = true;
    const ConnectionProfile stage = serverProfile(QStringLiteral("Stage"));
    const Outcome refused = awaitTask(f->saveProfile(stage, QStringLiteral("pw"), true));
    QVERIFY(refused.failed());
    // The same text is reported twice, in the returned Outcome and as the model's error message.
    QCOMPARE(f->errorMessage(), refused.message);
    QCOMPARE(
        refused.message,
        f.passwords->failure.description() +
            QStringLiteral(" The connection was not saved; it can be saved without its password, which is "
                           "then asked for on each connect."));
    QCOMPARE(f->savedConnections().profiles(), QList<ConnectionProfile>{prod});
    // Comparing bytes and not parsed profiles shows that the file's content did not change in any
    // way.
    QCOMPARE(f.storedBytes(), fileBefore);
    QCOMPARE(storedPassword(stage.id), std::nullopt);

    // The user agrees to save it without its password: the store is not asked again.
    QCOMPARE(f->savedConnections().passwordlessSaveOffer(), std::optional(stage));
    // Cleared so that the empty list checked below speaks for the passwordless save alone.
    // failSaves is still on, so another attempt to store a password would fail.
    f.passwords->calls.clear();
    QSignalSpy saved(f.model.get(), &AppModel::savedWithoutPassword);
    // Called without awaitTask() and checked straight away, so the save has to be complete when
    // the call returns.
    f->saveProfileWithoutPassword();
    QCOMPARE(f->errorMessage(), std::nullopt);
    QCOMPARE(f->infoMessage(), QStringLiteral("Saved connection Stage without its password."));
    QCOMPARE(names(f->savedConnections().profiles()), (QStringList{"Prod", "Stage"}));
    QCOMPARE(f.passwords->calls, QStringList());
    QCOMPARE(saved.size(), 1);
    // The signal carries the id of the profile that was saved, which tells a listener which one
    // has no password.
    QCOMPARE(saved.first().first().value<QUuid>(), stage.id);
    // The offer is used up by the save, so it cannot be accepted a second time.
    QCOMPARE(f->savedConnections().passwordlessSaveOffer(), std::nullopt);
    QCOMPARE(storedPassword(stage.id), std::nullopt);
    QCOMPARE(storedPassword(prod.id), QStringLiteral("old"));
}

void PasswordActionCases::sqliteProfilesNeverReachTheSecretStore()
{
    SavedProfilesFixture& f = *m_fixture;
    ConnectionProfile notes = ConnectionProfile::newProfile();
    notes.name = QStringLiteral("Notes");
    notes.kind = DatabaseKind::sqlite;
    notes.filePath = QStringLiteral("/data/notes.sqlite");
    // Saves, deletes and the read of this id are all set to fail, so any use of the store would
    // surface as an error. The empty call log at the end shows that none was tried, even though a
    // password was passed in.
    f.passwords->failSaves = true;
    f.passwords->failDeletes = true;
    f.passwords->unreadable.insert(notes.id);

    awaitTask(f->saveProfile(notes, QStringLiteral("ignored"), true));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    awaitTask(f->duplicateProfile(notes));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(names(f->savedConnections().profiles()), (QStringList{"Notes", "Notes Copy"}));
    awaitTask(f->deleteProfile(notes));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(names(f->savedConnections().profiles()), QStringList{"Notes Copy"});
    QCOMPARE(f.passwords->calls, QStringList());
}

void PasswordActionCases::duplicateCopiesThePassword_data()
{
    QTest::addColumn<bool>("withPassword");
    QTest::newRow("with a password") << true;
    QTest::newRow("without one") << false;
}

void PasswordActionCases::duplicateCopiesThePassword()
{
    QFETCH(bool, withPassword);
    SavedProfilesFixture& f = *m_fixture;
    ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    // A server connection has no use for a file path; it is set to show that duplicating carries
    // over fields the kind does not need.
    prod.filePath = QStringLiteral("/kept/as/it/is");
    awaitTask(f->saveProfile(prod, withPassword ? std::optional(QStringLiteral("old")) : std::nullopt, true));

    awaitTask(f->duplicateProfile(prod));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->infoMessage(), QStringLiteral("Duplicated connection Prod."));
    QCOMPARE(names(f->savedConnections().profiles()), (QStringList{"Prod", "Prod Copy"}));
    const ConnectionProfile copy = f->savedConnections().profiles().at(1);
    QVERIFY(copy.id != prod.id && !copy.id.isNull());
    // The expected copy is the original with just the id and name replaced, so another field lost
    // or changed on the way fails the comparison.
    ConnectionProfile expected = prod;
    expected.id = copy.id;
    expected.name = QStringLiteral("Prod Copy");
    QCOMPARE(copy, expected);
    QCOMPARE(f.storedProfiles(), (QList<ConnectionProfile>{prod, copy}));
    QCOMPARE(storedPassword(copy.id), withPassword ? std::optional(QStringLiteral("old")) : std::nullopt);

    // The copy's password is its own.
    awaitTask(f->saveProfile(copy, QStringLiteral("changed"), true));
    // Passwords are kept per profile id, so changing the copy's must leave the original's alone,
    // or absent if there was none.
    QCOMPARE(storedPassword(copy.id), QStringLiteral("changed"));
    QCOMPARE(storedPassword(prod.id), withPassword ? std::optional(QStringLiteral("old")) : std::nullopt);
}

void PasswordActionCases::failedDuplicateLeavesNoPasswordBehind()
{
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));
    f.blockProfileWrites();
    // Drops the entries of the first save, so the log holds the calls of the duplication alone.
    f.passwords->calls.clear();

    awaitTask(f->duplicateProfile(prod));
    QCOMPARE(f->errorMessage(), folderCreationText(f));
    QCOMPARE(f->savedConnections().profiles(), QList<ConnectionProfile>{prod});
    // The failed copy is not in the model's list, so its id has to be recovered from the log.
    // Entries read "save " and the id, and mid(5) skips those five characters.
    const QStringList saves = f.passwords->calls.filter(QStringLiteral("save "));
    QCOMPARE(saves.size(), 1);
    const QUuid copyID = QUuid::fromString(saves.first().mid(5));
    QVERIFY(!copyID.isNull() && copyID != prod.id);
    // The last call removes the same id that was saved, which is the rollback itself; the
    // original's password is not involved.
    QCOMPARE(f.passwords->calls.last(), QStringLiteral("delete ") + uuidText(copyID));
    QCOMPARE(storedPassword(copyID), std::nullopt);
    QCOMPARE(storedPassword(prod.id), QStringLiteral("old"));
}

void PasswordActionCases::deleteRemovesTheProfileAndItsPassword()
{
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    const ConnectionProfile stage = serverProfile(QStringLiteral("Stage"));
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));
    // The second profile is there to show that deleting the first touches neither its entry nor
    // its password.
    awaitTask(f->saveProfile(stage, QStringLiteral("stage-pw"), true));

    const Outcome deleted = awaitTask(f->deleteProfile(prod));
    QVERIFY2(!deleted.failed(), qPrintable(deleted.message));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->infoMessage(), QStringLiteral("Deleted connection Prod."));
    QCOMPARE(f->savedConnections().profiles(), QList<ConnectionProfile>{stage});
    QCOMPARE(f.storedProfiles(), QList<ConnectionProfile>{stage});
    QCOMPARE(storedPassword(prod.id), std::nullopt);
    QCOMPARE(storedPassword(stage.id), QStringLiteral("stage-pw"));
}

void PasswordActionCases::deleteOfAnUnreadablePasswordDeletesNothing()
{
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));
    const QByteArray fileBefore = f.storedBytes();
    f->setInfoMessage(std::nullopt);

    // Returns the error text to expect. The log is cleared after this call, so entries left by the
    // preparation do not count.
    const QString expected = makeUnreadable(f, prod.id);
    f.passwords->calls.clear();
    awaitTask(f->deleteProfile(prod));
    QCOMPARE(f->errorMessage(), expected);
    QCOMPARE(f->infoMessage(), std::nullopt);
    QCOMPARE(f->savedConnections().profiles(), QList<ConnectionProfile>{prod});
    QCOMPARE(f.storedBytes(), fileBefore);
    // One read and no delete: the password is read first, which is what putting it back later
    // would need, and a failed read ends the deletion before anything is removed.
    QCOMPARE(f.passwords->calls, QStringList{QStringLiteral("read ") + prod.idText()});
}

void PasswordActionCases::failedDeleteSavePutsThePasswordBack()
{
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));
    // The password store still works but the file cannot be written, so a deletion that has
    // already begun must be undone.
    f.blockProfileWrites();

    awaitTask(f->deleteProfile(prod));
    QCOMPARE(f->errorMessage(), folderCreationText(f));
    QCOMPARE(f->savedConnections().profiles(), QList<ConnectionProfile>{prod});
    QCOMPARE(storedPassword(prod.id), QStringLiteral("old"));
}

void PasswordActionCases::testOfAServerProfileUsesItsStoredPassword()
{
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));

    awaitTask(f->testProfile(prod));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->infoMessage(), QStringLiteral("Connection test succeeded for Prod."));
    QVERIFY(!f->busy().isBusy());
    // The fixture's drivers log the configuration they are given, so the checks below can compare
    // it field by field.
    QCOMPARE(f.drivers->log->connects.size(), 1);
    const ConnectionConfig config = f.drivers->log->connects.first();
    QCOMPARE(config.id, prod.id);
    QCOMPARE(config.name, prod.name);
    QCOMPARE(config.kind, DatabaseKind::mysql);
    QCOMPARE(config.host, prod.host);
    QCOMPARE(config.port, prod.port);
    QCOMPARE(config.database, prod.database);
    QCOMPARE(config.user, prod.user);
    QCOMPARE(config.password, QStringLiteral("old"));
    // A server profile is passed on without a path: the optional is empty and does not hold an
    // empty string.
    QCOMPARE(config.filePath, std::nullopt);
    // One connect is matched by one disconnect, so the test closes the session it opened.
    QCOMPARE(f.drivers->log->disconnects.load(), 1);
    // The window's own connection is not touched by a test.
    QCOMPARE(f->screen(), AppModel::Screen::welcome);
    QVERIFY(!f->connection().session());

    // Now the driver refuses. Its message must come through unchanged, and the busy state has to
    // end after a failure as well.
    f.drivers->log->connectFailure = QStringLiteral("MySQL connection failed: Access denied");
    awaitTask(f->testProfile(prod));
    QCOMPARE(f->errorMessage(), QStringLiteral("MySQL connection failed: Access denied"));
    QVERIFY(!f->busy().isBusy());
}

void PasswordActionCases::connectOfAServerProfileWithAnUnreadablePasswordChangesNothing()
{
    SavedProfilesFixture& f = *m_fixture;
    const ConnectionProfile prod = serverProfile(QStringLiteral("Prod"));
    awaitTask(f->saveProfile(prod, QStringLiteral("old"), true));
    const QString expected = makeUnreadable(f, prod.id);

    awaitTask(f->connectProfile(prod));
    QCOMPARE(f->errorMessage(), expected);
    // The password is needed before a connection can be tried, so the failed read leaves the
    // welcome screen, the session and the profile as they were, and no driver is asked to connect.
    QCOMPARE(f->screen(), AppModel::Screen::welcome);
    QVERIFY(!f->connection().session());
    QCOMPARE(f->connection().profile(), std::nullopt);
    QVERIFY(f.drivers->log->connects.isEmpty());
}

} // namespace Tabulon::Testing
