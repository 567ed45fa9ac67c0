#pragma once

#include "persistence/connectionprofile.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// What a save has to tell beyond success.
struct ConnectionProfileSaveReport {
    // Where an earlier file that could not be read was kept before this save replaced it.
    std::optional<QString> keptUnreadableFile;

    friend bool operator==(const ConnectionProfileSaveReport&, const ConnectionProfileSaveReport&) = default;
};

// Where the saved connections live. Used on the interface thread only; both operations are synchronous.
class ConnectionProfilePersisting {
public:
    virtual ~ConnectionProfilePersisting() = default;
    // The stored profiles in stored order; throws when they cannot be read.
    virtual QList<ConnectionProfile> load() = 0;
    // Replaces the whole stored list; throws when it cannot be written, leaving what was stored.
    virtual ConnectionProfileSaveReport save(const QList<ConnectionProfile>& profiles) = 0;
};

} // namespace Tabulon
