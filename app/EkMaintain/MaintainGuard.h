#pragma once
// The maintenance commands clean, wipe, press ink and spit through the heads
// a job prints with: none goes out while a job runs. Whether one runs is the
// main window's knowledge (the print process, the print task, a RIP stream),
// so it installs its check here for as long as it lives.
//
// A dialog asks before it opens its own choosers and again once they have
// closed: their modal loops run the poll and the heartbeat, and the
// heartbeat starts a job on one-button machines.
#include <functional>

namespace MaintainGuard {

// An empty check (the default) knows of no job.
void SetPrintBusyCheck(std::function<bool()> check);
// Whether a job runs now. GUI thread only.
bool PrintBusy();

} // namespace MaintainGuard
