/*
 * Checks how database failures are worded and sorted into kinds. A failure known by its text goes
 * through classifiedDriverQueryError, where certain phrases make it a lost connection; one with a
 * code goes through libraryFailure, where the database kind, SQLSTATE and error number decide and
 * the text does not. The coded errors then pass through appliedBatchError, which turns a
 * transaction conflict into an error that says Apply can be tried again. The tables name their
 * columns as strings, so a column renamed in a data function must be renamed in its QFETCH too.
 */
#include "core/databaseerror.h"

#include <QTest>

#include <stdexcept>

using namespace Tabulon;

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without that ending, which then runs once for each
// row.
class TestDatabaseError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void descriptions_data();
    void descriptions();
    void classification_data();
    void classification();
    void classificationKeepsDatabaseErrors();
    void lossIsDecidedByTheCode_data();
    void lossIsDecidedByTheCode();
    void conflictIsDecidedByTheCode_data();
    void conflictIsDecidedByTheCode();
    void onlyAFailedStatementWithACodeIsAConflict();
    void describeErrorUsesDescription();
};

void TestDatabaseError::descriptions_data()
{
    QTest::addColumn<DatabaseError>("error");
    // QTest stores a streamed char literal as a QString, so the plain literals below match this
    // column's type.
    QTest::addColumn<QString>("text");
    QTest::newRow("unsupported") << DatabaseError::unsupported(DatabaseKind::postgresql)
                                 << "PostgreSQL is planned for a later milestone.";
    QTest::newRow("connectionFailed")
        << DatabaseError::connectionFailed(QStringLiteral("no route")) << "no route";
    QTest::newRow("queryFailed") << DatabaseError::queryFailed(QStringLiteral("near \"x\": syntax error"))
                                 << "near \"x\": syntax error";
    QTest::newRow("queryTimedOut")
        << DatabaseError::queryTimedOut(30)
        << "Query timed out after 30 seconds. Reconnect before running another query.";
    // The library's own message is kept after the fixed sentence, so the cause stays readable.
    QTest::newRow("connectionLost") << DatabaseError::connectionLost(
                                           QStringLiteral("MySQL query failed: gone"))
                                    << "Database connection was lost. MySQL query failed: gone";
    QTest::newRow("missingSQLitePath")
        << DatabaseError::missingSQLitePath() << "SQLite file path is missing.";
    QTest::newRow("readOnlyViolation")
        << DatabaseError::readOnlyViolation()
        << "This PostgreSQL connection is read-only. Only SELECT queries are allowed.";
    QTest::newRow("notConnected") << DatabaseError::notConnected() << "Database is not connected.";
    QTest::newRow("queryCancelled") << DatabaseError::queryCancelled()
                                    << "Query cancelled. Reconnect before running another query.";
}

void TestDatabaseError::descriptions()
{
    QFETCH(DatabaseError, error);
    QFETCH(QString, text);
    QCOMPARE(error.description(), text);
    // what() must give the same words in UTF-8, so a handler that knows just std::exception shows
    // the same text as one that calls description().
    QCOMPARE(QString::fromUtf8(error.what()), text);
}

void TestDatabaseError::classification_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("lost");
    QTest::newRow("plain failure") << "relation \"nope\" does not exist" << false;
    // The phrases match whatever their case: BROKEN PIPE counts as a loss.
    QTest::newRow("broken pipe in capitals") << "write failed: BROKEN PIPE" << true;
    QTest::newRow("connection reset") << "Connection reset by peer" << true;
    QTest::newRow("server closed") << "server closed the connection unexpectedly" << true;
    QTest::newRow("eof while reading") << "EOF while reading packet" << true;
    // This name and the next have no spaces, so matching separate words alone would miss them.
    QTest::newRow("pool shutdown") << "PoolShutdown" << true;
    QTest::newRow("io on closed channel") << "ioOnClosedChannel" << true;
    QTest::newRow("not connected") << "Not connected" << true;
    // A phrase has to stand on one line. "Connection reset by peer" above is a loss, but the same
    // two words with a line break between them are a plain query failure.
    QTest::newRow("phrase split by a line break") << "connection\nreset" << false;
}

void TestDatabaseError::classification()
{
    QFETCH(QString, detail);
    QFETCH(bool, lost);
    // Both outcomes carry the driver's name in front of the detail. For a loss, connectionLost
    // puts its own sentence before that again.
    const QString message = QStringLiteral("MySQL query failed: ") + detail;
    const DatabaseError fromText = classifiedDriverQueryError(QStringLiteral("MySQL"), detail);
    // The same detail goes in as an exception as well, so the two overloads can't drift apart.
    const DatabaseError fromException = classifiedDriverQueryError(
        QStringLiteral("MySQL"), std::make_exception_ptr(std::runtime_error(detail.toStdString())));
    const DatabaseError expected =
        lost ? DatabaseError::connectionLost(message) : DatabaseError::queryFailed(message);
    QCOMPARE(fromText, expected);
    QCOMPARE(fromException, expected);
}

void TestDatabaseError::classificationKeepsDatabaseErrors()
{
    // An error that is already a DatabaseError keeps its kind and gets no "PostgreSQL query
    // failed: " prefix, unlike the runtime_error in classification().
    const auto notConnected = std::make_exception_ptr(DatabaseError::notConnected());
    QCOMPARE(classifiedDriverQueryError(QStringLiteral("PostgreSQL"), notConnected),
             DatabaseError::notConnected());
    // Even a DatabaseError whose text names a lost connection passes unchanged.
    const auto failed = std::make_exception_ptr(DatabaseError::queryFailed(QStringLiteral("broken pipe")));
    QCOMPARE(classifiedDriverQueryError(QStringLiteral("PostgreSQL"), failed),
             DatabaseError::queryFailed(QStringLiteral("broken pipe")));
}

void TestDatabaseError::lossIsDecidedByTheCode_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("lost");
    // The three helpers keep the streamed values in the order of the columns above. PostgreSQL
    // errors are told apart by SQLSTATE alone, so their number is 0.
    const auto pg = [](const char* name, const char* state, const char* text, bool lost) {
        QTest::newRow(name) << DatabaseKind::postgresql << QString::fromLatin1(state) << 0
                            << QString::fromLatin1(text) << lost;
    };
    // Takes the number before the state, but streams the state first, as the columns demand.
    // Swapping the two in the stream would put a value of the wrong type in each column.
    const auto my = [](const char* name, int number, const char* state, const char* text, bool lost) {
        QTest::newRow(name) << DatabaseKind::mysql << QString::fromLatin1(state) << number
                            << QString::fromLatin1(text) << lost;
    };
    // SQLite has no SQLSTATE, so that column gets a null string and the number alone decides.
    const auto lite = [](const char* name, int number, const char* text, bool lost) {
        QTest::newRow(name) << DatabaseKind::sqlite << QString() << number << QString::fromLatin1(text)
                            << lost;
    };
    // Every loss code, whatever its text.
    pg("pg 08000 connection exception", "08000", "ERROR: connection exception", true);
    pg("pg 08003 connection does not exist", "08003", "ERROR: connection does not exist", true);
    pg("pg 08006 connection failure", "08006", "FATAL: connection failure", true);
    pg("pg 08001 cannot establish", "08001", "could not establish the connection", true);
    pg("pg 08004 rejected", "08004", "server rejected the connection", true);
    pg("pg 08007 transaction resolution unknown", "08007", "transaction resolution unknown", true);
    // States of class 08 may hold letters too, so the class can't be matched as digits.
    pg("pg 08P01 protocol violation", "08P01", "FATAL: protocol violation", true);
    pg("pg 57P01 admin shutdown", "57P01", "FATAL: terminating connection due to administrator command",
       true);
    pg("pg 57P02 crash shutdown", "57P02", "FATAL: terminating connection because of crash", true);
    pg("pg 57P03 cannot connect now", "57P03", "FATAL: the database system is starting up", true);
    pg("pg 57P04 database dropped", "57P04", "FATAL: terminating connection due to database drop", true);
    pg("pg 57P05 idle session timeout", "57P05", "FATAL: terminating connection due to idle-session timeout",
       true);
    // The state here is 08S01, but it is the number that decides: the row "mysql sqlstate 08S01
    // alone" has the same state with another number and is no loss.
    my("mysql 1053 server shutdown", 1053, "08S01", "Server shutdown in progress", true);
    my("mysql 1927 connection killed", 1927, "70100", "Connection was killed", true);
    my("mysql 2002 connection error", 2002, "HY000", "Can't connect to local server through socket", true);
    my("mysql 2003 host error", 2003, "HY000", "Can't connect to server on '127.0.0.1'", true);
    my("mysql 2006 server gone", 2006, "HY000", "Server has gone away", true);
    my("mysql 2013 server lost", 2013, "HY000", "Lost connection to server during query", true);
    my("mysql 2026 TLS connection error", 2026, "HY000", "TLS/SSL error: unexpected eof", true);
    my("mysql 2055 server lost extended", 2055, "HY000", "Lost connection to server at 'reading', errno 104",
       true);
    // SQLite's extended codes keep the primary code in the low byte: 1032 is 4 * 256 + 8 and 6922
    // is 27 * 256 + 10. The whole number must be compared, since the primary codes 8 and 10 alone
    // are ordinary errors further down.
    lite("sqlite READONLY_DBMOVED", 1032, "attempt to write a readonly database", true);
    lite("sqlite IOERR_VNODE", 6922, "disk I/O error", true);
    // Ordinary errors, even where the text names a lost connection: a user's name can say anything.
    pg("pg column named broken pipe", "42703", "ERROR: column \"broken pipe\" does not exist", false);
    // classification() treats this very phrase as a loss when there is no code. With a code, the
    // text has no say.
    pg("pg text naming a reset", "P0001", "ERROR: connection reset by peer", false);
    // 57014 shares class 57 with the shutdown states above, so the class alone is not enough.
    pg("pg query canceled", "57014", "ERROR: canceling statement due to user request", false);
    // 57P10 shares the first three characters with the losses 57P01 to 57P05, but its fourth is 1
    // and not 0.
    pg("pg class 57 outside 57P0x", "57P10", "ERROR: server closed", false);
    // A SQLSTATE has five characters. This one has six, so a bare test for a leading 08 would
    // wrongly accept it.
    pg("pg state starting 08 but too long", "08000X", "ERROR: not connected", false);
    my("mysql column named connection reset", 1054, "42S22",
       "Unknown column 'connection reset' in 'field list'", false);
    my("mysql signal naming a lost server", 1644, "45000", "server closed the connection", false);
    // 2014 lies between the loss numbers 2013 and 2026, so the losses can't be tested as one
    // range.
    my("mysql out of sync", 2014, "HY000", "Commands out of sync; you can't run this command now", false);
    my("mysql sqlstate 08S01 alone", 1047, "08S01", "Unknown command", false);
    lite("sqlite column named connection reset", 1, "no such column: connection reset", false);
    lite("sqlite table named not connected", 1, "no such table: not connected", false);
    lite("sqlite readonly", 8, "attempt to write a readonly database", false);
    lite("sqlite I/O error", 10, "disk I/O error: broken pipe", false);
    // 2013 is a lost connection for MySQL, but the same number from SQLite means nothing of the
    // kind, so the database kind must be checked first.
    lite("sqlite a MySQL loss number", 2013, "unexpected eof", false);
}

void TestDatabaseError::lossIsDecidedByTheCode()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, sqlState);
    QFETCH(int, errorNumber);
    QFETCH(QString, text);
    QFETCH(bool, lost);
    // The predicate is checked on its own and again through libraryFailure, so both have to give
    // the same answer for a code.
    QCOMPARE(isConnectionLossCode(kind, sqlState, errorNumber), lost);
    const DatabaseError error = libraryFailure(kind, text, sqlState, errorNumber);
    // The expected errors are built without a code, so this comparison passes only while equality
    // leaves the code out. That is why the state and number are compared separately below.
    QCOMPARE(error, lost ? DatabaseError::connectionLost(text) : DatabaseError::queryFailed(text));
    QCOMPARE(error.sqlState(), sqlState);
    QCOMPARE(error.errorNumber(), errorNumber);
    // One half of the code is enough: the PostgreSQL rows have just a state and the SQLite rows
    // just a number.
    QVERIFY(error.hasCode());
    // A position given later travels with it, and so does the code into an error that rewords it.
    const DatabaseError placed = error.atPosition(7);
    // withCodeOf copies the position along with the code: the reworded error never saw atPosition,
    // yet it reports 7.
    const DatabaseError reworded = DatabaseError::queryFailed(QStringLiteral("reworded")).withCodeOf(placed);
    QCOMPARE(reworded.sqlState(), sqlState);
    QCOMPARE(reworded.errorNumber(), errorNumber);
    QCOMPARE(reworded.position(), std::optional<qsizetype>(7));
}

// Conflicts are the failures where another transaction got in the way and the same batch may
// succeed when run again. The rows pair true conflicts with errors that share their words, their
// class or their number.
void TestDatabaseError::conflictIsDecidedByTheCode_data()
{
    QTest::addColumn<DatabaseKind>("kind");
    QTest::addColumn<QString>("sqlState");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("conflict");
    const auto pg = [](const char* name, const char* state, const char* text, bool conflict) {
        QTest::newRow(name) << DatabaseKind::postgresql << QString::fromLatin1(state) << 0
                            << QString::fromLatin1(text) << conflict;
    };
    const auto my = [](const char* name, int number, const char* state, const char* text, bool conflict) {
        QTest::newRow(name) << DatabaseKind::mysql << QString::fromLatin1(state) << number
                            << QString::fromLatin1(text) << conflict;
    };
    // For PostgreSQL the state is enough, so both conflict rows carry the number 0.
    pg("pg 40001 serialization failure", "40001",
       "ERROR: could not serialize access due to concurrent update", true);
    pg("pg 40P01 deadlock", "40P01", "ERROR: deadlock detected", true);
    my("mysql 1213 deadlock", 1213, "40001",
       "Deadlock found when trying to get lock; try restarting transaction", true);
    // A Galera cluster words this differently but uses the same number and state as an ordinary
    // deadlock, so it needs no case of its own.
    my("galera 1213 certification conflict", 1213, "40001",
       "WSREP detected deadlock/conflict and aborted the transaction. Try restarting the transaction", true);
    // HY000 is MySQL's general state, shared with the lost connections above, so only the number
    // can tell a lock wait.
    my("mysql 1205 lock wait", 1205, "HY000", "Lock wait timeout exceeded; try restarting transaction", true);
    // Other errors, whatever their words.
    pg("pg 40002 integrity constraint in a transaction", "40002", "ERROR: deadlock detected", false);
    // A lock that PostgreSQL could not obtain is not counted as a conflict, although MySQL's lock
    // wait timeout is.
    pg("pg 55P03 lock not available", "55P03", "ERROR: could not obtain lock on row", false);
    pg("pg 23505 unique violation", "23505", "ERROR: duplicate key value violates unique constraint", false);
    my("mysql 1062 duplicate naming a deadlock", 1062, "23000", "Duplicate entry 'Deadlock found' for key",
       false);
    // For MySQL the state alone does not count: 40001 with the number 0 stays an ordinary error,
    // while PostgreSQL's 40001 needs nothing more.
    my("mysql sqlstate 40001 without the number", 0, "40001", "WSREP detected deadlock/conflict", false);
    QTest::newRow("sqlite busy") << DatabaseKind::sqlite << QString() << 5
                                 << QStringLiteral("database is locked") << false;
    QTest::newRow("sqlite a MySQL deadlock number")
        << DatabaseKind::sqlite << QString() << 1213 << QStringLiteral("Deadlock found") << false;
}

void TestDatabaseError::conflictIsDecidedByTheCode()
{
    QFETCH(DatabaseKind, kind);
    QFETCH(QString, sqlState);
    QFETCH(int, errorNumber);
    QFETCH(QString, text);
    QFETCH(bool, conflict);
    QCOMPARE(isTransactionConflictCode(kind, sqlState, errorNumber), conflict);
    // No row may count as a loss as well. libraryFailure would then build a connectionLost error,
    // and appliedBatchError leaves that kind alone even when it carries a conflict code.
    QVERIFY(!isConnectionLossCode(kind, sqlState, errorNumber));
    // The position is set so the checks below can show that it survives the change of kind.
    const DatabaseError failure = libraryFailure(kind, text, sqlState, errorNumber).atPosition(3);
    const DatabaseError reported = appliedBatchError(kind, failure);
    // An error that is no conflict comes back as it went in, so the user still reads the
    // database's own message.
    if (!conflict) {
        QCOMPARE(reported, failure);
        return;
    }
    QCOMPARE(reported.kind(), DatabaseError::Kind::applyConflicted);
    // The library's text is replaced by advice that fits a batch, while its code and position stay
    // on the error.
    QCOMPARE(reported.description(),
             QStringLiteral("Another transaction changed the same rows at the same time. Nothing was saved; "
                            "the changes are still staged, and Apply can be tried again."));
    QCOMPARE(reported.sqlState(), sqlState);
    QCOMPARE(reported.errorNumber(), errorNumber);
    QCOMPARE(reported.position(), std::optional<qsizetype>(3));
}

void TestDatabaseError::onlyAFailedStatementWithACodeIsAConflict()
{
    // An error without a code is never a conflict, nor is a lost connection.
    QCOMPARE(
        appliedBatchError(DatabaseKind::mysql, DatabaseError::queryFailed(QStringLiteral("Deadlock found"))),
        DatabaseError::queryFailed(QStringLiteral("Deadlock found")));
    // 40001 would be a conflict on a failed query. On a lost connection the kind wins, as a retry
    // over that connection would be pointless.
    QCOMPARE(appliedBatchError(
                 DatabaseKind::postgresql,
                 DatabaseError::connectionLost(QStringLiteral("x")).withCode(QStringLiteral("40001"), 0))
                 .kind(),
             DatabaseError::Kind::connectionLost);
}

void TestDatabaseError::describeErrorUsesDescription()
{

    // A DatabaseError is described by its own text, and another standard exception by what().
    QCOMPARE(describeError(std::make_exception_ptr(DatabaseError::queryTimedOut(5))),
             QStringLiteral("Query timed out after 5 seconds. Reconnect before running another query."));
    QCOMPARE(describeError(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
}

QTEST_GUILESS_MAIN(TestDatabaseError)
#include "tst_databaseerror.moc"
