/*
 * Keeps one process reachable on the session bus and carries launch requests to it. claim exports
 * the object and then asks for the name; a process that finds the name taken can call handOver,
 * which blocks on the holder's Open. There checkedRequest validates the request again and
 * launchRequested passes it on. The answer travels back as text: empty means accepted, anything
 * else is the reason for the refusal.
 */
#include "app/instanceservice.h"

#include "core/connectionurl.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFileInfo>

namespace Tabulon {

namespace {

// A running instance that does not answer within this time is taken to be stuck; the new start then
// runs on its own rather than not at all.
constexpr int handOverTimeoutMs = 10'000;

} // namespace

InstanceService::InstanceService(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{}

InstanceService::~InstanceService()
{
    // The name goes before the object, the reverse of claim, so the name is not left pointing at a
    // missing object.
    if (m_ownsName)
        m_bus.unregisterService(serviceName);
    if (m_registered)
        m_bus.unregisterObject(objectPath);
}

InstanceService::Claim InstanceService::claim()
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return Claim::noBus;
    // The object is there before the name, so a call that finds the name also finds the object.
    if (!m_registered) {
        m_registered = m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        if (!m_registered)
            return Claim::noBus;
    }
    // Without queueing the bus answers at once, and this process cannot become the owner later
    // when the present holder exits.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Claim::noBus;
    m_ownsName = reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return m_ownsName ? Claim::claimed : Claim::heldByAnother;
}

InstanceService::HandOver InstanceService::handOver(QDBusConnection bus, const LaunchRequest& request,
                                                    QString* error)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Open"));
    // The order and types must match the parameters of Open. newInstance is not sent.
    call << request.files << request.serverURLs << request.newWindow;
    const QDBusReply<QString> reply = bus.call(call, QDBus::Block, handOverTimeoutMs);
    if (!reply.isValid()) {
        *error = QStringLiteral("The running Tabulon did not answer (%1).").arg(reply.error().message());
        return HandOver::unreachable;
    }
    *error = reply.value();
    return error->isEmpty() ? HandOver::delivered : HandOver::refused;
}

// The first bad entry refuses the whole request, and `request` is then left untouched.
QString InstanceService::checkedRequest(const QStringList& files, const QStringList& serverURLs,
                                        bool newWindow, LaunchRequest* request)
{
    LaunchRequest checked;
    checked.newWindow = newWindow;
    for (const QString& path : files) {
        const QFileInfo file(path);
        // A relative path is refused because it would be resolved against this process's working
        // directory, not the sender's.
        if (!QDir::isAbsolutePath(path) || !file.exists() || file.isDir())
            return QStringLiteral("There is no file \"%1\".").arg(path);
        checked.files.append(file.absoluteFilePath());
    }
    for (const QString& text : serverURLs) {
        try {
            const ConnectionURL url = ConnectionURL::parseWithoutPassword(text);
            if (!url.options.isEmpty())
                return QStringLiteral("Tabulon takes no connection options from a URL.");
        } catch (const ConnectionURLError& failure) {
            return failure.description();
        }
        checked.serverURLs.append(text);
    }
    *request = checked;
    return {};
}

QString InstanceService::Open(const QStringList& files, const QStringList& serverURLs, bool newWindow)
{
    LaunchRequest request;
    const QString refusal = checkedRequest(files, serverURLs, newWindow, &request);
    if (!refusal.isEmpty())
        return refusal;
    // A directly connected slot runs before this returns, so its work counts against the caller's
    // handOverTimeoutMs.
    Q_EMIT launchRequested(request);
    return {};
}

} // namespace Tabulon
