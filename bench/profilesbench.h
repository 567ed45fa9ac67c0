#pragma once

// The start of a window over a file of many saved connections: reading the file, the window's model
// loading and sorting them, and the start screen's list shown. Prints a table.
void runProfilesBenchmark(long profiles);
