#pragma once

#include "core/counttext.h"
#include "core/resultset.h"

#include <QString>

#include <optional>

namespace Tabulon {

// What one statement of a script run came to: its rows, the rows it changed, or its failure.
struct SqlStatementResult {
    enum class Status { rows, changed, failed };

    QString sql;
    qsizetype start = 0; // where the statement begins in the editor's text
    Status status = Status::rows;
    ResultSet rows;
    qint64 affectedRows = 0;
    QString error;                          // the failure's sentence
    std::optional<qsizetype> errorPosition; // in the editor's text, when the database said where
    qint64 elapsedMilliseconds = 0;
    // Said beside the result: that it is not committed yet, or that MySQL committed it implicitly.
    QString note;

    // "1 row", "N rows", "N rows affected" or the failure's sentence, and the note after " · ".
    QString summary() const
    {
        const auto noted = [this](QString text) {
            return note.isEmpty() ? text : text + QStringLiteral(" · ") + note;
        };
        switch (status) {
        case Status::rows:
            return noted(rowCountText(rows.rowCount()));
        case Status::changed:
            return noted(
                countText(affectedRows, QStringLiteral("row affected"), QStringLiteral("rows affected")));
        case Status::failed:
            break;
        }
        return error;
    }
};

} // namespace Tabulon
