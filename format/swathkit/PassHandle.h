#pragma once

#include "swathkit/CycleQueue.h"
#include "swathkit/swathkit.h"

#include <cstdint>
#include <memory>
#include <thread>

struct PassHandle;

namespace swathkit {

constexpr int64_t kMaxSteps = 256;

struct PassWorker {
    PassHandle* handle = nullptr;
    int64_t index = 0;
    std::thread thread;
    std::unique_ptr<plat::Event> wakeEvent; // auto reset
    // 1 while the worker sleeps (or is about to) on its wake event: only
    // then does the other side set it.
    SharedFlag sleeping;
    // The spin before that sleep.
    SpinWait spin;

    // Sets the wake event if the worker sleeps, taking its announcement back
    // first: it counts as awake from then on, and a later sleep of it is
    // never taken back by this wake-up.
    void wake()
    {
        int32_t asleep = 1;
        if (sleeping.value.compare_exchange_strong(asleep, 0))
            wakeEvent->set();
    }
};

// The worker threads' body; the result is always 0.
int PassWorkerThread(PassWorker* worker);

} // namespace swathkit

struct PassHandle {
    int64_t lineBytes = 0;
    int64_t passBytes = 0;
    int64_t sliceCount = 0;
    int64_t sliceBytes = 0;
    int64_t windowLines = 0;
    int64_t passStep = 0;
    int64_t firstWindowEnd = 0;

    int64_t workerCount = 0;
    PassCallback callback = nullptr;

    // Written by worker 0 alone, before it wakes the other workers; they read
    // them only after their wake-up.
    int64_t passIndex = 0;
    int64_t firstLine = 0;
    int64_t lineCount = 0;

    swathkit::CycleQueue inputRing;
    swathkit::CycleQueue outputRing;

    std::unique_ptr<std::unique_ptr<swathkit::PassWorker>[]> workers;
    std::unique_ptr<void*[]> lineTable;

    std::unique_ptr<swathkit::SharedFlag> stopFlag;
    std::unique_ptr<swathkit::SharedFlag> doneCount;
    // Windows worker 0 has handed to the others; a worker formats when it
    // sees a number it has not seen yet.
    swathkit::SharedFlag windowsReady;

    int64_t stepCycles = 0;
    int64_t stepCount = 0;
    int64_t steps[swathkit::kMaxSteps] = {};

    bool inputHeld = false;
    bool outputHeld = false;

    // The window advance after pass `pass`.
    int64_t step(int64_t pass) const { return stepCount > 0 ? steps[pass % stepCount] : passStep; }
    // The step table has run its course: no pass from `pass` on is published.
    bool outputFinished(int64_t pass) const
    {
        // pass >= stepCycles * stepCount, without the product's overflow.
        return stepCount > 0 && stepCycles >= 0 && pass / stepCount >= stepCycles;
    }
    // Worker 0 formats and publishes pass `pass`: it checks the table only
    // after a pass, so the first pass is always made.
    bool producesPass(int64_t pass) const { return pass == 0 || !outputFinished(pass); }
    bool stopping() const { return stopFlag->get() != 0; }
    // Worker 0 is awake: neither asleep on its wake event nor waiting for a
    // line or for room.
    bool gathererAwake() const
    {
        return workers[0]->sleeping.get() == 0 && !inputRing.consumerSleeps() && !outputRing.producerSleeps();
    }
    // Hands the window (or the stop) to workers 1 and on, waking those that
    // sleep.
    void wakeWorkers()
    {
        windowsReady.value.fetch_add(1);
        for (int64_t i = 1; i < workerCount; ++i) {
            workers[i]->wake();
        }
    }
};
