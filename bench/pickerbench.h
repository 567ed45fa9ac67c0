// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The foreign-key picker over a referenced table of `rows` rows: how long each keystroke of a search
// takes to its rows on hand (the first page of matches in key order), a search that finds nothing (the
// whole table read), and the next page after a key deep in the table. SQLite always; PostgreSQL and
// MariaDB when the test environment names them.
void runPickerBenchmarks(long rows, int runs);
