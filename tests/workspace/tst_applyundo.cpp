// SPDX-License-Identifier: GPL-3.0-or-later
// Undo Last Apply and Preview Effect on the real SQLite files and test servers: an undone apply leaves
// every byte of the table as it was before (read with the C client), an undo meets a row someone else
// changed with a refusal, and a dry run changes nothing, also when its session is killed mid-run.

#include "core/dataeditingerror.h"
#include "drivers/mysqldriver.h"
#include "drivers/postgresqldriver.h"
#include "drivers/sqlitedriver.h"
#include "support/awaittask.h"
#include "support/errorof.h"
#include "support/modelfixture.h"
#include "support/serverfixture.h"
#include "support/sqlitefixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <thread>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// Two values the page reads only the start of (rows 2 and 3).
constexpr int bigLength = 100'000;

// One database of one kind with the table t, and a client of its own that reads and writes it beside the
// window's connection.
class Target {
public:
    // Builds a fresh database with three known rows. The address of a server is dereferenced only
    // in the branch of its own kind, so it must be set for that kind; `TestApplyUndo::target()`
    // checks this first. SQLite needs neither address.
    Target(DatabaseKind kind, const QTemporaryDir& dir, const std::optional<ServerAddress>& pg,
           const std::optional<ServerAddress>& mysql)
        : m_kind(kind)
    {
        switch (kind) {
        case DatabaseKind::sqlite:
            // The tests share one temporary folder, so a random file name keeps the targets from
            // meeting in the same file.
            m_path =
                makeSQLiteFile(dir, QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".sqlite"),
                               "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, price NUMERIC, score "
                               "REAL, photo BLOB, big TEXT);");
            m_schema = QStringLiteral("main");
            break;
        case DatabaseKind::postgresql:
            m_address = *pg;
            m_pgDatabase = std::make_unique<PostgreSQLScratchDatabase>(*pg, QStringLiteral("undo"));
            // The client connects to the scratch database by name, so that database has to exist
            // before this line.
            m_pg.emplace(*pg, m_pgDatabase->name());
            m_pg->exec(
                QStringLiteral("CREATE TABLE t (id serial PRIMARY KEY, name text, price numeric(12,4), "
                               "score double precision, photo bytea, big text)"));
            m_schema = QStringLiteral("public");
            break;
        case DatabaseKind::mysql:
            m_address = *mysql;
            m_mysqlDatabase = std::make_unique<MySQLScratchDatabase>(*mysql, QStringLiteral("undo"));
            m_mysql.emplace(*mysql, m_mysqlDatabase->name());
            // InnoDB is named because the table has to be able to roll back. The session setting
            // lifts the length limit of `GROUP_CONCAT`, at which `snapshot()` would otherwise be
            // cut short; it holds for this connection only, so snapshots must run on this client.
            m_mysql->execAll(
                {QStringLiteral("CREATE TABLE t (id int AUTO_INCREMENT PRIMARY KEY, name "
                                "varchar(100), price decimal(12,4), score double, photo blob, big "
                                "longtext) ENGINE=InnoDB"),
                 QStringLiteral("SET SESSION group_concat_max_len = 100000000")});
            // In this dialect a schema is the database itself, so its name is the scratch one and
            // not a fixed word.
            m_schema = m_mysqlDatabase->name();
            break;
        }
        // A template with the letter as %1 and the length as %2. SQLite has no repeat function, so
        // zero bytes are written as hex and replaced: 100,000 / 2 gives 50,000 bytes, hence
        // 100,000 zeros, each turned into the letter.
        const QString big = m_kind == DatabaseKind::postgresql ? QStringLiteral("repeat('%1', %2)")
                            : m_kind == DatabaseKind::mysql
                                ? QStringLiteral("REPEAT('%1', %2)")
                                : QStringLiteral("replace(hex(zeroblob(%2 / 2)), '0', '%1')");
        // The three bytes include a zero and 0xff, so a value treated as text on its way would not
        // come back the same.
        const QString blob = m_kind == DatabaseKind::postgresql ? QStringLiteral("'\\x00ff10'::bytea")
                                                                : QStringLiteral("X'00ff10'");
        // The values are ones that are easily lost on the way: 0.1, a negative zero, 1e300, and an
        // empty blob in row 3 against a NULL one in row 2. The ids are explicit, which doesn't
        // advance a PostgreSQL sequence; without the step after this one, the next insert would be
        // given key 1 and clash.
        exec(QStringLiteral("INSERT INTO t (id, name, price, score, photo, big) VALUES "
                            "(1, 'ann', 1.5, 0.1, %1, NULL), (2, 'bob', 2.25, -0.0, NULL, %2), "
                            "(3, 'cy', NULL, 1e300, %3, %4)")
                 .arg(blob, big.arg(QStringLiteral("b")).arg(bigLength), emptyBlob(),
                      big.arg(QStringLiteral("c")).arg(bigLength)));
        // Later inserts take their own keys after the three.
        if (m_kind == DatabaseKind::postgresql)
            exec(QStringLiteral("SELECT setval('t_id_seq', 3)"));
    }

    DatabaseKind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    // The schema was set per kind in the constructor, so tests can select the table the same way
    // for all three.
    TableInfo table() const { return TableInfo{m_schema, QStringLiteral("t"), TableInfo::Kind::table}; }

    // Empty but not NULL, in the spelling of each dialect. An undo that mixes up the two shows in
    // the snapshot.
    QString emptyBlob() const
    {
        return m_kind == DatabaseKind::postgresql ? QStringLiteral("''::bytea") : QStringLiteral("X''");
    }

    // Runs one statement on the client of its own; the first value of its first row.
    QString exec(const QString& sql)
    {
        switch (m_kind) {
        case DatabaseKind::sqlite: {
            // SQLite gets a new connection for each call. It shares nothing with the window's
            // connection, so a read here sees what is committed to the file.
            sqlite3* db = nullptr;
            sqlite3_open(m_path.toUtf8().constData(), &db);
            // Waits up to 30 seconds for a lock held elsewhere instead of failing at once, since
            // the window may still be finishing its own work on the file.
            sqlite3_busy_timeout(db, 30'000);
            sqlite3_stmt* statement = nullptr;
            // Prepares the first statement of the text only; anything after it would be ignored,
            // so callers pass one at a time. The error text belongs to the connection and is
            // copied before the close.
            if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
                const QString message = QString::fromUtf8(sqlite3_errmsg(db));
                sqlite3_close(db);
                throw std::runtime_error("fixture SQL failed: " + message.toStdString());
            }
            QString first;
            int code = SQLITE_ROW;
            bool firstRow = true;
            // Steps to the end even though just the first row is kept, because a statement has
            // finished its work only when it reports that it is done.
            while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
                if (firstRow && sqlite3_column_count(statement) > 0) {
                    // The text pointer is valid only until the next step, so it is copied here
                    // with its byte length. NULL gives a null string.
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                    first = text ? QString::fromUtf8(text, sqlite3_column_bytes(statement, 0)) : QString();
                }
                firstRow = false;
            }
            // The statement is finalized before the close, since SQLite refuses to close a
            // connection that still has one. The message is read in between, while the connection
            // exists.
            sqlite3_finalize(statement);
            const QString message = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_close(db);
            // The loop ends on any code other than a row. Only `SQLITE_DONE` means success; a busy
            // file or a broken constraint ends it too and is thrown.
            if (code != SQLITE_DONE)
                throw std::runtime_error("fixture SQL failed: " + message.toStdString());
            return first;
        }
        case DatabaseKind::postgresql:
            // The server clients keep one connection for the life of the target, so settings made
            // for the session in the constructor still hold here.
            return m_pg->exec(sql);
        case DatabaseKind::mysql:
            return m_mysql->exec(sql);
        }
        return {};
    }

    // Every byte of every row, with each value's type where the database keeps one per value, in key
    // order: what an undo must give back exactly.
    QString snapshot()
    {
        switch (m_kind) {
        case DatabaseKind::sqlite:
            // `typeof` is added because SQLite stores a type with each value: 7 and '7' could
            // otherwise pass for the same. `quote` turns NULL into the word NULL, which matters
            // because `||` with a real NULL would make the whole line NULL. Row 1 starts as
            // 1|'ann'text|1.5real|0.1.
            return exec(QStringLiteral(
                "SELECT group_concat(line, ' / ') FROM (SELECT id || '|' || quote(name) || typeof(name) || "
                "'|' "
                "|| quote(price) || typeof(price) || '|' || quote(score) || '|' || quote(photo) || "
                "typeof(photo) || '|' || quote(big) AS line FROM t ORDER BY id)"));
        case DatabaseKind::postgresql:
            // `concat_ws` leaves out NULL arguments, so without `quote_nullable` a NULL column
            // would vanish from the line. The big value goes in as its hash and length, which
            // keeps the text short and still shows a change.
            return exec(QStringLiteral(
                "SELECT string_agg(concat_ws('|', id, quote_nullable(name), quote_nullable(price), "
                "quote_nullable(score::text), quote_nullable(photo), quote_nullable(md5(big)), "
                "quote_nullable(length(big))), ' / ' ORDER BY id) FROM t"));
        case DatabaseKind::mysql:
            // `QUOTE` gives the word NULL for a NULL, which `CONCAT_WS` would otherwise skip. The
            // photo goes through `HEX` so that its raw bytes can't be altered by a character set.
            return exec(QStringLiteral("SELECT GROUP_CONCAT(CONCAT_WS('|', id, QUOTE(name), QUOTE(price), "
                                       "QUOTE(CAST(score AS CHAR)), "
                                       "QUOTE(HEX(photo)), QUOTE(MD5(big)), QUOTE(LENGTH(big))) ORDER BY id "
                                       "SEPARATOR ' / ') FROM t"));
        }
        return {};
    }

    // Connects the window's model the way a user would: a file by its path, a server by filling in
    // the form and then opening it. An error left in the model fails the check with its own
    // message.
    void open(ModelFixture& f) const
    {
        if (m_kind == DatabaseKind::sqlite) {
            awaitTask(f->openSQLite(m_path));
        } else {
            // All five fields are set before the open below, which takes no arguments and so
            // depends on the form.
            f->serverForm().setText(m_kind, ServerForm::Field::host, m_address.host);
            f->serverForm().setText(m_kind, ServerForm::Field::port, QString::number(m_address.port));
            f->serverForm().setText(m_kind, ServerForm::Field::database,
                                    m_kind == DatabaseKind::postgresql ? m_pgDatabase->name()
                                                                       : m_mysqlDatabase->name());
            f->serverForm().setText(m_kind, ServerForm::Field::user, m_address.user);
            f->serverForm().setText(m_kind, ServerForm::Field::password, m_address.password);
            awaitTask(m_kind == DatabaseKind::postgresql ? f->openPostgreSQL() : f->openMySQL());
        }
        QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    }

    // A driver of the kind connected to the database on its own, safe mode as asked.
    std::unique_ptr<DatabaseDriver> connectedDriver(bool safeMode) const
    {
        // Gives a driver without a window around it, for tests that call the driver directly or
        // from a second thread. The caller owns it.
        std::unique_ptr<DatabaseDriver> driver;
        ConnectionConfig config;
        if (m_kind == DatabaseKind::sqlite) {
            driver = std::make_unique<SQLiteDriver>();
            config.kind = DatabaseKind::sqlite;
            config.filePath = m_path;
        } else {
            config = serverConfig(m_kind, m_address,
                                  m_kind == DatabaseKind::postgresql ? m_pgDatabase->name()
                                                                     : m_mysqlDatabase->name());
            if (m_kind == DatabaseKind::postgresql)
                driver = std::make_unique<PostgreSQLDriver>();
            else
                driver = std::make_unique<MySQLDriver>();
        }
        // Safe mode is part of the configuration, so it has to be set before the connect on the
        // next line.
        config.readOnly = safeMode;
        driver->connect(config);
        return driver;
    }

private:
    DatabaseKind m_kind;
    QString m_path;
    QString m_schema;
    ServerAddress m_address;
    // Members are destroyed in reverse order, so the clients declared below close before the
    // scratch databases they are connected to go away. Keep this order.
    std::unique_ptr<PostgreSQLScratchDatabase> m_pgDatabase;
    std::unique_ptr<MySQLScratchDatabase> m_mysqlDatabase;
    std::optional<PostgreSQLClient> m_pg;
    std::optional<MySQLClient> m_mysql;
};

// Whether another connection holds the file's write lock: a writer of its own is refused at once.
bool writeLockIsHeld(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // `BEGIN IMMEDIATE` asks for the write lock at once instead of at the first write. No busy
    // timeout is set on this connection, so a held lock is reported immediately and the probe
    // doesn't wait.
    const bool busy = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_BUSY;
    // When the probe got the lock itself it gives it back here, so that it doesn't stand in the
    // way of the preview being watched.
    if (!busy)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return busy;
}

ColumnInfo columnNamed(const AppModel& model, const QString& name)
{
    // Looks in the table the window is browsing, so that table must be selected first. A wrong
    // name is a mistake in the test and ends the program, which is why nothing is returned after
    // the loop.
    for (const ColumnInfo& column : model.browsedTable().columns()) {
        if (column.name == name)
            return column;
    }
    qFatal("no such column");
}

std::optional<ResultRow> rowWithId(const AppModel& model, qint64 id)
{
    // Finds the row by its id and not by its position, since an insert, a deletion or another
    // order moves rows. Callers dereference the result directly, so the row has to be on the shown
    // page.
    for (qsizetype row = 0; row < model.shownResult().rows().rowCount(); ++row) {
        if (model.shownResult().rows().row(row).value(QStringLiteral("id")) == DBValue::integer(id))
            return model.shownResult().rows().row(row);
    }
    return std::nullopt;
}

} // namespace

class TestApplyUndo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void undoRestoresTheExactBytes_data();
    void undoRestoresTheExactBytes();
    void undoIsRefusedForARowChangedSince_data();
    void undoIsRefusedForARowChangedSince();
    void undoNeedsItsTableAndNothingStaged();
    void previewEffectChangesNothing_data();
    void previewEffectChangesNothing();
    void previewEffectRefusals_data();
    void previewEffectRefusals();
    void previewInAnOpenTransactionIsRefused_data();
    void previewInAnOpenTransactionIsRefused();
    void killedPreviewLeavesTheTable_data();
    void killedPreviewLeavesTheTable();
    void cancelledPreviewLeavesTheFile();
    void stoppedPreviewLeavesTheTable_data();
    void stoppedPreviewLeavesTheTable();
    void previewThatTakesTooLongIsStopped();

private:
    // Plain private methods and not slots: Qt Test would run a slot as a test of its own.
    void addKinds();
    std::unique_ptr<Target> target(DatabaseKind kind);

    QTemporaryDir m_dir;
    std::optional<ServerAddress> m_pg;
    std::optional<ServerAddress> m_mysql;
};

void TestApplyUndo::initTestCase()
{
    // Runs once before the first test, so `target()` can tell from these two whether a server is
    // configured.
    m_pg = serverAddress("PG");
    m_mysql = serverAddress("MYSQL");
}

// Adds the `kind` column and its rows for the `_data` slots that need nothing else. The label
// "mariadb" stands for the kind `mysql`, the one driver kind used for that server.
void TestApplyUndo::addKinds()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::newRow("sqlite") << DatabaseKind::sqlite;
    QTest::newRow("postgresql") << DatabaseKind::postgresql;
    QTest::newRow("mariadb") << DatabaseKind::mysql;
}

std::unique_ptr<Target> TestApplyUndo::target(DatabaseKind kind)
{
    // Null means that the server isn't configured, and the caller skips its test. For SQLite the
    // result is never null, so the tests that use just a file don't check it.
    if ((kind == DatabaseKind::postgresql && !m_pg) || (kind == DatabaseKind::mysql && !m_mysql))
        return nullptr;
    return std::make_unique<Target>(kind, m_dir, m_pg, m_mysql);
}

void TestApplyUndo::undoRestoresTheExactBytes_data()
{
    addKinds();
}

void TestApplyUndo::undoRestoresTheExactBytes()
{
    QFETCH(DatabaseKind, kind);
    const std::unique_ptr<Target> t = target(kind);
    if (!t)
        QSKIP("this server is not configured");
    const QString before = t->snapshot();
    ModelFixture f;
    t->open(f);
    awaitTask(f->select(t->table()));
    // Confirms the setting the test relies on: the page holds only the start of the 100,000
    // characters in row 2. The apply must therefore keep the full old value from a read of its own
    // for the undo to restore it.
    QVERIFY(rowWithId(*f.model, 2)->cutSize(QStringLiteral("big")));
    QVERIFY(!f->canUndoLastApply());

    // An edit of two columns (one a huge value the page holds only the start of), the deletion of a row
    // holding another, and a new row whose key the database gives.
    f->stageEdit(*rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("name")),
                 QStringLiteral("ANNE"));
    // This is a second edit of row 1, so it joins the first in one staged change.
    f->stageEdit(*rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("price")),
                 QStringLiteral("7.125"));
    f->stageEdit(*rowWithId(*f.model, 2), columnNamed(*f.model, QStringLiteral("big")),
                 QStringLiteral("short"));
    f->stageDelete(*rowWithId(*f.model, 3));
    f->stageInsert(
        {{QStringLiteral("name"), QStringLiteral("new")}, {QStringLiteral("score"), QStringLiteral("2.5")}});
    // Five calls give four changes: the two edits of row 1 count once, then come the edit of row
    // 2, the deletion of row 3 and the insert.
    QCOMPARE(f->stagedChanges().changes().size(), 4);
    QCOMPARE(f->applyJournal().stagedNote(), std::nullopt);
    const Outcome applied = awaitTask(f->applyPendingChanges());
    QVERIFY2(!applied.failed(), qPrintable(applied.message));
    // Taken after the apply and used twice: to prove that the table did change, and later to prove
    // that staging the undo wrote nothing.
    const QString changed = t->snapshot();
    QVERIFY(changed != before);
    QVERIFY(changed.contains(QLatin1String("new")));
    // The four changes went in as one apply, so they make one entry and are undone together.
    QCOMPARE(f->applyJournal().entries().size(), 1);
    QVERIFY2(f->applyJournal().last()->isUndoable(), qPrintable(f->applyJournal().last()->notUndoableReason));
    QVERIFY(f->canUndoLastApply());

    // Stages one inverse for each of the four changes. They go to the database through the same
    // `applyPendingChanges()` as any other edit.
    const Outcome undo = f->undoLastApply();
    QVERIFY2(!undo.failed(), qPrintable(undo.message));
    QCOMPARE(f->stagedChanges().changes().size(), 4);
    // Nothing is written before the user applies the undo.
    QCOMPARE(t->snapshot(), changed);
    const Outcome undone = awaitTask(f->applyPendingChanges());
    QVERIFY2(!undone.failed(), qPrintable(undone.message));
    QCOMPARE(t->snapshot(), before);
    // The undone apply leaves the journal; the undo itself is not kept as one more apply.
    QVERIFY(f->applyJournal().entries().isEmpty());
    QVERIFY(!f->canUndoLastApply());
}

void TestApplyUndo::undoIsRefusedForARowChangedSince_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("change"); // what the apply did
    for (const auto& [name, kind] :
         {std::pair("sqlite", DatabaseKind::sqlite), std::pair("postgresql", DatabaseKind::postgresql),
          std::pair("mariadb", DatabaseKind::mysql)}) {
        // Three kinds of database times three kinds of change gives nine rows, with names such as
        // "sqlite, edit".
        for (const char* change : {"edit", "insert", "delete"})
            QTest::addRow("%s, %s", name, change) << kind << QString::fromLatin1(change);
    }
}

void TestApplyUndo::undoIsRefusedForARowChangedSince()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, change);
    const std::unique_ptr<Target> t = target(kind);
    if (!t)
        QSKIP("this server is not configured");
    ModelFixture f;
    t->open(f);
    awaitTask(f->select(t->table()));
    // Each branch leaves exactly one change to undo. The insert brings its own key, 40, so the
    // other writer below can address the row without asking which key the database chose.
    if (change == QLatin1String("edit"))
        f->stageEdit(*rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("name")),
                     QStringLiteral("mine"));
    else if (change == QLatin1String("insert"))
        f->stageInsert(
            {{QStringLiteral("id"), QStringLiteral("40")}, {QStringLiteral("name"), QStringLiteral("mine")}});
    else
        f->stageDelete(*rowWithId(*f.model, 1));
    const Outcome applied = awaitTask(f->applyPendingChanges());
    QVERIFY2(!applied.failed(), qPrintable(applied.message));

    // Someone else changes the row since: the value the apply wrote, or a new row under the deleted key.
    if (change == QLatin1String("edit"))
        t->exec(QStringLiteral("UPDATE t SET name = 'theirs' WHERE id = 1"));
    else if (change == QLatin1String("insert"))
        t->exec(QStringLiteral("UPDATE t SET name = 'theirs' WHERE id = 40"));
    else
        t->exec(QStringLiteral("INSERT INTO t (id, name) VALUES (1, 'theirs')"));
    // Taken after the other writer's change, so it is the state that the refused undo has to leave
    // alone. The check below makes sure that the change really landed.
    const QString theirs = t->snapshot();
    QVERIFY(theirs.contains(QLatin1String("theirs")));

    const Outcome undo = f->undoLastApply();
    // Making the undo succeeds even now, because it only stages the inverse. The conflict is met
    // when that inverse is applied.
    QVERIFY2(!undo.failed(), qPrintable(undo.message));
    const QList<PendingChange> staged = f->stagedChanges().changes();
    const Outcome undone = awaitTask(f->applyPendingChanges());
    QVERIFY(undone.failed());
    // Undoing a deletion is an insert under key 1, which the other writer has taken. There is no
    // read row to compare in that case, so only the failure is checked and not its message.
    if (change != QLatin1String("delete"))
        QCOMPARE(undone.message, DataEditingError::rowChanged().description());
    // Refused, not overwritten: the other writer's row is as they left it, and the undo stays staged.
    QCOMPARE(t->snapshot(), theirs);
    QCOMPARE(f->stagedChanges().changes(), staged);
    // A failed undo settles nothing: the entry stays, just as the staged changes do.
    QCOMPARE(f->applyJournal().entries().size(), 1);
}

// Goes through the refusals one at a time, clearing the cause of each before the next so that
// every message has a single explanation. None of this depends on the database, so a file is
// enough.
void TestApplyUndo::undoNeedsItsTableAndNothingStaged()
{
    const std::unique_ptr<Target> t = target(DatabaseKind::sqlite);
    t->exec(QStringLiteral("CREATE TABLE other (id INTEGER PRIMARY KEY)"));
    ModelFixture f;
    t->open(f);
    const Outcome nothing = f->undoLastApply();
    QVERIFY(nothing.failed());
    QCOMPARE(nothing.message, QStringLiteral("There is no apply to undo on this connection."));
    awaitTask(f->select(t->table()));
    f->stageEdit(*rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("name")), QStringLiteral("x"));
    QVERIFY(!awaitTask(f->applyPendingChanges()).failed());

    // The apply just made could be undone, but one staged edit blocks it: the inverse would
    // otherwise be mixed with changes of the user's own.
    f->stageEdit(*rowWithId(*f.model, 2), columnNamed(*f.model, QStringLiteral("name")), QStringLiteral("y"));
    QVERIFY(!f->canUndoLastApply());
    const Outcome staged = f->undoLastApply();
    QVERIFY(staged.failed());
    QCOMPARE(staged.message,
             QStringLiteral("Apply or discard the staged changes before undoing the last apply."));
    // Without this the next refusal would still be the one about staged changes, and the one about
    // the table would go untested.
    f->discardPendingChanges();

    awaitTask(f->select(TableInfo{QStringLiteral("main"), QStringLiteral("other"), TableInfo::Kind::table}));
    QVERIFY(!f->canUndoLastApply());
    const Outcome elsewhere = f->undoLastApply();
    QVERIFY(elsewhere.failed());
    QCOMPARE(elsewhere.message, QStringLiteral("Open t to undo its last apply."));
    // The refusal leaves nothing half done: no inverse was staged on the other table.
    QVERIFY(f->stagedChanges().isEmpty());

    // A new session of the connection starts with an empty journal.
    awaitTask(f->select(t->table()));
    // The entry outlived the visit to another table, so coming back to `t` makes the undo
    // available again. Opening the same file anew below is what empties the journal.
    QVERIFY(f->canUndoLastApply());
    t->open(f);
    QVERIFY(f->applyJournal().entries().isEmpty());
}

void TestApplyUndo::previewEffectChangesNothing_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QStringList>("names"); // the rows' names as they would be; empty: none returned
    for (const auto& [name, kind] :
         {std::pair("sqlite", DatabaseKind::sqlite), std::pair("postgresql", DatabaseKind::postgresql),
          std::pair("mariadb", DatabaseKind::mysql)}) {
        // For an UPDATE on MariaDB these rows expect the count alone and no changed rows, hence
        // the empty list of names there. Its INSERT and DELETE do give rows back.
        const bool mariadb = kind == DatabaseKind::mysql;
        // An update shows the names as they would become, ANN and BOB for ids 1 and 2. This
        // statement also ends in a semicolon, which must not count as a second one.
        QTest::addRow("%s, update", name)
            << kind << "UPDATE t SET name = upper(name) WHERE id <= 2;" << qint64(2)
            << (mariadb ? QStringList() : QStringList{"ANN", "BOB"});
        // A deletion shows the rows as they are before it: ids 2 and 3, so bob and cy.
        QTest::addRow("%s, delete", name)
            << kind << "DELETE FROM t WHERE id >= 2" << qint64(2) << QStringList{"bob", "cy"};
        QTest::addRow("%s, insert", name)
            << kind << "INSERT INTO t (name) VALUES ('x'), ('y')" << qint64(2) << QStringList{"x", "y"};
        // The statement already has a RETURNING clause, which must be used as written and not be
        // added a second time.
        QTest::addRow("%s, own RETURNING", name)
            << kind << "DELETE FROM t WHERE id = 1 RETURNING name" << qint64(1) << QStringList{"ann"};
        QTest::addRow("%s, no row", name)
            << kind << "UPDATE t SET name = 'z' WHERE id = 99" << qint64(0) << QStringList();
    }
}

// Runs the preview through the window's model and checks the count, the status text and the shown
// rows. It then compares the table from the target's own connection, where an uncommitted change
// could not be seen and a committed one would be.
void TestApplyUndo::previewEffectChangesNothing()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, statement);
    QFETCH(qint64, count);
    QFETCH(QStringList, names);
    const std::unique_ptr<Target> t = target(kind);
    if (!t)
        QSKIP("this server is not configured");
    const QString before = t->snapshot();
    ModelFixture f;
    t->open(f);
    f->queryTabs().setText(statement);
    const EffectPreview::Outcome outcome = awaitTask(f->previewEffect());
    QVERIFY2(!outcome.failed(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(outcome.result->changedRows, count);
    // The plural follows the count: 0 and 2 say "rows", 1 says "row".
    QCOMPARE(f->sqlStatusMessage(), QStringLiteral("Would change %1 row%2. Rolled back: nothing was changed.")
                                        .arg(count)
                                        .arg(count == 1 ? QString() : QStringLiteral("s")));
    QStringList shown;
    const ResultSet& rows = f->shownResult().rows();
    for (qsizetype row = 0; row < rows.rowCount(); ++row) {
        const std::optional<DBValue> value = rows.row(row).value(QStringLiteral("name"));
        QVERIFY(value);
        shown << value->description();
    }
    // The databases promise no order for the rows they give back, so the names are sorted; the
    // expected lists are written in sorted order.
    shown.sort();
    QCOMPARE(shown, names);
    // The result's rows are optional, so they are dereferenced only in the cases that expect some.
    if (!names.isEmpty())
        QCOMPARE(outcome.result->rows->rowCount(), count);
    // Every byte as it was, seen from a connection of its own; and the window's own connection is free
    // for the next statement (no transaction left open).
    QCOMPARE(t->snapshot(), before);
    // Writes from the other connection to a row that several of the previews touched. A
    // transaction left open would still hold its lock, and this statement would wait on it or
    // fail.
    t->exec(QStringLiteral("UPDATE t SET name = 'after' WHERE id = 1"));
    QVERIFY(t->snapshot().contains(QLatin1String("after")));
    // The second preview runs on the same window connection, which shows that the first left it
    // usable.
    QVERIFY(!awaitTask(f->previewEffect()).failed());
}

void TestApplyUndo::previewEffectRefusals_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<bool>("safeMode");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("reason");
    const QString safe = safeModeViolation().description();
    for (const auto& [name, kind] :
         {std::pair("sqlite", DatabaseKind::sqlite), std::pair("postgresql", DatabaseKind::postgresql),
          std::pair("mariadb", DatabaseKind::mysql)}) {
        QTest::addRow("%s, safe mode", name) << kind << true << "DELETE FROM t" << safe;
        QTest::addRow("%s, a read", name) << kind << false << "SELECT * FROM t"
                                          << "Preview Effect runs only an INSERT, UPDATE or DELETE; run this "
                                             "statement with Run.";
        // The second statement is a COMMIT, which would make the deletion permanent before any
        // rollback. The text is therefore refused as a whole, before its first part runs.
        QTest::addRow("%s, two statements", name)
            << kind << false << "DELETE FROM t; COMMIT"
            << "Preview Effect runs one INSERT, UPDATE or DELETE at a time.";
    }
    // MyISAM has no transactions, so a rollback would undo nothing in such a table. The statement
    // deals with `t`, which can roll back; the mere presence of `kept` in the database is enough
    // for the refusal.
    QTest::newRow("mariadb, a table that can't roll back")
        << DatabaseKind::mysql << false << "DELETE FROM t"
        << "Preview Effect needs every table of the database to roll back, and kept (MyISAM) can't: a change "
           "to it would stay.";
}

void TestApplyUndo::previewEffectRefusals()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(bool, safeMode);
    QFETCH(QString, statement);
    QFETCH(QString, reason);
    const std::unique_ptr<Target> t = target(kind);
    if (!t)
        QSKIP("this server is not configured");
    // Only the row that expects this refusal gets the extra table; with it, the other MariaDB rows
    // would be refused for the wrong reason.
    if (reason.contains(QLatin1String("MyISAM")))
        t->exec(QStringLiteral("CREATE TABLE kept (id int PRIMARY KEY) ENGINE=MyISAM"));
    const QString before = t->snapshot();
    const std::unique_ptr<DatabaseDriver> driver = t->connectedDriver(safeMode);
    // Calls the driver directly, so the reason is compared as the driver gives it, without the
    // window's own text around it.
    const DatabaseError error = errorOf([&] { driver->dryRun(statement, 10); });
    QCOMPARE(error.description(), reason);
    QCOMPARE(t->snapshot(), before);
}

void TestApplyUndo::previewInAnOpenTransactionIsRefused_data()
{
    addKinds();
}

void TestApplyUndo::previewInAnOpenTransactionIsRefused()
{
    QFETCH(DatabaseKind, kind);
    const std::unique_ptr<Target> t = target(kind);
    if (!t)
        QSKIP("this server is not configured");
    const std::unique_ptr<DatabaseDriver> driver = t->connectedDriver(false);
    // SQLite doesn't know START TRANSACTION, so BEGIN opens the transaction there and on
    // PostgreSQL.
    driver->executeOwnStatement(kind == DatabaseKind::mysql ? QStringLiteral("START TRANSACTION")
                                                            : QStringLiteral("BEGIN"));
    // This uncommitted edit is the marker for the rest of the test: a rollback by the preview
    // would lose it, and a commit would show it to the other connection.
    driver->executeOwnStatement(QStringLiteral("UPDATE t SET name = 'open' WHERE id = 1"));
    const DatabaseError error = errorOf([&] { driver->dryRun(QStringLiteral("DELETE FROM t"), 10); });
    QCOMPARE(error.description(), dryRunInOpenTransaction().description());
    // The open transaction is left as it was: neither committed nor rolled back.
    QCOMPARE(driver->executeOwnStatement(
                 QStringLiteral("UPDATE t SET name = 'still open' WHERE id = 1 AND name = 'open'")),
             1);
    // The target's client sees committed data only, so neither 'open' nor 'still open' may appear
    // yet.
    QVERIFY(!t->snapshot().contains(QLatin1String("open")));
    driver->executeOwnStatement(QStringLiteral("COMMIT"));
    // Searched with its quotes, as `snapshot()` prints text. Finding it proves that both edits
    // lived through the refused preview and were committed by the test's own COMMIT.
    QVERIFY(t->snapshot().contains(QLatin1String("'still open'")));
}

void TestApplyUndo::killedPreviewLeavesTheTable_data()
{
    // Servers only, because the test ends a session from outside; the SQLite counterpart is
    // `cancelledPreviewLeavesTheFile()`.
    QTest::addColumn<DatabaseKind>("kind");
    QTest::newRow("postgresql") << DatabaseKind::postgresql;
    QTest::newRow("mariadb") << DatabaseKind::mysql;
}

void TestApplyUndo::killedPreviewLeavesTheTable()
{
    QFETCH(DatabaseKind, kind);
    const std::unique_ptr<Target> t = target(kind);
    if (!t)
        QSKIP("this server is not configured");
    const bool pg = kind == DatabaseKind::postgresql;
    const QString before = t->snapshot();
    ModelFixture f;
    t->open(f);
    // Every row is changed, the last one only after a long wait: the session is killed in between.
    f->queryTabs().setText(pg ? QStringLiteral("UPDATE t SET name = CASE WHEN id = 3 THEN 'gone' || "
                                               "pg_sleep(60)::text ELSE 'gone' END")
                              : QStringLiteral("UPDATE t SET name = CASE WHEN id = 3 THEN CONCAT('gone', "
                                               "SLEEP(60)) ELSE 'gone' END ORDER BY id"));
    EffectPreview::Outcome outcome;
    bool finished = false;
    auto previewing = [&]() -> QCoro::Task<> {
        outcome = co_await f->previewEffect();
        finished = true;
    }();
    // The running statement is found by its text, which contains 'gone' in quotes. This query
    // contains the same word, so it must leave out its own session or it would find, and then
    // kill, itself.
    const QString running = pg ? QStringLiteral("SELECT pid FROM pg_stat_activity WHERE state = 'active' AND "
                                                "pid <> pg_backend_pid() AND query LIKE '%''gone''%'")
                               : QStringLiteral("SELECT id FROM information_schema.processlist WHERE id <> "
                                                "CONNECTION_ID() AND info LIKE '%''gone''%'");
    QTRY_VERIFY_WITH_TIMEOUT(!t->exec(running).isEmpty(), 30'000);
    // The first value of the first row is the id of the session to end. The wait above made sure
    // that there is one, as `exec()` gives an empty string when no row matches.
    const QString session = t->exec(running);
    t->exec(pg ? QStringLiteral("SELECT pg_terminate_backend(%1)").arg(session)
               : QStringLiteral("KILL %1").arg(session));
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30'000);
    QVERIFY(outcome.failed());
    QVERIFY(f->errorMessage());
    // Only the end of the message is compared, since the first part is the server's or the client
    // library's wording for a lost connection.
    QVERIFY2(f->errorMessage()->endsWith(QLatin1String("Nothing was changed: a preview is never committed.")),
             qPrintable(*f->errorMessage()));
    // The server rolled the transaction back with its session: every byte as it was.
    QTRY_VERIFY_WITH_TIMEOUT(t->exec(running).isEmpty(), 30'000);
    QCOMPARE(t->snapshot(), before);
}

void TestApplyUndo::cancelledPreviewLeavesTheFile()
{
    // An SQLite file has no session to kill: the statement is stopped while it runs instead.
    const std::unique_ptr<Target> t = target(DatabaseKind::sqlite);
    const QString before = t->snapshot();
    // The driver is used without a window because `dryRun()` blocks its thread until it ends,
    // while the stop has to come from another one.
    const std::unique_ptr<DatabaseDriver> driver = t->connectedDriver(false);
    std::optional<DatabaseError> failure;
    std::thread running([&] {
        try {
            // The recursive query counts up without a stopping condition, so `max(x)` never gets
            // an answer and the statement is sure to be running still when it is stopped.
            driver->dryRun(QStringLiteral("UPDATE t SET name = CASE WHEN id = 3 THEN (WITH RECURSIVE c(x) AS "
                                          "(SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c) "
                                          "ELSE 'gone' END"),
                           10);
        } catch (const DatabaseError& error) {
            // Kept for the main thread, because an exception that leaves a thread's function ends
            // the whole program.
            failure = error;
        }
    });
    // Once the preview's transaction holds the file's write lock, the endless statement is stopped as
    // soon as it runs (or at once when it already does).
    QTRY_VERIFY_WITH_TIMEOUT(writeLockIsHeld(t->path()), 30'000);
    driver->cancelStartingQuery();
    // The join comes before `failure` is read: the other thread writes it, and only after the join
    // is that write sure to be complete.
    running.join();
    QVERIFY(failure);
    QCOMPARE(failure->kind(), DatabaseError::Kind::queryCancelled);
    QCOMPARE(t->snapshot(), before);
    // The rollback let the write lock go: another writer gets in at once.
    t->exec(QStringLiteral("UPDATE t SET name = 'after' WHERE id = 1"));
    QVERIFY(t->snapshot().contains(QLatin1String("after")));
}

namespace {

// A statement that changes every row and never ends by itself in the dialect.
QString endlessUpdate(DatabaseKind kind)
{
    // Row 3 is where each statement gets stuck. The servers sleep for 600 seconds, far beyond the
    // 30 that the tests wait, so none of them can finish on its own. The word 'gone' is also what
    // the search for the running session looks for.
    switch (kind) {
    case DatabaseKind::sqlite:
        return QStringLiteral("UPDATE t SET name = CASE WHEN id = 3 THEN (WITH RECURSIVE c(x) AS (SELECT 1 "
                              "UNION ALL SELECT x + 1 FROM c) SELECT max(x) FROM c) ELSE 'gone' END");
    case DatabaseKind::postgresql:
        return QStringLiteral("UPDATE t SET name = CASE WHEN id = 3 THEN 'gone' || pg_sleep(600)::text ELSE "
                              "'gone' END");
    case DatabaseKind::mysql:
        return QStringLiteral("UPDATE t SET name = CASE WHEN id = 3 THEN CONCAT('gone', SLEEP(600)) ELSE "
                              "'gone' END ORDER BY id");
    }
    return {};
}

} // namespace

void TestApplyUndo::stoppedPreviewLeavesTheTable_data()
{
    addKinds();
}

void TestApplyUndo::stoppedPreviewLeavesTheTable()
{
    QFETCH(DatabaseKind, kind);
    const std::unique_ptr<Target> t = target(kind);
    if (!t)
        QSKIP("this server is not configured");
    const QString before = t->snapshot();
    ModelFixture f;
    t->open(f);
    f->queryTabs().setText(endlessUpdate(kind));
    bool finished = false;
    auto previewing = [&]() -> QCoro::Task<> {
        co_await f->previewEffect();
        finished = true;
    }();
    // The preview starts at once and runs up to its first wait, so it already counts as running
    // here, before the event loop has turned.
    QVERIFY(f->effectPreview().isRunning());
    // The cancel below has to meet a statement that has really begun. For a file the sign is the
    // held write lock, for a server the statement's text in the list of sessions.
    if (kind == DatabaseKind::sqlite) {
        QTRY_VERIFY_WITH_TIMEOUT(writeLockIsHeld(t->path()), 30'000);
    } else {
        const QString running =
            kind == DatabaseKind::postgresql
                ? QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' "
                                 "AND pid <> pg_backend_pid() AND query LIKE '%''gone''%'")
                : QStringLiteral("SELECT COUNT(*) FROM information_schema.processlist WHERE "
                                 "id <> CONNECTION_ID() AND info LIKE '%''gone''%'");
        // `exec()` returns text, so the count is compared with "1". Between tries the event loop
        // runs, which lets the preview go on.
        QTRY_COMPARE_WITH_TIMEOUT(t->exec(running), QStringLiteral("1"), 30'000);
    }
    f->cancelEffectPreview();
    // Cancelling gives up the window's connection right away, so the state is already disconnected
    // before the preview has finished.
    QCOMPARE(f->queryRun().state(), AppModel::QueryExecutionState::disconnected);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 30'000);
    // The message has two parts: the usual text for a cancelled query and the promise added by the
    // preview.
    QCOMPARE(*f->errorMessage(), DatabaseError::queryCancelled().description() +
                                     QStringLiteral(" Nothing was changed: a preview is never committed."));
    QVERIFY(!f->effectPreview().isRunning());
    QCOMPARE(t->snapshot(), before);
    // The worker may need a moment to roll back after the window has let go, so the lock is polled
    // and not checked just once.
    if (kind == DatabaseKind::sqlite)
        QTRY_VERIFY_WITH_TIMEOUT(!writeLockIsHeld(t->path()), 30'000);
}

void TestApplyUndo::previewThatTakesTooLongIsStopped()
{
    const std::unique_ptr<Target> t = target(DatabaseKind::sqlite);
    const QString before = t->snapshot();
    ModelFixture f;
    // The model is built again with a limit of one second, since the limit is handed in at
    // construction. The preferences and window state of the fixture are reused, and the other two
    // stores are in memory.
    AppModel::Collaborators collaborators;
    collaborators.preferences = f.preferences;
    collaborators.windowState = f.windowState;
    collaborators.profileStore = std::make_shared<InMemoryConnectionProfileStore>();
    collaborators.passwordStore = std::make_shared<InMemoryPasswordStore>();
    collaborators.queryTimeoutSeconds = 1;
    // Replaces the fixture's model and so has to come before the open, which connects whichever
    // model the fixture holds.
    f.model = std::make_unique<AppModel>(collaborators);
    t->open(f);
    f->queryTabs().setText(endlessUpdate(DatabaseKind::sqlite));
    // Nobody cancels here: the endless statement comes back only because the limit of one second
    // stops it.
    const EffectPreview::Outcome outcome = awaitTask(f->previewEffect());
    QVERIFY(outcome.failed());
    QCOMPARE(*f->errorMessage(), DatabaseError::queryTimedOut(1).description() +
                                     QStringLiteral(" Nothing was changed: a preview is never committed."));
    // Running out of time ends like a cancel by the user: the connection is given up and the table
    // is as it was.
    QCOMPARE(f->queryRun().state(), AppModel::QueryExecutionState::disconnected);
    QCOMPARE(t->snapshot(), before);
}

QTEST_GUILESS_MAIN(TestApplyUndo)
#include "tst_applyundo.moc"
