#pragma once

#include "transfer/csvreader.h"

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
};

// The file name extension of a format, without the dot.
QString fileExtension(ExportFormat format);
// "CSV", "JSON", ...: the names the export sheet lists.
QString displayName(ExportFormat format);

} // namespace Tabulon
