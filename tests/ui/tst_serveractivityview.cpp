// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ownedthreads.h"
#include "drivers/postgresqldriver.h"
#include "support/serverfixture.h"
#include "ui/serveractivityview.h"
#include "workspace/serveractivity.h"

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace Tabulon;
using namespace Tabulon::Testing;

// Checks how the activity view words durations, and that it cancels a session's statement only
// after the user agrees. The second test needs a PostgreSQL server and skips without one: a
// connection of its own starts a long sleep, the view has to list that session, and Cancel is
// pressed twice, first declined and then confirmed. The final proof comes from the sleeping
// connection, whose statement must end with an error.
class TestServerActivityView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The side connections' workers close their connections on their own threads: they end before the
    // client libraries are torn down with the process.
    void cleanupTestCase() { QVERIFY(OwnedThreads::waitForAll(std::chrono::seconds(120))); }
    void durationText_data();
    void durationText();
    void stopsOnlyWhatTheUserConfirms();
};

void TestServerActivityView::durationText_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");
    // 250 ms is 0.25 s, rounded up to one decimal; 9,940 ms is 9.94 s and rounds down to 9.9.
    QTest::newRow("under a second") << qint64(250) << "0.3 s";
    QTest::newRow("seconds") << qint64(9'940) << "9.9 s";
    // Seconds are kept past the first minute, so this is not "1 min", and the decimal is gone. At
    // 125 s the text has changed to minutes and the 5 s left over are dropped.
    QTest::newRow("whole seconds") << qint64(75'000) << "75 s";
    QTest::newRow("minutes") << qint64(125'000) << "2 min";
    QTest::newRow("hours") << qint64(2 * 3'600'000 + 5 * 60'000) << "2 h 5 min";
    // 50 hours are 2 × 24 + 2.
    QTest::newRow("days") << qint64(50 * 3'600'000LL) << "2 d 2 h";
}

void TestServerActivityView::durationText()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(ServerActivityView::durationText(milliseconds), text);
}

void TestServerActivityView::stopsOnlyWhatTheUserConfirms()
{
    const std::optional<ServerAddress> pg = serverAddress("PG");
    if (!pg)
        QSKIP("No PostgreSQL test server is configured");
    PostgreSQLClient busy(*pg, pg->database);
    // The server process ID identifies the session, both in the view's rows and in the question
    // put to the user.
    const qint64 busyID = PQbackendPID(busy.handle());
    const QString marker = scratchName(QStringLiteral("activityview"));
    // PQsendQuery returns without waiting for the result, so the test goes on while the server
    // sleeps. The marker travels inside the statement as an SQL comment and can be found in the
    // view's text.
    QVERIFY(PQsendQuery(busy.handle(),
                        QStringLiteral("SELECT pg_sleep(120) /* %1 */").arg(marker).toUtf8().constData()));

    ServerActivityView view(std::make_unique<ServerActivity>(std::make_unique<PostgreSQLDriver>(),
                                                             serverConfig(DatabaseKind::postgresql, *pg),
                                                             [] { return QSet<qint64>(); }),
                            QStringLiteral("test"));
    QStringList asked;
    bool answer = false;
    view.confirm = [&](const QString& question) {
        asked << question;
        return answer;
    };
    view.show(); // reading starts when the view is seen
    QVERIFY(!view.cancelButton()->isEnabled());
    // Column 0 keeps the session ID as user data and column 7 shows the statement. Both must
    // match, so the session is not taken before its sleep is listed. -1 means not there yet.
    const auto rowOf = [&]() {
        for (int row = 0; row < view.table()->rowCount(); ++row) {
            if (view.table()->item(row, 0)->data(Qt::UserRole).toLongLong() == busyID &&
                view.table()->item(row, 7)->text().contains(marker))
                return row;
        }
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rowOf() >= 0, 30'000);
    view.table()->selectRow(rowOf());
    QVERIFY(view.cancelButton()->isEnabled());
    QVERIFY(view.endButton()->isEnabled());

    view.cancelButton()->click(); // declined: nothing is sent
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.first().contains(QString::number(busyID)));
    // An empty label shows that declining reported no request to the server.
    QVERIFY(view.answerLabel()->text().isEmpty());

    answer = true;
    view.cancelButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(
        view.answerLabel()->text(),
        QStringLiteral("The server was asked to cancel the statement of session %1.").arg(busyID), 30'000);
    // The client's statement ends with the cancel's error.
    PGresult* result = nullptr;
    // libpq wants PQgetResult called until it returns null, and each result cleared. The call
    // blocks while the statement runs, so a cancel without effect would hold the loop until the
    // sleep ends; the state would then be empty, since a successful result has no SQLSTATE.
    QString state;
    while ((result = PQgetResult(busy.handle())) != nullptr) {
        state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        PQclear(result);
    }
    // PostgreSQL's code for a statement that was cancelled.
    QCOMPARE(state, QStringLiteral("57014"));
}

QTEST_MAIN(TestServerActivityView)
#include "tst_serveractivityview.moc"
