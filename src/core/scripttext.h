// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

namespace Tabulon {

// A long text kept in pieces of bounded size, so that an edit anywhere costs the piece it falls in
// rather than the whole text, and a copy (a save handed to another thread) shares the pieces: an edit
// after it copies one piece, never the script. Offsets count UTF-16 units, like QString; the pieces are
// storage only, so the text reads back exactly as written (a surrogate pair may straddle two pieces).
//
// A plain value, safe to copy between threads; one object is used by one thread at a time.
class ScriptText {
public:
    ScriptText() = default;
    // Implicit, so that a text is a script where one is asked for.
    ScriptText(const QString& text); // NOLINT(google-explicit-constructor)

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The whole text; costs one copy of it.
    QString toString() const;
    // The stretch [from, from + length), clamped to the text.
    QString mid(qsizetype from, qsizetype length) const;

    // Replaces `removed` units at `start` by `inserted`; both are clamped to the text.
    void replace(qsizetype start, qsizetype removed, const QString& inserted);

    friend bool operator==(const ScriptText& a, const ScriptText& b);
    friend bool operator==(const ScriptText& a, const QString& b) { return a.equals(b); }

private:
    bool equals(const QString& text) const;
    // Splits the piece at `index` into pieces of the usual size; returns how many it became.
    qsizetype split(qsizetype index);

    QList<QString> m_pieces; // none empty
    qsizetype m_size = 0;
};

} // namespace Tabulon
