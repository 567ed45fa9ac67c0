/*
 * Maps each TLS mode to a stored name and a picker label, and reads a stored name back by trying
 * nameOf() on the modes of allTLSModes() in turn.
 */
#include "core/tlssettings.h"

namespace Tabulon {

QString nameOf(TLSMode mode)
{
    switch (mode) {
    case TLSMode::disable:
        return QStringLiteral("disable");
    case TLSMode::prefer:
        return QStringLiteral("prefer");
    case TLSMode::require:
        return QStringLiteral("require");
    case TLSMode::verifyCA:
        return QStringLiteral("verify-ca");
    case TLSMode::verifyFull:
        return QStringLiteral("verify-full");
    }
    // Reached only by a value that is none of the enumerators, which then reads as prefer, like
    // the default in TLSSettings.
    return QStringLiteral("prefer");
}

std::optional<TLSMode> tlsModeFromName(const QString& text)
{
    // The match is exact, case included: "verify-ca" is found, "Verify CA" and empty text are not.
    // A mode absent from this list could be stored but not read back.
    for (TLSMode mode : allTLSModes()) {
        if (nameOf(mode) == text)
            return mode;
    }
    return std::nullopt;
}

QString displayName(TLSMode mode)
{
    switch (mode) {
    case TLSMode::disable:
        return QStringLiteral("Disable");
    case TLSMode::prefer:
        return QStringLiteral("Prefer");
    case TLSMode::require:
        return QStringLiteral("Require");
    case TLSMode::verifyCA:
        return QStringLiteral("Verify CA");
    case TLSMode::verifyFull:
        return QStringLiteral("Verify Full");
    }
    return QStringLiteral("Prefer");
}

const QList<TLSMode>& allTLSModes()
{
    static const QList<TLSMode> modes{TLSMode::disable, TLSMode::prefer, TLSMode::require, TLSMode::verifyCA,
                                      TLSMode::verifyFull};
    return modes;
}

} // namespace Tabulon
