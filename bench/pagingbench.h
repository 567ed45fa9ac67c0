#pragma once

// Paging a big table through the model (first, middle and last page, Next, the exact count) against one
// raw keyset read of a page with the C library; then a PostgreSQL SELECT * of a big table: the driver's
// time against raw libpq loops and its peak memory against psql's. Servers come from the test
// environment; a server that is not configured is skipped.
void runPagingBenchmarks(long sqliteRows, long serverRows, int runs, bool sqlite);
