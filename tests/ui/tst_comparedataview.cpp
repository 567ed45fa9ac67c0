// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ownedthreads.h"
#include "drivers/sqlitedriver.h"
#include "support/sqlitefixture.h"
#include "ui/comparedataview.h"
#include "workspace/datacompare.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Tabulon;
using Tabulon::Testing::makeSQLiteFile;

class TestCompareDataView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The side connections' workers close their connections on their own threads: they end before the
    // client libraries are torn down with the process.
    void cleanupTestCase() { QVERIFY(OwnedThreads::waitForAll(std::chrono::seconds(120))); }
    void comparesShowsFiltersAndExports();
    void comparesWithATableOfASavedConnection();
};

void TestCompareDataView::comparesShowsFiltersAndExports()
{
    QTemporaryDir dir;
    const QString path = makeSQLiteFile(dir, QStringLiteral("c.sqlite"),
                                        "CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT);"
                                        "CREATE TABLE b (id INTEGER PRIMARY KEY, name TEXT);"
                                        "INSERT INTO a VALUES (1, 'one'), (2, 'two, \"2\"'), (3, 'three');"
                                        "INSERT INTO b VALUES (1, 'one'), (2, 'deux'), (4, 'four');");
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.name = QStringLiteral("c");
    config.filePath = path;
    CompareDataView view(config, TableRef{"main", "a"}, {TableRef{"main", "a"}, TableRef{"main", "b"}},
                         [](const ConnectionConfig&) { return std::make_unique<SQLiteDriver>(); });
    QCOMPARE(view.targetPicker()->count(), 2); // "main.b" and a file; never the source itself
    QCOMPARE(view.targetPicker()->itemText(0), QStringLiteral("main.b"));
    view.compareButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(view.compareButton()->isEnabled(), 30'000);
    QVERIFY2(view.summaryLabel()->text().startsWith(
                 QStringLiteral("1 only in the source, 1 only in the target, 1 changed, 1 identical.")),
             qPrintable(view.summaryLabel()->text()));
    QCOMPARE(view.differenceTable()->rowCount(), 3);
    QCOMPARE(view.differenceTable()->item(0, 2)->text(), QStringLiteral("two, \"2\" → deux"));
    view.kindFilter()->setCurrentIndex(view.kindFilter()->findData(int(RowDifference::Kind::onlyTarget)));
    QCOMPARE(view.differenceTable()->rowCount(), 1);
    QCOMPARE(view.differenceTable()->item(0, 1)->text(), QStringLiteral("4"));
    const QString csv = QString::fromUtf8(view.differencesCSV());
    QVERIFY2(csv.startsWith(QStringLiteral("difference,source.id,target.id,source.name,target.name\r\n")),
             qPrintable(csv));
    QVERIFY(csv.contains(QStringLiteral("Changed,2,2,\"two, \"\"2\"\"\",deux\r\n")));
    QVERIFY(QString::fromUtf8(view.differencesJSON()).contains(QStringLiteral("\"changed\"")));

    // Make the target match the changed row only: the one chosen in the list.
    view.kindFilter()->setCurrentIndex(0);
    view.differenceTable()->selectRow(0);
    QStringList shown;
    bool answer = false;
    view.confirmSync = [&](const QStringList& statements) {
        shown = statements;
        return answer;
    };
    QVERIFY(view.syncButton()->isEnabled());
    view.syncButton()->click(); // shown, then declined
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 30'000);
    QVERIFY2(shown.first().startsWith(QStringLiteral("UPDATE")), qPrintable(shown.first()));
    answer = true;
    view.syncButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(view.summaryLabel()->text(),
                              QStringLiteral("Applied 1 change to the target in one checked transaction."),
                              30'000);
    view.compareButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(
        view.compareButton()->isEnabled() &&
            view.summaryLabel()->text().startsWith(QStringLiteral("1 only in the source, 1 only in "
                                                                  "the target, 0 changed, 2 identical.")),
        30'000);
}

void TestCompareDataView::comparesWithATableOfASavedConnection()
{
    QTemporaryDir dir;
    const QString mine =
        makeSQLiteFile(dir, QStringLiteral("mine.sqlite"),
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a');");
    const QString theirs = makeSQLiteFile(dir, QStringLiteral("theirs.sqlite"),
                                          "CREATE TABLE other (id INTEGER PRIMARY KEY, v TEXT);"
                                          "INSERT INTO other VALUES (1, 'a'), (2, 'b');");
    ConnectionConfig config;
    config.kind = DatabaseKind::sqlite;
    config.filePath = mine;
    CompareDataView view(config, TableRef{"main", "t"}, {TableRef{"main", "t"}},
                         [](const ConnectionConfig&) { return std::make_unique<SQLiteDriver>(); });
    ConnectionProfile saved;
    saved.name = QStringLiteral("Theirs");
    saved.kind = DatabaseKind::sqlite;
    saved.filePath = theirs;
    QList<QString> asked;
    view.offerSavedConnections({[saved] { return QList<ConnectionProfile>{saved}; },
                                [&asked](ConnectionProfile profile) -> QCoro::Task<ConnectionConfig> {
                                    asked << profile.name;
                                    ConnectionConfig target;
                                    target.kind = DatabaseKind::sqlite;
                                    target.filePath = profile.filePath;
                                    co_return target;
                                }});
    const int index = view.targetPicker()->findText(QStringLiteral("A table in “Theirs”…"));
    QVERIFY(index >= 0);
    view.targetPicker()->setCurrentIndex(index);
    QVERIFY(view.targetTableField()->isVisibleTo(&view));
    view.targetTableField()->setText(QStringLiteral("other"));
    view.compareButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(view.summaryLabel()->text().startsWith(QStringLiteral(
                                 "0 only in the source, 1 only in the target, 0 changed, 1 identical.")),
                             30'000);
    QCOMPARE(asked, QList<QString>{QStringLiteral("Theirs")});
}

QTEST_MAIN(TestCompareDataView)
#include "tst_comparedataview.moc"
