// The export and import half of tabulon-bench: a table of `rows` rows × 6 columns to CSV and back, through
// the window's model and through the sqlite3 shell, side by side in one run.

#include "transferbench.h"

#include "benchmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Tabulon;
using Bench::BenchWindow;
using Bench::spinUntil;

namespace {

// Takes its own copy, since sorting reorders it. With an even number of values this is the upper
// of the two in the middle: four values give index 2, the third smallest. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Resident memory, read from the kernel: no lock the worker's allocations would wait on (mallinfo2 takes
// every arena's lock, and sampled each millisecond it slowed the import it measured).
double residentMiB()
{
    // The file counts in pages, and its second field is the resident part. 25600 pages of 4096
    // bytes come to 100 MiB. If the file can't be read the result is 0.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(getpagesize()) / (1024.0 * 1024.0) : 0;
}

// Used for both tables, so a CSV exported from items fits back column by column. The primary key
// also means that back must be empty before the same rows are imported again.
const char* const tableColumns = "id INTEGER PRIMARY KEY, qty INTEGER, price REAL, name TEXT, note TEXT, "
                                 "made TEXT";

// Opens a connection of its own for each call, so nothing stays open on the file between the
// steps. sqlite3_exec takes several statements in one string and stops at the first that fails.
bool execute(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    const bool opened = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK;
    const bool done =
        opened && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // Runs after a failed open too, because SQLite usually hands out a handle even then, and that
    // handle has to be released. Closing a null pointer does nothing.
    sqlite3_close(db);
    return done;
}

// What one operation through the model cost: its time, resident memory's growth at its highest, and the
// longest gap between two turns of the event loop.
struct Measured {
    double ms = 0;
    double residentGrowthMiB = 0;
    // Sampled by a timer of 1 ms, so a loop that was free the whole time still reads about 1 ms
    // and not 0.
    double longestStallMs = 0;
};

// A 1 ms timer samples on the same event loop that the work runs on. A tick that comes late is
// itself the sign that something held the loop, and the same tick reads the memory.
template <typename T>
Measured measure(BenchWindow& window, QCoro::Task<T> work)
{
    Measured measured;
    const double before = residentMiB();
    double highest = before;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticks;
    ticks.setInterval(1);
    // If the loop is held for 30 ms, the next tick finds about 30 ms on sinceTick and keeps it
    // when it is the longest so far. The lambda refers to locals of this call; the timer is one
    // too, so the connection ends with them.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        measured.longestStallMs = std::max(measured.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
        highest = std::max(highest, residentMiB());
    });
    QElapsedTimer clock;
    clock.start();
    ticks.start();
    window.run(std::move(work));
    measured.ms = double(clock.nsecsElapsed()) / 1e6;
    ticks.stop();
    // The highest reading starts out as the one taken before, so growth can't come out below zero
    // even if memory shrinks.
    measured.residentGrowthMiB = highest - before;
    return measured;
}

// Wall-clock time of one sqlite3 process, its start included. The arguments go to it as a list
// without a command shell between, so the SQL needs no shell quoting.
double timeShell(const QStringList& arguments, const QString& input = {})
{
    QProcess shell;
    QElapsedTimer clock;
    clock.start();
    shell.start(QStringLiteral("sqlite3"), arguments);
    if (!input.isEmpty()) {
        shell.write(input.toUtf8());
        shell.closeWriteChannel();
    }
    // Waits without a limit, since QProcess would otherwise stop waiting after 30 seconds and a
    // big table can take longer.
    shell.waitForFinished(-1);
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

// The items table is made once and only read afterwards. In each run the model exports it and
// imports the file into back, then the shell does the same with a file of its own, and back is
// emptied after each import.
void runTransferBenchmark(long rows, int runs)
{
    if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty()) {
        std::printf("no sqlite3 shell on the PATH: the transfer benchmark is left out\n");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("transfer.sqlite"));
    std::printf("generating %ld rows × 6 columns ...\n", rows);
    // The first arg call fills both %1 places with the column list, the second fills %2 with the
    // row count. The modulo signs are followed by a space, so they aren't taken for place markers.
    // Row 3 gets qty 21, price 0.375 and a note with a comma and quotes, which CSV has to quote;
    // every fifth note is NULL.
    execute(path,
            QStringLiteral("CREATE TABLE items (%1); CREATE TABLE back (%1);"
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %2) "
                           "INSERT INTO items SELECT x, x * 7 % 1000, x / 8.0, 'item ' || x, "
                           "CASE WHEN x % 5 = 0 THEN NULL ELSE 'a note, with \"quotes\" ' || (x % 97) END, "
                           "date(18000 + x % 20000, 'unixepoch') FROM c;")
                .arg(QString::fromLatin1(tableColumns))
                .arg(rows));

    std::vector<double> exportMs, shellExportMs, importMs, shellImportMs, exportGrowth, importGrowth,
        exportStall, importStall;
    for (int run = 0; run < runs; ++run) {
        const QString csv = dir.filePath(QStringLiteral("items-%1.csv").arg(run));
        {
            // A new window for each run. The braces end it before the DELETE and the shell get to
            // work on the same database file.
            BenchWindow window(200);
            window.run(window.model->openSQLite(path));
            window.run(window.model->select(
                TableInfo{QStringLiteral("main"), QStringLiteral("items"), TableInfo::Kind::table}));
            const Measured exported =
                measure(window, window.model->transferActions().exportTable(csv, ExportOptions{}));
            exportMs.push_back(exported.ms);
            exportGrowth.push_back(exported.residentGrowthMiB);
            exportStall.push_back(exported.longestStallMs);

            // importCSV is given no table name: the table chosen here is where the rows go.
            window.run(window.model->select(
                TableInfo{QStringLiteral("main"), QStringLiteral("back"), TableInfo::Kind::table}));
            CsvImportOptions options;
            // The same order as the columns of items, and so of the exported file.
            options.targetColumns = {QStringLiteral("id"),   QStringLiteral("qty"),  QStringLiteral("price"),
                                     QStringLiteral("name"), QStringLiteral("note"), QStringLiteral("made")};
            const Measured imported =
                measure(window, window.model->transferActions().importCSV(csv, options));
            importMs.push_back(imported.ms);
            importGrowth.push_back(imported.residentGrowthMiB);
            importStall.push_back(imported.longestStallMs);
            if (window.model->errorMessage())
                std::printf("model: %s\n", qPrintable(*window.model->errorMessage()));
        }
        // The shell's import brings the same ids, which would clash with the primary key if the
        // model's rows were still there.
        execute(path, QStringLiteral("DELETE FROM back"));

        const QString shellCsv = dir.filePath(QStringLiteral("shell-%1.csv").arg(run));
        shellExportMs.push_back(
            timeShell({QStringLiteral("-csv"), QStringLiteral("-header"), path,
                       QStringLiteral(".once %1").arg(shellCsv), QStringLiteral("SELECT * FROM items")}));
        // The table exists already, so the shell would take the header line written by -header for
        // a row of data; --skip 1 passes over it.
        shellImportMs.push_back(
            timeShell({path, QStringLiteral(".import --csv --skip 1 %1 back").arg(shellCsv)}));
        execute(path, QStringLiteral("DELETE FROM back"));
        QFile::remove(csv);
        QFile::remove(shellCsv);
    }

    std::printf("\nexport and import, %ld rows × 6 columns, CSV, median of %d runs\n", rows, runs);
    std::printf("  %-36s %9s %9s %7s %7s %13s %12s\n", "", "model ms", "shell ms", "ratio", "target",
                "resident +MiB", "stall ms");
    // The ratio is that of the two medians, not the median of each run's ratio: 900 ms against 600
    // ms prints 1.50. The target is printed next to it for the reader and isn't compared.
    std::printf("  %-36s %9.0f %9.0f %7.2f %7.2f %13.1f %12.1f\n", "export of the table (every page)",
                median(exportMs), median(shellExportMs), median(exportMs) / median(shellExportMs), 1.5,
                median(exportGrowth), median(exportStall));
    std::printf("  %-36s %9.0f %9.0f %7.2f %7.2f %13.1f %12.1f\n", "import of that file", median(importMs),
                median(shellImportMs), median(importMs) / median(shellImportMs), 2.0, median(importGrowth),
                median(importStall));
    std::printf(
        "targets: export <= 1.5 x the shell, memory growth < 64 MiB, stall < 20 ms; import <= 2 x the "
        "shell\n");
}
