// SPDX-License-Identifier: GPL-3.0-or-later
// Results past the memory bound: their rows go to a file of their own and come back exactly.

#include "core/readprogress.h"
#include "core/resultset.h"
#include "core/spilledrows.h"
#include "drivers/sqlitedriver.h"
#include "drivers/sqlitespilledrows.h"
#include "support/sqlitefixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <sys/wait.h>
#include <unistd.h>

using namespace Tabulon;
using namespace Tabulon::Testing;

namespace {

// The value of row `row`, column `column` of the built result below: every kind, NULL and empty values,
// text beyond Latin-1, blobs with zero bytes, a big text now and then.
DBValue valueAt(qsizetype row, int column)
{
    switch (column) {
    case 0:
        return DBValue::integer(row * 7919 - 5);
    case 1:
        return row % 11 == 0 ? DBValue::null() : DBValue::real(double(row) / 3.0);
    case 2:
        return row % 5000 == 1
                   ? DBValue::text(QString(300'000, QChar(u'\u8868')))
                   : DBValue::text(row % 7 == 0 ? QString() : QStringLiteral("row %1 \U0001F600").arg(row));
    case 3:
        return DBValue::blob(row % 3 == 0 ? QByteArray()
                                          : QByteArray("\0\1\xff", 3) + QByteArray::number(row));
    default:
        return DBValue::unknown(QStringLiteral("(%1,%2)").arg(row).arg(row + 1));
    }
}

QList<ColumnInfo> builtColumns()
{
    QList<ColumnInfo> columns;
    for (const char* name : {"i", "r", "t", "b", "u"})
        columns.append(ColumnInfo{QString::fromLatin1(name), QStringLiteral("any"), false, true});
    return columns;
}

QStringList storesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("result-*.sqlite")}, QDir::Files);
}

} // namespace

class TestSpilledResults : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString folder() const { return m_dir.filePath(QStringLiteral("results")); }

private Q_SLOTS:
    void cleanup() { ResultSpill::uninstall(); }

    void aResultPastTheBoundKeepsItsRowsInAFileUntilItIsDropped()
    {
        constexpr qint64 bound = 256 * 1024;
        constexpr qsizetype rows = 60'000;
        ResultSpill::install(bound, SQLiteSpilledRows::factory(folder()));
        std::optional<ResultSet> result;
        ReadProgress progress;
        {
            const ReadProgress::Scope reporting(&progress);
            ResultSetBuilder builder(builtColumns());
            for (qsizetype row = 0; row < rows; ++row) {
                builder.beginRow();
                for (int column = 0; column < 5; ++column)
                    builder.setValue(column, valueAt(row, column));
            }
            result = builder.finish();
        }
        QVERIFY(result->isSpilled());
        QCOMPARE(result->rowCount(), rows);
        QVERIFY(result->spilledBytes() > 20 * bound);
        // The rows read and the bytes spilled were told while they were read.
        QVERIFY(progress.rows() > rows - 2048);
        QVERIFY(progress.spilledBytes() > 10 * bound);
        QCOMPARE(storesIn(folder()).size(), 1);

        // Anywhere in it, in any order: the end, the start, the middle, back to the end.
        for (const qsizetype row :
             {rows - 1, qsizetype(0), qsizetype(1), rows / 2, qsizetype(5001), rows - 2}) {
            for (int column = 0; column < 5; ++column)
                QCOMPARE(result->value(row, column), std::optional(valueAt(row, column)));
            QCOMPARE(result->row(row).id(), qint64(row));
            QCOMPARE(result->row(row).value(QStringLiteral("i")), std::optional(valueAt(row, 0)));
        }
        const auto preview = result->preview(5001, 2, 16);
        QVERIFY(preview && !preview->complete);
        QCOMPARE(preview->byteSize, qint64(900'000));
        // Every row once, as an export reads them, holding no more than a few blocks.
        for (qsizetype row = 0; row < rows; ++row)
            if (result->value(row, 0) != valueAt(row, 0))
                QFAIL(qPrintable(QStringLiteral("row %1 came back changed").arg(row)));
        QVERIFY(result->rowStorageBytes() <= detail::SpilledView::keptBytes + 8 * 1024 * 1024);

        // Copies share the file; it goes with the last of them.
        const ResultSet copy = result->withColumns(result->columns());
        result.reset();
        QCOMPARE(storesIn(folder()).size(), 1);
        QCOMPARE(copy.value(7, 0), std::optional(valueAt(7, 0)));
    }

    void theFileGoesWithTheLastCopy()
    {
        ResultSpill::install(1024, SQLiteSpilledRows::factory(folder()));
        {
            ResultSetBuilder builder(builtColumns());
            for (qsizetype row = 0; row < 5000; ++row) {
                builder.beginRow();
                builder.setValue(0, valueAt(row, 0));
            }
            const ResultSet result = builder.finish();
            QVERIFY(result.isSpilled());
            QVERIFY(!storesIn(folder()).isEmpty());
        }
        QVERIFY(storesIn(folder()).isEmpty());
    }

    // Below the bound, and without a rule, a result stays in memory as it always did.
    void aResultWithinTheBoundStaysInMemory()
    {
        ResultSpill::install(64 * 1024 * 1024, SQLiteSpilledRows::factory(folder()));
        ResultSetBuilder builder(builtColumns());
        for (qsizetype row = 0; row < 3000; ++row) {
            builder.beginRow();
            builder.setValue(0, valueAt(row, 0));
        }
        const ResultSet result = builder.finish();
        QVERIFY(!result.isSpilled());
        QCOMPARE(result.rowCount(), 3000);
        QVERIFY(storesIn(folder()).isEmpty());
    }

    // A driver's result through the rule: the same rows, equal to the result read without it.
    void aDriversResultComesBackTheSame()
    {
        const QString path = makeSQLiteFile(
            m_dir, QStringLiteral("big.sqlite"),
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB, price REAL, spare);"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000)"
            " INSERT INTO t SELECT x, 'name ' || x, randomblob(x % 17), x / 4.0, NULL FROM c;");
        ConnectionConfig config;
        config.id = QUuid::createUuid();
        config.kind = DatabaseKind::sqlite;
        config.filePath = path;
        SQLiteDriver driver;
        driver.connect(config);
        const QString sql = QStringLiteral("SELECT * FROM t ORDER BY id");
        const ResultSet held = driver.freeQuery(sql);
        QVERIFY(!held.isSpilled());
        ResultSpill::install(64 * 1024, SQLiteSpilledRows::factory(folder()));
        const ResultSet spilled = driver.freeQuery(sql);
        QVERIFY(spilled.isSpilled());
        QCOMPARE(spilled.columns(), held.columns());
        QVERIFY(spilled == held);
    }

    // At start-up the files of processes that ended go; a running one's stay.
    void leftoversOfEndedProcessesAreRemoved()
    {
        const QString leftovers = m_dir.filePath(QStringLiteral("leftovers"));
        QVERIFY(QDir().mkpath(leftovers));
        const pid_t ended = fork();
        if (ended == 0)
            _exit(0);
        waitpid(ended, nullptr, 0);
        const QString gone = QDir(leftovers).filePath(QStringLiteral("result-%1-a.sqlite").arg(ended));
        const QString kept = QDir(leftovers).filePath(QStringLiteral("result-%1-b.sqlite").arg(getpid()));
        const QString other = QDir(leftovers).filePath(QStringLiteral("notes.txt"));
        for (const QString& file : {gone, kept, other}) {
            QFile made(file);
            QVERIFY(made.open(QIODevice::WriteOnly));
        }
        QCOMPARE(SQLiteSpilledRows::removeLeftovers(leftovers), 1);
        QVERIFY(!QFile::exists(gone));
        QVERIFY(QFile::exists(kept));
        QVERIFY(QFile::exists(other));
    }
};

QTEST_GUILESS_MAIN(TestSpilledResults)
#include "tst_spilledresults.moc"
