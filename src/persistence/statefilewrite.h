#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Tabulon {

// Writes one of the program's own state files (or a file the user saves from it) whole, through a temporary
// file beside it that replaces it only once every byte is written, flushed and synced to the disk. On any
// failure (a full disk, a file size limit, an input/output error) the temporary file is removed and the file
// at the path is left as it was.
//
// Thread-safety: a plain function of its arguments; two writers of one path must not run at once.
struct StateFileWrite {
    // Nothing when the file now holds `bytes`; otherwise what went wrong, in the system's words.
    static std::optional<QString> to(const QString& path, const QByteArray& bytes);
};

} // namespace Tabulon
