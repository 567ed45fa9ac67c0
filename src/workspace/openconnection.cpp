#include "workspace/openconnection.h"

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
    if (m_kind != opened.config.kind) {
        m_kind = opened.config.kind;
        Q_EMIT kindChanged();
    }
    if (m_profile != opened.profile) {
        m_profile = std::move(opened.profile);
        Q_EMIT profileChanged();
    }
    m_config = std::move(opened.config); // a config has identity but no equality: always notify
    Q_EMIT configChanged();
    if (opened.grant) {
        // Two opens that overlap both end here; the grant of the one that finished first ends as it is
        // replaced, so it is not kept forever.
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
    if (m_location != location) {
        m_location = location;
        Q_EMIT locationChanged();
    }
    if (m_name != name) {
        m_name = name;
        Q_EMIT nameChanged();
    }
}

void OpenConnection::forget()
{
    release();
    if (m_profile) {
        m_profile.reset();
        Q_EMIT profileChanged();
    }
    setNames(unnamed, QString());
}

} // namespace Tabulon
