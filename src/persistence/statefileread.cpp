/*
 * Reads a whole file into memory within a size bound and reports the result as an outcome instead
 * of throwing. The path is checked, opened and then checked again through the descriptor, because
 * the file there can change between those steps. Only then are the bytes read, into a buffer that
 * never grows beyond one byte over the bound.
 */
#include "persistence/statefileread.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Tabulon {

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

StateFileRead failure(StateFileRead::Outcome kind, QString problem)
{
    StateFileRead result;
    result.outcome = kind;
    result.problem = std::move(problem);
    return result;
}

QString notRegularProblem(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file");
    return QStringLiteral("it is not a regular file");
}

// Closes the descriptor on every way out.
class Descriptor {
public:
    // Takes ownership of the descriptor; the negative result of a failed open is accepted and
    // never closed.
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor twice, and by then the number could belong to another
    // open file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

StateFileRead StateFileRead::from(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // A look before opening: opening some devices has effects of its own.
    struct stat status {};
    if (::stat(name.constData(), &status) != 0) {
        // ENOTDIR means that a part of the path is not a folder, so nothing can exist there
        // either.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        return failure(Outcome::failed, systemError(errno));
    }
    if (!S_ISREG(status.st_mode))
        return failure(Outcome::notRegular, notRegularProblem(status.st_mode));

    // Non-blocking, should a FIFO have taken the file's place since the look.
    const Descriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        // The file can vanish after the first look; that still counts as missing.
        if (errno == ENOENT)
            return {};
        return failure(Outcome::failed, systemError(errno));
    }
    // Asks about the file actually opened, as the path may name another one by now; the size used
    // below comes from here too.
    if (::fstat(file.get(), &status) != 0)
        return failure(Outcome::failed, systemError(errno));
    if (!S_ISREG(status.st_mode))
        return failure(Outcome::notRegular, notRegularProblem(status.st_mode));
    const QString tooLargeProblem = QStringLiteral("it is larger than %1 MB").arg(maxBytes / (1024 * 1024));
    if (status.st_size > maxBytes)
        return failure(Outcome::tooLarge, tooLargeProblem);

    // The size may change while reading: read at most one byte past the bound to tell.
    QByteArray bytes;
    // The extra byte lets an unchanged file end without growing the buffer: 10 bytes go into a
    // buffer of 11, and the next read finds the end.
    bytes.resize(qsizetype(status.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        // There must be free room before each read, since a read of zero bytes returns 0 and would
        // pass for the end of the file.
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes)
                return failure(Outcome::tooLarge, tooLargeProblem);
            // With a bound of 100 and a file that was 40 bytes at first, the buffer grows from 41
            // to 82 to 101; filling all 101 proves the file too large.
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, qsizetype(maxBytes) + 1));
        }
        const ssize_t count = ::read(file.get(), bytes.data() + filled, size_t(bytes.size() - filled));
        if (count < 0) {
            // A signal interrupted the read before any byte arrived, so it is simply repeated.
            if (errno == EINTR)
                continue;
            return failure(Outcome::failed, systemError(errno));
        }
        if (count == 0)
            break;
        filled += count;
    }
    if (filled > maxBytes)
        return failure(Outcome::tooLarge, tooLargeProblem);
    bytes.resize(filled);
    StateFileRead result;
    result.outcome = Outcome::read;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace Tabulon
