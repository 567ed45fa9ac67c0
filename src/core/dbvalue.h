#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace Tabulon {

// One cell value: exactly one of six alternatives. A plain value, safe to copy between threads.
class DBValue {
public:
    // Declaration order is also the discriminator that hashing feeds first.
    enum class Kind : quint8 { Null = 0, Integer = 1, Double = 2, Text = 3, Blob = 4, Unknown = 5 };

    DBValue() = default; // NULL

    static DBValue null() { return {}; }
    static DBValue integer(qint64 value) { return DBValue(Storage(std::in_place_index<1>, value)); }
    static DBValue real(double value) { return DBValue(Storage(std::in_place_index<2>, value)); }
    static DBValue text(QString value) { return DBValue(Storage(std::in_place_index<3>, std::move(value))); }
    static DBValue blob(QByteArray bytes)
    {
        return DBValue(Storage(std::in_place_index<4>, std::move(bytes)));
    }
    static DBValue unknown(QString value)
    {
        return DBValue(Storage(std::in_place_index<5>, UnknownText{std::move(value)}));
    }

    Kind kind() const { return static_cast<Kind>(m_storage.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Payload accessors; each is valid only for its own kind.
    qint64 integerValue() const { return std::get<1>(m_storage); }
    double doubleValue() const { return std::get<2>(m_storage); }
    const QByteArray& blobValue() const { return std::get<4>(m_storage); }
    // The text payload of a text or an unknown value.
    const QString& textValue() const;

    // The one display text of a value, used by the grids, the inspector and every copy.
    QString description() const;

    friend bool operator==(const DBValue& a, const DBValue& b);
    friend bool operator!=(const DBValue& a, const DBValue& b) { return !(a == b); }

private:
    struct UnknownText {
        QString text;
    };
    using Storage = std::variant<std::monostate, qint64, double, QString, QByteArray, UnknownText>;

    explicit DBValue(Storage storage)
        : m_storage(std::move(storage))
    {}

    Storage m_storage;
};

size_t qHash(const DBValue& value, size_t seed = 0);

// Shortest decimal text that reads back as exactly the same double; whole values keep ".0".
QString shortestDoubleText(double value);
// The same text, appended to UTF-8 bytes.
void appendShortestDoubleText(QByteArray& out, double value);

// Reads an optionally signed run of decimal digits within the signed 64-bit range; nothing else.
std::optional<qint64> parseDecimalInteger(const QString& text);

// Text from a database's bytes, exactly: valid UTF-8 reads as usual, and each byte of a sequence that is
// not UTF-8 is kept as the lone surrogate U+DC80 + (byte - 0x80), so textBytes() gives the bytes back.
QString textFromBytes(const char* bytes, qsizetype size);
// The exact bytes of a text made by textFromBytes() (UTF-8, kept bytes restored).
QByteArray textBytes(const QString& text);
// Whether a text holds a NUL or a kept byte: bytes that no ordinary text literal can carry.
bool holdsRawBytes(const QString& text);
// How such a text is shown: backslashes doubled, NUL and kept bytes as \xHH. Other texts show as they are.
QString escapedText(const QString& text);
// The text that escapedText() shows as `shown`, when `shown` spells one that holds raw bytes.
std::optional<QString> unescapedText(const QString& shown);

} // namespace Tabulon
