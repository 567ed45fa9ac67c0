#pragma once

#include "persistence/connectionpasswordstoring.h"

#include <QObject>

#include <memory>

namespace Tabulon::Testing {

struct SavedProfilesFixture;

// The saved-profile actions that change passwords, run against each password store: an abstract test
// whose subclasses supply the store and a way to make a stored password unreadable.
class PasswordActionCases : public QObject {
    Q_OBJECT

public:
    PasswordActionCases();
    ~PasswordActionCases() override;

protected:
    // False when the store cannot be used here; the subclass then skips the whole program.
    virtual bool prepare() = 0;
    virtual std::shared_ptr<ConnectionPasswordStoring> makePasswordStore() = 0;
    // Makes the stored password of `profileID` unreadable, as the store itself would leave it, and
    // returns the text the store then reports. The fixture's FaultyPasswordStore fronts the store.
    virtual QString makeUnreadable(SavedProfilesFixture& fixture, const QUuid& profileID) = 0;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void saveWithReplacementStoresOrRemovesThePassword_data();
    void saveWithReplacementStoresOrRemovesThePassword();
    void saveWithoutReplacementLeavesThePassword();
    void failedFileWriteRestoresThePreviousPassword_data();
    void failedFileWriteRestoresThePreviousPassword();
    void failedPasswordChangeSavesNothing();
    void sqliteProfilesNeverReachTheSecretStore();
    void duplicateCopiesThePassword_data();
    void duplicateCopiesThePassword();
    void failedDuplicateLeavesNoPasswordBehind();
    void deleteRemovesTheProfileAndItsPassword();
    void deleteOfAnUnreadablePasswordDeletesNothing();
    void failedDeleteSavePutsThePasswordBack();
    void testOfAServerProfileUsesItsStoredPassword();
    void connectOfAServerProfileWithAnUnreadablePasswordChangesNothing();

private:
    std::optional<QString> storedPassword(const QUuid& profileID);
    std::unique_ptr<SavedProfilesFixture> m_fixture;
};

} // namespace Tabulon::Testing
