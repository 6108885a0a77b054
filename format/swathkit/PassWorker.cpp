#include "swathkit/PassHandle.h"

#include <algorithm>

namespace swathkit {
namespace {

enum class Flow { Go, Stop, Drained };

// Takes `n` lines off the front of the input, waiting for those not yet
// published. Drained: the input ended before all of them came.
Flow dropLines(PassHandle& h, int64_t n)
{
    while (n > 0) {
        void* line = nullptr;
        switch (h.inputRing.peek(0, &line)) {
        case CycleQueue::Peek::Available:
            h.inputRing.release();
            --n;
            break;
        case CycleQueue::Peek::NotReady:
            if (h.stopping())
                return Flow::Stop;
            break;
        case CycleQueue::Peek::Drained:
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
    h.wakeWorkers(1);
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
    while (h.doneCount->get() < h.workerCount - 1) {
        self.wakeEvent->waitFor(CycleQueue::kWait);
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

    if (w == 0 && windowStart > 0) {
        switch (dropLines(h, windowStart)) {
        case Flow::Stop:
            return 0;
        case Flow::Drained:
            endRun(h, producing);
            h.wakeWorkers(1);
            break;
        case Flow::Go:
            break;
        }
    }

    for (;;) {
        if (h.stopping())
            return 0;
        if (w > 0)
            worker->wakeEvent->wait();
        else if (gatherWindow(h, windowStart, producing) == Flow::Stop)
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
            // every worker but the last only costs it a futile wake-up.
            if (h.doneCount->value.fetch_add(1) + 1 == h.workerCount - 1)
                h.workers[0]->wakeEvent->set();
        } else if (finishPass(h, *worker, windowStart, producing) == Flow::Stop) {
            return 0;
        }
    }
}

} // namespace swathkit
