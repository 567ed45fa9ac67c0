/*
 * Measures how wide a column must be to show its title, its sampled values and its badges, held
 * within the caller's limits. Text counts as characters and becomes a width once, after the loop,
 * so only the longest value's length matters.
 */
#include "ui/columnfit.h"

#include "ui/headercell.h"
#include "ui/resulttablemodel.h"
#include "ui/valuecell.h"

#include <algorithm>

namespace Tabulon::ColumnFit {

int fittedWidth(const ResultTableModel& model, const HeaderCellView& header, int column, int sampleRows,
                int minimum, int maximum)
{
    int width = header.titleWidth(column);
    const int rows = std::min(model.rowCount(), sampleRows);
    qsizetype longest = 0;
    bool anyNull = false;
    for (int row = 0; row < rows; ++row) {
        const ResultTableModel::Face face = model.face(model.index(row, column));
        if (face.byDefault) {
            width = std::max(width, ValueCell::badgeCellWidth(QStringLiteral("DEFAULT")));
            continue;
        }
        if (face.preview.isNull()) {
            anyNull = true;
            continue;
        }
        // A value cut short in its preview counts one character more, so 40 characters of it count
        // as 41.
        longest =
            std::max(longest, ValueCell::oneLine(face.preview.text).size() + (face.preview.complete ? 0 : 1));
    }
    width = std::max(width, ValueCell::widthForCharacters(longest) + 2);
    if (anyNull)
        width = std::max(width, ValueCell::badgeCellWidth(QStringLiteral("NULL")));
    // A new row leaves a key the database fills, or a generated value, as "DEFAULT": the column shows
    // that word whole.
    if (column < model.result().columns().size()) {
        const ColumnInfo& info = model.result().columns().at(column);
        if (info.isPrimaryKey || info.isGenerated)
            width = std::max(width, ValueCell::badgeCellWidth(QStringLiteral("DEFAULT")));
    }
    // The limits win over the content: 1400 within 60 and 1000 gives 1000. The minimum must not
    // exceed the maximum.
    return std::clamp(width, minimum, maximum);
}

} // namespace Tabulon::ColumnFit
