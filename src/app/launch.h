#pragma once

#include "app/launchrequest.h"

#include <chrono>

namespace Tabulon {

class TabulonApp;

// What the application does for a start of the program, in this process or handed over from a later one.
namespace Launch {

// How long the end of the process waits for the threads still at work (a cancel sent to a server, a
// worker finishing a stopped statement).
inline constexpr std::chrono::seconds threadsEndLimit{5};

// The first start: with files, server URLs or --new-window it opens just those windows (the windows of the
// last session are not reopened on top of them); otherwise the usual start.
void start(TabulonApp& app, const LaunchRequest& request);

// A later start handed over to this process: each file and URL in a window of its own, --new-window
// opens one; a start with nothing to open brings Tabulon to the front.
// More than LaunchRequest::windowsWithoutAsking windows are opened only once the user agrees; paths left out
// of the request are named in the front window.
void handOver(TabulonApp& app, const LaunchRequest& request);

// The two steps of handOver: asking (the question comes back at once) and opening.
void askBeforeOpening(TabulonApp& app, const LaunchRequest& request);
void openHandedOver(TabulonApp& app, const LaunchRequest& request);

} // namespace Launch

} // namespace Tabulon
