#include "workspace/openconnection.h"

#include "workspace/assignnotifying.h"
#include "workspace/connectionsession.h"

namespace Tabulon {

OpenConnection::~OpenConnection()
{
    // A closed window stops its statement on the server and lets its session go at once; the session's
    // worker finishes alone if the server is slow to answer.
    if (m_session)
        m_session->abandon();
}

void OpenConnection::adopt(Opened opened)
{
    release();
    m_session = std::move(opened.session);
    Q_EMIT sessionChanged();
    assignNotifying(*this, m_kind, std::optional(opened.config.kind), &OpenConnection::kindChanged);
    assignNotifying(*this, m_profile, std::move(opened.profile), &OpenConnection::profileChanged);
    m_config = std::move(opened.config); // a config has identity but no equality: always notify
    Q_EMIT configChanged();
    if (opened.grant) {
        m_grant = std::move(opened.grant);
        Q_EMIT grantChanged();
    }
    setNames(opened.name, opened.location);
}

void OpenConnection::release()
{
    if (m_session) {
        // The session stops what it runs and closes behind our back: a stuck server holds up nobody.
        m_session->abandon();
        m_session.reset();
        Q_EMIT sessionChanged();
    }
    if (m_grant) {
        m_grant.reset();
        Q_EMIT grantChanged();
    }
}

void OpenConnection::setNames(const QString& name, const QString& location)
{
    assignNotifying(*this, m_location, location, &OpenConnection::locationChanged);
    assignNotifying(*this, m_name, name, &OpenConnection::nameChanged);
}

void OpenConnection::forget()
{
    release();
    assignNotifying(*this, m_profile, std::optional<ConnectionProfile>(), &OpenConnection::profileChanged);
    setNames(unnamed, QString());
}

} // namespace Tabulon
