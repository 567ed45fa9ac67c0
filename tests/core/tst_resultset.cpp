/*
 * Checks how query results are stored and read back. A builder takes rows cell by cell, finish
 * turns them into a result set, and values are then looked up by position or by column name. An
 * unset cell is absent and not NULL, names compare exactly, and equality goes by content. Reversed
 * results and repeated reads of big values are expected to share the stored bytes. Builders also
 * report how many rows they have taken to a progress figure set for their thread.
 */
#include "core/resultset.h"

#include "core/counttext.h"
#include "core/readprogress.h"

#include <QSet>
#include <QTest>

#include <limits>

using namespace Tabulon;

namespace {

ColumnInfo column(const char* name)
{
    return ColumnInfo{QString::fromUtf8(name), QString(), false, true};
}

// `rows` rows of an integer, its triple as text, and under "b" the blob `big` at row 12,345, 0.5 at row 1,
// nothing at row 2 and NULL elsewhere. Three columns do not divide the chunk size, so rows straddle chunk
// borders.
ResultSet countedRows(int rows, const QByteArray& big)
{
    ResultSetBuilder builder({column("i"), column("t"), column("b")});
    for (int row = 0; row < rows; ++row) {
        // Opens the row that the setters then write into by column index, so it has to come first.
        builder.beginRow();
        builder.setInteger(0, row);
        // This buffer is gone at the end of the turn while the text is read after finish, so the
        // builder must take the bytes over during the call.
        const QByteArray text = QByteArray::number(row * 3);
        builder.setText(1, text.constData(), text.size());
        // Row 2 matches no branch and its third cell stays unset, which readers must be able to
        // tell from the NULL in row 3.
        if (row == 12'345)
            builder.setBlob(2, big.constData(), big.size());
        else if (row == 1)
            builder.setDouble(2, 0.5);
        else if (row != 2)
            builder.setNull(2);
    }
    return builder.finish();
}

} // namespace

class TestResultSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void aBuilderTellsItsThreadsProgressHowFarItCame();
    void rowKeepsLaterValueOfADuplicateName();
    void rowEqualityIsMapEquality();
    void builderStoresEveryKind();
    void duplicateColumnsShareTheLaterValue();
    void nanRowsAreUnequal();
    void copiesShareStorageAndCompareEqual();
    void withColumnsLooksValuesUpByName();
    void emptyResult();
    void manyRowsCrossChunks();
    void bigValuesAreSharedNotCopied();
    void reversedRowsKeepEveryValue();
};

void TestResultSet::rowKeepsLaterValueOfADuplicateName()
{
    // Three pairs go in and two values come out: the second a, 2, replaces the first, 1.
    const ResultRow row(3, {{QStringLiteral("a"), DBValue::integer(1)},
                            {QStringLiteral("b"), DBValue::text(QStringLiteral("x"))},
                            {QStringLiteral("a"), DBValue::integer(2)}});
    QCOMPARE(row.id(), 3);
    QCOMPARE(row.valueCount(), 2);
    QCOMPARE(row.value(QStringLiteral("a")), DBValue::integer(2));
    QVERIFY(!row.value(QStringLiteral("missing")).has_value());
    QVERIFY(!row.contains(QStringLiteral("A"))); // names are case-sensitive keys
}

void TestResultSet::rowEqualityIsMapEquality()
{
    const ResultRow ab(0,
                       {{QStringLiteral("a"), DBValue::integer(1)}, {QStringLiteral("b"), DBValue::null()}});
    const ResultRow ba(0,
                       {{QStringLiteral("b"), DBValue::null()}, {QStringLiteral("a"), DBValue::integer(1)}});
    QCOMPARE(ab, ba); // a map has no order
    // Equal rows must hash alike, so the hash cannot depend on the order in which the pairs came.
    QCOMPARE(qHash(ab), qHash(ba));
    QVERIFY(ab != ResultRow(1, {{QStringLiteral("a"), DBValue::integer(1)},
                                {QStringLiteral("b"), DBValue::null()}}));
    // One row holds b as NULL and the other has no b, which makes them different rows.
    QVERIFY(ab != ResultRow(0, {{QStringLiteral("a"), DBValue::integer(1)}}));
    // Names and values compare exactly: a column spelled with a combining accent is another column.
    const ResultRow both(0, {{QStringLiteral("caf\u00e9"), DBValue::text(QStringLiteral("\u00e9"))},
                             {QStringLiteral("cafe\u0301"), DBValue::text(QStringLiteral("e\u0301"))}});
    QCOMPARE(both.valueCount(), 2);
    QCOMPARE(both.value(QStringLiteral("caf\u00e9")), DBValue::text(QStringLiteral("\u00e9")));
    QCOMPARE(both.value(QStringLiteral("cafe\u0301")), DBValue::text(QStringLiteral("e\u0301")));
    QVERIFY(ResultRow(0, {{QStringLiteral("caf\u00e9"), DBValue::null()}}) !=
            ResultRow(0, {{QStringLiteral("cafe\u0301"), DBValue::null()}}));
}

void TestResultSet::builderStoresEveryKind()
{
    ResultSetBuilder builder({column("n"), column("i"), column("d"), column("t"), column("b"), column("u")});
    builder.beginRow();
    builder.setNull(0);
    builder.setInteger(1, std::numeric_limits<qint64>::min());
    builder.setDouble(2, -0.5);
    // The length counts bytes and not characters: the é takes two in UTF-8, which makes 6.
    builder.setText(3, "h\xc3\xa9llo", 6);
    // The first byte is 0, so the length must come from the argument; looking for a terminator
    // would find an empty blob.
    builder.setBlob(4, "\x00\xff", 2);
    builder.setUnknown(5, QString());
    builder.beginRow();
    // A null pointer with length 0 stores an empty blob, which is a value and not NULL. It is the
    // only cell set in this row.
    builder.setBlob(4, nullptr, 0);
    const ResultSet result = builder.finish();

    QCOMPARE(result.rowCount(), 2);
    QCOMPARE(result.columns().size(), 6);
    const ResultRow first = result.row(0);
    QCOMPARE(first.id(), 0);
    QCOMPARE(first.value(QStringLiteral("n")), DBValue::null());
    QCOMPARE(first.value(QStringLiteral("i")), DBValue::integer(std::numeric_limits<qint64>::min()));
    QCOMPARE(first.value(QStringLiteral("d")), DBValue::real(-0.5));
    QCOMPARE(first.value(QStringLiteral("t")), DBValue::text(QStringLiteral("h\u00e9llo")));
    QCOMPARE(first.value(QStringLiteral("b")), DBValue::blob(QByteArray("\x00\xff", 2)));
    QCOMPARE(first.value(QStringLiteral("u")), DBValue::unknown(QString()));
    // Cells left unset are absent, not NULL.
    const ResultRow second = result.row(1);
    QCOMPARE(second.id(), 1);
    QCOMPARE(second.valueCount(), 1);
    QCOMPARE(second.value(QStringLiteral("b")), DBValue::blob(QByteArray()));
    QVERIFY(!result.value(1, 0).has_value());
    QCOMPARE(result.value(0, 2), DBValue::real(-0.5));
}

void TestResultSet::duplicateColumnsShareTheLaterValue()
{
    ResultSetBuilder builder({column("x"), column("x")});
    builder.beginRow();
    builder.setInteger(0, 1);
    builder.setInteger(1, 2);
    const ResultSet result = builder.finish();
    QCOMPARE(result.columns().size(), 2);
    // Both columns stay listed, but a row maps names to values and has one entry for x. Column 1
    // is set last, so its 2 answers for either column.
    QCOMPARE(result.row(0).valueCount(), 1);
    QCOMPARE(result.value(0, 0), DBValue::integer(2));
    QCOMPARE(result.value(0, 1), DBValue::integer(2));
}

void TestResultSet::nanRowsAreUnequal()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ResultRow a(0, {{QStringLiteral("v"), DBValue::real(nan)}});
    const ResultRow b(0, {{QStringLiteral("v"), DBValue::real(nan)}});
    // NaN is unequal to itself, and rows and whole results follow that, so rows holding the same
    // bits need not be equal.
    QVERIFY(a != b);
    QVERIFY(ResultSet({column("v")}, {a}) != ResultSet({column("v")}, {b}));
}

void TestResultSet::copiesShareStorageAndCompareEqual()
{
    const ResultSet built({column("a")}, {ResultRow(0, {{QStringLiteral("a"), DBValue::integer(1)}}),
                                          ResultRow(1, {{QStringLiteral("a"), DBValue::integer(2)}})});
    const ResultSet copy = built; // NOLINT: the copy is the point
    QCOMPARE(copy, built);
    // Ids that stop following positions part way are kept from then on.
    const ResultSet renumbered({column("a")}, {ResultRow(0, {{QStringLiteral("a"), DBValue::integer(1)}}),
                                               ResultRow(9, {{QStringLiteral("a"), DBValue::integer(2)}})});
    QCOMPARE(renumbered.row(0).id(), 0);
    QCOMPARE(renumbered.row(1).id(), 9);
    // Only the id of the second row differs, 9 against 1, and that is enough.
    QVERIFY(renumbered != built);
    QCOMPARE(copy.rowStorageBytes(), built.rowStorageBytes());
    // Built anew from the list of rows, so equality here rests on content and not on being a copy.
    const ResultSet same({column("a")}, built.rows());
    QCOMPARE(same, built);
    QCOMPARE(qHash(same), qHash(built));
    QVERIFY(same != ResultSet({column("b")}, built.rows()));
    QSet<ResultSet> set{built, same, copy};
    QCOMPARE(set.size(), 1);
}

void TestResultSet::withColumnsLooksValuesUpByName()
{
    ResultSetBuilder builder({column("id"), column("name")});
    builder.beginRow();
    builder.setInteger(0, 7);
    builder.setText(1, "ann", 3);
    const ResultSet page = builder.finish();
    const ColumnInfo id{QStringLiteral("id"), QStringLiteral("INTEGER"), true, false};
    const ColumnInfo missing{QStringLiteral("gone"), QStringLiteral("TEXT"), false, true};
    // The stored id is column 0 but is shown as column 1. Going by position would give 7 for the
    // missing column and ann for id; going by name, gone has no value and id still gives 7.
    const ResultSet shown = page.withColumns({missing, id});
    QCOMPARE(shown.columns(), (QList<ColumnInfo>{missing, id}));
    QVERIFY(!shown.value(0, 0).has_value());
    QCOMPARE(shown.value(0, 1), DBValue::integer(7));
    // The rows themselves are untouched, so name is still in them though no shown column asks for
    // it.
    QCOMPARE(shown.row(0), page.row(0));
}

void TestResultSet::emptyResult()
{
    const ResultSet empty;
    QVERIFY(empty.isEmpty());
    QCOMPARE(empty.rowCount(), 0);
    QCOMPARE(empty, ResultSet({}, QList<ResultRow>{}));
    // Even the first position lies outside an empty result, and the call answers with no value.
    QVERIFY(!empty.value(0, 0).has_value());
    QCOMPARE(ResultRow().valueCount(), 0);
    QCOMPARE(ResultRow(), ResultRow(0, QList<std::pair<QString, DBValue>>{}));
}

void TestResultSet::manyRowsCrossChunks()
{
    // Big payloads take blocks of their own.
    const int rows = 70'000;
    const QByteArray big(300'000, 'z');
    const ResultSet result = countedRows(rows, big);
    QCOMPARE(result.rowCount(), rows);
    // Counting cells from 0 across the rows, row 21'845 holds cells 65'535 to 65'537 and row
    // 43'690 cells 131'070 to 131'072, so both lie across a multiple of 65'536.
    for (int row : {0, 21'845, 21'846, 43'690, 65'535, rows - 1}) {
        QCOMPARE(result.value(row, 0), DBValue::integer(row));
        QCOMPARE(result.value(row, 1), DBValue::text(QString::number(row * 3)));
        QCOMPARE(result.row(row).id(), row);
    }
    QCOMPARE(result.value(12'345, 2), DBValue::blob(big));
    QCOMPARE(result.value(12'346, 2), DBValue::null());
}

void TestResultSet::reversedRowsKeepEveryValue()
{
    // Rows across chunk borders, a value of every kind, a big blob kept whole and a row without a value
    // under one name; the original goes away before the reversed rows are read.
    const int rows = 70'000;
    const QByteArray big(300'000, 'z');
    // Held in an optional so that reset can destroy it while the reversed rows live on.
    std::optional<ResultSet> original = countedRows(rows, big);
    const ResultSet reversed = original->reversed();
    // The address is kept only to be compared at the end. It shows that reversed shares the
    // payload instead of copying it.
    const char* bigBytes = original->value(12'345, 2)->blobValue().constData();
    original.reset();

    QCOMPARE(reversed.rowCount(), rows);
    QCOMPARE(reversed.columns().size(), 3);
    for (int row : {0, 1, 2, 21'845, 43'690, 65'535, rows - 1}) {
        // Row 0 of the reversed result is row 69'999 of the original, row 1 is row 69'998, and so
        // on.
        const int from = rows - 1 - row;
        QCOMPARE(reversed.value(row, 0), DBValue::integer(from));
        QCOMPARE(reversed.value(row, 1), DBValue::text(QString::number(from * 3)));
        // Ids follow the new positions and do not travel with the rows.
        QCOMPARE(reversed.row(row).id(), row);
    }
    QCOMPARE(reversed.value(rows - 2, 2), DBValue::real(0.5));
    // This comes from row 2, whose cell was never set. Absent must stay absent and not turn into
    // the NULL that row 0 brings to the last place.
    QVERIFY(!reversed.value(rows - 3, 2).has_value());
    QCOMPARE(reversed.value(rows - 1, 2), DBValue::null());
    // The blob of row 12'345 lands at 69'999 - 12'345 = 57'654.
    const DBValue blob = *reversed.value(rows - 1 - 12'345, 2);
    QCOMPARE(blob.blobValue(), big);
    QCOMPARE(blob.blobValue().constData(), bigBytes);
    // Reversing twice restores the order, so row 3 has the text of 3 × 3 again.
    QCOMPARE(reversed.reversed().value(3, 1), DBValue::text(QStringLiteral("9")));
    QVERIFY(ResultSet().reversed().isEmpty());
}

void TestResultSet::aBuilderTellsItsThreadsProgressHowFarItCame()
{
    ReadProgress progress;
    // Never put in a scope, so it must still read 0 at the end.
    ReadProgress elsewhere;
    {
        // Makes progress the figure for this thread until the block ends. The builders are not
        // handed it; they find it through the thread.
        const ReadProgress::Scope reporting(&progress);
        ResultSetBuilder builder({ColumnInfo{QStringLiteral("n"), QStringLiteral("int"), false, true}});
        for (qint64 row = 0; row < 5000; ++row) {
            builder.beginRow();
            builder.setInteger(0, row);
        }
        // Told as it goes, in steps of a thousand rows or so, never past what was read.
        QVERIFY2(progress.rows() >= 4000 && progress.rows() <= 5000,
                 qPrintable(QString::number(progress.rows())));
        // A smaller read beside it does not move the figure back.
        ResultSetBuilder small({ColumnInfo{QStringLiteral("n"), QStringLiteral("int"), false, true}});
        // With 2000 rows this builder would pull the figure below 4000 if the latest report simply
        // replaced the one before.
        for (int row = 0; row < 2000; ++row)
            small.beginRow();
        QVERIFY(progress.rows() >= 4000);
        QCOMPARE(builder.finish().rowCount(), 5000);
    }
    // Outside the scope nothing reports to it.
    ResultSetBuilder after({ColumnInfo{QStringLiteral("n"), QStringLiteral("int"), false, true}});
    const qint64 told = progress.rows();
    // More rows than the 5000 read before, so a report from this builder would move the figure.
    for (int row = 0; row < 9000; ++row)
        after.beginRow();
    QCOMPARE(progress.rows(), told);
    QCOMPARE(elsewhere.rows(), 0);

    // The texts below use the default locale for their digits, so it is fixed for the comparison
    // and set back to C afterwards.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ReadProgress shown;
    shown.reportRows(1'234'567);
    QCOMPARE(shown.text(), QStringLiteral("Reading… ") + rowCountText(1'234'567));
    // A megabyte is a million bytes here, which gives 45.6; units of 1'048'576 bytes would give
    // 43.5.
    shown.reportSpilledBytes(45'600'000);
    QCOMPARE(shown.text(), QStringLiteral("Reading… ") + rowCountText(1'234'567) +
                               QStringLiteral(", 45.6 MB kept on disk"));
    QLocale::setDefault(QLocale::c());
}

QTEST_GUILESS_MAIN(TestResultSet)
void TestResultSet::bigValuesAreSharedNotCopied()
{
    // A blob past a quarter megabyte, a text just past it (decoded on demand) and one past four megabytes
    // (decoded once when stored), each with bytes that are not UTF-8, which must come back exactly.
    QByteArray blob(1 << 20, '\x7f');
    blob[0] = '\0';
    QByteArray mid(300 * 1024, 'm');
    // The byte 0xff occurs nowhere in valid UTF-8. A plain decode would replace it, and the
    // original byte could not be had back.
    mid[5] = '\xff';
    QByteArray big(5 << 20, 'b');
    big[big.size() - 1] = '\xc3'; // a cut-off sequence at the very end
    ResultSetBuilder builder({column("blob"), column("mid"), column("big")});
    builder.beginRow();
    builder.setBlob(0, blob.constData(), blob.size());
    builder.setText(1, mid.constData(), mid.size());
    builder.setText(2, big.constData(), big.size());
    const ResultSet result = builder.finish();

    const DBValue blobValue = *result.value(0, 0);
    QCOMPARE(blobValue.blobValue(), blob);
    // textBytes turns the text into bytes again, and these must match the input, the invalid one
    // included.
    QCOMPARE(textBytes(result.value(0, 1)->textValue()), mid);
    const DBValue bigValue = *result.value(0, 2);
    QCOMPARE(textBytes(bigValue.textValue()), big);
    // Asking again hands out the same stored value, not a fresh copy of its megabytes.
    QCOMPARE(result.value(0, 0)->blobValue().constData(), blobValue.blobValue().constData());
    // The way through row and the way through value must reach one stored text. bigValue is still
    // alive, so equal addresses cannot come from memory freed and used again.
    QCOMPARE(result.row(0).value(QStringLiteral("big"))->textValue().constData(),
             bigValue.textValue().constData());
    // The preview still reads the stored bytes.
    QCOMPARE(result.preview(0, 2, 4)->byteSize, qint64(big.size()));
}

#include "tst_resultset.moc"
