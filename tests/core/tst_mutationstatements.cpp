/*
 * Checks how staged row edits become SQL and how a driver's default code runs that SQL.
 * mutationStatements turns PendingChange objects into MutationStatement texts, using the table's
 * columns for keys and order; applyMutations runs them between BEGIN and COMMIT, or ROLLBACK on
 * failure, and hands back the rows read for the journal. dryRun takes one typed statement through
 * the same kind of transaction but ends it with ROLLBACK. No database takes part: two fake drivers
 * log the SQL they are sent and return prepared answers, so the tests compare texts and their
 * order.
 */
#include "core/databasedriver.h"
#include "core/databaseerror.h"
#include "core/dataeditingerror.h"
#include "support/errorof.h"
#include "support/stubdriver.h"

#include <QTest>

#include <functional>
#include <limits>

using namespace Tabulon;
using Tabulon::Testing::errorOf;

namespace {

// Records every execute() and answers with the affected-row counts it is given; a text listed in
// `failing` fails like a database error.
class RecordingDriver final : public Tabulon::Testing::StubDriver {
public:
    QStringList executed;
    QList<qint64> affected; // consumed by the change statements, in order
    QStringList failing;

    qint64 execute(const QString& sql) override
    {
        // Logged before the failure check, so a statement that throws is still in the list. The
        // expected lists rely on this, for example the one where BEGIN itself fails.
        executed << sql;
        if (failing.contains(sql))
            throw DatabaseError::queryFailed(QStringLiteral("failed: ") + sql);
        // These return before a count is taken, so `affected` lines up with the change statements
        // alone.
        if (sql == QLatin1String("BEGIN") || sql == QLatin1String("COMMIT") ||
            sql == QLatin1String("ROLLBACK"))
            return 0;
        // With no counts left the answer is 1, which is what an update or a deletion must report
        // to pass.
        return affected.isEmpty() ? 1 : affected.takeFirst();
    }
};

// A dialect that returns the rows a statement changed, and answers every query() with one row whose
// first column holds the query's text.
class ReturningDriver final : public Tabulon::Testing::StubDriver {
public:
    bool returns = true;
    // query() and execute() share this one log, so a test can see how reads and changes are
    // ordered among each other.
    QStringList ran;
    QStringList failing;

    // The kind is ignored: this dialect returns rows for updates, inserts and deletions alike, or
    // for none of them.
    bool returnsChangedRows(MutationStatement::Kind) const override { return returns; }
    ResultSet query(const QString& sql, std::optional<qint64>) override
    {
        ran << sql;
        if (failing.contains(sql))
            throw DatabaseError::queryFailed(QStringLiteral("failed: ") + sql);
        ResultSetBuilder builder({ColumnInfo{QStringLiteral("sql"), QString(), false, true}});
        builder.beginRow();
        // The answer repeats its own SQL, so a test can tell which statement a result came from.
        builder.setValue(0, DBValue::text(sql));
        return builder.finish();
    }
    qint64 execute(const QString& sql) override
    {
        ran << sql;
        if (failing.contains(sql))
            throw DatabaseError::queryFailed(QStringLiteral("failed: ") + sql);
        return 1;
    }
};

const TableRef people{QStringLiteral("main"), QStringLiteral("people")};
// The third field marks the primary key, here id alone; WHERE clauses are built from it. The order
// of the list matters too, since it sets the order of the columns in an INSERT.
const QList<ColumnInfo> peopleColumns{
    {QStringLiteral("id"), QStringLiteral("INTEGER"), true, false},
    {QStringLiteral("name"), QStringLiteral("TEXT"), false, true},
    {QStringLiteral("note"), QStringLiteral("TEXT"), false, true},
};

} // namespace

class TestMutationStatements : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void literals_data();
    void literals();
    void statementsForEachKind();
    void compositeKeysJoinWithAnd();
    void generationFailures();
    void dataEditingErrorTexts();
    void defaultApplyCommits();
    void defaultApplyRollsBack_data();
    void defaultApplyRollsBack();
    void pendingChangeEquality();
    void journaledStatementsReadTheirRows_data();
    void journaledStatementsReadTheirRows();
    void deletionChecksWhatWasSeen();
    void defaultApplyReturnsWhatEachStatementRead();
    void journalReadsAreBounded();
    void dryRunStatement_data();
    void dryRunStatement();
    void defaultDryRunAlwaysRollsBack_data();
    void defaultDryRunAlwaysRollsBack();
};

// Each value has one expected text per dialect. MySQL needs two, because its NO_BACKSLASH_ESCAPES
// mode decides whether a backslash inside quotes is an escape or an ordinary character.
void TestMutationStatements::literals_data()
{
    const double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<DBValue>("value");
    QTest::addColumn<QString>("sqlite");
    QTest::addColumn<QString>("mysql");
    QTest::addColumn<QString>("mysqlNoBackslashEscapes");
    QTest::addColumn<QString>("postgresql");
    QTest::newRow("null") << DBValue::null() << "NULL"
                          << "NULL"
                          << "NULL"
                          << "NULL";
    QTest::newRow("integer") << DBValue::integer(-42) << "-42"
                             << "-42"
                             << "-42"
                             << "-42";
    // PostgreSQL reads an untyped literal as the column's own type: a real stays a real.
    QTest::newRow("two and a half") << DBValue::real(2.5) << "2.5"
                                    << "2.5"
                                    << "2.5"
                                    << "'2.5'";
    // The decimal point must stay, or a database would read 3 as an integer.
    QTest::newRow("whole double") << DBValue::real(3.0) << "3.0"
                                  << "3.0"
                                  << "3.0"
                                  << "'3.0'";
    // Minus zero is not less than zero, so a sign taken from a comparison would be lost.
    QTest::newRow("negative zero keeps its sign") << DBValue::real(-0.0) << "-0.0"
                                                  << "-0.0"
                                                  << "-0.0"
                                                  << "'-0.0'";
    // SQLite reads 9e999 as infinity; NaN has no value there (SQLite stores it as NULL).
    QTest::newRow("infinity") << DBValue::real(inf) << "9e999"
                              << "inf"
                              << "inf"
                              << "'Infinity'";
    QTest::newRow("minus infinity") << DBValue::real(-inf) << "-9e999"
                                    << "-inf"
                                    << "-inf"
                                    << "'-Infinity'";
    QTest::newRow("NaN") << DBValue::real(std::nan("")) << "NULL"
                         << "nan"
                         << "nan"
                         << "'NaN'";
    // A NUL inside quotes is not reliable in SQL text, so SQLite and MySQL get the bytes in
    // hexadecimal: a, NUL and b become 61, 00 and 62. The cast and the _utf8mb4 prefix make the
    // result text again, not a blob.
    QTest::newRow("text with a NUL") << DBValue::text(QStringLiteral("a\u0000b")) << "CAST(X'610062' AS TEXT)"
                                     << "_utf8mb4 X'610062'"
                                     << "_utf8mb4 X'610062'"
                                     << "E'a\\x00b'";
    // Bytes that are not UTF-8, as a SQL_ASCII database hands them out, beside a backslash and a quote.
    QTest::newRow("text with raw bytes")
        << DBValue::text(textFromBytes("\xff\\'\xc3\xa9", 5)) << "CAST(X'ff5c27c3a9' AS TEXT)"
        << "_utf8mb4 X'ff5c27c3a9'"
        << "_utf8mb4 X'ff5c27c3a9'"
        << "E'\\xff\\\\''\\xc3\\xa9'";
    QTest::newRow("text with apostrophe") << DBValue::text(QStringLiteral("O'Brien")) << "'O''Brien'"
                                          << "'O''Brien'"
                                          << "'O''Brien'"
                                          << "'O''Brien'";
    // Only MySQL in its usual mode needs the backslash doubled: left single, the \t in C:\temp
    // would be read as a tab. Doubling it for the others would store two backslashes.
    QTest::newRow("text with backslash") << DBValue::text(QStringLiteral("C:\\temp")) << "'C:\\temp'"
                                         << "'C:\\\\temp'"
                                         << "'C:\\temp'"
                                         << "'C:\\temp'";
    // Escaping just the apostrophe would give MySQL '\''' here. It would read \' as one apostrophe
    // and '' as another, and the string would never be closed.
    QTest::newRow("backslash before apostrophe") << DBValue::text(QStringLiteral("\\'")) << "'\\'''"
                                                 << "'\\\\'''"
                                                 << "'\\'''"
                                                 << "'\\'''";
    // A value of unknown type is quoted like text, so its apostrophes are doubled as well.
    QTest::newRow("unknown as text") << DBValue::unknown(QStringLiteral("a'b")) << "'a''b'"
                                     << "'a''b'"
                                     << "'a''b'"
                                     << "'a''b'";
    // The size is given because the first byte is a NUL, at which a plain C string would end. In
    // the PostgreSQL form the E string turns the two backslashes into one, and bytea then reads
    // \x00ff.
    QTest::newRow("blob") << DBValue::blob(QByteArray("\x00\xff", 2)) << "X'00ff'"
                          << "0x00ff"
                          << "0x00ff"
                          << "E'\\\\x00ff'::bytea";
    // MySQL takes 0x as a number's prefix only with digits after it, so an empty blob is written
    // X'' there.
    QTest::newRow("empty blob") << DBValue::blob(QByteArray()) << "X''"
                                << "X''"
                                << "X''"
                                << "E'\\\\x'::bytea";
}

void TestMutationStatements::literals()
{
    QFETCH(DBValue, value);
    QFETCH(QString, sqlite);
    QFETCH(QString, mysql);
    QFETCH(QString, mysqlNoBackslashEscapes);
    QFETCH(QString, postgresql);
    // The stub doesn't override the literals, so it must give the same SQLite form as the free
    // function on the next line.
    QCOMPARE(RecordingDriver().mutationLiteral(value), sqlite);
    QCOMPARE(defaultMutationLiteral(value), sqlite);
    // The flag says whether the server treats a backslash as an escape.
    QCOMPARE(mysqlMutationLiteral(value, true), mysql);
    QCOMPARE(mysqlMutationLiteral(value, false), mysqlNoBackslashEscapes);
    QCOMPARE(postgresqlMutationLiteral(value), postgresql);
}

void TestMutationStatements::statementsForEachKind()
{
    RecordingDriver driver;
    // not_a_column is not among the table's columns, so it is left out of the UPDATE without an
    // error. The insert without values still gives a statement, which leaves every column to its
    // default.
    const auto statements = driver.mutationStatements(
        {
            PendingChange::update({{QStringLiteral("id"), DBValue::integer(7)}},
                                  {{QStringLiteral("name"), DBValue::text(QStringLiteral("O'Neil"))},
                                   {QStringLiteral("not_a_column"), DBValue::integer(1)}}),
            PendingChange::insert(
                {{QStringLiteral("note"), DBValue::null()}, {QStringLiteral("id"), DBValue::integer(8)}}),
            PendingChange::insert({}),
            PendingChange::deletion({{QStringLiteral("id"), DBValue::integer(9)}}),
        },
        people, peopleColumns);
    const QList<MutationStatement> expected{
        {QStringLiteral("UPDATE \"main\".\"people\" SET \"name\" = 'O''Neil' WHERE \"id\" = 7"),
         MutationStatement::Kind::update},
        // Insert columns follow the table's order, not the map's.
        {QStringLiteral("INSERT INTO \"main\".\"people\" (\"id\", \"note\") VALUES (8, NULL)"),
         MutationStatement::Kind::insert},
        {QStringLiteral("INSERT INTO \"main\".\"people\" () VALUES ()"), MutationStatement::Kind::insert},
        {QStringLiteral("DELETE FROM \"main\".\"people\" WHERE \"id\" = 9"),
         MutationStatement::Kind::deletion},
    };
    // The statements come back in the order of the changes, one for each.
    QCOMPARE(statements, expected);
}

void TestMutationStatements::compositeKeysJoinWithAnd()
{
    // The key columns stand apart and b comes before a, so the test can tell table order from the
    // map's order: the WHERE clause must name b first. The quote in the table name t"q must be
    // doubled as well.
    const QList<ColumnInfo> columns{
        {QStringLiteral("b"), QString(), true, false},
        {QStringLiteral("v"), QString(), false, true},
        {QStringLiteral("a"), QString(), true, false},
    };
    const auto statements = RecordingDriver().mutationStatements(
        {PendingChange::deletion(
            {{QStringLiteral("a"), DBValue::integer(1)}, {QStringLiteral("b"), DBValue::integer(2)}})},
        TableRef{QStringLiteral("s"), QStringLiteral("t\"q")}, columns);
    QCOMPARE(statements.first().sql,
             QStringLiteral("DELETE FROM \"s\".\"t\"\"q\" WHERE \"b\" = 2 AND \"a\" = 1"));
}

void TestMutationStatements::generationFailures()
{
    RecordingDriver driver;
    // No column is marked as a key here, so no row of such a table could be named in a WHERE
    // clause.
    const QList<ColumnInfo> noKey{{QStringLiteral("x"), QString(), false, true}};
    // Even a list holding only inserts is refused for a table without a key.
    QCOMPARE(errorOf<DataEditingError>([&] {
                 driver.mutationStatements(
                     {PendingChange::insert({{QStringLiteral("x"), DBValue::integer(1)}})}, people, noKey);
             }).description(),
             QStringLiteral("Tables without a primary key are read-only."));
    // The deletion has no key value. It makes the whole list fail, although the insert before it
    // could have been generated.
    QCOMPARE(errorOf<DataEditingError>([&] {
                 driver.mutationStatements({PendingChange::insert({}), PendingChange::deletion({})}, people,
                                           peopleColumns);
             }).description(),
             QStringLiteral("Primary-key value for id is missing."));
    // A NULL key names no row (SQLite lets some keys hold NULL): no statement rather than one that
    // matches nothing.
    QCOMPARE(errorOf<DataEditingError>([&] {
                 driver.mutationStatements(
                     {PendingChange::deletion({{QStringLiteral("id"), DBValue::null()}})}, people,
                     peopleColumns);
             }).description(),
             DataEditingError::rowsWithNullKeyAreReadOnly);
    // Generating only builds text, so a list that is refused has sent nothing to execute().
    QVERIFY(driver.executed.isEmpty());
}

void TestMutationStatements::dataEditingErrorTexts()
{
    QCOMPARE(DataEditingError::invalidValue(QStringLiteral("age"), QStringLiteral("integer")).description(),
             QStringLiteral("age requires a valid integer value."));
    // The expected count comes first and the reported one second.
    QCOMPARE(
        DataEditingError::affectedRows(1, 0).description(),
        QStringLiteral("Expected 1 affected row, but the database reported 0. The batch was rolled back."));
    QCOMPARE(DataEditingError::readOnly(QStringLiteral("Views are read-only.")).description(),
             QStringLiteral("Views are read-only."));
}

void TestMutationStatements::defaultApplyCommits()
{
    RecordingDriver driver;
    // The 0 and the 2 go to the inserts and the 1 to UPDATE c. Were inserts held to one row, the
    // batch would stop at INSERT a.
    driver.affected = {0, 2, 1}; // inserts are not checked
    driver.applyMutations({{QStringLiteral("INSERT a"), MutationStatement::Kind::insert},
                           {QStringLiteral("INSERT b"), MutationStatement::Kind::insert},
                           {QStringLiteral("UPDATE c"), MutationStatement::Kind::update}});
    QCOMPARE(driver.executed, (QStringList{"BEGIN", "INSERT a", "INSERT b", "UPDATE c", "COMMIT"}));

    // An empty batch still opens and commits a transaction.
    RecordingDriver empty;
    empty.applyMutations({});
    QCOMPARE(empty.executed, (QStringList{"BEGIN", "COMMIT"}));
}

// The batch is UPDATE a, then DELETE b, in all rows. An empty `affected` means each of them
// reports one row, so only the statements named in `failing` go wrong.
void TestMutationStatements::defaultApplyRollsBack_data()
{
    QTest::addColumn<QList<qint64>>("affected");
    QTest::addColumn<QStringList>("failing");
    QTest::addColumn<QStringList>("executed");
    QTest::addColumn<QString>("error");
    // UPDATE a takes the 1 and passes, DELETE b takes the 0. The update had already run by then,
    // so it must be rolled back with the rest.
    QTest::newRow("update matching no row")
        << QList<qint64>{1, 0} << QStringList{} << QStringList{"BEGIN", "UPDATE a", "DELETE b", "ROLLBACK"}
        << "Expected 1 affected row, but the database reported 0. The batch was rolled back.";
    // The 2 goes to UPDATE a, the first statement, and DELETE b is never sent.
    QTest::newRow("delete matching two rows")
        << QList<qint64>{2} << QStringList{} << QStringList{"BEGIN", "UPDATE a", "ROLLBACK"}
        << "Expected 1 affected row, but the database reported 2. The batch was rolled back.";
    QTest::newRow("statement fails") << QList<qint64>{} << QStringList{"DELETE b"}
                                     << QStringList{"BEGIN", "UPDATE a", "DELETE b", "ROLLBACK"}
                                     << "failed: DELETE b";
    // A failed COMMIT may leave the transaction open, so ROLLBACK follows it too.
    QTest::newRow("commit fails") << QList<qint64>{} << QStringList{"COMMIT"}
                                  << QStringList{"BEGIN", "UPDATE a", "DELETE b", "COMMIT", "ROLLBACK"}
                                  << "failed: COMMIT";
    // The user must see why the batch failed, so the second error must not replace the first.
    QTest::newRow("rollback failure is ignored")
        << QList<qint64>{} << QStringList{"DELETE b", "ROLLBACK"}
        << QStringList{"BEGIN", "UPDATE a", "DELETE b", "ROLLBACK"} << "failed: DELETE b";
    // No transaction was opened, so there is nothing to roll back and no ROLLBACK is sent.
    QTest::newRow("begin fails: nothing else runs")
        << QList<qint64>{} << QStringList{"BEGIN"} << QStringList{"BEGIN"} << "failed: BEGIN";
}

void TestMutationStatements::defaultApplyRollsBack()
{
    QFETCH(QList<qint64>, affected);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, executed);
    QFETCH(QString, error);
    RecordingDriver driver;
    driver.affected = affected;
    driver.failing = failing;
    // Stays empty if nothing is thrown. That fails the comparison below, since all rows expect a
    // text.
    QString caught;
    // A wrong count raises a DataEditingError and a failed statement a DatabaseError; both are
    // caught here through their common base.
    try {
        driver.applyMutations({{QStringLiteral("UPDATE a"), MutationStatement::Kind::update},
                               {QStringLiteral("DELETE b"), MutationStatement::Kind::deletion}});
    } catch (const UserFacingError& failure) {
        caught = failure.description();
    }
    QCOMPARE(caught, error);
    QCOMPARE(driver.executed, executed);
}

void TestMutationStatements::pendingChangeEquality()
{
    // The id belongs to a change's identity. It is given here because a change made without one
    // gets its own, and two changes with the same contents would then differ.
    const QUuid id = QUuid::createUuid();
    const ValueMap key{{QStringLiteral("id"), DBValue::integer(1)}};
    const ValueMap values{{QStringLiteral("name"), DBValue::text(QStringLiteral("a"))}};
    QCOMPARE(PendingChange::update(key, values, id), PendingChange::update(key, values, id));
    // Equal changes must hash alike, or a QSet or QHash could hold the same change twice.
    QCOMPARE(qHash(PendingChange::update(key, values, id)), qHash(PendingChange::update(key, values, id)));
    QVERIFY(PendingChange::update(key, values, id) != PendingChange::update(key, values));
    QVERIFY(PendingChange::deletion(key, id) != PendingChange::update(key, {}, id));
    // withValues gives a copy with other values but the same id and key, so an edited change is
    // still recognised as the one that was staged.
    const PendingChange edited = PendingChange::update(key, values, id).withValues({});
    QCOMPARE(edited.id(), id);
    QVERIFY(edited.values().isEmpty());
    QCOMPARE(edited.originalKey(), key);
}

void TestMutationStatements::journaledStatementsReadTheirRows_data()
{
    QTest::addColumn<bool>("returning");
    QTest::addColumn<QList<MutationStatement>>("expected");
    // The state before an update is read under the old key, 7, because the row is found there
    // until the statement has run.
    const QString before = QStringLiteral("SELECT * FROM \"main\".\"people\" WHERE \"id\" = 7");
    // The update's edit of the key moves the row: it is read after under its new key.
    const MutationStatement update{
        QStringLiteral("UPDATE \"main\".\"people\" SET \"id\" = 70, \"name\" = 'x' WHERE \"id\" = 7 AND "
                       "\"name\" IS 'seen'"),
        MutationStatement::Kind::update, true};
    // This insert names no id. The database chooses one, and the statement's text does not show
    // which.
    const MutationStatement insert{QStringLiteral("INSERT INTO \"main\".\"people\" (\"name\") VALUES ('n')"),
                                   MutationStatement::Kind::insert};
    const MutationStatement keyedInsert{
        QStringLiteral("INSERT INTO \"main\".\"people\" (\"id\", \"name\") VALUES (8, 'k')"),
        MutationStatement::Kind::insert};
    const MutationStatement deletion{QStringLiteral("DELETE FROM \"main\".\"people\" WHERE \"id\" = 9"),
                                     MutationStatement::Kind::deletion};

    // Without RETURNING: reads around each statement; a new row without its key can't be found again.
    QList<MutationStatement> plain{update, insert, keyedInsert, deletion};
    // The update is read on both sides, first as id 7 and then as id 70. An insert has no earlier
    // state and a deletion no later one, so they get one read at most; plain[1], the insert
    // without a key, gets none.
    plain[0].readBefore = before;
    plain[0].readAfter = QStringLiteral("SELECT * FROM \"main\".\"people\" WHERE \"id\" = 70");
    plain[2].readAfter = QStringLiteral("SELECT * FROM \"main\".\"people\" WHERE \"id\" = 8");
    plain[3].readBefore = QStringLiteral("SELECT * FROM \"main\".\"people\" WHERE \"id\" = 9");
    QTest::newRow("reads around the statements") << false << plain;

    // With RETURNING, even the insert without a key gives its row back. The later reads fall away
    // and so does the one before the deletion, as the statement itself returns that row.
    QList<MutationStatement> returning{update, insert, keyedInsert, deletion};
    for (MutationStatement& statement : returning) {
        statement.sql += QStringLiteral(" RETURNING *");
        statement.returnsRows = true;
    }
    returning[0].readBefore = before; // RETURNING gives only the row after an update
    QTest::newRow("RETURNING where the dialect has it") << true << returning;
}

void TestMutationStatements::journaledStatementsReadTheirRows()
{
    QFETCH(bool, returning);
    QFETCH(QList<MutationStatement>, expected);
    ReturningDriver driver;
    driver.returns = returning;
    // The same four changes serve both rows of the table. The values given to withReadValues are
    // those the user saw; they join the WHERE clause, so the update finds no row if someone has
    // changed the name since.
    const QList<PendingChange> changes{
        PendingChange::update({{QStringLiteral("id"), DBValue::integer(7)}},
                              {{QStringLiteral("id"), DBValue::integer(70)},
                               {QStringLiteral("name"), DBValue::text(QStringLiteral("x"))}})
            .withReadValues({{QStringLiteral("name"), DBValue::text(QStringLiteral("seen"))}}),
        PendingChange::insert({{QStringLiteral("name"), DBValue::text(QStringLiteral("n"))}}),
        PendingChange::insert(
            {{QStringLiteral("id"), DBValue::integer(8)}, {QStringLiteral("name"), DBValue::text(QStringLiteral("k"))}}),
        PendingChange::deletion({{QStringLiteral("id"), DBValue::integer(9)}}),
    };
    // The last argument switches the journal on, and the loop below leaves it at its default.
    QCOMPARE(driver.mutationStatements(changes, people, peopleColumns, true), expected);
    // Unjournaled, nothing is read and nothing returned.
    for (const MutationStatement& statement : driver.mutationStatements(changes, people, peopleColumns)) {
        QVERIFY(statement.readBefore.isEmpty() && statement.readAfter.isEmpty() && !statement.returnsRows);
        QVERIFY(!statement.sql.contains(QLatin1String("RETURNING")));
    }
}

void TestMutationStatements::deletionChecksWhatWasSeen()
{
    // The key is among the seen values too, so it appears twice in the clause, once with = and
    // once with IS. IS is needed for the note: in SQL, "note" = NULL is never true, and the
    // deletion would find no row even if nothing had changed.
    const PendingChange change =
        PendingChange::deletion({{QStringLiteral("id"), DBValue::integer(9)}})
            .withReadValues({{QStringLiteral("id"), DBValue::integer(9)},
                             {QStringLiteral("name"), DBValue::text(QStringLiteral("it's"))},
                             {QStringLiteral("note"), DBValue::null()}});
    const QList<MutationStatement> statements = RecordingDriver().mutationStatements({change}, people, peopleColumns);
    QCOMPARE(statements.size(), 1);
    QCOMPARE(statements.first().sql,
             QStringLiteral("DELETE FROM \"main\".\"people\" WHERE \"id\" = 9 AND \"id\" IS 9 AND \"name\" IS "
                            "'it''s' AND \"note\" IS NULL"));
    // The flag changes what a count of 0 means. An unchecked statement reports that one row was
    // expected, while a checked one can say that the row was changed in the meantime.
    QVERIFY(statements.first().checksReadValues);
    // A checked deletion that finds no row says the row changed.
    QCOMPARE(unexpectedAffectedRows(statements.first(), 0).kind(), DataEditingError::Kind::rowChanged);
}

void TestMutationStatements::defaultApplyReturnsWhatEachStatementRead()
{
    ReturningDriver driver;
    // The statements are built by hand, so this test covers running them and not how they are
    // generated. The update uses a read before it and its own returned row, the deletion just its
    // returned row, and the insert a read after it.
    MutationStatement update{QStringLiteral("UPDATE u RETURNING *"), MutationStatement::Kind::update};
    update.readBefore = QStringLiteral("SELECT before");
    update.returnsRows = true;
    MutationStatement deletion{QStringLiteral("DELETE d RETURNING *"), MutationStatement::Kind::deletion};
    deletion.returnsRows = true;
    MutationStatement insert{QStringLiteral("INSERT i"), MutationStatement::Kind::insert};
    insert.readAfter = QStringLiteral("SELECT after");
    const QList<MutationReads> reads = driver.applyMutations({update, deletion, insert});
    // The reads sit inside the transaction, next to their statement, so they see the row just
    // before and just after that change. An execute() for a statement with returnsRows would lose
    // the row, so those go through query().
    QCOMPARE(driver.ran, (QStringList{"BEGIN", "SELECT before", "UPDATE u RETURNING *", "DELETE d RETURNING *",
                                      "INSERT i", "SELECT after", "COMMIT"}));
    // There is one entry per statement, in the same order, even where a side was not read.
    QCOMPARE(reads.size(), 3);
    // Gives the SQL that filled a result, or "none" for a side without a row, so each check below
    // shows which statement ended up on which side.
    const auto text = [](const ResultSet& rows) {
        return rows.rowCount() == 1 ? rows.value(0, 0)->description() : QStringLiteral("none");
    };
    QCOMPARE(text(reads[0].before), QStringLiteral("SELECT before"));
    // An update returns the row as it is afterwards, so its result belongs to the after side.
    QCOMPARE(text(reads[0].after), QStringLiteral("UPDATE u RETURNING *"));
    // A deletion's returned row is the row as it was.
    QCOMPARE(text(reads[1].before), QStringLiteral("DELETE d RETURNING *"));
    QCOMPARE(text(reads[1].after), QStringLiteral("none"));
    QCOMPARE(text(reads[2].before), QStringLiteral("none"));
    QCOMPARE(text(reads[2].after), QStringLiteral("SELECT after"));
}

void TestMutationStatements::journalReadsAreBounded()
{
    // Makes a result of one row whose size is set almost wholly by the blob, so the test can steer
    // how much of the bound it uses.
    const auto rowOf = [](qsizetype bytes) {
        ResultSetBuilder builder({ColumnInfo{QStringLiteral("photo"), QString(), false, true}});
        builder.beginRow();
        builder.setValue(0, DBValue::blob(QByteArray(bytes, 'x')));
        return builder.finish();
    };
    QList<MutationReads> journal;
    // The running total is passed to each call, so the bound covers the whole batch and not a
    // single statement.
    qint64 kept = 0;
    // Two such rows fit and the third goes past the bound. The first is given as a before side and
    // the second as an after side, since both count.
    const qsizetype third = largestJournalBytes / 3;
    keepMutationReads(journal, {rowOf(third), ResultSet()}, kept);
    keepMutationReads(journal, {ResultSet(), rowOf(third)}, kept);
    QCOMPARE(journal.size(), 2);
    QVERIFY(!journal[1].dropped);
    QCOMPARE(journal[1].after.rowCount(), 1);
    // Past the bound nothing more is kept, however small.
    keepMutationReads(journal, {rowOf(third), ResultSet()}, kept);
    // One byte would be a small addition, but a journal with a gap followed by more rows would be
    // misleading, so this is dropped too.
    keepMutationReads(journal, {rowOf(1), ResultSet()}, kept);
    // Dropped entries keep their place with empty results, so entry n still belongs to statement
    // n.
    QCOMPARE(journal.size(), 4);
    QVERIFY(journal[2].dropped && journal[3].dropped);
    QCOMPARE(journal[2].before.rowCount() + journal[3].before.rowCount(), 0);
}

// A preview may run one insert, update or deletion and nothing else. An empty `sent` stands for a
// refusal, and the test then does not look at `returnsRows`.
void TestMutationStatements::dryRunStatement_data()
{
    QTest::addColumn<bool>("returning");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("sent"); // empty: refused
    QTest::addColumn<bool>("returnsRows");
    // The semicolon and the comment must go before RETURNING * is added. Behind "-- why" it would
    // be part of the comment and have no effect.
    QTest::newRow("update gets RETURNING *") << true << "UPDATE t SET a = 1 WHERE b = 2;  -- why"
                                             << "UPDATE t SET a = 1 WHERE b = 2 RETURNING *" << true;
    QTest::newRow("its own RETURNING list stays")
        << true << "DELETE FROM t RETURNING id" << "DELETE FROM t RETURNING id" << true;
    // Whether rows come back depends on the statement as well as the dialect, and the keyword is
    // found in lower case too.
    QTest::newRow("own RETURNING even where the dialect has none")
        << false << "insert into t values (1) returning *" << "insert into t values (1) returning *" << true;
    QTest::newRow("no RETURNING in the dialect")
        << false << "INSERT INTO t VALUES (1)" << "INSERT INTO t VALUES (1)" << false;
    // The comment in front is cut off so the verb can be seen, and the semicolon inside the quotes
    // does not end the statement.
    QTest::newRow("a comment hides nothing") << true << "/* x */ DELETE FROM t WHERE a = ';'"
                                             << "DELETE FROM t WHERE a = ';' RETURNING *" << true;
    // The second statement would commit the deletion before the preview could roll it back.
    QTest::newRow("two statements") << true << "DELETE FROM t; COMMIT" << "" << false;
    QTest::newRow("a read") << true << "SELECT * FROM t" << "" << false;
    // MySQL commits on its own when it runs a DROP, so a ROLLBACK after it would bring nothing
    // back.
    QTest::newRow("a drop") << true << "DROP TABLE t" << "" << false;
    QTest::newRow("a commit") << true << "COMMIT" << "" << false;
    QTest::newRow("nothing") << true << "  -- only a comment" << "" << false;
    // PostgreSQL really runs a statement under EXPLAIN ANALYZE, so this is no harmless read, and
    // it is refused.
    QTest::newRow("explain analyze") << true << "EXPLAIN ANALYZE DELETE FROM t" << "" << false;
}

void TestMutationStatements::dryRunStatement()
{
    QFETCH(bool, returning);
    QFETCH(QString, statement);
    QFETCH(QString, sent);
    QFETCH(bool, returnsRows);
    ReturningDriver driver;
    driver.returns = returning;
    bool returns = false;
    if (sent.isEmpty()) {
        // The namespace is needed: inside this class the plain name finds the test slot
        // dryRunStatement(), which hides the free function.
        const DatabaseError error = errorOf<DatabaseError>([&] { Tabulon::dryRunStatement(driver, statement, returns); });
        QCOMPARE(error.kind(), DatabaseError::Kind::queryFailed);
        QVERIFY(error.description().startsWith(QLatin1String("Preview Effect")));
        return;
    }
    // This call also sets `returns`, so the check on the next line has to come after it.
    QCOMPARE(Tabulon::dryRunStatement(driver, statement, returns), sent);
    QCOMPARE(returns, returnsRows);
}

void TestMutationStatements::defaultDryRunAlwaysRollsBack_data()
{
    QTest::addColumn<bool>("returning");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QStringList>("ran");
    // The three rows are the ways a preview can go: rows from RETURNING, a bare count, and an
    // error. None of them may reach COMMIT.
    QTest::newRow("rows returned") << true << false
                                   << QStringList{"BEGIN", "UPDATE t SET a = 1 RETURNING *", "ROLLBACK"};
    QTest::newRow("a count") << false << false << QStringList{"BEGIN", "UPDATE t SET a = 1", "ROLLBACK"};
    QTest::newRow("a failure") << true << true
                               << QStringList{"BEGIN", "UPDATE t SET a = 1 RETURNING *", "ROLLBACK"};
}

void TestMutationStatements::defaultDryRunAlwaysRollsBack()
{
    QFETCH(bool, returning);
    QFETCH(bool, fails);
    QFETCH(QStringList, ran);
    ReturningDriver driver;
    driver.returns = returning;
    // `failing` is matched against the whole text, so it must name the statement as it is sent,
    // with RETURNING * added. That works because the failing row has `returning` set.
    if (fails)
        driver.failing << QStringLiteral("UPDATE t SET a = 1 RETURNING *");
    try {
        const DatabaseDriver::DryRun outcome = driver.dryRun(QStringLiteral("UPDATE t SET a = 1"), 10);
        // Getting here means dryRun did not throw, which is wrong for the failing row; the catch
        // below makes the opposite check.
        QVERIFY(!fails);
        // The count is 1 either way: query() answers with a single row, and execute() returns 1.
        QCOMPARE(outcome.changedRows, 1);
        QCOMPARE(outcome.rows.has_value(), returning);
    } catch (const DatabaseError& error) {
        QVERIFY2(fails, qPrintable(error.description()));
    }
    // Checked after both outcomes, so a preview that fails must have sent its ROLLBACK as well.
    QCOMPARE(driver.ran, ran);
    QVERIFY(!driver.ran.contains(QStringLiteral("COMMIT")));
}

QTEST_GUILESS_MAIN(TestMutationStatements)
#include "tst_mutationstatements.moc"
