// SPDX-License-Identifier: GPL-3.0-or-later
// A text kept in pieces reads back exactly after edits anywhere: inside one piece, across piece
// bounds, at both ends, with surrogate pairs, and in a copy taken before the edit.

#include "core/scripttext.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Tabulon;

namespace {

// Long enough to be held in many pieces.
QString longText()
{
    // The size is tested before each append, so the text ends on a whole line at 200,000 UTF-16
    // units or slightly more. The emoji takes two units, so an edit at an arbitrary position can
    // fall between its halves.
    QString text;
    for (int i = 0; text.size() < 200'000; ++i)
        text += QStringLiteral("SELECT %1, 'caf\u00e9 \U0001F600' FROM t%1;\n").arg(i);
    return text;
}

} // namespace

class TestScriptText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void editsReadBackExactly_data();
    void editsReadBackExactly();
    void manyEditsMatchAPlainString();
    void aCopyKeepsItsText();
    void midAcrossPieces();
};

void TestScriptText::editsReadBackExactly_data()
{
    QTest::addColumn<qsizetype>("start");
    QTest::addColumn<qsizetype>("removed");
    QTest::addColumn<QString>("inserted");
    const qsizetype size = longText().size();
    QTest::newRow("type at the end") << size << qsizetype(0) << QStringLiteral("x");
    QTest::newRow("type at the start") << qsizetype(0) << qsizetype(0) << QStringLiteral("-- ");
    QTest::newRow("type in the middle") << size / 2 << qsizetype(0) << QStringLiteral("y");
    QTest::newRow("delete one in the middle") << size / 2 << qsizetype(1) << QString();
    QTest::newRow("delete across many pieces") << qsizetype(1000) << size / 2 << QString();
    QTest::newRow("replace across pieces")
        << qsizetype(16'000) << qsizetype(40'000) << QStringLiteral("\U0001F600 new");
    QTest::newRow("delete everything") << qsizetype(0) << size << QString();
    QTest::newRow("paste a long text") << size / 3 << qsizetype(0) << longText();
    // The start lies past the end, so nothing is left to remove and the z is appended: the size
    // grows by 1.
    QTest::newRow("past the end is clamped") << size + 10 << qsizetype(5) << QStringLiteral("z");
    // Only two units remain after this start, so 2 of the 50 go and the size falls by 1.
    QTest::newRow("removal past the end is clamped") << size - 2 << qsizetype(50) << QStringLiteral("!");
}

void TestScriptText::editsReadBackExactly()
{
    QFETCH(qsizetype, start);
    QFETCH(qsizetype, removed);
    QFETCH(QString, inserted);
    QString expected = longText();
    ScriptText text(expected);
    text.replace(start, removed, inserted);
    // QString ignores a replace that starts past its end, so the clamping expected of ScriptText
    // is worked out here first.
    const qsizetype from = std::min(start, expected.size());
    expected.replace(from, std::min(removed, expected.size() - from), inserted);
    QCOMPARE(text.size(), expected.size());
    QCOMPARE(text.toString(), expected);
    QVERIFY(text == expected);
    // A freshly built text may be cut into other pieces than an edited one, so equality has to
    // rest on content.
    QVERIFY(text == ScriptText(expected));
}

void TestScriptText::manyEditsMatchAPlainString()
{
    // Typing, deleting and pasting at random places, as a long editing session does.
    QRandomGenerator random(7);
    QString expected = longText();
    ScriptText text(expected);
    for (int i = 0; i < 3000; ++i) {
        // bounded() leaves out its upper limit, so the +1 lets an edit start exactly at the end.
        const qsizetype start = random.bounded(int(expected.size() + 1));
        // Every third edit removes up to 39,999 units, the others at most two.
        const qsizetype removed = i % 3 == 0 ? random.bounded(40'000) : random.bounded(3);
        const QString inserted = i % 5 == 0 ? longText().mid(random.bounded(1000), random.bounded(70'000))
                                            : QStringLiteral("ab\u00e9");
        text.replace(start, removed, inserted);
        expected.replace(start, std::min(removed, expected.size() - start), inserted);
        // Comparing sizes on each pass stops the test at the first edit that gets the length
        // wrong.
        QCOMPARE(text.size(), expected.size());
    }
    QCOMPARE(text.toString(), expected);
}

void TestScriptText::aCopyKeepsItsText()
{
    const QString original = longText();
    ScriptText text(original);
    const ScriptText saved = text;
    text.replace(original.size() / 2, 10, QStringLiteral("edited"));
    QCOMPARE(saved.toString(), original);
    // Ten units gave way to six, so the two texts must compare unequal.
    QVERIFY(!(saved == text));
}

void TestScriptText::midAcrossPieces()
{
    const QString original = longText();
    const ScriptText text(original);
    QCOMPARE(text.mid(16'380, 40'000), original.mid(16'380, 40'000));
    QCOMPARE(text.mid(original.size() - 5, 100), original.right(5));
    // A negative start is moved to 0 with the length kept, giving four units; QString::mid(-3, 4)
    // would give only one.
    QCOMPARE(text.mid(-3, 4), original.left(4));
    QVERIFY(ScriptText().toString().isEmpty());
}

QTEST_APPLESS_MAIN(TestScriptText)
#include "tst_scripttext.moc"
