// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/effectpreview.h"

#include "core/counttext.h"
#include "core/databaseerror.h"
#include "workspace/connectionsession.h"
#include "workspace/openconnection.h"

#include <QPointer>

namespace Tabulon {

EffectPreview::EffectPreview(const OpenConnection& connection, QObject* parent)
    : QObject(parent)
    , m_connection(connection)
{
    m_timeout.setSingleShot(true);
}

QCoro::Task<EffectPreview::Outcome> EffectPreview::run(QString statement, std::chrono::seconds limit,
                                                       std::function<void()> timedOut)
{
    QPointer<EffectPreview> self(this);
    const std::shared_ptr<ConnectionSession> session = m_connection.session();
    if (!session)
        co_return Outcome{std::nullopt, std::make_exception_ptr(DatabaseError::notConnected())};
    // Tested and set with no co_await in between, so on the one interface thread two calls cannot
    // both get past this.
    if (m_running)
        co_return Outcome{std::nullopt, std::make_exception_ptr(DatabaseError::queryFailed(QStringLiteral(
                                            "A preview of a statement's effect is already running.")))};
    m_running = true;
    Q_EMIT isRunningChanged();
    if (m_last) {
        m_last.reset();
        Q_EMIT lastChanged();
    }
    Outcome outcome;
    // The timer belongs to the part: it never fires for a window that is gone.
    const QMetaObject::Connection timing = connect(&m_timeout, &QTimer::timeout, this, std::move(timedOut));
    // Expiry only calls the callback; the wait below goes on until the dry run itself returns or
    // throws.
    m_timeout.start(limit);
    try {
        auto running = session->dryRun(statement, shownRows);
        const DatabaseDriver::DryRun ran = co_await running;
        // The statement was taken by value, so it lives in the coroutine's frame and is still
        // valid after the wait.
        outcome.result = Result{statement, ran.changedRows, ran.rows};
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    // If the object was destroyed during the wait, its members must not be touched: only the local
    // outcome is returned.
    if (!self)
        co_return outcome;
    m_timeout.stop();
    // Each run makes its own connection; left in place, this one would call the old callback when
    // a later run times out.
    disconnect(timing);
    m_running = false;
    Q_EMIT isRunningChanged();
    // After a failure m_last stays empty, as it was cleared at the start.
    if (outcome.result) {
        m_last = outcome.result;
        Q_EMIT lastChanged();
    }
    co_return outcome;
}

QString EffectPreview::summary(const Result& result)
{
    return QStringLiteral("Would change %1. Rolled back: nothing was changed.")
        .arg(countText(result.changedRows, QStringLiteral("row"), QStringLiteral("rows")));
}

} // namespace Tabulon
