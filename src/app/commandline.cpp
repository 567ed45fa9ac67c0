/*
 * Turns the program's arguments into one Result: a request for help or version text, a failure
 * with a message, or a launch request holding files and server URLs. The parser looks for the
 * information options in a pass of their own, then sorts the remaining arguments into options,
 * server URLs and local paths. Paths are resolved against the caller's working directory and
 * checked on disk, while URLs are only checked for form. The first bad argument ends parsing.
 */
#include "app/commandline.h"

#include "core/connectionurl.h"
#include "core/localfilekind.h"

#include <tabulonbuildinfo.h>

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace Tabulon {

namespace {

// The request in the result is a fresh one, so files and URLs gathered before the bad argument are
// dropped.
CommandLine::Result failure(QString message)
{
    return {CommandLine::Action::fail, {}, std::move(message)};
}

// A positional argument that is not a server URL: a path, or a file:// URL as file managers may pass.
std::optional<QString> localPath(const QString& argument, const QString& workingDirectory, QString* error)
{
    QString path = argument;
    if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(argument);
        const bool otherHost = !url.host().isEmpty() && url.host() != QLatin1String("localhost");
        if (!url.isValid() || !url.isLocalFile() || otherHost) {
            *error = QStringLiteral("\"%1\" is not a local file.").arg(argument);
            return std::nullopt;
        }
        path = url.toLocalFile();
    } else if (argument.contains(QLatin1String("://"))) {
        try {
            ConnectionURL::parseWithoutPassword(argument); // names the scheme it does not know
        } catch (const ConnectionURLError& failure) {
            *error = failure.description();
        }
        return std::nullopt;
    }
    // An absolute path ignores the working directory. A relative one is joined to it, so "../a.db"
    // from /home/x becomes /home/a.db.
    const QFileInfo file(QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path)));
    // Read without opening the file: opening a named pipe would wait for a writer.
    switch (localFileKind(file.absoluteFilePath())) {
    case LocalFileKind::missing:
        // SQLite makes a missing file, so a mistyped name would leave a new empty database behind.
        *error = QStringLiteral("There is no file \"%1\".").arg(argument);
        return std::nullopt;
    case LocalFileKind::folder:
        *error = QStringLiteral("\"%1\" is a folder, not a database file.").arg(argument);
        return std::nullopt;
    case LocalFileKind::other:
        *error = QStringLiteral("\"%1\" is a pipe or a device, not a database file.").arg(argument);
        return std::nullopt;
    case LocalFileKind::regular:
        break;
    }
    return file.absoluteFilePath();
}

} // namespace

// The first information option wins, even after an unknown option: "--bogus --help" still shows
// help. The scan stops at "--", so "-- --help" leaves a file name.
std::optional<CommandLine::Action> CommandLine::informationAsked(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return Action::showHelp;
        if (argument == QLatin1String("--version") || argument == QLatin1String("-v"))
            return Action::showVersion;
    }
    return std::nullopt;
}

CommandLine::Result CommandLine::parse(const QStringList& arguments, const QString& workingDirectory)
{
    if (const std::optional<Action> information = informationAsked(arguments))
        return {*information, {}, {}};
    Result result;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // A lone "-" is no option and goes on to be read as a path. After "--", so does a name
        // such as "-a.db".
        if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            if (argument == QLatin1String("--"))
                optionsEnded = true;
            else if (argument == QLatin1String("--new-window"))
                result.request.newWindow = true;
            else if (argument == QLatin1String("--new-instance"))
                result.request.newInstance = true;
            else
                return failure(QStringLiteral("Unknown option \"%1\".").arg(argument));
            continue;
        }
        // Must come before localPath, which refuses every "://" argument that is not a file URL.
        if (ConnectionURL::hasServerScheme(argument)) {
            // Every option the URL names goes into the form; one the form cannot carry is refused while
            // reading, so nothing is quietly dropped and the connection is never less safe than asked.
            try {
                // The parsed value is discarded; the call only validates, and the request carries
                // the URL text as given.
                ConnectionURL::parseWithoutPassword(argument);
            } catch (const ConnectionURLError& error) {
                return failure(error.description());
            }
            result.request.serverURLs.append(argument);
            continue;
        }
        QString error;
        const std::optional<QString> path = localPath(argument, workingDirectory, &error);
        if (!path)
            return failure(error);
        // Files and URLs go into separate lists, so their order relative to each other is not
        // kept. Repeated arguments are kept as often as given.
        result.request.files.append(*path);
    }
    // Each costs a window.
    if (result.request.windowCount() > LaunchRequest::mostWindows)
        return failure(LaunchRequest::tooManyWindowsMessage(result.request.windowCount()));
    // With no arguments the loop never runs and a default Result is returned.
    return result;
}

QString CommandLine::helpText()
{
    // Written by hand apart from the parsing, so a new option has to be added in both places.
    return QStringLiteral(
        "Usage: tabulon [OPTION]... [FILE | URL]...\n"
        "Browse and edit SQLite, MySQL and PostgreSQL databases.\n"
        "\n"
        "  FILE             an SQLite database file, opened in a window of its own\n"
        "  URL              postgresql://user@host:port/database or mysql://user@host:port/database:\n"
        "                   opens the server connection form filled in; Tabulon asks for the password\n"
        "                   (a URL that contains one is refused)\n"
        "      --new-window     open a new window, also in the Tabulon already running\n"
        "      --new-instance   start a separate Tabulon instead of handing over to the running one\n"
        "  -h, --help       show this help and exit\n"
        "  -v, --version    show the version and exit\n"
        "\n"
        "While Tabulon runs, starting it again opens the files and URLs in the running Tabulon.\n");
}

QString CommandLine::versionText()
{
    // The two-argument form fills both places in one pass, so a "%2" inside the version would not
    // be replaced.
    return QStringLiteral("Tabulon %1 (commit %2)\n")
        .arg(QLatin1String(BuildInfo::version), QLatin1String(BuildInfo::commit));
}

} // namespace Tabulon
