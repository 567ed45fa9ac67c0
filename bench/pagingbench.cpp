// The paging half of tabulon-bench. Every figure is measured side by side in one run, and printed with its
// ratio to the raw read it is compared with. It never fails on a figure.

#include "pagingbench.h"

#include "benchmodel.h"
#include "benchsupport.h"
#include "rawcells.h"

#include "core/freedmemory.h"
#include "drivers/defaultdatabasedriverprovider.h"
#include "drivers/postgresqldriver.h"
#include "persistence/apppreferences.h"
#include "persistence/inmemoryuserdefaults.h"
#include "persistence/userdefaultsapppreferencesstore.h"
#include "persistence/userdefaultswindowstatestore.h"
#include "persistence/windowstate.h"
#include "workspace/appmodel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <libpq-fe.h>
#include <mysql.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Tabulon;
using Bench::elapsedMs;
using Bench::fail;
using Bench::median;
using Bench::pgConnect;
using Bench::Server;
using Bench::serverFromEnvironment;

namespace {

// The raw reads repeat this number as LIMIT 200 in their SQL, and the SQLite one also checks for
// 200 rows. Change them together, or the model and the raw reads no longer fetch the same amount.
constexpr qint64 pageSize = 200;

// --- the model ----------------------------------------------------------------------------------------

using Bench::spinUntil;

// Adds one measurement to the shared bench window: how long an operation of the model takes until
// the rows it shows have changed.
struct Window : Bench::BenchWindow {
    Window()
        : BenchWindow(pageSize)
    {}

    // Milliseconds from starting an operation to its page on screen; the operation may still be counting.
    template <typename Operation>
    double timeToPage(const Operation& operation)
    {
        bool shown = false;
        // Connected before the operation starts, so a page that arrives at once is still noticed.
        const auto connection =
            QObject::connect(&model->shownResult(), &ShownResult::rowsChanged, [&] { shown = true; });
        QElapsedTimer clock;
        clock.start();
        // The task is kept in a local, so it stays alive while the loop turns and can be run to
        // its end below.
        auto task = operation();
        spinUntil([&] { return shown; });
        // Read as soon as the page is there, so whatever the operation still does afterwards, such
        // as counting, is left out.
        const double ms = elapsedMs(clock);
        // The handler writes to a local variable. Left connected, it would write to a dead one at
        // the next change of rows.
        QObject::disconnect(connection);
        // Finishes the operation before returning, so the next measurement does not begin while
        // this one is still at work.
        run(std::move(task));
        if (model->errorMessage())
            fail("model: " + model->errorMessage()->toStdString());
        return ms;
    }
};

// An even number, so the alternating turns end on the page where they began.
constexpr int turns = 1000;

// One server's results, in milliseconds except for the row counts. Most are medians over the runs;
// the estimate, the first jump, the pass and the mean turn are taken in the first run alone.
struct PagingFigures {
    std::string server;
    long rows = 0;
    double rawFirst = 0, rawMiddle = 0, rawLast = 0; // one raw keyset read of 200 rows, kept compactly
    double first = 0, middle = 0, last = 0, nextFromFirst = 0, nextFromMiddle = 0, previousFromLast = 0;
    double count = 0;
    // Empty when the model had no estimate at the time the first page was shown; it is then
    // printed as none.
    std::optional<qint64> estimate;
    // The count starts one pass over the keys that finds every page's end; a jump during it, far pages after.
    double firstJump = 0, pass = -1, far = 0, rawFar = 0;
    double turn = 0; // mean of many Next and Previous in a row
};

// The model's pages of `table`, medians of `runs`; `rawRead(afterKey)` is the raw keyset read.
void measureModel(PagingFigures& figures, Window& window, const TableInfo& table, int runs,
                  const std::function<double(qint64)>& rawRead)
{
    // One value per run in each list. The medians at the end need at least one run.
    std::vector<double> first, middle, last, nextFirst, nextMiddle, previousLast, count, rawFirst, rawMiddle,
        rawLast, far, rawFar;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        bool counted = false;
        const auto connection =
            QObject::connect(&window.model->browsedTable(), &BrowsedTable::totalRowsChanged,
                             [&] { counted = window.model->browsedTable().totalRows().has_value(); });
        bool shown = false;
        // Choosing a table first empties the grid; the page is on screen when rows are.
        const auto pageShown = QObject::connect(&window.model->shownResult(), &ShownResult::rowsChanged, [&] {
            shown = window.model->shownResult().rows().rowCount() > 0;
        });
        // Held without being run to its end, so the count can still be going on while Next is
        // timed.
        auto selecting = window.model->select(table);
        spinUntil([&] { return shown; });
        first.push_back(elapsedMs(clock));
        if (run == 0)
            figures.estimate = window.model->browsedTable().estimatedRows();
        // Next while the count still runs on its own connection.
        nextFirst.push_back(window.timeToPage([&] { return window.model->nextPage(); }));
        window.run(std::move(selecting));
        // The total, and with it the middle and far pages, cannot be worked out before this point.
        spinUntil([&] { return counted; });
        // Measured from the start of the select, so it includes the first page and the Next click
        // made in the meantime.
        count.push_back(elapsedMs(clock));
        QObject::disconnect(connection);
        QObject::disconnect(pageShown);

        const qint64 total = *window.model->browsedTable().totalRows();
        // Pages are numbered from 0. With 1,000,000 rows this is 1,000,000 / 200 / 2 = page 2,500.
        const qint64 middlePage = total / pageSize / 2;
        // The pass over the keys starts when the count arrives; a jump made at once reads by OFFSET.
        if (!window.model->arePagesIndexed() && total > pageSize * AppModel::pagesWorthIndexing) {
            // Started before the jump, so the time recorded for the pass includes the jump made
            // while it ran.
            QElapsedTimer sinceCount;
            sinceCount.start();
            // A third of the way in, page 1,666 of a million rows, so the jump does not land on
            // the middle page that is timed next.
            const double jump =
                window.timeToPage([&] { return window.model->goToPage(total / pageSize / 3); });
            // The middle and far jumps below are meant to be timed with every page's end known, so
            // the pass has to be over first.
            spinUntil([&] { return window.model->arePagesIndexed(); });
            if (run == 0) {
                figures.firstJump = jump;
                figures.pass = elapsedMs(sinceCount);
            }
        }
        middle.push_back(window.timeToPage([&] { return window.model->goToPage(middlePage); }));
        // Another far page, once every page's end is known.
        const qint64 farPage = middlePage / 2 + 1;
        far.push_back(window.timeToPage([&] { return window.model->goToPage(farPage); }));
        // The ids run from 1 without gaps, so the key just before a page equals its number times
        // the page size: page 1,251 starts after id 250,200.
        rawFar.push_back(rawRead(farPage * pageSize));
        // Goes back without timing it, so that the Next below really starts from the middle page.
        window.run(window.model->goToPage(middlePage));
        nextMiddle.push_back(window.timeToPage([&] { return window.model->nextPage(); }));
        last.push_back(window.timeToPage([&] { return window.model->lastPage(); }));
        previousLast.push_back(window.timeToPage([&] { return window.model->previousPage(); }));
        if (run == 0) {
            // Many page turns in a row: a steadier figure of the model's own cost than single clicks.
            QElapsedTimer clock;
            clock.start();
            // The first turn, with an even number, goes back and the second goes forward. The
            // model stands one page before the last here, so both directions have a page to go to.
            for (int turn = 0; turn < turns; ++turn)
                window.timeToPage(
                    [&] { return turn % 2 ? window.model->nextPage() : window.model->previousPage(); });
            // The clock covers the whole of each turn, including what the operation does after its
            // page is shown, so this mean is stricter than the single figures.
            figures.turn = elapsedMs(clock) / turns;
        }

        // The raw reads are taken in the same run as the model's pages, so both meet the same load
        // and a similar state of the caches.
        rawFirst.push_back(rawRead(0));
        rawMiddle.push_back(rawRead(middlePage * pageSize));
        // Starts 200 keys before the end: after id 999,800 for a million rows. The lower bound of
        // 0 covers a table shorter than one page.
        rawLast.push_back(rawRead(std::max<qint64>(total - pageSize, 0)));
    }
    figures.first = median(first);
    figures.middle = median(middle);
    figures.last = median(last);
    figures.nextFromFirst = median(nextFirst);
    figures.nextFromMiddle = median(nextMiddle);
    figures.previousFromLast = median(previousLast);
    figures.count = median(count);
    figures.rawFirst = median(rawFirst);
    figures.rawMiddle = median(rawMiddle);
    figures.rawLast = median(rawLast);
    figures.far = median(far);
    figures.rawFar = median(rawFar);
}

// Prints one block for each server. The first lines compare a page with the raw read of the same
// size; the later ones compare a page turn with page 0 of the same server.
void printPaging(const std::vector<PagingFigures>& all, int runs)
{
    std::printf("\npaging through the model, page size %lld, median of %d runs (ms to the page on screen)\n",
                static_cast<long long>(pageSize), runs);
    for (const PagingFigures& f : all) {
        // The text made from the estimate is a temporary, which lives until the end of this printf
        // call, so its pointer may be passed here but not kept.
        std::printf("\n%s, %ld rows (estimate shown first: %s, exact count after %.1f ms)\n",
                    f.server.c_str(), f.rows, f.estimate ? std::to_string(*f.estimate).c_str() : "none",
                    f.count);
        std::printf("  %-30s %9s %9s %7s %9s\n", "", "model", "raw key", "ratio", "target");
        const auto line = [](const char* what, double model, double raw) {
            // The target allows twice the raw read plus 1 ms, so that a very quick raw read does
            // not make it impossible: 0.5 ms raw gives a target of 2 ms.
            std::printf("  %-30s %9.2f %9.2f %7.2f %9.2f\n", what, model, raw, model / raw, 2 * raw + 1);
        };
        line("page 0 (select)", f.first, f.rawFirst);
        line("middle page (go to page)", f.middle, f.rawMiddle);
        line("far page, page ends known", f.far, f.rawFar);
        line("last page", f.last, f.rawLast);
        line("Next/Previous, mean of many", f.turn, f.rawMiddle);
        if (f.pass >= 0)
            std::printf(
                "  a jump made as the count arrives: %.2f ms (page ends not known yet); the pass over "
                "the keys ends %.1f ms after the count\n",
                f.firstJump, f.pass);
        // There is no raw figure here, so that column stays blank. The ratio and the target refer
        // to page 0: if that took 5 ms, the target is 6 ms.
        std::printf("  %-30s %9.2f %9s %7.2f %9.2f  (vs page 0)\n", "Next from page 0", f.nextFromFirst, "",
                    f.nextFromFirst / f.first, 1.2 * f.first);
        std::printf("  %-30s %9.2f %9s %7.2f %9.2f  (vs page 0)\n", "Next from the middle page",
                    f.nextFromMiddle, "", f.nextFromMiddle / f.first, 1.2 * f.first);
        std::printf("  %-30s %9.2f %9s %7.2f %9.2f  (vs page 0)\n", "Previous from the last page",
                    f.previousFromLast, "", f.previousFromLast / f.first, 1.2 * f.first);
    }
    std::printf("\ntargets: each page <= 2 x raw keyset read + 1 ms; Next <= 1.2 x page 0\n");
}

// --- SQLite -------------------------------------------------------------------------------------------

void sqliteCheck(int code, sqlite3* db, const char* what)
{
    // SQLite has three codes that are not errors: a finished call, a finished statement and a row
    // that is ready. The message is read from the connection at once, before another call can
    // replace it.
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
        fail(std::string(what) + ": " + sqlite3_errmsg(db));
}

// id, a group that repeats, a short text and a nullable text; ANALYZE leaves the row count behind.
QString sqlitePagingFile(long rows)
{
    // The row count is part of the name, so each size has its own file and later runs reuse it.
    // After a change to the generated columns the old files have to be deleted, as an existing
    // file is returned as it is.
    const QString path = QDir::temp().filePath(QStringLiteral("tabulon-bench-paging-%1.sqlite").arg(rows));
    if (QFileInfo::exists(path))
        return path;
    std::printf("generating %ld rows in %s (once) ...\n", rows, qPrintable(path));
    // Generating can take a while, and without a newline-flushed terminal the message would
    // otherwise stay in the buffer until later.
    std::fflush(stdout);
    // Generated under another name and renamed at the end, so a file with the final name is a
    // finished one. An interrupted run leaves a .part file behind, which the next line removes
    // before CREATE TABLE would trip over it.
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    sqlite3* db = nullptr;
    sqliteCheck(sqlite3_open(partial.toUtf8().constData(), &db), db, "open");
    // Without a journal or syncing, a crash could spoil the file, but at that point it still has
    // its .part name. The recursive query counts from 1 to the row count: row 1234 gets group 34
    // and 'note 234', while row 707 gets a null note because it divides by 7.
    const std::string sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                            "CREATE TABLE p (id INTEGER PRIMARY KEY, grp INTEGER, name TEXT, note TEXT);"
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                            std::to_string(rows) +
                            ") INSERT INTO p SELECT x, x % 100, 'name-' || x,"
                            " CASE WHEN x % 7 = 0 THEN NULL ELSE 'note ' || (x % 1000) END FROM c;"
                            "ANALYZE;";
    sqliteCheck(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db, "generate");
    sqlite3_close(db);
    // Done after the connection is closed, when everything has been written.
    QFile::rename(partial, path);
    return path;
}

// The yardstick for the model: it compiles the query, reads 200 rows after the given key and
// stores each cell, all within the clock. The primary key lets SQLite go straight to the start,
// wherever the page lies.
double sqliteRawKeyset(sqlite3* db, qint64 after)
{
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM p WHERE id > ? ORDER BY id LIMIT 200", -1, &statement, nullptr);
    sqlite3_bind_int64(statement, 1, after);
    CompactCells kept;
    const int columns = sqlite3_column_count(statement);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        for (int column = 0; column < columns; ++column) {
            // Asks for the type of the stored value and not of the column, since in SQLite each
            // value has its own.
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_INTEGER:
                kept.integer(sqlite3_column_int64(statement, column));
                break;
            case SQLITE_FLOAT:
                kept.real(sqlite3_column_double(statement, column));
                break;
            case SQLITE_NULL:
                kept.null();
                break;
            // Text and blobs. The pointer is fetched before the length, the order SQLite
            // recommends, so that the length belongs to the form just fetched.
            default:
                kept.bytes(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                           size_t(sqlite3_column_bytes(statement, column)));
            }
        }
    }
    sqlite3_finalize(statement);
    // Four columns of 200 rows make 800 cells. A shorter read would be an unfair yardstick, so the
    // table needs 200 rows after every key that is asked for.
    if (kept.cells.size() != size_t(columns) * 200)
        fail("raw keyset read: short page");
    return elapsedMs(clock);
}

// The model opens the file by itself, and the raw reads go through a second connection to the same
// file, so neither uses the other's statements.
PagingFigures benchmarkSQLitePaging(long rows, int runs)
{
    const QString path = sqlitePagingFile(rows);
    PagingFigures figures;
    figures.server = "SQLite";
    figures.rows = rows;
    Window window;
    window.run(window.model->openSQLite(path));
    sqlite3* db = nullptr;
    // Read-only and open across all the raw reads, so the cost of opening is not in their figures.
    // It is closed after measureModel has returned, as the callback uses it until then.
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    measureModel(figures, window,
                 TableInfo{QStringLiteral("main"), QStringLiteral("p"), TableInfo::Kind::table}, runs,
                 [&](qint64 after) { return sqliteRawKeyset(db, after); });
    sqlite3_close(db);
    return figures;
}

// --- servers ------------------------------------------------------------------------------------------

using PGResultHandle = std::unique_ptr<PGresult, decltype(&PQclear)>;

// Returns an owned result, which is cleared when the handle goes. Both rows and a plain success
// are accepted, so it serves SELECT as well as CREATE. If libpq returns no result at all, the
// status reads as an error, so that ends in fail too.
PGResultHandle pgExec(PGconn* connection, const std::string& sql)
{
    PGResultHandle result(PQexec(connection, sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(std::string("PostgreSQL: ") + PQresultErrorMessage(result.get()));
    return result;
}

// Keeps (or only touches) every value of a PGresult's rows, by the column's type.
template <typename Sink>
void pgKeepRows(const PGresult* result, int firstRow, int rowCount, Sink& sink)
{
    const int columns = PQnfields(result);
    for (int row = firstRow; row < firstRow + rowCount; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Chosen when the template is compiled. A CompactCells sink gets typed values and
            // nulls; another sink gets the raw bytes of each value through add, where a null
            // arrives as an empty value.
            if constexpr (std::is_same_v<Sink, CompactCells>) {
                // Has to be asked first: libpq returns an empty string for a null, so without this
                // a null would be kept as an empty text.
                if (PQgetisnull(result, row, column)) {
                    sink.null();
                    continue;
                }
                const char* text = PQgetvalue(result, row, column);
                const size_t size = size_t(PQgetlength(result, row, column));
                // The values arrive as text ending in a zero byte, so the parsers can read them in
                // place. Types listed here are turned into numbers; a column of another type falls
                // through to the default and keeps its text.
                switch (PQftype(result, column)) {
                case 20:
                case 21:
                case 23:
                    sink.integer(std::strtoll(text, nullptr, 10));
                    break;
                case 700:
                case 701:
                    sink.real(std::strtod(text, nullptr));
                    break;
                default:
                    sink.bytes(text, size);
                }
            } else {
                sink.add(PQgetvalue(result, row, column), size_t(PQgetlength(result, row, column)));
            }
        }
    }
}

// The same read as on SQLite, over the wire: the clock covers sending the query, receiving the 200
// rows and turning them into kept cells.
double pgRawKeyset(PGconn* connection, const std::string& table, qint64 after)
{
    QElapsedTimer clock;
    clock.start();
    const PGResultHandle result = pgExec(connection, "SELECT * FROM " + table + " WHERE id > " +
                                                         std::to_string(after) + " ORDER BY id LIMIT 200");
    CompactCells kept;
    pgKeepRows(result.get(), 0, PQntuples(result.get()), kept);
    return elapsedMs(clock);
}

// Closes the connection when it goes out of scope. It stays null in a PostgreSQL run, and then
// nothing is closed. Pass it by reference, because a copy would close the same connection a second
// time.
struct MySQLHandle {
    MYSQL* connection = nullptr;
    ~MySQLHandle()
    {
        if (connection)
            mysql_close(connection);
    }
};

void mysqlConnect(MySQLHandle& handle, const Server& server)
{
    handle.connection = mysql_init(nullptr);
    // Without this the client library uses a Unix socket when the host is localhost, and the port
    // would be ignored. The options have to be set between mysql_init and the connect.
    const unsigned int tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(handle.connection, MYSQL_OPT_PROTOCOL, &tcp);
    mysql_optionsv(handle.connection, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(handle.connection, server.host.constData(), server.user.constData(),
                            server.password.constData(), server.database.constData(), server.port.toUInt(),
                            nullptr, 0))
        fail(std::string("MariaDB: ") + mysql_error(handle.connection));
}

void mysqlExec(MYSQL* connection, const std::string& sql)
{
    if (mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        fail(std::string("MariaDB: ") + mysql_error(connection));
    // A result must be fetched and freed before the connection takes another query. ANALYZE TABLE,
    // for one, returns rows; a statement without rows gives null here.
    if (MYSQL_RES* result = mysql_store_result(connection))
        mysql_free_result(result);
}

// Returns the first column of the first row as text, or an empty string when there is no row or
// the value is null.
std::string mysqlFirstValue(MYSQL* connection, const std::string& sql)
{
    if (mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        fail(std::string("MariaDB: ") + mysql_error(connection));
    MYSQL_RES* result = mysql_store_result(connection);
    const MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
    // Copied into a string before the result is freed, because the row points into the result's
    // memory.
    std::string value = row && row[0] ? row[0] : "";
    if (result)
        mysql_free_result(result);
    return value;
}

double mysqlRawKeyset(MYSQL* connection, const std::string& table, qint64 after)
{
    QElapsedTimer clock;
    clock.start();
    const std::string sql =
        "SELECT * FROM " + table + " WHERE id > " + std::to_string(after) + " ORDER BY id LIMIT 200";
    if (mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        fail(std::string("MariaDB: ") + mysql_error(connection));
    // Hands over rows as they arrive instead of storing the whole result first. The loop must
    // therefore read to the end before the connection can be used again.
    MYSQL_RES* result = mysql_use_result(connection);
    const unsigned int columns = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    CompactCells kept;
    while (const MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths belong to the row just fetched, so they are asked for again on each round.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int column = 0; column < columns; ++column) {
            // A null pointer marks a null value. Of this table's columns, id and grp are parsed as
            // integers, and the two text columns are kept as bytes of the given length.
            if (!row[column])
                kept.null();
            else if (fields[column].type == MYSQL_TYPE_LONG || fields[column].type == MYSQL_TYPE_LONGLONG)
                kept.integer(std::strtoll(row[column], nullptr, 10));
            else
                kept.bytes(row[column], lengths[column]);
        }
    }
    mysql_free_result(result);
    return elapsedMs(clock);
}

// Creates the table on the server if it is needed, prepares a raw read over its own connection,
// then opens the same server through the model's form and measures both. Table names carry the row
// count, so each size is generated once and kept for later runs.
PagingFigures benchmarkServerPaging(DatabaseKind kind, const Server& server, long rows, int runs)
{
    const std::string table = "tabulon_paging_" + std::to_string(rows);
    const bool pg = kind == DatabaseKind::postgresql;
    PagingFigures figures;
    figures.server = pg ? "PostgreSQL" : "MariaDB";
    figures.rows = rows;
    std::function<double(qint64)> raw;
    // Both handles are declared outside the branches because the raw read holds references to them
    // and to the table name; they have to live until measureModel returns. The one for the other
    // server stays null.
    std::unique_ptr<PGconn, decltype(&PQfinish)> pgConnection(nullptr, &PQfinish);
    MySQLHandle mysql;
    if (pg) {
        pgConnection = pgConnect(server);
        const PGResultHandle exists =
            pgExec(pgConnection.get(), "SELECT count(*) FROM pg_tables WHERE tablename = '" + table + "'");
        // The count comes back as text. A table that exists is taken as filled, so the rows are
        // inserted just after it has been created.
        if (std::string(PQgetvalue(exists.get(), 0, 0)) == "0") {
            std::printf("generating %ld rows in PostgreSQL ...\n", rows);
            pgExec(pgConnection.get(),
                   "CREATE TABLE " + table + " (id int8 PRIMARY KEY, grp int4, name text, note text)");
            // The same rows as in the SQLite file: the same groups, names and nulls, so the
            // servers page through equal data.
            pgExec(pgConnection.get(),
                   "INSERT INTO " + table +
                       " SELECT g, g % 100, 'name-' || g, CASE WHEN g % 7 = 0 THEN NULL ELSE"
                       " 'note ' || (g % 1000) END FROM generate_series(1, " +
                       std::to_string(rows) + ") g");
            // Sent as a statement of its own, because PostgreSQL does not allow VACUUM inside a
            // transaction block. It also refreshes the planner's statistics and its row estimate.
            pgExec(pgConnection.get(), "VACUUM ANALYZE " + table);
        }
        raw = [&](qint64 after) { return pgRawKeyset(pgConnection.get(), table, after); };
    } else {
        mysqlConnect(mysql, server);
        mysqlExec(mysql.connection,
                  "CREATE TABLE IF NOT EXISTS " + table +
                      " (id BIGINT PRIMARY KEY, grp INT, name VARCHAR(40), note VARCHAR(40))"
                      " CHARACTER SET utf8mb4");
        // Looks at the rows here and not at the table, since the statement above has made sure
        // that the table exists.
        if (mysqlFirstValue(mysql.connection, "SELECT COUNT(*) FROM " + table) == "0") {
            std::printf("generating %ld rows in MariaDB ...\n", rows);
            // The source is a virtual table of MariaDB's Sequence engine, whose name states its
            // range: seq_1_to_1000 yields 1 to 1000. The server therefore needs that engine.
            mysqlExec(mysql.connection,
                      "INSERT INTO " + table +
                          " SELECT seq, seq % 100, CONCAT('name-', seq), IF(seq % 7 = 0, NULL,"
                          " CONCAT('note ', seq % 1000)) FROM seq_1_to_" +
                          std::to_string(rows));
            mysqlExec(mysql.connection, "ANALYZE TABLE " + table);
        }
        raw = [&](qint64 after) { return mysqlRawKeyset(mysql.connection, table, after); };
    }

    // Made after the rows are in place, so the model does not open a server whose table is still
    // missing.
    Window window;
    AppModel& model = *window.model;
    if (pg) {
        // The settings go in through the form's fields, the way a user would enter them. Each
        // field is set for one kind of database, which must match the open call below.
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host,
                                   QString::fromUtf8(server.host));
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port,
                                   QString::fromUtf8(server.port));
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user,
                                   QString::fromUtf8(server.user));
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password,
                                   QString::fromUtf8(server.password));
        model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database,
                                   QString::fromUtf8(server.database));
        window.run(model.openPostgreSQL());
    } else {
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::host,
                                   QString::fromUtf8(server.host));
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::port,
                                   QString::fromUtf8(server.port));
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::user,
                                   QString::fromUtf8(server.user));
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::password,
                                   QString::fromUtf8(server.password));
        model.serverForm().setText(DatabaseKind::mysql, ServerForm::Field::database,
                                   QString::fromUtf8(server.database));
        window.run(model.openMySQL());
    }
    // A failed open shows as a missing session. The message may be absent, and an empty text is
    // then used in its place.
    if (!model.connection().session())
        fail("could not open the server through the model: " +
             model.errorMessage().value_or(QString()).toStdString());
    // PostgreSQL puts the new table into the public schema under its default search path. MariaDB
    // has no schemas below the database, so the database's name takes that place.
    const QString schema = pg ? QStringLiteral("public") : QString::fromUtf8(server.database);
    measureModel(figures, window, TableInfo{schema, QString::fromStdString(table), TableInfo::Kind::table},
                 runs, raw);
    return figures;
}

// --- a big PostgreSQL result: time and peak memory -----------------------------------------------------

// The process's peak resident size since the last reset, in bytes.
size_t residentPeak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM: 20480 kB" becomes 20480 after the label and the unit are cut off,
        // and 20,971,520 bytes after the multiplication. Without such a line the result is 0.
        if (line.startsWith("VmHWM:"))
            return size_t(line.mid(6).trimmed().split(' ').first().toULongLong()) * 1024;
    }
    return 0;
}

// Reads the resident size at this moment, by the same parsing as the peak but from another line of
// the file.
size_t residentNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return size_t(line.mid(6).trimmed().split(' ').first().toULongLong()) * 1024;
    }
    return 0;
}

// On Linux, writing 5 to this file sets the recorded peak back to the present resident size. If
// the file cannot be opened the old peak stays, and later readings include earlier work.
void resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The cost of one piece of work. The memory figure is a growth and not a total, so what the
// process already held does not count.
struct Measured {
    double ms = 0;
    double peakMiB = 0; // above the resident size at the start
};

// The order matters. Freed memory goes back to the system first, or the work could reuse it and
// its growth would look smaller; then the peak is reset, and the starting size is read last, just
// before the clock starts.
template <typename Work>
Measured measured(Work work)
{
    releaseFreedMemory();
    resetResidentPeak();
    const size_t before = residentNow();
    QElapsedTimer clock;
    clock.start();
    work();
    const double ms = elapsedMs(clock);
    // The sizes are unsigned, so a start above the peak is cut down to it: with 100 MiB before and
    // a peak of 90 MiB the growth is 0 and not a huge number.
    return Measured{ms, double(residentPeak() - std::min(before, residentPeak())) / (1 << 20)};
}

// Reads one large SELECT in several ways and compares them. The raw loop that keeps the whole
// result is the yardstick for time, and psql's whole process is the yardstick for memory.
void benchmarkBigPostgreSQLResult(const Server& server, long rows, int runs)
{
    const std::string table = "tabulon_bench_" + std::to_string(rows);
    const std::string select = "SELECT * FROM " + table;
    auto connection = pgConnect(server);
    const PGResultHandle exists =
        pgExec(connection.get(), "SELECT count(*) FROM pg_tables WHERE tablename = '" + table + "'");
    if (std::string(PQgetvalue(exists.get(), 0, 0)) == "0") {
        std::printf("generating %ld rows in PostgreSQL ...\n", rows);
        pgExec(connection.get(),
               "CREATE TABLE " + table + " (i int8, r float8, s text, l text, b bytea, n int4)");
        // Covers a wide range of types. Row 3 holds 23757, 1.0, 'name-3', 200 times the letter d,
        // 16 bytes decoded from 32 hex digits, and a null.
        pgExec(connection.get(),
               "INSERT INTO " + table +
                   " SELECT g::int8 * 7919, g / 3.0, 'name-' || g, repeat(chr(97 + g % 26), 200),"
                   " decode(substr(md5(g::text), 1, 32), 'hex'), NULL FROM generate_series(1, " +
                   std::to_string(rows) + ") g");
    }

    // psql's peak, as the kernel reports it for a child process that has ended. Unaligned (-At): aligned
    // output measures psql's column layout, not the wire.
    double psqlMiB = 0, psqlMs = 0;
    {
        QProcess psql;
        // Starts from a copy of the present environment because the new one replaces it entirely;
        // psql still needs things such as the search path. With PGPASSWORD set, psql does not ask
        // for a password.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(server.password));
        psql.setProcessEnvironment(environment);
        psql.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"),
                    QString::fromUtf8(server.host), QStringLiteral("-p"), QString::fromUtf8(server.port),
                    QStringLiteral("-U"), QString::fromUtf8(server.user), QStringLiteral("-d"),
                    QString::fromUtf8(server.database), QStringLiteral("-At"), QStringLiteral("-c"),
                    QString::fromStdString(select)});
        // Waits without a time limit. The child must have ended and been collected, as the
        // kernel's figures for children cover just those.
        psql.waitForFinished(-1);
        psqlMs = elapsedMs(clock);
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        // Linux gives this peak in KiB, so the division makes MiB. It is the largest single child
        // so far and not a sum.
        psqlMiB = double(usage.ru_maxrss) / 1024;
    }

    // Times are kept per run for their medians, while a peak keeps the highest value seen over the
    // runs.
    std::vector<double> driverMs, freeMs, keepMs, touchMs, singleKeepMs;
    double driverPeak = 0, freePeak = 0, keepPeak = 0, touchPeak = 0, singlePeak = 0, afterTrimMiB = 0,
           beforeTrimMiB = 0;
    PostgreSQLDriver driver;
    ConnectionConfig config;
    config.kind = DatabaseKind::postgresql;
    config.host = QString::fromUtf8(server.host);
    config.port = server.port.toLongLong();
    config.user = QString::fromUtf8(server.user);
    config.password = QString::fromUtf8(server.password);
    config.database = QString::fromUtf8(server.database);
    driver.connect(config);
    // Each round goes through every way of reading once, so a slow phase of the server or the
    // machine does not fall on one of them alone.
    for (int run = 0; run < runs; ++run) {
        Measured m = measured([&] {
            // The result is destroyed at the end of the lambda, so the time includes freeing it as
            // well as reading it.
            const ResultSet result = driver.query(QString::fromStdString(select));
            // Makes sure that the times compare equal work: a result with fewer rows would look
            // fast.
            if (result.rowCount() != rows)
                fail("the driver read a different number of rows");
            if (run == 0) {
                const size_t held = residentNow();
                (void)held;
            }
        });
        driverMs.push_back(m.ms);
        driverPeak = std::max(driverPeak, m.peakMiB);
        // The free-SQL path the SQL workspace runs: the read-only transaction around the same streaming.
        m = measured([&] {
            if (driver.freeQuery(QString::fromStdString(select)).rowCount() != rows)
                fail("free SQL read a different number of rows");
        });
        freeMs.push_back(m.ms);
        freePeak = std::max(freePeak, m.peakMiB);
        {
            const size_t base = residentNow();
            {
                // The inner block ends the result's life before the next reading, which therefore
                // shows what the allocator still holds after everything has been freed.
                const ResultSet result = driver.query(QString::fromStdString(select));
                (void)result;
            }
            beforeTrimMiB = double(std::max(residentNow(), base) - base) / (1 << 20);
            // Hands that memory back, so the difference between the two readings is what the call
            // gains. Each run overwrites both, and the last run's values are printed.
            releaseFreedMemory();
            afterTrimMiB = double(std::max(residentNow(), base) - base) / (1 << 20);
        }

        m = measured([&] {
            // libpq has the complete result in memory before the loop begins, so this peak
            // includes its buffers together with the cells kept beside them.
            const PGResultHandle result = pgExec(connection.get(), select);
            CompactCells kept;
            // One slot for each cell, reserved in advance, so that growing the list is not part of
            // the yardstick.
            kept.cells.reserve(size_t(PQntuples(result.get())) * size_t(PQnfields(result.get())));
            pgKeepRows(result.get(), 0, PQntuples(result.get()), kept);
        });
        keepMs.push_back(m.ms);
        keepPeak = std::max(keepPeak, m.peakMiB);

        m = measured([&] {
            const PGResultHandle result = pgExec(connection.get(), select);
            Touch touch;
            pgKeepRows(result.get(), 0, PQntuples(result.get()), touch);
            // Uses the sum, so the compiler cannot drop the reads as having no effect.
            if (touch.sum == 42)
                std::printf(" ");
        });
        touchMs.push_back(m.ms);
        touchPeak = std::max(touchPeak, m.peakMiB);

        m = measured([&] {
            PQsendQuery(connection.get(), select.c_str());
            // Has to follow the send directly, before the first result is fetched; libpq does not
            // accept it later.
            PQsetSingleRowMode(connection.get());
            CompactCells kept;
            // Continues until there is no more result, which libpq requires before the connection
            // can take another command.
            while (PGresult* raw = PQgetResult(connection.get())) {
                // In this mode each row comes as a result of its own with one row. The last result
                // has no rows and a different status, so it is passed over but still cleared.
                if (PQresultStatus(raw) == PGRES_SINGLE_TUPLE)
                    pgKeepRows(raw, 0, 1, kept);
                PQclear(raw);
            }
        });
        singleKeepMs.push_back(m.ms);
        singlePeak = std::max(singlePeak, m.peakMiB);
    }
    driver.disconnect();

    std::printf("\nPostgreSQL SELECT * of %ld rows x 6 columns, median of %d runs\n", rows, runs);
    std::printf("  %-48s %9s %7s %11s %7s\n", "", "ms", "ratio", "peak MiB", "ratio");
    // Divides the time by the median of the raw loop that keeps the result, and the peak by
    // psql's. That raw loop's own line therefore shows a time ratio of 1.00.
    const auto line = [&](const char* what, double ms, double peak) {
        std::printf("  %-48s %9.1f %7.2f %11.1f %7.2f\n", what, ms, ms / median(keepMs), peak,
                    peak / psqlMiB);
    };
    line("PostgreSQLDriver::query (rows as they arrive)", median(driverMs), driverPeak);
    line("PostgreSQLDriver::freeQuery (free SQL)", median(freeMs), freePeak);
    line("raw libpq: whole result, kept compactly", median(keepMs), keepPeak);
    line("raw libpq: whole result, read without keeping", median(touchMs), touchPeak);
    line("raw libpq: row by row, kept compactly", median(singleKeepMs), singlePeak);
    // psql was run once, so its time is a single reading and not a median. Its own peak is the
    // base, hence the fixed 1.0.
    std::printf("  %-48s %9.1f %7.2f %11.1f %7.2f\n", "psql -At -c (whole process, output discarded)", psqlMs,
                psqlMs / median(keepMs), psqlMiB, 1.0);
    std::printf("  resident after dropping the driver's result: %.1f MiB, after handing freed memory back: "
                "%.1f MiB\n",
                beforeTrimMiB, afterTrimMiB);
    std::printf("targets: time <= 1.2 x raw loop that keeps the result; peak <= 1.2 x psql\n");
}

} // namespace

// SQLite runs on request, and each server when its environment settings are present; a server
// without them is reported as skipped and has no block in the table. The row count for servers is
// used for both the paging tables and the big result.
void runPagingBenchmarks(long sqliteRows, long serverRows, int runs, bool sqlite)
{
    std::vector<PagingFigures> all;
    if (sqlite)
        all.push_back(benchmarkSQLitePaging(sqliteRows, runs));
    if (const auto server = serverFromEnvironment("PG"))
        all.push_back(benchmarkServerPaging(DatabaseKind::postgresql, *server, serverRows, runs));
    else
        std::printf("PostgreSQL: TABULON_TEST_PG_HOST is not set, skipped\n");
    if (const auto server = serverFromEnvironment("MYSQL"))
        all.push_back(benchmarkServerPaging(DatabaseKind::mysql, *server, serverRows, runs));
    else
        std::printf("MariaDB: TABULON_TEST_MYSQL_HOST is not set, skipped\n");
    // Printed once all paging runs are done, so the blocks stand together and are not mixed with
    // the messages about generating rows.
    printPaging(all, runs);
    // Asks for the settings again because the earlier value was local to its if statement. The big
    // result comes last, after the paging figures have been printed.
    if (const auto server = serverFromEnvironment("PG"))
        benchmarkBigPostgreSQLResult(*server, serverRows, runs);
}
