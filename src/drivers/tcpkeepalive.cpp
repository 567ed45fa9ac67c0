/*
 * Turns on keep-alive for a socket and then sets its timings one option at a time; with the
 * header's values a silent peer is given up after about 30 + 10 * 3 = 60 seconds.
 */
#include "drivers/tcpkeepalive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace Tabulon::detail {

bool enableTcpKeepAlive(int socket)
{
    const int on = 1;
    const int idle = int(TcpKeepAlive::idle.count());
    const int interval = int(TcpKeepAlive::interval.count());
    const int count = TcpKeepAlive::count;
    bool ok = setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
#ifdef TCP_KEEPIDLE
    // The call stands before "&& ok", so it still runs after an earlier option was refused.
    ok = setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) == 0 && ok;
#elif defined(TCP_KEEPALIVE)
    ok = setsockopt(socket, IPPROTO_TCP, TCP_KEEPALIVE, &idle, sizeof idle) == 0 && ok;
#endif
    ok = setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) == 0 && ok;
    ok = setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 && ok;
    return ok;
}

} // namespace Tabulon::detail
