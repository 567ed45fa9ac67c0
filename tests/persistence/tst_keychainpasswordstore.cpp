// The password store against a real Secret Service: scripts/test runs it inside a private D-Bus session
// with its own gnome-keyring (scripts/keyring-session), which sets TABULON_TEST_KEYRING.

#include "persistence/connectionprofile.h"
#include "persistence/keychainpasswordstore.h"
#include "persistence/keychainpasswordstoreerror.h"
#include "support/awaittask.h"
#include "support/keychainjobs.h"

#include <QTest>

using namespace Tabulon;
using Testing::awaitTask;

Q_DECLARE_METATYPE(std::optional<QString>)

class KeychainPasswordStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A skip raised in initTestCase skips every test function of the class, so nothing here
        // touches a keyring unless the variable is set.
        if (qEnvironmentVariableIsEmpty("TABULON_TEST_KEYRING"))
            QSKIP("No private secret store: run through scripts/test or scripts/keyring-session.");
    }

    // A random id has no item, and that must read as an empty optional, not as an exception.
    void aProfileWithoutAPasswordHasNone()
    {
        KeychainPasswordStore store;
        QCOMPARE(awaitTask(store.password(QUuid::createUuid())), std::nullopt);
    }

    void passwordsRoundTrip_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("plain") << "s3cret";
        // The last character lies outside the basic plane: a surrogate pair in the QString and
        // four bytes in UTF-8.
        QTest::newRow("non-ASCII") << "p\u00e4ssw\u00f6rd \u5bc6\u7801 \U0001F511";
        QTest::newRow("quotes, spaces and lines") << " \"it's\"\n\ttabbed \\ end ";
        QString long4k;
        // i % 90 walks the characters from '!' (33) to 'z' (122) and starts over, so the text also
        // holds quotes and backslashes. It stops at exactly 4096 characters.
        for (int i = 0; long4k.size() < 4096; ++i)
            long4k += QChar(u'!' + i % 90);
        QTest::newRow("4 KB") << long4k;
        // The size counts UTF-16 units, not bytes: 2048 characters of two UTF-8 bytes and 2048 of
        // three make 10240 bytes to store.
        QTest::newRow("4 KB of non-ASCII") << QString(2048, QChar(0x00e9)) + QString(2048, QChar(0x4e2d));
        QTest::newRow("empty") << "";
    }

    void passwordsRoundTrip()
    {
        QFETCH(QString, password);
        KeychainPasswordStore store;
        const QUuid id = QUuid::createUuid();
        awaitTask(store.save(password, id));
        // The expected value is an engaged optional, so an answer of "no item" fails any row.
        QCOMPARE(awaitTask(store.password(id)), std::optional(password));
        awaitTask(store.deletePassword(id));
    }

    // The second save goes to an id that already has an item and must overwrite it, neither
    // failing nor adding another.
    void savingTwiceReplacesTheOneItem()
    {
        KeychainPasswordStore store;
        const QUuid id = QUuid::createUuid();
        awaitTask(store.save(QStringLiteral("first"), id));
        awaitTask(store.save(QStringLiteral("second"), id));
        QCOMPARE(awaitTask(store.password(id)), QStringLiteral("second"));
        // One delete removes it: there was only one item.
        awaitTask(store.deletePassword(id));
        QCOMPARE(awaitTask(store.password(id)), std::nullopt);
    }

    // Deleting what is not there counts as success. It is tried on an item just removed and on an
    // id that was never saved; an exception from either would fail the test.
    void deletingTwiceSucceeds()
    {
        KeychainPasswordStore store;
        const QUuid id = QUuid::createUuid();
        awaitTask(store.save(QStringLiteral("x"), id));
        awaitTask(store.deletePassword(id));
        awaitTask(store.deletePassword(id));
        awaitTask(store.deletePassword(QUuid::createUuid()));
        QCOMPARE(awaitTask(store.password(id)), std::nullopt);
    }

    // Removes one of two items and reads both, so a delete that matched on the service alone would
    // be caught by the missing "two".
    void eachProfileHasItsOwnItem()
    {
        KeychainPasswordStore store;
        const QUuid first = QUuid::createUuid();
        const QUuid second = QUuid::createUuid();
        awaitTask(store.save(QStringLiteral("one"), first));
        awaitTask(store.save(QStringLiteral("two"), second));
        awaitTask(store.deletePassword(first));
        QCOMPARE(awaitTask(store.password(first)), std::nullopt);
        QCOMPARE(awaitTask(store.password(second)), QStringLiteral("two"));
        awaitTask(store.deletePassword(second));
    }

    // Reads the keyring directly, beside the store, to pin down the service name and key under
    // which passwords are filed. Changing either would leave passwords that are already saved out
    // of reach.
    void itemIsKeyedByServiceAndUpperCaseID()
    {
        KeychainPasswordStore store;
        QCOMPARE(store.service(), QStringLiteral("com.dorvent.Tabulon.connection-password"));
        const QUuid id = QUuid::createUuid();
        awaitTask(store.save(QStringLiteral("keyed"), id));
        QCOMPARE(Testing::readRawSecret(store.service(), uuidText(id)), QStringLiteral("keyed"));
        // Finding nothing under the lower-case text shows two things: uuidText gives upper-case
        // letters, and the lookup tells the cases apart.
        QCOMPARE(Testing::readRawSecret(store.service(), uuidText(id).toLower()), std::nullopt);
        QCOMPARE(Testing::readRawSecret(QStringLiteral("com.dorvent.Tabulon.other"), uuidText(id)),
                 std::nullopt);
        // The same id under another service name must come back empty, so the service is part of
        // the key for the store's own reads too.
        KeychainPasswordStore other(QStringLiteral("com.dorvent.Tabulon.other"));
        QCOMPARE(awaitTask(other.password(id)), std::nullopt);
        awaitTask(store.deletePassword(id));
    }

    void dataThatIsNotUTF8IsAnUnreadablePassword()
    {
        KeychainPasswordStore store;
        const QUuid id = QUuid::createUuid();
        // Written past the store, because save takes a QString and so cannot be handed raw bytes.
        // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte sequence that does not
        // follow.
        QCOMPARE(Testing::writeRawSecret(store.service(), uuidText(id), QByteArray("\xff\xfe\xc3", 3)),
                 QKeychain::NoError);
        try {
            awaitTask(store.password(id));
            QFAIL("the read succeeded");
        } catch (const KeychainPasswordStoreError& error) {
            QCOMPARE(error.kind(), KeychainPasswordStoreError::Kind::invalidPasswordData);
            QCOMPARE(error.description(),
                     QStringLiteral("Tabulon found an unreadable password in the keyring. Edit "
                                    "the connection and save its password again."));
        }
        // Saving a good password over it repairs the item.
        awaitTask(store.save(QStringLiteral("repaired"), id));
        QCOMPARE(awaitTask(store.password(id)), QStringLiteral("repaired"));
        awaitTask(store.deletePassword(id));
    }

    // Both calls are made while the store exists, and it is destroyed before either result is
    // awaited. The tasks must therefore not depend on the store object to finish. The read was
    // asked for before the save was awaited, yet must still see "late".
    void storeDestroyedWhileWaitingIsSafe()
    {
        const QUuid id = QUuid::createUuid();
        auto store = std::make_unique<KeychainPasswordStore>();
        QCoro::Task<> saving = store->save(QStringLiteral("late"), id);
        QCoro::Task<std::optional<QString>> reading = store->password(id);
        store.reset();
        awaitTask(std::move(saving));
        QCOMPARE(awaitTask(std::move(reading)), QStringLiteral("late"));
        // The first store is gone, so a temporary one cleans up; it lives until the end of this
        // full expression, past the await.
        awaitTask(KeychainPasswordStore().deletePassword(id));
    }
};

QTEST_GUILESS_MAIN(KeychainPasswordStoreTest)
#include "tst_keychainpasswordstore.moc"
