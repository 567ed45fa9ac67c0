#include "workspace/sideconnection.h"

namespace Tabulon {

SideConnection::SideConnection(std::unique_ptr<DatabaseDriver> driver, ConnectionConfig config)
    : m_state(std::make_shared<State>(std::move(driver), std::move(config)))
{}

SideConnection::~SideConnection()
{
    m_worker.post([state = m_state] { state->forgetConnection(); });
    // A job held up by a server that no longer answers must not hold up the window that let it go.
    m_worker.abandonWhenBusy();
}

void SideConnection::cancel(quint64 ticket)
{
    if (ticket == 0)
        return;
    std::lock_guard guard(m_state->mutex);
    m_state->cancelledUpTo = std::max(m_state->cancelledUpTo, ticket);
    // The job may be connecting or about to begin its statement: the cancel must hold until it does.
    if (m_state->running != 0 && m_state->running <= ticket)
        m_state->driver->cancelStartingQuery();
}

void SideConnection::State::enter(quint64 ticket)
{
    std::lock_guard guard(mutex);
    if (ticket != 0 && ticket <= cancelledUpTo)
        throw DatabaseError::queryCancelled();
    running = ticket;
}

bool SideConnection::State::isCancelled(quint64 ticket)
{
    std::lock_guard guard(mutex);
    return ticket != 0 && ticket <= cancelledUpTo;
}

void SideConnection::State::leave()
{
    bool cancelled = false;
    {
        std::lock_guard guard(mutex);
        cancelled = running != 0 && running <= cancelledUpTo;
        running = 0;
    }
    // A cancel that came as the job ended may still be pending in the driver; the next job starts on a
    // fresh connection instead of finding its first statement stopped.
    if (cancelled) {
        try {
            forgetConnection();
        } catch (...) {
            connected = false;
        }
    }
}

void SideConnection::State::ensureConnected()
{
    if (connected)
        return;
    driver->connect(config);
    connected = true;
}

void SideConnection::State::forgetConnection()
{
    connected = false;
    driver->disconnect();
}

} // namespace Tabulon
