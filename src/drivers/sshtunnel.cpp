#include "drivers/sshtunnel.h"

#include "core/sshtunnelerror.h"
#include "drivers/sshhandles.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Tabulon {

namespace {

// A file descriptor closed by its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd)
        : m_fd(fd)
    {}
    UniqueFd(UniqueFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

QString libraryError(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}

QString fingerprintOf(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (!text)
        return {};
    QString fingerprint = QString::fromUtf8(text);
    ssh_string_free_char(text);
    return fingerprint;
}

// Writes all of `size` bytes to a local socket; false once the peer is gone.
bool sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

} // namespace

struct SSHTunnel::Forwarding {
    detail::SSHSessionHandle session;
    UniqueFd listener;
    UniqueFd wake; // an eventfd: written once to stop the thread
    quint16 localPort = 0;
    QByteArray targetHost;
    int targetPort = 0;
    QString sshHost;
    qint64 sshPort = 0;

    std::atomic_bool alive{true};
    mutable std::mutex mutex;
    std::optional<QString> forwardingError; // under mutex

    std::thread thread; // last: started once everything above is in place

    void setForwardingError(const QString& error)
    {
        std::lock_guard guard(mutex);
        forwardingError = error;
    }

    void run();
};

namespace {

// One forwarded connection: the local socket a client opened and the channel that carries it.
struct Link {
    UniqueFd socket;
    detail::SSHChannelHandle channel;
    bool closed = false;
};

} // namespace

void SSHTunnel::Forwarding::run()
{
    ssh_session ssh = session.get();
    std::vector<Link> links;
    std::vector<char> buffer(64 * 1024);
    bool listening = true;
    for (;;) {
        // Whatever libssh has read already waits in the channels' buffers, not on the socket.
        for (Link& link : links) {
            while (!link.closed) {
                const int read = ssh_channel_read_nonblocking(link.channel.get(), buffer.data(),
                                                              uint32_t(buffer.size()), 0);
                if (read == 0)
                    break;
                if (read < 0 || !sendAll(link.socket.get(), buffer.data(), size_t(read)))
                    link.closed = true;
            }
            if (!link.closed &&
                (ssh_channel_is_eof(link.channel.get()) || ssh_channel_is_closed(link.channel.get())))
                link.closed = true;
        }
        std::erase_if(links, [](const Link& link) { return link.closed; });
        if (!ssh_is_connected(ssh)) {
            // The SSH host is gone: refuse new connections at once instead of accepting into nothing.
            alive = false;
            links.clear();
            if (listening) {
                listener.reset();
                listening = false;
            }
        }

        std::vector<pollfd> polled;
        polled.push_back({wake.get(), POLLIN, 0});
        if (listening)
            polled.push_back({listener.get(), POLLIN, 0});
        const size_t firstLink = polled.size();
        for (const Link& link : links)
            polled.push_back({link.socket.get(), POLLIN, 0});
        // The SSH socket matters only while channels read from it; an idle tunnel leaves it alone.
        if (!links.empty())
            polled.push_back({ssh_get_fd(ssh), POLLIN, 0});
        if (::poll(polled.data(), polled.size(), 1000) < 0 && errno != EINTR)
            break;
        if (polled[0].revents != 0)
            break;

        if (listening && (polled[1].revents & POLLIN)) {
            for (;;) {
                sockaddr_in peer{};
                socklen_t peerSize = sizeof peer;
                UniqueFd client(
                    ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &peerSize, SOCK_CLOEXEC));
                if (client.get() < 0)
                    break;
                detail::SSHChannelHandle channel(ssh_channel_new(ssh));
                if (!channel) {
                    setForwardingError(libraryError(ssh));
                    continue;
                }
                if (ssh_channel_open_forward(channel.get(), targetHost.constData(), targetPort, "127.0.0.1",
                                             ntohs(peer.sin_port)) != SSH_OK) {
                    setForwardingError(libraryError(ssh));
                    continue;
                }
                links.push_back(Link{std::move(client), std::move(channel), false});
            }
        }
        for (size_t index = 0; index < links.size() && firstLink + index < polled.size(); ++index) {
            Link& link = links[index];
            if (polled[firstLink + index].revents == 0)
                continue;
            const ssize_t read = ::recv(link.socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (read < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (read <= 0) {
                ssh_channel_send_eof(link.channel.get());
                link.closed = true;
                continue;
            }
            if (ssh_channel_write(link.channel.get(), buffer.data(), uint32_t(read)) != int(read))
                link.closed = true;
        }
    }
    links.clear();
    listener.reset();
    alive = false;
}

SSHTunnel::SSHTunnel(const SSHTunnelRequest& request)
    : m_forwarding(std::make_unique<Forwarding>())
{
    Forwarding& forwarding = *m_forwarding;
    const SSHTunnelSettings& settings = request.settings;
    const QString& host = settings.host;
    const qint64 port = settings.port;
    forwarding.sshHost = host;
    forwarding.sshPort = port;
    forwarding.targetHost = request.targetHost.toUtf8();
    forwarding.targetPort = request.targetPort;
    if (host.trimmed().isEmpty())
        throw SSHTunnelError::connectFailed(host, port, QStringLiteral("no SSH host was given."));
    if (port < 1 || port > 65535)
        throw SSHTunnelError::connectFailed(host, port, QStringLiteral("%1 is not a port number.").arg(port));

    forwarding.session.reset(ssh_new());
    ssh_session ssh = forwarding.session.get();
    if (!ssh)
        throw SSHTunnelError::connectFailed(host, port, QStringLiteral("out of memory"));
    const QByteArray hostBytes = host.toUtf8();
    const QByteArray userBytes = settings.user.toUtf8();
    const int portNumber = int(port);
    const long timeoutSeconds = long(std::max<std::chrono::seconds::rep>(request.timeout.count(), 1));
    // The connection is what the saved connection says, not what an OpenSSH configuration file may make of
    // the host's name; and libssh's log, which could show what is typed, stays off.
    const bool processConfig = false;
    const int verbosity = SSH_LOG_NOLOG;
    ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
    ssh_options_set(ssh, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(ssh, SSH_OPTIONS_HOST, hostBytes.constData());
    ssh_options_set(ssh, SSH_OPTIONS_PORT, &portNumber);
    if (!userBytes.isEmpty())
        ssh_options_set(ssh, SSH_OPTIONS_USER, userBytes.constData());
    ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
    if (!request.knownHostsFile.isEmpty()) {
        const QByteArray file = QFile::encodeName(request.knownHostsFile);
        ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, file.constData());
        // A file of one's own replaces the system's list too, so only it decides.
        ssh_options_set(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, file.constData());
    } else {
        // The library's own default is under the home that the password database names, which need not
        // be the user's $HOME (a sandbox, a home of one's own); the user's list is the one under $HOME.
        const QByteArray sshFolder = QFile::encodeName(QDir::homePath() + QStringLiteral("/.ssh"));
        const QByteArray file = sshFolder + "/known_hosts";
        ssh_options_set(ssh, SSH_OPTIONS_SSH_DIR, sshFolder.constData());
        ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, file.constData());
    }

    if (ssh_connect(ssh) != SSH_OK)
        throw SSHTunnelError::connectFailed(host, port, libraryError(ssh));

    // The host key, before anything secret goes to the host.
    ssh_key rawKey = nullptr;
    if (ssh_get_server_publickey(ssh, &rawKey) != SSH_OK)
        throw SSHTunnelError::connectFailed(host, port, libraryError(ssh));
    const detail::SSHKeyHandle serverKey(rawKey);
    const QString fingerprint = fingerprintOf(serverKey.get());
    switch (ssh_session_is_known_server(ssh)) {
    case SSH_KNOWN_HOSTS_OK:
        break;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        throw SSHTunnelError::hostKeyChanged(host, port, fingerprint);
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        if (!request.acceptedHostKey)
            throw SSHTunnelError::hostKeyUnknown(host, port, fingerprint);
        if (fingerprint.isEmpty() || *request.acceptedHostKey != fingerprint)
            throw SSHTunnelError::hostKeyMismatch(host, port, fingerprint);
        if (ssh_session_update_known_hosts(ssh) != SSH_OK)
            throw SSHTunnelError::knownHostsFailed(host, port, libraryError(ssh));
        break;
    case SSH_KNOWN_HOSTS_ERROR:
        throw SSHTunnelError::knownHostsFailed(host, port, libraryError(ssh));
    }

    int signedIn = SSH_AUTH_DENIED;
    QString refusal;
    switch (settings.authMethod) {
    case SSHAuthMethod::agent:
        signedIn = ssh_userauth_agent(ssh, nullptr);
        refusal = QStringLiteral("the SSH agent holds no key that the host accepts for this user.");
        break;
    case SSHAuthMethod::keyFile: {
        const QString path = settings.keyFile.value_or(QString());
        if (path.isEmpty())
            throw SSHTunnelError::authenticationFailed(host, port, QStringLiteral("no key file was chosen."));
        const QByteArray file = QFile::encodeName(path);
        const QByteArray passphrase = request.secret ? request.secret->toUtf8() : QByteArray();
        ssh_key rawPrivate = nullptr;
        const int imported =
            ssh_pki_import_privkey_file(file.constData(), request.secret ? passphrase.constData() : nullptr,
                                        nullptr, nullptr, &rawPrivate);
        const detail::SSHKeyHandle privateKey(rawPrivate);
        if (imported == SSH_EOF)
            throw SSHTunnelError::authenticationFailed(
                host, port, QStringLiteral("the key file %1 could not be read.").arg(path));
        if (imported != SSH_OK)
            throw SSHTunnelError::authenticationFailed(
                host, port,
                request.secret
                    ? QStringLiteral("the key file %1 could not be opened: the passphrase is wrong or the "
                                     "file holds no private key.")
                          .arg(path)
                    : QStringLiteral("the key file %1 could not be opened: it needs a passphrase or holds no "
                                     "private key.")
                          .arg(path));
        signedIn = ssh_userauth_publickey(ssh, nullptr, privateKey.get());
        refusal = QStringLiteral("the host did not accept the key for this user.");
        break;
    }
    case SSHAuthMethod::password: {
        const QByteArray password = request.secret ? request.secret->toUtf8() : QByteArray();
        signedIn = ssh_userauth_password(ssh, nullptr, password.constData());
        refusal = QStringLiteral("the host did not accept the user name and password.");
        break;
    }
    }
    if (signedIn == SSH_AUTH_ERROR)
        throw SSHTunnelError::authenticationFailed(host, port, libraryError(ssh));
    if (signedIn != SSH_AUTH_SUCCESS)
        throw SSHTunnelError::authenticationFailed(host, port, refusal);

    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t addressSize = sizeof address;
    if (listener.get() < 0 ||
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &addressSize) != 0)
        throw SSHTunnelError::forwardingFailed(host, port,
                                               QStringLiteral("no local port could be opened (%1).")
                                                   .arg(QString::fromLocal8Bit(strerror(errno))));
    forwarding.localPort = ntohs(address.sin_port);
    forwarding.listener = std::move(listener);
    forwarding.wake.reset(::eventfd(0, EFD_CLOEXEC));
    if (forwarding.wake.get() < 0)
        throw SSHTunnelError::forwardingFailed(host, port, QStringLiteral("no event file could be made."));
    forwarding.thread = std::thread([&forwarding] { forwarding.run(); });
}

SSHTunnel::~SSHTunnel()
{
    if (m_forwarding->thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_forwarding->wake.get(), &one, sizeof one);
        m_forwarding->thread.join();
    }
}

quint16 SSHTunnel::localPort() const
{
    return m_forwarding->localPort;
}

std::optional<QString> SSHTunnel::forwardingError() const
{
    std::lock_guard guard(m_forwarding->mutex);
    return m_forwarding->forwardingError;
}

bool SSHTunnel::isAlive() const
{
    return m_forwarding->alive;
}

QString SSHTunnel::fingerprintOfPublicKey(const QString& keyLine)
{
    const QStringList parts = keyLine.simplified().split(QLatin1Char(' '));
    if (parts.size() < 2)
        return {};
    const QByteArray type = parts.at(0).toLatin1();
    const QByteArray data = parts.at(1).toLatin1();
    ssh_key rawKey = nullptr;
    if (ssh_pki_import_pubkey_base64(data.constData(), ssh_key_type_from_name(type.constData()), &rawKey) !=
        SSH_OK)
        return {};
    const detail::SSHKeyHandle key(rawKey);
    return fingerprintOf(key.get());
}

std::shared_ptr<SSHTunnel> openSSHTunnel(const ConnectionConfig& config, const SSHTunnelOptions& options,
                                         qint64 defaultPort)
{
    if (!config.ssh)
        return nullptr;
    const qint64 port = config.port.value_or(defaultPort);
    if (port < 1 || port > 65535)
        throw SSHTunnelError::forwardingFailed(config.ssh->host, config.ssh->port,
                                               QStringLiteral("%1 is not a port number.").arg(port));
    SSHTunnelRequest request;
    request.settings = *config.ssh;
    request.secret = config.sshSecret;
    request.targetHost = config.host.value_or(QString());
    request.targetPort = quint16(port);
    request.timeout = std::chrono::seconds(std::max<qint64>(config.connectTimeoutSeconds, 1));
    request.knownHostsFile = options.knownHostsFile;
    request.acceptedHostKey = config.sshAcceptedHostKey;
    return std::make_shared<SSHTunnel>(request);
}

} // namespace Tabulon
