#pragma once
// The session asking the program to end. On Windows the session's end closes
// the program's windows, so it shuts down in its own order; here the same
// request arrives as SIGTERM, SIGINT or SIGHUP, and it ends the Qt event
// loop instead of killing the process, so that everything after the loop
// (stopping the print task, releasing the board links, stopping the RIP
// receiver, unloading the plug-ins) still runs.

namespace plat {

// Makes the three signals quit the application's event loop. Call once, on
// the GUI thread, after the application object exists. A second request
// while the program is already shutting down quits again (a no-op).
void quitOnTerminationRequest();

} // namespace plat
