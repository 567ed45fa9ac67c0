#include "workspace/sideconnection.h"

namespace Tabulon {

SideConnection::SideConnection(std::unique_ptr<DatabaseDriver> driver, ConnectionConfig config)
    : m_driver(std::move(driver))
    , m_config(std::move(config))
{}

SideConnection::~SideConnection()
{
    m_worker.post([this] { forgetConnection(); });
}

void SideConnection::cancel(quint64 ticket)
{
    if (ticket == 0)
        return;
    std::lock_guard guard(m_mutex);
    m_cancelledUpTo = std::max(m_cancelledUpTo, ticket);
    // The job may be connecting or about to begin its statement: the cancel must hold until it does.
    if (m_running != 0 && m_running <= ticket)
        m_driver->cancelStartingQuery();
}

void SideConnection::enter(quint64 ticket)
{
    std::lock_guard guard(m_mutex);
    if (ticket != 0 && ticket <= m_cancelledUpTo)
        throw DatabaseError::queryCancelled();
    m_running = ticket;
}

void SideConnection::leave()
{
    bool cancelled = false;
    {
        std::lock_guard guard(m_mutex);
        cancelled = m_running != 0 && m_running <= m_cancelledUpTo;
        m_running = 0;
    }
    // A cancel that came as the job ended may still be pending in the driver; the next job starts on a
    // fresh connection instead of finding its first statement stopped.
    if (cancelled) {
        try {
            forgetConnection();
        } catch (...) {
            m_connected = false;
        }
    }
}

void SideConnection::ensureConnected()
{
    if (m_connected)
        return;
    m_driver->connect(m_config);
    m_connected = true;
}

void SideConnection::forgetConnection()
{
    m_connected = false;
    m_driver->disconnect();
}

} // namespace Tabulon
