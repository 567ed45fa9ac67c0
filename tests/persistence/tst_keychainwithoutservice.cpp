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
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Set before anything in this process reaches the bus: a bus that is not there, and a home
        // folder where a plain-text copy of a secret would show up.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(m_home.filePath("no-bus")));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(".config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(".local/share")));
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
    }

    void errorTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("text");
        QTest::newRow("the store's own words")
            << 7 << "The name org.freedesktop.secrets was not provided by any .service files"
            << "Tabulon could not access the Keychain (The name org.freedesktop.secrets was not provided by "
               "any "
               ".service files). Your connection was not opened; try again after unlocking Keychain.";
        QTest::newRow("no words: the status code")
            << -25308 << ""
            << "Tabulon could not access the Keychain (status -25308). Your "
               "connection was not opened; try again after unlocking Keychain.";
        QTest::newRow("only white space")
            << 3 << "  "
            << "Tabulon could not access the Keychain (status 3). Your connection was "
               "not opened; try again after unlocking Keychain.";
    }

    void errorTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, text);
        const KeychainPasswordStoreError error =
            KeychainPasswordStoreError::unexpectedStatus(status, message);
        QCOMPARE(error.kind(), KeychainPasswordStoreError::Kind::unexpectedStatus);
        QCOMPARE(error.status(), status);
        QCOMPARE(error.description(), text);
        QCOMPARE(QString::fromUtf8(error.what()), text);
        QCOMPARE(
            KeychainPasswordStoreError::invalidPasswordData().description(),
            QStringLiteral("Tabulon found an unreadable password in Keychain. Edit the connection and save "
                           "its password again."));
    }

    void everyOperationFailsAndNothingIsWritten()
    {
        KeychainPasswordStore store;
        const QUuid id = QUuid::createUuid();
        const QString secret = QStringLiteral("never-in-the-clear-%1").arg(id.toString());
        const auto expectStatusError = [&secret](auto task) {
            try {
                awaitTask(std::move(task));
            } catch (const KeychainPasswordStoreError& error) {
                QCOMPARE(error.kind(), KeychainPasswordStoreError::Kind::unexpectedStatus);
                QVERIFY(error.status() != 0);
                QVERIFY2(!error.statusMessage().isEmpty(), qPrintable(error.description()));
                QVERIFY(!error.description().contains(secret));
                return;
            }
            QFAIL("the operation succeeded without a secret store");
        };
        expectStatusError(store.save(secret, id));
        expectStatusError(store.password(id));
        expectStatusError(store.deletePassword(id));
        QCOMPARE(contentsOf(m_home.path()), QStringList());
    }

private:
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(KeychainWithoutServiceTest)
#include "tst_keychainwithoutservice.moc"
