// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace Tabulon {

// Runs a saved connection's password command and returns what it printed, without its closing line break:
// the password (a cloud database's short-lived token, a password manager's entry) for this one connect.
//
// The command line is split into a program and its arguments as a shell would split it (quotes, backslash
// escapes), but no shell runs it: nothing in it is expanded, substituted or redirected. The program gets no
// standard input; its error output is dropped, because a program may print what it read there. What it
// prints is returned to the caller alone: never kept, logged or put in a message. A program that is not
// found, fails, prints nothing, prints more than 64 KiB or runs past `timeout` (it is then killed) ends in
// a DatabaseError whose sentence starts with `prefix` ("PostgreSQL connection failed: ") and names only
// the program, never its arguments, which could hold a secret too.
//
// Blocking; call it on the connection's worker thread.
QByteArray runPasswordCommand(const QString& commandLine, std::chrono::milliseconds timeout,
                              const QString& prefix);

} // namespace Tabulon
