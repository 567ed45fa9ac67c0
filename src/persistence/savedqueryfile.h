// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "persistence/savedquerystore.h"

#include <QByteArray>
#include <QString>

namespace Tabulon {

// A saved query as a plain .sql file any editor or client can run: its name, folder and description as
// leading "-- Name:", "-- Folder:" and "-- Description:" comment lines, a blank line, then the SQL exactly
// as saved. A .sql file without those lines reads as one query named after the file.
struct SavedQueryFile {
    static QByteArray text(const SavedQuery& query);
    static SavedQuery read(const QByteArray& bytes, const QString& fallbackName);
};

} // namespace Tabulon
