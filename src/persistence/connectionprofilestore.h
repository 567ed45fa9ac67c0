#pragma once

#include "persistence/connectionprofilepersisting.h"

#include <QString>

#include <optional>

namespace Tabulon {

// The saved connections in one JSON file (see ConnectionProfileFile for its form), by default
// "Tabulon/connections.json" in the user's data folder.
//
// Only a regular file of at most maxFileBytes is read; anything else at the path counts as a file that
// cannot be read. Two profiles with the same id (a file edited by hand, say) would share one password and
// vanish together on a delete, so a load gives every later one a fresh id and writes the file back.
//
// Saves write the whole file atomically: a reader, or a crash, sees the old file or the new one, never
// half of one. A file that exists but cannot be read is never lost: the first save after such a load
// first renames it to "connections.json.unreadable-<date>-<time>" beside it, and the first save that
// succeeds reports that name.
//
// Thread-safety: use on one thread (the interface thread).
class ConnectionProfileStore final : public ConnectionProfilePersisting {
public:
    static inline const QString folderName = QStringLiteral("Tabulon");
    static inline const QString fileName = QStringLiteral("connections.json");
    // Some 300,000 profiles, at about 200 bytes each.
    static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

    // With no path, the default location; throws ConnectionProfileStoreError::applicationSupportUnavailable
    // when the platform names no data folder. Nothing is created here.
    explicit ConnectionProfileStore(std::optional<QString> filePath = std::nullopt);
    // The store of "connections.json" inside `folder`.
    static ConnectionProfileStore inFolder(const QString& folder);
    // The user's data folder + "/Tabulon/connections.json", or nothing when there is no data folder.
    static std::optional<QString> defaultFilePath();

    const QString& filePath() const { return m_filePath; }

    // No file gives an empty list. Throws ConnectionProfileFileError when the file cannot be read or
    // decoded.
    QList<ConnectionProfile> load() override;
    // Creates the folder when needed. Throws ConnectionProfileFileError when the folder cannot be made, an
    // unreadable earlier file cannot be set aside, or the file cannot be written.
    ConnectionProfileSaveReport save(const QList<ConnectionProfile>& profiles) override;

private:
    // Gives every profile whose id an earlier one has a fresh id; whether it changed any.
    static bool withUniqueIDs(QList<ConnectionProfile>& profiles);
    // Renames the file that the last load could not read, so the save does not replace it.
    std::optional<QString> keepUnreadableFile();

    QString m_filePath;
    bool m_mustKeepUnreadableFile = false;
    // Where the unreadable file went, until a save that succeeds has reported it.
    std::optional<QString> m_keptUnreadableFile;
};

} // namespace Tabulon
