#pragma once

#include <QString>

#include <optional>

namespace Tabulon {

// Where a MySQL or MariaDB syntax error lies in `statement`, read from the server's words
// "... near '<the text from the fault on>' at line <n>": the first place on or after line n where that
// text begins, or the statement's end when the text is empty. None when the message names no place.
std::optional<qsizetype> mysqlErrorPosition(const QString& statement, const QString& message);

} // namespace Tabulon
