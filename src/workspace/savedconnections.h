#pragma once

#include "persistence/connectionpasswordstoring.h"
#include "persistence/connectionprofile.h"
#include "persistence/connectionprofilepersisting.h"
#include "persistence/fileaccessgrant.h"
#include "persistence/fileaccessservice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Tabulon {

// The window's saved connections: the profiles file, the secret store that keeps their passwords and
// SSH secrets, and the access grants of their SQLite files.
//
// Every action reports its own outcome to its caller: it returns the sentence that tells the user what
// was done, or throws the failure. An action that changed the secret store takes that change back when
// the profiles file cannot be written, also when the window closed meanwhile (the stores are held by
// local copies across every suspension). An SQLite file's profile has no password and never reaches the
// secret store.
//
// Lives on the interface thread.
class SavedConnections : public QObject {
    Q_OBJECT

public:
    // Null stores are replaced by the user's: the profiles file in the data folder (or, without one, a
    // list kept for the window's life), the system's secret store, and file identity tokens.
    SavedConnections(std::shared_ptr<ConnectionProfilePersisting> profileStore,
                     std::shared_ptr<ConnectionPasswordStoring> passwordStore,
                     std::shared_ptr<FileAccessService> fileAccess, QObject* parent = nullptr);

    // Reads the saved profiles; the sentence to show when they (or the data folder) could not be read.
    // The window goes on without them, and the unreadable file is kept aside before the first save.
    std::optional<QString> load();

    // Always sorted by name as a file browser sorts names.
    const QList<ConnectionProfile>& profiles() const { return m_profiles; }
    const std::shared_ptr<ConnectionProfilePersisting>& profileStore() const { return m_profileStore; }
    const std::shared_ptr<ConnectionPasswordStoring>& passwordStore() const { return m_passwordStore; }
    const std::shared_ptr<FileAccessService>& fileAccess() const { return m_fileAccess; }

    // The profile for a file the user chose: its absolute path, a new file token and, when it has no
    // name, the file's name without its extension. Not saved. Throws DatabaseError for a file that is not
    // an SQLite database.
    ConnectionProfile preparedSQLiteProfile(ConnectionProfile profile, const QString& selectedPath) const;
    // The saved profile of the file at `path`, made and saved when there is none, refreshed otherwise.
    ConnectionProfile rememberFile(const QString& path);

    // Saves the profile; with replacePassword also stores `password` (or removes the stored one when it
    // is absent or empty), and the same for the SSH secret with replaceSSHSecret. When the secret store
    // fails, nothing is saved and passwordlessSaveOffer() holds the profile until the user answers.
    QCoro::Task<QString> save(ConnectionProfile profile, std::optional<QString> password,
                              bool replacePassword, std::optional<QString> sshSecret, bool replaceSSHSecret);
    const std::optional<ConnectionProfile>& passwordlessSaveOffer() const { return m_passwordlessSaveOffer; }
    // Saves the offered profile with no password stored; throws when there is no offer or the file
    // can't be written.
    QString saveOfferedWithoutPassword();
    void dropPasswordlessSaveOffer();
    QCoro::Task<QString> remove(ConnectionProfile profile);
    // Saves a copy named with " Copy" under a new id, with its own copies of the secrets.
    QCoro::Task<QString> duplicate(ConnectionProfile profile);

    // What a server profile signs in with, read from the secret store.
    struct Secrets {
        std::optional<QString> password;
        std::optional<QString> sshSecret;
    };
    QCoro::Task<Secrets> secrets(ConnectionProfile profile);

    // A grant for the profile's file; refreshes the saved profile when its file moved or its token is
    // stale. Throws, holding no grant.
    FileAccessGrant grantFor(const ConnectionProfile& profile);

    // What the store had to tell since it was last asked (an unreadable file it kept aside), if anything.
    std::optional<QString> takeStoreNote() { return std::exchange(m_storeNote, std::nullopt); }

Q_SIGNALS:
    void profilesChanged();
    void passwordlessSaveOfferChanged();

private:
    // Replaces or appends the profile by id and saves the whole list. Throws the store's error and
    // leaves the list as it was.
    void persist(const ConnectionProfile& profile);
    // Saves the list through the store, then publishes it sorted.
    void store(QList<ConnectionProfile> profiles);
    // `message` followed by the store's note, if it had one since the last message.
    QString withStoreNote(const QString& message);
    void refreshSQLiteProfile(QUuid profileID, const QString& resolvedPath,
                              std::optional<QByteArray> refreshedToken);

    std::shared_ptr<ConnectionProfilePersisting> m_profileStore;
    std::shared_ptr<ConnectionPasswordStoring> m_passwordStore;
    std::shared_ptr<FileAccessService> m_fileAccess;
    QList<ConnectionProfile> m_profiles;
    std::optional<QString> m_storeNote;
    std::optional<ConnectionProfile> m_passwordlessSaveOffer;
    // Whether the profiles store was made for lack of a data folder, as a list for the window's life.
    std::optional<QString> m_storeSetUpFailure;
};

} // namespace Tabulon
