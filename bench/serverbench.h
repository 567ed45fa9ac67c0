#pragma once

// Reads a table of `rows` rows x 6 columns through each configured server driver and through a raw loop
// over the same client library, and prints the times, their ratio and the time of a connect.
void runServerBenchmarks(long rows, int runs);
