/*
 * Loads, saves, duplicates and deletes connection profiles while keeping two stores in step: one
 * holds the profile list, the other the passwords and SSH secrets. Each write of the list goes
 * through store(), which replaces m_profiles only after the write succeeded. save, remove and
 * duplicate change the secrets first, record what they replaced, and put it back when the list
 * can't be written. They guard themselves with a QPointer, since the object may go while a secret
 * is awaited. SQLite profiles carry a file token instead, which grantFor resolves and refreshes.
 */
#include "workspace/savedconnections.h"

#include "core/databaseerror.h"
#include "core/userfacingerror.h"
#include "drivers/sqlitedriver.h"
#include "persistence/connectionprofilestore.h"
#include "persistence/connectionprofilestoreerror.h"
#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/keychainpasswordstore.h"
#include "persistence/keychainpasswordstoreerror.h"
#include "persistence/noopfileaccessservice.h"
#include "persistence/sqlitefiletoken.h"
#include "workspace/assignnotifying.h"

#include <QFileInfo>
#include <QPointer>

namespace Tabulon {

namespace {

const QString loadFailurePrefix = QStringLiteral("Saved connections could not be loaded: ");
const QString copySuffix = QStringLiteral(" Copy");

// Undo steps ignore their own failure: the action's own error is the one to report.
QCoro::Task<> restorePassword(std::shared_ptr<ConnectionPasswordStoring> passwords, QUuid profileID,
                              std::optional<QString> previous)
{
    // Caught for each secret on its own, so one that can't be restored doesn't keep restoreSecrets
    // from trying the rest. No previous value means the undo deletes what was stored.
    try {
        if (previous) {
            auto storing = passwords->save(*previous, profileID);
            co_await storing;
        } else {
            auto removing = passwords->deletePassword(profileID);
            co_await removing;
        }
    } catch (...) {
    }
}

// A file's profile has no password, so it never needs the secret store, which may well be missing.
bool usesSecretStore(const ConnectionProfile& profile)
{
    return profile.kind != DatabaseKind::sqlite;
}

// A server profile that signs in to its SSH host with a password or a locked key keeps that secret in the
// password store too, under a key of its own.
bool usesSSHSecret(const ConnectionProfile& profile)
{
    return usesSecretStore(profile) && profile.ssh && profile.ssh->authMethod != SSHAuthMethod::agent;
}

// One secret a save replaces: its key in the store, the new value (none or empty: removed) and the value
// it had, to put back should the save fail.
struct SecretReplacement {
    QUuid id;
    std::optional<QString> value;
    // Filled once the store has answered. Left absent, it makes an undo delete the entry, which
    // duplicate relies on for its new keys.
    std::optional<QString> previous;
};

// Both arguments are taken by value, so the coroutine owns them across its suspensions even if the
// caller's copies go.
QCoro::Task<> restoreSecrets(std::shared_ptr<ConnectionPasswordStoring> passwords,
                             QList<SecretReplacement> replaced)
{
    for (const SecretReplacement& secret : replaced) {
        auto restoring = restorePassword(passwords, secret.id, secret.previous);
        co_await restoring;
    }
}

// Rethrowing is how the type behind an exception_ptr is found out. Only the unexpectedStatus kind
// counts; for that one, save offers to keep the profile without its password.
bool isSecretStoreFailure(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const KeychainPasswordStoreError& error) {
        return error.kind() == KeychainPasswordStoreError::Kind::unexpectedStatus;
    } catch (...) {
        return false;
    }
}

} // namespace

SavedConnections::SavedConnections(std::shared_ptr<ConnectionProfilePersisting> profileStore,
                                   std::shared_ptr<ConnectionPasswordStoring> passwordStore,
                                   std::shared_ptr<FileAccessService> fileAccess, QObject* parent)
    : QObject(parent)
    , m_profileStore(std::move(profileStore))
    , m_passwordStore(std::move(passwordStore))
    , m_fileAccess(std::move(fileAccess))
{
    if (!m_passwordStore)
        m_passwordStore = std::make_shared<KeychainPasswordStore>(KeychainPasswordStore::defaultService);
    if (!m_fileAccess)
        m_fileAccess = std::make_shared<SQLiteFileToken>();
    // Only the default store is set up under a catch. A store passed in is used as it is.
    if (!m_profileStore) {
        try {
            m_profileStore = std::make_shared<ConnectionProfileStore>();
        } catch (...) {
            // Without a data folder the window still works, with profiles kept for its own life only.
            m_profileStore = std::make_shared<InMemoryConnectionProfileStore>();
            // Kept rather than thrown from the constructor; load() returns it on each call and
            // doesn't read the temporary store.
            m_storeSetUpFailure = describeError(std::current_exception());
        }
    }
}

std::optional<QString> SavedConnections::load()
{
    if (m_storeSetUpFailure)
        return m_storeSetUpFailure;
    try {
        // The store is read and sorted before anything is assigned, so a failed load leaves the
        // profiles already held in place.
        assignNotifying(*this, m_profiles, sortedByName(m_profileStore->load()),
                        &SavedConnections::profilesChanged);
    } catch (...) {
        // The store stays: it keeps the unreadable file aside before its first save.
        return loadFailurePrefix + describeError(std::current_exception());
    }
    return std::nullopt;
}

ConnectionProfile SavedConnections::preparedSQLiteProfile(ConnectionProfile profile,
                                                          const QString& selectedPath) const
{
    const QString path = QFileInfo(selectedPath).absoluteFilePath();
    // Something else chosen by mistake never becomes a saved connection. A file that cannot be read is
    // left to the access check, which says so.
    if (QFileInfo(path).isReadable() && !SQLiteDriver::isSQLiteDatabaseFile(path))
        throw DatabaseError::connectionFailed(SQLiteDriver::notADatabaseMessage(path));
    // The absolute path is kept, as a relative one would change its meaning with the working
    // directory.
    profile.filePath = path;
    profile.sqliteFileToken = m_fileAccess->make(path);
    // Only a blank name is filled in, from the file name without its last suffix: "shop.v2.db"
    // gives "shop.v2".
    if (profile.name.trimmed().isEmpty())
        profile.name = QFileInfo(path).completeBaseName();
    return profile;
}

ConnectionProfile SavedConnections::rememberFile(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Paths are compared as absolute text, so opening a known file again updates its profile
    // rather than adding a second. A symbolic link to the same file has a path of its own and gets
    // its own profile.
    const auto existing =
        std::find_if(m_profiles.cbegin(), m_profiles.cend(), [&absolute](const ConnectionProfile& p) {
            return p.kind == DatabaseKind::sqlite && p.filePath == absolute;
        });
    // Starting from the existing profile keeps its id, by which persist() replaces it, and any
    // name the user gave it.
    const ConnectionProfile start =
        existing != m_profiles.cend() ? *existing : ConnectionProfile::newProfile();
    ConnectionProfile prepared = preparedSQLiteProfile(start, absolute);
    persist(prepared);
    return prepared;
}

void SavedConnections::store(QList<ConnectionProfile> profiles)
{
    // Must come before m_profiles is assigned: if it throws, the list in memory still matches what
    // was last stored, and callers can undo their secrets.
    const ConnectionProfileSaveReport report = m_profileStore->save(profiles);
    if (report.keptUnreadableFile) {
        // Saving went through, so this is a note and not an error; withStoreNote adds it to the
        // message of the action that caused the save.
        m_storeNote = QStringLiteral("The saved connections file that could not be read was kept as ") +
                      *report.keptUnreadableFile + QLatin1Char('.');
    }
    assignNotifying(*this, m_profiles, sortedByName(std::move(profiles)), &SavedConnections::profilesChanged);
}

QString SavedConnections::withStoreNote(const QString& message)
{
    const std::optional<QString> note = takeStoreNote();
    if (!note)
        return message;
    return message.isEmpty() ? *note : message + QLatin1Char(' ') + *note;
}

void SavedConnections::persist(const ConnectionProfile& profile)
{
    // Works on a copy, so a failed write leaves m_profiles untouched. Profiles are matched by id,
    // which lets two share a name.
    QList<ConnectionProfile> profiles = m_profiles;
    const auto existing = std::find_if(profiles.begin(), profiles.end(),
                                       [&profile](const ConnectionProfile& p) { return p.id == profile.id; });
    if (existing != profiles.end())
        *existing = profile;
    else
        profiles.append(profile);
    store(std::move(profiles));
}

QCoro::Task<QString> SavedConnections::save(ConnectionProfile profile, std::optional<QString> password,
                                            bool replacePassword, std::optional<QString> sshSecret,
                                            bool replaceSSHSecret)
{
    QPointer<SavedConnections> self(this);
    // Held by the coroutine itself, so the secrets can still be put back after this object is
    // gone.
    const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
    // An offer left from an earlier attempt belongs to that attempt's profile and would otherwise
    // save outdated settings.
    dropPasswordlessSaveOffer();
    QList<SecretReplacement> replacements;
    // Without replacePassword the stored password is neither read nor changed.
    if (usesSecretStore(profile) && replacePassword)
        replacements.append({profile.id, password, std::nullopt});
    // A tunnel that no longer signs in with a secret (or no tunnel) keeps none.
    if (usesSecretStore(profile) && replaceSSHSecret)
        replacements.append(
            {profile.sshSecretID(), usesSSHSecret(profile) ? sshSecret : std::nullopt, std::nullopt});
    QList<SecretReplacement> replaced;
    if (!replacements.isEmpty()) {
        std::exception_ptr failure;
        try {
            for (SecretReplacement& secret : replacements) {
                // Read before it is overwritten, since this is the only chance to learn what an
                // undo must put back.
                auto reading = passwords->password(secret.id);
                secret.previous = co_await reading;
                // An empty secret is removed rather than stored as an empty entry.
                if (secret.value && !secret.value->isEmpty()) {
                    auto storing = passwords->save(*secret.value, secret.id);
                    co_await storing;
                } else {
                    auto removing = passwords->deletePassword(secret.id);
                    co_await removing;
                }
                // Recorded only once the store has taken the change. If the password succeeds and
                // the SSH secret fails, only the password is put back.
                replaced.append(secret);
            }
        } catch (...) {
            // Carried out of the handler because co_await isn't allowed inside a catch block, and
            // the undo has to wait for the store.
            failure = std::current_exception();
        }
        // Nothing will save the profile now: its old secrets go back.
        if (!self || failure) {
            auto restoring = restoreSecrets(passwords, replaced);
            co_await restoring;
        }
        // Checked before any member is touched again. The caller gets an error, as the profile was
        // not saved.
        if (!self)
            throw DatabaseError::notConnected();
        if (failure) {
            if (isSecretStoreFailure(failure)) {
                // The offer holds the profile alone, without the secrets typed.
                // saveOfferedWithoutPassword saves it should the user agree.
                m_passwordlessSaveOffer = profile;
                Q_EMIT passwordlessSaveOfferChanged();
            }
            std::rethrow_exception(failure);
        }
    }

    std::exception_ptr failure;
    try {
        persist(profile);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return withStoreNote(QStringLiteral("Saved connection ") + profile.name + QLatin1Char('.'));
    // The secrets are already changed while the profile on disk is still the old one, so the old
    // secrets must return to match it.
    if (!replaced.isEmpty()) {
        auto undoing = restoreSecrets(passwords, replaced);
        co_await undoing;
    }
    std::rethrow_exception(failure);
}

QString SavedConnections::saveOfferedWithoutPassword()
{
    // A copy, since dropping the offer below resets the member. Without an offer the call throws.
    const std::optional<ConnectionProfile> profile = m_passwordlessSaveOffer;
    if (!profile)
        throw ConnectionProfileStoreError::savedConnectionNotFound();
    // Dropped before the save, so the offer is gone even if persist() throws.
    dropPasswordlessSaveOffer();
    persist(*profile);
    return withStoreNote(QStringLiteral("Saved connection ") + profile->name +
                         QStringLiteral(" without its password."));
}

void SavedConnections::dropPasswordlessSaveOffer()
{
    // Returns early so that listeners hear of it only when an offer really went away.
    if (!m_passwordlessSaveOffer)
        return;
    m_passwordlessSaveOffer.reset();
    Q_EMIT passwordlessSaveOfferChanged();
}

QCoro::Task<QString> SavedConnections::remove(ConnectionProfile profile)
{
    QPointer<SavedConnections> self(this);
    const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
    // The password and, should it have kept one, the SSH secret: each read first, to be put back.
    QList<SecretReplacement> secrets;
    if (usesSecretStore(profile)) {
        secrets.append({profile.id, std::nullopt, std::nullopt});
        // Asks for any tunnel, not just one that uses a secret, so a secret left from an earlier
        // sign-in method goes too.
        if (profile.ssh)
            secrets.append({profile.sshSecretID(), std::nullopt, std::nullopt});
    }
    QList<SecretReplacement> removed;
    std::exception_ptr failure;
    try {
        for (SecretReplacement& secret : secrets) {
            auto reading = passwords->password(secret.id);
            secret.previous = co_await reading;
            // Leaving here, this secret was read but not deleted, so it isn't recorded for the
            // undo. The check after the deletion comes once it has been recorded.
            if (!self)
                break;
            auto removing = passwords->deletePassword(secret.id);
            co_await removing;
            removed.append(secret);
            if (!self)
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || failure) {
        // The profile stays saved: its secrets must stay with it.
        auto restoring = restoreSecrets(passwords, removed);
        co_await restoring;
        // A failure of the store is reported first; notConnected is left for the case where only
        // the object went away.
        if (failure)
            std::rethrow_exception(failure);
        throw DatabaseError::notConnected();
    }

    // Taken only now, so a change saved while the secret store was answering is not lost.
    QList<ConnectionProfile> remaining = m_profiles;
    // Matched by id, so the entry goes even if its name or settings were edited since the caller
    // took its copy.
    remaining.removeIf([&profile](const ConnectionProfile& p) { return p.id == profile.id; });
    try {
        store(std::move(remaining));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return withStoreNote(QStringLiteral("Deleted connection ") + profile.name + QLatin1Char('.'));
    // The list still holds the profile, so the secrets deleted above are stored again.
    if (!removed.isEmpty()) {
        auto undoing = restoreSecrets(passwords, removed);
        co_await undoing;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QString> SavedConnections::duplicate(ConnectionProfile profile)
{
    QPointer<SavedConnections> self(this);
    const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
    ConnectionProfile copy = profile;
    // The new id comes before the secrets are copied, since the password is stored under it.
    // Sharing the original's id would make both use one password, and deleting one would take it
    // from the other.
    copy.id = QUuid::createUuid();
    // "Sales" becomes "Sales Copy". No check is made for a name already taken, as the id tells
    // profiles apart.
    copy.name = profile.name + copySuffix;

    // The copy's own copies of the password and the SSH secret, each under the copy's keys.
    QList<std::pair<QUuid, QUuid>> keys;
    if (usesSecretStore(profile)) {
        keys.append({profile.id, copy.id});
        if (usesSSHSecret(profile))
            keys.append({profile.sshSecretID(), copy.sshSecretID()});
    }
    QList<SecretReplacement> stored;
    std::exception_ptr failure;
    try {
        for (const auto& [from, to] : keys) {
            auto reading = passwords->password(from);
            const std::optional<QString> secret = co_await reading;
            // An original without a stored secret gives a copy without one; that is no failure.
            if (secret) {
                auto storing = passwords->save(*secret, to);
                co_await storing;
                // The previous value is absent because the copy's key is new, so restoreSecrets
                // deletes the entry instead of writing one back.
                stored.append({to, secret, std::nullopt});
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || failure) {
        // Nothing will save the copy: its secrets would be left behind.
        auto restoring = restoreSecrets(passwords, stored);
        co_await restoring;
        if (failure)
            std::rethrow_exception(failure);
        throw DatabaseError::notConnected();
    }

    // Read after the waits, so profiles added or changed in the meantime are kept.
    QList<ConnectionProfile> profiles = m_profiles;
    profiles.append(copy);
    try {
        store(std::move(profiles));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return withStoreNote(QStringLiteral("Duplicated connection ") + profile.name + QLatin1Char('.'));
    auto undoing = restoreSecrets(passwords, stored);
    co_await undoing;
    std::rethrow_exception(failure);
}

QCoro::Task<SavedConnections::Secrets> SavedConnections::secrets(ConnectionProfile profile)
{
    // The only member used, and copied before the first wait, so no QPointer guard is needed here.
    const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
    Secrets secrets;
    auto reading = passwords->password(profile.id);
    secrets.password = co_await reading;
    // With agent sign-in or no tunnel the store isn't asked and sshSecret keeps its initial state.
    if (usesSSHSecret(profile)) {
        auto readingSSH = passwords->password(profile.sshSecretID());
        secrets.sshSecret = co_await readingSSH;
    }
    co_return secrets;
}

FileAccessGrant SavedConnections::grantFor(const ConnectionProfile& profile)
{
    if (!profile.filePath)
        throw DatabaseError::missingSQLitePath();
    // A profile without a token is opened by its plain path, through a service standing in for
    // m_fileAccess, and nothing is refreshed.
    if (!profile.sqliteFileToken)
        return std::move(
            FileAccessGrant::start(std::make_shared<NoopFileAccessService>(), *profile.filePath).value());

    const FileTokenResolution resolution = m_fileAccess->resolve(*profile.sqliteFileToken);
    // Started on the path the token resolves to, which may differ from the one saved, and before
    // the profile is refreshed.
    std::optional<FileAccessGrant> grant = FileAccessGrant::start(m_fileAccess, resolution.path);
    if (!grant)
        throw ConnectionProfileStoreError::sqliteAccessDenied(resolution.path);
    // A refresh that fails ends the grant on its way out.
    if (resolution.isStale) {
        // A stale token is replaced by a new one for the resolved path, and both are saved.
        const QByteArray refreshed = m_fileAccess->make(resolution.path);
        refreshSQLiteProfile(profile.id, resolution.path, refreshed);
    } else if (resolution.path != *profile.filePath) {
        // Here the token still holds and only the path differs, so passing no token leaves the
        // saved one in place.
        refreshSQLiteProfile(profile.id, resolution.path, std::nullopt);
    }
    return std::move(*grant);
}

void SavedConnections::refreshSQLiteProfile(QUuid profileID, const QString& resolvedPath,
                                            std::optional<QByteArray> refreshedToken)
{
    const auto found = std::find_if(m_profiles.cbegin(), m_profiles.cend(),
                                    [&profileID](const ConnectionProfile& p) { return p.id == profileID; });
    // Throws rather than adding the profile, so a refresh can't bring back a connection deleted
    // meanwhile.
    if (found == m_profiles.cend())
        throw ConnectionProfileStoreError::savedConnectionNotFound();
    // Starts from the saved profile, not from the one given to grantFor, so unsaved edits in the
    // caller's copy aren't written along with the path.
    ConnectionProfile refreshed = *found;
    refreshed.filePath = resolvedPath;
    if (refreshedToken)
        refreshed.sqliteFileToken = std::move(refreshedToken);
    persist(refreshed);
}

} // namespace Tabulon
