#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// Which of a PostgreSQL connection's hosts libpq settles on when the host field lists several: its
// target_session_attrs, by libpq's names.
enum class TargetSession { any, readWrite, readOnly, primary, standby, preferStandby };

// "any", "read-write", "read-only", "primary", "standby", "prefer-standby": libpq's and the stored form.
QString nameOf(TargetSession target);
std::optional<TargetSession> targetSessionFromName(const QString& text);
// "Primary", "Any", "Prefer standby" for the three the form offers; libpq's name for the others.
QString displayName(TargetSession target);
// What the form offers, in its order.
const QList<TargetSession>& offeredTargetSessions();

// One entry of a server host field that lists hosts as libpq does: "a,b:5433,[::1]:6432". An entry
// without a port takes the connection's port.
struct ServerHost {
    QString host;
    std::optional<int> port;

    friend bool operator==(const ServerHost&, const ServerHost&) = default;
};

// The hosts a host field names, trimmed, empty entries dropped. An entry's port follows its host after
// a colon; a bare IPv6 address (more than one colon, no brackets) is a host alone. Nothing when a port
// is not a port number.
std::optional<QList<ServerHost>> parsedServerHosts(const QString& field);

} // namespace Tabulon
