// The exported interface. Nothing here lets an exception out or ends the
// process: set-up failures show the box the operator expects and come back
// to the caller as a null handle or a false result with its error code.
#include "swathkit/PassHandle.h"
#include "swathkit/SetupFaults.h"

#include "platform/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <system_error>

using swathkit::CycleQueue;
using swathkit::PassWorker;
using swathkit::SetupResource;
using swathkit::setupFails;

namespace {

constexpr int32_t kErrorRefused = 1; // bad arguments, or the rings could not be set up
// Zero is a failure code here, and a successful open writes no code at all, so a caller has to
// judge Pass_Open by its bool and read the code only after false.
constexpr int32_t kErrorWorkers = 0; // the workers could not be set up

const char* const kNoMemoryText = "Not enough memory is available!";

void fatalBox(const char* title, const char* text)
{
    plat::showMessageBox(title, text, plat::MessageIcon::Critical);
}

// A caller that does not want the code passes null for it.
void setCode(int32_t* out, int32_t code)
{
    if (out)
        *out = code;
}

// The count is checked against SIZE_MAX / sizeof(T) so that the byte size cannot wrap. The
// trailing () value-initializes the elements, so pointer arrays start out null, and closeHandle
// relies on that when it meets records not made yet.
template <typename T>
std::unique_ptr<T[]> makeArray(int64_t count)
{
    if (count < 0 || static_cast<uint64_t>(count) > SIZE_MAX / sizeof(T) || setupFails(SetupResource::Memory))
        return nullptr;
    return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<std::size_t>(count)]());
}

bool isOpen(const PassHandle* h)
{
    return h && h->inputRing.slotCount() > 0 && h->outputRing.slotCount() > 0;
}

// Stops and joins the workers, then frees or keeps the memory. It also has to cope with a handle
// never opened and with a half-finished set-up, hence the null checks on the array, each record
// and its event. The stop flag stays at 1 until the next open clears it.
void closeHandle(PassHandle& h, bool keepBuffers)
{
    // Raised before any event is set: a worker woken first could look at the flag, find it 0 and
    // go back to sleep.
    h.stopFlag->put(1);
    // Wake every wait a worker may be in, so that each one sees the stop
    // flag now rather than at the end of its bounded wait.
    for (int64_t i = 0; h.workers && i < h.workerCount; ++i) {
        if (h.workers[i] && h.workers[i]->wakeEvent)
            h.workers[i]->wakeEvent->set();
    }
    h.inputRing.wakeAll();
    h.outputRing.wakeAll();
    // The joins come before anything is freed, because workers use the rings, the line table and
    // their own records until they return. Destroying a std::thread that is still joinable would
    // also end the process.
    for (int64_t i = 0; h.workers && i < h.workerCount; ++i) {
        if (h.workers[i] && h.workers[i]->thread.joinable())
            h.workers[i]->thread.join();
    }
    if (!keepBuffers) {
        h.workers.reset();
        h.lineTable.reset();
        h.workerCount = 0;
        h.inputRing.freeSlots();
        h.outputRing.freeSlots();
    }
    // wakeAll left the events set. The data event is manual reset, so in a kept ring it would
    // otherwise let a later wait return at once. With the threads joined, no one can miss a signal
    // here.
    h.inputRing.resetEvents();
    h.outputRing.resetEvents();
}

// Only NoMemory shows a box; NoFlag comes back with the code alone. Nothing is kept whatever the
// caller asked for, since one ring may be ready while the other has no slots.
bool ringsFailed(PassHandle& h, int32_t* errorCode, CycleQueue::Setup setup)
{
    if (setup == CycleQueue::Setup::NoMemory)
        fatalBox("Error", kNoMemoryText);
    closeHandle(h, false);
    setCode(errorCode, kErrorRefused);
    return false;
}

bool workersFailed(PassHandle& h, int32_t* errorCode, const char* title, const char* text, bool keepBuffers)
{
    fatalBox(title, text);
    closeHandle(h, keepBuffers);
    setCode(errorCode, kErrorWorkers);
    return false;
}

// The worker records, the line table and each worker's wake event: made anew,
// or with keepBuffers (and the same shape as before) reused.
bool setUpWorkers(PassHandle& h, int64_t workerCount, int64_t windowLines, bool keep, int32_t* errorCode)
{
    // The records' threads were joined by closeHandle, so they can take new ones. That close also
    // set each wake event, and a signal no worker consumed would cut short the first sleep of the
    // new run.
    if (keep) {
        for (int64_t i = 0; i < workerCount; ++i)
            h.workers[i]->wakeEvent->reset();
        return true;
    }
    h.workers.reset();
    h.lineTable.reset();
    h.workerCount = workerCount;
    h.lineTable = makeArray<void*>(windowLines);
    // The workers are only allocated once the line table exists, and h.workers was reset above, so
    // the one null check below covers both allocations.
    if (h.lineTable)
        h.workers = makeArray<std::unique_ptr<PassWorker>>(workerCount);
    if (!h.workers)
        return workersFailed(h, errorCode, "Error", kNoMemoryText, false);
    for (int64_t i = 0; i < workerCount; ++i) {
        if (setupFails(SetupResource::Memory))
            return workersFailed(h, errorCode, "Error", kNoMemoryText, false);
        h.workers[i].reset(new (std::nothrow) PassWorker);
        if (!h.workers[i])
            return workersFailed(h, errorCode, "Error", kNoMemoryText, false);
        h.workers[i]->handle = &h;
        h.workers[i]->index = i;
        h.workers[i]->wakeEvent = swathkit::makeEvent(plat::Event::Reset::Auto);
        if (!h.workers[i]->wakeEvent)
            return workersFailed(h, errorCode, "致命错误Fatal Error", "事件注册失败\nCreate Event Failed", false);
    }
    return true;
}

// All records exist before the first thread runs: worker 0 wakes the others
// through their records.
bool startWorkers(PassHandle& h, bool keepBuffers, int32_t* errorCode)
{
    // If thread 2 of 4 fails to start, threads 0 and 1 are already running; workersFailed stops
    // and joins them through closeHandle, which skips the records whose thread is not joinable.
    for (int64_t i = 0; i < h.workerCount; ++i) {
        PassWorker* worker = h.workers[i].get();
        bool started = false;
        if (!setupFails(SetupResource::Thread)) {
            // std::thread reports a failed start by throwing std::system_error. Other exceptions
            // pass on to Pass_Open, which closes the handle and gives kErrorRefused.
            try {
                worker->thread = std::thread(swathkit::PassWorkerThread, worker);
                started = true;
            } catch (const std::system_error&) {
            }
        }
        if (!started)
            return workersFailed(h, errorCode, "Error", "format线程开启失败!\nStart format thread failed!",
                                 keepBuffers);
    }
    return true;
}

bool openHandle(PassHandle& h, int32_t* errorCode, int64_t lineBytes, int64_t passBytes, int64_t sliceCount,
                int64_t windowLines, int64_t passStep, int64_t firstWindowEnd, int64_t threadCount,
                PassCallback callback, const PassStepTable* stepTable, bool extraOutputBuffer, bool keepBuffers)
{
    // The earlier run ends before the arguments are even checked, so a refused open has still
    // stopped it. The plain fields written below are read by workers without a lock, so no old
    // thread may be alive by then.
    closeHandle(h, keepBuffers);

    // The order counts: sliceCount > 0 is tested before the remainder divides by it. The remainder
    // must be 0 so that equal slices cover the pass, as with 4096 bytes in 4 slices of 1024.
    const bool sizesValid = lineBytes > 0 && passBytes > 0 && sliceCount > 0 && windowLines > 0 && passStep > 0 &&
                            firstWindowEnd > 0 && passBytes % sliceCount == 0;
    // The handle holds at most 256 steps; a larger (or negative) count would
    // have the copy run past its array. An empty table would never end the
    // output, and a step below 0 moves the window back over lines already
    // released, so the line table no longer holds the window's lines.
    bool stepsValid = !stepTable || (stepTable->count > 0 && stepTable->count <= swathkit::kMaxSteps);
    for (int64_t i = 0; stepTable && stepsValid && i < stepTable->count; ++i)
        stepsValid = stepTable->steps[i] >= 0;
    if (!sizesValid || !stepsValid) {
        setCode(errorCode, kErrorRefused);
        return false;
    }

    // No more workers than slices, and at least one: 8 threads for 4 slices give 4, and 0 threads
    // give 1.
    const int64_t workerCount = std::max<int64_t>(std::min(threadCount, sliceCount), 1);
    // Must be worked out before h.windowLines is overwritten below, as it compares the old shape
    // with the new. The line table has windowLines entries, so another window size needs a new
    // one.
    const bool keepWorkers = keepBuffers && h.workers && h.lineTable && h.workerCount == workerCount &&
                             h.windowLines == windowLines;

    h.doneCount->put(0);
    h.stopFlag->put(0);
    h.windowsReady.put(0);
    h.lineBytes = lineBytes;
    h.passBytes = passBytes;
    h.sliceCount = sliceCount;
    h.sliceBytes = passBytes / sliceCount;
    h.windowLines = windowLines;
    h.passStep = passStep;
    h.firstWindowEnd = firstWindowEnd;
    h.callback = callback;
    // With nothing held, the first calls for a buffer neither publish an input line nor release a
    // pass.
    h.passIndex = h.firstLine = h.lineCount = 0;
    h.inputHeld = h.outputHeld = false;

    // The input ring gets a full window plus the largest advance. With windowLines 16, passStep 4
    // and steps {2, 6}, extraLines is 6 and the ring has 22 slots.
    int64_t extraLines = passStep;
    if (stepTable) {
        h.stepCycles = stepTable->cycles;
        h.stepCount = stepTable->count;
        std::copy_n(stepTable->steps, h.stepCount, h.steps);
        for (int64_t i = 0; i < h.stepCount; ++i)
            extraLines = std::max(extraLines, h.steps[i]);
    } else {
        // A count of 0 makes step() fall back to passStep and outputFinished() stay false, so a
        // table from an earlier open has no effect.
        h.stepCycles = h.stepCount = 0;
    }

    // A line is cleared when the caller takes its slot again, on the
    // caller's thread, rather than by worker 0 between two passes.
    h.inputRing.setClearWhenTaken(true);
    auto setup = h.inputRing.reset(lineBytes, windowLines, extraLines, false, keepBuffers);
    if (setup == CycleQueue::Setup::Ok)
        setup = h.outputRing.reset(passBytes, 1, 1, extraOutputBuffer, keepBuffers);
    if (setup != CycleQueue::Setup::Ok)
        return ringsFailed(h, errorCode, setup);

    return setUpWorkers(h, workerCount, windowLines, keepWorkers, errorCode) &&
           startWorkers(h, keepBuffers, errorCode);
}

} // namespace

SWATHKIT_API PassHandle* Pass_Create()
{
    try {
        std::unique_ptr<PassHandle> h(setupFails(SetupResource::Memory) ? nullptr : new (std::nothrow) PassHandle);
        if (!h) {
            fatalBox("Error", kNoMemoryText);
            return nullptr;
        }
        if (!h->inputRing.create() || !h->outputRing.create())
            return nullptr;
        h->stopFlag = swathkit::makeFlag();
        // Tried only when the stop flag was made, so testing doneCount alone covers both flags.
        h->doneCount = h->stopFlag ? swathkit::makeFlag() : nullptr;
        if (!h->doneCount) {
            fatalBox("致命错误Fatal Error", "内存申请失败\nMemory allocate Failed");
            return nullptr;
        }
        return h.release();
    } catch (...) {
        return nullptr;
    }
}

SWATHKIT_API bool Pass_Open(PassHandle* handle, int32_t* errorCode, int64_t lineBytes, int64_t passBytes,
                            int64_t sliceCount, int64_t windowLines, int64_t passStep, int64_t firstWindowEnd,
                            int64_t threadCount, PassCallback callback, const PassStepTable* stepTable,
                            bool extraOutputBuffer, bool keepBuffers)
{
    if (!handle) {
        setCode(errorCode, kErrorRefused);
        return false;
    }
    try {
        return openHandle(*handle, errorCode, lineBytes, passBytes, sliceCount, windowLines, passStep,
                          firstWindowEnd, threadCount, callback, stepTable, extraOutputBuffer, keepBuffers);
    } catch (...) {
        // The exception may have come with some workers already running, so they are joined here,
        // and nothing half made is kept.
        closeHandle(*handle, false);
        setCode(errorCode, kErrorRefused);
        return false;
    }
}

// Each call publishes the line handed out by the call before it and then hands out the next slot,
// so the caller must have finished filling a line before asking again.
SWATHKIT_API bool Pass_TryGetAInputLineBuffer(PassHandle* handle, int32_t* status, void** buffer)
{
    try {
        if (!isOpen(handle)) {
            setCode(status, kPassStatusEnded);
            return false;
        }
        PassHandle& h = *handle;
        if (h.inputHeld) {
            // The room needed is the slot after the held one, which is handed out next. On false
            // the line stays held and unpublished, so the caller can simply call again.
            // waitForRoom also answers false after its sleep, even if room came meanwhile.
            if (!h.inputRing.waitForRoom()) {
                setCode(status, kPassStatusNotReady);
                return false;
            }
            h.inputRing.publish();
        }
        h.inputHeld = true;
        *buffer = h.inputRing.takeWriteBuffer();
        return true;
    } catch (...) {
        setCode(status, kPassStatusNotReady);
        return false;
    }
}

SWATHKIT_API int Pass_EndInput(PassHandle* handle)
{
    try {
        if (!isOpen(handle))
            return 0;
        // Published before the end is set: peek takes an end it has seen as proof that all
        // published lines are visible, so the other order could lose the last one.
        handle->inputRing.publish();
        handle->inputHeld = false;
        handle->inputRing.end();
        return 1;
    } catch (...) {
        return 0;
    }
}

// A pass buffer is valid only until the next call, which releases it for the workers to fill
// again.
SWATHKIT_API bool Pass_TryGetAOutputPassBuffer(PassHandle* handle, int32_t* status, void** buffer)
{
    try {
        if (!isOpen(handle)) {
            setCode(status, kPassStatusEnded);
            return false;
        }
        PassHandle& h = *handle;
        if (h.outputHeld) {
            h.outputRing.release();
            // Cleared at once, so that a retry after NotReady does not release a second slot.
            h.outputHeld = false;
        }
        void* pass = nullptr;
        switch (h.outputRing.peek(0, &pass)) {
        case CycleQueue::Peek::Available:
            *buffer = pass;
            h.outputHeld = true;
            return true;
        case CycleQueue::Peek::Drained:
            setCode(status, kPassStatusEnded);
            return false;
        case CycleQueue::Peek::NotReady:
            break;
        }
        setCode(status, kPassStatusNotReady);
        return false;
    } catch (...) {
        setCode(status, kPassStatusNotReady);
        return false;
    }
}

SWATHKIT_API void Pass_Close(PassHandle* handle, bool keepBuffers)
{
    if (!handle)
        return;
    try {
        closeHandle(*handle, keepBuffers);
    } catch (...) {
    }
}

SWATHKIT_API void Pass_Delete(PassHandle* handle)
{
    if (!handle)
        return;
    // Joins the workers first, as they hold pointers into the handle and its records.
    Pass_Close(handle, false);
    delete handle;
}

SWATHKIT_API const char* GetCompileTime()
{
    // Static, so the returned pointer stays valid after the call.
    static char text[100];
    std::snprintf(text, sizeof text, "%s %s", __DATE__, __TIME__);
    return text;
}
