#pragma once

// Starting the link's worker threads. The start is a function object so that
// a test can make one of them fail and watch the link clean up.

#include <functional>
#include <thread>

namespace ethwire {

using ThreadBody = std::function<void()>;
// Starts `body` on `thread`; false when the system could not start it.
using ThreadStarter = std::function<bool(std::thread& thread, ThreadBody body)>;

bool startSystemThread(std::thread& thread, ThreadBody body);

// The receive and acknowledgement paths run above the other threads of the
// process where the system lets us: the calling thread's nice value is
// lowered by two steps, enough to be served first among its peers. Without
// the privilege it stays as it is; the
// first refusal is noted once on stderr. Realtime scheduling is not used: a
// busy receiver must never starve the machine.
void raiseThreadPriority();

} // namespace ethwire
