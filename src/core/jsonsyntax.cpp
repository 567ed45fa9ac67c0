// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/jsonsyntax.h"

namespace Tabulon {

namespace {

bool isJsonSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// ASCII digits only; QChar::isDigit() would also take the digits of other scripts, which JSON
// numbers may not hold.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Gives -1 for anything but a hexadecimal digit. string() tests for that, so decodedString() can
// add the digits up unchecked.
int hexValue(QChar c)
{
    if (isDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// The characters a JSON string token (quotes included) stands for.
QString decodedString(QStringView token)
{
    QString out;
    out.reserve(token.size());
    // Starts after the opening quote and stops before the closing one. The token must have passed
    // string(), as the reads after a backslash check neither the length nor the digits.
    for (qsizetype i = 1; i + 1 < token.size(); ++i) {
        const QChar c = token[i];
        if (c != u'\\') {
            out += c;
            continue;
        }
        const QChar e = token[++i];
        switch (e.unicode()) {
        case u'b':
            out += u'\b';
            break;
        case u'f':
            out += u'\f';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        case u'u': {
            int code = 0;
            for (int k = 1; k <= 4; ++k)
                code = code * 16 + hexValue(token[i + k]);
            out += QChar(char16_t(code));
            i += 4;
            break;
        }
        default:
            out += e; // " \ /
        }
    }
    return out;
}

} // namespace

QString JsonSyntax::Error::text() const
{
    // The message goes in last, so a % sign in it is never taken for a place marker.
    return QStringLiteral("Line %1, column %2: %3").arg(line).arg(column).arg(message);
}

QString JsonSyntax::Node::displayText() const
{
    // Objects and arrays have no text of their own, so they give an empty string.
    return kind == Kind::string ? decodedString(text) : text;
}

// Reads one text into tokens and a tree, stopping at the first error.
class JsonReader {
public:
    explicit JsonReader(const QString& text)
        : m_text(text)
    {}

    JsonSyntax read()
    {
        JsonSyntax syntax;
        m_syntax = &syntax;
        skipSpace();
        if (value(syntax.m_root, 0)) {
            skipSpace();
            if (m_at < m_text.size())
                fail(QStringLiteral("Unexpected text after the value."));
        }
        // A failed parse drops the partial tree and tokens and keeps the error alone, so compact()
        // and pretty() then give an empty text.
        if (m_failed) {
            syntax.m_root = {};
            syntax.m_tokens.clear();
        }
        return syntax;
    }

private:
    // Records the first error at m_at, so a caller moves m_at to the place to blame beforehand. It
    // returns false in every case, which lets the parsing methods fail with a single return.
    bool fail(const QString& message)
    {
        if (m_failed)
            return false;
        m_failed = true;
        JsonSyntax::Error error;
        error.offset = m_at;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < m_at && i < m_text.size(); ++i) {
            if (m_text[i] == u'\n') {
                ++error.line;
                lineStart = i + 1;
            }
        }
        error.column = int(m_at - lineStart) + 1;
        error.message = message;
        m_syntax->m_error = error;
        return false;
    }

    void skipSpace()
    {
        while (m_at < m_text.size() && isJsonSpace(m_text[m_at]))
            ++m_at;
    }

    // Ends the token at m_at, so it is called after m_at has moved past the last character.
    void token(qsizetype start) { m_syntax->m_tokens << m_text.mid(start, m_at - start); }

    bool value(JsonSyntax::Node& node, int depth)
    {
        if (m_at >= m_text.size())
            return fail(QStringLiteral("Expected a value."));
        node.offset = m_at;
        const QChar c = m_text[m_at];
        if (c == u'{' || c == u'[')
            return container(node, depth, c == u'{');
        if (c == u'"') {
            node.kind = JsonSyntax::Node::Kind::string;
            return string(node.text);
        }
        if (c == u'-' || isDigit(c)) {
            node.kind = JsonSyntax::Node::Kind::number;
            return number(node.text);
        }
        // Only the start is compared: in "truex" the word is taken, and the "x" then fails in
        // read() or container(), whichever looks at what follows.
        for (const auto& [word, kind] : {std::pair(QStringLiteral("true"), JsonSyntax::Node::Kind::boolean),
                                         std::pair(QStringLiteral("false"), JsonSyntax::Node::Kind::boolean),
                                         std::pair(QStringLiteral("null"), JsonSyntax::Node::Kind::null)}) {
            if (QStringView(m_text).mid(m_at).startsWith(word)) {
                const qsizetype start = m_at;
                m_at += word.size();
                node.kind = kind;
                node.text = word;
                token(start);
                return true;
            }
        }
        return fail(QStringLiteral("Expected a value."));
    }

    bool container(JsonSyntax::Node& node, int depth, bool object)
    {
        // The top value has depth 0, so 512 nested containers pass and the 513th fails, with m_at
        // still on its bracket. This bounds the recursion between value() and container().
        if (depth >= JsonSyntax::deepestNesting)
            return fail(QStringLiteral("Nested too deeply."));
        node.kind = object ? JsonSyntax::Node::Kind::object : JsonSyntax::Node::Kind::array;
        const QChar close = object ? u'}' : u']';
        token((++m_at) - 1);
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == close) {
            token((++m_at) - 1);
            return true;
        }
        // Each turn reads one member or element. After a comma the loop starts over without
        // looking for the closing bracket, so the trailing comma in [1,] fails with "Expected a
        // value."
        while (true) {
            JsonSyntax::Node child;
            if (object) {
                if (m_at >= m_text.size() || m_text[m_at] != u'"')
                    return fail(QStringLiteral("Expected a key in double quotes."));
                QString key;
                if (!string(key))
                    return false;
                child.key = decodedString(key);
                skipSpace();
                if (m_at >= m_text.size() || m_text[m_at] != u':')
                    return fail(QStringLiteral("Expected ':' after the key."));
                token((++m_at) - 1);
                skipSpace();
            }
            if (!value(child, depth + 1))
                return false;
            node.children << std::move(child);
            skipSpace();
            if (m_at < m_text.size() && m_text[m_at] == u',') {
                token((++m_at) - 1);
                skipSpace();
                continue;
            }
            if (m_at < m_text.size() && m_text[m_at] == close) {
                token((++m_at) - 1);
                return true;
            }
            return fail(object ? QStringLiteral("Expected ',' or '}'.")
                               : QStringLiteral("Expected ',' or ']'."));
        }
    }

    // Expects m_at on the opening quote. On success m_at is past the closing one, and the text
    // keeps both quotes and every escape as written.
    bool string(QString& text)
    {
        const qsizetype start = m_at++;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == u'"') {
                ++m_at;
                text = m_text.mid(start, m_at - start);
                token(start);
                return true;
            }
            if (c.unicode() < 0x20)
                return fail(QStringLiteral("A control character must be escaped in a string."));
            if (c == u'\\') {
                ++m_at;
                if (m_at >= m_text.size())
                    break;
                const QChar e = m_text[m_at];
                if (e == u'u') {
                    // m_at stays on the "u" during the test, so an error lands on the first
                    // character that is not a hexadecimal digit, or at the end of the text. On
                    // success m_at rests on the fourth digit and the common step below passes it.
                    for (int k = 1; k <= 4; ++k) {
                        if (m_at + k >= m_text.size() || hexValue(m_text[m_at + k]) < 0) {
                            m_at += k;
                            return fail(QStringLiteral("\\u takes four hexadecimal digits."));
                        }
                    }
                    m_at += 4;
                } else if (!QStringView(u"\"\\/bfnrt").contains(e)) {
                    return fail(QStringLiteral("Unknown escape \\%1.").arg(e));
                }
            }
            ++m_at;
        }
        // Goes back to the opening quote, so the error shows which string was left open and not
        // just the end of the text.
        m_at = start;
        return fail(QStringLiteral("The string is not closed."));
    }

    bool number(QString& text)
    {
        const qsizetype start = m_at;
        if (m_text[m_at] == u'-')
            ++m_at;
        if (m_at >= m_text.size() || !isDigit(m_text[m_at]))
            return fail(QStringLiteral("Expected a digit."));
        // A leading zero is the whole integer part: in 01 the 1 is left over, and the check at the
        // end rejects it.
        if (m_text[m_at] == u'0') {
            ++m_at;
        } else {
            while (m_at < m_text.size() && isDigit(m_text[m_at]))
                ++m_at;
        }
        if (m_at < m_text.size() && m_text[m_at] == u'.') {
            ++m_at;
            if (m_at >= m_text.size() || !isDigit(m_text[m_at]))
                return fail(QStringLiteral("Expected a digit after the decimal point."));
            while (m_at < m_text.size() && isDigit(m_text[m_at]))
                ++m_at;
        }
        if (m_at < m_text.size() && (m_text[m_at] == u'e' || m_text[m_at] == u'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == u'+' || m_text[m_at] == u'-'))
                ++m_at;
            if (m_at >= m_text.size() || !isDigit(m_text[m_at]))
                return fail(QStringLiteral("Expected a digit in the exponent."));
            while (m_at < m_text.size() && isDigit(m_text[m_at]))
                ++m_at;
        }
        // A number runs into a letter or digit only in error (01, 1x).
        if (m_at < m_text.size() && (m_text[m_at].isLetterOrNumber() || m_text[m_at] == u'.'))
            return fail(QStringLiteral("Invalid number."));
        text = m_text.mid(start, m_at - start);
        token(start);
        return true;
    }

    const QString& m_text;
    qsizetype m_at = 0;
    bool m_failed = false;
    JsonSyntax* m_syntax = nullptr;
};

JsonSyntax JsonSyntax::parse(const QString& text)
{
    return JsonReader(text).read();
}

// Joining cannot fuse two tokens: a comma, a colon or a bracket stands between any two scalars of
// a valid text.
QString JsonSyntax::compact() const
{
    return m_tokens.join(QString());
}

// Works from the flat tokens, with `level` as the depth. For [1,{}] and an indent of 2, "[" raises
// the level to 1 and starts a line, "1," ends that line, "{}" stays together, and "]" drops the
// level to 0 and gets a line of its own.
QString JsonSyntax::pretty(int indent) const
{
    QString out;
    int level = 0;
    const auto newline = [&] {
        out += QLatin1Char('\n');
        out += QString(level * indent, QLatin1Char(' '));
    };
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const QString& token = m_tokens.at(i);
        const QChar first = token.at(0);
        // A bracket inside a string does not count, since that token carries its quotes and is
        // longer than one character.
        const bool opens = token.size() == 1 && (first == u'{' || first == u'[');
        const bool closes = token.size() == 1 && (first == u'}' || first == u']');
        if (closes) {
            // Lowered before the line break, so the closing bracket lines up with the line that
            // opened it.
            --level;
            const QString& before = m_tokens.at(i - 1);
            // An empty container stays on its line.
            if (!(before.size() == 1 && (before.at(0) == u'{' || before.at(0) == u'[')))
                newline();
            out += token;
        } else if (token == QLatin1String(",")) {
            out += token;
            newline();
        } else if (token == QLatin1String(":")) {
            out += QLatin1String(": ");
        } else {
            out += token;
        }
        if (opens) {
            ++level;
            const QString& after = m_tokens.value(i + 1);
            if (!(after.size() == 1 && (after.at(0) == u'}' || after.at(0) == u']')))
                newline();
        }
    }
    return out;
}

} // namespace Tabulon
