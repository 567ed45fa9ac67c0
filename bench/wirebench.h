// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// A CSV import into PostgreSQL against psql's \copy, a sorted PostgreSQL page with huge-value cuts against
// the plain statement, SQLite's exact count against a raw count, free SQL against psql -At; ratios printed
// side by side.
void runWireBenchmarks(long importRows, long pageRows, long countRows, int runs);
// Free SQL and table export of `rows` PostgreSQL rows, streamed, against psql -At and \copy ... to.
void runStreamingBenchmarks(long rows, int runs);
// A free-SQL result of `rows` PostgreSQL rows past a memory bound of `boundBytes`, spilled to a file.
void runSpillBenchmark(long rows, qint64 boundBytes);
