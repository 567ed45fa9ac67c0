#include "core/counttext.h"

#include <QLocale>

namespace Tabulon {

QString countText(qint64 count, const QString& singular, const QString& plural)
{
    return QLocale().toString(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

QString rowCountText(qint64 count)
{
    return countText(count, QStringLiteral("row"), QStringLiteral("rows"));
}

} // namespace Tabulon
