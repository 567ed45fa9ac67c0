#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace Tabulon::Testing {

// Makes a file impossible to open for writing for as long as it lives, also for root (the tests run as
// root, whom permissions do not stop): root sets the file's immutable attribute (chattr +i), anyone
// else takes the write permissions away. The destructor undoes it, so the temporary folder can go.
class UnwritableFile {
public:
    explicit UnwritableFile(QString path)
        : m_path(std::move(path))
    {
        if (::geteuid() == 0) {
            m_immutable = setImmutable(true);
        } else {
            m_permissions = QFile::permissions(m_path);
            QFile::setPermissions(m_path,
                                  QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        }
    }
    ~UnwritableFile()
    {
        if (m_immutable)
            setImmutable(false);
        else
            QFile::setPermissions(m_path, m_permissions);
    }
    UnwritableFile(const UnwritableFile&) = delete;
    UnwritableFile& operator=(const UnwritableFile&) = delete;

    // Whether writing really is refused now.
    bool holds() const
    {
        const int descriptor = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC);
        if (descriptor >= 0)
            ::close(descriptor);
        return descriptor < 0;
    }

private:
    bool setImmutable(bool on) const
    {
        const int descriptor = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(descriptor);
        return done;
    }

    QString m_path;
    bool m_immutable = false;
    QFileDevice::Permissions m_permissions;
};

// A read-only view of a folder (a read-only bind mount at `target`), standing for read-only media.
// Needs root; `isMounted()` says whether it was made. Unmounted by the destructor.
class ReadOnlyBindMount {
public:
    ReadOnlyBindMount(const QString& source, const QString& target)
        : m_target(QFile::encodeName(target))
    {
        const QByteArray from = QFile::encodeName(source);
        if (::mount(from.constData(), m_target.constData(), nullptr, MS_BIND, nullptr) != 0)
            return;
        m_mounted = true;
        if (::mount(nullptr, m_target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            m_remounted = false;
        else
            m_remounted = true;
    }
    ~ReadOnlyBindMount()
    {
        if (m_mounted)
            ::umount2(m_target.constData(), MNT_DETACH);
    }
    ReadOnlyBindMount(const ReadOnlyBindMount&) = delete;
    ReadOnlyBindMount& operator=(const ReadOnlyBindMount&) = delete;

    bool isMounted() const { return m_mounted && m_remounted; }

private:
    QByteArray m_target;
    bool m_mounted = false;
    bool m_remounted = false;
};

} // namespace Tabulon::Testing
