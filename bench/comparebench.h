// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Data compare of two tables of `rows` rows with 1% differences, on one SQLite file and on PostgreSQL,
// against reading both tables by keyset pages with the raw client; time, peak memory growth and the
// longest event-loop stall, side by side.
void runCompareBenchmarks(long rows, int runs);
