#pragma once
// Waiting for a debugger at start-up ("-debug").

namespace plat {

// True when a debugger (any tracer) is attached to this process.
bool debuggerAttached();

// Stops in the attached debugger, as a breakpoint instruction would.
void breakIntoDebugger();

} // namespace plat
