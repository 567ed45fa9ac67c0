// SPDX-License-Identifier: GPL-3.0-or-later
#include "delayrelay.h"

#include "benchsupport.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

namespace Tabulon::Bench {

namespace {

using Clock = std::chrono::steady_clock;

// One thread serves every socket, so a call that waited on one connection would hold up all the
// others. TCP_NODELAY keeps small writes from being held back on top of the delay the relay adds
// itself.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Bytes on their way in one direction: each chunk leaves when it is due; an empty chunk is the end of
// the stream (the reader saw it closed).
struct Flow {
    // Chunks are stamped as they are read, with the same delay added each time, so due times never
    // decrease and the front chunk is the next to leave.
    struct Chunk {
        Clock::time_point due;
        QByteArray bytes;
        bool end = false;
    };
    std::deque<Chunk> queue;
    // Bytes of the front chunk already sent, after a send that took only part of it; back to 0
    // when that chunk is popped.
    qsizetype sentOfFront = 0;
    // The reader is open while the source may still send, the writer while the destination still
    // accepts. They close at different times, since queued bytes outlive the reader.
    bool readerOpen = true;
    bool writerOpen = true;
};

// One client connection with its connection to the server. `server` stays -1 until the delayed
// connect, and `turn` tells which side was last heard from, which is what round trips are counted
// by.
struct Pair {
    int client = -1;
    int server = -1;
    Clock::time_point connectAt;      // the server side opens when the client's SYN would reach it
    Clock::time_point readClientFrom; // the client's first bytes leave once its handshake completed
    Flow toServer;
    Flow toClient;
    enum class Turn { none, client, server } turn = Turn::none;
    qint64 roundTrips = 0; // since the last reset
};

} // namespace

// Shared by the relay thread and the callers of counts() and reset(). `pairs` is a list because
// run() keeps pointers to its elements while new connections are appended; adding and erasing
// happen under the mutex, as counts() walks the list from other threads.
struct DelayRelay::Loop {
    std::mutex mutex;
    Counts counts;         // under mutex
    std::list<Pair> pairs; // relay thread; roundTrips under mutex
    std::atomic_bool stopping{false};
};

DelayRelay::DelayRelay(quint16 serverPort, std::chrono::microseconds roundTrip)
    : m_serverPort(serverPort)
    , m_roundTrip(roundTrip)
    , m_loop(std::make_unique<Loop>())
{
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free one, which getsockname reads back for port().
    address.sin_port = 0;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0)
        fail("the relay cannot listen on loopback");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    setNonBlocking(m_listener);
    if (::pipe(m_wake) != 0)
        fail("the relay cannot make its wake-up pipe");
    // Started last, because run() uses the listener, the pipe and the loop state from its first
    // round.
    m_thread = std::thread([this] { run(); });
}

DelayRelay::~DelayRelay()
{
    // The flag is set before the byte is written, so the thread finds it set when the byte wakes
    // it. Without the byte it could sleep in poll for up to about a second. The sockets are closed
    // only after the join, when nothing uses them any more.
    m_loop->stopping = true;
    const char byte = 0;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    m_thread.join();
    for (Pair& pair : m_loop->pairs) {
        for (int fd : {pair.client, pair.server}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

// The busiest figure joins closed connections, folded into the stored count as they go, with those
// still open. With 12 stored and open ones at 7 and 15 it gives 15.
DelayRelay::Counts DelayRelay::counts() const
{
    std::lock_guard guard(m_loop->mutex);
    Counts counts = m_loop->counts;
    for (const Pair& pair : m_loop->pairs)
        counts.busiestConnection = std::max(counts.busiestConnection, pair.roundTrips);
    return counts;
}

// Open connections stay open and start again from 0, without their handshake. Their turn is kept,
// so a reply to a request sent before the reset counts after it.
void DelayRelay::reset()
{
    std::lock_guard guard(m_loop->mutex);
    m_loop->counts = Counts{};
    for (Pair& pair : m_loop->pairs)
        pair.roundTrips = 0;
}

// Each round opens the server connections that are due, writes the chunks that are due and drops
// finished pairs, then sleeps in poll until a socket or the next due time needs it, and finally
// accepts and reads. Chunks read in one round are written in a later one.
void DelayRelay::run()
{
    const auto oneWay = m_roundTrip / 2;
    Loop& loop = *m_loop;
    char buffer[64 * 1024];

    // Reads what `from` has into `flow`, due half a round trip from now; false once it is closed.
    const auto readInto = [&](int from, Flow& flow, qint64& bytes) {
        for (;;) {
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got > 0) {
                flow.queue.push_back({Clock::now() + oneWay, QByteArray(buffer, got), false});
                bytes += got;
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (got < 0 && errno == EINTR)
                continue;
            // End of stream and a read error are treated alike. The end mark is queued with the
            // usual delay, so it arrives behind the bytes read before it.
            flow.queue.push_back({Clock::now() + oneWay, QByteArray(), true});
            flow.readerOpen = false;
            return false;
        }
    };
    // Writes the chunks of `flow` that are due to `to`; the time the next one is due, if any.
    const auto writeDue = [&](int to, Flow& flow, bool& blocked) -> std::optional<Clock::time_point> {
        blocked = false;
        while (!flow.queue.empty() && flow.writerOpen) {
            Flow::Chunk& chunk = flow.queue.front();
            if (chunk.due > Clock::now())
                return chunk.due;
            // Only the sending half is shut, so the opposite direction can still deliver, for
            // example a reply after the client finished sending.
            if (chunk.end) {
                ::shutdown(to, SHUT_WR);
                flow.writerOpen = false;
                flow.queue.clear();
                break;
            }
            const ssize_t sent = ::send(to, chunk.bytes.constData() + flow.sentOfFront,
                                        size_t(chunk.bytes.size() - flow.sentOfFront), MSG_NOSIGNAL);
            // The socket's buffer is full. No due time can help, so the caller is told to poll for
            // room instead.
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                blocked = true;
                return std::nullopt;
            }
            // The destination takes nothing more; what is still queued for it is dropped.
            if (sent < 0) {
                flow.writerOpen = false;
                flow.queue.clear();
                break;
            }
            // If a chunk of 65,536 bytes goes out only as far as 40,000, the next send starts at
            // offset 40,000 with 25,536 left.
            flow.sentOfFront += sent;
            if (flow.sentOfFront == chunk.bytes.size()) {
                flow.queue.pop_front();
                flow.sentOfFront = 0;
            }
        }
        return std::nullopt;
    };

    while (!loop.stopping) {
        std::vector<pollfd> polled{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        // Entry i here belongs to polled[i + 2], after the pipe and the listener, so both vectors
        // must grow together.
        std::vector<std::pair<Pair*, bool>> owners; // for each polled socket: its pair, and whether client
        Clock::time_point next = Clock::now() + std::chrono::seconds(1);
        const auto consider = [&](std::optional<Clock::time_point> due) {
            if (due)
                next = std::min(next, *due);
        };

        for (auto it = loop.pairs.begin(); it != loop.pairs.end();) {
            Pair& pair = *it;
            if (pair.server < 0 && Clock::now() >= pair.connectAt) {
                pair.server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(m_serverPort);
                if (::connect(pair.server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    ::close(pair.server);
                    pair.server = -1;
                    // A refused connect reaches the client as a closed stream. The mark is due at
                    // once, so the write below shuts the client's side and `done` removes the pair
                    // in this same pass, before another connect could be tried.
                    pair.toClient.queue.push_back({Clock::now(), QByteArray(), true});
                    pair.toServer.readerOpen = false;
                    pair.toClient.readerOpen = false;
                } else {
                    setNonBlocking(pair.server);
                }
            }
            if (pair.server < 0 && pair.toServer.readerOpen)
                consider(pair.connectAt);
            bool blockedToServer = false;
            bool blockedToClient = false;
            if (pair.server >= 0)
                consider(writeDue(pair.server, pair.toServer, blockedToServer));
            consider(writeDue(pair.client, pair.toClient, blockedToClient));
            // A pair goes only when neither side has more to say and what was queued has been
            // delivered or given up. A half-closed connection therefore lives on.
            const bool done = !pair.toClient.writerOpen && (!pair.toServer.writerOpen || pair.server < 0) &&
                              !pair.toServer.readerOpen && !pair.toClient.readerOpen;
            const bool gone = !pair.toClient.writerOpen && !pair.toServer.readerOpen;
            if (done || (gone && pair.toServer.queue.empty() && !pair.toClient.readerOpen)) {
                ::close(pair.client);
                if (pair.server >= 0)
                    ::close(pair.server);
                std::lock_guard guard(loop.mutex);
                // The tally must be folded in before the pair is erased, or the busiest connection
                // would be forgotten on closing.
                loop.counts.busiestConnection = std::max(loop.counts.busiestConnection, pair.roundTrips);
                it = loop.pairs.erase(it);
                continue;
            }
            // Until the handshake's time is up the client isn't polled for reading: bytes already
            // waiting would end every poll at once.
            const bool clientReadable = pair.toServer.readerOpen && Clock::now() >= pair.readClientFrom;
            if (!clientReadable && pair.toServer.readerOpen)
                consider(pair.readClientFrom);
            // Room to write is asked for only after a blocked send. A socket nearly always has
            // room, and asking regardless would turn the loop without pause.
            const short clientEvents = short((clientReadable ? POLLIN : 0) | (blockedToClient ? POLLOUT : 0));
            if (clientEvents) {
                polled.push_back({pair.client, clientEvents, 0});
                owners.push_back({&pair, true});
            }
            if (pair.server >= 0) {
                const short serverEvents =
                    short((pair.toClient.readerOpen ? POLLIN : 0) | (blockedToServer ? POLLOUT : 0));
                if (serverEvents) {
                    polled.push_back({pair.server, serverEvents, 0});
                    owners.push_back({&pair, false});
                }
            }
            ++it;
        }

        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        // Rounded up, so a chunk is never polled for a moment before it is due.
        const int timeout = int(std::max<std::int64_t>(wait.count() + 1, 0));
        if (::poll(polled.data(), nfds_t(polled.size()), timeout) < 0 && errno != EINTR)
            fail("the relay's poll failed");
        if (polled[0].revents & POLLIN)
            continue; // stopping

        if (polled[1].revents & POLLIN) {
            for (;;) {
                const int client = ::accept(m_listener, nullptr, nullptr);
                if (client < 0)
                    break;
                setNonBlocking(client);
                Pair pair;
                pair.client = client;
                // At a 20 ms round trip the server side opens at 10 and the client's first bytes
                // are read at 20. They reach the server at 30 and an immediate reply is back at
                // 40, two round trips, which is what the counters then say.
                pair.connectAt = Clock::now() + oneWay;
                pair.readClientFrom = Clock::now() + m_roundTrip;
                // The handshake is a round trip of its own before the client may speak.
                pair.roundTrips = 1;
                std::lock_guard guard(loop.mutex);
                loop.pairs.push_back(pair);
                ++loop.counts.connections;
                ++loop.counts.roundTrips;
            }
        }

        for (std::size_t index = 0; index < owners.size(); ++index) {
            const pollfd& entry = polled[index + 2];
            Pair& pair = *owners[index].first;
            const bool isClient = owners[index].second;
            // Hang-ups and errors go to the read, which turns them into an end mark. An entry that
            // only has room to write needs nothing here, as the next round writes first.
            if (!(entry.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (isClient && pair.toServer.readerOpen) {
                qint64 bytes = 0;
                readInto(pair.client, pair.toServer, bytes);
                std::lock_guard guard(loop.mutex);
                loop.counts.bytesToServer += bytes;
                if (bytes > 0)
                    pair.turn = Pair::Turn::client;
            } else if (!isClient && pair.toClient.readerOpen) {
                qint64 bytes = 0;
                readInto(pair.server, pair.toClient, bytes);
                std::lock_guard guard(loop.mutex);
                loop.counts.bytesToClient += bytes;
                if (bytes > 0) {
                    // Only the first reply after a client's burst counts. Three client reads
                    // answered by four server reads are one round trip, because the turn changes
                    // from client to server once.
                    if (pair.turn == Pair::Turn::client) {
                        ++pair.roundTrips;
                        ++loop.counts.roundTrips;
                    }
                    pair.turn = Pair::Turn::server;
                }
            }
        }
    }
}

} // namespace Tabulon::Bench
