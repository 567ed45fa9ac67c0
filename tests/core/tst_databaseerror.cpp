/*
 * Checks the texts of database errors and how a driver's failure is sorted into a lost connection
 * or a plain failed query. classifiedDriverQueryError takes either a text or an exception, and
 * both forms must give equal results for the same detail. describeError turns an exception into
 * its text, whether or not it is a DatabaseError.
 */
#include "core/databaseerror.h"

#include <QTest>

#include <stdexcept>

using namespace Tabulon;

class TestDatabaseError : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void descriptions_data();
    void descriptions();
    void classification_data();
    void classification();
    void classificationKeepsDatabaseErrors();
    void describeErrorUsesDescription();
};

void TestDatabaseError::descriptions_data()
{
    QTest::addColumn<DatabaseError>("error");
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
    // The description puts its own sentence in front of the detail, unlike the connectionFailed
    // and queryFailed rows, which show the detail unchanged.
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
    // what() has to give the same text in UTF-8, so code that catches the error as a
    // std::exception reads the same message.
    QCOMPARE(QString::fromUtf8(error.what()), text);
}

void TestDatabaseError::classification_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("lost");
    QTest::newRow("plain failure") << "relation \"nope\" does not exist" << false;
    // The phrase is found inside a longer detail and without regard to case.
    QTest::newRow("broken pipe in capitals") << "write failed: BROKEN PIPE" << true;
    QTest::newRow("connection reset") << "Connection reset by peer" << true;
    QTest::newRow("server closed") << "server closed the connection unexpectedly" << true;
    QTest::newRow("eof while reading") << "EOF while reading packet" << true;
    QTest::newRow("pool shutdown") << "PoolShutdown" << true;
    QTest::newRow("io on closed channel") << "ioOnClosedChannel" << true;
    QTest::newRow("not connected") << "Not connected" << true;
    // Same words as in the connection reset row, but parted by a line break and not a space, so
    // the phrase is not found and the error stays a failed query.
    QTest::newRow("phrase split by a line break") << "connection\nreset" << false;
}

void TestDatabaseError::classification()
{
    QFETCH(QString, detail);
    QFETCH(bool, lost);
    // The expected message carries the driver's name in front: the detail "Not connected" gives
    // "MySQL query failed: Not connected", held in a connectionLost error.
    const QString message = QStringLiteral("MySQL query failed: ") + detail;
    const DatabaseError fromText = classifiedDriverQueryError(QStringLiteral("MySQL"), detail);
    // The exception form takes its detail from what(), so the same words must lead to the same
    // result.
    const DatabaseError fromException = classifiedDriverQueryError(
        QStringLiteral("MySQL"), std::make_exception_ptr(std::runtime_error(detail.toStdString())));
    const DatabaseError expected =
        lost ? DatabaseError::connectionLost(message) : DatabaseError::queryFailed(message);
    QCOMPARE(fromText, expected);
    QCOMPARE(fromException, expected);
}

void TestDatabaseError::classificationKeepsDatabaseErrors()
{
    // An error that is already a DatabaseError keeps its kind and gets no driver prefix.
    const auto notConnected = std::make_exception_ptr(DatabaseError::notConnected());
    QCOMPARE(classifiedDriverQueryError(QStringLiteral("PostgreSQL"), notConnected),
             DatabaseError::notConnected());
    // Even a DatabaseError whose text names a lost connection passes unchanged.
    const auto failed = std::make_exception_ptr(DatabaseError::queryFailed(QStringLiteral("broken pipe")));
    // From plain text the same words would be classed as a lost connection, as the broken pipe row
    // shows.
    QCOMPARE(classifiedDriverQueryError(QStringLiteral("PostgreSQL"), failed),
             DatabaseError::queryFailed(QStringLiteral("broken pipe")));
}

void TestDatabaseError::describeErrorUsesDescription()
{
    QCOMPARE(describeError(std::make_exception_ptr(DatabaseError::queryTimedOut(5))),
             QStringLiteral("Query timed out after 5 seconds. Reconnect before running another query."));
    // For an exception that is no DatabaseError the text comes from what().
    QCOMPARE(describeError(std::make_exception_ptr(std::runtime_error("plain"))), QStringLiteral("plain"));
}

QTEST_GUILESS_MAIN(TestDatabaseError)
#include "tst_databaseerror.moc"
