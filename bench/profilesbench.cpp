/*
 * Writes a file of synthetic saved connections into a temporary folder, then times a window's
 * start over it in stages: the store's load, an AppModel made on that same store, and a
 * WelcomeView made, shown and grabbed. Each stage needs the object the one before it made, so
 * their order is fixed. Memory is read last, so that the peak covers all the stages.
 */
#include "profilesbench.h"

#include "benchmodel.h"
#include "persistence/connectionprofilefile.h"
#include "persistence/connectionprofilestore.h"
#include "persistence/inmemorypasswordstore.h"
#include "ui/welcomeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace Tabulon;

namespace {

// The peak and the current resident size of the process, in MiB.
std::pair<double, double> residentMiB()
{
    // A file under /proc reports a size of zero, so it is read whole instead of line by line until
    // its end. Both labels are six characters long and the values are in kB: "VmRSS:   204800 kB"
    // is cut to 204800 and gives 200 MiB.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {0, 0};
    double peak = 0, now = 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            peak = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
        else if (line.startsWith("VmRSS:"))
            now = line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return {peak, now};
}

QList<ConnectionProfile> manyProfiles(long count)
{
    QList<ConnectionProfile> profiles;
    profiles.reserve(count);
    for (long i = 0; i < count; ++i) {
        ConnectionProfile profile = ConnectionProfile::newProfile();
        // The multiplication scatters the names so that the sort has work to do: with 200,000
        // profiles, i = 1 gives "server 7919" and i = 2 "server 15838". Names stay distinct unless
        // count is a multiple of 7919, which is prime.
        profile.name = QStringLiteral("server %1").arg((i * 7919) % count);
        if (i % 2 == 0) {
            profile.kind = DatabaseKind::postgresql;
            profile.filePath.reset();
            profile.host = QStringLiteral("db%1.example.net").arg(i);
            profile.port = 5432;
            profile.database = QStringLiteral("shop");
            profile.user = QStringLiteral("app");
        } else {
            profile.filePath = QStringLiteral("/home/user/data/file-%1.sqlite").arg(i);
        }
        profiles.append(std::move(profile));
    }
    return profiles;
}

} // namespace

void runProfilesBenchmark(long count)
{
    QTemporaryDir dir;
    {
        ConnectionProfileStore store = ConnectionProfileStore::inFolder(dir.path());
        store.save(manyProfiles(count));
    }
    const double fileMiB = double(QFile(dir.filePath(QStringLiteral("connections.json"))).size()) / (1 << 20);
    std::printf("\nSaved connections: %ld profiles, a %.1f MiB file (ms; MiB resident)\n", count, fileMiB);
    std::printf("%-44s %10s\n", "step", "time");

    QElapsedTimer clock;
    clock.start();
    const auto store = std::make_shared<ConnectionProfileStore>(ConnectionProfileStore::inFolder(dir.path()));
    qint64 loaded = 0;
    try {
        loaded = store->load().size();
    } catch (const std::exception& error) {
        std::printf("the store refused the file: %s\n", error.what());
    }
    std::printf("%-44s %10lld  (%lld profiles)\n", "store load", qint64(clock.elapsed()), loaded);

    // Only its preferences and window state are used below. It is made before the clock restarts,
    // so its cost stays out of the model's figure.
    Bench::BenchWindow base(200);
    clock.restart();
    AppModel model(AppModel::Collaborators{std::make_shared<DefaultDatabaseDriverProvider>(),
                                           base.preferences, base.windowState, store,
                                           std::make_shared<InMemoryPasswordStore>()});
    std::printf("%-44s %10lld  (%lld listed)\n", "window model made (load and sort)", qint64(clock.elapsed()),
                qint64(model.connectionProfiles().size()));

    clock.restart();
    WelcomeView view(&model);
    view.resize(900, 700);
    std::printf("%-44s %10lld\n", "start screen made", qint64(clock.elapsed()));
    clock.restart();
    view.show();
    // show() only queues the painting. Handling the events and then rendering into a pixmap brings
    // the paint inside the timed span.
    QCoreApplication::processEvents();
    view.grab();
    std::printf("%-44s %10lld\n", "start screen shown and painted", qint64(clock.elapsed()));
    const auto [peak, now] = residentMiB();
    std::printf("%-44s %10.0f peak, %.0f now\n", "resident", peak, now);
}
