// AppModel: the question about an SSH host whose key is not known yet, and opening again once the user
// trusts it.

#include "core/sshtunnelerror.h"
#include "workspace/appmodel.h"

namespace Tabulon {

bool AppModel::askAboutSSHHostKey(const std::exception_ptr& failure, OpenRequest& request)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SSHTunnelError& error) {
        if (error.kind() != SSHTunnelError::Kind::hostKeyUnknown)
            return false;
        // The repeated open starts a grant of its own, should it need one.
        request.grant.reset();
        m_sshHostKeyOpen = std::move(request);
        assign(m_sshHostKeyQuestion,
               std::optional(SSHHostKeyQuestion{error.host(), error.port(), error.fingerprint()}),
               &AppModel::sshHostKeyQuestionChanged);
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<Outcome> AppModel::acceptSSHHostKey()
{
    const std::optional<SSHHostKeyQuestion> question = m_sshHostKeyQuestion;
    std::optional<OpenRequest> request = std::exchange(m_sshHostKeyOpen, std::nullopt);
    assign(m_sshHostKeyQuestion, std::optional<SSHHostKeyQuestion>(), &AppModel::sshHostKeyQuestionChanged);
    if (!question || !request)
        co_return Outcome::done();
    // Exactly the key the user saw: a host that shows another one by now is refused.
    request->config.sshAcceptedHostKey = question->fingerprint;
    auto opening = openConnection(std::move(*request));
    co_return co_await opening;
}

void AppModel::declineSSHHostKey()
{
    m_sshHostKeyOpen.reset();
    assign(m_sshHostKeyQuestion, std::optional<SSHHostKeyQuestion>(), &AppModel::sshHostKeyQuestionChanged);
}

} // namespace Tabulon
