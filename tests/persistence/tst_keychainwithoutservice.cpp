// The password store's errors, and what happens without a secret store: every operation fails with the
// store's own words and nothing is written anywhere else (the plain-text fallback stays off).

#include "persistence/keychainpasswordstore.h"
#include "persistence/keychainpasswordstoreerror.h"
#include "support/awaittask.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Testing::awaitTask;

namespace {

// Everything below `folder`, as paths relative to it.
QStringList contentsOf(const QString& folder)
{
    QStringList found;
    // Hidden is needed because the places watched here, .config and .local, start with a dot.
    // Folders are listed as well as files, so even an empty folder left behind counts. Without
    // NoDotAndDotDot an empty folder would never give an empty list.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    return found;
}

} // namespace

class KeychainWithoutServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Points the process at a bus socket that does not exist and at an empty home. It has to come
    // first, since a connection to the session bus, once made, would not notice a changed address.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Set before anything in this process reaches the bus: a bus that is not there, and a home
        // folder where a plain-text copy of a secret would show up.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_home.filePath("no-bus")));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(".config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(".local/share")));
        // QtKeychain looks at the desktop variables when it picks a backend, so leaving them set
        // would let the outcome depend on the desktop the test runs under.
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
    }

    // Each row gives a status, the store's message and the operation, then the full sentence
    // expected from them. The operation picks the verb, and with it "in the keyring" for a save or
    // "from the keyring" for the other two.
    void errorTexts_data()
    {
        using Operation = KeychainPasswordStoreError::Operation;
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("text");
        // With a message present, the brackets hold the message alone; status 7 does not appear in
        // the sentence.
        QTest::newRow("a read, in the store's own words")
            << 7 << "The name org.freedesktop.secrets was not provided by any .service files"
            << Operation::read
            << "Tabulon could not read the connection's password from the keyring (The name "
               "org.freedesktop.secrets was not provided by any .service files). Check that the keyring is "
               "unlocked and try again.";
        // With no message the brackets fall back to the number, here "status -25308", sign
        // included.
        QTest::newRow("a save says it was the save")
            << -25308 << "" << Operation::save
            << "Tabulon could not save the connection's password in the keyring (status -25308). Check that "
               "the keyring is unlocked and try again.";
        // Two spaces count as no message, so this row must read "status 3" and not show blank
        // brackets.
        QTest::newRow("a removal, only white space for words")
            << 3 << "  " << Operation::remove
            << "Tabulon could not remove the connection's password from the keyring (status 3). Check that "
               "the keyring is unlocked and try again.";
    }

    void errorTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(KeychainPasswordStoreError::Operation, operation);
        QFETCH(QString, text);
        const KeychainPasswordStoreError error =
            KeychainPasswordStoreError::unexpectedStatus(status, message, operation);
        QCOMPARE(error.kind(), KeychainPasswordStoreError::Kind::unexpectedStatus);
        QCOMPARE(error.status(), status);
        QCOMPARE(error.operation(), operation);
        QCOMPARE(error.description(), text);
        // what() must carry the same sentence as description(), encoded as UTF-8, for callers that
        // catch only std::exception.
        QCOMPARE(QString::fromUtf8(error.what()), text);
        QCOMPARE(KeychainPasswordStoreError::invalidPasswordData().description(),
                 QStringLiteral(
                     "Tabulon found an unreadable password in the keyring. Edit the connection and save "
                     "its password again."));
    }

    // Runs a save, a read and a delete against the absent bus, then lists the whole home folder to
    // show that the failed save left no copy behind.
    void everyOperationFailsAndNothingIsWritten()
    {
        KeychainPasswordStore store;
        const QUuid id = QUuid::createUuid();
        // The id makes the secret unique to this run, so finding it in an error text could not be
        // a coincidence.
        const QString secret = QStringLiteral("never-in-the-clear-%1").arg(id.toString());
        // The task parameter is auto because a save and a read return different task types. The
        // check macros return from the lambda only: a failed check is recorded, but the remaining
        // operations still run.
        const auto expectStatusError = [&secret](auto task, KeychainPasswordStoreError::Operation operation) {
            try {
                awaitTask(std::move(task));
            } catch (const KeychainPasswordStoreError& error) {
                QCOMPARE(error.kind(), KeychainPasswordStoreError::Kind::unexpectedStatus);
                QCOMPARE(error.operation(), operation);
                QVERIFY(error.status() != 0);
                // The message must not be empty, so a missing service is reported with the
                // backend's own words and not just a number.
                QVERIFY2(!error.statusMessage().isEmpty(), qPrintable(error.description()));
                QVERIFY(!error.description().contains(secret));
                return;
            }
            // Reached only when the await did not throw, because the handler returns.
            QFAIL("the operation succeeded without a secret store");
        };
        expectStatusError(store.save(secret, id), KeychainPasswordStoreError::Operation::save);
        expectStatusError(store.password(id), KeychainPasswordStoreError::Operation::read);
        expectStatusError(store.deletePassword(id), KeychainPasswordStoreError::Operation::remove);
        // Must come after all three operations. An empty list also rules out newly created
        // settings or data folders.
        QCOMPARE(contentsOf(m_home.path()), QStringList());
    }

private:
    // A member and not a local, so the folder that the environment variables name exists for as
    // long as the tests run.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(KeychainWithoutServiceTest)
#include "tst_keychainwithoutservice.moc"
