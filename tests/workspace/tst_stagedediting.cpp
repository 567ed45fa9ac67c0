/*
 * Exercises the editing cycle of a table browser against real SQLite files: open a database,
 * select a table, stage edits, inserts and deletes, read the generated SQL preview, apply the
 * batch and check what landed in the file. Staging touches only the model's pending list, whose
 * preview is built on the session's worker, so tests call settle() before reading it. Applying
 * writes the list to the database, and fileContents() then checks the result through a separate
 * SQLite connection. Columns and rows come from whatever table is being browsed, so each test
 * awaits the open and the select before it looks them up. The data-driven tests cover how typed
 * text becomes a typed value and which stagings are refused.
 */
#include "core/dataeditingerror.h"
#include "support/awaittask.h"
#include "support/modelfixture.h"
#include "support/sqlitefixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Tabulon;
using Tabulon::Testing::awaitTask;
using Tabulon::Testing::makeSQLiteFile;
using Tabulon::Testing::ModelFixture;

namespace {

// Only id and name are filled, so note, score, flag and photo start as NULL; the previews that
// expect "IS NULL" rely on this. The NOT NULL on name has no default, which lets a test make an
// insert fail in the database. The table without a key and the view are there for the read-only
// checks.
const char* const peopleSQL = "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT NOT NULL, note TEXT,"
                              " score REAL, flag BOOLEAN, photo BLOB);"
                              "INSERT INTO people (id, name) VALUES (1, 'ann'), (2, 'bob'), (3, 'cy');"
                              "CREATE TABLE nokey (x TEXT); INSERT INTO nokey VALUES ('a');"
                              "CREATE VIEW v AS SELECT * FROM people;";

// "main" is SQLite's name for the database file that was opened, which is why the expected
// statements address tables as "main"."people".
TableInfo table(const QString& name, TableInfo::Kind kind = TableInfo::Kind::table)
{
    return TableInfo{QStringLiteral("main"), name, kind};
}

// Searches the columns of the table being browsed, so that table has to be selected and loaded
// first. A wrong name aborts the whole test program through qFatal, which does not return; that is
// why no value follows it.
ColumnInfo columnNamed(const AppModel& model, const QString& name)
{
    for (const ColumnInfo& column : model.browsedTable().columns()) {
        if (column.name == name)
            return column;
    }
    qFatal("no such column");
}

// Looks only at the rows currently shown and takes the first column to be the id. The comparison
// is against an integer value, so the cell must hold an integer and not the same digits as text.
ResultRow rowWithId(const AppModel& model, qint64 id)
{
    for (qsizetype row = 0; row < model.shownResult().rows().rowCount(); ++row) {
        if (model.shownResult().rows().value(row, 0) == DBValue::integer(id))
            return model.shownResult().rows().row(row);
    }
    qFatal("no such row");
}

// Reads a whole table straight from the file, as "value|value|..." lines ordered by the first column.
QStringList fileContents(const QString& path, const QString& sql)
{
    // A connection of its own sees only committed data, so rows left in an unfinished transaction
    // by the model's connection would not show up here.
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr);
    QStringList rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList cells;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            // SQLite converts a value of another type to text on request, so integers arrive as
            // their digits. A null pointer stands for SQL NULL and is spelled "NULL", which a cell
            // holding that word as text would also produce.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            cells << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    // The statement has to go before the connection: sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Waits until the preview caught up with the pending list: a round trip through the session's serial
// worker comes back after every preview queued before it has landed.
void settle(const AppModel& model)
{
    // The schema list is thrown away; only its place in the queue matters. Without a session there
    // is no worker to wait for.
    if (const std::shared_ptr<ConnectionSession> session = model.connection().session())
        awaitTask(session->schemas());
}

} // namespace

// Qt Test runs each private slot as a test, except init() and the _data() slots. A _data() slot
// fills the rows for the test of the same name, which then runs once per row.
class TestStagedEditing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test run, including each data row, so each starts from a
    // fresh file and what one test applies cannot reach the next.
    void init();

    void parsedValue_data();
    void parsedValue();
    void shownTextTypedBackKeepsTheValue_data();
    void shownTextTypedBackKeepsTheValue();
    void readOnlyReasons();
    void refusedStaging_data();
    void refusedStaging();
    void keysThatCantBeMatchedAndGeneratedColumns();
    void editsOfOneRowMergeIntoOneUpdate();
    void invalidTextStagesNothing();
    void insertsAndDeletes();
    void previewIsDroppedWhenTheListChanged();
    void applyWritesTheFileAndReloads();
    void applyThatFailsLeavesEverythingAsItWas();
    void changesStagedDuringAnApplyAreKept();
    void unstagingIsRefusedWhileAnApplyRuns();
    void hostileNamesAndValuesTouchExactlyTheIntendedRow_data();
    void hostileNamesAndValuesTouchExactlyTheIntendedRow();
    void cellSelectionAndCopies();

private:
    // Held by pointer so that init() can swap in a new directory; replacing the old one deletes it
    // together with its files. It must outlive the model that has the file open.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Points into m_dir, so it is valid only until the next init().
    QString m_path;
};

void TestStagedEditing::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = makeSQLiteFile(*m_dir, QStringLiteral("people.sqlite"), peopleSQL);
}

void TestStagedEditing::parsedValue_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("nullable");
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<DBValue>>("value"); // absent: refused
    // Compared only when the text is refused; rows that carry a value leave it empty. The messages
    // begin with "c" because the test names its column that way, and they repeat the type as it
    // was declared, upper or lower case.
    QTest::addColumn<QString>("error");
    const std::optional<DBValue> refused;
    QTest::newRow("int 12a") << "INTEGER" << true << "12a" << refused << "c requires a valid INTEGER value.";
    // A leading plus sign is accepted and does not survive: the result is the integer 12, not the
    // text "+12".
    QTest::newRow("int +12") << "INTEGER" << true << "+12" << std::optional(DBValue::integer(12)) << "";
    // Spaces are not trimmed, so " 1" is no integer.
    QTest::newRow("int with space") << "INT" << true << " 1" << refused << "c requires a valid INT value.";
    // Past the signed range (an unsigned BIGINT): the digits, for the database to check.
    QTest::newRow("bigint past the signed range")
        << "BIGINT UNSIGNED" << true << "18446744073709551615"
        << std::optional(DBValue::text(QStringLiteral("18446744073709551615"))) << "";
    // A fraction is refused for an integer type, not rounded or cut to 1.
    QTest::newRow("int of digits and a dot")
        << "BIGINT" << true << "1.5" << refused << "c requires a valid BIGINT value.";
    QTest::newRow("real 1e3") << "REAL" << true << "1e3" << std::optional(DBValue::real(1000)) << "";
    // Refused because no shown value is passed here. When the cell already shows infinity, the
    // same text is accepted, as shownTextTypedBackKeepsTheValue() checks.
    QTest::newRow("real inf") << "REAL" << true << "inf" << refused << "c requires a valid REAL value.";
    QTest::newRow("double precision")
        << "double precision" << true << "-2.5" << std::optional(DBValue::real(-2.5)) << "";
    // Exact numbers keep every digit as typed.
    QTest::newRow("numeric past a double's range")
        << "NUMERIC" << true << "1e999" << std::optional(DBValue::text(QStringLiteral("1e999"))) << "";
    // A double carries about 17 significant digits, so this number would collapse to exactly 1 if
    // it passed through one. Keeping it as text leaves the last digit intact.
    QTest::newRow("decimal with thirty places")
        << "DECIMAL(65,30)" << true << "1.000000000000000000000000000001"
        << std::optional(DBValue::text(QStringLiteral("1.000000000000000000000000000001"))) << "";
    QTest::newRow("numeric word") << "numeric" << true << "abc" << refused
                                  << "c requires a valid numeric value.";
    // An accepted boolean word is kept as text with its capital letter, not turned into 1. The
    // next row shows that not every common word for true is accepted.
    QTest::newRow("bool True stays text")
        << "BOOLEAN" << true << "True" << std::optional(DBValue::text(QStringLiteral("True"))) << "";
    QTest::newRow("bool yes") << "BOOLEAN" << true << "yes" << refused << "c requires a valid BOOLEAN value.";
    // Even well-formed hex is refused: "00ff" gives the same error as "x" does for varbinary.
    QTest::newRow("blob") << "BLOB" << true << "00ff" << refused << "c requires a valid hex blob value.";
    QTest::newRow("varbinary") << "varbinary(16)" << true << "x" << refused
                               << "c requires a valid hex blob value.";
    // Integer types by name, not by the letters "int" inside another type's name.
    QTest::newRow("interval is not an integer")
        << "interval" << true << "3 days" << std::optional(DBValue::text(QStringLiteral("3 days"))) << "";
    QTest::newRow("int4range is not an integer")
        << "int4range" << true << "[1,5)" << std::optional(DBValue::text(QStringLiteral("[1,5)"))) << "";
    QTest::newRow("point is not an integer")
        << "point" << true << "(1,2)" << std::optional(DBValue::text(QStringLiteral("(1,2)"))) << "";
    // The length in parentheses does not keep the type from being read as an integer type, so "7"
    // becomes an integer and not text.
    QTest::newRow("int(11)") << "int(11)" << true << "7" << std::optional(DBValue::integer(7)) << "";
    // The refusal is the evidence here: "x" would have been accepted as text had this type not
    // been recognised as an integer type.
    QTest::newRow("unsigned big int")
        << "UNSIGNED BIG INT" << true << "x" << refused << "c requires a valid UNSIGNED BIG INT value.";
    QTest::newRow("int8") << "int8" << true << "-3" << std::optional(DBValue::integer(-3)) << "";
    // Typed text is text: NULL is set as a value ("Set to NULL"), never spelled.
    QTest::newRow("NULL is text") << "TEXT" << true << "NULL"
                                  << std::optional(DBValue::text(QStringLiteral("NULL"))) << "";
    QTest::newRow("null lower case is text")
        << "TEXT" << true << "null" << std::optional(DBValue::text(QStringLiteral("null"))) << "";
    QTest::newRow("JSON null is JSON text")
        << "jsonb" << true << "null" << std::optional(DBValue::text(QStringLiteral("null"))) << "";
    QTest::newRow("NULL in a nullable integer column")
        << "INTEGER" << true << "NULL" << refused << "c requires a valid INTEGER value.";
    // Gives the same message as in the nullable column above: the word fails because it is no
    // integer, whatever the column says about NULL.
    QTest::newRow("Null in a NOT NULL column")
        << "INTEGER" << false << "Null" << refused << "c requires a valid INTEGER value.";
    QTest::newRow("NULL for a blob") << "BLOB" << true << "NULL" << refused
                                     << "c requires a valid hex blob value.";
    // Emptying a text cell gives an empty text, which is a different value from NULL.
    QTest::newRow("empty text stays text")
        << "TEXT" << true << "" << std::optional(DBValue::text(QString())) << "";
    // With no declared type and no shown value there is nothing to check against, so the text is
    // taken whole, outer spaces included.
    QTest::newRow("untyped") << "" << true << " as typed "
                             << std::optional(DBValue::text(QStringLiteral(" as typed "))) << "";
}

void TestStagedEditing::parsedValue()
{
    QFETCH(QString, type);
    QFETCH(bool, nullable);
    QFETCH(QString, text);
    QFETCH(std::optional<DBValue>, value);
    QFETCH(QString, error);
    const ColumnInfo column{QStringLiteral("c"), type, false, nullable};
    // Either branch can fail the test. A text that should be refused but parses is caught by the
    // first check, and a text that should parse but throws is caught in the handler, which reports
    // the unexpected message.
    try {
        const DBValue parsed = AppModel::parsedValue(text, column);
        QVERIFY2(value.has_value(), "accepted a text that must be refused");
        QCOMPARE(parsed, *value);
    } catch (const DataEditingError& refusedError) {
        QVERIFY2(!value.has_value(), qPrintable(refusedError.description()));
        QCOMPARE(refusedError.description(), error);
    }
}

void TestStagedEditing::shownTextTypedBackKeepsTheValue_data()
{
    QTest::addColumn<QString>("type");
    // What the cell held before the edit. parsedValue() takes it as a third argument, and it
    // decides the result where the declared type alone does not.
    QTest::addColumn<DBValue>("shown");
    QTest::addColumn<QString>("text");
    QTest::addColumn<DBValue>("value");
    // Zero and negative zero compare equal, so this row needs the separate sign check in the test
    // to prove anything.
    const DBValue negativeZero = DBValue::real(-0.0);
    QTest::newRow("negative zero") << "REAL" << negativeZero << "-0" << negativeZero;
    // A column without a type takes its lead from the shown value: over an integer, "1" is parsed
    // as an integer. Compare the row where the shown value is the text "1" and the same input
    // stays text.
    QTest::newRow("integer in an untyped column") << "" << DBValue::integer(1) << "1" << DBValue::integer(1);
    QTest::newRow("another integer in an untyped column")
        << "" << DBValue::integer(1) << "2" << DBValue::integer(2);
    QTest::newRow("real in an untyped column") << "" << DBValue::real(2.5) << "3.5" << DBValue::real(3.5);
    QTest::newRow("digits that were text stay text")
        << "" << DBValue::text(QStringLiteral("1")) << "1" << DBValue::text(QStringLiteral("1"));
    // Three bytes: the letter a, 0xff, which is not valid UTF-8, and a zero byte. The length is
    // passed explicitly because a C string would end at the zero.
    const DBValue bytes = DBValue::text(textFromBytes("a\xff\0", 3));
    QTest::newRow("text with raw bytes") << "TEXT" << bytes << bytes.description() << bytes;
    // The typed text is the letter b, a backslash and "xff". Since the shown value held raw bytes,
    // the escape is read back as the single byte 0xff, giving two bytes in all.
    QTest::newRow("text with raw bytes, edited")
        << "TEXT" << bytes << "b\\xff" << DBValue::text(textFromBytes("b\xff", 2));
    // The same typed text as in the row above, but over ordinary text: it stays five characters,
    // so a backslash a user really means is not swallowed.
    QTest::newRow("escapes in ordinary text are text") << "TEXT" << DBValue::text(QStringLiteral("x"))
                                                       << "b\\xff" << DBValue::text(QStringLiteral("b\\xff"));
    QTest::newRow("infinity shown") << "REAL" << DBValue::real(qInf()) << "inf" << DBValue::real(qInf());
    QTest::newRow("timestamp text") << "timestamp with time zone"
                                    << DBValue::text(QStringLiteral("2024-01-01 00:00:00.5+00"))
                                    << "2024-01-01 00:00:00.5+00"
                                    << DBValue::text(QStringLiteral("2024-01-01 00:00:00.5+00"));
}

void TestStagedEditing::shownTextTypedBackKeepsTheValue()
{
    QFETCH(QString, type);
    QFETCH(DBValue, shown);
    QFETCH(QString, text);
    QFETCH(DBValue, value);
    const DBValue parsed =
        AppModel::parsedValue(text, ColumnInfo{QStringLiteral("c"), type, false, true}, shown);
    QCOMPARE(parsed, value);
    // The same storage class and bits, not merely an equal value.
    if (value.kind() == DBValue::Kind::Double)
        QCOMPARE(std::signbit(parsed.doubleValue()), std::signbit(value.doubleValue()));
}

void TestStagedEditing::keysThatCantBeMatchedAndGeneratedColumns()
{
    // SQLite computes twice from a, so the inserted row reads 1, 5, 10 and NULL. It is a second
    // file in the same directory, apart from the people database.
    const QString path = makeSQLiteFile(*m_dir, QStringLiteral("generated.sqlite"),
                                        "CREATE TABLE g (id INTEGER PRIMARY KEY, a INTEGER,"
                                        " twice INTEGER AS (a * 2), note TEXT);"
                                        "INSERT INTO g (id, a) VALUES (1, 5);");
    ModelFixture f;
    awaitTask(f->openSQLite(path));
    awaitTask(f->select(table(QStringLiteral("g"))));
    QVERIFY(!f->tableReadOnlyReason());
    const ResultRow row = f->shownResult().rows().row(0);
    // "3" is a valid integer, so the refusal comes from the column being generated and not from
    // the text.
    const Outcome generated =
        f->stageEdit(row, columnNamed(*f.model, QStringLiteral("twice")), QStringLiteral("3"));
    QVERIFY(generated.failed());
    QCOMPARE(generated.message,
             QStringLiteral("twice is a generated column: the database computes its values."));
    QCOMPARE(f->errorMessage(), generated.message);
    QVERIFY(f->stagedChanges().changes().isEmpty());
    // An insert treats a generated column differently from an edit: the value for twice is
    // silently left out and the rest is staged, so only id = 2 remains.
    f->stageInsert(
        {{QStringLiteral("id"), QStringLiteral("2")}, {QStringLiteral("twice"), QStringLiteral("3")}});
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QCOMPARE(f->stagedChanges().changes().first().values(),
             (ValueMap{{QStringLiteral("id"), DBValue::integer(2)}}));

    // The edit remembers what the user saw in the column, for the check against a change made meanwhile.
    f->stageEdit(row, columnNamed(*f.model, QStringLiteral("note")), QStringLiteral("n"));
    // The second edit replaces the new value, but the remembered one stays the NULL that was read
    // from the file, not the "n" staged in between.
    f->stageEdit(row, columnNamed(*f.model, QStringLiteral("note")), QStringLiteral("m"));
    QCOMPARE(f->stagedChanges().changes().last().readValues(),
             (ValueMap{{QStringLiteral("note"), DBValue::null()}}));
    settle(*f.model);
    // Only the end is compared because the staged insert comes first in the preview. The condition
    // on note means that the update matches no row if someone else has filled the column since.
    QVERIFY2(f->stagedChanges().preview().endsWith(QStringLiteral(
                 "UPDATE \"main\".\"g\" SET \"note\" = 'm' WHERE \"id\" = 1 AND \"note\" IS NULL")),
             qPrintable(f->stagedChanges().preview()));
}

void TestStagedEditing::readOnlyReasons()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    // Checked straight after opening, before the test selects any table.
    QVERIFY(!f->tableReadOnlyReason());
    awaitTask(f->select(table(QStringLiteral("v"), TableInfo::Kind::view)));
    QCOMPARE(f->tableReadOnlyReason(), QStringLiteral("Views are read-only."));
    // Staging on a locked table fails with the same sentence that the table itself gives as its
    // reason.
    QCOMPARE(f->stageDelete(f->shownResult().rows().row(0)).message, QStringLiteral("Views are read-only."));
    QVERIFY(f->stagedChanges().changes().isEmpty());
    awaitTask(f->select(table(QStringLiteral("nokey"))));
    QCOMPARE(f->tableReadOnlyReason(), QStringLiteral("Tables without a primary key are read-only."));
    QVERIFY(f->stageInsert({{QStringLiteral("x"), QStringLiteral("b")}}).failed());
    QVERIFY(f->stagedChanges().changes().isEmpty());
    // Neither refusal reached the error line: the reason for the lock belongs to the table and is
    // on display already.
    QVERIFY(!f->errorMessage());
    // The reason follows the table being browsed, so going back to a table with a key lifts it.
    awaitTask(f->select(table(QStringLiteral("people"))));
    QVERIFY(!f->tableReadOnlyReason());
    QVERIFY(!f->canApplyPendingChanges()); // nothing pending
}

namespace {

// Names the call that refusedStaging() makes for a row: edit passes text to stageEdit(), setNull
// passes a NULL to stageValue(), and insertNull names the column in the second argument of
// stageInsert(). The text is used by edit and insert alone, and the deletion uses no column
// either.
enum class Staging { edit, setNull, insert, insertNull, deletion };

} // namespace

void TestStagedEditing::refusedStaging_data()
{
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<Staging>("staging");
    // True replaces the row from the table with a handmade one that has no id, since the people
    // table itself cannot hold a NULL in its integer primary key.
    QTest::addColumn<bool>("keylessRow");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // A refusal of this row or value is shown on the error line too; a locked table is on screen already.
    QTest::addColumn<bool>("shown");

    const QString views = QStringLiteral("Views are read-only.");
    const QString noKey = DataEditingError::tablesWithoutPrimaryKeyAreReadOnly;
    const QString nullKey = DataEditingError::rowsWithNullKeyAreReadOnly;
    QTest::newRow("edit in a view") << "v" << Staging::edit << false << "note"
                                    << "x" << views << false;
    QTest::newRow("delete in a view") << "v" << Staging::deletion << false << ""
                                      << "" << views << false;
    QTest::newRow("insert without a key") << "nokey" << Staging::insert << false << "x"
                                          << "b" << noKey << false;
    QTest::newRow("edit without a key") << "nokey" << Staging::edit << false << "x"
                                        << "b" << noKey << false;
    // The table is editable as a whole; only this row is not, because without a key value no
    // condition could single it out.
    QTest::newRow("edit of a NULL key") << "people" << Staging::edit << true << "note"
                                        << "x" << nullKey << true;
    QTest::newRow("NULL set on a NULL key") << "people" << Staging::setNull << true << "note"
                                            << "" << nullKey << true;
    QTest::newRow("delete of a NULL key") << "people" << Staging::deletion << true << ""
                                          << "" << nullKey << true;
    // A decimal comma is not accepted for a REAL column.
    QTest::newRow("text that is no REAL") << "people" << Staging::edit << false << "score"
                                          << "1,5"
                                          << "score requires a valid REAL value." << true;
    QTest::newRow("text that is no BOOLEAN") << "people" << Staging::edit << false << "flag"
                                             << "yes"
                                             << "flag requires a valid BOOLEAN value." << true;
    QTest::newRow("NULL in NOT NULL") << "people" << Staging::setNull << false << "name"
                                      << ""
                                      << "name requires a valid TEXT value." << true;
    // 1e999 is beyond the range of a double, so a REAL column refuses it, while parsedValue_data()
    // shows a NUMERIC column keeping the same digits as text.
    QTest::newRow("inserted text that is no REAL") << "people" << Staging::insert << false << "score"
                                                   << "1e999"
                                                   << "score requires a valid REAL value." << true;
    QTest::newRow("inserted NULL in NOT NULL") << "people" << Staging::insertNull << false << "name"
                                               << ""
                                               << "name requires a valid TEXT value." << true;
}

void TestStagedEditing::refusedStaging()
{
    QFETCH(QString, tableName);
    QFETCH(Staging, staging);
    QFETCH(bool, keylessRow);
    QFETCH(QString, column);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, shown);

    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    // The kind has to be right for the view, as read-only status of views is one of the things
    // under test.
    awaitTask(f->select(
        table(tableName, tableName == QStringLiteral("v") ? TableInfo::Kind::view : TableInfo::Kind::table)));
    // Guards row(0) below, which needs at least one row to read.
    QVERIFY(f->shownResult().rows().rowCount() > 0);
    // The handmade row carries only note, so its id is absent; an absent key value is refused with
    // the same message as a NULL one.
    const ResultRow row = keylessRow ? ResultRow(0, {{QStringLiteral("note"), DBValue::null()}})
                                     : f->shownResult().rows().row(0);
    Outcome outcome;
    switch (staging) {
    case Staging::edit:
        outcome = f->stageEdit(row, columnNamed(*f.model, column), text);
        break;
    case Staging::setNull:
        outcome = f->stageValue(row, columnNamed(*f.model, column), DBValue::null());
        break;
    case Staging::insert:
        outcome = f->stageInsert({{column, text}});
        break;
    // The first argument holds typed text by column and the second lists columns to be set to
    // NULL, so an insert can ask for NULL without spelling it.
    case Staging::insertNull:
        outcome = f->stageInsert({}, {column});
        break;
    case Staging::deletion:
        outcome = f->stageDelete(row);
        break;
    }
    QVERIFY(outcome.failed());
    QCOMPARE(outcome.message, expected);
    QCOMPARE(f->errorMessage(), shown ? std::optional<QString>(expected) : std::nullopt);
    QVERIFY(f->stagedChanges().changes().isEmpty());
    // The refusal is the staging error it names, for a caller that asks what kind it was.
    try {
        // The outcome carries the original exception along with its message. Throwing it again is
        // how a caller gets back to its type.
        std::rethrow_exception(outcome.failure);
    } catch (const DataEditingError& error) {
        QCOMPARE(error.description(), expected);
    } catch (...) {
        QFAIL("a refusal of another kind");
    }
}

void TestStagedEditing::editsOfOneRowMergeIntoOneUpdate()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table(QStringLiteral("people"))));
    // Read once and used for all three edits, so each is staged from the values in the file and
    // not from an earlier edit.
    const ResultRow ann = rowWithId(*f.model, 1);
    f->stageEdit(ann, columnNamed(*f.model, QStringLiteral("name")), QStringLiteral("Ann"));
    f->stageEdit(ann, columnNamed(*f.model, QStringLiteral("score")), QStringLiteral("2.5"));
    f->stageEdit(ann, columnNamed(*f.model, QStringLiteral("name")), QStringLiteral("ANN"));
    // The note is NULL already, yet setting it to NULL is still staged as a change. With the three
    // merged edits of the first row that makes two entries.
    f->stageValue(rowWithId(*f.model, 2), columnNamed(*f.model, QStringLiteral("note")), DBValue::null());
    QCOMPARE(f->stagedChanges().changes().size(), 2);
    const PendingChange& merged = f->stagedChanges().changes().first();
    QCOMPARE(merged.kind(), PendingChange::Kind::update);
    // The key names the row as it was read, which is what the WHERE clause is built from.
    QCOMPARE(merged.originalKey(), (ValueMap{{QStringLiteral("id"), DBValue::integer(1)}}));
    QCOMPARE(merged.values(), (ValueMap{{QStringLiteral("name"), DBValue::text(QStringLiteral("ANN"))},
                                        {QStringLiteral("score"), DBValue::real(2.5)}}));
    settle(*f.model);
    // The name is compared with 'ann' from the file, not with the intermediate "Ann" that was
    // staged first. Only columns that were edited appear in the condition, so a change elsewhere
    // in the row does not block the update.
    QCOMPARE(f->stagedChanges().preview(),
             QStringLiteral(
                 "UPDATE \"main\".\"people\" SET \"name\" = 'ANN', \"score\" = 2.5 WHERE \"id\" = 1"
                 " AND \"name\" IS 'ann' AND \"score\" IS NULL;\n"
                 "UPDATE \"main\".\"people\" SET \"note\" = NULL WHERE \"id\" = 2 AND \"note\" IS NULL"));
    QVERIFY(f->canApplyPendingChanges());
    // Refreshing is not offered while changes are pending.
    QVERIFY(!f->canRefresh());
    f->discardPendingChanges();
    QVERIFY(f->stagedChanges().changes().isEmpty());
    QVERIFY(f->stagedChanges().preview().isEmpty());
}

void TestStagedEditing::invalidTextStagesNothing()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table(QStringLiteral("people"))));
    // The NOT NULL rule is checked at staging, before any statement reaches the database.
    const Outcome nullName =
        f->stageValue(rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("name")), DBValue::null());
    QVERIFY(nullName.failed());
    QCOMPARE(nullName.message, QStringLiteral("name requires a valid TEXT value."));
    QCOMPARE(f->errorMessage(), QStringLiteral("name requires a valid TEXT value."));
    const Outcome nullInsert =
        f->stageInsert({{QStringLiteral("id"), QStringLiteral("4")}}, {QStringLiteral("name")});
    QCOMPARE(nullInsert.message, QStringLiteral("name requires a valid TEXT value."));
    QCOMPARE(f->errorMessage(), QStringLiteral("name requires a valid TEXT value."));
    // One bad value refuses the whole insert: the valid id of 4 is not staged on its own, as the
    // empty list at the end confirms.
    const Outcome hexBlob = f->stageInsert(
        {{QStringLiteral("id"), QStringLiteral("4")}, {QStringLiteral("photo"), QStringLiteral("ab")}});
    QVERIFY(hexBlob.failed());
    QCOMPARE(hexBlob.message, QStringLiteral("photo requires a valid hex blob value."));
    QCOMPARE(f->errorMessage(), QStringLiteral("photo requires a valid hex blob value."));
    QVERIFY(f->stagedChanges().changes().isEmpty());
}

void TestStagedEditing::insertsAndDeletes()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table(QStringLiteral("people"))));
    // An insert that names no column at all is accepted for staging.
    QVERIFY(!f->stageInsert({}).failed());
    // Two of the three entries drop out: an empty text in an insert counts as not given, and a
    // name that is no column of the table is ignored. Only name is left in the statement.
    QVERIFY(!f->stageInsert({{QStringLiteral("name"), QStringLiteral("dee")},
                             {QStringLiteral("note"), QString()},
                             {QStringLiteral("not a column"), QStringLiteral("x")}})
                 .failed());
    // A row missing its key value has no key to name it by: nothing is staged, and the reason is shown.
    const Outcome keyless =
        f->stageDelete(ResultRow(0, {{QStringLiteral("name"), DBValue::text(QStringLiteral("bob"))}}));
    QVERIFY(keyless.failed());
    QCOMPARE(keyless.message, DataEditingError::rowsWithNullKeyAreReadOnly);
    QCOMPARE(f->errorMessage(), DataEditingError::rowsWithNullKeyAreReadOnly);
    settle(*f.model);
    // Two statements and no third: the refused delete left nothing behind.
    QCOMPARE(f->stagedChanges().preview(),
             QStringLiteral("INSERT INTO \"main\".\"people\" () VALUES ();\n"
                            "INSERT INTO \"main\".\"people\" (\"name\") VALUES ('dee')"));
}

void TestStagedEditing::previewIsDroppedWhenTheListChanged()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table(QStringLiteral("people"))));
    QStringList previews;
    // Records the preview at each change signal, so the test sees how many were published and not
    // only the last one.
    connect(&f.model->stagedChanges(), &StagedChanges::previewChanged, this,
            [&] { previews << f->stagedChanges().preview(); });
    // Both previews are generated on the worker; the first comes back after the second staging.
    f->stageDelete(rowWithId(*f.model, 1));
    // Staged without waiting in between, so the list has moved on before the first preview can be
    // delivered.
    f->stageDelete(rowWithId(*f.model, 2));
    settle(*f.model);
    // A single entry: the preview made for one deletion was outdated when it arrived and was never
    // published, so only the one for both appears.
    QCOMPARE(previews, QStringList{QStringLiteral("DELETE FROM \"main\".\"people\" WHERE \"id\" = 1;\n"
                                                  "DELETE FROM \"main\".\"people\" WHERE \"id\" = 2")});
}

void TestStagedEditing::applyWritesTheFileAndReloads()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table(QStringLiteral("people"))));
    f->selectCell(rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("name")));
    f->stageEdit(rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("name")),
                 QStringLiteral("O'Brien"));
    f->stageDelete(rowWithId(*f.model, 2));
    f->stageInsert(
        {{QStringLiteral("id"), QStringLiteral("9")}, {QStringLiteral("name"), QStringLiteral("zed")}});
    // Created before the apply so that it catches both signals, one when the apply starts and one
    // when it ends.
    QSignalSpy applying(&f.model->stagedChanges(), &StagedChanges::isApplyingChanged);
    awaitTask(f->applyPendingChanges());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(applying.size(), 2);
    QVERIFY(f->stagedChanges().changes().isEmpty());
    QVERIFY(f->stagedChanges().preview().isEmpty());
    // One row edited, one deleted and one added leaves three. The apostrophe arrives as typed, so
    // it was neither doubled in the data nor taken as the end of the text.
    QCOMPARE(fileContents(m_path, QStringLiteral("SELECT id, name FROM people ORDER BY id")),
             (QStringList{"1|O'Brien", "3|cy", "9|zed"}));
    QCOMPARE(f->shownResult().rows().rowCount(), 3); // reloaded
    QCOMPARE(f->browsedTable().totalRows(), 3);
    // The inspector keeps the value captured at the click.
    QCOMPARE(f->cellSelection().selectedCell(),
             (CellSelection{QStringLiteral("name"), DBValue::text(QStringLiteral("ann"))}));
}

void TestStagedEditing::applyThatFailsLeavesEverythingAsItWas()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table(QStringLiteral("people"))));
    const QStringList before = fileContents(m_path, QStringLiteral("SELECT * FROM people ORDER BY id"));

    // The second statement breaks the NOT NULL constraint: the first is rolled back with it.
    f->stageDelete(rowWithId(*f.model, 3));
    // Leaving name out passes staging, which does not look for missing columns; only the database
    // notices, during the apply.
    f->stageInsert({{QStringLiteral("id"), QStringLiteral("5")}});
    awaitTask(f->applyPendingChanges());
    QCOMPARE(f->errorMessage(), QStringLiteral("NOT NULL constraint failed: people.name"));
    QCOMPARE(fileContents(m_path, QStringLiteral("SELECT * FROM people ORDER BY id")), before);
    // A failed apply keeps the staged changes, so the user can correct them or try again without
    // typing them anew.
    QCOMPARE(f->stagedChanges().changes().size(), 2);
    QVERIFY(!f->stagedChanges().isApplying());
    settle(*f.model);
    QVERIFY(!f->stagedChanges().preview().isEmpty());

    // A delete staged twice: the second matches no row and the batch rolls back.
    f->discardPendingChanges();
    f->stageDelete(rowWithId(*f.model, 3));
    // Deletes are not merged the way edits of one row are: the list really holds two entries for
    // the same key.
    f->stageDelete(rowWithId(*f.model, 3));
    awaitTask(f->applyPendingChanges());
    // Each staged delete must hit exactly one row. The first removes row 3 and the second finds
    // nothing, so the count is 0 and the first is undone as well.
    QCOMPARE(
        f->errorMessage(),
        QStringLiteral("Expected 1 affected row, but the database reported 0. The batch was rolled back."));
    QCOMPARE(fileContents(m_path, QStringLiteral("SELECT * FROM people ORDER BY id")), before);
    QCOMPARE(f->stagedChanges().changes().size(), 2);
}

void TestStagedEditing::changesStagedDuringAnApplyAreKept()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table(QStringLiteral("people"))));
    f->stageEdit(rowWithId(*f.model, 1), columnNamed(*f.model, QStringLiteral("note")),
                 QStringLiteral("first"));
    // Deliberately not awaited yet, so that the following lines run in the middle of the apply.
    // The list is marked as applying as soon as this call returns.
    auto applying = f->applyPendingChanges();
    QVERIFY(f->stagedChanges().isApplying());
    // A second apply is blocked until the running one ends, though new changes may still be
    // staged.
    QVERIFY(!f->canApplyPendingChanges());
    f->stageEdit(rowWithId(*f.model, 2), columnNamed(*f.model, QStringLiteral("note")),
                 QStringLiteral("later"));
    // The task is moved because awaitTask() takes it over; applying must not be used afterwards.
    awaitTask(std::move(applying));
    settle(*f.model);
    // The apply wrote only what was pending when it began, so the second row is still NULL in the
    // file.
    QCOMPARE(fileContents(m_path, QStringLiteral("SELECT id, note FROM people ORDER BY id")),
             (QStringList{"1|first", "2|NULL", "3|NULL"}));
    // Success removes just the changes that were applied. Clearing the whole list here would lose
    // the edit staged meanwhile.
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QCOMPARE(f->stagedChanges().changes().first().values().value(QStringLiteral("note")),
             DBValue::text(QStringLiteral("later")));
    QCOMPARE(f->stagedChanges().preview(),
             QStringLiteral(
                 "UPDATE \"main\".\"people\" SET \"note\" = 'later' WHERE \"id\" = 2 AND \"note\" IS NULL"));
    // The change that was kept is a normal pending one, and the next apply writes it.
    awaitTask(f->applyPendingChanges());
    QCOMPARE(fileContents(m_path, QStringLiteral("SELECT id, note FROM people ORDER BY id")),
             (QStringList{"1|first", "2|later", "3|NULL"}));
}

void TestStagedEditing::unstagingIsRefusedWhileAnApplyRuns()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    awaitTask(f->select(table(QStringLiteral("people"))));
    QVERIFY(!f->stageInsert({{QStringLiteral("id"), QStringLiteral("7")},
                             {QStringLiteral("name"), QStringLiteral("gil")}})
                 .failed());
    QVERIFY(!f->stageInsert({{QStringLiteral("id"), QStringLiteral("8")},
                             {QStringLiteral("name"), QStringLiteral("hal")}})
                 .failed());
    // The ids are copied out now because the entries leave the list once they are applied.
    const QUuid first = f->stagedChanges().changes().at(0).id();
    const QUuid second = f->stagedChanges().changes().at(1).id();

    // The apply may already be writing the row: it stays, and the caller learns why.
    auto applying = f->applyPendingChanges();
    QVERIFY(f->stagedChanges().isApplying());
    const Outcome refused = f->unstageChanges({first});
    QVERIFY(refused.failed());
    QCOMPARE(refused.message, DataEditingError::applyRunning().description());
    QCOMPARE(f->errorMessage(), refused.message);
    QCOMPARE(f->stagedChanges().changes().size(), 2);
    awaitTask(std::move(applying));
    // The three rows of the fixture have ids 1 to 3, so this shows only the inserted ones. Both
    // were written, including the one whose removal was refused.
    QCOMPARE(fileContents(m_path, QStringLiteral("SELECT id, name FROM people WHERE id > 3 ORDER BY id")),
             (QStringList{"7|gil", "8|hal"}));

    // Once it ended, a staged row comes off the list; an id that is not on it is nothing to do.
    QVERIFY(!f->stageInsert({{QStringLiteral("id"), QStringLiteral("9")},
                             {QStringLiteral("name"), QStringLiteral("ivy")}})
                 .failed());
    // Index 0 is right because the apply emptied the list before this insert was staged.
    const QUuid third = f->stagedChanges().changes().at(0).id();
    // This change was applied and has left the list, so the call succeeds and the new entry stays.
    QVERIFY(!f->unstageChanges({second}).failed());
    QCOMPARE(f->stagedChanges().changes().size(), 1);
    QVERIFY(!f->unstageChanges({third}).failed());
    QVERIFY(f->stagedChanges().changes().isEmpty());
    // Discarding an empty list is no failure either.
    QVERIFY(!f->discardPendingChanges().failed());
}

void TestStagedEditing::hostileNamesAndValuesTouchExactlyTheIntendedRow_data()
{
    // Serves as both the key and the text of the row under test, so it travels through inserts,
    // the filter and the WHERE clauses of an update and a delete.
    QTest::addColumn<QString>("value");
    QTest::newRow("apostrophe") << QStringLiteral("O'Brien");
    // If the value were pasted in unquoted form, its first apostrophe would close the literal and
    // the rest would become a condition that is true for every row.
    QTest::newRow("injection") << QStringLiteral("x' OR '1'='1");
    // SQLite gives a backslash in a string no special meaning, so the text must come back with
    // exactly one.
    QTest::newRow("backslash") << QStringLiteral("C:\\temp");
    // Both characters are wildcards in LIKE. A filter that took them as a pattern would match the
    // neighbours too, and the expected count of 1 would fail.
    QTest::newRow("wildcards") << QStringLiteral("%_");
    QTest::newRow("emoji") << QStringLiteral("\U0001F600 caf\u00e9 \u65e5\u672c");
    QTest::newRow("ten thousand characters") << QString(10'000, QLatin1Char('w'));
    QTest::newRow("statement separator") << QStringLiteral("a\"; DROP TABLE x; --");
}

void TestStagedEditing::hostileNamesAndValuesTouchExactlyTheIntendedRow()
{
    QFETCH(QString, value);
    // The names mix double quotes, which delimit identifiers, with apostrophes, semicolons, spaces
    // and letters outside ASCII, so every generated statement has to quote them correctly.
    const QString tableName = QStringLiteral("we\"ird 'tab;le' \u00e9t\u00e9");
    const QString keyName = QStringLiteral("k\"e'y; \u00fc");
    const QString textName = QStringLiteral("va\"l'ue ;col \u00f1");
    QTemporaryDir dir;
    {
        // The table is created through a model of its own, which is gone at the end of the block.
        // The model under test therefore finds the name by reading the file.
        ModelFixture setup;
        awaitTask(setup->openSQLite(dir.filePath(QStringLiteral("hostile.sqlite"))));
        const auto q = [&](const QString& name) {
            return setup->connection().session()->driver().quoteIdentifier(name);
        };
        // Passing all three names in a single arg() call fills the places in one go, so text
        // inside a name is never taken for another placeholder.
        awaitTask(setup->connection().session()->execute(
            QStringLiteral("CREATE TABLE %1 (%2 TEXT PRIMARY KEY, %3 TEXT)")
                .arg(q(tableName), q(keyName), q(textName))));
    }
    ModelFixture f;
    awaitTask(f->openSQLite(dir.filePath(QStringLiteral("hostile.sqlite"))));
    const TableInfo hostile = table(tableName);
    // The catalog must give the name back verbatim, without the quotes and doubling needed in SQL.
    QCOMPARE(f->catalog().tables(), QList<TableInfo>{hostile});
    awaitTask(f->select(hostile));
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    // Three rows: the value itself as key, and two neighbours it must never touch.
    f->stageInsert({{keyName, value}, {textName, value}});
    // The neighbour keys "x" and "1" are the fragments that the injection value would leave behind
    // if its apostrophes ended the literal.
    f->stageInsert({{keyName, QStringLiteral("x")}, {textName, QStringLiteral("neighbour")}});
    f->stageInsert({{keyName, QStringLiteral("1")}, {textName, QStringLiteral("other")}});
    awaitTask(f->applyPendingChanges());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    QCOMPARE(f->browsedTable().totalRows(), 3);

    // Filter on the value: exactly its row.
    f->browsedTable().setFilterColumn(textName);
    f->browsedTable().setFilterValue(value);
    awaitTask(f->applyFilter());
    QCOMPARE(f->browsedTable().totalRows(), 1);
    QCOMPARE(f->shownResult().rows().row(0).value(keyName), DBValue::text(value));

    // Edit it through its hostile key, then delete it: the neighbours stay as they were.
    const ColumnInfo textColumn = columnNamed(*f.model, textName);
    // Only the text column changes; the key keeps the original value, so the WHERE clause has to
    // match both the awkward key and the awkward old text.
    f->stageEdit(f->shownResult().rows().row(0), textColumn, value + QStringLiteral("!"));
    awaitTask(f->applyPendingChanges());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    // The row's text now ends in an exclamation mark, so the filter has to be updated to find it
    // again.
    f->browsedTable().setFilterValue(value + QStringLiteral("!"));
    awaitTask(f->applyFilter());
    QCOMPARE(f->browsedTable().totalRows(), 1);
    f->stageDelete(f->shownResult().rows().row(0));
    awaitTask(f->applyPendingChanges());
    QVERIFY2(!f->errorMessage(), qPrintable(f->errorMessage().value_or(QString())));
    // With the filter still on, the count would cover matching rows only and say nothing about the
    // neighbours.
    awaitTask(f->clearFilter());
    QCOMPARE(f->browsedTable().totalRows(), 2);
    QStringList remaining;
    for (qsizetype row = 0; row < f->shownResult().rows().rowCount(); ++row)
        remaining << f->shownResult().rows().row(row).value(textName)->description();
    // Sorted so that the comparison does not depend on the order in which the rows are shown.
    remaining.sort();
    QCOMPARE(remaining, (QStringList{"neighbour", "other"}));
}

void TestStagedEditing::cellSelectionAndCopies()
{
    ModelFixture f;
    awaitTask(f->openSQLite(m_path));
    // Sent straight to the session, past the staging, so the model does not learn of the new table
    // until the refresh below.
    awaitTask(f->connection().session()->execute(
        QStringLiteral("CREATE TABLE mixed (i INTEGER PRIMARY KEY, t TEXT, n TEXT, b BLOB);"
                       "INSERT INTO mixed VALUES (7, 'a' || char(9) || 'b', NULL, x'010203')")));
    awaitTask(f->refresh());
    awaitTask(f->select(table(QStringLiteral("mixed"))));
    const ResultRow row = f->shownResult().rows().row(0);
    // Values are joined with tabs and a tab inside a value is copied as it is, so these four
    // columns give five tab-separated pieces. A blob is copied as a description of its size, not
    // as its bytes.
    QCOMPARE(f->cellSelection().rowCopyText(row), QStringLiteral("7\ta\tb\tNULL\tBLOB 3 bytes"));
    f->cellSelection().copyRow(row);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("7\ta\tb\tNULL\tBLOB 3 bytes"));
    // Plain text is the only format placed on the clipboard, so pasting gives the same result in
    // any program that accepts text.
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{"text/plain"});
    // A row lacking a column copies NULL there.
    QCOMPARE(f->cellSelection().rowCopyText(
                 ResultRow(0, {{QStringLiteral("t"), DBValue::text(QStringLiteral("x"))}})),
             QStringLiteral("NULL\tx\tNULL\tNULL"));

    QSignalSpy selections(&f->cellSelection(), &CellSelecting::selectedCellChanged);
    const ColumnInfo b = columnNamed(*f.model, QStringLiteral("b"));
    f->selectCell(row, b);
    // Selecting the same cell with the same value again changes nothing and sends no signal, hence
    // the single one counted below.
    f->selectCell(row, b);
    QCOMPARE(selections.size(), 1);
    QCOMPARE(f->cellSelection().selectedCell()->value.description(), QStringLiteral("BLOB 3 bytes"));
    f->selectCell(ResultRow(), b); // a row without the value selects NULL
    QCOMPARE(f->cellSelection().selectedCell(), (CellSelection{QStringLiteral("b"), DBValue::null()}));
    // Already on the first page, so this also covers a request for a page before it.
    awaitTask(f->previousPage()); // paging keeps it
    QVERIFY(f->cellSelection().selectedCell());
    // The selection belongs to the browsed table: a column name kept from mixed would mean nothing
    // in people.
    awaitTask(f->select(table(QStringLiteral("people")))); // another table clears it
    QVERIFY(!f->cellSelection().selectedCell());
}

// This macro, unlike QTEST_GUILESS_MAIN, starts a GUI application when Qt GUI is in use, and the
// clipboard checks need one. The include after it brings in the generated meta-object code, which
// is required here because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestStagedEditing)
#include "tst_stagedediting.moc"
