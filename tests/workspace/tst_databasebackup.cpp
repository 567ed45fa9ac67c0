// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/awaittask.h"
#include "support/serverfixture.h"
#include "transfer/backuptool.h"
#include "workspace/databasebackup.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <atomic>
#include <thread>

using namespace Tabulon;
using namespace Tabulon::Testing;

// Checks how external dump tools are vetted, handed a password and cleaned up after, and whether
// what they save restores unchanged. The helpers of BackupTool are compared with fixed
// expectations. DatabaseBackup then runs a shell script posing as pg_dump, whose log shows what it
// was given and whose stderr line drives the progress count. The round trips need a configured
// server and an installed tool, and skip themselves without them: one scratch database is saved,
// restored into a second, and both are read back as text. SQLite is copied while another thread
// writes to the file.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)
Q_DECLARE_METATYPE(Tabulon::BackupFormat)

namespace {

// A stand-in for pg_dump in a folder of its own: says its version, writes what it was given to a log, starts
// the output file, and then ends at once or waits to be ended.
void writeFakeTool(const QString& folder, const QString& version, bool wait)
{
    // The file must be called pg_dump because the tests pass only the folder to setToolFolder, and
    // the tool is looked up there by name.
    QFile script(QDir(folder).filePath(QStringLiteral("pg_dump")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    const QString log = QDir(folder).filePath(QStringLiteral("log"));
    // The order inside the script matters. A --version call exits before the log is touched, so a
    // log exists only after a real dump run. The arguments go in first, then the PGPASSWORD line,
    // then the password file, which lets a test split the log at PGPASSWORD. The output file is
    // started before the stderr line, so a counted table means that output has begun. With "exec",
    // sleep replaces the shell, and ending the process leaves no child behind. The three-argument
    // arg() fills all places in one pass, so a "%1" in the log path would stay as it is.
    script.write(
        QStringLiteral("#!/bin/sh\n"
                       "if [ \"$1\" = --version ]; then echo 'pg_dump (PostgreSQL) %1'; exit 0; fi\n"
                       "printf '%s\\n' \"$@\" > '%2'\n"
                       "echo \"PGPASSWORD=${PGPASSWORD-unset}\" >> '%2'\n"
                       "cat \"$PGPASSFILE\" >> '%2'\n"
                       "for a in \"$@\"; do case \"$a\" in --file=*) out=\"${a#--file=}\";; esac; done\n"
                       "echo 'partial' > \"$out\"\n"
                       "echo 'pg_dump: dumping contents of table \"public.t\"' >&2\n"
                       "%3\n")
            .arg(version, log, wait ? QStringLiteral("exec sleep 120") : QStringLiteral("exit 0"))
            .toUtf8());
    // Closing flushes the script to disk, and Linux refuses to execute a file that is still open
    // for writing.
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// Settings for runs that never need a live server, since the fake tool doesn't connect. The
// database name is deliberately shaped like a connection string, so that a test can tell whether
// it is passed on as one plain name or read as further settings.
ConnectionConfig fakeServer(const QString& password)
{
    ConnectionConfig config;
    config.kind = DatabaseKind::postgresql;
    config.host = QStringLiteral("127.0.0.1");
    config.port = 1;
    config.user = QStringLiteral("someone");
    config.database = QStringLiteral("host=elsewhere dbname=x");
    config.password = password;
    return config;
}

// The tools run as child processes; the thread sanitizer can't follow a fork of a process with threads.
#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER()                                                                        \
    QSKIP("the thread sanitizer cannot follow a fork of a process with threads")
#else
// The empty variant still takes parentheses, so each use stays a valid statement. QSKIP returns
// from the function it stands in, so the macro belongs directly in a test function, ahead of any
// work, and not in a helper.
#define SKIP_UNDER_THREAD_SANITIZER()
#endif

// Hidden entries and folders are listed too, so a leftover under a dot name or a backup in the
// directory format shows up when the list is compared with the one expected name.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Every table's rows as text, in key order: what "byte-identical after restore" is checked by.
QString postgresqlContent(PostgreSQLClient& client)
{
    // Each row is cast whole to text and prefixed with its table, so equal rows of the two tables
    // can't stand in for each other. The sort is on that text, which makes the result independent
    // of the order in which a restore stored the rows. UNION ALL keeps duplicates, so a row
    // restored twice would show.
    return client.exec(QStringLiteral("SELECT string_agg(x, E'\\n' ORDER BY x) FROM ("
                                      " SELECT 'people:' || p::text AS x FROM people p UNION ALL SELECT "
                                      "'files:' || f::text FROM files f) s"));
}

// HEX shows name and photo byte for byte, so a change of encoding can't hide. CONCAT_WS leaves out
// NULL arguments together with their separator, which keeps NULL and empty apart: the all-NULL row
// 2 becomes "2|NULL", while the empty photo of row 3 leaves two bars next to each other.
// GROUP_CONCAT cuts its result at group_concat_max_len, so the test rows have to stay short.
QString mysqlContent(MySQLClient& client)
{
    return client.exec(QStringLiteral(
        "SELECT GROUP_CONCAT(x ORDER BY x SEPARATOR '\\n') FROM ("
        " SELECT CONCAT_WS('|', id, HEX(name), HEX(photo), COALESCE(amount, 'NULL')) AS x FROM people) s"));
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot with a matching _data slot once
// per row of that table. Each test builds its own folders, DatabaseBackup and databases, so none
// depends on what an earlier one left.
class TestDatabaseBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parseVersion_data();
    void parseVersion();
    void refusal_data();
    void refusal();
    void commandsNeverCarryThePassword();
    void fakeToolGetsThePasswordInAFileOnly();
    void cancelLeavesNothingBehind();
    void olderToolIsRefusedBeforeItRuns();
    void missingToolSaysHowToInstall();
    void postgresqlRoundTrip_data();
    void postgresqlRoundTrip();
    void mysqlRoundTrip();
    void sqliteBackupIsConsistentWhileWritten();
};

// Version lines as the tools print them, with the two leading numbers expected from each. Later
// parts are dropped: 9.6.24 gives 9 and 6.
void TestDatabaseBackup::parseVersion_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::newRow("pg_dump") << "pg_dump (PostgreSQL) 15.18 (Debian 15.18-0+deb12u1)" << 15 << 18;
    QTest::newRow("old pg_dump") << "pg_dump (PostgreSQL) 9.6.24" << 9 << 6;
    // Two versions stand in this line, and the one after "Distrib" is expected: 10.11, not the
    // 10.19 that comes first.
    QTest::newRow("mariadb-dump") << "mariadb-dump  Ver 10.19 Distrib 10.11.19-MariaDB, for debian-linux-gnu"
                                  << 10 << 11;
    QTest::newRow("mysqldump") << "mysqldump  Ver 8.0.35 for Linux on x86_64" << 8 << 0;
}

void TestDatabaseBackup::parseVersion()
{
    QFETCH(QString, output);
    QFETCH(int, major);
    QFETCH(int, minor);
    QCOMPARE(BackupTool::parseVersion(output), (ToolVersion{major, minor}));
    // Output without a version gives no value rather than 0.0, so a caller can tell "unknown" from
    // "very old".
    QCOMPARE(BackupTool::parseVersion(QStringLiteral("no digits here")), std::nullopt);
}

// The server column uses PostgreSQL's server_version_num. From version 10 on it is major * 10000 +
// minor, so 150018 is 15.18; before that the second part has two digits of its own, so 90624 is
// 9.6.24.
void TestDatabaseBackup::refusal_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("toolMajor");
    QTest::addColumn<int>("toolMinor");
    QTest::addColumn<qint64>("server");
    QTest::addColumn<bool>("refused");
    // Only the major version counts from 10 on: a 15.2 tool is accepted for a 15.18 server.
    QTest::newRow("same major") << "pg_dump" << 15 << 2 << qint64(150018) << false;
    QTest::newRow("newer tool") << "pg_dump" << 17 << 0 << qint64(150018) << false;
    QTest::newRow("older tool") << "pg_dump" << 15 << 18 << qint64(160004) << true;
    QTest::newRow("older restore") << "pg_restore" << 12 << 0 << qint64(130001) << true;
    QTest::newRow("old server") << "pg_dump" << 15 << 0 << qint64(90624) << false;
    // Before version 10 the first two numbers together make the major version, so 9.5 is older
    // than 9.6 and is refused although both begin with 9.
    QTest::newRow("tool older than an old server") << "pg_dump" << 9 << 5 << qint64(90624) << true;
    QTest::newRow("psql reads any server") << "psql" << 12 << 0 << qint64(170000) << false;
}

// Checks whether a reason is given, not its wording; the wording is covered by
// olderToolIsRefusedBeforeItRuns().
void TestDatabaseBackup::refusal()
{
    QFETCH(QString, program);
    QFETCH(int, toolMajor);
    QFETCH(int, toolMinor);
    QFETCH(qint64, server);
    QFETCH(bool, refused);
    const std::optional<QString> reason =
        BackupTool::refusal(program, ToolVersion{toolMajor, toolMinor}, server, DatabaseKind::postgresql);
    QCOMPARE(reason.has_value(), refused);
    // The same server number with the MySQL kind is never a reason to refuse, even for a tool of
    // version 1.0.
    QVERIFY(!BackupTool::refusal(program, ToolVersion{1, 0}, server, DatabaseKind::mysql));
}

// Builds the dump and restore arguments for both server kinds without starting a process. It
// checks that the password stays out of them, that awkward names are quoted, and that the password
// file escapes the password by the rules of its reader.
void TestDatabaseBackup::commandsNeverCarryThePassword()
{
    // The raw password is s3cr:et\pa"ss. It holds a colon, a backslash and a double quote, the
    // characters that the two password file formats treat specially.
    const QString password = QStringLiteral("s3cr:et\\pa\"ss");
    for (const DatabaseKind kind : {DatabaseKind::postgresql, DatabaseKind::mysql}) {
        ConnectionConfig config = fakeServer(password);
        config.kind = kind;
        BackupRequest request;
        request.schemas = {QStringLiteral("odd*\"schema")};
        request.tables = {{QStringLiteral("public"), QStringLiteral("t.x")}};
        const QStringList dump =
            BackupTool::dumpArguments(config, request, QStringLiteral("/out"), QStringLiteral("/opts"));
        const QStringList restore = BackupTool::restoreArguments(
            config, BackupFormat::plainSQL, QStringLiteral("/in"), QStringLiteral("/opts"));
        // Searching for the part before the first special character also finds the password in an
        // escaped or quoted form.
        for (const QString& argument : dump + restore)
            QVERIFY2(!argument.contains(QStringLiteral("s3cr")), qPrintable(argument));
        if (kind == DatabaseKind::postgresql) {
            // The database name is one quoted value, never further connection settings.
            QVERIFY(dump.contains(QStringLiteral("--dbname=dbname='host=elsewhere dbname=x'")));
            // Inside double quotes pg_dump takes the star literally instead of as a wildcard, and
            // a quote in the name is doubled: odd*"schema becomes "odd*""schema".
            QVERIFY(dump.contains(QStringLiteral("--schema=\"odd*\"\"schema\"")));
            // Schema and table are quoted separately, so the dot in t.x remains part of the table
            // name and isn't taken as a separator.
            QVERIFY(dump.contains(QStringLiteral("--table=\"public\".\"t.x\"")));
            // In a PostgreSQL password file the colon separates fields, so colon and backslash get
            // a backslash in front while the double quote stays as it is. The four stars match any
            // host, port, database and user.
            QCOMPARE(BackupTool::passwordFile(config), QByteArray("*:*:*:*:s3cr\\:et\\\\pa\"ss\n"));
        } else {
            // The MySQL and MariaDB clients accept this option only as the very first argument, so
            // its position is checked and not just its presence.
            QCOMPARE(dump.first(), QStringLiteral("--defaults-extra-file=/opts"));
            // In an option file the value is quoted, so here the backslash and the double quote
            // are escaped and the colon is left alone.
            QCOMPARE(BackupTool::passwordFile(config),
                     QByteArray("[client]\npassword=\"s3cr:et\\\\pa\\\"ss\"\n"));
        }
    }
    // libpq prefers PGPASSWORD to a password file, so a value inherited from the parent process
    // would override the file. It is set here to prove that environment() drops it.
    qputenv("PGPASSWORD", "leak");
    const QProcessEnvironment environment =
        BackupTool::environment(fakeServer(password), QStringLiteral("/pass"));
    // Unset before the checks, because a failing check returns at once and would leave the
    // variable set for the tests that follow.
    qunsetenv("PGPASSWORD");
    QVERIFY(!environment.contains(QStringLiteral("PGPASSWORD")));
    QCOMPARE(environment.value(QStringLiteral("PGPASSFILE")), QStringLiteral("/pass"));
}

// Runs a whole backup against the fake tool and reads its log to see which way the password
// travelled: through the file named by PGPASSFILE, and neither as an argument nor in the
// environment.
void TestDatabaseBackup::fakeToolGetsThePasswordInAFileOnly()
{
    SKIP_UNDER_THREAD_SANITIZER();
    QTemporaryDir tools;
    QTemporaryDir out;
    writeFakeTool(tools.path(), QStringLiteral("15.4"), false);
    DatabaseBackup backup;
    backup.setToolFolder(tools.path());
    BackupRequest request;
    request.path = out.filePath(QStringLiteral("shop.sql"));
    // 150004 stands for server 15.4, the same major version as the fake tool, so the version check
    // lets the run go ahead.
    const Outcome outcome = awaitTask(backup.backUp(fakeServer(QStringLiteral("hunter2")), 150004, request));
    QVERIFY2(!outcome.failed(), qPrintable(outcome.message));
    QVERIFY(outcome.message.contains(QStringLiteral("pg_dump 15.4")));
    // The script prints one "dumping contents of table" line on stderr, which makes a count of
    // exactly one.
    QCOMPARE(backup.tablesDone(), 1);
    QFile log(tools.filePath(QStringLiteral("log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // The script's ${PGPASSWORD-unset} prints "unset" only if the variable is absent; one that is
    // set but empty would leave nothing after the equals sign.
    QVERIFY(logged.contains(QStringLiteral("PGPASSWORD=unset")));
    QVERIFY(logged.contains(QStringLiteral("*:*:*:*:hunter2"))); // from the file
    QVERIFY(!logged.section(QStringLiteral("PGPASSWORD"), 0, 0)
                 .contains(QStringLiteral("hunter2"))); // not an argument
    // Comparing the whole listing also catches a temporary output or options file left beside the
    // backup.
    QCOMPARE(entries(out.path()), QStringList{QStringLiteral("shop.sql")});
    // The password file is gone with the run.
    const QStringList leftovers = QDir::temp().entryList({QStringLiteral("tabulon-*")}, QDir::Files);
    // Other processes may own files with this prefix, so the test looks for the password in them
    // instead of asking for no files at all.
    for (const QString& name : leftovers) {
        QFile file(QDir::temp().filePath(name));
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains("hunter2"));
    }
}

// The fake tool writes its output and then sleeps, which gives a steady point to cancel at.
// Afterwards the folder must hold just the earlier file with its old content, which can only be so
// if the tool was pointed at some other path than the one requested.
void TestDatabaseBackup::cancelLeavesNothingBehind()
{
    SKIP_UNDER_THREAD_SANITIZER();
    QTemporaryDir tools;
    QTemporaryDir out;
    writeFakeTool(tools.path(), QStringLiteral("15.4"), true);
    // A file already under the chosen name stays as it was.
    QFile earlier(out.filePath(QStringLiteral("shop.sql")));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write("yesterday's backup");
    earlier.close();
    DatabaseBackup backup;
    backup.setToolFolder(tools.path());
    BackupRequest request;
    request.path = earlier.fileName();
    QSignalSpy progress(&backup, &DatabaseBackup::progressChanged);
    auto running = backup.backUp(fakeServer(QStringLiteral("x")), 150004, request);
    // Cancel once the tool has begun writing.
    QTRY_VERIFY_WITH_TIMEOUT(backup.tablesDone() == 1, 30'000);
    // The table count comes from a line printed after the output file was started, so at this
    // point there is partial output to clean up and the tool is in its sleep.
    QVERIFY(backup.isRunning());
    backup.cancel();
    // The task is moved into awaitTask, so "running" must not be used after this line.
    const Outcome outcome = awaitTask(std::move(running));
    QVERIFY(outcome.failed());
    QCOMPARE(outcome.message, QStringLiteral("Cancelled."));
    QVERIFY(!backup.isRunning());
    QCOMPARE(entries(out.path()), QStringList{QStringLiteral("shop.sql")});
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("yesterday's backup"));
}

// A 12.3 tool meets a server reported as 150004, so the run must end with a reason that names the
// server's major version, 15.
void TestDatabaseBackup::olderToolIsRefusedBeforeItRuns()
{
    SKIP_UNDER_THREAD_SANITIZER();
    QTemporaryDir tools;
    QTemporaryDir out;
    writeFakeTool(tools.path(), QStringLiteral("12.3"), false);
    DatabaseBackup backup;
    backup.setToolFolder(tools.path());
    BackupRequest request;
    request.path = out.filePath(QStringLiteral("shop.sql"));
    const Outcome outcome = awaitTask(backup.backUp(fakeServer(QStringLiteral("x")), 150004, request));
    QVERIFY(outcome.failed());
    QVERIFY2(outcome.message.contains(QStringLiteral("can't back up a PostgreSQL 15 server")),
             qPrintable(outcome.message));
    // The script writes its log on any call other than --version, so a missing log proves that no
    // dump was started.
    QVERIFY(!QFile::exists(tools.filePath(QStringLiteral("log"))));
    QVERIFY(entries(out.path()).isEmpty());
}

// With a tool folder set, a pg_dump installed elsewhere on the machine must not be picked up: the
// message has to name the place searched and the package to install. No child process is started,
// so the thread sanitizer needs no skip here.
void TestDatabaseBackup::missingToolSaysHowToInstall()
{
    QTemporaryDir empty;
    DatabaseBackup backup;
    backup.setToolFolder(empty.path());
    BackupRequest request;
    request.path = empty.filePath(QStringLiteral("x.sql"));
    const Outcome outcome = awaitTask(backup.backUp(fakeServer(QStringLiteral("x")), 150004, request));
    QVERIFY(outcome.failed());
    QVERIFY(outcome.message.startsWith(QStringLiteral("pg_dump was not found in")));
    QVERIFY(outcome.message.contains(QStringLiteral("postgresql-client")));
}

// The restore must be told the same format that the backup was made in, so each row drives both
// halves of the test.
void TestDatabaseBackup::postgresqlRoundTrip_data()
{
    QTest::addColumn<BackupFormat>("format");
    QTest::newRow("plain") << BackupFormat::plainSQL;
    QTest::newRow("custom") << BackupFormat::custom;
    QTest::newRow("directory") << BackupFormat::directory;
}

void TestDatabaseBackup::postgresqlRoundTrip()
{
    SKIP_UNDER_THREAD_SANITIZER();
    QFETCH(BackupFormat, format);
    const std::optional<ServerAddress> pg = serverAddress("PG");
    if (!pg)
        QSKIP("No PostgreSQL test server is configured");
    if (!BackupTool::locate(QStringLiteral("pg_dump"), {}))
        QSKIP("pg_dump is not installed");
    // Both scratch databases are declared before the clients and so are destroyed after them.
    // PostgreSQL won't drop a database while a session is connected to it.
    PostgreSQLScratchDatabase source(*pg, QStringLiteral("backup"));
    PostgreSQLScratchDatabase target(*pg, QStringLiteral("restore"));
    PostgreSQLClient sourceClient(*pg, source.name());
    // The values are those a careless dump damages: quotes, a backslash, non-ASCII text, tab and
    // newline, a numeric with 30 digits that a double can't hold, a leap day, bytes including
    // zero, and an empty bytea beside NULLs.
    sourceClient.exec(QStringLiteral(
        "CREATE TABLE people (id int PRIMARY KEY, name text, amount numeric(30,10), born date);"
        "INSERT INTO people VALUES (1, 'O''Brien \"q\" \\ ✓', 12345678901234567890.0123456789, '1970-01-01'),"
        " (2, NULL, NULL, NULL), (3, E'tab\\tnew\\nline', -0.0000000001, '2024-02-29');"
        "CREATE TABLE files (id int PRIMARY KEY, body bytea);"
        "INSERT INTO files VALUES (1, '\\x00ff0a0d'::bytea), (2, ''::bytea)"));
    // The setting is already in the numeric form that the version check takes, such as 150018 for
    // 15.18.
    const qint64 serverVersion = sourceClient.exec(QStringLiteral("SHOW server_version_num")).toLongLong();

    QTemporaryDir out;
    DatabaseBackup backup;
    BackupRequest request;
    request.path = out.filePath(QStringLiteral("shop.backup"));
    request.format = format;
    ConnectionConfig from = serverConfig(DatabaseKind::postgresql, *pg, source.name());
    const Outcome saved = awaitTask(backup.backUp(from, serverVersion, request), 120'000);
    QVERIFY2(!saved.failed(), qPrintable(saved.message));
    // The result is one entry under the requested name in each format; in the directory format
    // that entry is a folder.
    QCOMPARE(entries(out.path()), QStringList{QStringLiteral("shop.backup")});
    QVERIFY(backup.tablesDone() >= 2);

    ConnectionConfig into = serverConfig(DatabaseKind::postgresql, *pg, target.name());
    const Outcome restored = awaitTask(backup.restore(into, serverVersion, format, request.path), 120'000);
    QVERIFY2(!restored.failed(), qPrintable(restored.message));
    PostgreSQLClient targetClient(*pg, target.name());
    QCOMPARE(postgresqlContent(targetClient), postgresqlContent(sourceClient));

    // A restore that fails midway leaves nothing of itself: the second restore collides on every table.
    const Outcome again = awaitTask(backup.restore(into, serverVersion, format, request.path), 120'000);
    // The contents must still be equal after the failure: rows added a second time would lengthen
    // the target's text, and dropped ones would shorten it.
    QVERIFY(again.failed());
    QCOMPARE(postgresqlContent(targetClient), postgresqlContent(sourceClient));
}

// Saves and restores through plain SQL only. No server version is passed, as version differences
// are no ground for refusal with this kind.
void TestDatabaseBackup::mysqlRoundTrip()
{
    SKIP_UNDER_THREAD_SANITIZER();
    const std::optional<ServerAddress> mysql = serverAddress("MYSQL");
    if (!mysql)
        QSKIP("No MariaDB test server is configured");
    if (!BackupTool::locate(QStringLiteral("mariadb-dump"), {}))
        QSKIP("mariadb-dump is not installed");
    MySQLScratchDatabase source(*mysql, QStringLiteral("backup"));
    MySQLScratchDatabase target(*mysql, QStringLiteral("restore"));
    MySQLClient sourceClient(*mysql, source.name());
    // The amount uses all 30 digits of decimal(30,10), so any detour through a double would change
    // it. The photo column covers a zero byte, NULL and an empty value, which mysqlContent() keeps
    // apart.
    sourceClient.execAll(
        {QStringLiteral("CREATE TABLE people (id int PRIMARY KEY, name text, photo blob, "
                        "amount decimal(30,10))"),
         QStringLiteral("INSERT INTO people VALUES (1, 'O\\'Brien \"q\" \\\\ ✓', x'00ff0a0d', "
                        "12345678901234567890.0123456789), (2, NULL, NULL, NULL), "
                        "(3, 'tab\\tnew\\nline', '', -0.0000000001)")});
    QTemporaryDir out;
    DatabaseBackup backup;
    BackupRequest request;
    request.path = out.filePath(QStringLiteral("shop.sql"));
    const Outcome saved = awaitTask(
        backup.backUp(serverConfig(DatabaseKind::mysql, *mysql, source.name()), std::nullopt, request),
        120'000);
    QVERIFY2(!saved.failed(), qPrintable(saved.message));
    const Outcome restored =
        awaitTask(backup.restore(serverConfig(DatabaseKind::mysql, *mysql, target.name()), std::nullopt,
                                 BackupFormat::plainSQL, request.path),
                  120'000);
    QVERIFY2(!restored.failed(), qPrintable(restored.message));
    MySQLClient targetClient(*mysql, target.name());
    QCOMPARE(mysqlContent(targetClient), mysqlContent(sourceClient));
}

// One thread commits pairs of rows in WAL mode, where a reader doesn't block the writer, while the
// main thread makes a backup. A copy that mixed two states of the file could hold half a pair or a
// broken page, and both are looked for afterwards.
void TestDatabaseBackup::sqliteBackupIsConsistentWhileWritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("busy.db"));
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE pairs (g INTEGER, n INTEGER);", nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    // One transaction around all 20,000 inserts avoids a commit for each. It leaves 40,000 rows,
    // keyed 0 to 19999 with two rows per key.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int g = 0; g < 20'000; ++g)
        sqlite3_exec(db,
                     QStringLiteral("INSERT INTO pairs VALUES (%1, 1), (%1, 2)").arg(g).toUtf8().constData(),
                     nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Makes the writer wait for a lock instead of failing at once with SQLITE_BUSY if the copy
    // holds one.
    sqlite3_busy_timeout(db, 30'000);

    // Another program writes pairs, each in a transaction of its own, while the copy runs.
    std::atomic_bool stop{false};
    // Counted on the writer's thread and read on this one, hence atomic, like the stop flag.
    std::atomic_int written{0};
    std::thread writer([&] {
        // Starting at 100000 keeps these keys clear of the 0 to 19999 loaded before, so a key has
        // two rows or the copy is torn.
        for (int g = 100'000; !stop.load(); ++g) {
            const QByteArray sql =
                QStringLiteral(
                    "BEGIN; INSERT INTO pairs VALUES (%1, 1); INSERT INTO pairs VALUES (%1, 2); COMMIT;")
                    .arg(g)
                    .toUtf8();
            if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
                ++written;
        }
    });
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.filePath = path;
    DatabaseBackup backup;
    BackupRequest request;
    request.path = dir.filePath(QStringLiteral("copy.db"));
    // Let the writer start before the copy does.
    QTRY_VERIFY_WITH_TIMEOUT(written.load() > 10, 30'000);
    const Outcome outcome = awaitTask(backup.backUp(config, std::nullopt, request), 120'000);
    // The order is fixed: stop the loop, join the thread, then close the connection it was using.
    // The outcome is checked only afterwards, because a failing check returns, and destroying a
    // thread that is still joinable ends the process.
    stop = true;
    writer.join();
    sqlite3_close(db);
    QVERIFY2(!outcome.failed(), qPrintable(outcome.message));

    sqlite3* copy = nullptr;
    QCOMPARE(
        sqlite3_open_v2(QFile::encodeName(request.path).constData(), &copy, SQLITE_OPEN_READONLY, nullptr),
        SQLITE_OK);
    // Returns the first column of the first row as text, or an empty string if there is no row.
    // The text is copied before the statement is finalized, since SQLite's pointer is valid only
    // until then.
    const auto single = [copy](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(copy, sql, -1, &statement, nullptr);
        QString text;
        if (sqlite3_step(statement) == SQLITE_ROW)
            text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return text;
    };
    QCOMPARE(single("PRAGMA integrity_check"), QStringLiteral("ok"));
    // Every pair is whole: the copy is one committed state of the file.
    QCOMPARE(single("SELECT count(*) FROM (SELECT g FROM pairs GROUP BY g HAVING count(*) <> 2)"),
             QStringLiteral("0"));
    // The 40,000 rows were committed before the copy began, so they must all be in it. How many of
    // the writer's rows follow depends on timing, hence a lower bound.
    QVERIFY(single("SELECT count(*) FROM pairs").toInt() >= 40'000);
    sqlite3_close(copy);
    // The folder also holds the live database and may hold its WAL files, so only names containing
    // "partial" are looked for instead of comparing the full listing.
    QCOMPARE(entries(dir.path()).filter(QStringLiteral("partial")), QStringList());
}

// Runs with a QCoreApplication and no display. The moc output is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDatabaseBackup)
#include "tst_databasebackup.moc"
