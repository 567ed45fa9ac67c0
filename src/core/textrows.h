// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/dbvalue.h"

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace Tabulon {

// A batch of rows as the texts of their values, UTF-8, with no value built: for each row its fields in
// column order, each a text and the kind of value it is the text of (integers and reals as their
// shortest digits, booleans as true/false, blobs as "\x" and lower-case hex, everything else as the
// database wrote it), or NULL. What a text export writes, handed over without the cost of a DBValue per
// cell. Filled by one thread, then read as it is.
class TextRows {
public:
    explicit TextRows(qsizetype columns)
        : m_columns(columns)
    {}

    qsizetype columnCount() const { return m_columns; }
    qsizetype rowCount() const { return m_columns > 0 ? qsizetype(m_fields.size()) / m_columns : 0; }
    // Bytes the texts take.
    qsizetype byteSize() const { return m_bytes.size(); }

    DBValue::Kind kind(qsizetype row, qsizetype column) const
    {
        return m_fields[size_t(row * m_columns + column)].kind;
    }
    // The text of a field; empty for NULL.
    QByteArrayView text(qsizetype row, qsizetype column) const
    {
        const size_t index = size_t(row * m_columns + column);
        const qsizetype start = index == 0 ? 0 : m_fields[index - 1].end;
        return QByteArrayView(m_bytes.constData() + start, m_fields[index].end - start);
    }

    // Appends the next field of the row being filled (rows follow on from one field to the next).
    void append(DBValue::Kind kind, const char* bytes, qsizetype size)
    {
        m_bytes.append(bytes, size);
        m_fields.push_back(Field{m_bytes.size(), kind});
    }
    void appendNull() { m_fields.push_back(Field{m_bytes.size(), DBValue::Kind::Null}); }
    // Working space for a field's text, appended by commit(): a decoder writes there in place.
    QByteArray& bytes() { return m_bytes; }
    void commit(DBValue::Kind kind) { m_fields.push_back(Field{m_bytes.size(), kind}); }

    // Empties the batch for the next one, keeping the memory it took.
    void clear()
    {
        m_bytes.resize(0);
        m_fields.clear();
    }

private:
    struct Field {
        qsizetype end; // the end of its text in m_bytes
        DBValue::Kind kind;
    };
    qsizetype m_columns;
    QByteArray m_bytes;
    std::vector<Field> m_fields;
};

} // namespace Tabulon
