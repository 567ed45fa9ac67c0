// SPDX-License-Identifier: GPL-3.0-or-later
#include "drivers/passwordcommand.h"

#include "core/databaseerror.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace Tabulon {

namespace {

// A token or a password is far shorter; more is a program that prints something else.
constexpr qsizetype outputLimit = 64 * 1024;

// Stops the program, if it still runs, whatever way the run ends.
class RunningProgram {
public:
    RunningProgram() = default;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

} // namespace

QByteArray runPasswordCommand(const QString& commandLine, std::chrono::milliseconds timeout,
                              const QString& prefix)
{
    const QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        throw DatabaseError::connectionFailed(prefix + QStringLiteral("the password command is empty."));
    const QString program = QFileInfo(words.first()).fileName();
    const auto failed = [&](const QString& what) {
        return DatabaseError::connectionFailed(
            prefix + QStringLiteral("the password command \"%1\" %2").arg(program, what));
    };

    RunningProgram running;
    QProcess& process = running.process;
    process.setProgram(words.first());
    process.setArguments(words.mid(1));
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const QDeadlineTimer deadline(timeout);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(int(std::max<qint64>(deadline.remainingTime(), 1))))
        throw failed(process.error() == QProcess::FailedToStart
                         ? QStringLiteral("could not be started: there is no such program, or it may not be "
                                          "run.")
                         : QStringLiteral("could not be started."));

    QByteArray output;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired())
            throw failed(QStringLiteral("did not finish within %1 seconds and was stopped.")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
        const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 1, 1000));
        // A program that closed its output but runs on is waited for, not polled.
        if (!process.waitForReadyRead(slice))
            process.waitForFinished(slice);
        output += process.readAllStandardOutput();
        if (output.size() > outputLimit) {
            output.fill('\0');
            throw failed(QStringLiteral("printed more than a password."));
        }
    }
    output += process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::CrashExit) {
        output.fill('\0');
        throw failed(QStringLiteral("was stopped before it finished."));
    }
    if (process.exitCode() != 0) {
        output.fill('\0');
        throw failed(QStringLiteral("failed (exit status %1).").arg(process.exitCode()));
    }
    while (output.endsWith('\n') || output.endsWith('\r'))
        output.chop(1);
    if (output.isEmpty())
        throw failed(QStringLiteral("printed no password."));
    return output;
}

} // namespace Tabulon
