/*
 * Lets one process hold a bus name and receive the requests of later ones. A process calls claim()
 * first; when the name is held by another, the static handOver() sends the request over the bus,
 * where it arrives in the holder's Open(). Open() passes it through checkedRequest() and emits
 * launchRequested with what is left. One text carries the verdict all the way back: empty means
 * taken, anything else is the reason for the refusal.
 */
#include "app/instanceservice.h"

#include "core/connectionurl.h"
#include "core/localfilekind.h"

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

QString InstanceService::leftOutMessage(const QStringList& paths)
{
    QStringList quoted;
    for (const QString& path : paths)
        quoted.append(QStringLiteral("\u201C%1\u201D").arg(QDir::toNativeSeparators(path)));
    return QStringLiteral("Tabulon opens only files. Left out, as folders, pipes or devices: %1.")
        .arg(quoted.join(QStringLiteral(", ")));
}

InstanceService::InstanceService(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{}

InstanceService::~InstanceService()
{
    // Undoes claim() in reverse, so the name is never findable without its object. A process that
    // found the name held by another has only the object to remove.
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
        // Only slots marked Q_SCRIPTABLE are exported, which here is Open(). m_registered keeps a
        // repeated claim() from registering the object twice.
        m_registered = m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        if (!m_registered)
            return Claim::noBus;
    }
    // Without queueing, the bus answers at once that the name is taken instead of lining this
    // process up to inherit it later.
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
    // The order and types must match the parameters of Open(), since the bus finds the method by
    // its signature.
    call << request.files << request.serverURLs << request.newWindow;
    const QDBusReply<QString> reply = bus.call(call, QDBus::Block, handOverTimeoutMs);
    if (!reply.isValid()) {
        *error = QStringLiteral("The running Tabulon did not answer (%1).").arg(reply.error().message());
        return HandOver::unreachable;
    }
    *error = reply.value();
    return error->isEmpty() ? HandOver::delivered : HandOver::refused;
}

QString InstanceService::checkedRequest(const QStringList& files, const QStringList& serverURLs,
                                        bool newWindow, LaunchRequest* request)
{
    // Counted before anything is looked at: every path costs a window, and a look at the disk.
    const qsizetype asked = files.size() + serverURLs.size();
    if (asked > LaunchRequest::mostWindows)
        return LaunchRequest::tooManyWindowsMessage(asked);
    // Filled on the side, so the caller's request stays untouched whenever a refusal is returned.
    LaunchRequest checked;
    checked.newWindow = newWindow;
    for (const QString& path : files) {
        if (!QDir::isAbsolutePath(path))
            return QStringLiteral("There is no file \"%1\".").arg(path);
        // Read without opening: opening a named pipe would wait for a writer.
        switch (localFileKind(path)) {
        case LocalFileKind::missing:
            return QStringLiteral("There is no file \"%1\".").arg(path);
        case LocalFileKind::folder:
        case LocalFileKind::other:
            checked.leftOut.append(QFileInfo(path).absoluteFilePath());
            // Goes on with the next path, while the break below leaves only the switch and reaches
            // the append to files.
            continue;
        case LocalFileKind::regular:
            break;
        }
        checked.files.append(QFileInfo(path).absoluteFilePath());
    }
    for (const QString& text : serverURLs) {
        try {
            // Called only for its exception; the text itself is passed on and parsed again when
            // its window is opened.
            ConnectionURL::parseWithoutPassword(text);
        } catch (const ConnectionURLError& failure) {
            return failure.description();
        }
        checked.serverURLs.append(text);
    }
    // A folder alone is refused, but a folder beside a regular file, or with newWindow set, goes
    // through and stays listed in leftOut.
    if (!checked.leftOut.isEmpty() && !checked.opensSomething() && !newWindow)
        return leftOutMessage(checked.leftOut);
    *request = checked;
    return {};
}

QString InstanceService::Open(const QStringList& files, const QStringList& serverURLs, bool newWindow)
{
    LaunchRequest request;
    const QString refusal = checkedRequest(files, serverURLs, newWindow, &request);
    if (!refusal.isEmpty())
        return refusal;
    // With a receiver on the same thread this runs the whole handling before the reply goes out,
    // while the caller blocks for at most handOverTimeoutMs, so receivers must not wait for the
    // user.
    Q_EMIT launchRequested(request);
    return {};
}

} // namespace Tabulon
