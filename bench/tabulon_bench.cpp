// Measures how fast and how compactly a large SQLite result is read into a ResultSet, directly through the
// driver and through a session's worker thread, against a plain sqlite3 step loop that copies every value
// into ordinary C++ values; then the same for the configured database servers (serverbench.cpp). Prints
// tables; it never fails on a figure.
//
//   tabulon-bench [--rows N] [--runs N] [--file PATH] [--server-rows N] [--sqlite 0]
//                 [--only grid|paging|editor|transfer|profiles|wire|compare|streaming|spill|picker]
//                 [--profiles N]
//                 [--paging-rows N] [--server-paging-rows N] [--wire-rows N] [--count-rows N]
//
// --only grid runs the data grid's part alone (gridbench.cpp); --only editor the SQL editor's
// (editorbench.cpp); --only transfer the CSV export and import of --transfer-rows rows (transferbench.cpp);
// --only profiles the start of a window over --profiles saved connections (profilesbench.cpp); --only wire
// a PostgreSQL import and sorted page of --wire-rows rows and a SQLite count of --count-rows rows against
// psql, the plain statement and sqlite3 (wirebench.cpp); --only compare a data compare of two --compare-rows
// tables against reading both by keyset pages (comparebench.cpp); --only streaming free SQL and a table
// export of --wire-rows PostgreSQL rows against psql -At and \copy ... to; --only spill a free-SQL result of
// --spill-rows rows past a bound of --spill-bound-mib MiB (wirebench.cpp); --only picker the foreign-key
// picker's keystrokes over a referenced table of --picker-rows rows, 1,000,000 unless told (pickerbench.cpp).

#include "benchmodel.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "drivers/sqlitedriver.h"
#include "editorbench.h"
#include "gridbench.h"
#include "pagingbench.h"
#include "persistence/apppreferences.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "pickerbench.h"
#include "profilesbench.h"
#include "rawcells.h"
#include "roundtripbench.h"
#include "serverbench.h"
#include "transferbench.h"
#include "comparebench.h"
#include "wirebench.h"
#include "workspace/appmodel.h"
#include "workspace/connectionsession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

using namespace Tabulon;

namespace {

// Ends the process on any SQLite error. SQLITE_ROW and SQLITE_DONE pass as well, because
// sqlite3_step reports success with them and not with SQLITE_OK.
void check(int code, sqlite3* db, const char* what)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        std::fprintf(stderr, "%s failed: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// One table of `rows` rows: integer, real, short text, 200-byte text, 16-byte blob and NULL.
void generate(const QString& path, long rows)
{
    // An old file would keep its table, and CREATE TABLE would then fail.
    QFile::remove(path);
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db, "open");
    // One transaction with no journal and no syncing makes the inserts cheap. Without a journal
    // SQLite cannot roll back, so any failed step ends the run instead of being repaired.
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;"
                       "CREATE TABLE t (i INTEGER, r REAL, s TEXT, l TEXT, b BLOB, n);",
                       nullptr, nullptr, nullptr),
          db, "create");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, NULL)", -1, &insert, nullptr), db,
          "prepare");
    std::string longText(200, 'x');
    unsigned char blob[16];
    for (long row = 0; row < rows; ++row) {
        const std::string shortText = "name-" + std::to_string(row);
        // The bytes wrap at 256: row 250 holds 250 to 255 and then 0 to 9.
        for (int k = 0; k < 16; ++k)
            blob[k] = static_cast<unsigned char>(row + k);
        // One character changes per row, so neighbouring texts differ while the length stays at
        // 200: row 27 puts a 'b' at position 27.
        longText[row % 200] = char('a' + row % 26);
        sqlite3_bind_int64(insert, 1, row * 7919);
        sqlite3_bind_double(insert, 2, double(row) / 3.0);
        // SQLITE_TRANSIENT makes SQLite copy the bytes while binding. Bindings outlive
        // sqlite3_reset, whereas these buffers are freed or rewritten for the next row.
        sqlite3_bind_text(insert, 3, shortText.data(), int(shortText.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, longText.data(), int(longText.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 5, blob, sizeof blob, SQLITE_TRANSIENT);
        check(sqlite3_step(insert), db, "insert");
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

// The leanest copy of one row's values that still keeps them: compact cells and payload blocks.
void appendRawRow(sqlite3_stmt* statement, int columns, CompactCells& cells)
{
    for (int column = 0; column < columns; ++column) {
        // The type is asked for before the value is fetched, because fetching in another type may
        // convert the value and leave the reported type undefined.
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            cells.integer(sqlite3_column_int64(statement, column));
            break;
        case SQLITE_FLOAT:
            cells.real(sqlite3_column_double(statement, column));
            break;
        case SQLITE_TEXT:
            // The pointer SQLite returns is good only until the next step or conversion, so the
            // bytes are copied into the cells right away.
            cells.bytes(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                        size_t(sqlite3_column_bytes(statement, column)));
            break;
        case SQLITE_BLOB:
            cells.bytes(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                        size_t(sqlite3_column_bytes(statement, column)));
            break;
        default:
            cells.null();
        }
    }
}

// The second baseline: every value read and looked at, nothing kept.
size_t rawTouch(const QString& path)
{
    sqlite3* db = nullptr;
    // Opened with the same flags as in rawRead, so both baselines pay the same for SQLite's
    // locking.
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                          nullptr),
          db, "open");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &statement, nullptr), db, "prepare");
    const int columns = sqlite3_column_count(statement);
    Touch touch;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                touch.sum += size_t(sqlite3_column_int64(statement, column));
                break;
            case SQLITE_FLOAT:
                touch.sum += size_t(sqlite3_column_double(statement, column));
                break;
            case SQLITE_NULL:
                break;
            default:
                // Text goes through the blob call too, which hands out the stored bytes without a
                // conversion or a terminator.
                touch.add(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                          size_t(sqlite3_column_bytes(statement, column)));
            }
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // Returning the sum gives the reads a visible result, so the compiler cannot drop them.
    return touch.sum;
}

// The baseline: every value kept compactly, as the leanest reader that keeps a result would.
CompactCells rawRead(const QString& path, int& columns)
{
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                          nullptr),
          db, "open");
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &statement, nullptr), db, "prepare");
    // The column count goes back through the reference; it is fixed once the statement is
    // prepared, even for a table without rows.
    columns = sqlite3_column_count(statement);
    CompactCells cells;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        appendRawRow(statement, columns, cells);
    }
    // The statement has to be finalized first, since sqlite3_close refuses to close a connection
    // that still has one.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return cells;
}

// The driver and the session connect with this same configuration, so their figures differ only in
// the path the result takes.
ConnectionConfig configFor(const QString& path)
{
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.filePath = path;
    return config;
}

// Runs the query on the session and blocks until its result has arrived, turning the event loop
// meanwhile so that the coroutine can be resumed. The session must already be connected.
ResultSet readThroughSession(ConnectionSession& session)
{
    QEventLoop loop;
    ResultSet result;
    // The lambda has a name so that it outlives the coroutine it starts: the captured loop and
    // result are reached through it after the await.
    auto runner = [&]() -> QCoro::Task<> {
        ResultSet read = co_await session.query(QStringLiteral("SELECT * FROM t"));
        // Moved and not copied, so that the figures for time and memory don't count the result
        // twice.
        result = std::move(read);
        loop.quit();
    };
    // The coroutine runs up to its first suspension here, and the loop then waits for its quit.
    // The await has to suspend, because a quit before exec has no effect.
    auto task = runner();
    loop.exec();
    return result;
}

// Bytes currently allocated through malloc, over all threads, so a result built on a worker thread
// is counted too. glibc maps large blocks separately and leaves them out of uordblks, hence the
// second term. Callers take the difference of two readings.
size_t heapInUse()
{
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

// Counts the text and blob bytes of a result, the part any reader that keeps it has to hold.
// Numbers and NULLs count nothing, so their storage shows up as overhead. It visits every cell and
// is kept outside the timed spans.
size_t payloadBytes(const ResultSet& result)
{
    size_t bytes = 0;
    for (qsizetype row = 0; row < result.rowCount(); ++row) {
        for (qsizetype column = 0; column < result.columns().size(); ++column) {
            const auto value = result.value(row, column);
            if (value && value->kind() == DBValue::Kind::Blob)
                bytes += size_t(value->blobValue().size());
            else if (value && value->kind() == DBValue::Kind::Text)
                bytes += size_t(value->textValue().toUtf8().size());
        }
    }
    return bytes;
}

// Takes a copy, so the sort leaves the caller's order alone. An even number of values gives the
// upper of the middle two, 3 for {1, 2, 3, 4}. The list must not be empty, which holds because the
// callers run at least once.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

using Bench::run;

// The plain C API doing what a page load does: the page's rows copied out, then the count.
double rawPageAndCount(sqlite3* db, long offset)
{
    QElapsedTimer clock;
    clock.start();
    // The limit has to equal the page size set in benchmarkBrowsing, or the two sides would read
    // different amounts. SQLite steps over the skipped rows one by one, so a deep offset costs
    // time here as well.
    const std::string page = "SELECT * FROM \"main\".\"t\" LIMIT 200 OFFSET " + std::to_string(offset);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, page.c_str(), -1, &statement, nullptr);
    CompactCells cells;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        appendRawRow(statement, sqlite3_column_count(statement), cells);
    }
    sqlite3_finalize(statement);
    sqlite3_prepare_v2(db, "SELECT COUNT(*) AS count FROM \"main\".\"t\"", -1, &statement, nullptr);
    sqlite3_step(statement);
    // The volatile variable keeps the reading of the count from being optimised away.
    volatile std::int64_t count = sqlite3_column_int64(statement, 0);
    (void)count;
    sqlite3_finalize(statement);
    return double(clock.nsecsElapsed()) / 1e6;
}

// The model's table browsing on the same file: choosing the table (columns, first page, count) and a page
// deep in the table, against the raw statements.
void benchmarkBrowsing(const QString& path, int runs)
{
    // Settings are kept in memory, so the user's own preferences neither affect the figures nor
    // get changed by them.
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto preferences =
        std::make_shared<AppPreferences>(std::make_shared<UserDefaultsAppPreferencesStore>(defaults));
    preferences->setPageSize(200);
    auto windowState = std::make_shared<WindowState>(
        QStringLiteral("BENCH"), std::make_shared<UserDefaultsWindowStateStore>(defaults));
    AppModel model({std::make_shared<DefaultDatabaseDriverProvider>(), preferences, windowState});
    run(model.openSQLite(path));
    const TableInfo table{QStringLiteral("main"), QStringLiteral("t"), TableInfo::Kind::table};

    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::vector<double> rawFirst, modelSelect, rawDeep, sessionDeep, rawNext, modelNext;
    // The raw and model readings take turns within each run, so that a slow spell of the machine
    // falls on both columns and not on one.
    for (int i = 0; i < runs; ++i) {
        rawFirst.push_back(rawPageAndCount(db, 0));
        QElapsedTimer clock;
        clock.start();
        // Selecting the table again starts from its first page each time, so the nextPage below
        // loads page 1, the counterpart of offset 200 in the raw reading.
        run(model.select(table));
        modelSelect.push_back(double(clock.nsecsElapsed()) / 1e6);

        rawNext.push_back(rawPageAndCount(db, 200));
        clock.restart();
        run(model.nextPage());
        modelNext.push_back(double(clock.nsecsElapsed()) / 1e6);

        // Page 4,000 through the session calls a page load makes (the pager only steps one page at a time).
        rawDeep.push_back(rawPageAndCount(db, 4000L * 200));
        const std::shared_ptr<ConnectionSession> session = model.connection().session();
        clock.restart();
        run([&]() -> QCoro::Task<> {
            const TableRef ref{table.schema, table.name};
            // Pages count from zero, so page 4000 of 200 rows begins at offset 800,000, as in the
            // raw reading. A table with fewer rows gives an empty page on both sides.
            const ResultSet page = co_await session->rows(ref, 200, 4000, std::nullopt, std::nullopt);
            const qint64 count = co_await session->rowCount(ref, std::nullopt);
            Q_UNUSED(page);
            Q_UNUSED(count);
        }());
        sessionDeep.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    sqlite3_close(db);
    // The last column is the limit for the model: a raw time of 10 ms allows 13 ms. The constant
    // millisecond keeps very short readings from being judged by the ratio alone.
    const auto line = [](const char* what, double modelMs, double rawMs) {
        std::printf("%-44s %9.2f %9.2f %9.2f\n", what, modelMs, rawMs, 1.2 * rawMs + 1.0);
    };
    std::printf("\ntable browsing, page size 200, median of %d runs (ms)\n", runs);
    std::printf("%-44s %9s %9s %9s\n", "", "model", "raw", "target");
    line("select: columns, page 0 and count", median(modelSelect), median(rawFirst));
    line("nextPage: page 1 and count", median(modelNext), median(rawNext));
    line("page 4,000 and count (session)", median(sessionDeep), median(rawDeep));
    std::printf("target: model <= 1.2 x raw + 1 ms\n");
}

} // namespace

// Reads the flags, then either runs the single benchmark named by --only and returns, or goes
// through the SQLite readings, table browsing, the servers and paging, and with widgets the grid
// and the editor. The SQLite file is needed only on the second path, so it is generated after the
// --only branches.
int main(int argc, char* argv[])
{
#ifdef TABULON_BENCH_GRID
    // The grid paints offscreen unless a display is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt picks its platform plugin while this object is made, so the variable has to be set before
    // it. Widgets need a QApplication; the core application of the other build is enough for the
    // rest.
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QString only;
    long pagingRows = 10'000'000;
    long serverPagingRows = 1'000'000;
    long transferRows = 1'000'000;
    long profiles = 200'000;
    long wireRows = 1'000'000;
    long compareRows = 1'000'000;
    long countRows = 10'000'000;
    long spillRows = 100'000'000;
    qint64 spillBoundMiB = 256;
    long pickerRows = 1'000'000;
    long roundTripRows = 100'000;
    long roundTripMs = 50;
    long rows = 1'000'000;
    long serverRows = 100'000;
    bool sqlite = true;
    int runs = 3;
    // The placeholder takes the row count later, so each size keeps a file of its own and can be
    // used again by the next run.
    QString path = QDir::temp().filePath(QStringLiteral("tabulon-bench-%1.sqlite"));
    // Flags are read in pairs with their values. A last flag without a value is ignored, and an
    // unknown flag is skipped together with the value after it.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString flag = QString::fromUtf8(argv[i]);
        if (flag == QLatin1String("--rows"))
            rows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (flag == QLatin1String("--file"))
            path = QString::fromUtf8(argv[i + 1]);
        else if (flag == QLatin1String("--server-rows"))
            serverRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--sqlite"))
            sqlite = std::atoi(argv[i + 1]) != 0;
        else if (flag == QLatin1String("--only"))
            only = QString::fromUtf8(argv[i + 1]);
        else if (flag == QLatin1String("--paging-rows"))
            pagingRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--server-paging-rows"))
            serverPagingRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--transfer-rows"))
            transferRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--profiles"))
            profiles = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--compare-rows"))
            compareRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--wire-rows"))
            wireRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--count-rows"))
            countRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--spill-rows"))
            spillRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--spill-bound-mib"))
            spillBoundMiB = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--picker-rows"))
            pickerRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--round-trip-rows"))
            roundTripRows = std::atol(argv[i + 1]);
        else if (flag == QLatin1String("--round-trip-ms"))
            roundTripMs = std::max(1L, std::atol(argv[i + 1]));
    }
    // Each name handled from here on returns before the SQLite file is touched. A name that
    // matches none of them falls through to the full run.
    if (only == QLatin1String("picker")) {
        runPickerBenchmarks(pickerRows, runs);
        return 0;
    }
    if (only == QLatin1String("paging")) {
        runPagingBenchmarks(pagingRows, serverPagingRows, runs, sqlite);
        return 0;
    }
    if (only == QLatin1String("spill")) {
        // The shift turns MiB into bytes: 256 becomes 268,435,456.
        runSpillBenchmark(spillRows, spillBoundMiB << 20);
        return 0;
    }
    if (only == QLatin1String("streaming")) {
        runStreamingBenchmarks(wireRows, runs);
        return 0;
    }
    if (only == QLatin1String("compare")) {
        runCompareBenchmarks(compareRows, runs);
        return 0;
    }
    if (only == QLatin1String("wire")) {
        runWireBenchmarks(wireRows, wireRows, countRows, runs);
        return 0;
    }
    if (only == QLatin1String("roundtrips")) {
        runRoundTripBenchmarks(roundTripRows, std::chrono::milliseconds(roundTripMs));
        return 0;
    }
    if (only == QLatin1String("transfer")) {
        runTransferBenchmark(transferRows, runs);
        return 0;
    }
    if (only == QLatin1String("editor")) {
#ifdef TABULON_BENCH_GRID
        // The widget benchmarks take at least five runs, whatever a smaller --runs says.
        runEditorBenchmark(std::max(runs, 5));
        return 0;
#else
        // The exit code tells a script that nothing was measured, unlike a finished run, which
        // returns 0.
        std::printf("this build has no widgets: the editor benchmark is left out\n");
        return 1;
#endif
    }
    if (only == QLatin1String("profiles")) {
#ifdef TABULON_BENCH_GRID
        runProfilesBenchmark(profiles);
        return 0;
#else
        std::printf("this build has no widgets: the saved connections benchmark is left out\n");
        return 1;
#endif
    }
    if (only == QLatin1String("grid")) {
#ifdef TABULON_BENCH_GRID
        runGridBenchmark(std::max(runs, 5));
        return 0;
#else
        std::printf("this build has no widgets: the grid benchmark is left out\n");
        return 1;
#endif
    }
    // Without --only, switching SQLite off leaves only the server benchmark; paging and the
    // widgets are not run.
    if (!sqlite) {
        runServerBenchmarks(serverRows, runs);
        return 0;
    }
    path = path.arg(rows);
    // An existing file is used as it is, without a look at its contents. After a change to
    // generate, the old file has to be deleted for the change to show.
    if (!QFileInfo::exists(path)) {
        std::printf("generating %ld rows in %s ...\n", rows, qPrintable(path));
        generate(path, rows);
    }

    std::vector<double> rawMs, touchMs, driverMs, sessionMs;
    size_t touchSum = 0;
    size_t rawHeld = 0, driverHeld = 0, sessionHeld = 0, storageBytes = 0, payload = 0;
    qsizetype cells = 0;
    // Each reader has a scope of its own, so its result is freed before the next one takes its
    // heap reading.
    for (int run = 0; run < runs; ++run) {
        {
            int columns = 0;
            const size_t before = heapInUse();
            QElapsedTimer clock;
            clock.start();
            const CompactCells raw = rawRead(path, columns);
            rawMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            // Read while the cells are still alive, so that the difference is what keeping the
            // result costs.
            rawHeld = heapInUse() - before;
        }
        {
            QElapsedTimer clock;
            clock.start();
            // Added up over the runs and used again in the printout, so that the work stays
            // observable.
            touchSum += rawTouch(path);
            touchMs.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        {
            SQLiteDriver driver;
            // Connecting comes before both the heap reading and the clock, so only the query is
            // measured.
            driver.connect(configFor(path));
            const size_t before = heapInUse();
            QElapsedTimer clock;
            clock.start();
            const ResultSet result = driver.query(QStringLiteral("SELECT * FROM t"));
            driverMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            // The difference also holds whatever else the query left allocated, such as SQLite's
            // page cache. The result's own count is kept beside it and printed on its own.
            driverHeld = heapInUse() - before;
            storageBytes = result.rowStorageBytes();
            cells = result.rowCount() * result.columns().size();
            // All runs read the same file, so the payload is the same each time and one slow walk
            // over the cells is enough.
            if (run == 0)
                payload = payloadBytes(result);
        }
        {
            ConnectionSession session(std::make_unique<SQLiteDriver>());
            QEventLoop loop;
            // The session connects asynchronously, so a local loop waits for it here. The measured
            // part begins only after that.
            auto connecting = [&]() -> QCoro::Task<> {
                co_await session.connect(configFor(path));
                loop.quit();
            };
            auto task = connecting();
            loop.exec();
            const size_t before = heapInUse();
            QElapsedTimer clock;
            clock.start();
            const ResultSet result = readThroughSession(session);
            sessionMs.push_back(double(clock.nsecsElapsed()) / 1e6);
            sessionHeld = heapInUse() - before;
        }
    }

    // The overhead of one cell: what was held beyond the payload, shared over the cells. With
    // 6,000,000 cells, 320 MB held and 224 MB of payload give 16 bytes per cell.
    const auto perCell = [&](size_t held) { return (double(held) - double(payload)) / double(cells); };
    std::printf("\n%ld rows x 6 columns = %lld cells, %zu payload bytes (text + blob), median of %d runs\n\n",
                rows, static_cast<long long>(cells), payload, runs);
    std::printf("%-34s %10s %8s %16s\n", "read", "ms", "ratio", "bytes/cell over");
    std::printf("%-34s %10.1f %8s %16.1f\n", "raw sqlite3 loop, kept compactly", median(rawMs), "1.00",
                perCell(rawHeld));
    // This loop keeps nothing, so it has no bytes per cell and the column shows a dash. Comparing
    // the sum makes the printout depend on it.
    std::printf("%-34s %10.1f %8.2f %16s\n", "raw sqlite3 loop, nothing kept", median(touchMs),
                median(touchMs) / median(rawMs), touchSum == 42 ? "?" : "-");
    std::printf("%-34s %10.1f %8.2f %16.1f\n", "SQLiteDriver::query", median(driverMs),
                median(driverMs) / median(rawMs), perCell(driverHeld));
    std::printf("%-34s %10.1f %8.2f %16.1f\n", "ConnectionSession::query (worker)", median(sessionMs),
                median(sessionMs) / median(rawMs), perCell(sessionHeld));
    // The result's count includes its payload, so it goes through the same subtraction as the heap
    // figures.
    std::printf("\nResultSet row storage by its own count: %.1f bytes/cell over the payload\n",
                perCell(storageBytes));
    std::printf("targets: time ratio <= 1.5, overhead <= 40 bytes per cell\n");

    // Uses the same file as the readings above, with at least five runs because a single page is
    // quick to load and its time varies more.
    benchmarkBrowsing(path, std::max(runs, 5));
    std::printf("\n");
    runServerBenchmarks(serverRows, runs);
    runPagingBenchmarks(pagingRows, serverPagingRows, runs, sqlite);
#ifdef TABULON_BENCH_GRID
    runGridBenchmark(std::max(runs, 5));
    runEditorBenchmark(std::max(runs, 5));
#endif
    return 0;
}
