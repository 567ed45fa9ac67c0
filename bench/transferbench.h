#pragma once

// Export and import of a big SQLite table through the model (CSV), against the sqlite3 command-line
// shell doing the same in the same run: time, the growth of resident memory while it runs, and the longest
// wait of the event loop. It never fails on a figure.
void runTransferBenchmark(long rows, int runs);
