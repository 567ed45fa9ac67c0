#pragma once

#include "transfer/csvreader.h"

#include <QByteArrayView>
#include <QString>

namespace Tabulon {

enum class ExportFormat { csv, json, jsonLines, sqlInsert, xlsx };

// How text files are encoded. UTF-8 with a byte-order mark is what spreadsheet programs recognise.
enum class TextEncoding { utf8, utf8WithBOM, utf16LE, latin1 };

struct ExportOptions {
    ExportFormat format = ExportFormat::csv;
    CsvDialect dialect; // CSV only
    bool header = true; // CSV and spreadsheet: the column names as the first line
    QString nullText;   // CSV: how NULL is written; a text equal to it is always quoted
    TextEncoding encoding = TextEncoding::utf8;
    // CSV: a text a spreadsheet would take for a formula (it begins with =, +, -, @, a tab or a carriage
    // return, and is not simply a number) is written with a leading ' so that it opens as the text it is.
    // Off for an exact copy of the values.
    bool guardFormulas = true;
};

// Whether a spreadsheet opening a CSV field of this text would run it as a formula.
bool readsAsFormula(const QString& text);
// The same for UTF-8 text.
bool readsAsFormula(QByteArrayView text);

// The file name extension of a format, without the dot.
QString fileExtension(ExportFormat format);
// "CSV", "JSON", ...: the names the export sheet lists.
QString displayName(ExportFormat format);

} // namespace Tabulon
