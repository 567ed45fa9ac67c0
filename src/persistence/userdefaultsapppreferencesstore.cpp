/*
 * Copies the preferences between a plain struct and separately typed keys of a shared key-value
 * store, keeping no copy here, so each load reads the store afresh. Both directions pass through
 * normalized(), and load() ends by calling save().
 */
#include "persistence/userdefaultsapppreferencesstore.h"

namespace Tabulon {

UserDefaultsAppPreferencesStore::UserDefaultsAppPreferencesStore(std::shared_ptr<UserDefaults> defaults)
    : m_defaults(std::move(defaults))
{}

AppPreferenceValues UserDefaultsAppPreferencesStore::load()
{
    // Only values stored with their own type count: a page size kept as the text "500" is not a page size.
    AppPreferenceValues values;
    // A missing key and a mistyped one both come back as nullopt, so each falls back alone and
    // leaves the other preferences as stored.
    values.pageSize = m_defaults->integer(pageSizeKey).value_or(AppPreferenceValues::defaultPageSize);
    values.queryTimeoutSeconds =
        m_defaults->integer(queryTimeoutSecondsKey).value_or(AppPreferenceValues::defaultQueryTimeoutSeconds);
    values.autoLimitSelects =
        m_defaults->boolean(autoLimitSelectsKey).value_or(AppPreferenceValues::defaultAutoLimitSelects);
    values.readTimeoutSeconds =
        m_defaults->integer(readTimeoutSecondsKey).value_or(AppPreferenceValues::defaultReadTimeoutSeconds);
    values.compactRows =
        m_defaults->boolean(compactRowsKey).value_or(AppPreferenceValues::defaultCompactRows);
    values.idleTransactionMinutes = m_defaults->integer(idleTransactionMinutesKey)
                                        .value_or(AppPreferenceValues::defaultIdleTransactionMinutes);
    values.backupToolFolder = m_defaults->string(backupToolFolderKey).value_or(QString());
    // The readers above check only the type; disallowed values are replaced here, before the
    // result is stored and returned.
    values = values.normalized();
    save(values);
    return values;
}

void UserDefaultsAppPreferencesStore::save(const AppPreferenceValues& values)
{
    // The caller's struct stays unchanged, so it can differ from what is stored until the next
    // load.
    const AppPreferenceValues normalized = values.normalized();
    // Each setter must match the reader load() uses for that key, or the next load takes the
    // default and overwrites the saved value.
    m_defaults->setInteger(pageSizeKey, normalized.pageSize);
    m_defaults->setInteger(queryTimeoutSecondsKey, normalized.queryTimeoutSeconds);
    m_defaults->setBoolean(autoLimitSelectsKey, normalized.autoLimitSelects);
    m_defaults->setInteger(readTimeoutSecondsKey, normalized.readTimeoutSeconds);
    m_defaults->setBoolean(compactRowsKey, normalized.compactRows);
    m_defaults->setInteger(idleTransactionMinutesKey, normalized.idleTransactionMinutes);
    m_defaults->setString(backupToolFolderKey, normalized.backupToolFolder);
}

} // namespace Tabulon
