#include "core/databasedriver.h"

namespace Tabulon {

DatabaseDriver::~DatabaseDriver() = default;

QString quotedIdentifier(const QString& identifier, QChar quote)
{
    QString inner = identifier;
    inner.replace(quote, QString(2, quote));
    return quote + inner + quote;
}

QString DatabaseDriver::quoteIdentifier(const QString& identifier) const
{
    return quotedIdentifier(identifier, QLatin1Char('"'));
}

} // namespace Tabulon
