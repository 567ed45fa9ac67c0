/*
 * Reads back the TCP keep-alive settings that the kernel holds for a live connection of this
 * process, so a test can check what reached the socket without access to the driver's own
 * descriptor. It relies on Linux's /proc.
 */
#pragma once

#include <QDir>
#include <QFile>

#include <optional>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace Tabulon::Testing {

// The keep-alive options of this process's TCP connection to `port` on the loopback, found among its
// open descriptors; nothing when it has none.
struct KeepAlive {
    int enabled = 0;
    int idleSeconds = 0;
    int intervalSeconds = 0;
    int count = 0;
};

inline std::optional<KeepAlive> keepAliveOfConnectionTo(quint16 port)
{
    // Links to sockets have targets such as socket:[123], which don't exist on disk; QDir lists
    // such links under System, not under Files.
    const QStringList descriptors =
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files);
    for (const QString& name : descriptors) {
        bool number = false;
        const int fd = name.toInt(&number);
        if (!number)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        // Fails for files, pipes and listening sockets, which have no peer.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            continue;
        // Stays 0 for other families, such as Unix sockets.
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
        if (peerPort != port)
            continue;
        KeepAlive options;
        // getsockopt writes the length it returned into size, so it is set again before each call.
        socklen_t size = sizeof(int);
        ::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &options.enabled, &size);
        size = sizeof(int);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &options.idleSeconds, &size);
        size = sizeof(int);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &options.intervalSeconds, &size);
        size = sizeof(int);
        ::getsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &options.count, &size);
        return options;
    }
    return std::nullopt;
}

} // namespace Tabulon::Testing
