#pragma once

#include "app/launchrequest.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Tabulon {

// The one running Tabulon of a desktop session, found on the session bus: the first start claims the
// name, and a later start hands its request to whoever holds it and ends.
//
// Claiming the name is the test for "already running", so two starts at the same moment cannot both
// become the running instance. Lives on the interface thread; calls arrive through its event loop.
class InstanceService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.dorvent.Tabulon.Instance")
public:
    static inline const QString serviceName = QStringLiteral("com.dorvent.Tabulon");
    static inline const QString objectPath = QStringLiteral("/com/dorvent/Tabulon");
    static inline const QString interfaceName = QStringLiteral("com.dorvent.Tabulon.Instance");

    enum class Claim { claimed, heldByAnother, noBus };
    enum class HandOver { delivered, refused, unreachable };

    explicit InstanceService(QDBusConnection bus, QObject* parent = nullptr);
    ~InstanceService() override;

    // Makes this process the running instance.
    Claim claim();

    // Asks the running instance to carry out `request` and waits for its answer; `error` says why it was
    // refused or could not be asked.
    static HandOver handOver(QDBusConnection bus, const LaunchRequest& request, QString* error);

    // What the running instance does with a request that arrives: checked again here, since anything on
    // the session bus may call. Returns the empty text, or why the request was refused.
    // A request for more than LaunchRequest::mostWindows is refused before any path is looked at; a path
    // that is no regular file is left out of the request (and named in leftOut), which is refused when
    // nothing else is left.
    static QString checkedRequest(const QStringList& files, const QStringList& serverURLs, bool newWindow,
                                  LaunchRequest* request);
    // Names the paths left out of a request.
    static QString leftOutMessage(const QStringList& paths);

public Q_SLOTS:
    // The bus method: returns the empty text when the request was taken, otherwise why not.
    Q_SCRIPTABLE QString Open(const QStringList& files, const QStringList& serverURLs, bool newWindow);

Q_SIGNALS:
    void launchRequested(const Tabulon::LaunchRequest& request);

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_ownsName = false;
};

} // namespace Tabulon
