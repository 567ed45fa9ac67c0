#pragma once

#include <QString>
#include <QStringList>

namespace Tabulon {

// What one start of the program asks for, once its command line is read: the same whether this process
// carries it out or hands it to the Tabulon already running.
struct LaunchRequest {
    // Each file and URL opens a window of its own: past this many the user is asked first when a request
    // is handed over, and a request for more than mostWindows is refused outright.
    static constexpr qsizetype windowsWithoutAsking = 5;
    static constexpr qsizetype mostWindows = 50;

    QStringList files;      // absolute paths of existing files, in the order given
    QStringList serverURLs; // server connection URLs without passwords, read again by whoever opens them
    bool newWindow = false;
    bool newInstance = false;

    // Paths left out because they are not regular files (a folder, a pipe, a device): said in the window.
    QStringList leftOut;

    static QString tooManyWindowsMessage(qsizetype asked)
    {
        return QStringLiteral("Tabulon opens at most %1 files and connections at a time; %2 were asked for.")
            .arg(mostWindows)
            .arg(asked);
    }

    bool opensSomething() const { return !files.isEmpty() || !serverURLs.isEmpty(); }
    qsizetype windowCount() const { return files.size() + serverURLs.size(); }
    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

} // namespace Tabulon
