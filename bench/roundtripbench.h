// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>

// The window's actions against PostgreSQL and MariaDB through a relay that puts the server `roundTrip`
// away: each action's round trips, time and bytes beside what the protocol needs for the same result.
void runRoundTripBenchmarks(long rows, std::chrono::milliseconds roundTrip);
