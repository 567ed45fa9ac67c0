#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <stdexcept>

namespace Tabulon {

// The two characters that shape a CSV file.
struct CsvDialect {
    QChar delimiter = QLatin1Char(',');
    QChar quote = QLatin1Char('"');

    friend bool operator==(const CsvDialect&, const CsvDialect&) = default;
};

// A malformed CSV text: the line where the record that could not be read starts, and why.
class CsvError : public std::runtime_error {
public:
    CsvError(qint64 line, const QString& reason);
    qint64 line() const { return m_line; }
    const QString& reason() const { return m_reason; }

private:
    qint64 m_line;
    QString m_reason;
};

// One record of a CSV text. A field written between quotes is never NULL, so `quoted` tells an empty text
// ("") from an empty field.
struct CsvRecord {
    QStringList fields;
    QList<bool> quoted;
    qint64 line = 0; // 1-based line of the record's first character
};

// Reads CSV text fed in pieces of any size: quoted fields, doubled quotes, line breaks inside quotes,
// CRLF, LF or CR line ends, and a byte-order mark at the very start. Holds only the record being read, so
// a file of any size streams through it.
class CsvReader {
public:
    explicit CsvReader(CsvDialect dialect = {});

    // Reads the text; complete records are kept until takeRecords(). Throws CsvError.
    void feed(QStringView text);
    // The input ended: a last record without a line break is completed. Throws CsvError on a field whose
    // quote never closes.
    void finish();
    QList<CsvRecord> takeRecords();

    // The dialect that reads the sample most consistently: the delimiter among , ; tab | that gives the
    // same field count (above one) on most of its lines; a comma when none does.
    static CsvDialect detectDialect(QStringView sample);

private:
    enum class State { fieldStart, unquoted, quoted, quoteInQuoted };
    void endField();
    void endRecord();
    void newLine();

    CsvDialect m_dialect;
    State m_state = State::fieldStart;
    bool m_atStart = true;
    bool m_afterCarriageReturn = false;
    bool m_recordStarted = false;
    qint64 m_line = 1;
    QString m_field;
    CsvRecord m_record;
    QList<CsvRecord> m_done;
};

} // namespace Tabulon
