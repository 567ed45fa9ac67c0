// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A loopback TCP relay in front of a server that makes it look far away: every byte waits half the round
// trip on its way in each direction, a new connection costs one round trip before its first byte, and the
// relay counts the round trips it carries. A round trip is a burst from the client followed by the
// server's reply (the turn changing from client to server), plus one for each TCP handshake.

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

namespace Tabulon::Bench {

class DelayRelay {
public:
    struct Counts {
        qint64 roundTrips = 0;
        qint64 connections = 0;
        qint64 bytesToClient = 0;
        qint64 bytesToServer = 0;
        // The most round trips any one connection carried: the length of the longest chain of waits.
        qint64 busiestConnection = 0;
    };

    // Relays 127.0.0.1:port() to 127.0.0.1:`serverPort`; gives up (Bench::fail) when it cannot listen.
    DelayRelay(quint16 serverPort, std::chrono::microseconds roundTrip);
    ~DelayRelay();
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    quint16 port() const { return m_port; }
    std::chrono::microseconds roundTrip() const { return m_roundTrip; }

    // What the relay carried since the last reset (any thread).
    Counts counts() const;
    void reset();

private:
    struct Loop;
    void run();

    quint16 m_serverPort;
    quint16 m_port = 0;
    std::chrono::microseconds m_roundTrip;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;
};

} // namespace Tabulon::Bench
