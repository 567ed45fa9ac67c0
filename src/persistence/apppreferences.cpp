/*
 * Holds the shared preferences in memory between one load and many saves. The constructor fills
 * the fields from the store, and each setter hands Observable::assign its field, the new value,
 * the change signal and a callback that saves; numbers and the folder are normalised on the way
 * in. That callback ends in persist(), which writes the full record and not just the preference
 * being set.
 */
#include "persistence/apppreferences.h"

#include "persistence/observable.h"

namespace Tabulon {

AppPreferences::AppPreferences(std::shared_ptr<AppPreferencesPersisting> store, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
{
    // Normalised again in case a store hands back what it was given without checking.
    const AppPreferenceValues loaded = m_store->load().normalized();
    // Plain assignments, not the setters: filling the fields emits no change signal and saves
    // nothing.
    m_storedPageSize = loaded.pageSize;
    m_storedQueryTimeoutSeconds = loaded.queryTimeoutSeconds;
    m_autoLimitSelects = loaded.autoLimitSelects;
    m_readTimeoutSeconds = loaded.readTimeoutSeconds;
    m_compactRows = loaded.compactRows;
    m_idleTransactionMinutes = loaded.idleTransactionMinutes;
    m_backupToolFolder = loaded.backupToolFolder;
}

void AppPreferences::setBackupToolFolder(const QString& folder)
{
    // Trimmed as normalized() trims it, so a folder of blanks becomes empty, which stands for the
    // PATH.
    Observable::assign(this, m_backupToolFolder, folder.trimmed(), &AppPreferences::backupToolFolderChanged,
                       [this] { persist(); });
}

void AppPreferences::setIdleTransactionMinutes(qint64 minutes)
{
    Observable::assign(this, m_idleTransactionMinutes,
                       AppPreferenceValues::normalizedIdleTransaction(minutes),
                       &AppPreferences::idleTransactionMinutesChanged, [this] { persist(); });
}

void AppPreferences::setPageSize(qint64 pageSize)
{
    // A page size of 75 reaches the field as 200.
    Observable::assign(this, m_storedPageSize, AppPreferenceValues::normalizedPageSize(pageSize),
                       &AppPreferences::pageSizeChanged, [this] { persist(); });
}

void AppPreferences::setQueryTimeoutSeconds(qint64 seconds)
{
    Observable::assign(this, m_storedQueryTimeoutSeconds,
                       AppPreferenceValues::normalizedQueryTimeout(seconds),
                       &AppPreferences::queryTimeoutSecondsChanged, [this] { persist(); });
}

void AppPreferences::setAutoLimitSelects(bool enabled)
{
    Observable::assign(this, m_autoLimitSelects, enabled, &AppPreferences::autoLimitSelectsChanged,
                       [this] { persist(); });
}

void AppPreferences::setReadTimeoutSeconds(qint64 seconds)
{
    Observable::assign(this, m_readTimeoutSeconds, AppPreferenceValues::normalizedReadTimeout(seconds),
                       &AppPreferences::readTimeoutSecondsChanged, [this] { persist(); });
}

void AppPreferences::setCompactRows(bool compact)
{
    Observable::assign(this, m_compactRows, compact, &AppPreferences::compactRowsChanged,
                       [this] { persist(); });
}

void AppPreferences::persist()
{
    // values() reads the fields at the moment of the call, so the changed field must already hold
    // its new value.
    m_store->save(values());
}

} // namespace Tabulon
