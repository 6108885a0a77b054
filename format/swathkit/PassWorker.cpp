#include "swathkit/PassHandle.h"

#include <algorithm>

namespace swathkit {
namespace {

enum class Flow { Go, Stop, Drained };

// Sleeps on the worker's wake event until `ready`, announcing the sleep
// first so that the waker sets the event; bounded waits while `bounded`.
// While the thread that makes `ready` true is awake, a short spin comes
// first.
template <typename Ready>
void sleepUntil(PassHandle& h, PassWorker& self, Ready ready, bool bounded, bool peerAwake)
{
    if (peerAwake && self.spin.until([&] { return ready() || h.stopping(); }))
        return;
    self.sleeping.put(1);
    if (!ready() && !h.stopping()) {
        if (bounded)
            self.wakeEvent->waitFor(CycleQueue::kWait);
        else
            self.wakeEvent->wait();
    }
    self.sleeping.put(0);
    if (ready())
        self.spin.over();
}

// Takes `n` lines off the front of the input, waiting for those not yet
// published. Drained: the input ended before all of them came. Lines go in
// batches, with one wake-up of the caller each.
Flow dropLines(PassHandle& h, int64_t n)
{
    // The caller can publish at most all slots but one before a release.
    const int64_t most = std::max<int64_t>(h.inputRing.slotCount() - 1, 1);
    while (n > 0) {
        const int64_t batch = std::min(n, most);
        void* line = nullptr;
        switch (h.inputRing.peek(batch - 1, &line)) {
        case CycleQueue::Peek::Available:
            h.inputRing.release(batch);
            n -= batch;
            break;
        case CycleQueue::Peek::NotReady:
            if (h.stopping())
                return Flow::Stop;
            break;
        case CycleQueue::Peek::Drained:
            // Those that came before the end go.
            h.inputRing.release(batch);
            return Flow::Drained;
        }
    }
    return Flow::Go;
}

// The run is over: no pass follows, every worker stops.
void endRun(PassHandle& h, bool producing)
{
    if (producing)
        h.outputRing.end();
    h.stopFlag->put(1);
}

// Worker 0: fills the line table with the window starting at input line
// `windowStart` (negative: above the first line) and wakes the others.
Flow gatherWindow(PassHandle& h, int64_t windowStart, bool producing)
{
    h.firstLine = std::max<int64_t>(windowStart, 0);
    h.lineCount = windowStart >= 0 ? h.windowLines : std::max<int64_t>(h.windowLines + windowStart, 0);
    // The window's last line first: lines are published in order, so once it
    // is there all are, and the caller wakes this worker once per window
    // rather than once per line.
    for (void* line = nullptr; h.lineCount > 0;) {
        if (h.inputRing.peek(h.lineCount - 1, &line) != CycleQueue::Peek::NotReady)
            break;
        if (h.stopping())
            return Flow::Stop;
    }
    for (int64_t j = 0; j < h.lineCount;) {
        void* line = nullptr;
        const auto seen = h.inputRing.peek(j, &line);
        if (seen == CycleQueue::Peek::Available) {
            h.lineTable[j++] = line;
        } else if (seen == CycleQueue::Peek::NotReady) {
            if (h.stopping())
                return Flow::Stop;
        } else {
            h.lineCount = j;
            if (j == 0)
                endRun(h, producing);
            break;
        }
    }
    h.wakeWorkers();
    return Flow::Go;
}

void formatSlices(PassHandle& h, int64_t w)
{
    if (!h.callback)
        return;
    auto* pass = static_cast<char*>(h.outputRing.writeBuffer());
    for (int64_t s = w; s < h.sliceCount; s += h.workerCount)
        h.callback(h.passIndex, s, pass + s * h.sliceBytes, h.lineTable.get(), h.firstLine, h.lineCount);
}

// Worker 0 after its own slices: waits for the others, moves the window on,
// releases the lines no later window needs and publishes the pass.
Flow finishPass(PassHandle& h, PassWorker& self, int64_t& windowStart, bool& producing)
{
    const auto allDone = [&] { return h.doneCount->get() >= h.workerCount - 1; };
    while (!allDone()) {
        // The others were handed the window and are formatting it.
        sleepUntil(h, self, allDone, true, true);
        if (h.stopping())
            return Flow::Stop;
    }
    h.doneCount->put(0);

    const int64_t old = windowStart;
    windowStart += h.step(h.passIndex);
    if (windowStart >= 0) {
        // Lines between two windows (a step longer than the window) were
        // never gathered; dropLines waits for them instead of releasing
        // slots the caller has not published yet.
        if (dropLines(h, old >= 0 ? windowStart - old : windowStart) == Flow::Stop)
            return Flow::Stop;
    }
    if (producing) {
        while (!h.outputRing.waitForRoom()) {
            if (h.stopping())
                return Flow::Stop;
        }
        h.outputRing.publish();
    }
    ++h.passIndex;
    if (producing && h.outputFinished(h.passIndex)) {
        h.outputRing.end();
        producing = false;
    }
    return Flow::Go;
}

} // namespace

int PassWorkerThread(PassWorker* worker)
{
    PassHandle& h = *worker->handle;
    const int64_t w = worker->index;
    bool producing = true;
    int64_t windowStart = h.firstWindowEnd - h.windowLines;
    int64_t windowsSeen = 0; // Pass_Open starts the count at 0 before the threads

    if (w == 0 && windowStart > 0) {
        switch (dropLines(h, windowStart)) {
        case Flow::Stop:
            return 0;
        case Flow::Drained:
            endRun(h, producing);
            h.wakeWorkers();
            break;
        case Flow::Go:
            break;
        }
    }

    for (;;) {
        if (h.stopping())
            return 0;
        if (w > 0) {
            const auto handedOver = [&] { return h.windowsReady.get() != windowsSeen; };
            while (!handedOver() && !h.stopping())
                sleepUntil(h, *worker, handedOver, false, h.gathererAwake());
            windowsSeen = h.windowsReady.get();
        } else if (gatherWindow(h, windowStart, producing) == Flow::Stop)
            return 0;
        if (h.stopping())
            return 0;

        // Once the step table has ended the output, the other workers stop
        // formatting too: their slices would belong to passes nobody sees.
        if (w > 0)
            producing = h.producesPass(h.passIndex);
        if (producing)
            formatSlices(h, w);

        if (w > 0) {
            // Worker 0 waits for the count to be complete; waking it for
            // every worker but the last only costs it a futile wake-up, and
            // so does waking it while it is not asleep.
            if (h.doneCount->value.fetch_add(1) + 1 == h.workerCount - 1)
                h.workers[0]->wake();
        } else if (finishPass(h, *worker, windowStart, producing) == Flow::Stop) {
            return 0;
        }
    }
}

} // namespace swathkit
