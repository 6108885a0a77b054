#pragma once
// Whether a print job is on: the one test that every operator action asks
// before it changes what a running job reads (the parameters sent to the
// boards, the print modes, the print settings documents, the resolution).
// A handler that opens a modal dialog of its own asks again once it has
// closed: a RIP stream or the one-button start can begin a job meanwhile.
//
// The main window owns the print task and the RIP receiver, so it installs
// the test; the pages and dialogs below it only ask. GUI thread only.
#include <functional>

namespace EkJobGate {

// Installs the test; an empty function removes it.
void SetActiveTest(std::function<bool()> test);

// True while the installed test says a job is on; false without a test.
bool JobActive();

// When a job is on: logs that `action` was refused, tells the operator to end
// the print first and returns true. Otherwise returns false at once.
bool RefuseWhileJobActive(const char* action);

// The boards' own print state, as the heartbeat last showed it. The console's
// job can end before the boards do (a RIP job's print process ends once its
// data is out while the boards still print): what moves the carriage or
// changes the origin waits for the boards as well. The main window installs
// the test; an empty function removes it.
void SetBoardsPrintingTest(std::function<bool()> test);

// True while the installed test says a board prints; false without a test.
bool BoardsPrinting();

} // namespace EkJobGate
