#pragma once

#include <QStringList>

namespace Tabulon {

// What one start of the program asks for, once its command line is read: the same whether this process
// carries it out or hands it to the Tabulon already running.
struct LaunchRequest {
    QStringList files;      // absolute paths of existing files, in the order given
    QStringList serverURLs; // server connection URLs without passwords, read again by whoever opens them
    bool newWindow = false;
    bool newInstance = false;

    bool opensSomething() const { return !files.isEmpty() || !serverURLs.isEmpty(); }
    friend bool operator==(const LaunchRequest&, const LaunchRequest&) = default;
};

} // namespace Tabulon
