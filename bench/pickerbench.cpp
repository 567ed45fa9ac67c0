// SPDX-License-Identifier: GPL-3.0-or-later
// The picker half of tabulon-bench: timings through the model, as the window runs them. It never fails
// on a figure.

#include "pickerbench.h"

#include "benchmodel.h"
#include "benchsupport.h"

#include "core/userfacingerror.h"
#include "workspace/connectionsession.h"
#include "workspace/referencepicker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <libpq-fe.h>
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Tabulon;
using Bench::elapsedMs;
using Bench::fail;
using Bench::median;
using Bench::run;
using Bench::spinUntil;

namespace {

// All times are in milliseconds. The typed figures pool the keystrokes of all three words over all
// turns, so one slow keystroke shows up in the worst figure but hardly moves the median. The other
// three figures are medians with one sample per turn.
struct Figures {
    std::string server;
    double typedMedian = 0, typedWorst = 0; // each keystroke of the typed words
    double nothing = 0;                     // a search that finds no row
    double deepPage = 0;                    // the page after a key near the end
    double firstOpen = 0;
};

// Runs one statement through the model's own session and blocks until it has finished, so callers
// can rely on the statements running in order.
void execute(AppModel& model, const QString& sql)
{
    // Caught inside, so a failed statement ends the bench with its error rather than waiting for ever.
    std::string failure;
    // The lambda is kept in a named local because the coroutine reaches `sql`, `model` and
    // `failure` through the closure object, which must stay alive until run() returns. A temporary
    // closure could be gone before the coroutine resumes.
    auto executing = [&]() -> QCoro::Task<> {
        try {
            auto statement = model.connection().session()->execute(sql);
            co_await statement;
        } catch (...) {
            failure = describeError(std::current_exception()).toStdString();
        }
    };
    run(executing());
    if (!failure.empty())
        fail(sql.toStdString() + ": " + failure);
}

// Types `text` one character at a time, each keystroke's search awaited; the milliseconds of each.
std::vector<double> typeInto(ReferencePicker& picker, const QString& text)
{
    std::vector<double> times;
    // Starts at one character, so the empty text is never timed here. "customer 99997" gives 14
    // searches, from "c" to the full text, and so 14 timings.
    for (qsizetype length = 1; length <= text.size(); ++length) {
        QElapsedTimer clock;
        clock.start();
        run(picker.search(text.left(length)));
        times.push_back(elapsedMs(clock));
    }
    return times;
}

// Expects both tables to be filled already, with customer ids running from 1 to `rows` without
// gaps, because the search texts are computed from `rows`. It needs at least one turn, since the
// worst figure dereferences the largest element of `typed`, and more than 200 rows, so that `rows
// - 200` is a real key.
Figures measure(const std::string& server, AppModel& model, const QString& schema, long rows, int runs)
{
    Figures figures;
    figures.server = server;
    run(model.refresh());
    run(model.select(TableInfo{schema, QStringLiteral("tabulon_pick_orders"), TableInfo::Kind::table}));
    ReferencePicker picker(model);
    // The offer may arrive only while events are processed, so this waits for it before the first
    // open() for the same column.
    spinUntil([&] { return picker.offersFor(QStringLiteral("customer_id")); });
    std::vector<double> typed, nothing, deep, open;
    for (int turn = 0; turn < runs; ++turn) {
        QElapsedTimer clock;
        clock.start();
        const Outcome opened = run(picker.open(QStringLiteral("customer_id")));
        // The sample is taken before the outcome is checked, which keeps the check out of the
        // time.
        open.push_back(elapsedMs(clock));
        if (opened.failed())
            fail("open: " + opened.message.toStdString());
        // A name near the end of the key order, a name in the middle, and a key typed as a number.
        for (const QString& text : {QStringLiteral("customer %1").arg(rows - 3),
                                    QStringLiteral("stomer %1").arg(rows / 2), QString::number(rows / 3)}) {
            // With 300000 rows the words are "customer 299997", "stomer 150000" and "100000". The
            // stored names look like "Customer 150000", so a hit needs a search that ignores case
            // and also matches inside a name.
            const std::vector<double> times = typeInto(picker, text);
            typed.insert(typed.end(), times.begin(), times.end());
            // Looks at the choices left by the last, complete text. Each word is built from an
            // existing row, so an empty list means the search went wrong and its timings say
            // nothing.
            if (picker.choices().isEmpty())
                fail("no rows for " + text.toStdString());
        }
        clock.restart();
        // Stored names are all "Customer " plus a number, so this phrase matches none of them. It
        // is searched once as a whole, not letter by letter.
        run(picker.search(QStringLiteral("no such customer")));
        nothing.push_back(elapsedMs(clock));
        // Scrolled far: the pages after a key near the end, read by key. A search for the key itself puts
        // the list there.
        run(picker.search(QString::number(rows - 200)));
        // Restarted here so that the search that positions the list is not counted.
        clock.restart();
        run(picker.search(QString()));
        for (int page = 0; page < 3; ++page)
            run(picker.loadMore());
        // The empty search and the three loadMore() calls make four timed steps, so a total of 8
        // ms is recorded as 2 ms per page.
        deep.push_back(elapsedMs(clock) / 4);
    }
    figures.typedMedian = median(typed);
    figures.typedWorst = *std::max_element(typed.begin(), typed.end());
    figures.nothing = median(nothing);
    figures.deepPage = median(deep);
    figures.firstOpen = median(open);
    return figures;
}

// `customers` is the INSERT that fills the customer table, with %1 standing for the row count. The
// orders table is dropped first and created last because it references the customer table, and its
// two orders need customers 1 and 2 to exist.
void fillTables(AppModel& model, const QString& customers, long rows)
{
    execute(model, QStringLiteral("DROP TABLE IF EXISTS tabulon_pick_orders"));
    execute(model, QStringLiteral("DROP TABLE IF EXISTS tabulon_pick_customer"));
    execute(model,
            QStringLiteral(
                "CREATE TABLE tabulon_pick_customer (id INTEGER PRIMARY KEY, name VARCHAR(60) NOT NULL)"));
    execute(model, customers.arg(rows));
    execute(model,
            QStringLiteral("CREATE TABLE tabulon_pick_orders (id INTEGER PRIMARY KEY, customer_id INTEGER "
                           "REFERENCES tabulon_pick_customer(id))"));
    execute(model, QStringLiteral("INSERT INTO tabulon_pick_orders VALUES (1, 1), (2, 2)"));
}

// Statements on the server through its own client library (the window's connection only reads).
void runOnServer(const Bench::Server& server, bool pg, const std::vector<std::string>& statements)
{
    if (pg) {
        const Bench::PGconnHandle connection = Bench::pgConnect(server);
        for (const std::string& sql : statements) {
            PGresult* result = PQexec(connection.get(), sql.c_str());
            // Statements without rows report PGRES_COMMAND_OK and those returning rows report
            // PGRES_TUPLES_OK, so both count as success.
            const bool ok =
                PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
            // The result is freed before the failure check so that both paths release it. The
            // error text belongs to the connection and is still readable afterwards.
            PQclear(result);
            if (!ok)
                fail(sql + ": " + PQerrorMessage(connection.get()));
        }
        return;
    }
    MYSQL* connection = mysql_init(nullptr);
    const unsigned int tcp = MYSQL_PROTOCOL_TCP;
    // Without this the client library would take "localhost" to mean the Unix socket and ignore
    // the configured port.
    mysql_optionsv(connection, MYSQL_OPT_PROTOCOL, &tcp);
    if (!mysql_real_connect(connection, server.host.constData(), server.user.constData(),
                            server.password.constData(), server.database.constData(), server.port.toUInt(),
                            nullptr, 0))
        fail(std::string("MariaDB: ") + mysql_error(connection));
    for (const std::string& sql : statements) {
        if (mysql_real_query(connection, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
            fail(sql + ": " + mysql_error(connection));
        // ANALYZE TABLE answers with a result set, which has to be fetched before the connection
        // accepts another query. For statements without rows the pointer is null and there is
        // nothing to free.
        if (MYSQL_RES* result = mysql_store_result(connection))
            mysql_free_result(result);
    }
    mysql_close(connection);
}

// The referencing table goes first, since the server refuses to drop a table that a foreign key
// still points to.
const std::vector<std::string> dropStatements{"DROP TABLE IF EXISTS tabulon_pick_orders",
                                              "DROP TABLE IF EXISTS tabulon_pick_customer"};

void fillServerTables(const Bench::Server& server, bool pg, long rows)
{
    // Starting with the drops clears tables left by a run that ended early, which would make
    // CREATE TABLE fail.
    std::vector<std::string> statements = dropStatements;
    // Both dialects produce ids 1 to `rows` and names such as "Customer 7"; MariaDB reads them
    // from its sequence engine, where 5000 rows means the table seq_1_to_5000. ANALYZE comes after
    // the inserts so that the planner's statistics describe the filled table.
    statements.insert(
        statements.end(),
        {"CREATE TABLE tabulon_pick_customer (id INTEGER PRIMARY KEY, name VARCHAR(60) NOT NULL)",
         pg ? "INSERT INTO tabulon_pick_customer SELECT x, 'Customer ' || x FROM generate_series(1, " +
                  std::to_string(rows) + ") AS x"
            : "INSERT INTO tabulon_pick_customer SELECT seq, CONCAT('Customer ', seq) FROM seq_1_to_" +
                  std::to_string(rows),
         "CREATE TABLE tabulon_pick_orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES "
         "tabulon_pick_customer(id))",
         "INSERT INTO tabulon_pick_orders VALUES (1, 1), (2, 2)",
         pg ? "ANALYZE tabulon_pick_customer" : "ANALYZE TABLE tabulon_pick_customer"});
    runOnServer(server, pg, statements);
}

void print(const Figures& figures, long rows)
{
    std::printf("%-12s %9ld rows  keystroke median %7.2f ms  worst %7.2f ms  no match %8.2f ms  "
                "page by key %6.2f ms  open %6.2f ms\n",
                figures.server.c_str(), rows, figures.typedMedian, figures.typedWorst, figures.nothing,
                figures.deepPage, figures.firstOpen);
}

} // namespace

void runPickerBenchmarks(long rows, int runs)
{
    std::printf("Foreign-key picker: each keystroke's first page of matches (50 rows, key order)\n");
    {
        Bench::BenchWindow window(200);
        const QString path = QDir::temp().filePath(QStringLiteral("tabulon-pick-bench.sqlite"));
        QFile::remove(path);
        {
            // The inner block closes the file before the model opens it. An empty file is a valid
            // SQLite database without tables.
            QFile create(path);
            create.open(QIODevice::WriteOnly);
        }
        run(window.model->openSQLite(path));
        if (!window.model->connection().session())
            fail("could not open " + path.toStdString());
        // The recursive query starts at 1 and adds one while x is below the row count, so a count
        // of 3 yields 1, 2 and 3.
        fillTables(
            *window.model,
            QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                           "INSERT INTO tabulon_pick_customer SELECT x, 'Customer ' || x FROM c"),
            rows);
        print(measure("SQLite", *window.model, QStringLiteral("main"), rows, runs), rows);
        // Closed before the file is removed, because some platforms refuse to delete an open file.
        window.model->closeConnection();
        QFile::remove(path);
    }
    for (const char* kind : {"PG", "MYSQL"}) {
        const std::optional<Bench::Server> server = Bench::serverFromEnvironment(kind);
        if (!server)
            continue;
        const bool pg = std::string(kind) == "PG";
        // Filled over a separate connection before the window connects, so the tables are there
        // when measure() refreshes the model.
        fillServerTables(*server, pg, rows);
        Bench::BenchWindow window(200);
        AppModel& model = *window.model;
        const DatabaseKind dialect = pg ? DatabaseKind::postgresql : DatabaseKind::mysql;
        model.serverForm().setText(dialect, ServerForm::Field::host, QString::fromUtf8(server->host));
        model.serverForm().setText(dialect, ServerForm::Field::port, QString::fromUtf8(server->port));
        model.serverForm().setText(dialect, ServerForm::Field::user, QString::fromUtf8(server->user));
        model.serverForm().setText(dialect, ServerForm::Field::password, QString::fromUtf8(server->password));
        model.serverForm().setText(dialect, ServerForm::Field::database, QString::fromUtf8(server->database));
        run(pg ? model.openPostgreSQL() : model.openMySQL());
        if (!model.connection().session())
            fail("could not open the server: " + model.errorMessage().value_or(QString()).toStdString());
        // Unqualified tables land in "public" under PostgreSQL's default search path, while in
        // MariaDB the schema is the database itself.
        const QString schema = pg ? QStringLiteral("public") : QString::fromUtf8(server->database);
        print(measure(pg ? "PostgreSQL" : "MariaDB", model, schema, rows, runs), rows);
        model.closeConnection();
        // Runs after the window has disconnected, so none of its reads can hold a lock that DROP
        // TABLE would have to wait for.
        runOnServer(*server, pg, dropStatements);
    }
}
