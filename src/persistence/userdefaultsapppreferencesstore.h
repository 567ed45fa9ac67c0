#pragma once

#include "persistence/apppreferencespersisting.h"
#include "persistence/userdefaults.h"

#include <QString>

#include <memory>

namespace Tabulon {

// Keeps the preferences under three typed keys of the user's store.
//
// A load normalises what it finds (missing, mistyped or disallowed values become the defaults) and writes
// the result back, so after any load the three keys exist and hold valid values.
class UserDefaultsAppPreferencesStore final : public AppPreferencesPersisting {
public:
    static inline const QString pageSizeKey = QStringLiteral("preferences.pageSize");
    static inline const QString queryTimeoutSecondsKey = QStringLiteral("preferences.queryTimeoutSeconds");
    static inline const QString readTimeoutSecondsKey = QStringLiteral("preferences.readTimeoutSeconds");
    static inline const QString backupToolFolderKey = QStringLiteral("preferences.backupToolFolder");
    static inline const QString idleTransactionMinutesKey =
        QStringLiteral("preferences.idleTransactionMinutes");
    static inline const QString autoLimitSelectsKey = QStringLiteral("preferences.autoLimitSelects");
    static inline const QString compactRowsKey = QStringLiteral("preferences.compactRows");

    explicit UserDefaultsAppPreferencesStore(std::shared_ptr<UserDefaults> defaults);

    const std::shared_ptr<UserDefaults>& defaults() const { return m_defaults; }

    AppPreferenceValues load() override;
    void save(const AppPreferenceValues& values) override;

private:
    std::shared_ptr<UserDefaults> m_defaults;
};

} // namespace Tabulon
