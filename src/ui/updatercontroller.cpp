/*
 * Fetches a small JSON feed, compares its version with the running one and reports the outcome as
 * a sentence. checkForUpdates sends the request and returns; the reply later reaches finish, which
 * ends the check on every path with one checkFinished. m_checking spans that time and keeps a
 * second request from starting.
 */
#include "ui/updatercontroller.h"

#include "persistence/userdefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QVersionNumber>

namespace Tabulon {

FeedUpdaterController::FeedUpdaterController(std::shared_ptr<UserDefaults> defaults, QString currentVersion,
                                             QObject* parent)
    : UpdaterController(parent)
    , m_defaults(std::move(defaults))
    , m_currentVersion(std::move(currentVersion))
    , m_network(new QNetworkAccessManager(this))
{}

FeedUpdaterController::~FeedUpdaterController() = default;

QUrl FeedUpdaterController::feedURL() const
{
    // A missing setting, a malformed address or another scheme all come back as an empty URL, the
    // one thing callers test for.
    const QUrl url(m_defaults->string(feedURLKey).value_or(QString()), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http") &&
                           scheme != QLatin1String("file")))
        return {};
    return url;
}

bool FeedUpdaterController::canCheckForUpdates() const
{
    return !m_checking && !feedURL().isEmpty();
}

void FeedUpdaterController::checkForUpdates()
{
    const QUrl url = feedURL();
    if (m_checking || url.isEmpty())
        return;
    // Set before the signal, so a listener that asks canCheckForUpdates at once gets false.
    m_checking = true;
    Q_EMIT canCheckForUpdatesChanged();
    QNetworkRequest request(url);
    // In milliseconds; a stalled transfer is aborted and still ends in finished, as an error.
    request.setTransferTimeout(15'000);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        const bool failed = reply->error() != QNetworkReply::NoError;
        finish(failed ? QByteArray() : reply->readAll(), failed ? reply->errorString() : QString());
    });
}

void FeedUpdaterController::finish(const QByteArray& body, const QString& networkError)
{
    // Cleared before any signal, so a slot may start the next check straight away.
    m_checking = false;
    Q_EMIT canCheckForUpdatesChanged();
    if (!networkError.isEmpty()) {
        Q_EMIT checkFinished(QStringLiteral("The update check failed: ") + networkError);
        return;
    }
    // A body that is not a JSON object yields an empty one, and so ends in the "names no version"
    // message.
    const QJsonObject feed = QJsonDocument::fromJson(body).object();
    const QVersionNumber latest =
        QVersionNumber::fromString(feed.value(QStringLiteral("version")).toString());
    if (latest.isNull()) {
        Q_EMIT checkFinished(QStringLiteral("The update check failed: the update feed names no version."));
        return;
    }
    const QVersionNumber current = QVersionNumber::fromString(m_currentVersion);
    // Versions compare number by number, so 1.10.0 is newer than 1.9.2.
    if (latest > current) {
        const QString where = feed.value(QStringLiteral("url")).toString();
        Q_EMIT checkFinished(QStringLiteral("Tabulon %1 is available (you have %2).")
                                 .arg(latest.toString(), m_currentVersion) +
                             (where.isEmpty() ? QString() : QStringLiteral(" Download it from ") + where));
        return;
    }
    Q_EMIT checkFinished(QStringLiteral("Tabulon %1 is up to date.").arg(m_currentVersion));
}

} // namespace Tabulon
