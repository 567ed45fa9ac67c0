#pragma once

#include "core/dbvalue.h"

#include <QString>

namespace Tabulon {

// What a grid needs to draw one cell without reading all of a big value: its kind, its size in bytes
// and the first part of its display text. Text is decoded only up to the bound asked for, so showing a
// cell of 50 MB costs what showing one of a few hundred bytes does.
struct CellPreview {
    DBValue::Kind kind = DBValue::Kind::Null;
    // Bytes the value holds (UTF-8 for text); 0 for NULL and numbers.
    qint64 byteSize = 0;
    // The start of the value's display text (the whole of it when `complete`).
    QString text;
    // Whether `text` is the value's whole display text.
    bool complete = true;

    bool isNull() const { return kind == DBValue::Kind::Null; }
    bool isBlob() const { return kind == DBValue::Kind::Blob; }
    bool isText() const { return kind == DBValue::Kind::Text || kind == DBValue::Kind::Unknown; }

    // The preview of a value already in memory, bounded the same way.
    static CellPreview of(const DBValue& value, qsizetype maxBytes);
    // The preview of UTF-8 bytes cut at a character boundary no later than `maxBytes`.
    static CellPreview ofUtf8(DBValue::Kind kind, const char* bytes, qint64 size, qsizetype maxBytes);
};

// "12.4 MB", "880 bytes": a size for people.
QString byteSizeText(qint64 bytes);

} // namespace Tabulon
