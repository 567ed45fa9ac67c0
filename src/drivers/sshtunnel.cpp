#include "drivers/sshtunnel.h"

#include "core/sshconfig.h"
#include "core/sshtunnelerror.h"
#include "drivers/sshhandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
    // The source is left at -1, so just one of the two closes the descriptor.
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
    // Closes the old descriptor before taking the new one, so it must not be given the one it
    // already holds. 0 is a valid descriptor; -1 stands for none.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// The text belongs to the session and a later libssh call may replace it, so it is copied right
// after the failing call.
QString libraryError(ssh_session session)
{
    return QString::fromUtf8(ssh_get_error(session));
}

// Gives the form OpenSSH shows, "SHA256:" and the hash in base64, or an empty string on failure.
// libssh allocates both the hash and the text, and each has its own release function.
QString fingerprintOf(ssh_key key)
{
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return {};
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    // Released before the text is checked, so the hash is freed on both paths.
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
    // send() may take only a part: if it takes 4 of 10 bytes, the next turn sends the other 6 from
    // the advanced pointer.
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer an error result; without it, SIGPIPE would end the
        // whole program by default.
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

namespace {

// One forwarded connection: the local socket a client opened (or a jump's end of a socket pair) and the
// channel that carries it.
struct Link {
    UniqueFd socket;
    detail::SSHChannelHandle channel;
    // Links are only marked while the loops run over them; removing one at once would shift those
    // behind it away from their poll entries.
    bool closed = false;
};

} // namespace

// One SSH session and the thread that carries its channels: the tunnel's own host, which listens on a
// loopback port, or a jump host, which carries the one channel the next host's session talks through.
struct SSHTunnel::Forwarding {
    // Behind a jump host: this session's end of the socket pair the jump host carries. libssh leaves a
    // socket it was given open, so it is closed here, after the session (members end in reverse order).
    UniqueFd transport;
    detail::SSHSessionHandle session;
    UniqueFd listener; // none on a jump host
    UniqueFd wake;     // an eventfd: written once to stop the thread
    quint16 localPort = 0;
    QByteArray targetHost;
    int targetPort = 0;
    std::vector<Link> startLinks; // handed to the thread when it starts

    // Written by the tunnel's thread and read by isAlive() from others, hence atomic.
    std::atomic_bool alive{true};
    mutable std::mutex mutex;
    std::optional<QString> forwardingError; // under mutex

    std::thread thread; // last: started once everything above is in place

    ~Forwarding()
    {
        if (thread.joinable()) {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wake.get(), &one, sizeof one);
            thread.join();
        }
    }

    // A later failure replaces an earlier one, and a success does not clear it.
    void setForwardingError(const QString& error)
    {
        std::lock_guard guard(mutex);
        forwardingError = error;
    }

    // False when no event file could be made to stop the thread with.
    bool start()
    {
        wake.reset(::eventfd(0, EFD_CLOEXEC));
        if (wake.get() < 0)
            return false;
        thread = std::thread([this] { run(); });
        return true;
    }

    void run();
};

void SSHTunnel::Forwarding::run()
{
    ssh_session ssh = session.get();
    std::vector<Link> links = std::move(startLinks);
    std::vector<char> buffer(64 * 1024);
    bool listening = listener.get() >= 0;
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

namespace {

// The local user's login name, for ssh's %u and as the SSH user where neither the connection nor the
// configuration names one.
QString localUserName()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

// How one hop is signed in to.
struct HopSignIn {
    SSHAuthMethod method = SSHAuthMethod::agent;
    // The connection's own key file and the secret (its passphrase, or the password).
    std::optional<QString> keyFile;
    std::optional<QString> secret;
    // A jump host: the connection's key, the agent and the configuration's key files are each tried.
    bool jump = false;
};

class HopOpener {
public:
    explicit HopOpener(const SSHTunnelRequest& request)
        : m_request(request)
    {}

    // Connects (over `fd`, a jump's channel, or straight when -1), checks the host key and signs in.
    detail::SSHSessionHandle open(const SSHHop& hop, const HopSignIn& signIn, int fd)
    {
        const QString& host = hop.host;
        const qint64 port = hop.port;
        if (host.isEmpty())
            throw SSHTunnelError::connectFailed(host, port, QStringLiteral("no SSH host was given."));
        if (port < 1 || port > 65535)
            throw SSHTunnelError::connectFailed(host, port,
                                                QStringLiteral("%1 is not a port number.").arg(port));
        detail::SSHSessionHandle session(ssh_new());
        ssh_session ssh = session.get();
        if (!ssh)
            throw SSHTunnelError::connectFailed(host, port, QStringLiteral("out of memory"));
        const QByteArray hostBytes = host.toUtf8();
        const QByteArray userBytes = hop.user.toUtf8();
        const int portNumber = int(port);
        const long timeoutSeconds = long(std::max<std::chrono::seconds::rep>(m_request.timeout.count(), 1));
        // The connection is what the saved connection and the SSH configuration read here say; libssh's
        // own reading of the files would run ProxyJump through an outside ssh program. And libssh's log,
        // which could show what is typed, stays off.
        const bool processConfig = false;
        const int verbosity = SSH_LOG_NOLOG;
        ssh_options_set(ssh, SSH_OPTIONS_PROCESS_CONFIG, &processConfig);
        ssh_options_set(ssh, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
        // The host name and port are still set over a jump: the host key is looked up by them.
        ssh_options_set(ssh, SSH_OPTIONS_HOST, hostBytes.constData());
        ssh_options_set(ssh, SSH_OPTIONS_PORT, &portNumber);
        if (fd >= 0) {
            socket_t socket = fd;
            ssh_options_set(ssh, SSH_OPTIONS_FD, &socket);
        }
        if (!userBytes.isEmpty())
            ssh_options_set(ssh, SSH_OPTIONS_USER, userBytes.constData());
        ssh_options_set(ssh, SSH_OPTIONS_TIMEOUT, &timeoutSeconds);
        if (!m_request.knownHostsFile.isEmpty()) {
            const QByteArray file = QFile::encodeName(m_request.knownHostsFile);
            ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, file.constData());
            // A file of one's own replaces the system's list too, so only it decides.
            ssh_options_set(ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, file.constData());
        } else {
            // The library's own default is under the home that the password database names, which need
            // not be the user's $HOME (a sandbox, a home of one's own); the user's list is the one under
            // $HOME.
            const QByteArray sshFolder = QFile::encodeName(QDir::homePath() + QStringLiteral("/.ssh"));
            const QByteArray file = sshFolder + "/known_hosts";
            ssh_options_set(ssh, SSH_OPTIONS_SSH_DIR, sshFolder.constData());
            ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, file.constData());
        }

        if (ssh_connect(ssh) != SSH_OK)
            throw SSHTunnelError::connectFailed(host, port, libraryError(ssh));
        checkHostKey(ssh, host, port);
        signInTo(ssh, hop, signIn);
        return session;
    }

private:
    // Each hop's key, before anything secret goes to it. The one key the user accepted is taken for the
    // first host that does not know its key yet, the one the question was about; a host after it whose key
    // is unknown too is asked about in turn.
    void checkHostKey(ssh_session ssh, const QString& host, qint64 port)
    {
        ssh_key rawKey = nullptr;
        if (ssh_get_server_publickey(ssh, &rawKey) != SSH_OK)
            throw SSHTunnelError::connectFailed(host, port, libraryError(ssh));
        const detail::SSHKeyHandle serverKey(rawKey);
        const QString fingerprint = fingerprintOf(serverKey.get());
        switch (ssh_session_is_known_server(ssh)) {
        case SSH_KNOWN_HOSTS_OK:
            return;
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            throw SSHTunnelError::hostKeyChanged(host, port, fingerprint);
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            if (!m_request.acceptedHostKey || m_acceptedKeyTaken)
                throw SSHTunnelError::hostKeyUnknown(host, port, fingerprint);
            if (fingerprint.isEmpty() || *m_request.acceptedHostKey != fingerprint)
                throw SSHTunnelError::hostKeyMismatch(host, port, fingerprint);
            if (ssh_session_update_known_hosts(ssh) != SSH_OK)
                throw SSHTunnelError::knownHostsFailed(host, port, libraryError(ssh));
            m_acceptedKeyTaken = true;
            return;
        case SSH_KNOWN_HOSTS_ERROR:
            throw SSHTunnelError::knownHostsFailed(host, port, libraryError(ssh));
        }
    }

    // The private key in `path`: none, with why, when it can't be opened.
    static detail::SSHKeyHandle importKey(const QString& path, const std::optional<QString>& passphrase,
                                          QString& why)
    {
        const QByteArray file = QFile::encodeName(path);
        const QByteArray secret = passphrase ? passphrase->toUtf8() : QByteArray();
        ssh_key rawPrivate = nullptr;
        const int imported = ssh_pki_import_privkey_file(
            file.constData(), passphrase ? secret.constData() : nullptr, nullptr, nullptr, &rawPrivate);
        detail::SSHKeyHandle key(rawPrivate);
        if (imported == SSH_EOF)
            why = QStringLiteral("the key file %1 could not be read.").arg(path);
        else if (imported != SSH_OK)
            why = passphrase
                      ? QStringLiteral("the key file %1 could not be opened: the passphrase is wrong or "
                                       "the file holds no private key.")
                            .arg(path)
                      : QStringLiteral("the key file %1 could not be opened: it needs a passphrase or "
                                       "holds no private key.")
                            .arg(path);
        if (imported != SSH_OK)
            key.reset();
        return key;
    }

    void signInTo(ssh_session ssh, const SSHHop& hop, const HopSignIn& signIn)
    {
        const QString& host = hop.host;
        const qint64 port = hop.port;
        const auto check = [&](int result, const QString& refusal) {
            if (result == SSH_AUTH_ERROR)
                throw SSHTunnelError::authenticationFailed(host, port, libraryError(ssh));
            if (result != SSH_AUTH_SUCCESS)
                throw SSHTunnelError::authenticationFailed(host, port, refusal);
        };
        if (!signIn.jump && signIn.method == SSHAuthMethod::password) {
            const QByteArray password = signIn.secret ? signIn.secret->toUtf8() : QByteArray();
            check(ssh_userauth_password(ssh, nullptr, password.constData()),
                  QStringLiteral("the host did not accept the user name and password."));
            return;
        }
        if (!signIn.jump && signIn.method == SSHAuthMethod::keyFile) {
            const QString path = signIn.keyFile.value_or(QString());
            if (path.isEmpty())
                throw SSHTunnelError::authenticationFailed(host, port,
                                                           QStringLiteral("no key file was chosen."));
            QString why;
            const detail::SSHKeyHandle key = importKey(path, signIn.secret, why);
            if (!key)
                throw SSHTunnelError::authenticationFailed(host, port, why);
            check(ssh_userauth_publickey(ssh, nullptr, key.get()),
                  QStringLiteral("the host did not accept the key for this user."));
            return;
        }

        // The agent, then the key files: the connection's own key first on a jump host (a jump host and
        // the host behind it often take the same key), then those the SSH configuration names.
        QStringList files;
        if (signIn.jump && signIn.method == SSHAuthMethod::keyFile && signIn.keyFile)
            files.append(*signIn.keyFile);
        files.append(hop.identityFiles);
        const bool agentOnly = !signIn.jump && hop.identityFiles.isEmpty();
        if (agentOnly) {
            // As before there was a configuration to read: the agent's answer is the answer.
            check(ssh_userauth_agent(ssh, nullptr),
                  QStringLiteral("the SSH agent holds no key that the host accepts for this user."));
            return;
        }
        // IdentitiesOnly leaves out the agent's other keys, which could use up the host's sign-in tries.
        if (!hop.identitiesOnly && qEnvironmentVariableIsSet("SSH_AUTH_SOCK")) {
            if (ssh_userauth_agent(ssh, nullptr) == SSH_AUTH_SUCCESS)
                return;
        }
        QStringList unopened;
        for (const QString& file : files) {
            if (!QFileInfo::exists(file))
                continue;
            QString why;
            const bool ownKey = signIn.keyFile && file == *signIn.keyFile;
            const detail::SSHKeyHandle key =
                importKey(file, ownKey ? signIn.secret : std::optional<QString>(), why);
            if (!key) {
                unopened.append(why);
                continue;
            }
            const int result = ssh_userauth_publickey(ssh, nullptr, key.get());
            if (result == SSH_AUTH_SUCCESS)
                return;
            if (result == SSH_AUTH_ERROR)
                throw SSHTunnelError::authenticationFailed(host, port, libraryError(ssh));
        }
        QString refusal =
            hop.identitiesOnly
                ? QStringLiteral("the host accepts none of the key files the SSH configuration "
                                 "names for it (IdentitiesOnly).")
                : QStringLiteral("neither the SSH agent nor the key files the SSH configuration "
                                 "names hold a key that the host accepts for this user.");
        if (!unopened.isEmpty())
            refusal += QLatin1Char(' ') + unopened.join(QLatin1Char(' '));
        throw SSHTunnelError::authenticationFailed(host, port, refusal);
    }

    const SSHTunnelRequest& m_request;
    bool m_acceptedKeyTaken = false;
};

} // namespace

SSHTunnel::SSHTunnel(const SSHTunnelRequest& request)
{
    const SSHTunnelSettings& settings = request.settings;
    if (settings.host.trimmed().isEmpty())
        throw SSHTunnelError::connectFailed(settings.host, settings.port,
                                            QStringLiteral("no SSH host was given."));
    if (settings.port < 1 || settings.port > 65535)
        throw SSHTunnelError::connectFailed(settings.host, settings.port,
                                            QStringLiteral("%1 is not a port number.").arg(settings.port));

    const QString home = QDir::homePath();
    const QString sshFolder = home + QStringLiteral("/.ssh");
    const SSHConfig config = SSHConfig::read(
        request.configFile.isEmpty() ? sshFolder + QStringLiteral("/config") : request.configFile, sshFolder);
    QList<SSHHop> route;
    try {
        route = sshRoute(settings, config, home, localUserName());
    } catch (const SSHRouteError& error) {
        throw SSHTunnelError::connectFailed(settings.host, settings.port, error.reason);
    }

    try {
        HopOpener opener(request);
        UniqueFd nextTransport;
        for (qsizetype index = 0; index < route.size(); ++index) {
            const SSHHop& hop = route.at(index);
            const bool last = index + 1 == route.size();
            HopSignIn signIn{settings.authMethod, settings.keyFile, request.secret, !last};
            auto forwarding = std::make_unique<Forwarding>();
            forwarding->transport = std::move(nextTransport);
            forwarding->session = opener.open(hop, signIn, forwarding->transport.get());
            ssh_session ssh = forwarding->session.get();
            if (!last) {
                // The next host is reached through a channel of this one, which its session talks over
                // through one end of a socket pair; this hop's thread carries the other end.
                const SSHHop& next = route.at(index + 1);
                const QByteArray nextHost = next.host.toUtf8();
                detail::SSHChannelHandle channel(ssh_channel_new(ssh));
                if (!channel || ssh_channel_open_forward(channel.get(), nextHost.constData(), int(next.port),
                                                         "127.0.0.1", 0) != SSH_OK)
                    throw SSHTunnelError::connectFailed(
                        next.host, next.port,
                        QStringLiteral("the jump host %1 could not reach it: %2")
                            .arg(hop.host, libraryError(ssh)));
                int pair[2];
                if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                    throw SSHTunnelError::connectFailed(next.host, next.port,
                                                        QStringLiteral("no local socket could be made (%1).")
                                                            .arg(QString::fromLocal8Bit(strerror(errno))));
                // Room for a large reply in each direction, so that neither host's thread waits long on
                // the other while both are sending.
                const int bufferSize = 4 * 1024 * 1024;
                for (const int end : pair)
                    for (const int option : {SO_SNDBUF, SO_RCVBUF})
                        ::setsockopt(end, SOL_SOCKET, option, &bufferSize, sizeof bufferSize);
                forwarding->startLinks.push_back(Link{UniqueFd(pair[0]), std::move(channel), false});
                nextTransport = UniqueFd(pair[1]);
                if (!forwarding->start()) {
                    throw SSHTunnelError::connectFailed(next.host, next.port,
                                                        QStringLiteral("no event file could be made."));
                }
                m_hops.push_back(std::move(forwarding));
                continue;
            }

            forwarding->targetHost = request.targetHost.toUtf8();
            forwarding->targetPort = request.targetPort;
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
                throw SSHTunnelError::forwardingFailed(hop.host, hop.port,
                                                       QStringLiteral("no local port could be opened (%1).")
                                                           .arg(QString::fromLocal8Bit(strerror(errno))));
            forwarding->localPort = ntohs(address.sin_port);
            forwarding->listener = std::move(listener);
            if (!forwarding->start())
                throw SSHTunnelError::forwardingFailed(hop.host, hop.port,
                                                       QStringLiteral("no event file could be made."));
            m_hops.push_back(std::move(forwarding));
        }
    } catch (...) {
        closeHops();
        throw;
    }
}

SSHTunnel::~SSHTunnel()
{
    closeHops();
}

void SSHTunnel::closeHops()
{
    // The host behind a jump host says goodbye through it before the jump host's channel closes.
    while (!m_hops.empty())
        m_hops.pop_back();
}

quint16 SSHTunnel::localPort() const
{
    return m_hops.back()->localPort;
}

std::optional<QString> SSHTunnel::forwardingError() const
{
    std::lock_guard guard(m_hops.back()->mutex);
    return m_hops.back()->forwardingError;
}

bool SSHTunnel::isAlive() const
{
    return std::all_of(m_hops.cbegin(), m_hops.cend(),
                       [](const std::unique_ptr<Forwarding>& hop) { return bool(hop->alive); });
}

// Reads a line of the form "type base64 comment", as in a .pub file; the comment is ignored. A
// line with fewer than two parts or an unreadable key gives an empty string, otherwise the same
// form that the host key check compares.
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
    request.configFile = options.configFile;
    request.acceptedHostKey = config.sshAcceptedHostKey;
    return std::make_shared<SSHTunnel>(request);
}

} // namespace Tabulon
