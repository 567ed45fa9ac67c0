// SPDX-License-Identifier: GPL-3.0-or-later
#include "comparebench.h"

#include "benchmodel.h"
#include "benchsupport.h"

#include "drivers/postgresqldriver.h"
#include "drivers/sqlitedriver.h"
#include "workspace/datacompare.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <limits>

using namespace Tabulon;
using namespace Tabulon::Bench;

namespace {

// The raw readers use this as their LIMIT and also as their stop test: a page shorter than this is
// the last one.
constexpr int pageRows = 2000;

// A size from /proc/self/status, in KB: VmHWM (the peak resident size since the last reset) or VmRSS.
long statusKilobytes(const QByteArray& field)
{
    // A file that cannot be opened and a field that isn't listed both give 0, so a caller sees no
    // difference between the two.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:   81920 kB" the part after the colon is trimmed to "81920 kB" and its first
        // word gives 81920. The colon in the prefix keeps a longer field name that begins the same
        // way from matching.
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLong();
    }
    return 0;
}

// Starts the peak over from what the process holds now, so a growth is the compare's alone.
void resetPeak()
{
    // The write is buffered and reaches the kernel when `clear` closes at the end of the function,
    // so the peak has been reset by the time the caller reads its starting size. If the file can't
    // be opened the old peak stands.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The measures of a single compare. The callers later replace `ms` with the median of their runs
// and leave the other fields as the final run set them.
struct Figures {
    double ms = 0;
    double stallMs = 0;
    long growthKB = 0;
    DataCompare::Counts counts;
};

// Runs a whole compare on this thread's event loop while a 1 ms timer ticks beside it. Work that
// holds the loop delays the next tick, so the longest gap between two ticks is the longest stall.
// A failure in either phase ends the program.
Figures compareOnLoop(DataCompare::Side source, DataCompare::Side target)
{
    Figures figures;
    resetPeak();
    // Taken after the reset, when the peak equals the present size, so the later peak minus this
    // is growth caused from here on.
    const long before = statusKilobytes("VmRSS");
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticks;
    ticks.setInterval(1);
    // The gap is measured from the previous tick and then started over. If the loop is held for 40
    // ms, the next tick records about 40; an idle loop still shows about 1, the timer's own
    // period.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        figures.stallMs = std::max(figures.stallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    ticks.start();
    // The clock already runs here, so building the compare and preparing it count in the time as
    // well as the run itself.
    DataCompare compare(std::move(source), std::move(target));
    if (Bench::run(compare.prepare()).failed())
        fail("compare: prepare failed");
    const Outcome outcome = Bench::run(compare.run());
    if (outcome.failed())
        fail("compare: " + outcome.message.toStdString());
    figures.ms = elapsedMs(clock);
    figures.counts = compare.counts();
    // With 80,000 KB before and a peak of 92,288 KB the growth is 12,288 KB, printed as 12.0 MB.
    // The floor at 0 covers a peak reading that comes out below the start, such as the 0 of an
    // unreadable status file.
    figures.growthKB = std::max(0L, statusKilobytes("VmHWM") - before);
    return figures;
}

void print(const char* what, double rawMs, const Figures& figures)
{
    // The factor is compare time over raw time: 300 ms against 200 ms prints 1.50x.
    std::printf("%-34s raw keyset %8.0f ms | compare %8.0f ms (%.2fx) | resident +%.1f MB | stall %.1f ms | "
                "%lld/%lld/%lld differ\n",
                what, rawMs, figures.ms, figures.ms / rawMs, double(figures.growthKB) / 1024.0,
                figures.stallMs, static_cast<long long>(figures.counts.onlySource),
                static_cast<long long>(figures.counts.onlyTarget),
                static_cast<long long>(figures.counts.changed));
}

// --- SQLite ---------------------------------------------------------------------------------------------

double sqliteKeysetRead(const QString& path, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Started after the open, so only preparing and reading are timed.
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = QByteArray("SELECT id, name, amount FROM ") + table +
                           " WHERE id > ?1 ORDER BY id LIMIT " + QByteArray::number(pageRows);
    sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    // Below every id of the fixture, which start at 1, so the first page begins with the first
    // row.
    qint64 after = std::numeric_limits<qint64>::min();
    size_t bytes = 0;
    // `read` starts as a full page only to enter the loop. With 5,000 rows the pages hold 2,000,
    // 2,000 and 1,000 and the short one ends it; with 4,000 rows a third, empty page does.
    for (int read = pageRows; read == pageRows;) {
        read = 0;
        sqlite3_bind_int64(statement, 1, after);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            // Rows come in id order, so after the page this holds its highest id, where the next
            // page starts.
            after = sqlite3_column_int64(statement, 0);
            bytes += size_t(sqlite3_column_bytes(statement, 1));
            ++read;
        }
        // The statement is prepared once for all pages, and SQLite accepts a new binding only
        // after a reset.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // An open or prepare that failed ends up here too, because stepping then yields no row and the
    // sum stays 0.
    if (bytes == 0)
        fail("sqlite: nothing read");
    return elapsedMs(clock);
}

void benchmarkSQLite(long rows, int runs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("compare.db"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // For 300 rows, id 300 is changed, id 100 is deleted and id 200 is copied to 10000000200: one
    // difference of each kind, 3 in 300. The large offset keeps the added ids clear of those
    // copied from `a`.
    const QByteArray fill =
        "CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT, amount INTEGER);"
        "CREATE TABLE b (id INTEGER PRIMARY KEY, name TEXT, amount INTEGER);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        QByteArray::number(qlonglong(rows)) +
        ") INSERT INTO a SELECT i, 'name ' || i, i * 3 FROM n;"
        "INSERT INTO b SELECT * FROM a;"
        // 1% differences: a third changed, a third gone, a third added.
        "UPDATE b SET name = 'changed' WHERE id % 300 = 0;"
        "DELETE FROM b WHERE id % 300 = 100;"
        "INSERT INTO b SELECT id + 10000000000, name, amount FROM a WHERE id % 300 = 200;";
    if (sqlite3_exec(db, fill.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(std::string("sqlite fixture: ") + sqlite3_errmsg(db));
    sqlite3_close(db);
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.filePath = path;
    std::vector<double> raw, compared;
    Figures last;
    for (int run = 0; run < runs; ++run) {
        // The two tables are read one after the other and their times added, the baseline for a
        // compare that needs both.
        raw.push_back(sqliteKeysetRead(path, "a") + sqliteKeysetRead(path, "b"));
        last = compareOnLoop({std::make_unique<SQLiteDriver>(), config, TableRef{"main", "a"}},
                             {std::make_unique<SQLiteDriver>(), config, TableRef{"main", "b"}});
        compared.push_back(last.ms);
    }
    // Only the time becomes a median; growth, stall and counts are those of the last run.
    last.ms = median(compared);
    print("compare: SQLite, same file", median(raw), last);
}

// --- PostgreSQL -----------------------------------------------------------------------------------------

double pgKeysetRead(PGconn* connection, const char* table)
{
    QElapsedTimer clock;
    clock.start();
    long long after = std::numeric_limits<long long>::min();
    size_t bytes = 0;
    for (int read = pageRows; read == pageRows;) {
        // The last id is written into the SQL text, so each page is parsed and planned anew on the
        // server.
        const std::string sql = std::string("SELECT id, name, amount FROM ") + table + " WHERE id > " +
                                std::to_string(after) + " ORDER BY id LIMIT " + std::to_string(pageRows);
        PGresult* result = PQexec(connection, sql.c_str());
        if (PQresultStatus(result) != PGRES_TUPLES_OK)
            fail(sql + ": " + PQresultErrorMessage(result));
        read = PQntuples(result);
        for (int row = 0; row < read; ++row)
            bytes += size_t(PQgetlength(result, row, 1));
        // An empty page has no last row to read; `read` is then 0 and the loop ends without
        // needing a new start.
        if (read > 0)
            after = std::atoll(PQgetvalue(result, read - 1, 0));
        PQclear(result);
    }
    if (bytes == 0)
        fail("postgresql: nothing read");
    return elapsedMs(clock);
}

void benchmarkPostgreSQL(const Server& server, long rows, int runs)
{
    PGconnHandle connection = pgConnect(server);
    // The leading DROP clears tables left by a run that gave up before its own clean-up. ANALYZE
    // gives the planner figures for tables that were only just filled.
    const std::string fill =
        "DROP TABLE IF EXISTS bench_compare_a, bench_compare_b;"
        "CREATE TABLE bench_compare_a (id bigint PRIMARY KEY, name text, amount bigint);"
        "INSERT INTO bench_compare_a SELECT i, 'name ' || i, i * 3 FROM generate_series(1, " +
        std::to_string(rows) +
        ") i;"
        "CREATE TABLE bench_compare_b (id bigint PRIMARY KEY, name text, amount bigint);"
        "INSERT INTO bench_compare_b SELECT * FROM bench_compare_a;"
        "UPDATE bench_compare_b SET name = 'changed' WHERE id % 300 = 0;"
        "DELETE FROM bench_compare_b WHERE id % 300 = 100;"
        "INSERT INTO bench_compare_b SELECT id + 10000000000, name, amount FROM bench_compare_a WHERE id % "
        "300 = 200;"
        "ANALYZE bench_compare_a; ANALYZE bench_compare_b;";
    // libpq sends the whole string at once and returns the result of the last command, or the
    // error at which it stopped, so one status check covers every statement.
    PGresult* result = PQexec(connection.get(), fill.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        fail(std::string("postgresql fixture: ") + PQresultErrorMessage(result));
    PQclear(result);
    ConnectionConfig config;
    config.kind = DatabaseKind::postgresql;
    config.host = QString::fromUtf8(server.host);
    config.port = server.port.toLongLong();
    config.user = QString::fromUtf8(server.user);
    config.password = QString::fromUtf8(server.password);
    config.database = QString::fromUtf8(server.database);
    std::vector<double> raw, compared;
    Figures last;
    for (int run = 0; run < runs; ++run) {
        raw.push_back(pgKeysetRead(connection.get(), "bench_compare_a") +
                      pgKeysetRead(connection.get(), "bench_compare_b"));
        last = compareOnLoop(
            {std::make_unique<PostgreSQLDriver>(), config, TableRef{"public", "bench_compare_a"}},
            {std::make_unique<PostgreSQLDriver>(), config, TableRef{"public", "bench_compare_b"}});
        compared.push_back(last.ms);
    }
    last.ms = median(compared);
    print("compare: PostgreSQL, same database", median(raw), last);
    PQclear(PQexec(connection.get(), "DROP TABLE bench_compare_a, bench_compare_b"));
}

} // namespace

void runCompareBenchmarks(long rows, int runs)
{
    std::printf("Data compare of two %ld-row tables, 1%% different (median of %d)\n", rows, runs);
    benchmarkSQLite(rows, runs);
    if (const std::optional<Server> pg = serverFromEnvironment("PG"))
        benchmarkPostgreSQL(*pg, rows, runs);
    else
        std::printf("compare: PostgreSQL skipped (no test server in the environment)\n");
}
