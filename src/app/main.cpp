#include "app/commandline.h"
#include "app/instanceservice.h"
#include "app/launch.h"
#include "core/ownedthreads.h"
#include "core/spilledrows.h"
#include "drivers/sqlitespilledrows.h"
#include "persistence/userdefaults.h"
#include "ui/tabulonapp.h"

#include <tabulonbuildinfo.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>

namespace {

// Rows a free-SQL result holds in memory at most, in bytes.
constexpr qint64 resultMemoryBound = qint64(256) << 20;

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace Tabulon;
    QApplication::setOrganizationName(QStringLiteral("Tabulon"));
    QApplication::setApplicationName(QStringLiteral("Tabulon"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));

    // Answered without a display.
    if (const auto information = CommandLine::informationAsked(argumentsOf(argc, argv))) {
        print(stdout, *information == CommandLine::Action::showHelp ? CommandLine::helpText()
                                                                    : CommandLine::versionText());
        return 0;
    }

    QApplication application(argc, argv);
    // Ties the windows to tabulon.desktop: its name and icon in the task switcher and the dock.
    QGuiApplication::setDesktopFileName(QStringLiteral("tabulon"));
    // Qt has taken its own options (-platform and the like) out of the arguments by now.
    const CommandLine::Result parsed =
        CommandLine::parse(QApplication::arguments().mid(1), QDir::currentPath());
    if (parsed.action == CommandLine::Action::fail) {
        print(stderr, QStringLiteral("tabulon: %1\nTry \"tabulon --help\" for more information.\n")
                          .arg(parsed.message));
        return 2;
    }

    InstanceService instance(QDBusConnection::sessionBus());
    if (!parsed.request.newInstance && instance.claim() == InstanceService::Claim::heldByAnother) {
        QString error;
        const auto handedOver =
            InstanceService::handOver(QDBusConnection::sessionBus(), parsed.request, &error);
        if (handedOver == InstanceService::HandOver::delivered)
            return 0;
        print(stderr, QStringLiteral("tabulon: %1\n").arg(error));
        // A request the running Tabulon refused is not carried out here either; one it could not be asked
        // about is, in a Tabulon of its own.
        if (handedOver == InstanceService::HandOver::refused)
            return 1;
    }

    // A free-SQL result past this bound keeps the rest of its rows in the cache folder; what a Tabulon
    // that ended without tidying left there goes now.
    const QString spillFolder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/results");
    SQLiteSpilledRows::removeLeftovers(spillFolder);
    ResultSpill::install(resultMemoryBound, SQLiteSpilledRows::factory(spillFolder));

    int code = 0;
    {
        TabulonApp tabulon(UserDefaults::standard());
        QObject::connect(&instance, &InstanceService::launchRequested, &tabulon,
                         [&tabulon](const LaunchRequest& request) { Launch::handOver(tabulon, request); });
        Launch::start(tabulon, parsed.request);
        code = application.exec();
    }
    // The windows are gone, and with them their connections: what they ran was stopped on its server, and
    // the threads that stop it are still at work. None may outlive main, which tears down the client
    // libraries they use; one stuck past the limit is left behind by ending at once, without that teardown.
    if (!OwnedThreads::waitForAll(Launch::threadsEndLimit)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
