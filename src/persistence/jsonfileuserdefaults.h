#pragma once

#include "persistence/userdefaults.h"

#include <QHash>
#include <QSet>
#include <QTimer>

namespace Tabulon {

// The user's store: one JSON file of typed entries, read once at construction and written back whole and
// atomically (a reader never sees half a file).
//
// The file is an object whose members are the keys; each member is an object with exactly one member that
// names the type and holds the value:
//   { "preferences.pageSize": { "integer": 200 }, "preferences.autoLimitSelects": { "boolean": true },
//     "windowState.lastIdentity": { "string": "..." }, "windowState.<id>": { "data": "<base64>" } }
// A missing or empty file reads as an empty store and an entry that does not match this shape is skipped.
// Only a regular file of at most maxFileBytes is read: anything else at the path (a FIFO, a device, a
// huge file, text that is not a JSON object) is renamed to "defaults.json.unreadable-<date>-<time>" at
// once, so nothing in it is lost and nothing waits for it, and takeLoadProblem() has the sentence that
// tells the user. Writes stay small because the file does: every write holds only this store's entries.
//
// Writes are gathered for a short moment and then written together, since a single change (a preference,
// a dragged divider) sets several keys at once or many in a row. sync() writes at once, and so does the
// destructor. When writing, keys that this object did not change are taken from the file as it is then,
// so a second process using the same file does not lose its own changes. A write that fails anywhere (a
// full disk) leaves the file as it was and tells the write-failure handler.
//
// Thread-safety: create, use and destroy on one thread with an event loop (the interface thread).
class JsonFileUserDefaults final : public UserDefaults {
public:
    // How long changes are gathered before they are written.
    static constexpr int writeDelayMilliseconds = 250;
    // Preferences and window layouts take a few kilobytes.
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;

    explicit JsonFileUserDefaults(QString filePath);
    ~JsonFileUserDefaults() override;
    JsonFileUserDefaults(const JsonFileUserDefaults&) = delete;
    JsonFileUserDefaults& operator=(const JsonFileUserDefaults&) = delete;

    // The user's configuration folder + "/Tabulon/defaults.json".
    static QString standardFilePath();

    const QString& filePath() const { return m_filePath; }

    std::optional<UserDefaultsValue> value(const QString& key) const override;
    void setValue(const QString& key, const UserDefaultsValue& value) override;
    void removeValue(const QString& key) override;
    QStringList keys() const override;
    void sync() override;
    std::optional<QString> takeLoadProblem() override;
    void setWriteFailureHandler(std::function<void(const QString&)> handler) override;

    // Whether changes are waiting to be written (a failed write keeps them waiting for the next try).
    bool hasPendingChanges() const { return !m_changedKeys.isEmpty(); }

private:
    void scheduleWrite();
    void setAsideUnreadableFile(const QString& problem);

    QString m_filePath;
    QHash<QString, UserDefaultsValue> m_values;
    QSet<QString> m_changedKeys;
    QTimer m_writeTimer;
    std::optional<QString> m_loadProblem;
    bool m_writesBlocked = false;
    std::function<void(const QString&)> m_writeFailureHandler;
    bool m_writeFailing = false;
};

} // namespace Tabulon
