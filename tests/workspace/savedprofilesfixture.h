#pragma once

#include "core/databasedriverproviding.h"
#include "core/databaseerror.h"
#include "drivers/sqlitedriver.h"
#include "persistence/apppreferences.h"
#include "persistence/connectionprofilestore.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/keychainpasswordstoreerror.h"
#include "persistence/sqlitefiletoken.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "workspace/appmodel.h"

#include <atomic>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

namespace Tabulon::Testing {

// The real file identity grants, with every start and stop written down. `refuseStart` refuses access
// and `resolveTo`, when set, replaces what the real grants resolve to.
class RecordingFileAccess final : public FileAccessService {
public:
    QByteArray make(const QString& path) override { return m_real.make(path); }
    FileTokenResolution resolve(const QByteArray& token) override
    {
        FileTokenResolution resolution = m_real.resolve(token);
        return resolveTo.value_or(resolution);
    }
    bool startAccess(const QString& path) override
    {
        if (refuseStart)
            return false;
        events << QStringLiteral("start ") + path;
        return true;
    }
    void endAccess(const QString& path) override { events << QStringLiteral("stop ") + path; }

    // Grants started and not yet stopped.
    qsizetype held() const
    {
        return events.filter(QStringLiteral("start ")).size() - events.filter(QStringLiteral("stop ")).size();
    }

    QStringList events;
    bool refuseStart = false;
    std::optional<FileTokenResolution> resolveTo;

private:
    SQLiteFileToken m_real;
};

// A password store that fails on demand in front of another one, and notes every call.
class FaultyPasswordStore final : public ConnectionPasswordStoring {
public:
    explicit FaultyPasswordStore(std::shared_ptr<ConnectionPasswordStoring> inner)
        : m_inner(std::move(inner))
    {}

    QCoro::Task<std::optional<QString>> password(QUuid profileID) override
    {
        calls << QStringLiteral("read ") + uuidText(profileID);
        if (unreadable.contains(profileID))
            throw failure;
        const std::shared_ptr<ConnectionPasswordStoring> inner = m_inner;
        auto reading = inner->password(profileID);
        co_return co_await reading;
    }
    QCoro::Task<> save(QString password, QUuid profileID) override
    {
        calls << QStringLiteral("save ") + uuidText(profileID);
        if (failSaves)
            throw failure;
        const std::shared_ptr<ConnectionPasswordStoring> inner = m_inner;
        auto storing = inner->save(password, profileID);
        co_await storing;
    }
    QCoro::Task<> deletePassword(QUuid profileID) override
    {
        calls << QStringLiteral("delete ") + uuidText(profileID);
        if (failDeletes)
            throw failure;
        const std::shared_ptr<ConnectionPasswordStoring> inner = m_inner;
        auto removing = inner->deletePassword(profileID);
        co_await removing;
    }

    const std::shared_ptr<ConnectionPasswordStoring>& inner() const { return m_inner; }

    QSet<QUuid> unreadable;
    bool failSaves = false;
    bool failDeletes = false;
    KeychainPasswordStoreError failure =
        KeychainPasswordStoreError::unexpectedStatus(3, QStringLiteral("The keyring is locked"));
    QStringList calls;

private:
    std::shared_ptr<ConnectionPasswordStoring> m_inner;
};

// A driver that notes the config it was given and fails to connect when told to. For SQLite it then works
// on the file (every open of the window goes through the same drivers); for a server it only connects.
struct DriverLog {
    QList<ConnectionConfig> connects;
    // Sessions disconnect on their own workers, possibly two at once.
    std::atomic_int disconnects{0};
    std::optional<QString> connectFailure;
};

class RecordingDriverProvider final : public DatabaseDriverProviding {
public:
    std::unique_ptr<DatabaseDriver> makeDriver(DatabaseKind kind) const override
    {
        return std::make_unique<Driver>(kind, log);
    }

    std::shared_ptr<DriverLog> log = std::make_shared<DriverLog>();

private:
    class Driver final : public DatabaseDriver {
    public:
        Driver(DatabaseKind kind, std::shared_ptr<DriverLog> log)
            : m_kind(kind)
            , m_log(std::move(log))
        {}
        DatabaseKind kind() const override { return m_kind; }
        void connect(const ConnectionConfig& config) override
        {
            m_log->connects << config;
            if (m_log->connectFailure)
                throw DatabaseError::connectionFailed(*m_log->connectFailure);
            if (m_kind == DatabaseKind::sqlite) {
                m_file.connect(config);
                setReadOnly(m_file.isReadOnly());
            }
            m_connected = true;
        }
        QList<SchemaInfo> schemas() override { return onFile() ? m_file.schemas() : QList<SchemaInfo>(); }
        QList<TableInfo> tables(const QString& schema) override
        {
            return onFile() ? m_file.tables(schema) : QList<TableInfo>();
        }
        QList<ColumnInfo> columns(const TableRef& table) override
        {
            return onFile() ? m_file.columns(table) : QList<ColumnInfo>();
        }
        ResultSet query(const QString& sql, std::optional<qint64> limit) override
        {
            return onFile() ? m_file.query(sql, limit) : ResultSet();
        }
        qint64 execute(const QString& sql) override { return onFile() ? m_file.execute(sql) : 0; }
        void disconnect() override
        {
            m_file.disconnect();
            setReadOnly(false);
            if (std::exchange(m_connected, false))
                ++m_log->disconnects;
        }
        void cancelCurrentQuery() override { m_file.cancelCurrentQuery(); }
        void cancelStartingQuery() override { m_file.cancelStartingQuery(); }
        bool cancellationClosesConnection() const override { return true; }

    private:
        bool onFile() const { return m_kind == DatabaseKind::sqlite && m_connected; }

        DatabaseKind m_kind;
        std::shared_ptr<DriverLog> m_log;
        bool m_connected = false;
        SQLiteDriver m_file;
    };
};

// A window's model over a real profiles file in a temporary folder, the given password store (behind a
// FaultyPasswordStore), recorded file grants and an in-memory user store. The model is made by
// makeModel(), so a test can prepare the profiles file first.
struct SavedProfilesFixture {
    explicit SavedProfilesFixture(std::shared_ptr<ConnectionPasswordStoring> passwordStore)
        : passwords(std::make_shared<FaultyPasswordStore>(std::move(passwordStore)))
    {
        if (!dir.isValid())
            qFatal("no temporary folder");
    }

    AppModel* makeModel()
    {
        model.reset();
        auto defaults = std::make_shared<InMemoryUserDefaults>();
        AppModel::Collaborators collaborators;
        collaborators.driverProvider = driverProvider ? driverProvider : drivers;
        collaborators.preferences =
            std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults));
        collaborators.windowState = std::make_shared<WindowState>(
            QStringLiteral("WINDOW-1"), std::make_shared<UserDefaultsWindowStateStore>(defaults));
        collaborators.profileStore = store;
        collaborators.passwordStore = passwords;
        collaborators.fileAccess = fileAccess;
        model = std::make_unique<AppModel>(std::move(collaborators));
        return model.get();
    }

    AppModel* operator->() const { return model.get(); }

    QString dataFolder() const { return dir.filePath(QStringLiteral("data")); }
    QString profilesFile() const { return store->filePath(); }

    // What the profiles file holds now, read by a store of its own.
    QList<ConnectionProfile> storedProfiles() const { return ConnectionProfileStore(profilesFile()).load(); }
    QByteArray storedBytes() const
    {
        QFile file(profilesFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // From now on the profiles file cannot be written: its folder is a regular file. (Tests run as root,
    // where permissions alone refuse nothing.)
    void blockProfileWrites() const
    {
        QDir(dataFolder()).removeRecursively();
        QFile blocker(dataFolder());
        if (!blocker.open(QIODevice::WriteOnly) || blocker.write("not a folder") < 0)
            qFatal("cannot block the profiles folder");
    }

    QTemporaryDir dir;
    std::shared_ptr<ConnectionProfileStore> store =
        std::make_shared<ConnectionProfileStore>(ConnectionProfileStore::inFolder(dir.filePath("data")));
    std::shared_ptr<FaultyPasswordStore> passwords;
    std::shared_ptr<RecordingFileAccess> fileAccess = std::make_shared<RecordingFileAccess>();
    std::shared_ptr<RecordingDriverProvider> drivers = std::make_shared<RecordingDriverProvider>();
    // When set, the model's driver factory instead of `drivers`.
    std::shared_ptr<const DatabaseDriverProviding> driverProvider;
    std::unique_ptr<AppModel> model;
};

} // namespace Tabulon::Testing
