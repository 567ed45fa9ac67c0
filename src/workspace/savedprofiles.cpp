// Saved profiles: the window's side of its saved connections (the SavedConnections part): telling the
// user what each action did, connecting and testing a profile, opening a chosen file as a saved connection,
// and the sample database.

#include "core/databaseerror.h"
#include "core/userfacingerror.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "drivers/sqlitedriver.h"
#include "persistence/connectionprofilestoreerror.h"
#include "workspace/appmodel.h"
#include "workspace/serialworker.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <stdexcept>

namespace Tabulon {

namespace {

// Carries out what the window does with saved connections and turns each result into an info or
// error message plus an Outcome for the caller. Profile changes go through m_savedConnections, and
// opens end in an OpenRequest given to openConnection. A server profile reads its secrets first,
// while an SQLite profile takes a file grant first. Most of the work is coroutines during which
// the window may close, so a QPointer is checked after a suspension before the model is touched
// again. The sample database is written by a session of its own, closed, and then opened by path.
const QString sampleConnectionName = QStringLiteral("Sample");
const QString sampleFileName = QStringLiteral("Tabulon-Sample.sqlite");

// IF NOT EXISTS lets a sample file left by an earlier run be reused; the delete that follows then
// empties it.
const QString sampleCreateStatement = QStringLiteral("CREATE TABLE IF NOT EXISTS projects (\n"
                                                     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                                                     "    name TEXT NOT NULL,\n"
                                                     "    status TEXT NOT NULL,\n"
                                                     "    owner TEXT,\n"
                                                     "    updated_at TEXT\n"
                                                     ");");
// Run between the create and the insert, so that creating the sample twice leaves three rows and
// not six. AUTOINCREMENT keeps counting past deleted rows: the first run gives ids 1 to 3, a
// second run on the same file 4 to 6.
const QString sampleDeleteStatement = QStringLiteral("DELETE FROM projects;");
const QString sampleInsertStatement =
    QStringLiteral("INSERT INTO projects (name, status, owner, updated_at) VALUES\n"
                   "('Tabulon MVP', 'Active', 'Olvani', '2026-07-02'),\n"
                   "('Driver abstraction', 'Planned', NULL, '2026-07-03'),\n"
                   "('Read-only grid', 'Active', 'Tovik', '2026-07-02');");

} // namespace

void AppModel::loadSavedConnections()
{
    // An empty result means the profiles were read. A failure is only shown, and the window
    // carries on.
    if (const std::optional<QString> failure = m_savedConnections.load())
        setErrorMessage(*failure);
}

// Passes the secrets on to SavedConnections::save and reports its sentence or its failure. The
// replace flags decide whether a stored secret is touched at all: an absent password with
// replacePassword true removes the stored one, with false it leaves it alone.
QCoro::Task<Outcome> AppModel::saveProfile(ConnectionProfile profile, std::optional<QString> password,
                                           bool replacePassword, std::optional<QString> sshSecret,
                                           bool replaceSSHSecret)
{
    // Turns null when the model is destroyed during the suspension below, after which no member
    // may be used.
    QPointer<AppModel> self(this);
    try {
        auto saving = m_savedConnections.save(std::move(profile), std::move(password), replacePassword,
                                              std::move(sshSecret), replaceSSHSecret);
        const QString done = co_await saving;
        if (self)
            setInfoMessage(done);
        co_return Outcome::done();
    } catch (...) {
        // Captured before anything else, so the caller gets the original exception together with
        // the sentence made from it.
        const std::exception_ptr failure = std::current_exception();
        QString message = describeError(failure);
        if (!self)
            co_return Outcome::failedWith(failure, message);
        // An offer is pending when the secret store refused the password, so the message also
        // names the way out, which saveProfileWithoutPassword carries out.
        if (m_savedConnections.passwordlessSaveOffer())
            message += QStringLiteral(" The connection was not saved; it can be saved without its password, "
                                      "which is then asked for on each connect.");
        setErrorMessage(message);
        co_return Outcome::failedWith(failure, message);
    }
}

void AppModel::saveProfileWithoutPassword()
{
    // Copied and not held by reference, because the id is still needed for the signal after the
    // save may have cleared the offer.
    const std::optional<ConnectionProfile> profile = m_savedConnections.passwordlessSaveOffer();
    // saveOfferedWithoutPassword throws when there is no offer; returning here keeps a stray call
    // from showing an error.
    if (!profile)
        return;
    QString done;
    try {
        done = m_savedConnections.saveOfferedWithoutPassword();
    } catch (...) {
        setErrorMessage(describeError(std::current_exception()));
        return;
    }
    // Takes down the error of the save that led to the offer, which no longer holds.
    setErrorMessage(std::nullopt);
    setInfoMessage(done);
    Q_EMIT savedWithoutPassword(profile->id);
}

// Shared ending for actions that yield a sentence: the sentence becomes the info message, an
// exception the error message. The task is taken by value so that the coroutine owns it while
// suspended. When the window is gone nothing is shown, yet the caller still gets the true outcome.
QCoro::Task<Outcome> AppModel::tellOutcome(QCoro::Task<QString> action)
{
    QPointer<AppModel> self(this);
    try {
        const QString done = co_await action;
        if (self)
            setInfoMessage(done);
        co_return Outcome::done();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        const QString message = describeError(failure);
        if (self)
            setErrorMessage(message);
        co_return Outcome::failedWith(failure, message);
    }
}

// The profile is taken by value, since the caller's own copy may change or go away while the
// removal is suspended.
QCoro::Task<Outcome> AppModel::deleteProfile(ConnectionProfile profile)
{
    auto telling = tellOutcome(m_savedConnections.remove(std::move(profile)));
    co_return co_await telling;
}

QCoro::Task<Outcome> AppModel::duplicateProfile(ConnectionProfile profile)
{
    auto telling = tellOutcome(m_savedConnections.duplicate(std::move(profile)));
    co_return co_await telling;
}

void AppModel::tellStoreNote()
{
    // The store's note of a refreshed profile, if any, is worth telling even though the open says nothing.
    if (const std::optional<QString> note = m_savedConnections.takeStoreNote())
        setInfoMessage(*note);
}

// Opens the profile without keeping the workspace; openProfile does the work for either kind.
QCoro::Task<Outcome> AppModel::connectProfile(ConnectionProfile profile)
{
    auto opening = openProfile(std::move(profile), false);
    co_return co_await opening;
}

QCoro::Task<Outcome> AppModel::openProfile(ConnectionProfile profile, bool keepWorkspace)
{
    QPointer<AppModel> self(this);
    // An SQLite profile has no password, so the secret store is not asked and access to the file
    // is settled instead.
    if (profile.kind == DatabaseKind::sqlite) {
        auto opening = openSavedSQLite(profile, keepWorkspace);
        co_return co_await opening;
    }
    // Server profiles: the secrets first, so a locked secret store changes nothing.
    SavedConnections::Secrets secrets;
    try {
        auto reading = m_savedConnections.secrets(profile);
        secrets = co_await reading;
    } catch (...) {
        const QString message = describeError(std::current_exception());
        if (self)
            setErrorMessage(message);
        co_return Outcome::failedWith(std::current_exception(), message);
    }
    // The window closed while the secrets were read: there is nothing left to open and no failure
    // to report.
    if (!self)
        co_return Outcome::done();
    // Straight from the profile and its secrets: the server form keeps what the user typed there.
    OpenRequest request;
    request.config = profile.connectionConfig(secrets.password, secrets.sshSecret);
    request.connectionName = profile.name;
    request.databasePath = serverLocation(request.config);
    request.profile = profile;
    request.keepWorkspace = keepWorkspace;
    auto opening = openConnection(std::move(request));
    co_return co_await opening;
}

// Connects and disconnects once in a session of its own, leaving the window's open connection
// alone. Failures on the way are gathered in one variable and reported after the cleanup.
QCoro::Task<Outcome> AppModel::testProfile(ConnectionProfile profile)
{
    QPointer<AppModel> self(this);
    // Lives in the coroutine until the test ends, so the window counts as busy across the
    // suspensions too.
    const BusyCounter::Guard busy = m_busy.hold();
    setErrorMessage(std::nullopt);

    std::optional<FileAccessGrant> grant;
    std::optional<QString> filePath;
    std::optional<QString> password;
    std::optional<QString> sshSecret;
    std::exception_ptr failure;
    if (profile.kind == DatabaseKind::sqlite) {
        try {
            grant.emplace(m_savedConnections.grantFor(profile));
            filePath = grant->path();
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        try {
            auto reading = m_savedConnections.secrets(profile);
            const SavedConnections::Secrets secrets = co_await reading;
            password = secrets.password;
            sshSecret = secrets.sshSecret;
        } catch (...) {
            failure = std::current_exception();
        }
        // When the secrets were read but the window is gone, the test never ran. It must not count
        // as a success, so notConnected is returned in place of a missing failure.
        if (!self)
            co_return Outcome::failedWith(
                failure ? failure : std::make_exception_ptr(DatabaseError::notConnected()), QString());
        filePath = profile.filePath;
    }
    if (failure) {
        const QString message = describeError(failure);
        setErrorMessage(message);
        co_return Outcome::failedWith(failure, message);
    }

    ConnectionConfig config = profile.connectionConfig(password, sshSecret);
    // Set after the config is made, because the grant's path can differ from the saved one when
    // the file has moved.
    config.filePath = filePath;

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
    // Kept until the session is done with the file, and given up before the result is told.
    grant.reset();
    const QString message = failure ? describeError(failure) : QString();
    // The test did run, so its real result is returned even though no message can be shown.
    if (!self)
        co_return failure ? Outcome::failedWith(failure, message) : Outcome::done();
    if (failure) {
        setErrorMessage(message);
        co_return Outcome::failedWith(failure, message);
    }
    setInfoMessage(QStringLiteral("Connection test succeeded for ") + profile.name + QLatin1Char('.'));
    co_return Outcome::done();
}

QCoro::Task<Outcome> AppModel::openSavedSQLite(ConnectionProfile profile, bool keepWorkspace)
{
    // The open file's grant ends before the next one starts, as with any other open.
    disconnectCurrentSession();
    std::optional<FileAccessGrant> grant;
    try {
        grant.emplace(m_savedConnections.grantFor(profile));
    } catch (...) {
        // The former session is already closed at this point, so the schema and table selection
        // that belonged to it are cleared before the error is shown.
        m_catalog.setSelectedSchema(std::optional<SchemaInfo>());
        resetTableSelection(keepWorkspace);
        const QString message = describeError(std::current_exception());
        setErrorMessage(message);
        co_return Outcome::failedWith(std::current_exception(), message);
    }
    tellStoreNote();

    OpenRequest request = sqliteFileRequest(grant->path());
    // This replaces the whole config made by sqliteFileRequest, its path included, so the granted
    // path has to be set again right after.
    request.config = profile.connectionConfig();
    request.config.filePath = grant->path();
    request.connectionName = profile.name;
    request.profile = profile;
    // A file that cannot be opened through its grant is most likely one the grant no longer covers.
    if (profile.sqliteFileToken)
        request.unopenedMessage =
            ConnectionProfileStoreError::sqliteAccessDenied(grant->path()).description();
    // Moved only after the last reading of grant->path() above. From here the request carries the
    // grant, so access lasts beyond this function's own variables.
    request.grant = std::move(grant);
    request.keepWorkspace = keepWorkspace;
    auto opening = openConnection(std::move(request));
    co_return co_await opening;
}

// Checks the file, saves it as a connection, then opens it like any saved SQLite profile. The
// profile is remembered before the open, so it stays in the list even when the open fails.
QCoro::Task<Outcome> AppModel::openSQLiteFile(QString path)
{
    QPointer<AppModel> self(this);
    // What the path is, read on a thread of its own: a file on a mount that stopped answering, or one
    // that is not a regular file, must not hold up the window.
    {
        detail::SerialWorker checker;
        auto check = [path] {
            // Only a readable file that is not a database is refused here. A readable text file
            // gives false || false and is turned away; a missing or unreadable one gives false ||
            // true and goes on, so that a later step reports the real reason.
            return SQLiteDriver::isSQLiteDatabaseFile(path) || !QFileInfo(path).isReadable();
        };
        detail::WorkerHop<bool, decltype(check)> checking(checker, std::move(check));
        const bool mayOpen = co_await checking;
        if (!self)
            co_return Outcome::done();
        if (!mayOpen) {
            const DatabaseError refusal = DatabaseError::queryFailed(SQLiteDriver::notADatabaseMessage(path));
            setErrorMessage(refusal.description());
            co_return Outcome::failedWith(std::make_exception_ptr(refusal), refusal.description());
        }
    }
    ConnectionProfile profile;
    try {
        profile = m_savedConnections.rememberFile(path);
    } catch (...) {
        const QString message = describeError(std::current_exception());
        setErrorMessage(message);
        co_return Outcome::failedWith(std::current_exception(), message);
    }
    tellStoreNote();
    auto opening = openSavedSQLite(profile, false);
    co_return co_await opening;
}

// Gives no path when the system names no runtime folder. With /run/user/1000 as that folder the
// result is /run/user/1000/Tabulon-Sample.sqlite.
std::optional<QString> AppModel::sampleDatabasePath()
{
    // A folder only this user can reach: a fixed name in the shared temporary folder could be taken over
    // beforehand by another user of the machine.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(sampleFileName);
}

QCoro::Task<Outcome> AppModel::createSampleDatabase()
{
    QPointer<AppModel> self(this);
    const std::optional<QString> path = sampleDatabasePath();
    if (!path) {
        const QString message = QStringLiteral("Tabulon could not find a private temporary folder for the "
                                               "sample database.");
        setErrorMessage(message);
        co_return Outcome::failedWith(std::make_exception_ptr(std::runtime_error(message.toStdString())),
                                      message);
    }

    ConnectionConfig config;
    config.id = QUuid::createUuid();
    config.name = sampleConnectionName;
    config.kind = DatabaseKind::sqlite;
    config.filePath = *path;

    // Writing the sample is no open: it needs the file itself, whatever drivers the window is given.
    auto session = std::make_shared<ConnectionSession>(std::make_unique<SQLiteDriver>());
    // Holds the failure past the catch block, since co_await is not allowed inside a handler and
    // the session must be closed in either case.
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
    if (failure) {
        const QString message = describeError(failure);
        if (self)
            setErrorMessage(message);
        co_return Outcome::failedWith(failure, message);
    }
    // The sample is written by now, but there is no window left to open it in.
    if (!self)
        co_return Outcome::done();
    auto opening = openSQLite(*path);
    co_return co_await opening;
}

} // namespace Tabulon
