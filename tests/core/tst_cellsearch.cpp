// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/cellsearch.h"

#include <QTest>

using namespace Tabulon;

using Position = CellSearch::Position;
Q_DECLARE_METATYPE(std::optional<Position>)

namespace {

// Two rows of three cells:  Apple  | NULL        | 12
//                           banana | BLOB (apple) | APPLE pie
DBValue cellAt(qsizetype row, qsizetype column)
{
    // Counted from zero and read with at(), so the search may ask only for cells inside two rows
    // and three columns. The blob holds the bytes of "apple" as a trap: no row expects position 1,
    // 1 for that text.
    static const QList<QList<DBValue>> cells{
        {DBValue::text("Apple"), DBValue(), DBValue::integer(12)},
        {DBValue::text("banana"), DBValue::blob("apple"), DBValue::text("APPLE pie")},
    };
    return cells.at(row).at(column);
}

} // namespace

class TestCellSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void next_data();
    void next();
    void valuesWithoutText();
};

void TestCellSearch::next_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<std::optional<Position>>("from");
    QTest::addColumn<bool>("backward");
    QTest::addColumn<std::optional<Position>>("found");
    using P = std::optional<Position>;
    QTest::newRow("from the start") << "apple" << false << P() << false << P(Position{0, 0});
    // The search goes on behind the start cell, row by row: it passes NULL, 12, banana and the
    // blob, then stops at "APPLE pie".
    QTest::newRow("after a match") << "apple" << false << P(Position{0, 0}) << false << P(Position{1, 2});
    QTest::newRow("round to the first")
        << "apple" << false << P(Position{1, 2}) << false << P(Position{0, 0});
    QTest::newRow("backward from the end") << "apple" << false << P() << true << P(Position{1, 2});
    QTest::newRow("backward round") << "apple" << false << P(Position{0, 0}) << true << P(Position{1, 2});
    QTest::newRow("match case") << "APPLE" << true << P() << false << P(Position{1, 2});
    // The start cell is looked at last, after a full round, so a single match is found again.
    QTest::newRow("the only match is the start")
        << "banana" << false << P(Position{1, 0}) << false << P(Position{1, 0});
    // Matches inside the text "12".
    QTest::newRow("numbers by their text") << "2" << false << P() << false << P(Position{0, 2});
    QTest::newRow("no match") << "cherry" << false << P() << false << P();
    QTest::newRow("empty text") << "" << false << P() << false << P();
    // A position that no longer fits the grid counts as no start at all.
    QTest::newRow("a start outside the grid")
        << "apple" << false << P(Position{7, 7}) << false << P(Position{0, 0});
}

void TestCellSearch::next()
{
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(std::optional<Position>, from);
    QFETCH(bool, backward);
    QFETCH(std::optional<Position>, found);
    const CellSearch search(text, matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
    // The size has to agree with the grid in cellAt.
    QCOMPARE(search.next(2, 3, cellAt, from, backward), found);
}

void TestCellSearch::valuesWithoutText()
{
    const CellSearch search(QStringLiteral("NULL"), Qt::CaseInsensitive);
    // NULL and blobs offer no text, so searching for these words must not find them, while the
    // text "null" is found.
    QVERIFY(!search.matches(DBValue()));
    QVERIFY(!CellSearch(QStringLiteral("BLOB"), Qt::CaseInsensitive).matches(DBValue::blob("xyz")));
    QVERIFY(search.matches(DBValue::text("null")));
    // The real number is searched as "10.5", which contains "0.5".
    QVERIFY(CellSearch(QStringLiteral("0.5"), Qt::CaseSensitive).matches(DBValue::real(10.5)));
    // Without rows there is no cell to visit.
    QCOMPARE(search.next(0, 3, cellAt, std::nullopt), std::nullopt);
}

QTEST_APPLESS_MAIN(TestCellSearch)
#include "tst_cellsearch.moc"
