#pragma once

#include <chrono>

namespace Tabulon::detail {

// TCP keep-alives on every server connection, so a peer that vanished without closing (a dropped
// network, a frozen host) ends a wait after about idle + interval * count instead of the system's two
// hours, and a firewall does not drop an idle session.
struct TcpKeepAlive {
    static constexpr std::chrono::seconds idle{30};
    static constexpr std::chrono::seconds interval{10};
    static constexpr int count = 3;
};

// Turns keep-alives on for a connected TCP socket; false when the system refused an option (a socket
// that is not TCP, say).
bool enableTcpKeepAlive(int socket);

} // namespace Tabulon::detail
