// SPDX-License-Identifier: GPL-3.0-or-later
// Round trips per action on a far link: the window's model talks to PostgreSQL and MariaDB through a
// relay that delays every byte and counts the round trips, and each action's figures stand beside the
// floor, what the protocol needs for the same result (measured with psql and the mariadb client through
// the same relay where a client can do the same thing, else reasoned).

#include "roundtripbench.h"

#include "benchmodel.h"
#include "benchsupport.h"
#include "delayrelay.h"

#include <QElapsedTimer>
#include <QProcess>

#include <mysql.h>

#include <cstdio>
#include <string>

using namespace Tabulon;
using Bench::BenchWindow;
using Bench::DelayRelay;
using Bench::elapsedMs;
using Bench::fail;
using Bench::Server;

namespace {

// Both fixtures drop and recreate this table, so anything stored under the name in the test
// database is lost.
const QString benchTable = QStringLiteral("tabulon_roundtrips");

// The cost of one action: what the relay carried since its last reset, and the wall time in
// milliseconds.
struct Figure {
    DelayRelay::Counts counts;
    double ms = 0;
};

// Runs the event loop for at least `span`.
void idleFor(std::chrono::milliseconds span)
{
    QElapsedTimer clock;
    clock.start();
    // Spinning instead of sleeping keeps the event loop turning, so the model's work goes on
    // during the pause.
    Bench::spinUntil([&] { return clock.elapsed() >= span.count(); });
}

// Waits until the relay carried nothing for four round trips: the background work an action started
// (counts, structure, key passes) is over.
double settle(DelayRelay& relay)
{
    // The result is the moment of the last traffic, counted from this call, not the time spent
    // waiting. It is 0 when nothing moved at all.
    QElapsedTimer clock;
    clock.start();
    // At a round trip of 50 ms the link has to stay quiet for 200 ms. A shorter stretch could be
    // the gap between a request and its answer.
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(relay.roundTrip() * 4);
    DelayRelay::Counts last = relay.counts();
    QElapsedTimer still;
    still.start();
    double lastChangeMs = 0;
    Bench::spinUntil([&] {
        const DelayRelay::Counts now = relay.counts();
        // Bytes are compared and not round trips, because a long answer keeps moving bytes without
        // adding a trip.
        if (now.bytesToClient != last.bytesToClient || now.bytesToServer != last.bytesToServer) {
            last = now;
            still.restart();
            lastChangeMs = elapsedMs(clock);
        }
        // The two-minute cap ends the wait on a link that never falls quiet.
        return still.elapsed() >= quiet.count() || clock.elapsed() > 120'000;
    });
    return lastChangeMs;
}

// Runs the action between a reset of the relay's counters and a reading of them. The action has to
// block until its work is done, since whatever it leaves running is missed here. Traffic left over
// from an earlier action would be counted too, which is why callers settle the relay between two
// measurements.
template <typename Action>
Figure measure(DelayRelay& relay, Action action)
{
    relay.reset();
    QElapsedTimer clock;
    clock.start();
    action();
    Figure figure;
    figure.ms = elapsedMs(clock);
    figure.counts = relay.counts();
    return figure;
}

// The model keeps a failure as a message, so without this check a failed action would be printed
// as a fast one.
void failOnError(const AppModel& model, const char* what)
{
    if (model.errorMessage())
        fail(std::string(what) + ": " + model.errorMessage()->toStdString());
}

// --- fixtures, written directly (not through the relay) --------------------------------------------------

void preparePostgreSQL(const Server& server, long rows)
{
    const Bench::PGconnHandle connection = Bench::pgConnect(server);
    const std::string table = benchTable.toStdString();
    // PQexec sends the four statements as one query string and hands back the result of the last
    // one, or of the first that fails, so one status check covers them all. Row 1001 gets the name
    // 'item 1001' and qty 1.
    const std::string sql = "DROP TABLE IF EXISTS " + table + "; CREATE TABLE " + table +
                            " (id int8 PRIMARY KEY, name text NOT NULL, qty int4); INSERT INTO " + table +
                            " SELECT g, 'item ' || g, g % 1000 FROM generate_series(1, " +
                            std::to_string(rows) + ") g; ANALYZE " + table;
    PGresult* result = PQexec(connection.get(), sql.c_str());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        fail("PostgreSQL fixture: " + std::string(PQresultErrorMessage(result)));
    PQclear(result);
}

void prepareMariaDB(const Server& server, long rows)
{
    MYSQL* connection = mysql_init(nullptr);
    // Without a forced TCP connection the client library takes the Unix socket for the host
    // "localhost" and ignores the port.
    const unsigned int tcp = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &tcp);
    if (!mysql_real_connect(connection, server.host.constData(), server.user.constData(),
                            server.password.constData(), server.database.constData(), server.port.toUInt(),
                            nullptr, 0))
        fail(std::string("MariaDB: ") + mysql_error(connection));
    const std::string table = benchTable.toStdString();
    const auto exec = [&](const std::string& sql) {
        if (mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
            fail("MariaDB fixture: " + std::string(mysql_error(connection)));
        // ANALYZE TABLE answers with rows, which have to be fetched before the connection accepts
        // another statement. The other statements give a null result here, and there is nothing to
        // free.
        if (MYSQL_RES* result = mysql_store_result(connection))
            mysql_free_result(result);
    };
    exec("DROP TABLE IF EXISTS " + table);
    exec("CREATE TABLE " + table + " (id BIGINT PRIMARY KEY, name VARCHAR(64) NOT NULL, qty INT)");
    // seq_1_to_N is a virtual table of MariaDB's Sequence engine whose name sets its range, so
    // this fixture needs a server with that engine.
    exec("INSERT INTO " + table + " SELECT seq, CONCAT('item ', seq), seq % 1000 FROM seq_1_to_" +
         std::to_string(rows));
    exec("ANALYZE TABLE " + table);
    mysql_close(connection);
}

// --- the floor, measured with the server's own command-line client ---------------------------------------

// psql or mariadb through the relay, one statement: connect, the statement, goodbye.
Figure clientThroughRelay(DatabaseKind kind, const Server& server, DelayRelay& relay, const QString& sql)
{
    QProcess client;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList arguments;
    QString program;
    if (kind == DatabaseKind::postgresql) {
        program = QStringLiteral("psql");
        // The password travels in the environment and not among the arguments, where a process
        // list would show it.
        environment.insert(QStringLiteral("PGPASSWORD"), QString::fromUtf8(server.password));
        // The same TLS choice the window makes against these test servers.
        environment.insert(QStringLiteral("PGSSLMODE"), QStringLiteral("prefer"));
        // -X skips the user's psqlrc, whose commands could add round trips to the floor.
        arguments = {QStringLiteral("-X"), QStringLiteral("-q"),
                     QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(relay.port()),
                     QStringLiteral("-U"), QString::fromUtf8(server.user),
                     QStringLiteral("-d"), QString::fromUtf8(server.database),
                     QStringLiteral("-c"), sql};
    } else {
        program = QStringLiteral("mariadb");
        environment.insert(QStringLiteral("MYSQL_PWD"), QString::fromUtf8(server.password));
        // --no-defaults is honoured only as the first argument. It keeps the user's option files
        // from changing the connection.
        arguments = {QStringLiteral("--no-defaults"),
                     QStringLiteral("--protocol=tcp"),
                     QStringLiteral("-h"),
                     QStringLiteral("127.0.0.1"),
                     QStringLiteral("-P"),
                     QString::number(relay.port()),
                     QStringLiteral("-u"),
                     QString::fromUtf8(server.user),
                     QString::fromUtf8(server.database),
                     QStringLiteral("-e"),
                     sql};
    }
    client.setProcessEnvironment(environment);
    // The rows are thrown away; standard error stays readable for the failure message below.
    client.setStandardOutputFile(QProcess::nullDevice());
    // The time includes starting the process, so the row's waits run somewhat above what the
    // protocol alone costs. The round trips are not affected by that.
    const Figure figure = measure(relay, [&] {
        client.start(program, arguments);
        client.waitForFinished(60'000);
    });
    if (client.exitCode() != 0)
        fail(program.toStdString() +
             " through the relay failed: " + client.readAllStandardError().toStdString());
    // Lets the client's last bytes pass, so that they don't land in the next figure.
    settle(relay);
    return figure;
}

// --- the window's actions ---------------------------------------------------------------------------------

void printHeader(const char* server, std::chrono::milliseconds roundTrip, long rows)
{
    std::printf("\n%s through a relay %lld ms round trip away, %ld-row table, page size 200\n", server,
                static_cast<long long>(roundTrip.count()), rows);
    std::printf("  %-46s %6s %6s %6s %6s %9s %11s %6s\n", "action", "waits", "trips", "most", "conns", "ms",
                "bytes in", "floor");
}

// Prints one line of the table. The floor is text, because it may be a dash or a sum such as
// "2+1".
void printRow(const char* action, const Figure& figure, DelayRelay& relay, const QString& floor)
{
    // The relay's round trip is in microseconds, so dividing by 1000 gives milliseconds: an action
    // of 150 ms over a 50 ms link shows 3.0 waits. Fewer waits than trips means that some trips
    // overlapped, and more means time spent in the server or the client.
    const double waits = figure.ms / (double(relay.roundTrip().count()) / 1000.0);
    std::printf("  %-46s %6.1f %6lld %6lld %6lld %9.0f %11lld %6s\n", action, waits,
                static_cast<long long>(figure.counts.roundTrips),
                static_cast<long long>(figure.counts.busiestConnection),
                static_cast<long long>(figure.counts.connections), figure.ms,
                static_cast<long long>(figure.counts.bytesToClient), qPrintable(floor));
}

// Takes one window through its actions in a fixed order, each building on the state the last one
// left: the paging needs the selected table, the edit needs a page of rows on show, and the cancel
// needs the open connection. Any failure ends the sequence through fail, so a printed row stands
// for an action that worked.
void benchmarkServer(DatabaseKind kind, const Server& server, long rows, std::chrono::milliseconds roundTrip)
{
    const bool isPostgreSQL = kind == DatabaseKind::postgresql;
    DelayRelay relay(quint16(server.port.toUInt()), roundTrip);
    printHeader(isPostgreSQL ? "PostgreSQL" : "MariaDB", roundTrip, rows);

    const Figure clientOpen = clientThroughRelay(
        kind, server, relay,
        isPostgreSQL ? QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = "
                                      "'public'")
                     : QStringLiteral("SHOW TABLES"));
    // The client's figure includes its goodbye, which needs no answer; its connect and the one statement
    // are the floor of opening a window with its table list.
    printRow(isPostgreSQL ? "psql: connect, list the tables" : "mariadb: connect, list the tables",
             clientOpen, relay, QStringLiteral("-"));

    BenchWindow window(200);
    AppModel& model = *window.model;
    // The form is filled as a user would fill it, but with the relay's address in place of the
    // server's, so that all the window's traffic is delayed and counted.
    const auto field = [&](ServerForm::Field which, const QByteArray& value) {
        model.serverForm().setText(kind, which, QString::fromUtf8(value));
    };
    field(ServerForm::Field::host, "127.0.0.1");
    field(ServerForm::Field::port, QByteArray::number(relay.port()));
    field(ServerForm::Field::user, server.user);
    field(ServerForm::Field::password, server.password);
    field(ServerForm::Field::database, server.database);

    // Only the client's round trips serve as the floor; its time would include the process start.
    const QString clientFloor = QString::number(clientOpen.counts.roundTrips);
    const Figure open =
        measure(relay, [&] { window.run(isPostgreSQL ? model.openPostgreSQL() : model.openMySQL()); });
    failOnError(model, "open");
    printRow("open (until the window is ready)", open, relay, clientFloor);
    settle(relay);

    // MariaDB has no schemas inside a database, so the database's name takes that place.
    const TableInfo table{isPostgreSQL ? QStringLiteral("public") : QString::fromUtf8(server.database),
                          benchTable, TableInfo::Kind::table};
    Figure select;
    Figure nextAtOnce;
    double backgroundMs = 0;
    DelayRelay::Counts background;
    {
        // The select is timed by hand and not through measure, because the figure stops when the
        // rows show while the coroutine is still running.
        relay.reset();
        QElapsedTimer clock;
        clock.start();
        // The select goes on after its rows show (the count); Next is clicked as soon as they do.
        bool selected = false;
        auto selecting = [&]() -> QCoro::Task<> {
            co_await model.select(table);
            selected = true;
        }();
        // An error ends the wait as well, since a failed select brings no rows.
        Bench::spinUntil([&] { return model.shownResult().rows().rowCount() > 0 || model.errorMessage(); });
        select.ms = elapsedMs(clock);
        select.counts = relay.counts();
        failOnError(model, "select");
        // The select may still be counting in the background, so this figure can include some of
        // its traffic. That is the case a user meets when clicking at once.
        nextAtOnce = measure(relay, [&] { window.run(model.nextPage()); });
        failOnError(model, "next");
        // Starts the counters again, so that the background's figure leaves out what Next has
        // moved.
        relay.reset();
        clock.restart();
        // The coroutine writes to a flag local to this block, so the block must not end before it
        // has finished.
        Bench::spinUntil([&] { return selected; });
        // Until the last byte the background moved.
        const double selectEnded = elapsedMs(clock);
        // settle counts from its own start, so the two times are added: a select that ends at 120
        // ms with its last byte 80 ms later gives 200 ms. The quiet stretch that proves the end is
        // not part of it.
        backgroundMs = std::max(selectEnded, selectEnded + settle(relay));
        background = relay.counts();
    }
    printRow("select a table (until its rows show)", select, relay, QStringLiteral("2"));
    printRow("Next at once after the rows show", nextAtOnce, relay, QStringLiteral("1"));
    printRow("  then the background (count, structure, keys)", Figure{background, backgroundMs}, relay,
             QStringLiteral("-"));

    // The same step with the link quiet beforehand, to set beside the Next that competed with the
    // background. It moves to the third page, so the table needs more than 400 rows for the edit
    // below to find one.
    const Figure page = measure(relay, [&] { window.run(model.nextPage()); });
    failOnError(model, "page");
    printRow("a page (Next)", page, relay, QStringLiteral("1"));
    settle(relay);

    const Figure count = measure(relay, [&] { window.run(model.countRows()); });
    failOnError(model, "count");
    printRow("a count (Count Rows)", count, relay, QStringLiteral("1"));
    settle(relay);

    // One edit: the name of the page's first row.
    const ResultSet& shown = model.shownResult().rows();
    if (shown.rowCount() == 0)
        fail("no rows to edit");
    const ColumnInfo* nameColumn = nullptr;
    for (const ColumnInfo& column : model.browsedTable().columns()) {
        if (column.name == QLatin1String("name"))
            nameColumn = &column;
    }
    if (!nameColumn)
        fail("no name column");
    const ColumnInfo column = *nameColumn;
    // Staging is kept outside the measurement, which times only the apply and the reload that
    // follows it.
    const Outcome staged = model.stageEdit(shown.row(0), column, QStringLiteral("edited at a distance"));
    if (staged.failed())
        fail("the edit was refused");
    const Figure apply = measure(relay, [&] { window.run(model.applyPendingChanges()); });
    failOnError(model, "apply");
    // Two trips for the checked apply, and one for reading the page again.
    printRow("apply one edit (with the reload after it)", apply, relay, QStringLiteral("2+1"));
    // The counters start anew, so this row holds only what the window still does after the apply
    // has returned.
    relay.reset();
    const double applyBackgroundMs = settle(relay);
    printRow("  then the background", Figure{relay.counts(), applyBackgroundMs}, relay, QStringLiteral("-"));

    // A long statement, cancelled once it runs on the server, then the next statement.
    model.queryTabs().setText(isPostgreSQL ? QStringLiteral("SELECT pg_sleep(30)")
                                           : QStringLiteral("SELECT SLEEP(30)"));
    // runSQL returns at once and the statement goes on running, so only its start can be checked
    // here.
    if (model.sqlWorkspace().runSQL() != QueryRun::Start::started)
        fail("the long statement did not start");
    // Gives the statement time to cross the link and begin on the server. Otherwise the cancel
    // could overtake it and measure something else.
    idleFor(std::chrono::duration_cast<std::chrono::milliseconds>(roundTrip * 4));
    const Figure cancelled = measure(relay, [&] {
        model.sqlWorkspace().cancelQuery();
        // Both states mean that the old statement is still unresolved. A new one is started only
        // once the run has left them.
        Bench::spinUntil([&] {
            return model.queryRun().state() != QueryRun::State::running &&
                   model.queryRun().state() != QueryRun::State::cancelling;
        });
        // A cancel can end with the connection gone. The reconnect then belongs to the price of
        // getting to the next statement, so it is measured with it.
        if (model.queryRun().state() == QueryRun::State::disconnected)
            window.run(model.reconnect());
        model.queryTabs().setText(QStringLiteral("SELECT 1"));
        if (model.sqlWorkspace().runSQL() != QueryRun::Start::started)
            fail("the statement after the cancel did not start");
        Bench::spinUntil([&] { return model.queryRun().state() != QueryRun::State::running; });
    });
    // SELECT 1 gives exactly one row, so an idle run showing one row proves that the second
    // statement ran, and that the result is not left over from the cancelled one.
    if (model.queryRun().state() != QueryRun::State::idle || model.shownResult().rows().rowCount() != 1)
        fail("the statement after the cancel did not run");
    printRow("cancel, then the next statement", cancelled, relay, QStringLiteral("2"));
    settle(relay);
}

} // namespace

void runRoundTripBenchmarks(long rows, std::chrono::milliseconds roundTrip)
{
    // Either server may be missing from the environment; the benchmark runs for those that are
    // named and gives up only when neither is.
    const std::optional<Server> pg = Bench::serverFromEnvironment("PG");
    const std::optional<Server> mysql = Bench::serverFromEnvironment("MYSQL");
    if (!pg && !mysql) {
        std::printf("round trips: no test servers (eval \"$(scripts/test-services start)\")\n");
        return;
    }
    std::printf("\nwaits: the action's time in round trips; trips: round trips the relay carried on all "
                "connections (a handshake is one); most: the most on one connection; conns: connections "
                "opened; floor: what the protocol needs (psql or mariadb measured through the relay for "
                "an open; reasoned otherwise: a read is one, a table's first page two (its key, then the "
                "rows in its order), a checked apply two (the statements, then COMMIT once their rows "
                "were checked), a cancel its request's handshake and the next statement)\n");
    if (pg) {
        preparePostgreSQL(*pg, rows);
        benchmarkServer(DatabaseKind::postgresql, *pg, rows, roundTrip);
    }
    if (mysql) {
        prepareMariaDB(*mysql, rows);
        benchmarkServer(DatabaseKind::mysql, *mysql, rows, roundTrip);
    }
}
