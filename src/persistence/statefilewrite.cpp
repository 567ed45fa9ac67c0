#include "persistence/statefilewrite.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace Tabulon {

std::optional<QString> StateFileWrite::to(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // The file is buffered: a write that fits the buffer reports success and the real write fails only at
    // the flush, whose error commit() does not look at, so it would put a short or empty file in place of
    // the old one. Each step is checked here, and cancelling makes the destructor remove the temporary file.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString problem = file.errorString();
        file.cancelWriting();
        return problem;
    }
    // commit() syncs too but ignores the outcome; a file the disk did not take must not replace the old one.
    if (::fsync(file.handle()) != 0) {
        const int code = errno;
        file.cancelWriting();
        return QString::fromLocal8Bit(std::strerror(code));
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace Tabulon
