#pragma once

namespace Tabulon {

class HeaderCellView;
class ResultTableModel;

// Column widths that fit what a column shows: its title and the values of a sample of its rows, read
// only as far as a cell can show them, so fitting costs the same for any value size.
namespace ColumnFit {

// Rows sampled for a page's first widths, and for a double click on a column's edge.
constexpr int initialSampleRows = 64;
constexpr int fullSampleRows = 2000;
// The widest a double click makes a column: beyond it a value is read in the inspector.
constexpr int widestFit = 1000;

// The width that shows the title and the sampled values whole, within [minimum, maximum].
int fittedWidth(const ResultTableModel& model, const HeaderCellView& header, int column, int sampleRows,
                int minimum, int maximum);

} // namespace ColumnFit

} // namespace Tabulon
