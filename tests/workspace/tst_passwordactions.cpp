#include "passwordactioncases.h"
#include "persistence/inmemorypasswordstore.h"
#include "savedprofilesfixture.h"

#include <QTest>

using namespace Tabulon;

// The password cases over the in-memory store; an unreadable password is one the fronting store
// refuses to read, as a locked secret store does.
class InMemoryPasswordActions : public Testing::PasswordActionCases {
    Q_OBJECT

protected:
    bool prepare() override { return true; }
    std::shared_ptr<ConnectionPasswordStoring> makePasswordStore() override
    {
        return std::make_shared<InMemoryPasswordStore>();
    }
    QString makeUnreadable(Testing::SavedProfilesFixture& fixture, const QUuid& profileID) override
    {
        fixture.passwords->unreadable.insert(profileID);
        return fixture.passwords->failure.description();
    }
};

QTEST_GUILESS_MAIN(InMemoryPasswordActions)
#include "tst_passwordactions.moc"
