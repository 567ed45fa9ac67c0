// AppModel: the server connection form (the ServerForm part); opening it goes through the one open
// sequence.

#include "core/connectionurl.h"
#include "workspace/appmodel.h"

namespace Tabulon {

bool AppModel::applyConnectionURL(const QString& text)
{
    try {
        m_serverForm.fill(ConnectionURL::parse(text));
    } catch (const ConnectionURLError& error) {
        setErrorMessage(error.description());
        return false;
    }
    return true;
}

QCoro::Task<Outcome> AppModel::openMySQL()
{
    auto opening = openServer(DatabaseKind::mysql);
    co_return co_await opening;
}

QCoro::Task<Outcome> AppModel::openPostgreSQL()
{
    auto opening = openServer(DatabaseKind::postgresql);
    co_return co_await opening;
}

} // namespace Tabulon
