// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of tabulon-bench that hold the program to what the wire and the file allow, side by side in
// one run: a CSV import into PostgreSQL against psql's \copy, a sorted page of a PostgreSQL table with
// huge-value cuts against the plain ORDER BY ... LIMIT, and SQLite's exact count against a raw sqlite3
// count.

#include "wirebench.h"

#include "benchmodel.h"
#include "benchsupport.h"

#include "core/freedmemory.h"
#include "core/pageorder.h"
#include "core/spilledrows.h"
#include "drivers/postgresqldriver.h"
#include "drivers/sqlitedriver.h"
#include "drivers/sqlitespilledrows.h"
#include "workspace/connectionsession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Tabulon;
using Bench::BenchWindow;
using Bench::elapsedMs;
using Bench::fail;
using Bench::median;
using Bench::pgConnect;
using Bench::PGconnHandle;
using Bench::Server;

namespace {

// Runs one statement and returns the first column of the first row as text. A command without
// rows, an empty result and a NULL all give an empty string, so callers compare counts as text,
// such as "0".
std::string pgValue(PGconn* connection, const std::string& sql)
{
    PGresult* result = PQexec(connection, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        fail(sql + ": " + PQresultErrorMessage(result));
    // Copied into a string before PQclear, because the text that PQgetvalue points to belongs to
    // the result and goes with it.
    std::string value = status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
    PQclear(result);
    return value;
}

// Every value of a result read once, as a client that shows it would.
double pgTimedRead(PGconn* connection, const std::string& sql, int expectedRows)
{
    // The time covers sending the statement, the server's work and the whole result arriving,
    // since PQexec returns only when it holds every row.
    QElapsedTimer clock;
    clock.start();
    PGresult* result = PQexec(connection, sql.c_str());
    if (PQresultStatus(result) != PGRES_TUPLES_OK)
        fail(sql + ": " + PQresultErrorMessage(result));
    // The sum of the lengths also serves as a check: a result whose values are all empty or NULL
    // adds up to 0 and is refused below.
    size_t bytes = 0;
    for (int row = 0; row < PQntuples(result); ++row)
        for (int column = 0; column < PQnfields(result); ++column)
            bytes += size_t(PQgetlength(result, row, column));
    // Read before the checks and before PQclear, so freeing the result isn't part of the figure.
    const double ms = elapsedMs(clock);
    if (PQntuples(result) != expectedRows || bytes == 0)
        fail("short result: " + sql);
    PQclear(result);
    return ms;
}

// The same server as the raw connection uses, in the form the driver takes. The port arrives as
// text and becomes a number here; text that isn't a number would give 0.
ConnectionConfig pgConfig(const Server& server)
{
    ConnectionConfig config;
    config.kind = DatabaseKind::postgresql;
    config.host = QString::fromUtf8(server.host);
    config.port = server.port.toLongLong();
    config.user = QString::fromUtf8(server.user);
    config.password = QString::fromUtf8(server.password);
    config.database = QString::fromUtf8(server.database);
    return config;
}

// The longest gap between two turns of the event loop while `work` runs there.
struct Measured {
    double ms = 0;
    double longestStallMs = 0;
};

// Runs the task on the window's event loop with a 1 ms timer beside it. The timer can fire only
// when the loop gets its turn, so the longest gap between two ticks shows how long the work held
// the loop.
template <typename T>
Measured measureOnLoop(BenchWindow& window, QCoro::Task<T> work)
{
    Measured measured;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticks;
    ticks.setInterval(1);
    // A loop held for 25 ms makes the next tick read about 25 ms, which replaces the maximum if it
    // is larger. The timer is a local, so the connection is gone before the captured variables
    // are.
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        measured.longestStallMs = std::max(measured.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer clock;
    clock.start();
    ticks.start();
    window.run(std::move(work));
    measured.ms = elapsedMs(clock);
    return measured;
}

// --- PostgreSQL import --------------------------------------------------------------------------------

// The import's CSV: a header and `rows` rows of six columns, with quoted notes and empty fields.
void writeImportCsv(const QString& csv, long rows)
{
    // The file is closed, and what is still buffered written, when this variable goes out of
    // scope. The readers open it only after the function has returned.
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write the CSV file");
    QByteArray text = "id,qty,price,name,note,made\n";
    for (long row = 1; row <= rows; ++row) {
        // Row 3 becomes 3,21,0.375,item 3,"a note, with ""quotes"" 3",2020-01-4 and row 5 has
        // nothing between the commas of its note. The day runs from 1 to 28, so each date exists
        // in January; it has no leading zero.
        text += QByteArray::number(qlonglong(row)) + ',' + QByteArray::number(qlonglong(row * 7 % 1000)) +
                ',' + QByteArray::number(double(row) / 8.0) + ",item " + QByteArray::number(qlonglong(row)) +
                ',' +
                (row % 5 == 0
                     ? QByteArray()
                     : "\"a note, with \"\"quotes\"\" " + QByteArray::number(qlonglong(row % 97)) + '"') +
                ",2020-01-" + QByteArray::number(qlonglong(1 + row % 28)) + '\n';
        // Written out in pieces of a little over 1 MiB, so the text of a large import isn't held
        // in memory as a whole.
        if (text.size() > (1 << 20)) {
            file.write(text);
            text.clear();
        }
    }
    // The rest that stayed under the limit. For a small row count this is the whole file.
    file.write(text);
}

// A raw connection of its own prepares the table and counts the rows after each import, apart from
// the two clients being timed. Both load the same file into the same table, emptied in between.
void benchmarkImport(const Server& server, long rows, int runs)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("wire.csv"));
    writeImportCsv(csv, rows);
    const PGconnHandle connection = pgConnect(server);
    // A run that was broken off may have left the table behind, and CREATE TABLE would fail on it.
    pgValue(connection.get(), "DROP TABLE IF EXISTS tabulon_wire_import");
    pgValue(connection.get(),
            "CREATE TABLE tabulon_wire_import (id int8 PRIMARY KEY, qty int4, price float8, "
            "name text, note text, made date)");

    std::vector<double> modelMs, psqlMs, stallMs;
    for (int run = 0; run < runs; ++run) {
        // Each import starts from an empty table. The ids are the same in each run, so rows left
        // over would break the primary key.
        pgValue(connection.get(), "TRUNCATE tabulon_wire_import");
        {
            // The window lives only for the model's part of the run and is gone before the table
            // is emptied for psql.
            BenchWindow window(200);
            AppModel& model = *window.model;
            // openPostgreSQL takes no arguments, so the address and the login have to be in the
            // form before it is called.
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::host, QString::fromUtf8(server.host));
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::port, QString::fromUtf8(server.port));
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::user, QString::fromUtf8(server.user));
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::password, QString::fromUtf8(server.password));
            model.serverForm().setText(DatabaseKind::postgresql, ServerForm::Field::database, QString::fromUtf8(server.database));
            window.run(model.openPostgreSQL());
            // The table chosen here is the target of the import, which is given only the file and
            // the options.
            window.run(model.select(TableInfo{QStringLiteral("public"), QStringLiteral("tabulon_wire_import"),
                                              TableInfo::Kind::table}));
            CsvImportOptions options;
            // The order of the CSV's columns as writeImportCsv writes them.
            options.targetColumns = {QStringLiteral("id"),   QStringLiteral("qty"),  QStringLiteral("price"),
                                     QStringLiteral("name"), QStringLiteral("note"), QStringLiteral("made")};
            const Measured imported = measureOnLoop(window, model.transferActions().importCSV(csv, options));
            if (model.errorMessage())
                fail("model: " + model.errorMessage()->toStdString());
            modelMs.push_back(imported.ms);
            stallMs.push_back(imported.longestStallMs);
        }
        // Compared as text, since pgValue returns text. An import that lost rows would otherwise
        // count as a fast one.
        if (pgValue(connection.get(), "SELECT count(*) FROM tabulon_wire_import") != std::to_string(rows))
            fail("the import left a different number of rows");
        pgValue(connection.get(), "TRUNCATE tabulon_wire_import");

        QProcess psql;
        // The password goes to psql through its environment, because it would ask for it
        // otherwise. Starting from the system's environment keeps PATH and the rest as they are.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(server.password));
        psql.setProcessEnvironment(environment);
        psql.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        // With -X psql skips the user's startup file, so local settings can't change the run, and
        // -q keeps it quiet. \copy reads the file on the client's side, so the server needs no
        // access to it.
        psql.start(
            QStringLiteral("psql"),
            {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), QString::fromUtf8(server.host),
             QStringLiteral("-p"), QString::fromUtf8(server.port), QStringLiteral("-U"),
             QString::fromUtf8(server.user), QStringLiteral("-d"), QString::fromUtf8(server.database),
             QStringLiteral("-c"),
             QStringLiteral("\\copy tabulon_wire_import FROM '%1' WITH (FORMAT csv, HEADER)").arg(csv)});
        // No limit on the wait, since a large import may take longer than the 30 seconds QProcess
        // allows by default.
        psql.waitForFinished(-1);
        // Covers psql's start and its connection as well as the copy itself.
        psqlMs.push_back(elapsedMs(clock));
        // A psql that didn't start or gave up on the copy also ends here, because the table was
        // emptied just before and the count wouldn't match.
        if (pgValue(connection.get(), "SELECT count(*) FROM tabulon_wire_import") != std::to_string(rows))
            fail("psql left a different number of rows");
    }
    pgValue(connection.get(), "DROP TABLE tabulon_wire_import");
    std::printf("\nPostgreSQL CSV import, %ld rows x 6 columns, median of %d runs\n", rows, runs);
    std::printf("  %-44s %9s %9s %7s %7s %9s\n", "", "ms", "psql ms", "ratio", "target", "stall ms");
    // The ratio divides the two medians: 1300 ms against 1000 ms prints 1.30 beside the target of
    // 1.20. The figures are only printed; nothing stops when one is over.
    std::printf("  %-44s %9.0f %9.0f %7.2f %7.2f %9.1f\n", "import through the window's model",
                median(modelMs), median(psqlMs), median(modelMs) / median(psqlMs), 1.2, median(stallMs));
}

// --- PostgreSQL sorted page ---------------------------------------------------------------------------

void benchmarkSortedPage(const Server& server, long rows, int runs)
{
    // Times three ways to the same page: the plain statement and the page statement over raw
    // libpq, and the page statement through the driver. The table needs at least 200 rows, because
    // each of the three is checked for a full page.
    const PGconnHandle connection = pgConnect(server);
    // The row count is part of the name, so tables of different sizes stand side by side. The
    // table isn't dropped at the end and a later start with the same count uses it again.
    const std::string table = "tabulon_wire_page_" + std::to_string(rows);
    if (pgValue(connection.get(), "SELECT count(*) FROM pg_tables WHERE tablename = '" + table + "'") ==
        "0") {
        std::printf("generating %ld rows in PostgreSQL ...\n", rows);
        std::fflush(stdout);
        pgValue(connection.get(), "CREATE TABLE " + table +
                                      " (id int8 PRIMARY KEY, grp int4, name text, note text, body text, "
                                      "data bytea)");
        // Row 1000 gets grp 0, note 'note 0', a body of 128 characters (an md5 of 32, four times)
        // and 16 bytes of data. The name is an md5 too, so its order has nothing to do with the
        // order of the ids.
        pgValue(connection.get(), "INSERT INTO " + table +
                                      " SELECT g, g % 100, md5(g::text), 'note ' || (g % 1000), "
                                      "repeat(md5((g % 977)::text), 4), decode(md5(g::text), 'hex') "
                                      "FROM generate_series(1, " +
                                      std::to_string(rows) + ") g");
        // Brings the planner's statistics up to date and does the cleaning up now, so that it
        // doesn't fall into the timed part.
        pgValue(connection.get(), "VACUUM ANALYZE " + table);
    }
    PostgreSQLDriver driver;
    driver.connect(pgConfig(server));
    const TableRef ref{QStringLiteral("public"), QString::fromStdString(table)};
    // Read from the server, because both the order and the cuts below are worked out from the
    // table's columns.
    const QList<ColumnInfo> columns = driver.columns(ref);
    // Sorted by a text column without an index: the server sorts every row for the first page.
    const SortState sort{QStringLiteral("name"), SortDirection::ascending};
    PageRequest request;
    request.table = ref;
    request.order = PageOrder::forTable(driver, columns, false, sort);
    // The same 200 as in the plain statement and in the checks on the row counts; they have to
    // change together.
    request.limit = 200;
    request.cut = ValueCut::forTable(driver, columns, sort);
    // Without a statement, or without a single column to cut, the timing would say nothing about
    // the cost of the cuts, so that counts as a failure.
    const std::optional<QString> page = pageSQL(driver, request);
    if (!page || request.cut.isEmpty())
        fail("no page statement with cut columns");
    // Ties on the name are broken by the primary key, which makes the order, and so the page, the
    // same each time.
    const std::string plain =
        "SELECT * FROM public." + table + " ORDER BY name ASC, id ASC LIMIT 200 OFFSET 0";
    // Printed so that a reader can see which statement the figures belong to, or run it by hand.
    std::printf("\n  page statement: %s\n", qPrintable(*page));

    std::vector<double> plainMs, pageMs, driverMs;
    // One pass more than asked for, as the first is thrown away: with five runs there are six
    // passes and five values in each list. The three ways take turns within a pass, so a slow
    // spell on the server doesn't fall on one of them alone.
    for (int run = 0; run < runs + 1; ++run) {
        const double p = pgTimedRead(connection.get(), plain, 200);
        const double q = pgTimedRead(connection.get(), page->toStdString(), 200);
        QElapsedTimer clock;
        clock.start();
        // Applying the cuts to the rows belongs to the timed part, since the driver's page isn't
        // ready to show without it.
        const ResultSet rowsRead = request.cut.applied(driver.query(*page));
        const double d = elapsedMs(clock);
        if (rowsRead.rowCount() != 200)
            fail("the driver's page is short");
        if (run == 0)
            continue; // the first of each warms the caches
        plainMs.push_back(p);
        pageMs.push_back(q);
        driverMs.push_back(d);
    }
    driver.disconnect();
    std::printf("PostgreSQL first page sorted by a text column, %ld rows, median of %d runs\n", rows, runs);
    std::printf("  %-44s %9s %9s %7s %7s\n", "", "ms", "plain ms", "ratio", "target");
    // Both lines divide by the same plain median, so the distance between them is what the driver
    // adds to the raw statement.
    std::printf("  %-44s %9.1f %9.1f %7.2f %7.2f\n", "page statement (raw libpq)", median(pageMs),
                median(plainMs), median(pageMs) / median(plainMs), 1.2);
    std::printf("  %-44s %9.1f %9.1f %7.2f %7.2f\n", "page through the driver, cuts applied",
                median(driverMs), median(plainMs), median(driverMs) / median(plainMs), 1.2);
}

// --- PostgreSQL free SQL -------------------------------------------------------------------------------

// The process's peak resident size since the last reset, in bytes.
size_t residentBytes(const char* field)
{
    // The caller names the field with its colon: VmHWM: for the peak, VmRSS: for the present size.
    // The result is 0 when the file can't be opened or has no such line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line holds the name, some blanks, a number and the unit kB. The name is cut off, the rest
    // trimmed, and its first word is the number: 2048 kB returns 2097152 bytes.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return size_t(
                       line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').first().toULongLong()) *
                   1024;
    }
    return 0;
}

// Linux takes a 5 written to this file as the order to set the peak, VmHWM, back to the present
// resident size. If the file can't be opened, the peak keeps its earlier value and covers more
// than the measured step.
void resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A child's time to its end and its own peak resident size (wait4 reports it for that child alone).
struct ChildFigures {
    double ms = 0;
    // The child's whole resident size at its highest, not its growth over a starting point.
    double peakMiB = 0;
};

// Forks by hand because wait4 hands back the resources used by just this child, which QProcess
// doesn't offer. The variable for the password differs by client: PGPASSWORD for psql, MYSQL_PWD
// for mariadb.
ChildFigures runChild(const std::vector<std::string>& arguments, const Server& server,
                      const char* passwordVariable = "PGPASSWORD")
{
    // The pointers lead into the strings of the argument list, which outlives the call. execvp
    // wants char pointers that aren't const, hence the cast, and a null pointer to mark the end.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        // Set in the child only, so the password doesn't stay in the benchmark's own environment
        // or show up among the arguments.
        setenv(passwordVariable, server.password.constData(), 1);
        // The client still formats and writes its rows, but no terminal slows it down. Its error
        // output is left alone and remains visible.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        // Reached only when the program couldn't be started. _exit skips the exit handlers and the
        // buffered output inherited from the parent, which would otherwise be run or printed
        // twice; the 127 is then caught by the check on the status.
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // Blocks this thread until the child has ended, so the event loop stands still meanwhile.
    // Nothing of the window is being timed at that point.
    wait4(child, &status, 0, &usage);
    // A child ended by a signal counts as failed as well as one with a status other than 0, so a
    // client that broke off isn't taken for a fast one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail("the baseline client failed: " + arguments.front());
    // Linux reports ru_maxrss in KiB, so 51200 becomes 50 MiB.
    return ChildFigures{elapsedMs(clock), double(usage.ru_maxrss) / 1024};
}

// The part of psql's command line that is the same each time, followed by the caller's own
// arguments. The password is missing on purpose: runChild passes it in the environment.
std::vector<std::string> psqlArguments(const Server& server, std::vector<std::string> more)
{
    std::vector<std::string> arguments{"psql",
                                       "-X",
                                       "-q",
                                       "-h",
                                       server.host.toStdString(),
                                       "-p",
                                       server.port.toStdString(),
                                       "-U",
                                       server.user.toStdString(),
                                       "-d",
                                       server.database.toStdString()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Makes the table on first use and leaves it in place for later starts. An existing table is taken
// as it is, without counting its rows; callers put the row count into the name so that sizes don't
// mix.
void ensureSixColumnTable(const Server& server, const std::string& table, long rows)
{
    const PGconnHandle connection = pgConnect(server);
    if (pgValue(connection.get(), "SELECT count(*) FROM pg_tables WHERE tablename = '" + table + "'") != "0")
        return;
    std::printf("generating %ld rows in PostgreSQL ...\n", rows);
    std::fflush(stdout);
    pgValue(connection.get(),
            "CREATE TABLE " + table + " (i int8, r float8, s text, l text, b bytea, n int4)");
    // Row 1 gets i 7919, r a third, s 'name-1', l 200 times the letter b, and 16 bytes in b, from
    // 32 hex digits. The letter runs through a to z with g % 26, and n is NULL in each row.
    pgValue(connection.get(),
            "INSERT INTO " + table +
                " SELECT g::int8 * 7919, g / 3.0, 'name-' || g, repeat(chr(97 + g % 26), 200),"
                " decode(substr(md5(g::text), 1, 32), 'hex'), NULL FROM generate_series(1, " +
                std::to_string(rows) + ") g");
    // The planner's statistics and the cleaning up after the big INSERT are done here rather than
    // during a timed read.
    pgValue(connection.get(), "VACUUM ANALYZE " + table);
}

// A SELECT * of `rows` rows as free SQL with "Auto LIMIT" off, through the window's model (the session's
// free statement, the driver's read-only transaction, the result published), against psql -At writing
// the same rows to /dev/null: its time and its own peak memory.
void benchmarkFreeSQL(const Server& server, long rows, int runs)
{
    // benchmarkExport builds the same name, so the two share one table and it is generated only
    // once for a given row count.
    const std::string table = "tabulon_bench_" + std::to_string(rows);
    ensureSixColumnTable(server, table, rows);
    const std::string select = "SELECT * FROM " + table;

    // One window and one connection serve all the runs. Opening them is outside the timed part.
    BenchWindow window(200);
    AppModel& model = *window.model;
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
    // Checked before anything is timed: without a session there is no connection for the statement
    // to run on.
    if (!model.connection().session())
        fail("could not open PostgreSQL through the model");
    // With the limit on, the model could cut the result short, and the comparison with psql's full
    // output wouldn't hold.
    model.sqlWorkspace().setAutoLimitSelects(false);
    model.queryTabs().setText(QString::fromStdString(select));

    std::vector<double> modelMs, psqlMs, modelPeak, psqlPeak;
    for (int run = 0; run < runs; ++run) {
        // -A and -t make psql print bare rows without alignment, headings or a footer.
        const ChildFigures psql = runChild(psqlArguments(server, {"-At", "-c", select}), server);
        psqlMs.push_back(psql.ms);
        psqlPeak.push_back(psql.peakMiB);

        // The result shown before is dropped first, so each run starts from the same memory.
        model.queryTabs().setText(QStringLiteral("SELECT 1"));
        // runSQL only starts the statement. The loop has to turn until the run is no longer under
        // way, and only then may the text be replaced by the next statement.
        model.sqlWorkspace().runSQL();
        Bench::spinUntil([&] { return !model.queryRun().isUnderWay(); });
        model.queryTabs().setText(QString::fromStdString(select));
        // The order matters here. Memory freed by the last result is given back first, then the
        // peak is reset, then the present size is read. Otherwise the peak would begin at the old,
        // higher level and hide part of the growth.
        releaseFreedMemory();
        resetResidentPeak();
        const size_t before = residentBytes("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        // The clock already runs, so starting the statement is part of the time. A refusal to
        // start has to stop here, as the wait below would end at once and time nothing.
        if (model.sqlWorkspace().runSQL() != QueryRun::Start::started)
            fail("the free statement did not start");
        Bench::spinUntil([&] { return !model.queryRun().isUnderWay(); });
        modelMs.push_back(elapsedMs(clock));
        const size_t peak = residentBytes("VmHWM:");
        // With 300 MiB before and a peak of 420 MiB this gives 120. The sizes are unsigned, so
        // taking the smaller of the two away keeps the difference from wrapping round when the
        // peak reads lower than the start, for instance when it couldn't be read and is 0.
        modelPeak.push_back(double(peak - std::min(before, peak)) / (1 << 20));
        if (model.errorMessage())
            fail("model: " + model.errorMessage()->toStdString());
        // Checked after the clock and the peak have been read, so looking at the result doesn't
        // touch the figures.
        if (model.shownResult().rows().rowCount() != rows)
            fail("the free statement's result is short");
    }
    std::printf(
        "\nPostgreSQL free SQL: SELECT * of %ld rows x 6 columns (Auto LIMIT off), median of %d runs\n", rows,
        runs);
    std::printf("  %-44s %9s %9s %7s %7s\n", "", "ms", "psql ms", "ratio", "target");
    // Time and memory each get a heading of their own, as the columns change from milliseconds to
    // MiB. The two memory figures are different in kind, as the row's label says: growth for the
    // window, the whole process for psql.
    std::printf("  %-44s %9.0f %9.0f %7.2f %7.2f\n", "time: the window's free SQL vs psql -At",
                median(modelMs), median(psqlMs), median(modelMs) / median(psqlMs), 1.1);
    std::printf("  %-44s %9s %9s %7s %7s\n", "", "MiB", "psql MiB", "ratio", "target");
    std::printf("  %-44s %9.1f %9.1f %7.2f %7.2f\n", "peak: the window's growth vs psql's whole peak",
                median(modelPeak), median(psqlPeak), median(modelPeak) / median(psqlPeak), 1.1);
}

// A whole-table CSV export of `rows` rows through the window's model (the connection aside from the
// pages, COPY's text turned into the export's CSV) against psql's \copy ... to of the same table, and
// the resident memory the export grows by at its highest.
void benchmarkExport(const Server& server, long rows, int runs)
{
    const std::string table = "tabulon_bench_" + std::to_string(rows);
    ensureSixColumnTable(server, table, rows);
    QTemporaryDir dir;
    // Both files lie in a temporary folder that is removed on return. Each run writes to the same
    // two names again, so the disk holds one pair at a time.
    const QString ours = dir.filePath(QStringLiteral("tabulon.csv"));
    const QString theirs = dir.filePath(QStringLiteral("psql.csv"));

    BenchWindow window(200);
    AppModel& model = *window.model;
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
    // exportTable is given only a file name and options: it exports the table that is chosen here.
    window.run(model.select(
        TableInfo{QStringLiteral("public"), QString::fromStdString(table), TableInfo::Kind::table}));

    std::vector<double> modelMs, psqlMs, modelPeak;
    qint64 exported = 0;
    for (int run = 0; run < runs; ++run) {
        // \copy writes the file on the client's side, as the export does. The header line is asked
        // for so that both files carry the column names.
        psqlMs.push_back(
            runChild(psqlArguments(server, {"-c", "\\copy " + table + " TO '" + theirs.toStdString() +
                                                      "' WITH (FORMAT csv, HEADER)"}),
                     server)
                .ms);
        // Same order as in the free SQL benchmark: give freed memory back, reset the peak, then
        // read the starting size.
        releaseFreedMemory();
        resetResidentPeak();
        const size_t before = residentBytes("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        // Bench::run hands back the task's result, which is needed below for the status and the
        // number of rows.
        const TransferOutcome outcome = Bench::run(model.transferActions().exportTable(ours, ExportOptions{}));
        modelMs.push_back(elapsedMs(clock));
        const size_t peak = residentBytes("VmHWM:");
        // Growth over the starting size in MiB, held at 0 if the peak reads lower than the start.
        modelPeak.push_back(double(peak - std::min(before, peak)) / (1 << 20));
        if (outcome.status != TransferOutcome::Status::done)
            fail("the export failed: " + outcome.message.toStdString());
        exported = outcome.rows;
    }
    if (exported != rows)
        fail("the export wrote a different number of rows");
    std::printf("\nPostgreSQL table export to CSV, %ld rows x 6 columns, median of %d runs\n", rows, runs);
    std::printf("  %-44s %9s %9s %7s %7s %9s\n", "", "ms", "psql ms", "ratio", "target", "peak MiB");
    std::printf("  %-44s %9.0f %9.0f %7.2f %7.2f %9.1f\n", "export through the window vs \\copy ... to",
                median(modelMs), median(psqlMs), median(modelMs) / median(psqlMs), 1.2, median(modelPeak));
    // The sizes of the files left by the last run, to show at a glance whether the two clients
    // wrote about the same amount.
    std::printf("  file sizes: %lld bytes (the export's CSV), %lld bytes (psql's)\n",
                qlonglong(QFileInfo(ours).size()), qlonglong(QFileInfo(theirs).size()));
}

// A free-SQL result far past the memory bound (Auto LIMIT off): its rows go to the cache folder's file
// as they arrive. Time to the last row and the window's peak growth against the bound + 64 MB, psql -At
// beside it, and the time to show rows at the far end and in the middle once it is done.
void benchmarkSpilledResult(const Server& server, long rows, qint64 boundBytes)
{
    const std::string table = "tabulon_spill_" + std::to_string(rows);
    {
        // The braces close this connection before the measuring begins; it is needed only to make
        // the table.
        const PGconnHandle connection = pgConnect(server);
        if (pgValue(connection.get(), "SELECT count(*) FROM pg_tables WHERE tablename = '" + table + "'") ==
            "0") {
            std::printf("generating %ld rows in PostgreSQL ...\n", rows);
            std::fflush(stdout);
            pgValue(connection.get(), "CREATE TABLE " + table + " (i int8, r float8, s text)");
            // The first column counts from 1 in the order of insertion, so the row at index k
            // should hold k + 1. The check on the far and the middle row rests on that.
            pgValue(connection.get(), "INSERT INTO " + table +
                                          " SELECT g, g / 7.0, 'row ' || g FROM "
                                          "generate_series(1, " +
                                          std::to_string(rows) + ") g");
            pgValue(connection.get(), "VACUUM ANALYZE " + table);
        }
    }
    const std::string select = "SELECT * FROM " + table;
    // Declared before the window, so it is destroyed after it: the folder with the spilled rows is
    // still there while the window and its result are taken down.
    QTemporaryDir folder;
    // Has to be in place before the statement runs, as the bound decides when rows go to the file.
    // It is set for the process and taken back at the end of the function.
    ResultSpill::install(boundBytes, SQLiteSpilledRows::factory(folder.path()));

    // Run once and before the window exists, as its only use is to give a figure to set beside the
    // window's.
    const ChildFigures psql = runChild(psqlArguments(server, {"-At", "-c", select}), server);

    BenchWindow window(200);
    AppModel& model = *window.model;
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
    model.sqlWorkspace().setAutoLimitSelects(false);
    model.queryTabs().setText(QString::fromStdString(select));
    // Freed memory is returned before the peak is reset and the starting size read, so the setup
    // above doesn't count as growth.
    releaseFreedMemory();
    resetResidentPeak();
    const size_t before = residentBytes("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    if (model.sqlWorkspace().runSQL() != QueryRun::Start::started)
        fail("the free statement did not start");
    // The statement runs on while the event loop turns here. Once the wait is over all its rows
    // have arrived, which is the time taken below.
    Bench::spinUntil([&] { return !model.queryRun().isUnderWay(); });
    const double ms = elapsedMs(clock);
    // Read before any row is fetched back from the result, so the peak belongs to receiving the
    // rows alone.
    const size_t peak = residentBytes("VmHWM:");
    if (model.errorMessage())
        fail("model: " + model.errorMessage()->toStdString());
    // A reference to the result the model is showing, not a copy. It has to be used before another
    // statement replaces that result.
    const ResultSet& result = model.shownResult().rows();
    if (result.rowCount() != rows)
        fail("the spilled result is short");
    clock.start();
    // Rows are counted from 0. With 10 rows the last is index 9 and holds 10, and the middle is
    // index 5 and holds 6. These two are far from the start, where a store on disk has the most to
    // seek.
    const auto last = result.value(rows - 1, 0);
    const double lastMs = elapsedMs(clock);
    clock.start();
    const auto middle = result.value(rows / 2, 0);
    const double middleMs = elapsedMs(clock);
    // Covers a value that is missing as well as one that is wrong, so rows lost or put out of
    // order on their way through the file come to light.
    if (!last || last->integerValue() != rows || !middle || middle->integerValue() != rows / 2 + 1)
        fail("the spilled result's rows came back changed");
    const double growthMiB = double(peak - std::min(before, peak)) / (1 << 20);
    // The bound is given in bytes. One of 256 MiB allows a growth of 320 MiB here, and a ratio up
    // to 1.00 means that it was kept.
    const double limitMiB = double(boundBytes) / (1 << 20) + 64;
    std::printf("\nFree SQL past the memory bound (%.0f MiB): SELECT * of %ld rows x 3 columns, one run\n",
                double(boundBytes) / (1 << 20), rows);
    std::printf("  %-44s %9s %9s %7s %7s\n", "", "ms", "psql ms", "ratio", "target");
    std::printf("  %-44s %9.0f %9.0f %7.2f %7.2f\n", "to the last row vs psql -At", ms, psql.ms, ms / psql.ms,
                1.5);
    std::printf("  %-44s %9s %9s %7s\n", "", "MiB", "limit", "ratio");
    std::printf("  %-44s %9.1f %9.1f %7.2f\n", "peak growth vs bound + 64 MiB", growthMiB, limitMiB,
                growthMiB / limitMiB);
    std::printf("  spilled %.1f MiB; psql's own peak %.1f MiB; the last row shown in %.1f ms, the middle in "
                "%.1f ms\n",
                double(result.spilledBytes()) / (1 << 20), psql.peakMiB, lastMs, middleMs);
    // Ends the setting made above, which would otherwise go on pointing at a folder that is
    // deleted when the function returns.
    ResultSpill::uninstall();
}

// --- MariaDB import -----------------------------------------------------------------------------------

// A statement run through the mariadb client, which the baseline uses too; gives up when it fails.
void mariadbStatement(const Server& server, const std::string& sql, bool localInfile = false)
{
    // The client accepts --no-defaults only as its first argument. It keeps option files on the
    // machine from changing the run.
    std::vector<std::string> arguments{"mariadb", "--no-defaults",           "-h", server.host.toStdString(),
                                       "-P",      server.port.toStdString(), "-u", server.user.toStdString()};
    if (localInfile)
        arguments.push_back("--local-infile=1");
    // The database name stands alone, without a switch. -N leaves out the column names and -e runs
    // the statement and ends.
    arguments.insert(arguments.end(), {server.database.toStdString(), "-N", "-e", sql});
    runChild(arguments, server, "MYSQL_PWD");
}

// The same CSV into MariaDB through the window's model (its multi-row INSERTs) against the mariadb
// client's LOAD DATA LOCAL INFILE: whether reading files for the server would pay for its risks.
void benchmarkMariaDBImport(const Server& server, long rows, int runs)
{
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("wire.csv"));
    // The same generator as for PostgreSQL, so the two servers are given equal rows for an equal
    // count.
    writeImportCsv(csv, rows);
    mariadbStatement(server,
                     "DROP TABLE IF EXISTS tabulon_wire_import; CREATE TABLE tabulon_wire_import "
                     "(id BIGINT PRIMARY KEY, qty INT, price DOUBLE, name TEXT, note TEXT, made DATE)");
    std::vector<double> modelMs, clientMs;
    for (int run = 0; run < runs; ++run) {
        // Emptied before each of the two imports, as the ids repeat and id is the primary key.
        mariadbStatement(server, "TRUNCATE tabulon_wire_import");
        {
            BenchWindow window(200);
            AppModel& model = *window.model;
            // Fills the form field by field for the mysql kind, which is what the model uses for
            // MariaDB too. It has to be complete before openMySQL, which takes no arguments.
            for (const auto& [field, value] : {std::pair{ServerForm::Field::host, server.host},
                                               std::pair{ServerForm::Field::port, server.port},
                                               std::pair{ServerForm::Field::user, server.user},
                                               std::pair{ServerForm::Field::password, server.password},
                                               std::pair{ServerForm::Field::database, server.database}})
                model.serverForm().setText(DatabaseKind::mysql, field, QString::fromUtf8(value));
            window.run(model.openMySQL());
            // The database name stands where PostgreSQL has the schema, because in MariaDB the two
            // are the same thing.
            window.run(
                model.select(TableInfo{QString::fromUtf8(server.database),
                                       QStringLiteral("tabulon_wire_import"), TableInfo::Kind::table}));
            CsvImportOptions options;
            options.targetColumns = {QStringLiteral("id"),   QStringLiteral("qty"),  QStringLiteral("price"),
                                     QStringLiteral("name"), QStringLiteral("note"), QStringLiteral("made")};
            // Only the time is kept from the measurement; the table printed at the end has no
            // column for stalls.
            modelMs.push_back(measureOnLoop(window, model.transferActions().importCSV(csv, options)).ms);
            if (model.errorMessage())
                fail("model: " + model.errorMessage()->toStdString());
        }
        mariadbStatement(server, "TRUNCATE tabulon_wire_import");
        // LOCAL has the client read the file and send it, which must be allowed on its side with
        // --local-infile=1. The clauses describe what writeImportCsv writes: commas, quotes only
        // around some fields, a line feed at each end of line, and one header line to skip.
        clientMs.push_back(
            runChild({"mariadb", "--no-defaults", "--local-infile=1", "-h", server.host.toStdString(), "-P",
                      server.port.toStdString(), "-u", server.user.toStdString(),
                      server.database.toStdString(), "-e",
                      "LOAD DATA LOCAL INFILE '" + csv.toStdString() +
                          "' INTO TABLE tabulon_wire_import FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY "
                          "'\"' LINES TERMINATED BY '\\n' IGNORE 1 LINES (id, qty, price, name, note, made)"},
                     server, "MYSQL_PWD")
                .ms);
    }
    mariadbStatement(server, "DROP TABLE tabulon_wire_import");
    std::printf("\nMariaDB CSV import, %ld rows x 6 columns, median of %d runs\n", rows, runs);
    std::printf("  %-44s %9s %9s %7s\n", "", "ms", "client ms", "ratio");
    // There is no target here: the ratio is only meant to inform the choice between the two ways.
    std::printf("  %-44s %9.0f %9.0f %7.2f\n", "INSERTs through the window vs LOAD DATA LOCAL",
                median(modelMs), median(clientMs), median(modelMs) / median(clientMs));
}

// --- SQLite count -------------------------------------------------------------------------------------

void benchmarkSQLiteCount(long rows, int runs)
{
    // Kept in the system's temporary folder for later starts, with the row count in its name so
    // that each size has a file of its own.
    const QString path = QDir::temp().filePath(QStringLiteral("tabulon-bench-count-%1.sqlite").arg(rows));
    if (!QFileInfo::exists(path)) {
        std::printf("generating %ld rows in %s (once) ...\n", rows, qPrintable(path));
        std::fflush(stdout);
        // Built under another name and renamed when it is complete. If the generation is broken
        // off, the final name doesn't exist and the next start makes the file anew.
        const QString partial = path + QStringLiteral(".part");
        // A piece left by an earlier attempt would already hold the table, and CREATE TABLE would
        // fail.
        QFile::remove(partial);
        sqlite3* db = nullptr;
        sqlite3_open(partial.toUtf8().constData(), &db);
        // Without a journal and without syncing the rows go in faster. That gives up protection
        // against a crash, which does no harm while the file still has its partial name. Row 7
        // gets grp 7, 'name-7' and a NULL note.
        const std::string sql = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                                "CREATE TABLE p (id INTEGER PRIMARY KEY, grp INTEGER, name TEXT, note TEXT);"
                                "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                                std::to_string(rows) +
                                ") INSERT INTO p SELECT x, x % 100, 'name-' || x,"
                                " CASE WHEN x % 7 = 0 THEN NULL ELSE 'note ' || (x % 1000) END FROM c;"
                                "ANALYZE;";
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(std::string("generate: ") + sqlite3_errmsg(db));
        // The connection is closed before the rename, so SQLite doesn't hold the file under its
        // old name.
        sqlite3_close(db);
        QFile::rename(partial, path);
    }
    // The raw count: a connection of its own, opened for the count, as a shell would.
    const auto rawCount = [&] {
        // The clock starts before the open and is read after the close, so this figure includes
        // the connection and reading the schema, not just the count.
        QElapsedTimer clock;
        clock.start();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM p", -1, &statement, nullptr);
        // Starts at -1, which no row count equals, so a statement that returned no row is caught
        // by the comparison.
        qint64 counted = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            counted = sqlite3_column_int64(statement, 0);
        // The statement goes before the connection: sqlite3_close refuses to close one that still
        // has statements open.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        if (counted != rows)
            fail("raw count differs");
        return elapsedMs(clock);
    };
    // And on a connection kept open, whose cache may hold the table from the count before.
    sqlite3* kept = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &kept, SQLITE_OPEN_READONLY, nullptr);
    // Times preparing, running and finalizing the statement on the open connection; opening it
    // isn't included, unlike in rawCount.
    const auto keptCount = [&] {
        QElapsedTimer clock;
        clock.start();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(kept, "SELECT count(*) FROM p", -1, &statement, nullptr);
        qint64 counted = -1;
        if (sqlite3_step(statement) == SQLITE_ROW)
            counted = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        if (counted != rows)
            fail("raw count differs");
        return elapsedMs(clock);
    };
    std::vector<double> rawMs, keptMs, modelMs, gridMs;
    BenchWindow window(200);
    window.run(window.model->openSQLite(path));
    // A shared pointer of its own, so the session stays alive for the whole function even if the
    // window were to let go of it.
    const std::shared_ptr<ConnectionSession> session = window.model->connection().session();
    if (!session)
        fail("no session");
    // Its time is dropped. Without this call the first timed count would pay for reading the file
    // from disk.
    rawCount(); // the file in the system's cache for both
    // The three counts take turns within each run, so a slow moment on the machine is spread over
    // them. All three must arrive at the same number.
    for (int run = 0; run < runs; ++run) {
        rawMs.push_back(rawCount());
        QElapsedTimer clock;
        clock.start();
        const qint64 counted = Bench::run(
            session->countRows(TableRef{QStringLiteral("main"), QStringLiteral("p")}, std::nullopt, 0));
        // Taken as soon as the count is back, before it is compared.
        modelMs.push_back(elapsedMs(clock));
        if (counted != rows)
            fail("the session's count differs");
        keptMs.push_back(keptCount());
    }
    // The grid's count after the session's: choosing the table also starts a pass over its keys on the
    // count connection, which a count asked for meanwhile waits behind.
    for (int run = 0; run < runs; ++run) {
        // The grid's count: from choosing the table to its total shown (the first page loads meanwhile).
        window.run(window.model->select(
            TableInfo{QStringLiteral("main"), QStringLiteral("sqlite_master"), TableInfo::Kind::table}));
        // Belongs to one pass of the loop and is set from the signal below. It takes the total's
        // presence rather than the signal itself, as a change may also mean that the total was
        // cleared.
        bool counted2 = false;
        const auto connection = QObject::connect(&window.model->browsedTable(), &BrowsedTable::totalRowsChanged,
                                                 [&] { counted2 = window.model->browsedTable().totalRows().has_value(); });
        QElapsedTimer grid;
        grid.start();
        // Returns when the choice itself is done. The total may come before or after that, which
        // is why the signal was connected earlier and the wait follows.
        window.run(window.model->select(
            TableInfo{QStringLiteral("main"), QStringLiteral("p"), TableInfo::Kind::table}));
        Bench::spinUntil([&] { return counted2; });
        gridMs.push_back(elapsedMs(grid));
        // The lambda refers to a variable of this pass. Left connected, it would write to it after
        // its life has ended, and each pass would add one more.
        QObject::disconnect(connection);
        // An absent total counts as different from the row count, so this also catches a total
        // that was taken back after the signal.
        if (window.model->browsedTable().totalRows() != rows)
            fail("the grid's count differs");
    }
    sqlite3_close(kept);
    std::printf("\nSQLite exact count of %ld rows, median of %d runs\n", rows, runs);
    std::printf("  %-44s %9s %9s %7s %7s\n", "", "ms", "raw ms", "ratio", "target");
    // The first two lines show the same median against two baselines: one that opens the file for
    // each count and one that keeps its connection. The third puts the grid's total against the
    // first of these.
    std::printf("  %-44s %9.1f %9.1f %7.2f %7.2f\n", "the session's count (its count connection)",
                median(modelMs), median(rawMs), median(modelMs) / median(rawMs), 1.2);
    std::printf("  %-44s %9.1f %9.1f %7.2f %7.2f\n", "the same against a raw connection kept open",
                median(modelMs), median(keptMs), median(modelMs) / median(keptMs), 1.2);
    std::printf("  %-44s %9.1f %9.1f %7.2f %7.2f\n", "the grid's total, from choosing the table",
                median(gridMs), median(rawMs), median(gridMs) / median(rawMs), 1.2);
}

} // namespace

// The PostgreSQL parts depend on a server being named in the environment and are left out with a
// message if there is none. The SQLite count needs no server and runs either way. The import's row
// count is used for the free SQL as well.
void runWireBenchmarks(long importRows, long pageRows, long countRows, int runs)
{
    if (const auto server = Bench::serverFromEnvironment("PG")) {
        benchmarkFreeSQL(*server, importRows, runs);
        benchmarkImport(*server, importRows, runs);
        benchmarkSortedPage(*server, pageRows, runs);
    } else {
        std::printf(
            "PostgreSQL: TABULON_TEST_PG_HOST is not set, the import and the sorted page are left out\n");
    }
    benchmarkSQLiteCount(countRows, runs);
}

// Kept apart from the other benchmarks, as it takes a bound in bytes and makes one run only.
// Without a PostgreSQL server it prints a line and does nothing else.
void runSpillBenchmark(long rows, qint64 boundBytes)
{
    if (const auto server = Bench::serverFromEnvironment("PG"))
        benchmarkSpilledResult(*server, rows, boundBytes);
    else
        std::printf("PostgreSQL: TABULON_TEST_PG_HOST is not set, the spilled result is left out\n");
}

void runStreamingBenchmarks(long rows, int runs)
{
    // PostgreSQL is required for everything here: without it the function returns before MariaDB
    // is looked at.
    const auto server = Bench::serverFromEnvironment("PG");
    if (!server) {
        std::printf(
            "PostgreSQL: TABULON_TEST_PG_HOST is not set, the free SQL and the export are left out\n");
        return;
    }
    // Run first, it makes the table that the export then finds ready under the same name.
    benchmarkFreeSQL(*server, rows, runs);
    benchmarkExport(*server, rows, runs);
    // MariaDB is optional and has its own settings in the environment. If there are none, this
    // part is passed over without a message.
    if (const auto mariadb = Bench::serverFromEnvironment("MYSQL"))
        benchmarkMariaDBImport(*mariadb, rows, runs);
}
