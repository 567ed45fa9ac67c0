/*
 * Turns CSV text that arrives in arbitrary pieces into records, with a state machine that handles
 * one character, or one run of plain characters, per step. feed() drives it: characters gather in
 * m_field, endField() moves them into m_record, and endRecord() moves that into m_done for
 * takeRecords() to collect. The state lives in members, so a piece may end inside a field, a
 * doubled quote or a CRLF. finish() has to follow the last piece, or a final line without a line
 * break stays behind.
 */
#include "transfer/csvreader.h"

#include <QHash>

namespace Tabulon {

CsvError::CsvError(qint64 line, const QString& reason)
    : std::runtime_error(QStringLiteral("line %1: %2").arg(line).arg(reason).toStdString())
    , m_line(line)
    , m_reason(reason)
{}

CsvReader::CsvReader(CsvDialect dialect)
    : m_dialect(dialect)
{}

void CsvReader::newLine()
{
    ++m_line;
}

void CsvReader::endField()
{
    m_record.fields.append(std::exchange(m_field, QString()));
    // Has to come before the state is reset: quoteInQuoted at this point means the field's closing
    // quote was just seen.
    m_record.quoted.append(m_state == State::quoteInQuoted);
    m_state = State::fieldStart;
}

void CsvReader::endRecord()
{
    endField();
    const qsizetype width = m_record.fields.size();
    m_done.append(std::exchange(m_record, CsvRecord{}));
    // The next record is most likely as wide.
    m_record.fields.reserve(width);
    m_record.quoted.reserve(width);
    m_recordStarted = false;
}

void CsvReader::feed(QStringView text)
{
    qsizetype index = 0;
    // An empty first piece doesn't use up the start, so a byte-order mark is still recognised in
    // the next one.
    if (m_atStart && !text.isEmpty()) {
        m_atStart = false;
        if (text.front() == QChar(0xFEFF))
            index = 1;
    }
    const QChar delimiter = m_dialect.delimiter;
    const QChar quote = m_dialect.quote;
    const auto isLineEnd = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    // The characters from `from` up to the first one that `stops` at, taken into the field at once (one
    // copy rather than one append per character); returns where the run ends.
    const auto takeRun = [this, &text](qsizetype from, const auto& stops) {
        qsizetype end = from;
        while (end < text.size() && !stops(text[end]))
            ++end;
        m_field.append(text.mid(from, end - from));
        return end;
    };
    while (index < text.size()) {
        const QChar c = text[index];
        // A CR already ended its line; the LF of a CRLF pair adds nothing.
        if (m_afterCarriageReturn) {
            m_afterCarriageReturn = false;
            if (c == QLatin1Char('\n')) {
                // Inside quotes the LF belongs to the value and is kept, but the CR already
                // counted the line.
                if (m_state == State::quoted)
                    m_field += c;
                ++index;
                continue;
            }
        }
        // Comes after the LF check, so the LF of a CRLF opens no record of its own. A blank line
        // does give a record, with one empty field.
        if (!m_recordStarted) {
            m_recordStarted = true;
            m_record.line = m_line;
        }
        const bool lineEnd = isLineEnd(c);
        switch (m_state) {
        case State::fieldStart:
            if (c == quote) {
                m_state = State::quoted;
                ++index;
                continue;
            }
            m_state = State::unquoted;
            [[fallthrough]];
        case State::unquoted:
            if (c == delimiter) {
                endField();
            } else if (lineEnd) {
                endRecord();
                m_afterCarriageReturn = c == QLatin1Char('\r');
                newLine();
            } else {
                // A quote inside an unquoted field is plain text: ab"c is kept as it stands. The
                // run holds at least the current character, so the loop moves on.
                index = takeRun(index, [&](QChar next) { return next == delimiter || isLineEnd(next); });
                continue;
            }
            break;
        case State::quoted:
            if (c == quote) {
                // Either the closing quote or the first of a doubled one; the next character,
                // maybe in the next piece, decides. "a""b" gives a"b.
                m_state = State::quoteInQuoted;
            } else if (lineEnd) {
                m_field += c;
                m_afterCarriageReturn = c == QLatin1Char('\r');
                newLine();
            } else {
                index = takeRun(index, [&](QChar next) { return next == quote || isLineEnd(next); });
                continue;
            }
            break;
        case State::quoteInQuoted:
            if (c == quote) {
                m_field += c; // a doubled quote stands for one
                m_state = State::quoted;
            } else if (c == delimiter) {
                endField();
            } else if (lineEnd) {
                endRecord();
                m_afterCarriageReturn = c == QLatin1Char('\r');
                newLine();
            } else {
                throw CsvError(
                    m_record.line,
                    QStringLiteral("a quoted field is followed by \"%1\" instead of a delimiter").arg(c));
            }
            break;
        }
        ++index;
    }
}

void CsvReader::finish()
{
    if (m_state == State::quoted)
        throw CsvError(m_record.line, QStringLiteral("a quoted field is never closed"));
    // Also true after a trailing delimiter: an input ending in `a,` gives the field a and an empty
    // one.
    if (m_recordStarted)
        endRecord();
}

QList<CsvRecord> CsvReader::takeRecords()
{
    return std::exchange(m_done, {});
}

CsvDialect CsvReader::detectDialect(QStringView sample)
{
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char('|')};
    CsvDialect best;
    qsizetype bestScore = 0;
    for (const QChar delimiter : candidates) {
        CsvReader reader(CsvDialect{delimiter, QLatin1Char('"')});
        QList<CsvRecord> records;
        try {
            reader.feed(sample);
            records = reader.takeRecords(); // the last, maybe cut, line of a sample is left out
        } catch (const CsvError&) {
            // Quotes that don't fit the delimiter rule it out: `"a";1` read with a comma ends
            // here.
            continue;
        }
        QHash<qsizetype, qsizetype> lineCountOfWidth;
        for (const CsvRecord& record : records)
            if (record.fields.size() > 1)
                ++lineCountOfWidth[record.fields.size()];
        qsizetype score = 0;
        // The score is the number of records that share the commonest width: widths 2, 2, 2 and 3
        // score 3.
        for (auto it = lineCountOfWidth.cbegin(); it != lineCountOfWidth.cend(); ++it)
            score = std::max(score, it.value());
        // Strictly greater, so a tie stays with the earlier candidate.
        if (score > bestScore) {
            bestScore = score;
            best = CsvDialect{delimiter, QLatin1Char('"')};
        }
    }
    return best;
}

} // namespace Tabulon
