// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/statementshape.h"

#include <QTest>

using namespace Tabulon;

// Checks what StatementShape::of reads out of one SQL statement, without any database. A SqlLexer
// made for the row's dialect goes in with the text, and the resulting shape is asked for its kind,
// whether it writes, changes the schema or gives rows, whether it sweeps, which object it names
// and what it does to a transaction. Each test is a table plus a method that runs once per row.
// The dialect matters because the same words can mean different things, as DO and EXPLAIN show.
// The enums are declared as metatypes so that they can be table columns.
Q_DECLARE_METATYPE(Tabulon::DatabaseKind)
Q_DECLARE_METATYPE(Tabulon::StatementShape::Kind)
Q_DECLARE_METATYPE(Tabulon::StatementShape::TransactionVerb)

namespace {

const auto sqlite = DatabaseKind::sqlite;
const auto mysql = DatabaseKind::mysql;
const auto postgresql = DatabaseKind::postgresql;
using Kind = StatementShape::Kind;

} // namespace

// Each _data slot is tied to its test by name alone, so the two have to be renamed together.
class TestStatementShape : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kinds_data();
    void kinds();
    void sweepingStatementsNameTheirObject_data();
    void sweepingStatementsNameTheirObject();
    void mysqlImplicitCommit_data();
    void mysqlImplicitCommit();
    void transactionVerbs_data();
    void transactionVerbs();
};

// Kind, write, schema and rows are separate answers, and one can't be worked out from another. The
// unknown rows share one rule: what can't be classified counts as a write and a schema change that
// gives no rows.
void TestStatementShape::kinds_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("schema");
    QTest::addColumn<bool>("rows");

    // Once the comment is skipped no word is left, which is a kind of its own and not unknown.
    QTest::newRow("empty") << sqlite << " -- only a comment\n" << Kind::empty << false << false << false;
    QTest::newRow("select") << postgresql << "select 1" << Kind::read << false << false << true;
    // Words in comments and strings must not count. In MySQL "#" also opens a comment, up to the
    // end of the line.
    QTest::newRow("select after comments")
        << mysql << "/* UPDATE */ # DELETE\nSELECT 'DROP TABLE t'" << Kind::read << false << false << true;
    // The opening parenthesis is passed over to reach the first word.
    QTest::newRow("parenthesised union")
        << postgresql << "(SELECT 1) UNION (SELECT 2)" << Kind::read << false << false << true;
    QTest::newRow("values") << postgresql << "VALUES (1), (2)" << Kind::read << false << false << true;
    QTest::newRow("show") << mysql << "SHOW TABLES" << Kind::read << false << false << true;
    QTest::newRow("with select") << postgresql << "WITH a AS (SELECT 1) SELECT * FROM a" << Kind::read
                                 << false << false << true;
    // The name c is followed by a column list, and its body holds a UNION and two SELECTs. The
    // kind comes from the main statement after the closing parenthesis.
    QTest::newRow("with recursive columns") << sqlite
                                            << "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c "
                                               "WHERE x<5) SELECT x FROM c"
                                            << Kind::read << false << false << true;
    // The main SELECT makes the kind read, yet the DELETE inside the WITH makes it a write. So a
    // caller has to ask isWrite() and not go by the kind.
    QTest::newRow("with writing cte")
        << postgresql << "WITH gone AS (DELETE FROM t WHERE id < 3 RETURNING *) SELECT * FROM gone"
        << Kind::read << true << false << true;
    // NOT MATERIALIZED stands between AS and the parenthesis and has to be stepped over to find
    // the body.
    QTest::newRow("with materialized cte")
        << postgresql << "WITH a AS NOT MATERIALIZED (SELECT 1) SELECT * FROM a" << Kind::read << false
        << false << true;
    // The reverse case: the WITH only reads, and the UPDATE after it decides.
    QTest::newRow("with update main") << postgresql << "WITH a AS (SELECT 1 AS id) UPDATE t SET x = 1 FROM a"
                                      << Kind::update << true << false << false;
    // A name has to follow WITH. A number doesn't lead to a main statement, so the cautious answer
    // applies.
    QTest::newRow("with unreadable") << postgresql << "WITH 5" << Kind::unknown << true << true << false;
    QTest::newRow("insert") << sqlite << "INSERT OR REPLACE INTO t VALUES (1)" << Kind::insert << true
                            << false << false;
    // RETURNING makes a write give rows as well.
    QTest::newRow("insert returning")
        << postgresql << "INSERT INTO t (a) VALUES (1) RETURNING id" << Kind::insert << true << false << true;
    QTest::newRow("replace") << mysql << "REPLACE INTO t VALUES (1)" << Kind::insert << true << false
                             << false;
    QTest::newRow("update") << mysql << "UPDATE t SET a = 1 WHERE id = 2" << Kind::update << true << false
                            << false;
    QTest::newRow("delete") << sqlite << "DELETE FROM t" << Kind::remove << true << false << false;
    // The DELETE at the end is only an action of the MERGE and doesn't change the kind.
    QTest::newRow("merge") << postgresql << "MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN DELETE"
                           << Kind::merge << true << false << false;
    // Emptying a table changes its rows and not its definition, so this is a write but no schema
    // change.
    QTest::newRow("truncate") << postgresql << "TRUNCATE t" << Kind::truncate << true << false << false;
    QTest::newRow("create index") << postgresql << "CREATE INDEX CONCURRENTLY i ON t (a)" << Kind::create
                                  << true << true << false;
    QTest::newRow("alter table") << mysql << "ALTER TABLE t ADD COLUMN b INT" << Kind::alter << true << true
                                 << false;
    QTest::newRow("drop view") << sqlite << "DROP VIEW IF EXISTS v" << Kind::drop << true << true << false;
    QTest::newRow("rename") << mysql << "RENAME TABLE a TO b" << Kind::rename << true << true << false;
    QTest::newRow("comment on") << postgresql << "COMMENT ON TABLE t IS 'x'" << Kind::otherSchemaChange
                                << true << true << false;
    // SELECT is the name of a right here, not a query.
    QTest::newRow("grant") << mysql << "GRANT SELECT ON db.* TO 'u'@'%'" << Kind::otherSchemaChange << true
                           << true << false;
    // In PostgreSQL this form makes a new table from the result, so it counts as a create although
    // it starts with SELECT.
    QTest::newRow("select into table")
        << postgresql << "SELECT * INTO copy_of_t FROM t" << Kind::create << true << true << false;
    // With a variable after INTO no table is made, so it stays a read.
    QTest::newRow("select into variable")
        << mysql << "SELECT a INTO @v FROM t LIMIT 1" << Kind::read << false << false << true;
    // This writes a file on the server, so it can't pass as a read.
    QTest::newRow("select into outfile")
        << mysql << "SELECT * FROM t INTO OUTFILE '/tmp/x'" << Kind::unknown << true << true << false;
    // What the procedure does can't be seen from the call, so both a write and a schema change are
    // assumed. The DO block below is treated the same way.
    QTest::newRow("call") << mysql << "CALL refresh_totals()" << Kind::call << true << true << false;
    QTest::newRow("do block") << postgresql << "DO $$BEGIN PERFORM 1; END$$" << Kind::block << true << true
                              << false;
    // In MySQL DO only evaluates an expression, so the dialect has to be known before this word
    // can be judged.
    QTest::newRow("mysql do") << mysql << "DO SLEEP(1)" << Kind::read << false << false << true;
    QTest::newRow("copy from stdin") << postgresql << "COPY t FROM STDIN" << Kind::copy << true << false
                                     << false;
    // COPY goes by its direction: FROM fills the table, while TO STDOUT only sends data out. The
    // data doesn't come as an ordinary result, so it counts as giving no rows.
    QTest::newRow("copy to stdout") << postgresql << "COPY (SELECT 1) TO STDOUT" << Kind::copy << false
                                    << false << false;
    // The table is only read, but a file is written on the server, so this is a write.
    QTest::newRow("copy to server file")
        << postgresql << "COPY t TO '/tmp/t.csv'" << Kind::copy << true << false << false;
    QTest::newRow("load data") << mysql << "LOAD DATA LOCAL INFILE 'x' INTO TABLE t" << Kind::load << true
                               << false << false;
    // Transaction control is neither a write nor a schema change in itself; transactionVerbs tests
    // what it does to the transaction.
    QTest::newRow("begin") << sqlite << "BEGIN IMMEDIATE" << Kind::transactionControl << false << false
                           << false;
    QTest::newRow("start transaction")
        << mysql << "START TRANSACTION" << Kind::transactionControl << false << false << false;
    QTest::newRow("rollback to savepoint")
        << postgresql << "ROLLBACK TO SAVEPOINT s" << Kind::transactionControl << false << false << false;
    QTest::newRow("set") << postgresql << "SET search_path = app" << Kind::session << false << false << false;
    // A plain SET stays within the session, but GLOBAL reaches the whole server, so this gets the
    // cautious answer.
    QTest::newRow("set global") << mysql << "SET GLOBAL max_connections = 10" << Kind::unknown << true << true
                                << false;
    // This changes an account, so it is put with GRANT and not with the session settings.
    QTest::newRow("set password") << mysql << "SET PASSWORD = 'x'" << Kind::otherSchemaChange << true << true
                                  << false;
    QTest::newRow("use") << mysql << "USE shop" << Kind::session << false << false << false;
    QTest::newRow("reading pragma") << sqlite << "PRAGMA table_info(t)" << Kind::read << false << false
                                    << true;
    // The equals sign sets a value, so this is not taken as a read as table_info(t) is.
    QTest::newRow("setting pragma") << sqlite << "PRAGMA user_version = 3" << Kind::unknown << true << true
                                    << false;
    QTest::newRow("writing pragma call")
        << sqlite << "PRAGMA main.wal_checkpoint(TRUNCATE)" << Kind::unknown << true << true << false;
    QTest::newRow("explain") << postgresql << "EXPLAIN SELECT 1" << Kind::read << false << false << true;
    // PostgreSQL really runs the statement under ANALYZE, so kind and write come from the DELETE.
    // The rows are those of the plan.
    QTest::newRow("explain analyze delete")
        << postgresql << "EXPLAIN ANALYZE DELETE FROM t" << Kind::remove << true << false << true;
    // The same option can stand in a parenthesised list, with others beside it.
    QTest::newRow("explain options analyze") << postgresql << "EXPLAIN (ANALYZE, BUFFERS) UPDATE t SET a = 1"
                                             << Kind::update << true << false << true;
    // The word ANALYZE is there but switched off, so the UPDATE is only planned and the statement
    // is a read.
    QTest::newRow("explain options analyze off")
        << postgresql << "EXPLAIN (ANALYZE off) UPDATE t SET a = 1" << Kind::read << false << false << true;
    QTest::newRow("explain analyze mysql")
        << mysql << "EXPLAIN ANALYZE SELECT 1" << Kind::read << false << false << true;
    // SQLite only shows the plan here, so the DELETE behind it doesn't count.
    QTest::newRow("sqlite explain never runs")
        << sqlite << "EXPLAIN QUERY PLAN DELETE FROM t" << Kind::read << false << false << true;
    QTest::newRow("vacuum") << sqlite << "VACUUM" << Kind::otherSchemaChange << true << true << false;
    QTest::newRow("unknown word") << postgresql << "CHECKPOINT" << Kind::unknown << true << true << false;
    // The text inside the quotes is a value, so no keyword opens this statement.
    QTest::newRow("starts with a string")
        << postgresql << "'SELECT 1'" << Kind::unknown << true << true << false;
    // Double quotes make SELECT a name in PostgreSQL, so it must not be read as the keyword.
    QTest::newRow("quoted keyword as name")
        << postgresql << "\"SELECT\" FROM t" << Kind::unknown << true << true << false;
}

void TestStatementShape::kinds()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, sql);
    QFETCH(Kind, kind);
    QFETCH(bool, write);
    QFETCH(bool, schema);
    QFETCH(bool, rows);
    // QCOMPARE leaves the method at the first mismatch, so a wrong kind hides the other three
    // answers for that row.
    const StatementShape shape = StatementShape::of(SqlLexer(dialect), sql);
    QCOMPARE(shape.kind, kind);
    QCOMPARE(shape.isWrite(), write);
    QCOMPARE(shape.changesSchema(), schema);
    QCOMPARE(shape.producesRows(), rows);
}

// Sweeping covers an UPDATE or DELETE without a WHERE of its own, TRUNCATE, and the dropping of
// tables, schemas and databases. The object kind stays empty for UPDATE and DELETE, and names keep
// the quotes they were written with.
void TestStatementShape::sweepingStatementsNameTheirObject_data()
{
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("sweeping");
    QTest::addColumn<QString>("objectKind");
    QTest::addColumn<QString>("objectName");

    QTest::newRow("update without where")
        << mysql << "UPDATE `shop`.`order` SET paid = 1" << true << QString() << "`shop`.`order`";
    // ONLY is a modifier and must not be taken for the table's name.
    QTest::newRow("update with where")
        << postgresql << "UPDATE ONLY t SET a = 1 WHERE id = 1" << false << QString() << "t";
    // This WHERE is inside parentheses and limits the subquery, not the UPDATE, so every row of t
    // is still changed.
    QTest::newRow("where only in a subquery")
        << postgresql << "UPDATE t SET a = (SELECT max(b) FROM u WHERE u.id = 1)" << true << QString() << "t";
    // The WHERE stands in a comment here, so the DELETE has no condition.
    QTest::newRow("where in a string") << sqlite << "DELETE FROM t -- WHERE id = 1\n"
                                       << true << QString() << "t";
    QTest::newRow("delete with where")
        << sqlite << "DELETE FROM \"my table\" WHERE id = 1" << false << QString() << "\"my table\"";
    // The three words before FROM are modifiers; the name is what follows FROM.
    QTest::newRow("mysql delete modifiers")
        << mysql << "DELETE LOW_PRIORITY QUICK IGNORE FROM t" << true << QString() << "t";
    QTest::newRow("truncate table") << mysql << "TRUNCATE TABLE logs" << true << "TABLE"
                                    << "logs";
    // TABLE may be left out, and the kind is still given as TABLE. ONLY and CASCADE are not part
    // of the name.
    QTest::newRow("truncate only") << postgresql << "TRUNCATE ONLY public.logs CASCADE" << true << "TABLE"
                                   << "public.logs";
    // A list is kept whole as one text, comma and quotes included, without IF EXISTS before it and
    // CASCADE after it.
    QTest::newRow("drop table list") << postgresql << "DROP TABLE IF EXISTS a, \"B\" CASCADE" << true
                                     << "TABLE"
                                     << "a, \"B\"";
    QTest::newRow("drop temporary table") << mysql << "DROP TEMPORARY TABLE scratch" << true << "TABLE"
                                          << "scratch";
    QTest::newRow("drop schema") << postgresql << "DROP SCHEMA app CASCADE" << true << "SCHEMA"
                                 << "app";
    QTest::newRow("drop database") << mysql << "DROP DATABASE IF EXISTS shop" << true << "DATABASE"
                                   << "shop";
    // An index can be built again from its table, so dropping it is not sweeping. CONCURRENTLY is
    // skipped on the way to the name.
    QTest::newRow("drop index") << postgresql << "DROP INDEX CONCURRENTLY i" << false << "INDEX"
                                << "i";
    // MATERIALIZED is passed over, so the kind is just VIEW, as for an ordinary view.
    QTest::newRow("drop materialized view") << postgresql << "DROP MATERIALIZED VIEW mv" << false << "VIEW"
                                            << "mv";
    QTest::newRow("create or replace view")
        << postgresql << "CREATE OR REPLACE VIEW v AS SELECT 1" << false << "VIEW"
        << "v";
    QTest::newRow("explain analyze delete")
        << postgresql << "EXPLAIN ANALYZE DELETE FROM t" << false << QString() << "t";
}

void TestStatementShape::sweepingStatementsNameTheirObject()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, sql);
    QFETCH(bool, sweeping);
    QFETCH(QString, objectKind);
    QFETCH(QString, objectName);
    const StatementShape shape = StatementShape::of(SqlLexer(dialect), sql);
    QCOMPARE(shape.isSweeping(), sweeping);
    QCOMPARE(shape.objectKind, objectKind);
    QCOMPARE(shape.objectName, objectName);
}

// MySQL commits an open transaction by itself before most schema statements, so a later rollback
// can't undo what came before. Creating or dropping a temporary table is the exception, which is
// why TEMPORARY has to be noticed.
void TestStatementShape::mysqlImplicitCommit_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("commits");
    QTest::newRow("create table") << "CREATE TABLE t (a INT)" << true;
    QTest::newRow("create temporary table") << "CREATE TEMPORARY TABLE t (a INT)" << false;
    QTest::newRow("alter") << "ALTER TABLE t ADD b INT" << true;
    // TRUNCATE commits too, although it isn't counted as a schema change, so changesSchema() alone
    // can't answer this.
    QTest::newRow("truncate") << "TRUNCATE t" << true;
    QTest::newRow("drop temporary") << "DROP TEMPORARY TABLE t" << false;
    QTest::newRow("grant") << "GRANT ALL ON *.* TO u" << true;
    QTest::newRow("insert") << "INSERT INTO t VALUES (1)" << false;
    QTest::newRow("select") << "SELECT 1" << false;
}

void TestStatementShape::mysqlImplicitCommit()
{
    QFETCH(QString, sql);
    QFETCH(bool, commits);
    // The lexer is fixed to MySQL because the question is only about that server, so this table
    // has no dialect column.
    QCOMPARE(StatementShape::of(SqlLexer(mysql), sql).commitsImplicitlyOnMySQL(), commits);
}

// begin opens a transaction, commit and rollback end it, and inside is for savepoint work that
// leaves it open. Any other statement gives none.
void TestStatementShape::transactionVerbs_data()
{
    using Verb = StatementShape::TransactionVerb;
    QTest::addColumn<DatabaseKind>("dialect");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<Verb>("verb");
    QTest::newRow("begin") << postgresql << "BEGIN" << Verb::begin;
    QTest::newRow("begin isolation") << postgresql << "BEGIN ISOLATION LEVEL SERIALIZABLE" << Verb::begin;
    QTest::newRow("start transaction") << mysql << "START TRANSACTION READ ONLY" << Verb::begin;
    // Keywords are recognised in lower case as well.
    QTest::newRow("sqlite begin") << sqlite << "begin immediate" << Verb::begin;
    QTest::newRow("commit") << postgresql << "COMMIT" << Verb::commit;
    QTest::newRow("commit work") << mysql << "COMMIT WORK" << Verb::commit;
    // END is another word for COMMIT here, as ABORT is for ROLLBACK further down.
    QTest::newRow("end") << sqlite << "END TRANSACTION" << Verb::commit;
    QTest::newRow("rollback") << mysql << "ROLLBACK" << Verb::rollback;
    QTest::newRow("rollback work") << mysql << "ROLLBACK WORK" << Verb::rollback;
    QTest::newRow("abort") << postgresql << "ABORT" << Verb::rollback;
    // Going back to a savepoint doesn't end the transaction. Taking this for a plain rollback
    // would make a caller think that it was over.
    QTest::newRow("rollback to") << postgresql << "ROLLBACK TO SAVEPOINT s" << Verb::inside;
    // TO comes only after the optional TRANSACTION, so looking at the second word alone is not
    // enough.
    QTest::newRow("rollback transaction to") << sqlite << "ROLLBACK TRANSACTION TO s" << Verb::inside;
    QTest::newRow("savepoint") << sqlite << "SAVEPOINT s" << Verb::inside;
    QTest::newRow("release") << postgresql << "RELEASE SAVEPOINT s" << Verb::inside;
    QTest::newRow("comment before") << postgresql << "/* done */ COMMIT" << Verb::commit;
    // COMMIT is only text in a string here.
    QTest::newRow("not transaction control") << postgresql << "SELECT 'COMMIT'" << Verb::none;
    // BEGIN and END belong to the quoted body of the block and don't control a transaction of the
    // session.
    QTest::newRow("block") << postgresql << "DO $$BEGIN PERFORM 1; END$$" << Verb::none;
}

void TestStatementShape::transactionVerbs()
{
    QFETCH(DatabaseKind, dialect);
    QFETCH(QString, sql);
    // The type is spelled out in full because the short name Verb exists only inside
    // transactionVerbs_data.
    QFETCH(StatementShape::TransactionVerb, verb);
    QCOMPARE(StatementShape::of(SqlLexer(dialect), sql).transactionVerb, verb);
}

// Lexing and classifying need no event loop, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestStatementShape)
#include "tst_statementshape.moc"
