/*
 * Checks how one database value is shown, compared and hashed, and how the helpers around it carry
 * bytes, decimal integers and JSON strings to and from text. Apart from equalValuesHashAlike, the
 * slots work in pairs: the one ending in _data fills a table, and Qt Test runs its partner once
 * per row, where QFETCH reads a column by the name given to addColumn. Several tables follow bytes
 * that are not valid UTF-8, which textFromBytes keeps as lone low surrogates (0xff becomes U+DCFF)
 * so that they can be written back unchanged. The slots share no state and can run alone.
 */
#include "core/dbvalue.h"
#include "core/jsontext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Tabulon;

class TestDBValue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void description_data();
    void description();
    void doubleTextReadsBack_data();
    void doubleTextReadsBack();
    void equality_data();
    void equality();
    void equalValuesHashAlike();
    void textBytesRoundTrip_data();
    void textBytesRoundTrip();
    void parseDecimalInteger_data();
    void parseDecimalInteger();
    void jsonStringReadsBack_data();
    void jsonStringReadsBack();
};

// The rows mix valid UTF-8 with sequences a strict decoder refuses, because the partner slot takes
// a different branch for text that holds raw bytes.
void TestDBValue::textBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80");
    // The length is passed because the constructor would otherwise stop at the NUL and store just
    // "a".
    QTest::newRow("NUL") << QByteArray("a\0b", 3);
    // The literal is split because a hex escape takes every hex digit that follows, so "\x80b"
    // would be read as one escape.
    QTest::newRow("lone continuation byte") << QByteArray("a\x80"
                                                          "b");
    QTest::newRow("cut sequence at the end") << QByteArray("a\xe2\x82");
    // Decoded loosely, these two bytes would give "/" (0x2f) and come back as one byte, so they
    // have to be kept as they are.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf");
    // These bytes spell U+DC80, the very unit that stands for a kept byte 0x80. Decoding them
    // would make three bytes come back as one.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb2\x80");
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    // The emoji is stored as the halves D83D DE00 and the kept byte as DCFF, so two low halves
    // stand side by side. Just the first belongs to the pair.
    QTest::newRow("kept byte after a real pair") << QByteArray("\xf0\x9f\x98\x80\xff");
}

void TestDBValue::textBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    // The size is passed along with the pointer, so a NUL inside the bytes does not end the text.
    const QString text = textFromBytes(bytes.constData(), bytes.size());
    QCOMPARE(textBytes(text), bytes);
    // What is shown with escapes reads back as the same text.
    if (holdsRawBytes(text))
        QCOMPARE(unescapedText(escapedText(text)), text);
    else
        QCOMPARE(text, QString::fromUtf8(bytes));
}

// The expected texts keep kinds and contents apart: a whole double shows a decimal point where an
// integer has none, and a blob shows its size instead of its bytes.
void TestDBValue::description_data()
{
    QTest::addColumn<DBValue>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("null") << DBValue::null() << "NULL";
    QTest::newRow("integer") << DBValue::integer(42) << "42";
    QTest::newRow("negative integer") << DBValue::integer(-7) << "-7";
    QTest::newRow("smallest integer")
        << DBValue::integer(std::numeric_limits<qint64>::min()) << "-9223372036854775808";
    QTest::newRow("whole double keeps .0") << DBValue::real(100.0) << "100.0";
    QTest::newRow("negative whole double") << DBValue::real(-3.0) << "-3.0";
    QTest::newRow("negative zero keeps its sign") << DBValue::real(-0.0) << "-0";
    // Once a text needs escapes, its own backslashes are doubled too, so that a real backslash
    // cannot be taken for the start of an escape. The "C:\temp" row below needs no escapes and
    // keeps its single backslash.
    QTest::newRow("text with a NUL") << DBValue::text(QStringLiteral("a\u0000b\\c")) << "a\\x00b\\\\c";
    QTest::newRow("text that is not UTF-8") << DBValue::text(textFromBytes("a\xff\xc3", 3)) << "a\\xff\\xc3";
    QTest::newRow("ordinary backslash stays") << DBValue::text(QStringLiteral("C:\\temp")) << "C:\\temp";
    QTest::newRow("shortest round trip") << DBValue::real(0.1) << "0.1";
    QTest::newRow("one third") << DBValue::real(1.0 / 3.0) << "0.3333333333333333";
    QTest::newRow("two and a half") << DBValue::real(2.5) << "2.5";
    QTest::newRow("large uses exponent") << DBValue::real(1e300) << "1e+300";
    QTest::newRow("infinity") << DBValue::real(std::numeric_limits<double>::infinity()) << "inf";
    QTest::newRow("text") << DBValue::text(QStringLiteral("héllo")) << "héllo";
    QTest::newRow("empty text") << DBValue::text(QString()) << "";
    QTest::newRow("unknown") << DBValue::unknown(QStringLiteral("interval")) << "interval";
    QTest::newRow("empty blob") << DBValue::blob(QByteArray()) << "BLOB 0 bytes";
    QTest::newRow("blob") << DBValue::blob(QByteArray(16, '\x01')) << "BLOB 16 bytes";
}

void TestDBValue::description()
{
    QFETCH(DBValue, value);
    QFETCH(QString, expected);
    QCOMPARE(value.description(), expected);
}

void TestDBValue::doubleTextReadsBack_data()
{
    QTest::addColumn<double>("value");
    QTest::newRow("pi") << std::numbers::pi;
    QTest::newRow("tiny") << 5e-324;
    QTest::newRow("max") << std::numeric_limits<double>::max();
    // The sum is 0.30000000000000004 as a double, so it takes 17 significant digits to tell it
    // from 0.3.
    QTest::newRow("0.1+0.2") << 0.1 + 0.2;
}

void TestDBValue::doubleTextReadsBack()
{
    QFETCH(double, value);
    bool ok = false;
    QCOMPARE(DBValue::real(value).description().toDouble(&ok), value);
    QVERIFY(ok);
}

void TestDBValue::equality_data()
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<DBValue>("a");
    QTest::addColumn<DBValue>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("nulls") << DBValue::null() << DBValue::null() << true;
    QTest::newRow("integers") << DBValue::integer(5) << DBValue::integer(5) << true;
    QTest::newRow("integer vs double") << DBValue::integer(5) << DBValue::real(5.0) << false;
    // These two are equal although their texts differ, so equality cannot be replaced by comparing
    // descriptions.
    QTest::newRow("zero and negative zero") << DBValue::real(0.0) << DBValue::real(-0.0) << true;
    QTest::newRow("NaN is not itself") << DBValue::real(nan) << DBValue::real(nan) << false;
    // Identity is exact: a key spelled two ways names two rows.
    QTest::newRow("precomposed and decomposed")
        << DBValue::text(QStringLiteral("caf\u00e9")) << DBValue::text(QStringLiteral("cafe\u0301")) << false;
    // Both strings hold one kept byte after "a". Decoding with a replacement character would turn
    // both into the same text and make two different keys equal.
    QTest::newRow("bytes that are not UTF-8")
        << DBValue::text(textFromBytes("a\xff", 2)) << DBValue::text(textFromBytes("a\xfe", 2)) << false;
    QTest::newRow("text case matters")
        << DBValue::text(QStringLiteral("a")) << DBValue::text(QStringLiteral("A")) << false;
    QTest::newRow("text vs unknown") << DBValue::text(QStringLiteral("x"))
                                     << DBValue::unknown(QStringLiteral("x")) << false;
    // The sizes are given because the data starts with a NUL, which would otherwise leave both
    // blobs empty.
    QTest::newRow("blobs byte by byte")
        << DBValue::blob(QByteArray("\x00\xff", 2)) << DBValue::blob(QByteArray("\x00\xff", 2)) << true;
    QTest::newRow("different blobs") << DBValue::blob(QByteArray("\x00", 1)) << DBValue::blob(QByteArray())
                                     << false;
    QTest::newRow("empty blob vs null") << DBValue::blob(QByteArray()) << DBValue::null() << false;
}

void TestDBValue::equality()
{
    QFETCH(DBValue, a);
    QFETCH(DBValue, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    QCOMPARE(a != b, !equal);
    // Equal values must hash alike under the same seed, or a QHash lookup would miss them. Unequal
    // rows are not checked, since different values may share a hash.
    if (equal)
        QCOMPARE(qHash(a, 7), qHash(b, 7));
}

void TestDBValue::equalValuesHashAlike()
{
    // The discriminator is part of the hash, so an integer and a double of the same bits differ.
    QVERIFY(qHash(DBValue::text(QStringLiteral("x"))) != qHash(DBValue::unknown(QStringLiteral("x"))));
    // The two zeros have different bit patterns but compare equal, so the hash cannot be taken
    // from the raw bits.
    QCOMPARE(qHash(DBValue::real(0.0)), qHash(DBValue::real(-0.0)));
    QCOMPARE(qHash(DBValue::text(QStringLiteral("\u00c5ngstr\u00f6m"))),
             qHash(DBValue::text(QStringLiteral("\u00c5ngstr\u00f6m"))));
}

void TestDBValue::parseDecimalInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<qint64>("value");
    QTest::newRow("digits") << "42" << true << qint64(42);
    QTest::newRow("plus") << "+1" << true << qint64(1);
    QTest::newRow("minus") << "-12" << true << qint64(-12);
    QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
    // The smallest value has no positive counterpart in qint64, so parsing the digits first and
    // negating afterwards would overflow here.
    QTest::newRow("smallest") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    // One more than the largest qint64. In rows marked invalid the last column is a filler that
    // the partner slot does not compare.
    QTest::newRow("overflow") << "9223372036854775808" << false << qint64(0);
    // The text equals 42 as a number but is refused, because just an optional sign and digits are
    // accepted.
    QTest::newRow("exponent") << "4.2e1" << false << qint64(0);
    QTest::newRow("space") << " 1" << false << qint64(0);
    QTest::newRow("sign only") << "-" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    // U+0661 is the Arabic-Indic digit one, which QChar::isDigit() accepts, so a parser built on
    // that test would let it through.
    QTest::newRow("non-ASCII digit") << "\u0661" << false << qint64(0);
}

void TestDBValue::parseDecimalInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(qint64, value);
    // The namespace is spelled out because this slot has the same name as the function and hides
    // it inside the class.
    const auto parsed = Tabulon::parseDecimalInteger(text);
    QCOMPARE(parsed.has_value(), valid);
    if (valid)
        QCOMPARE(*parsed, value);
}

// This expands to main(), which runs the slots without needing a GUI. The slots defined below are
// still found, because the class declaration and its moc data name them.
QTEST_GUILESS_MAIN(TestDBValue)
void TestDBValue::jsonStringReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("json");
    QTest::newRow("plain") << QStringLiteral("Bogot\u00e1") << QStringLiteral("\"Bogot\u00e1\"");
    QTest::newRow("quote and backslash") << QStringLiteral("a\"b\\c") << QStringLiteral("\"a\\\"b\\\\c\"");
    QTest::newRow("line breaks and tab") << QStringLiteral("a\r\n\tb") << QStringLiteral("\"a\\r\\n\\tb\"");
    QTest::newRow("other control characters")
        << QString(QChar(0)) + QChar(0x1f) << QStringLiteral("\"\\u0000\\u001f\"");
    // JSON allows both characters unescaped, but JavaScript counts them as line ends.
    QTest::newRow("JavaScript line ends")
        << QStringLiteral("\u2028\u2029") << QStringLiteral("\"\\u2028\\u2029\"");
    // A pair is a character and stays as it is; a lone half (a kept byte) is escaped.
    QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600") << QStringLiteral("\"\U0001F600\"");
    QTest::newRow("kept byte") << textFromBytes("a\xff", 2) << QStringLiteral("\"a\\udcff\"");
    // Nothing follows the high half, so the check for a matching low half must not read past the
    // end of the string.
    QTest::newRow("high half at the end") << QString(QChar(0xd83d)) << QStringLiteral("\"\\ud83d\"");
    // Two halves in the wrong order do not form a pair, so each one is escaped by itself.
    QTest::newRow("low half first") << QString(QChar(0xde00)) + QChar(0xd83d)
                                    << QStringLiteral("\"\\ude00\\ud83d\"");
}

void TestDBValue::jsonStringReadsBack()
{
    QFETCH(QString, text);
    QFETCH(QString, json);
    QCOMPARE(jsonString(text), json);
    // Starting from "[" shows that appendJsonString adds to what the string already holds instead
    // of replacing it.
    QString appended = QStringLiteral("[");
    appendJsonString(appended, text);
    QCOMPARE(appended, QLatin1Char('[') + json);
    // What a JSON reader makes of it is the text again (for text that is all whole characters).
    if (!text.contains(QChar(0xd83d)) && !text.contains(QChar(0xde00)) && !holdsRawBytes(text)) {
        // The string is wrapped in an array because a QJsonDocument holds an array or an object at
        // its top level. The condition above also leaves out the emoji row, since U+1F600 is
        // stored as D83D DE00.
        const QJsonDocument document = QJsonDocument::fromJson(('[' + json + ']').toUtf8());
        QVERIFY(document.isArray());
        QCOMPARE(document.array().at(0).toString(), text);
    }
}

#include "tst_dbvalue.moc"
