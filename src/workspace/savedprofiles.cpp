// Saved profiles: saving, deleting, duplicating, testing and connecting saved connections with their
// passwords and file access grants, opening a chosen file as a saved connection, and the sample database.
//
// Actions that change both the secret store and the profiles file take their secret-store change back
// when the file cannot be written. The stores are held by local copies across every suspension, so an
// action whose window closed meanwhile can still take its change back.

#include "core/databaseerror.h"
#include "core/userfacingerror.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "drivers/sqlitedriver.h"
#include "persistence/connectionprofilestore.h"
#include "persistence/connectionprofilestoreerror.h"
#include "persistence/inmemoryconnectionprofilestore.h"
#include "persistence/keychainpasswordstore.h"
#include "persistence/keychainpasswordstoreerror.h"
#include "persistence/noopfileaccessservice.h"
#include "persistence/sqlitefiletoken.h"
#include "workspace/appmodel.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Tabulon {

namespace {

const QString loadFailurePrefix = QStringLiteral("Saved connections could not be loaded: ");
const QString copySuffix = QStringLiteral(" Copy");
const QString sampleConnectionName = QStringLiteral("Sample");
const QString sampleFileName = QStringLiteral("Tabulon-Sample.sqlite");

const QString sampleCreateStatement = QStringLiteral("CREATE TABLE IF NOT EXISTS projects (\n"
                                                     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                                     "    name TEXT NOT NULL,\n"
                                                     "    status TEXT NOT NULL,\n"
                                                     "    owner TEXT,\n"
                                                     "    updated_at TEXT\n"
                                                     ");");
const QString sampleDeleteStatement = QStringLiteral("DELETE FROM projects;");
const QString sampleInsertStatement =
    QStringLiteral("INSERT INTO projects (name, status, owner, updated_at) VALUES\n"
                   "('Tabulon MVP', 'Active', 'Olvani', '2026-07-02'),\n"
                   "('Driver abstraction', 'Planned', NULL, '2026-07-03'),\n"
                   "('Read-only grid', 'Active', 'Tovik', '2026-07-02');");

// Undo steps ignore their own failure: the action's own error is the one to report.
QCoro::Task<> restorePassword(std::shared_ptr<ConnectionPasswordStoring> passwords, QUuid profileID,
                              std::optional<QString> previous)
{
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
    std::optional<QString> previous;
};

QCoro::Task<> restoreSecrets(std::shared_ptr<ConnectionPasswordStoring> passwords,
                             QList<SecretReplacement> replaced)
{
    for (const SecretReplacement& secret : replaced) {
        auto restoring = restorePassword(passwords, secret.id, secret.previous);
        co_await restoring;
    }
}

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

void AppModel::storeSavedProfileCollaborators()
{
    m_passwordStore = m_collaborators.passwordStore;
    if (!m_passwordStore)
        m_passwordStore = std::make_shared<KeychainPasswordStore>(KeychainPasswordStore::defaultService);
    m_fileAccess = m_collaborators.fileAccess;
    if (!m_fileAccess)
        m_fileAccess = std::make_shared<SQLiteFileToken>();
    if (!m_collaborators.driverProvider)
        m_collaborators.driverProvider = std::make_shared<DefaultDatabaseDriverProvider>();
}

void AppModel::setUpProfileStore()
{
    m_profileStore = m_collaborators.profileStore;
    if (!m_profileStore) {
        try {
            m_profileStore = std::make_shared<ConnectionProfileStore>();
        } catch (...) {
            // Without a data folder the window still works, with profiles kept for its own life only.
            m_profileStore = std::make_shared<InMemoryConnectionProfileStore>();
            setErrorMessage(describeError(std::current_exception()));
            return;
        }
    }
    try {
        assign(m_connectionProfiles, sortedByName(m_profileStore->load()),
               &AppModel::connectionProfilesChanged);
    } catch (...) {
        // The store stays: it keeps the unreadable file aside before its first save.
        setErrorMessage(loadFailurePrefix + describeError(std::current_exception()));
    }
}

ConnectionProfile AppModel::preparedSQLiteProfile(ConnectionProfile profile, const QString& selectedPath)
{
    const QString path = QFileInfo(selectedPath).absoluteFilePath();
    // Something else chosen by mistake never becomes a saved connection. A file that cannot be read is
    // left to the access check, which says so.
    if (QFileInfo(path).isReadable() && !SQLiteDriver::isSQLiteDatabaseFile(path))
        throw DatabaseError::connectionFailed(SQLiteDriver::notADatabaseMessage(path));
    profile.filePath = path;
    profile.sqliteFileToken = m_fileAccess->make(path);
    if (profile.name.trimmed().isEmpty())
        profile.name = QFileInfo(path).completeBaseName();
    return profile;
}

void AppModel::storeProfiles(const QList<ConnectionProfile>& profiles)
{
    const ConnectionProfileSaveReport report = m_profileStore->save(profiles);
    if (report.keptUnreadableFile) {
        m_profileStoreNote =
            QStringLiteral("The saved connections file that could not be read was kept as ") +
            *report.keptUnreadableFile + QLatin1Char('.');
    }
}

QString AppModel::withStoreNote(const QString& message)
{
    const std::optional<QString> note = std::exchange(m_profileStoreNote, std::nullopt);
    if (!note)
        return message;
    return message.isEmpty() ? *note : message + QLatin1Char(' ') + *note;
}

void AppModel::persistProfile(const ConnectionProfile& profile)
{
    QList<ConnectionProfile> profiles = m_connectionProfiles;
    const auto existing = std::find_if(profiles.begin(), profiles.end(),
                                       [&profile](const ConnectionProfile& p) { return p.id == profile.id; });
    if (existing != profiles.end())
        *existing = profile;
    else
        profiles.append(profile);
    storeProfiles(profiles);
    assign(m_connectionProfiles, sortedByName(std::move(profiles)), &AppModel::connectionProfilesChanged);
}

QCoro::Task<> AppModel::saveProfile(ConnectionProfile profile, std::optional<QString> password,
                                    bool replacePassword, std::optional<QString> sshSecret,
                                    bool replaceSSHSecret)
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
    dropPasswordlessSaveOffer();
    QList<SecretReplacement> replacements;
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
                auto reading = passwords->password(secret.id);
                secret.previous = co_await reading;
                if (secret.value && !secret.value->isEmpty()) {
                    auto storing = passwords->save(*secret.value, secret.id);
                    co_await storing;
                } else {
                    auto removing = passwords->deletePassword(secret.id);
                    co_await removing;
                }
                replaced.append(secret);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // Nothing will save the profile now: its old secrets go back.
        if (!self || failure) {
            auto restoring = restoreSecrets(passwords, replaced);
            co_await restoring;
        }
        if (!self)
            co_return;
        if (failure) {
            if (isSecretStoreFailure(failure)) {
                assign(m_passwordlessSaveOffer, std::optional(profile),
                       &AppModel::passwordlessSaveOfferChanged);
                setErrorMessage(describeError(failure) +
                                QStringLiteral(" The connection was not saved; it can be saved without its "
                                               "password, which is then asked for on each connect."));
            } else {
                setErrorMessage(describeError(failure));
            }
            co_return;
        }
    }

    std::exception_ptr failure;
    try {
        persistProfile(profile);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        setInfoMessage(withStoreNote(QStringLiteral("Saved connection ") + profile.name + QLatin1Char('.')));
        co_return;
    }
    if (!replaced.isEmpty()) {
        auto undoing = restoreSecrets(passwords, replaced);
        co_await undoing;
        if (!self)
            co_return;
    }
    setErrorMessage(describeError(failure));
}

void AppModel::saveProfileWithoutPassword()
{
    const std::optional<ConnectionProfile> profile = m_passwordlessSaveOffer;
    if (!profile)
        return;
    dropPasswordlessSaveOffer();
    try {
        persistProfile(*profile);
    } catch (...) {
        setErrorMessage(describeError(std::current_exception()));
        return;
    }
    setErrorMessage(std::nullopt);
    setInfoMessage(withStoreNote(QStringLiteral("Saved connection ") + profile->name +
                                 QStringLiteral(" without its password.")));
    Q_EMIT savedWithoutPassword(profile->id);
}

void AppModel::dropPasswordlessSaveOffer()
{
    assign(m_passwordlessSaveOffer, std::optional<ConnectionProfile>(),
           &AppModel::passwordlessSaveOfferChanged);
}

QCoro::Task<> AppModel::deleteProfile(ConnectionProfile profile)
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
    // The password and, should it have kept one, the SSH secret: each read first, to be put back.
    QList<SecretReplacement> secrets;
    if (usesSecretStore(profile)) {
        secrets.append({profile.id, std::nullopt, std::nullopt});
        if (profile.ssh)
            secrets.append({profile.sshSecretID(), std::nullopt, std::nullopt});
    }
    QList<SecretReplacement> removed;
    std::exception_ptr failure;
    try {
        for (SecretReplacement& secret : secrets) {
            auto reading = passwords->password(secret.id);
            secret.previous = co_await reading;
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
        if (!self)
            co_return;
        setErrorMessage(describeError(failure));
        co_return;
    }

    // Taken only now, so a change saved while the secret store was answering is not lost.
    QList<ConnectionProfile> remaining = m_connectionProfiles;
    remaining.removeIf([&profile](const ConnectionProfile& p) { return p.id == profile.id; });
    try {
        storeProfiles(remaining);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        assign(m_connectionProfiles, remaining, &AppModel::connectionProfilesChanged);
        setInfoMessage(
            withStoreNote(QStringLiteral("Deleted connection ") + profile.name + QLatin1Char('.')));
        co_return;
    }
    if (!removed.isEmpty()) {
        auto undoing = restoreSecrets(passwords, removed);
        co_await undoing;
        if (!self)
            co_return;
    }
    setErrorMessage(describeError(failure));
}

QCoro::Task<> AppModel::duplicateProfile(ConnectionProfile profile)
{
    QPointer<AppModel> self(this);
    const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
    ConnectionProfile copy = profile;
    copy.id = QUuid::createUuid();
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
            if (secret) {
                auto storing = passwords->save(*secret, to);
                co_await storing;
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
        if (!self)
            co_return;
        setErrorMessage(describeError(failure));
        co_return;
    }

    QList<ConnectionProfile> profiles = m_connectionProfiles;
    profiles.append(copy);
    try {
        storeProfiles(profiles);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        assign(m_connectionProfiles, sortedByName(std::move(profiles)), &AppModel::connectionProfilesChanged);
        setInfoMessage(
            withStoreNote(QStringLiteral("Duplicated connection ") + profile.name + QLatin1Char('.')));
        co_return;
    }
    auto undoing = restoreSecrets(passwords, stored);
    co_await undoing;
    if (!self)
        co_return;
    setErrorMessage(describeError(failure));
}

QCoro::Task<> AppModel::connectProfile(ConnectionProfile profile)
{
    auto opening = openProfile(std::move(profile), false);
    co_await opening;
}

QCoro::Task<> AppModel::openProfile(ConnectionProfile profile, bool keepWorkspace)
{
    QPointer<AppModel> self(this);
    if (profile.kind == DatabaseKind::sqlite) {
        auto opening = openSavedSQLite(profile, keepWorkspace);
        co_await opening;
        co_return;
    }
    // Server profiles: the secrets first, so a locked secret store changes nothing.
    const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
    std::optional<QString> password;
    std::optional<QString> sshSecret;
    std::exception_ptr failure;
    try {
        auto reading = passwords->password(profile.id);
        password = co_await reading;
        if (self && usesSSHSecret(profile)) {
            auto readingSSH = passwords->password(profile.sshSecretID());
            sshSecret = co_await readingSSH;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorMessage(describeError(failure));
        co_return;
    }
    setServerKind(profile.kind);
    fillServerForm(profile.kind, profile.host, profile.port, profile.database, profile.user, password);
    setServerTLS(profile.kind, profile.tls.value_or(TLSSettings{}));
    OpenRequest request = serverFormRequest(profile.kind);
    request.config.readOnly = profile.readOnly;
    request.config.ssh = profile.ssh;
    request.config.sshSecret = sshSecret;
    request.connectionName = profile.name;
    request.profile = profile;
    request.keepWorkspace = keepWorkspace;
    auto opening = openConnection(std::move(request));
    co_await opening;
}

QCoro::Task<> AppModel::testProfile(ConnectionProfile profile)
{
    QPointer<AppModel> self(this);
    const BusyCounter::Guard busy = m_busy.hold();
    setErrorMessage(std::nullopt);

    std::optional<FileAccessGrant> grant;
    std::optional<QString> filePath;
    std::optional<QString> password;
    std::optional<QString> sshSecret;
    std::exception_ptr failure;
    if (profile.kind == DatabaseKind::sqlite) {
        try {
            grant.emplace(acquireSQLiteAccess(profile));
            filePath = grant->path();
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        const std::shared_ptr<ConnectionPasswordStoring> passwords = m_passwordStore;
        try {
            auto reading = passwords->password(profile.id);
            password = co_await reading;
            if (self && usesSSHSecret(profile)) {
                auto readingSSH = passwords->password(profile.sshSecretID());
                sshSecret = co_await readingSSH;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        filePath = profile.filePath;
    }
    if (failure) {
        setErrorMessage(describeError(failure));
        co_return;
    }

    ConnectionConfig config;
    config.id = profile.id;
    config.name = profile.name;
    config.kind = profile.kind;
    config.filePath = filePath;
    config.host = profile.host;
    config.port = profile.port;
    config.database = profile.database;
    config.user = profile.user;
    config.password = password;
    config.tls = profile.tls.value_or(TLSSettings{});
    config.ssh = profile.ssh;
    config.sshSecret = sshSecret;
    config.readOnly = profile.readOnly;

    // A session of its own runs the driver's blocking calls off the interface thread.
    auto session =
        std::make_shared<ConnectionSession>(m_collaborators.driverProvider->makeDriver(profile.kind));
    try {
        auto connecting = session->connect(config);
        co_await connecting;
        auto closing = session->disconnect();
        co_await closing;
    } catch (...) {
        failure = std::current_exception();
    }
    grant.reset();
    if (!self)
        co_return;
    if (failure)
        setErrorMessage(describeError(failure));
    else
        setInfoMessage(QStringLiteral("Connection test succeeded for ") + profile.name + QLatin1Char('.'));
}

QCoro::Task<> AppModel::openSavedSQLite(ConnectionProfile profile, bool keepWorkspace)
{
    // The open file's grant ends before the next one starts, as with any other open.
    disconnectCurrentSession();
    std::optional<FileAccessGrant> grant;
    try {
        grant.emplace(acquireSQLiteAccess(profile));
    } catch (...) {
        assign(m_selectedSchema, std::optional<SchemaInfo>(), &AppModel::selectedSchemaChanged);
        resetTableSelection(keepWorkspace);
        setErrorMessage(describeError(std::current_exception()));
        co_return;
    }
    // The store's note of a refreshed profile, if any, is worth telling even though the open says nothing.
    if (m_profileStoreNote)
        setInfoMessage(withStoreNote(QString()));

    OpenRequest request = sqliteFileRequest(grant->path());
    request.config.id = profile.id;
    request.config.name = profile.name;
    request.config.host = profile.host;
    request.config.port = profile.port;
    request.config.database = profile.database;
    request.config.user = profile.user;
    request.config.readOnly = profile.readOnly;
    request.connectionName = profile.name;
    request.profile = profile;
    // A file that cannot be opened through its grant is most likely one the grant no longer covers.
    if (profile.sqliteFileToken)
        request.unopenedMessage =
            ConnectionProfileStoreError::sqliteAccessDenied(grant->path()).description();
    request.grant = std::move(grant);
    request.keepWorkspace = keepWorkspace;
    auto opening = openConnection(std::move(request));
    co_await opening;
}

FileAccessGrant AppModel::acquireSQLiteAccess(const ConnectionProfile& profile)
{
    if (!profile.filePath)
        throw DatabaseError::missingSQLitePath();
    if (!profile.sqliteFileToken)
        return std::move(
            FileAccessGrant::start(std::make_shared<NoopFileAccessService>(), *profile.filePath).value());

    const FileTokenResolution resolution = m_fileAccess->resolve(*profile.sqliteFileToken);
    std::optional<FileAccessGrant> grant = FileAccessGrant::start(m_fileAccess, resolution.path);
    if (!grant)
        throw ConnectionProfileStoreError::sqliteAccessDenied(resolution.path);
    // A refresh that fails ends the grant on its way out.
    if (resolution.isStale) {
        const QByteArray refreshed = m_fileAccess->make(resolution.path);
        refreshSQLiteProfile(profile.id, resolution.path, refreshed);
    } else if (resolution.path != *profile.filePath) {
        refreshSQLiteProfile(profile.id, resolution.path, std::nullopt);
    }
    return std::move(*grant);
}

void AppModel::refreshSQLiteProfile(QUuid profileID, const QString& resolvedPath,
                                    std::optional<QByteArray> refreshedToken)
{
    const auto found = std::find_if(m_connectionProfiles.cbegin(), m_connectionProfiles.cend(),
                                    [&profileID](const ConnectionProfile& p) { return p.id == profileID; });
    if (found == m_connectionProfiles.cend())
        throw ConnectionProfileStoreError::savedConnectionNotFound();
    ConnectionProfile refreshed = *found;
    refreshed.filePath = resolvedPath;
    if (refreshedToken)
        refreshed.sqliteFileToken = std::move(refreshedToken);
    persistProfile(refreshed);
}

void AppModel::endSQLiteAccess()
{
    if (!m_activeFileAccessGrant)
        return;
    m_activeFileAccessGrant.reset();
    Q_EMIT activeFileAccessGrantChanged();
}

void AppModel::adoptFileAccessGrant(FileAccessGrant grant)
{
    // Two opens that overlap both end here; the grant of the one that finished first ends as it is
    // replaced, so it is not kept forever.
    m_activeFileAccessGrant = std::move(grant);
    Q_EMIT activeFileAccessGrantChanged();
}

QCoro::Task<> AppModel::openSQLiteFile(QString path)
{
    QPointer<AppModel> self(this);
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto existing = std::find_if(m_connectionProfiles.cbegin(), m_connectionProfiles.cend(),
                                       [&absolute](const ConnectionProfile& p) {
                                           return p.kind == DatabaseKind::sqlite && p.filePath == absolute;
                                       });
    const ConnectionProfile start =
        existing != m_connectionProfiles.cend() ? *existing : ConnectionProfile::newProfile();

    ConnectionProfile prepared;
    try {
        prepared = preparedSQLiteProfile(start, absolute);
        persistProfile(prepared);
    } catch (...) {
        setErrorMessage(describeError(std::current_exception()));
        co_return;
    }
    if (m_profileStoreNote)
        setInfoMessage(withStoreNote(QString()));
    auto opening = openSavedSQLite(prepared, false);
    co_await opening;
}

std::optional<QString> AppModel::sampleDatabasePath()
{
    // A folder only this user can reach: a fixed name in the shared temporary folder could be taken over
    // beforehand by another user of the machine.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(sampleFileName);
}

QCoro::Task<> AppModel::createSampleDatabase()
{
    QPointer<AppModel> self(this);
    const std::optional<QString> path = sampleDatabasePath();
    if (!path) {
        setErrorMessage(QStringLiteral("Tabulon could not find a private temporary folder for the sample "
                                       "database."));
        co_return;
    }

    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = sampleConnectionName;
    config.kind = DatabaseKind::sqlite;
    config.filePath = *path;

    // Writing the sample is no open: it needs the file itself, whatever drivers the window is given.
    auto session = std::make_shared<ConnectionSession>(std::make_unique<SQLiteDriver>());
    std::exception_ptr failure;
    try {
        auto connecting = session->connect(config);
        co_await connecting;
        auto creatingTable = session->execute(sampleCreateStatement);
        co_await creatingTable;
        auto emptyingTable = session->execute(sampleDeleteStatement);
        co_await emptyingTable;
        auto insertingRows = session->execute(sampleInsertStatement);
        co_await insertingRows;
    } catch (...) {
        failure = std::current_exception();
    }
    // Closes the database handle before the file is opened again by path.
    auto closing = session->disconnect();
    co_await closing;
    if (!self)
        co_return;
    if (failure) {
        setErrorMessage(describeError(failure));
        co_return;
    }
    auto opening = openSQLite(*path);
    co_await opening;
}

} // namespace Tabulon
