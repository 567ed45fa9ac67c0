// SPDX-License-Identifier: GPL-3.0-or-later
#include "persistence/savedqueryfile.h"

#include <QStringList>

namespace Tabulon {

namespace {

// The space at the end belongs to each prefix: a line with nothing after the colon, not even a
// space, is not a header line.
const QLatin1String namePrefix("-- Name: ");
const QLatin1String folderPrefix("-- Folder: ");
const QLatin1String descriptionPrefix("-- Description: ");

// A header value is one line: a line break in it would end the header early.
QString oneLine(const QString& text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

} // namespace

// Writes name, folder, description and SQL only; the id, connection and time of the query are not
// in the file.
QByteArray SavedQueryFile::text(const SavedQuery& query)
{
    QString header = namePrefix + oneLine(query.name) + QLatin1Char('\n');
    if (!query.folder.isEmpty())
        header += folderPrefix + oneLine(query.folder) + QLatin1Char('\n');
    if (!query.description.isEmpty()) {
        const QString description =
            QString(query.description).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        // Each description line gets its own prefix, empty ones too, so "a", an empty line and "b"
        // become three header lines that read() joins back together.
        for (const QString& line : description.split(QLatin1Char('\n')))
            header += descriptionPrefix + oneLine(line) + QLatin1Char('\n');
    }
    return (header + QLatin1Char('\n') + query.sql).toUtf8();
}

SavedQuery SavedQueryFile::read(const QByteArray& bytes, const QString& fallbackName)
{
    QString text = QString::fromUtf8(bytes);
    // Left in place, a byte order mark would keep the first line from matching any prefix.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Header lines may come in any order; a repeated name or folder replaces the earlier one,
    // while description lines add up.
    SavedQuery query;
    QStringList description;
    qsizetype at = 0;
    bool sawHeader = false;
    while (at < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0)
            end = text.size();
        QString line = text.mid(at, end - at);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(namePrefix))
            query.name = line.mid(namePrefix.size());
        else if (line.startsWith(folderPrefix))
            query.folder = line.mid(folderPrefix.size());
        else if (line.startsWith(descriptionPrefix))
            description.append(line.mid(descriptionPrefix.size()));
        else {
            // The blank line that ends the header is the header's; everything after it is the SQL.
            if (sawHeader && line.isEmpty())
                at = end + 1;
            break;
        }
        sawHeader = true;
        at = end + 1;
    }
    // `at` is one past the end when the last header line has no line break.
    query.sql = at < text.size() ? text.mid(at) : QString();
    query.description = description.join(QLatin1Char('\n'));
    if (query.name.trimmed().isEmpty())
        query.name = fallbackName;
    return query;
}

} // namespace Tabulon
