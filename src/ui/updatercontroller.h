#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

namespace Tabulon {

class UserDefaults;

// The software-update service the "Check for Updates..." item talks to.
class UpdaterController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a user-initiated check is possible now.
    virtual bool canCheckForUpdates() const = 0;
    // Starts a check; the outcome arrives as checkFinished. Never blocks.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    // A sentence for the user: a newer version and where to get it, up to date, or why the check failed.
    void checkFinished(const QString& message);
    void canCheckForUpdatesChanged();
};

// Checks a feed whose address is kept in the user's settings under "updates.feedURL": a JSON object
// {"version": "1.2.3", "url": "https://…"} naming the newest release. Without an address it cannot check.
// It only reads and compares; nothing is downloaded or run.
class FeedUpdaterController final : public UpdaterController {
    Q_OBJECT
public:
    static inline const QString feedURLKey = QStringLiteral("updates.feedURL");

    FeedUpdaterController(std::shared_ptr<UserDefaults> defaults, QString currentVersion,
                          QObject* parent = nullptr);
    ~FeedUpdaterController() override;

    bool canCheckForUpdates() const override;
    void checkForUpdates() override;

    QUrl feedURL() const;

private:
    void finish(const QByteArray& body, const QString& networkError);

    std::shared_ptr<UserDefaults> m_defaults;
    QString m_currentVersion;
    QNetworkAccessManager* m_network;
    bool m_checking = false;
};

} // namespace Tabulon
