/*
 * Checks CsvReader with tables of short texts: text is fed in, finish() ends it, and the records
 * taken out are flattened to strings that hold the line number, the quoting and the fields. One
 * list comparison then covers all three. Malformed text is checked by the line its CsvError
 * carries, and delimiter detection by samples of its own.
 */
#include "transfer/csvreader.h"

#include <QTest>

using namespace Tabulon;

namespace {

// Records as "field|field" lines, a quoted field marked with a leading '*'.
QStringList shown(const QList<CsvRecord>& records)
{
    QStringList lines;
    for (const CsvRecord& record : records) {
        QStringList fields;
        for (qsizetype index = 0; index < record.fields.size(); ++index)
            fields.append((record.quoted[index] ? QStringLiteral("*") : QString()) + record.fields[index]);
        lines.append(QString::number(record.line) + QLatin1Char(':') + fields.join(QLatin1Char('|')));
    }
    return lines;
}

// Only finish() tells the reader that the text is over, which matters for a last record without a
// line break and for a quote still open. A CsvError passes through to the caller.
QList<CsvRecord> readWhole(const QString& text, CsvDialect dialect = {})
{
    CsvReader reader(dialect);
    reader.feed(text);
    reader.finish();
    return reader.takeRecords();
}

} // namespace

class TestCsvReader : public QObject {
    Q_OBJECT

private slots:
    void readsRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain") << "a,b\n1,2\n" << QStringList{"1:a|b", "2:1|2"};
        QTest::newRow("no final line break") << "a,b\n1,2" << QStringList{"1:a|b", "2:1|2"};
        QTest::newRow("CRLF") << "a,b\r\n1,2\r\n" << QStringList{"1:a|b", "2:1|2"};
        QTest::newRow("CR alone") << "a,b\r1,2\r" << QStringList{"1:a|b", "2:1|2"};
        QTest::newRow("quoted delimiter") << "\"a,b\",c\n" << QStringList{"1:*a,b|c"};
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\",x\n" << QStringList{"1:*say \"hi\"|x"};
        QTest::newRow("line break inside quotes") << "\"one\r\ntwo\",x\nnext,y\n"
                                                  << QStringList{"1:*one\r\ntwo|x", "3:next|y"};
        // Both fields are empty text; the star is all that tells them apart.
        QTest::newRow("empty quoted and empty plain") << "\"\",,x\n" << QStringList{"1:*||x"};
        QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + "id,name\n" << QStringList{"1:id|name"};
        QTest::newRow("quote inside a plain field") << "a\"b,c\n" << QStringList{"1:a\"b|c"};
        QTest::newRow("blank line") << "a\n\nb\n" << QStringList{"1:a", "2:", "3:b"};
        QTest::newRow("unicode") << "Bogotá,日本\n" << QStringList{"1:Bogotá|日本"};
    }

    void readsRecords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QCOMPARE(shown(readWhole(text)), expected);

        // Fed one character at a time, the reader gives the same records: pieces may end anywhere, even
        // between a CR and its LF or between two quotes.
        CsvReader reader;
        // A single reader keeps its state across the calls, so a CR has to be remembered until the
        // next character shows whether an LF follows.
        for (const QChar c : text)
            reader.feed(QStringView(&c, 1));
        reader.finish();
        QCOMPARE(shown(reader.takeRecords()), expected);
    }

    void semicolonsAndOtherQuotes()
    {
        QCOMPARE(shown(readWhole("'a;b';c\n", CsvDialect{QLatin1Char(';'), QLatin1Char('\'')})),
                 QStringList{"1:*a;b|c"});
    }

    void malformedTextNamesItsLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("line");
        QTest::newRow("quote never closed") << "a,b\n1,\"open\nmore\n" << qint64(2);
        QTest::newRow("text after a closing quote") << "a,b\n\"x\"y,2\n" << qint64(2);
    }

    void malformedTextNamesItsLine()
    {
        QFETCH(QString, text);
        QFETCH(qint64, line);
        try {
            readWhole(text);
            QFAIL("malformed CSV was read");
        } catch (const CsvError& error) {
            QCOMPARE(error.line(), line);
        }
    }

    void detectsTheDelimiter_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QChar>("delimiter");
        QTest::newRow("comma") << "a,b,c\n1,2,3\n4,5,6\n" << QChar(',');
        // Each data row has two commas and one semicolon, so the more frequent character is the
        // wrong answer; only the semicolon occurs equally often on every line.
        QTest::newRow("semicolon with decimal commas") << "a;b\n1,5;2,5\n3,1;4,2\n" << QChar(';');
        QTest::newRow("tab") << "a\tb\n1\t2\n" << QChar('\t');
        QTest::newRow("pipe with commas in text") << "name|note\nx|a, b\ny|c, d, e\n" << QChar('|');
        // No candidate occurs at all, and the comma is the fallback.
        QTest::newRow("one column") << "a\n1\n" << QChar(',');
    }

    void detectsTheDelimiter()
    {
        QFETCH(QString, sample);
        QFETCH(QChar, delimiter);
        QCOMPARE(CsvReader::detectDialect(sample).delimiter, delimiter);
    }
};

QTEST_GUILESS_MAIN(TestCsvReader)
#include "tst_csvreader.moc"
