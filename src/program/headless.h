#pragma once

// The service without a window: start-up, a loop of timer ticks (evaluation every 2000 ms, receiver supervision
// every 1555 ms) until SIGTERM or SIGINT, then the normal shutdown. A packet does not wait for the evaluation tick:
// the receiver's event or a reference file appearing in the data directory (inotify) starts a cycle at once, and
// the cycles follow each other without a pause as long as packets wait. With --once the evaluation cycles run
// back to back until no packet is left, then the program shuts down. A paused processing (the export directory not
// writable, the disk full, ...) retries by itself every 30 s and at once on SIGHUP, unless retrying could deliver a
// packet twice; standard error says once when it paused and once when it goes on.
//
// Exit status: 0 all handled (or a second instance), 3 processing paused (packets left; the reason on `err`),
// 1 the start failed.

#include "platform/clock.h"
#include "program/options.h"

#include <ostream>

namespace ql::app {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStartFailed = 1;
inline constexpr int kExitPaused = 3;

int runHeadless(const Options& options, std::ostream& err);
// The same with a clock of the caller's: every wait is a wait of that clock in steps of 100 ms, and the wake-up
// sources are looked at between the steps.
int runHeadless(const Options& options, std::ostream& err, Clock& clock);

// Asks a running headless loop to shut down (what SIGTERM and SIGINT do).
void requestHeadlessStop();
// Asks a running headless loop to retry a paused processing at once (what SIGHUP does).
void requestHeadlessResume();

} // namespace ql::app
