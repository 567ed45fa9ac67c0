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
    if (m_running != 0 && m_running <= ticket)
        m_driver->cancelCurrentQuery();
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
    std::lock_guard guard(m_mutex);
    m_running = 0;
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
