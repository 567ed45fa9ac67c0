#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// How a server connection uses TLS. The names are libpq's; the MySQL client gets the equivalent
// settings. `prefer` takes TLS when the server offers it and checks nothing, as a client without
// settings always did.
enum class TLSMode { disable, prefer, require, verifyCA, verifyFull };

// "disable", "prefer", "require", "verify-ca", "verify-full": the stored form.
QString nameOf(TLSMode mode);
std::optional<TLSMode> tlsModeFromName(const QString& text);
// "Disable", "Prefer", "Require", "Verify CA", "Verify Full": what the pickers show.
QString displayName(TLSMode mode);
// Every mode, weakest first.
const QList<TLSMode>& allTLSModes();

// The TLS part of a server connection: the mode and the files it may need. A CA file is what the
// verifying modes check the server's certificate against (the system's CAs without one); a client
// certificate and key are for servers that ask for one.
struct TLSSettings {
    TLSMode mode = TLSMode::prefer;
    std::optional<QString> caFile;
    std::optional<QString> certificateFile;
    std::optional<QString> keyFile;

    friend bool operator==(const TLSSettings&, const TLSSettings&) = default;
};

} // namespace Tabulon
