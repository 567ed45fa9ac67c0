/*
 * Sorts a local path into a kind from the mode bits of a single stat() call.
 */
#include "core/localfilekind.h"

#include <QFile>

#include <sys/stat.h>

namespace Tabulon {

LocalFileKind localFileKind(const QString& path)
{
    struct stat status {};
    // Any stat() failure, such as a dangling link or a folder without search permission, reads as
    // missing.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return LocalFileKind::missing;
    if (S_ISDIR(status.st_mode))
        return LocalFileKind::folder;
    return S_ISREG(status.st_mode) ? LocalFileKind::regular : LocalFileKind::other;
}

} // namespace Tabulon
