// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scripttext.h"

#include <algorithm>

namespace Tabulon {

namespace {

// An edit moves at most this many units of its piece; a piece that grows past twice as much is cut.
constexpr qsizetype pieceSize = 16 * 1024;

} // namespace

ScriptText::ScriptText(const QString& text)
    : m_size(text.size())
{
    if (text.isEmpty())
        return;
    m_pieces.append(text);
    split(0);
}

QString ScriptText::toString() const
{
    if (m_pieces.size() == 1)
        return m_pieces.front();
    QString text;
    text.reserve(m_size);
    for (const QString& piece : m_pieces)
        text += piece;
    return text;
}

QString ScriptText::mid(qsizetype from, qsizetype length) const
{
    from = std::clamp<qsizetype>(from, 0, m_size);
    length = std::clamp<qsizetype>(length, 0, m_size - from);
    QString text;
    text.reserve(length);
    qsizetype pieceStart = 0;
    for (const QString& piece : m_pieces) {
        if (length == 0)
            break;
        const qsizetype pieceEnd = pieceStart + piece.size();
        if (pieceEnd > from) {
            const qsizetype local = from - pieceStart;
            const qsizetype taken = std::min(length, piece.size() - local);
            text += QStringView(piece).mid(local, taken);
            from += taken;
            length -= taken;
        }
        pieceStart = pieceEnd;
    }
    return text;
}

void ScriptText::replace(qsizetype start, qsizetype removed, const QString& inserted)
{
    start = std::clamp<qsizetype>(start, 0, m_size);
    removed = std::clamp<qsizetype>(removed, 0, m_size - start);
    if (removed == 0 && inserted.isEmpty())
        return;
    // The piece that holds `start`; at the end of a piece, that piece (typing at the end of the text
    // grows the last piece rather than starting a new one each time).
    qsizetype index = 0;
    qsizetype local = start;
    while (index < m_pieces.size() && local > m_pieces.at(index).size()) {
        local -= m_pieces.at(index).size();
        ++index;
    }
    if (index == m_pieces.size())
        m_pieces.append(QString());
    m_size += inserted.size() - removed;

    // What is removed past this piece goes from the pieces after it, whole or from their front.
    const qsizetype here = std::min(removed, m_pieces.at(index).size() - local);
    qsizetype rest = removed - here;
    qsizetype next = index + 1;
    while (rest > 0) {
        QString& piece = m_pieces[next];
        if (piece.size() <= rest) {
            rest -= piece.size();
            m_pieces.removeAt(next);
        } else {
            piece.remove(0, rest);
            rest = 0;
        }
    }
    QString& piece = m_pieces[index];
    piece.replace(local, here, inserted);
    if (piece.isEmpty())
        m_pieces.removeAt(index);
    else if (piece.size() > 2 * pieceSize)
        split(index);
}

qsizetype ScriptText::split(qsizetype index)
{
    const QString whole = m_pieces.at(index);
    if (whole.size() <= 2 * pieceSize)
        return 1;
    const qsizetype count = (whole.size() + pieceSize - 1) / pieceSize;
    m_pieces.insert(index + 1, count - 1, QString());
    for (qsizetype i = 0; i < count; ++i)
        m_pieces[index + i] = whole.mid(i * pieceSize, pieceSize);
    return count;
}

bool ScriptText::equals(const QString& text) const
{
    if (text.size() != m_size)
        return false;
    qsizetype at = 0;
    for (const QString& piece : m_pieces) {
        if (QStringView(text).mid(at, piece.size()) != piece)
            return false;
        at += piece.size();
    }
    return true;
}

bool operator==(const ScriptText& a, const ScriptText& b)
{
    if (a.m_size != b.m_size)
        return false;
    if (a.m_pieces == b.m_pieces)
        return true;
    return a.equals(b.toString());
}

} // namespace Tabulon
