// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/exactdecimal.h"
#include "core/selectionfigures.h"

#include <QTest>

#include <limits>

using namespace Tabulon;

namespace {

// One selected cell: its value and its column's declared type.
struct Cell {
    DBValue value;
    // The declared type decides together with the value: the text "12" is no number in a
    // varchar(10) column, while "3.25" is one in a numeric column.
    QString type;
};

} // namespace

// QTest stores column values as meta types. The macro specializes a global template, so it has to
// stand outside every namespace.
Q_DECLARE_METATYPE(QList<Cell>)

class TestSelectionFigures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void figures_data();
    void figures();
    void summaryLine();
    void numericTypes_data();
    void numericTypes();
    void decimalArithmetic_data();
    void decimalArithmetic();
    void parsing_data();
    void parsing();
};

void TestSelectionFigures::figures_data()
{
    QTest::addColumn<QList<Cell>>("cells");
    // How many cells should be taken as numbers, which can be fewer than the cells added;
    // figures() checks the full count against the list's size.
    QTest::addColumn<qint64>("numbers");
    QTest::addColumn<QString>("sum"); // empty: absent
    QTest::addColumn<QString>("average");
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");

    const auto integer = [](qint64 v) { return Cell{DBValue::integer(v), QStringLiteral("INTEGER")}; };
    const auto real = [](double v) { return Cell{DBValue::real(v), QStringLiteral("double precision")}; };
    // Decimals are handed over as text, which keeps digits that a double would lose.
    const auto decimal = [](const char* v) {
        return Cell{DBValue::text(QString::fromLatin1(v)), "numeric(40,10)"};
    };
    const qint64 top = std::numeric_limits<qint64>::max();
    const qint64 bottom = std::numeric_limits<qint64>::min();

    QTest::newRow("integers") << QList<Cell>{integer(3), integer(1), integer(2)} << qint64(3) << "6"
                              << "2"
                              << "1"
                              << "3";
    // 4 / 3 has no last digit, so the average is rounded to six places.
    QTest::newRow("an average that does not end")
        << QList<Cell>{integer(1), integer(1), integer(2)} << qint64(3) << "4"
        << "1.333333"
        << "1"
        << "2";
    QTest::newRow("a negative average")
        << QList<Cell>{integer(-2), integer(-1), integer(-1)} << qint64(3) << "-4"
        << "-1.333333"
        << "-2"
        << "-1";
    // -1/128 is -0.0078125: the seventh place is a 5, so the sixth rounds away from zero.
    QList<Cell> halfway{integer(-1)};
    // 127 zeros join the -1, which makes 128 cells and the average -1/128.
    for (int i = 0; i < 127; ++i)
        halfway << integer(0);
    QTest::newRow("rounded half away from zero") << halfway << qint64(128) << "-1"
                                                 << "-0.007813"
                                                 << "-1"
                                                 << "0";
    // top + top alone overflows qint64, though the final sum, 2^63 - 2, fits again. The running
    // sum therefore needs more than 64 bits. Divided by 3 it comes out whole.
    QTest::newRow("integers past 64 bits in the sum")
        << QList<Cell>{integer(top), integer(top), integer(bottom)} << qint64(3) << "9223372036854775806"
        << "3074457345618258602"
        << "-9223372036854775808"
        << "9223372036854775807";
    // The average shows nine places here, as the cells do, so six places is no upper limit when
    // the input itself has more.
    QTest::newRow("decimals keep every digit")
        << QList<Cell>{decimal("12345678901234567890.123456789"), decimal("0.000000001")} << qint64(2)
        << "12345678901234567890.123456790"
        << "6172839450617283945.061728395"
        << "0.000000001"
        << "12345678901234567890.123456789";
    // Trailing zeros are part of the result: two places in the cells give 4.00 and 2.00, where
    // integers would give 4 and 2.
    QTest::newRow("decimals keep their places")
        << QList<Cell>{decimal("1.50"), decimal("2.50")} << qint64(2) << "4.00"
        << "2.00"
        << "1.50"
        << "2.50";
    // A sum of zero keeps the two places of its cells and carries no minus sign.
    QTest::newRow("a sum that cancels")
        << QList<Cell>{decimal("-1.25"), decimal("1.25")} << qint64(2) << "0.00"
        << "0.00"
        << "-1.25"
        << "1.25";
    // 2^64 - 1 does not fit qint64, so it arrives as text. Adding 1 gives 2^64, and half of that
    // is 2^63.
    QTest::newRow("an unsigned integer beyond 64 bits as text")
        << QList<Cell>{Cell{DBValue::text("18446744073709551615"), "bigint unsigned"}, integer(1)}
        << qint64(2) << "18446744073709551616"
        << "9223372036854775808"
        << "1"
        << "18446744073709551615";
    // As doubles, 0.1 + 0.2 gives 0.30000000000000004. Adding the decimal values that the cells
    // display gives 0.3.
    QTest::newRow("reals count as they are shown") << QList<Cell>{real(0.1), real(0.2)} << qint64(2) << "0.3"
                                                   << "0.15"
                                                   << "0.1"
                                                   << "0.2";
    // The sum and the average are written out in full, while the maximum keeps the cell's own
    // form, 1e+20.
    QTest::newRow("a real written with an exponent")
        << QList<Cell>{real(1e20), integer(1)} << qint64(2) << "100000000000000000001"
        << "50000000000000000000.5"
        << "1"
        << "1e+20";
    // 1 + 2.5 + 3.25 = 6.75, and 6.75 / 3 = 2.25. The other four drop out: a text column, a null,
    // a blob, and a numeric column whose text does not parse.
    QTest::newRow("mixed kinds: only numbers are figured")
        << QList<Cell>{integer(1),
                       real(2.5),
                       decimal("3.25"),
                       Cell{DBValue::text("7"), "text"},
                       Cell{DBValue(), "integer"},
                       Cell{DBValue::blob("\x01\x02"), "blob"},
                       Cell{DBValue::text("abc"), "numeric"}}
        << qint64(3) << "6.75"
        << "2.25"
        << "1"
        << "3.25";
    // Without a single number the four figures are absent, not zero.
    QTest::newRow("no numbers at all")
        << QList<Cell>{Cell{DBValue::text("12"), "varchar(10)"}, Cell{DBValue(), ""}} << qint64(0) << ""
        << ""
        << ""
        << "";
    // An infinity counts as a number: it takes over the sum, the average and the maximum, yet the
    // minimum is still 4.
    QTest::newRow("an infinity") << QList<Cell>{real(std::numeric_limits<double>::infinity()), integer(4)}
                                 << qint64(2) << "Infinity"
                                 << "Infinity"
                                 << "4"
                                 << "Infinity";
    // Opposite infinities have no sum, so sum and average are NaN, while minimum and maximum can
    // still be ordered. The text Infinity in a numeric column counts like a real one.
    QTest::newRow("both infinities, one as numeric text")
        << QList<Cell>{real(-std::numeric_limits<double>::infinity()), decimal("Infinity"), integer(0)}
        << qint64(3) << "NaN"
        << "NaN"
        << "-Infinity"
        << "Infinity";
    // Both NaN cells stay in count(), which is 3, but not in numberCount() or the figures, which
    // see only the 5.
    QTest::newRow("NaN is no number")
        << QList<Cell>{real(std::nan("")), decimal("NaN"), integer(5)} << qint64(1) << "5"
        << "5"
        << "5"
        << "5";
}

void TestSelectionFigures::figures()
{
    QFETCH(QList<Cell>, cells);
    QFETCH(qint64, numbers);
    QFETCH(QString, sum);
    QFETCH(QString, average);
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    SelectionFigures figures;
    for (const Cell& cell : cells)
        figures.add(cell.value, cell.type);
    QCOMPARE(figures.count(), qint64(cells.size()));
    QCOMPARE(figures.numberCount(), numbers);
    // The figures are optionals, so an empty table entry has to become an empty optional before it
    // is compared.
    const auto expected = [](const QString& text) {
        return text.isEmpty() ? std::optional<QString>() : std::optional<QString>(text);
    };
    QCOMPARE(figures.sum(), expected(sum));
    QCOMPARE(figures.average(), expected(average));
    QCOMPARE(figures.minimum(), expected(minimum));
    QCOMPARE(figures.maximum(), expected(maximum));
}

void TestSelectionFigures::summaryLine()
{
    SelectionFigures none;
    QCOMPARE(none.summary(), QString());

    SelectionFigures texts;
    texts.add(DBValue::text("a"), "text");
    texts.add(DBValue(), "text");
    // The null is counted too, and with no numbers the line stops after Count.
    QCOMPARE(texts.summary(), QStringLiteral("Count: 2"));

    SelectionFigures numbers;
    numbers.add(DBValue::integer(2), "int");
    numbers.add(DBValue::integer(4), "int");
    // Count equals the number of numbers here, so no separate Numbers entry appears.
    QCOMPARE(numbers.summary(), QStringLiteral("Count: 2   Sum: 6   Average: 3   Min: 2   Max: 4"));

    numbers.add(DBValue::text("x"), "text");
    // One text cell makes the two counts differ, which brings in Numbers. The average stays 6 / 2
    // = 3 and is not divided by the count of 3.
    QCOMPARE(numbers.summary(),
             QStringLiteral("Count: 3   Numbers: 2   Sum: 6   Average: 3   Min: 2   Max: 4"));
    QVERIFY(numbers.explanation().contains(QStringLiteral("only in Count")));
}

void TestSelectionFigures::numericTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("numeric");
    // Case, a length in brackets and a modifier such as unsigned must not change the answer.
    for (const char* type :
         {"numeric", "NUMERIC(12,4)", "decimal(65,30)", "bigint unsigned", "INTEGER", "int8",
          "double precision", "real", "float4", "number", "smallint", "tinyint(1)"})
        QTest::newRow(type) << QString::fromLatin1(type) << true;
    // "interval" and "point" both contain "int", so a plain substring search would wrongly accept
    // them. The empty type gets a row name of its own, which tells it apart in the output.
    for (const char* type :
         {"text", "varchar(20)", "interval", "money", "point", "", "date", "json", "character"})
        QTest::newRow(*type ? type : "no type") << QString::fromLatin1(type) << false;
}

void TestSelectionFigures::numericTypes()
{
    QFETCH(QString, type);
    QFETCH(bool, numeric);
    QCOMPARE(SelectionFigures::isNumericType(type), numeric);
}

void TestSelectionFigures::decimalArithmetic_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<QString>("sum");
    QTest::addColumn<int>("order"); // a compared with b
    QTest::newRow("carries through") << "999.99"
                                     << "0.01"
                                     << "1000.00" << 1;
    // The sum takes the larger number of places of the two operands: none and three give three.
    QTest::newRow("borrow through") << "1000"
                                    << "-0.001"
                                    << "999.999" << 1;
    QTest::newRow("sign changes") << "0.5"
                                  << "-2"
                                  << "-1.5" << 1;
    QTest::newRow("equal at other places") << "1.50"
                                           << "-1.5"
                                           << "0.00" << 1;
    // Comparison is by value, so 1.50 and 1.5 are equal although they are written differently.
    QTest::newRow("same value, other places") << "1.50"
                                              << "1.5"
                                              << "3.00" << 0;
    // Among negatives the larger magnitude is the smaller number, hence -1.
    QTest::newRow("negatives compare by magnitude") << "-10"
                                                    << "-9.99"
                                                    << "-19.99" << -1;
    // The sign of a zero must not survive, neither in the sum's text nor in the comparison.
    QTest::newRow("negative zero is zero") << "-0"
                                           << "0.0"
                                           << "0.0" << 0;
    // 1.5e3 is 1500 and 25E-2 is 0.25; the exponent letter may have either case.
    QTest::newRow("exponents") << "1.5e3"
                               << "25E-2"
                               << "1500.25" << 1;
}

void TestSelectionFigures::decimalArithmetic()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, sum);
    QFETCH(int, order);
    const auto x = ExactDecimal::parse(a);
    const auto y = ExactDecimal::parse(b);
    // parse() gives an optional, so both must hold a number before they are dereferenced below.
    QVERIFY(x && y);
    QCOMPARE(x->plus(*y).toString(), sum);
    QCOMPARE(y->plus(*x).toString(), sum);
    QCOMPARE(x->compare(*y), order);
    // Swapping the operands must turn the result round, and since it is compared with exactly -1,
    // 0 or 1, compare() may not return other magnitudes.
    QCOMPARE(y->compare(*x), -order);
}

void TestSelectionFigures::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // empty: not a number
    QTest::newRow("integer") << "42"
                             << "42";
    // The plus sign and the leading zeros go, but the trailing zero stays, because it counts as a
    // place.
    QTest::newRow("signs") << "+007.50"
                           << "7.50";
    QTest::newRow("fraction only") << ".25"
                                   << "0.25";
    QTest::newRow("point last") << "3."
                                << "3";
    QTest::newRow("tiny exponent") << "5e-3"
                                   << "0.005";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("only a point") << "."
                                  << "";
    // Text is not trimmed, so a leading space is enough to reject it.
    QTest::newRow("spaces") << " 1"
                            << "";
    QTest::newRow("group separators") << "1,000"
                                      << "";
    QTest::newRow("exponent without digits") << "1e"
                                             << "";
    // Written out, this would be a 1 followed by 999,999 zeros, so parse() refuses it.
    QTest::newRow("an exponent too large to write out") << "1e999999"
                                                        << "";
    // parse() refuses the word, although SelectionFigures counts it in a numeric column, so
    // infinities have to be recognized outside ExactDecimal.
    QTest::newRow("words") << "Infinity"
                           << "";
}

void TestSelectionFigures::parsing()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    const auto number = ExactDecimal::parse(text);
    QCOMPARE(number.has_value(), !written.isEmpty());
    if (number)
        QCOMPARE(number->toString(), written);
}

QTEST_APPLESS_MAIN(TestSelectionFigures)
#include "tst_selectionfigures.moc"
