#pragma once

#include "persistence/connectionprofilepersisting.h"

namespace Tabulon {

// Profiles kept in memory only: for a window without a data folder, and for tests. Never fails.
class InMemoryConnectionProfileStore final : public ConnectionProfilePersisting {
public:
    QList<ConnectionProfile> load() override { return profiles; }
    ConnectionProfileSaveReport save(const QList<ConnectionProfile>& newProfiles) override
    {
        profiles = newProfiles;
        return {};
    }

    QList<ConnectionProfile> profiles;
};

} // namespace Tabulon
