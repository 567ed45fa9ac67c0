#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

namespace Tabulon {

// The shared preferences as one plain value, as they cross the storage boundary.
struct AppPreferenceValues {
    static constexpr qint64 defaultPageSize = 200;
    static constexpr qint64 defaultQueryTimeoutSeconds = 30;
    static constexpr bool defaultAutoLimitSelects = true;
    static constexpr qint64 defaultReadTimeoutSeconds = 30;
    // Compact grid rows, about as high as a line of text: the desktop's own lists and tables are this
    // dense, and a screen shows half again as many rows as with the roomy ones.
    static constexpr bool defaultCompactRows = true;
    static constexpr qint64 defaultIdleTransactionMinutes = 5;

    // The only values a preference may hold, in the order the Settings window lists them.
    static const QList<qint64> allowedPageSizes;
    static const QList<qint64> allowedQueryTimeouts;
    static const QList<qint64> allowedReadTimeouts;
    static const QList<qint64> allowedIdleTransactionMinutes;

    qint64 pageSize = defaultPageSize;
    qint64 queryTimeoutSeconds = defaultQueryTimeoutSeconds;
    bool autoLimitSelects = defaultAutoLimitSelects;
    // How long a page load, a count or a catalog read may wait for the database before the window gives up
    // on the session and offers Reconnect.
    qint64 readTimeoutSeconds = defaultReadTimeoutSeconds;
    bool compactRows = defaultCompactRows;
    // How long the user's open transaction may sit without a statement before the SQL workspace points it
    // out: it holds locks that block other users.
    qint64 idleTransactionMinutes = defaultIdleTransactionMinutes;
    // The folder Back Up and Restore take the databases' tools from; empty for the PATH.
    QString backupToolFolder = {};

    // A value outside its list becomes the default, never the nearest allowed value: a page size of 75 is
    // an error to recover from, not a request for 50 or 100.
    static qint64 normalizedPageSize(qint64 pageSize);
    static qint64 normalizedQueryTimeout(qint64 seconds);
    static qint64 normalizedReadTimeout(qint64 seconds);
    static qint64 normalizedIdleTransaction(qint64 minutes);
    AppPreferenceValues normalized() const;

    friend bool operator==(const AppPreferenceValues&, const AppPreferenceValues&) = default;
};

inline size_t qHash(const AppPreferenceValues& values, size_t seed = 0)
{
    return qHashMulti(seed, values.pageSize, values.queryTimeoutSeconds, values.autoLimitSelects,
                      values.readTimeoutSeconds, values.compactRows, values.idleTransactionMinutes,
                      values.backupToolFolder);
}

} // namespace Tabulon
