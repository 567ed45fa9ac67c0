#pragma once

#include <QByteArray>
#include <QString>

namespace Tabulon {

// Reads one of the program's own state files without trusting what is at its path: only a regular file
// is read (a FIFO, a device or a folder is refused without blocking or reading from it), and only up to
// a size bound, so a huge or endless file can neither hold the start of the program nor fill its memory.
//
// Thread-safety: a plain function of its arguments.
struct StateFileRead {
    enum class Outcome {
        missing,    // nothing at the path (also a dangling link): a first run
        read,       // `bytes` holds the whole file
        notRegular, // a FIFO, a device, a folder or a socket
        tooLarge,   // larger than the bound
        failed,     // the system refused to open or read it
    };

    Outcome outcome = Outcome::missing;
    QByteArray bytes;
    // What went wrong, in words, for every outcome but missing and read.
    QString problem;

    static StateFileRead from(const QString& path, qint64 maxBytes);
};

} // namespace Tabulon
