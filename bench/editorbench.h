#pragma once

// Completion on a catalog of 10,000 tables of 20 columns, typing into a 1 MB script (the longest stall of
// the event loop per keystroke), and the history search over 100,000 runs. Prints a table.
void runEditorBenchmark(int runs);
