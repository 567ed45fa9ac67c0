#pragma once

#include "persistence/apppreferencespersisting.h"

#include <QObject>

#include <memory>

namespace Tabulon {

// The preferences shared by every window of the process: the page size of table browsing, the time-out
// of free SQL, whether SELECT queries get an automatic row limit, and the bound on the window's own reads
// (pages, counts, catalogs).
//
// The application makes exactly one and hands the same object to every window's model and to the Settings
// window, so a change made anywhere applies everywhere. Every set writes all three values through the
// store, also when nothing changed; the ...Changed signals fire only for a real change, after the store
// holds it. Page size and time-outs are always members of their allowed lists.
//
// Thread-safety: interface thread only; asynchronous work copies the values it needs before it leaves.
class AppPreferences : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    Q_PROPERTY(qint64 queryTimeoutSeconds READ queryTimeoutSeconds WRITE setQueryTimeoutSeconds NOTIFY
                   queryTimeoutSecondsChanged)
    Q_PROPERTY(
        bool autoLimitSelects READ autoLimitSelects WRITE setAutoLimitSelects NOTIFY autoLimitSelectsChanged)
    Q_PROPERTY(qint64 readTimeoutSeconds READ readTimeoutSeconds WRITE setReadTimeoutSeconds NOTIFY
                   readTimeoutSecondsChanged)
    Q_PROPERTY(bool compactRows READ compactRows WRITE setCompactRows NOTIFY compactRowsChanged)

public:
    // Loads once from the store; writes nothing itself (the store's load may).
    explicit AppPreferences(std::shared_ptr<AppPreferencesPersisting> store, QObject* parent = nullptr);

    const std::shared_ptr<AppPreferencesPersisting>& store() const { return m_store; }

    qint64 pageSize() const { return m_storedPageSize; }
    qint64 queryTimeoutSeconds() const { return m_storedQueryTimeoutSeconds; }
    bool autoLimitSelects() const { return m_autoLimitSelects; }
    qint64 readTimeoutSeconds() const { return m_readTimeoutSeconds; }
    // The grids' row density: compact (the default) or roomy.
    bool compactRows() const { return m_compactRows; }
    qint64 idleTransactionMinutes() const { return m_idleTransactionMinutes; }
    const QString& backupToolFolder() const { return m_backupToolFolder; }
    AppPreferenceValues values() const
    {
        return {m_storedPageSize, m_storedQueryTimeoutSeconds, m_autoLimitSelects, m_readTimeoutSeconds,
                m_compactRows,    m_idleTransactionMinutes,    m_backupToolFolder};
    }

    // A value outside the allowed list is taken as the default.
    void setPageSize(qint64 pageSize);
    void setQueryTimeoutSeconds(qint64 seconds);
    void setAutoLimitSelects(bool enabled);
    void setReadTimeoutSeconds(qint64 seconds);
    void setCompactRows(bool compact);
    void setIdleTransactionMinutes(qint64 minutes);
    void setBackupToolFolder(const QString& folder);

Q_SIGNALS:
    void pageSizeChanged();
    void queryTimeoutSecondsChanged();
    void autoLimitSelectsChanged();
    void readTimeoutSecondsChanged();
    void compactRowsChanged();
    void idleTransactionMinutesChanged();
    void backupToolFolderChanged();

private:
    void persist();

    std::shared_ptr<AppPreferencesPersisting> m_store;
    qint64 m_storedPageSize = AppPreferenceValues::defaultPageSize;
    qint64 m_storedQueryTimeoutSeconds = AppPreferenceValues::defaultQueryTimeoutSeconds;
    bool m_autoLimitSelects = AppPreferenceValues::defaultAutoLimitSelects;
    qint64 m_readTimeoutSeconds = AppPreferenceValues::defaultReadTimeoutSeconds;
    bool m_compactRows = AppPreferenceValues::defaultCompactRows;
    qint64 m_idleTransactionMinutes = AppPreferenceValues::defaultIdleTransactionMinutes;
    QString m_backupToolFolder;
};

} // namespace Tabulon
