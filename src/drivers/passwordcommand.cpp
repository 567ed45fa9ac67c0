// SPDX-License-Identifier: GPL-3.0-or-later
#include "drivers/passwordcommand.h"

#include "core/databaseerror.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <optional>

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

// The words of a command line as a POSIX shell splits them, and nothing more: white space separates words;
// single quotes keep everything up to the next one; double quotes keep everything but a backslash before
// one of $ ` " \ or a line break; a backslash outside quotes keeps the next character. None when a quote
// is left open.
std::optional<QStringList> commandWords(const QString& line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\'')) {
            const qsizetype close = line.indexOf(QLatin1Char('\''), i + 1);
            if (close < 0)
                return std::nullopt;
            word += line.mid(i + 1, close - i - 1);
            inWord = true;
            i = close;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            for (++i;; ++i) {
                if (i >= line.size())
                    return std::nullopt;
                const QChar d = line.at(i);
                if (d == QLatin1Char('"'))
                    break;
                if (d == QLatin1Char('\\') && i + 1 < line.size() &&
                    QStringLiteral("$`\"\\\n").contains(line.at(i + 1)))
                    word += line.at(++i);
                else
                    word += d;
            }
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 < line.size()) {
                word += line.at(++i);
                inWord = true;
            }
        } else if (c.isSpace()) {
            if (inWord)
                words.append(std::exchange(word, QString()));
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}

} // namespace

QByteArray runPasswordCommand(const QString& commandLine, std::chrono::milliseconds timeout,
                              const QString& prefix)
{
    const std::optional<QStringList> split = commandWords(commandLine);
    if (!split)
        throw DatabaseError::connectionFailed(
            prefix + QStringLiteral("the password command has a quote that is not closed."));
    const QStringList& words = *split;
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
