/*
 * Checks the wording of counted nouns such as "1 row" and "2 rows", and that digits are grouped
 * the way the default QLocale groups them. That default is shared by the whole process, so the
 * test class sets it before the first test and restores it after the last.
 */
#include "core/counttext.h"

#include <QLocale>
#include <QTest>

using namespace Tabulon;

class TestCountText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected commas would otherwise depend on the settings of the machine running the test.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::system()); }

    void singularForOneAndGroupedDigits_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << QStringLiteral("0 rows");
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 row");
        QTest::newRow("two") << qint64(2) << QStringLiteral("2 rows");
        QTest::newRow("thousands") << qint64(225000) << QStringLiteral("225,000 rows");
        QTest::newRow("millions") << qint64(1500000) << QStringLiteral("1,500,000 rows");
    }
    void singularForOneAndGroupedDigits()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(rowCountText(count), text);
    }

    void theLocaleGroups()
    {
        // German groups digits with dots, so 1500000 reads 1.500.000.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(countText(1500000, QStringLiteral("change"), QStringLiteral("changes")),
                 QStringLiteral("1.500.000 changes"));
        // The row texts above are written for US English, so the German default must not outlive
        // this test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
};

QTEST_APPLESS_MAIN(TestCountText)
#include "tst_counttext.moc"
