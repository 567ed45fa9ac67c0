// The password cases against the real secret store: scripts/test runs them inside a private D-Bus session
// with its own gnome-keyring (scripts/keyring-session), which sets TABULON_TEST_KEYRING.

#include "passwordactioncases.h"
#include "persistence/keychainpasswordstore.h"
#include "persistence/keychainpasswordstoreerror.h"
#include "savedprofilesfixture.h"
#include "support/keychainjobs.h"

#include <QTest>

using namespace Tabulon;

// An unreadable password here is a real item whose bytes are not UTF-8 text.
class KeychainPasswordActions : public Testing::PasswordActionCases {
    Q_OBJECT

protected:
    bool prepare() override { return !qEnvironmentVariableIsEmpty("TABULON_TEST_KEYRING"); }
    std::shared_ptr<ConnectionPasswordStoring> makePasswordStore() override
    {
        return std::make_shared<KeychainPasswordStore>(KeychainPasswordStore::defaultService);
    }
    QString makeUnreadable(Testing::SavedProfilesFixture&, const QUuid& profileID) override
    {
        const QKeychain::Error error = Testing::writeRawSecret(
            KeychainPasswordStore::defaultService, uuidText(profileID), QByteArray("\xc3\x28\xff", 3));
        if (error != QKeychain::NoError)
            qFatal("cannot write the unreadable item");
        return KeychainPasswordStoreError::invalidPasswordData().description();
    }
};

QTEST_GUILESS_MAIN(KeychainPasswordActions)
#include "tst_passwordactionskeyring.moc"
