// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Tabulon {

// JSON read as it is written (RFC 8259), for showing and editing a value without changing it: keys stay
// in their order (duplicates too), numbers and strings keep their exact text, and writing it compact or
// pretty changes only the white space between tokens. A syntax error says where it is.
//
// A plain value; parsing is linear in the text and never recurses deeper than `deepestNesting`.
class JsonSyntax {
public:
    static constexpr int deepestNesting = 512;

    struct Error {
        qsizetype offset = 0; // in UTF-16 units
        int line = 1;         // from 1
        int column = 1;       // from 1, in characters of the line
        QString message;

        // "Line 3, column 7: Expected ':' after the key."
        QString text() const;
    };

    // One value of the tree; a member of an object carries its key.
    struct Node {
        enum class Kind { object, array, string, number, boolean, null };
        Kind kind = Kind::null;
        std::optional<QString> key; // the key as it reads (escapes decoded), for an object's member
        QString text;               // a scalar's exact text as written (a string with its quotes)
        QList<Node> children;
        qsizetype offset = 0; // where the value starts in the text

        // A string's text with its escapes decoded; the text itself for other scalars.
        QString displayText() const;
    };

    static JsonSyntax parse(const QString& text);

    bool isValid() const { return !m_error.has_value(); }
    const std::optional<Error>& error() const { return m_error; }
    // The top value; only meaningful when valid.
    const Node& root() const { return m_root; }

    // The same tokens with no white space between them.
    QString compact() const;
    // The same tokens, each member and element on a line of its own, indented by `indent` spaces a
    // level; empty objects and arrays stay "{}" and "[]".
    QString pretty(int indent = 2) const;

    // The tokens as written, white space left out: what compact() and pretty() keep.
    const QStringList& tokens() const { return m_tokens; }

private:
    QStringList m_tokens;
    Node m_root;
    std::optional<Error> m_error;

    friend class JsonReader;
};

} // namespace Tabulon
