/*
 * Defines the allowed preference values and the checks that put a default in place of anything
 * else. normalized() applies the checks to a whole record, while the setters of AppPreferences use
 * them singly, so loaded and newly set values follow one rule.
 */
#include "persistence/apppreferencevalues.h"

namespace Tabulon {

// Each list must contain its default from the header, or a normalised value would lie outside it.
const QList<qint64> AppPreferenceValues::allowedPageSizes{50, 100, 200, 500, 1000};
const QList<qint64> AppPreferenceValues::allowedQueryTimeouts{5, 10, 30, 60, 120};
const QList<qint64> AppPreferenceValues::allowedReadTimeouts{10, 30, 60, 120, 300};
const QList<qint64> AppPreferenceValues::allowedIdleTransactionMinutes{1, 2, 5, 10, 15, 30, 60};

qint64 AppPreferenceValues::normalizedPageSize(qint64 pageSize)
{
    return allowedPageSizes.contains(pageSize) ? pageSize : defaultPageSize;
}

qint64 AppPreferenceValues::normalizedQueryTimeout(qint64 seconds)
{
    return allowedQueryTimeouts.contains(seconds) ? seconds : defaultQueryTimeoutSeconds;
}

qint64 AppPreferenceValues::normalizedReadTimeout(qint64 seconds)
{
    return allowedReadTimeouts.contains(seconds) ? seconds : defaultReadTimeoutSeconds;
}

qint64 AppPreferenceValues::normalizedIdleTransaction(qint64 minutes)
{
    return allowedIdleTransactionMinutes.contains(minutes) ? minutes : defaultIdleTransactionMinutes;
}

AppPreferenceValues AppPreferenceValues::normalized() const
{
    // The order must follow the field declarations: the numbers share one type, so swapped
    // time-outs would still compile.
    return {normalizedPageSize(pageSize),
            normalizedQueryTimeout(queryTimeoutSeconds),
            autoLimitSelects,
            normalizedReadTimeout(readTimeoutSeconds),
            compactRows,
            normalizedIdleTransaction(idleTransactionMinutes),
            backupToolFolder.trimmed()};
}

} // namespace Tabulon
