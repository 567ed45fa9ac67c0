#pragma once

#include <QString>

namespace Tabulon {

// What is at a local path, links followed, read from the file system without opening anything: opening a
// named pipe waits until something writes to it, and a device may never end.
enum class LocalFileKind { missing, folder, regular, other };

LocalFileKind localFileKind(const QString& path);

} // namespace Tabulon
