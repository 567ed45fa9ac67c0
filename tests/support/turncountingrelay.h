// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A loopback relay between a client and a server that counts round trips: a turn begins each time the
// client sends after the server last answered. A client that sends several statements before it reads
// an answer takes one turn for all of them.

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Tabulon::Testing {

class TurnCountingRelay {
public:
    // Listens on a free loopback port and relays its one client to `host`:`port` (an IPv4 address).
    TurnCountingRelay(const QString& host, quint16 port)
        : m_targetHost(host.toStdString())
        , m_targetPort(port)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the relay could not listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { relay(); });
    }

    ~TurnCountingRelay()
    {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    TurnCountingRelay(const TurnCountingRelay&) = delete;
    TurnCountingRelay& operator=(const TurnCountingRelay&) = delete;

    quint16 port() const { return m_port; }

    // Turns taken so far.
    int turns() const
    {
        std::lock_guard lock(m_mutex);
        return m_turns;
    }

private:
    void relay()
    {
        pollfd waiting{m_listener, POLLIN, 0};
        while (!m_stopping && ::poll(&waiting, 1, 100) == 0) {
        }
        if (m_stopping)
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(m_targetPort);
        ::inet_pton(AF_INET, m_targetHost.c_str(), &target.sin_addr);
        if (::connect(server, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        bool serverSpoke = true; // the client's first words begin a turn
        char buffer[65536];
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        while (!m_stopping) {
            if (::poll(ends, 2, 100) <= 0)
                continue;
            bool closed = false;
            for (int side = 0; side < 2; ++side) {
                if (!(ends[side].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t got = ::read(ends[side].fd, buffer, sizeof buffer);
                if (got <= 0) {
                    closed = true;
                    break;
                }
                {
                    std::lock_guard lock(m_mutex);
                    if (side == 0 && serverSpoke)
                        ++m_turns;
                    serverSpoke = side == 1;
                }
                for (ssize_t sent = 0; sent < got;) {
                    const ssize_t wrote = ::write(ends[1 - side].fd, buffer + sent, size_t(got - sent));
                    if (wrote <= 0) {
                        closed = true;
                        break;
                    }
                    sent += wrote;
                }
            }
            if (closed)
                break;
        }
        ::close(client);
        ::close(server);
    }

    std::string m_targetHost;
    quint16 m_targetPort;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic_bool m_stopping{false};
    mutable std::mutex m_mutex;
    int m_turns = 0;
    std::thread m_thread;
};

} // namespace Tabulon::Testing
