#pragma once

#include <cstdint>

// Every resource the handle acquires while it is set up (memory, shared
// flags, events, threads) is asked for through setupFails() first, so that a
// test can make the n-th acquisition fail and check that the handle reports
// it and stays usable. Not exported from the library.

namespace swathkit {

enum class SetupResource { Memory, Flag, Event, Thread };

// The acquisition `n` steps from now fails (0: the next one); -1: none.
void failSetupAt(int n);

// Counts one acquisition of `what`; true when it is the one to fail.
bool setupFails(SetupResource what);

// What the most recent injected failure was.
SetupResource lastFailedSetup();

// A consumer's look at a ring slot reads two flags, the ring's end and the
// slot's; a test can run `seam` between the two reads (with the slot's index)
// to let the producer act exactly there. Null: nothing runs.
using PeekSeam = void (*)(void* context, int64_t slotIndex);
void setPeekSeam(PeekSeam seam, void* context);
void runPeekSeam(int64_t slotIndex);

} // namespace swathkit
