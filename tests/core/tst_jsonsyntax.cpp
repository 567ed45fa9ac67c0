// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/jsonsyntax.h"

#include <QTest>

using namespace Tabulon;

// Checks a JSON parser that keeps the tokens as they were written instead of turning them into
// values, so reformatting a document can't change its data.
class TestJsonSyntax : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsEveryTokenExactly_data();
    void keepsEveryTokenExactly();
    void prettyLayout();
    void tree();
    void errorsSayWhere_data();
    void errorsSayWhere();
    void deepNestingIsAnErrorNotACrash();
};

void TestJsonSyntax::keepsEveryTokenExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("compact");
    // QJsonObject would sort these keys and keep one of the duplicates in the next row, so a round
    // trip through it would fail here.
    QTest::newRow("keys in their order") << R"({"b": 1, "a": 2, "c": 3})"
                                         << R"({"b":1,"a":2,"c":3})";
    QTest::newRow("duplicate keys stay") << R"({"a":1,"a":2})"
                                         << R"({"a":1,"a":2})";
    // A double could not carry these: 1e400 overflows, the 23 digits would be rounded, and 1.000
    // would lose its zeros.
    QTest::newRow("numbers as written") << "[1.000, -0, 1e400, 12345678901234567890123, 0.1E-2]"
                                        << "[1.000,-0,1e400,12345678901234567890123,0.1E-2]";
    // An escape stays an escape and a raw character stays raw, even where both stand for the same
    // é.
    QTest::newRow("escapes as written") << R"( ["\u00e9\n\/\"", "é", "\uD83D\uDE00"] )"
                                        << R"(["\u00e9\n\/\"","é","\uD83D\uDE00"])";
    QTest::newRow("spaces inside strings stay") << "{ \"a b\" : \" x , y \" }"
                                                << "{\"a b\":\" x , y \"}";
    // A document need not be an object or an array, and white space around the value is dropped.
    QTest::newRow("a scalar alone") << "  42 \n"
                                    << "42";
    QTest::newRow("empty containers") << "{ \"a\" : [ ], \"b\" : { } }"
                                      << R"({"a":[],"b":{}})";
}

void TestJsonSyntax::keepsEveryTokenExactly()
{
    QFETCH(QString, text);
    QFETCH(QString, compact);
    const JsonSyntax syntax = JsonSyntax::parse(text);
    // The message asks for the error's text only if there is an error, because it may be worked
    // out for valid text too.
    QVERIFY2(syntax.isValid(), qPrintable(syntax.error() ? syntax.error()->text() : QString()));
    QCOMPARE(syntax.compact(), compact);
    // Pretty and compact only move white space: each reads back to the same tokens, and again the same.
    const JsonSyntax pretty = JsonSyntax::parse(syntax.pretty());
    QVERIFY(pretty.isValid());
    // The two texts differ in white space, so this holds only if tokens carry neither spacing nor
    // offsets.
    QCOMPARE(pretty.tokens(), syntax.tokens());
    QCOMPARE(pretty.pretty(), syntax.pretty());
    QCOMPARE(JsonSyntax::parse(compact).compact(), compact);
}

void TestJsonSyntax::prettyLayout()
{
    // Covers what simple text replacement gets wrong: the colon and comma inside "a:b,c" must gain
    // no space or line break, and empty containers stay on one line.
    const JsonSyntax syntax =
        JsonSyntax::parse(R"({"name":"a:b,c","tags":["x",{}],"empty":[],"n":{"k":null}})");
    QCOMPARE(syntax.pretty(),
             QStringLiteral(
                 "{\n  \"name\": \"a:b,c\",\n  \"tags\": [\n    \"x\",\n    {}\n  ],\n  \"empty\": [],\n"
                 "  \"n\": {\n    \"k\": null\n  }\n}"));
    // The argument is the number of spaces per level; without it the layout above uses two.
    QCOMPARE(JsonSyntax::parse(QStringLiteral("[1,2]")).pretty(4), QStringLiteral("[\n    1,\n    2\n]"));
}

void TestJsonSyntax::tree()
{
    const JsonSyntax syntax = JsonSyntax::parse(R"({"z": [true, null, 2.50], "a\u0041": "x\ty", "z": {}})");
    QVERIFY(syntax.isValid());
    const JsonSyntax::Node& root = syntax.root();
    QCOMPARE(root.kind, JsonSyntax::Node::Kind::object);
    QCOMPARE(root.children.size(), 3);
    QCOMPARE(root.children.at(0).key, std::optional(QStringLiteral("z")));
    QCOMPARE(root.children.at(1).key, std::optional(QStringLiteral("aA")));
    QCOMPARE(root.children.at(2).key, std::optional(QStringLiteral("z")));
    const JsonSyntax::Node& list = root.children.at(0);
    QCOMPARE(list.kind, JsonSyntax::Node::Kind::array);
    QCOMPARE(list.children.at(0).kind, JsonSyntax::Node::Kind::boolean);
    QCOMPARE(list.children.at(1).kind, JsonSyntax::Node::Kind::null);
    QCOMPARE(list.children.at(2).text, QStringLiteral("2.50"));
    // text is the source with its quotes and its backslash, while displayText() is decoded: the
    // two characters \t become one tab.
    QCOMPARE(root.children.at(1).text, QStringLiteral("\"x\\ty\""));
    QCOMPARE(root.children.at(1).displayText(), QStringLiteral("x\ty"));
    // The offset counts from 0 and points at the value, not at its key: the key's quote is at 26
    // and ends at 34, then come the colon and a space, so the value starts at 37.
    QCOMPARE(root.children.at(1).offset, qsizetype(37));
}

// Lines and columns count from 1. The column is that of the character where parsing could not go
// on, except for an unclosed string.
void TestJsonSyntax::errorsSayWhere_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << "" << 1 << 1 << "Expected a value.";
    QTest::newRow("a missing colon") << "{\n  \"a\" 1\n}" << 2 << 7 << "Expected ':' after the key.";
    QTest::newRow("a trailing comma") << "[1, 2, ]" << 1 << 8 << "Expected a value.";
    QTest::newRow("a key without quotes") << "{a: 1}" << 1 << 2 << "Expected a key in double quotes.";
    // The end of the text would say little here, so the error points at the opening quote.
    QTest::newRow("an unclosed string") << "[\"abc" << 1 << 2 << "The string is not closed.";
    // Points at the letter after the backslash, in column 5, and not at the backslash.
    QTest::newRow("an unknown escape") << R"(["a\x"])" << 1 << 5 << "Unknown escape \\x.";
    // Two digits fill columns 5 and 6, so the closing quote in column 7 is the first character
    // that is not a hexadecimal digit.
    QTest::newRow("a short \\u") << R"(["\u12"])" << 1 << 7 << "\\u takes four hexadecimal digits.";
    QTest::newRow("a raw line break in a string")
        << "[\"a\nb\"]" << 1 << 4 << "A control character must be escaped in a string.";
    // A zero ends the whole part of a number, so the digit after it is the error.
    QTest::newRow("a leading zero") << "[01]" << 1 << 3 << "Invalid number.";
    QTest::newRow("a bare point") << "[1.]" << 1 << 4 << "Expected a digit after the decimal point.";
    // The text has five characters, and column 6 is the place just past its end.
    QTest::newRow("an unclosed array") << "[1, 2" << 1 << 6 << "Expected ',' or ']'.";
    QTest::newRow("two values") << "{} {}" << 1 << 4 << "Unexpected text after the value.";
    QTest::newRow("single quotes") << "['a']" << 1 << 2 << "Expected a value.";
    QTest::newRow("a comment") << "[1] // no" << 1 << 5 << "Unexpected text after the value.";
}

void TestJsonSyntax::errorsSayWhere()
{
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, message);
    const JsonSyntax syntax = JsonSyntax::parse(text);
    QVERIFY(!syntax.isValid());
    QCOMPARE(syntax.error()->message, message);
    QCOMPARE(syntax.error()->line, line);
    QCOMPARE(syntax.error()->column, column);
    QCOMPARE(syntax.error()->text(),
             QStringLiteral("Line %1, column %2: %3").arg(line).arg(column).arg(message));
    // Tokens read before the error are discarded, so a caller can't reformat half a document.
    QVERIFY(syntax.tokens().isEmpty());
}

void TestJsonSyntax::deepNestingIsAnErrorNotACrash()
{
    // Parsing that recurses without a limit could run out of stack on this many levels, which
    // would end the process instead of returning an error.
    const int depth = 100000;
    const JsonSyntax deep =
        JsonSyntax::parse(QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']')));
    QVERIFY(!deep.isValid());
    QCOMPARE(deep.error()->message, QStringLiteral("Nested too deeply."));
    // The limit is inclusive: exactly this many levels still parse.
    const int allowed = JsonSyntax::deepestNesting;
    QVERIFY(
        JsonSyntax::parse(QString(allowed, QLatin1Char('[')) + QString(allowed, QLatin1Char(']'))).isValid());
}

QTEST_APPLESS_MAIN(TestJsonSyntax)
#include "tst_jsonsyntax.moc"
