#include "core/cellpreview.h"

#include <QLocale>

namespace Tabulon {

CellPreview CellPreview::ofUtf8(DBValue::Kind kind, const char* bytes, qint64 size, qsizetype maxBytes)
{
    CellPreview preview;
    preview.kind = kind;
    preview.byteSize = size;
    if (kind == DBValue::Kind::Blob) {
        // The same text DBValue::description() gives, without holding the bytes.
        preview.text = QStringLiteral("BLOB %1 bytes").arg(size);
        return preview;
    }
    qint64 cut = std::min<qint64>(size, maxBytes);
    // Back off to the start of a character so the prefix never ends in half of one.
    if (cut < size) {
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
    }
    preview.text = QString::fromUtf8(bytes, qsizetype(cut));
    preview.complete = cut == size;
    return preview;
}

CellPreview CellPreview::of(const DBValue& value, qsizetype maxBytes)
{
    switch (value.kind()) {
    case DBValue::Kind::Text:
    case DBValue::Kind::Unknown: {
        CellPreview preview;
        preview.kind = value.kind();
        const QString& text = value.textValue();
        // Characters stand in for bytes here: the value is decoded already, only its size is asked.
        preview.byteSize = text.size() <= maxBytes ? text.toUtf8().size() : qint64(text.size());
        preview.complete = text.size() <= maxBytes;
        preview.text = preview.complete ? text : text.left(maxBytes);
        return preview;
    }
    case DBValue::Kind::Blob: {
        CellPreview preview;
        preview.kind = value.kind();
        preview.byteSize = value.blobValue().size();
        preview.text = value.description();
        return preview;
    }
    default: {
        CellPreview preview;
        preview.kind = value.kind();
        preview.text = value.description();
        return preview;
    }
    }
}

QString byteSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace Tabulon
