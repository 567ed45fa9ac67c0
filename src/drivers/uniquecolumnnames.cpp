/*
 * Renames repeated column names in a single pass that keeps their order and number, testing each
 * candidate against the original names and those already given out.
 */
#include "drivers/uniquecolumnnames.h"

#include <QHashFunctions>

#include <QHash>
#include <QSet>

namespace Tabulon {

QStringList uniqueColumnNames(const QStringList& names)
{
    // Compared exactly, as the result's rows key their values.
    QSet<QString> own;
    // Collected before the pass so that a suffix also avoids names further on.
    for (const QString& name : names)
        own.insert(name);
    QSet<QString> used;
    QHash<QString, int> nextSuffix;
    QStringList unique;
    unique.reserve(names.size());
    for (const QString& name : names) {
        const QString key = name;
        if (!used.contains(key)) {
            used.insert(key);
            unique.append(name);
            continue;
        }
        int suffix = nextSuffix.value(key, 2);
        QString candidate;
        for (;; ++suffix) {
            candidate = name + QLatin1Char('_') + QString::number(suffix);
            const QString candidateKey = candidate;
            if (!own.contains(candidateKey) && !used.contains(candidateKey))
                break;
        }
        // Kept per name, so a third id starts at 3 instead of trying id_2 again.
        nextSuffix.insert(key, suffix + 1);
        used.insert(candidate);
        unique.append(candidate);
    }
    return unique;
}

} // namespace Tabulon
