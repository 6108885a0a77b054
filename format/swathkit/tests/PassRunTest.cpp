// Jobs through the handle: which windows the callback sees, how the output
// ends, the status answers, the pass buffers' reuse and stopping.
#include "PassTestJob.h"
#include "swathkit/PassHandle.h"
#include "swathkit/SetupFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using passtest::eventually;
using passtest::kLineBytes;
using passtest::Recorder;
using passtest::recordingCallback;

using passtest::Handle;

struct Window {
    int64_t firstLine;
    int64_t lineCount;
};

struct WindowCase {
    const char* name;
    int64_t windowLines;
    int64_t passStep;
    int64_t firstWindowEnd;
    std::vector<int64_t> steps; // {cycles, step...}; empty: no table
    int64_t lines;
    std::vector<Window> passes; // every pass published, in order
};

void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

const WindowCase kWindows[] = {
    {"window enters from above", 8, 2, 2, {}, 12,
     {{0, 2}, {0, 4}, {0, 6}, {0, 8}, {2, 8}, {4, 8}, {6, 6}, {8, 4}, {10, 2}}},
    {"lines in front are dropped", 8, 8, 12, {}, 20, {{4, 8}, {12, 8}}},
    {"input ends inside the first window", 8, 8, 8, {}, 5, {{0, 5}}},
    {"step table runs two cycles", 4, 1, 4, {2, 1, 2, 3}, 30,
     {{0, 4}, {1, 4}, {3, 4}, {6, 4}, {7, 4}, {9, 4}}},
    {"step longer than the window", 2, 5, 2, {}, 16, {{0, 2}, {5, 2}, {10, 2}, {15, 1}}},
    {"step table without end", 3, 1, 3, {-1, 2}, 9, {{0, 3}, {2, 3}, {4, 3}, {6, 3}, {8, 1}}},
    {"single line", 1, 1, 1, {}, 1, {{0, 1}}},
    {"step table of no cycles makes one pass", 4, 1, 4, {0, 2}, 10, {{0, 4}}},
};

class PassWindows : public ::testing::TestWithParam<WindowCase> {};

// Two slices on two workers: every (pass, slice, first line, line count) the
// callback sees is the expected one, each exactly once, the lines it gets are
// the window's lines, and every pass arrives stamped by both its slices.
TEST_P(PassWindows, CallbackSeesEveryWindowOnce)
{
    const WindowCase& c = GetParam();
    constexpr int64_t kSlices = 2;
    constexpr int64_t kSliceBytes = 64;
    PassStepTable table{};
    if (!c.steps.empty()) {
        table.cycles = c.steps[0];
        table.count = static_cast<int64_t>(c.steps.size()) - 1;
        std::copy(c.steps.begin() + 1, c.steps.end(), table.steps);
    }
    Recorder::instance().clear();
    Handle h(Pass_Create());
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, kSlices * kSliceBytes, kSlices, c.windowLines, c.passStep,
                          c.firstWindowEnd, 2, recordingCallback, c.steps.empty() ? nullptr : &table, false, false));

    const auto result = passtest::runJob(h.get(), c.lines, kLineBytes, kSlices * kSliceBytes);
    ASSERT_TRUE(result.outputEnded);
    ASSERT_TRUE(result.inputDone) << "every line is taken, also after the output ended";
    EXPECT_EQ(result.linesFed, c.lines);

    std::multiset<std::tuple<int64_t, int64_t, int64_t, int64_t>> expected;
    for (int64_t k = 0; k < static_cast<int64_t>(c.passes.size()); ++k)
        for (int64_t s = 0; s < kSlices; ++s)
            expected.insert({k, s, c.passes[k].firstLine, c.passes[k].lineCount});
    std::multiset<std::tuple<int64_t, int64_t, int64_t, int64_t>> seen;
    for (const auto& call : Recorder::instance().calls()) {
        seen.insert(call.key());
        EXPECT_TRUE(call.linesMatch) << "pass " << call.pass << " slice " << call.slice;
    }
    EXPECT_EQ(seen, expected);

    ASSERT_EQ(result.passes.size(), c.passes.size());
    for (int64_t k = 0; k < static_cast<int64_t>(c.passes.size()); ++k)
        for (int64_t s = 0; s < kSlices; ++s)
            EXPECT_EQ(passtest::sliceStamp(result.passes[k], s, kSliceBytes),
                      std::make_tuple(k, s, c.passes[k].firstLine, c.passes[k].lineCount));
}

INSTANTIATE_TEST_SUITE_P(Cases, PassWindows, ::testing::ValuesIn(kWindows), passtest::NameOfCase());

TEST(PassRun, SlicesAreSharedRoundRobinAmongWorkers)
{
    Recorder::instance().clear();
    Handle h(Pass_Create());
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 4 * 64, 4, 2, 2, 2, 2, recordingCallback, nullptr, false, false));
    const auto result = passtest::runJob(h.get(), 6, kLineBytes, 4 * 64);
    ASSERT_TRUE(result.outputEnded);
    ASSERT_EQ(result.passes.size(), 3u);

    std::map<int64_t, std::set<std::thread::id>> threadsOfSlice;
    std::map<int64_t, std::set<int64_t>> slicesOfPass;
    for (const auto& call : Recorder::instance().calls()) {
        threadsOfSlice[call.slice].insert(call.thread);
        slicesOfPass[call.pass].insert(call.slice);
    }
    for (int64_t pass = 0; pass < 3; ++pass)
        EXPECT_EQ(slicesOfPass[pass], (std::set<int64_t>{0, 1, 2, 3}));
    ASSERT_EQ(threadsOfSlice.size(), 4u);
    for (const auto& slice : threadsOfSlice)
        EXPECT_EQ(slice.second.size(), 1u) << "slice " << slice.first << " stays on one worker";
    EXPECT_EQ(threadsOfSlice[0], threadsOfSlice[2]);
    EXPECT_EQ(threadsOfSlice[1], threadsOfSlice[3]);
    EXPECT_NE(threadsOfSlice[0], threadsOfSlice[1]);
}

// Lines change hands in batches: the input ring wakes the other side a few
// times per pass (the workers' wait for a window's last line, the release
// of a step's lines), not once for every line published or released.
TEST(PassRun, InputWakeUpsArePerPassNotPerLine)
{
    constexpr int64_t kWindow = 64;
    constexpr int64_t kStep = 32;
    constexpr int64_t kLines = 3200;
    Handle h(Pass_Create());
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 4 * 64, 4, kWindow, kStep, kWindow, 4, recordingCallback,
                          nullptr, false, false));
    Recorder::instance().clear();
    const auto result = passtest::runJob(h.get(), kLines, kLineBytes, 4 * 64);
    ASSERT_TRUE(result.outputEnded);
    ASSERT_EQ(static_cast<int64_t>(result.passes.size()), kLines / kStep);
    EXPECT_LE(h->inputRing.wakeUps(), kLines / 4);
}

// A line buffer comes back to the caller cleared, however often its slot
// went round the ring (two slots here), whoever clears it.
TEST(PassRun, LineBuffersComeBackCleared)
{
    Recorder::instance().clear();
    Handle h(Pass_Create());
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 64, 1, 1, 1, 1, 1, recordingCallback, nullptr, false, false));
    ASSERT_EQ(h->inputRing.slotCount(), 2);
    std::atomic<bool> fed{false};
    std::thread consumer([&] {
        int32_t status = 0;
        void* pass = nullptr;
        while (!fed.load())
            Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass);
    });
    int32_t status = 0;
    for (int64_t n = 1; n <= 12; ++n) {
        void* line = nullptr;
        const bool handedOut = eventually([&] { return Pass_TryGetAInputLineBuffer(h.get(), &status, &line); });
        EXPECT_TRUE(handedOut) << "line " << n;
        if (!handedOut)
            break;
        const auto* bytes = static_cast<const uint8_t*>(line);
        EXPECT_TRUE(std::all_of(bytes, bytes + kLineBytes, [](uint8_t b) { return b == 0; })) << "line " << n;
        passtest::fillLine(line, kLineBytes, n);
    }
    fed.store(true);
    consumer.join();
}

TEST(PassRun, FirstInputCallPublishesNothingAndEndInputPublishesIt)
{
    Recorder::instance().clear();
    Handle h(Pass_Create());
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 64, 1, 4, 4, 4, 1, recordingCallback, nullptr, false, false));
    int32_t status = 0;
    void* line = nullptr;
    ASSERT_TRUE(Pass_TryGetAInputLineBuffer(h.get(), &status, &line));
    passtest::fillLine(line, kLineBytes, 0);
    void* pass = nullptr;
    EXPECT_FALSE(Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass));
    EXPECT_EQ(status, kPassStatusNotReady);
    EXPECT_TRUE(Recorder::instance().calls().empty());

    EXPECT_NE(Pass_EndInput(h.get()), 0);
    ASSERT_TRUE(eventually([&] { return Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass); }));
    EXPECT_EQ(passtest::sliceStamp({static_cast<uint8_t*>(pass), static_cast<uint8_t*>(pass) + 64}, 0, 64),
              std::make_tuple(0, 0, 0, 1));
    ASSERT_TRUE(eventually([&] {
        return !Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass) && status == kPassStatusEnded;
    }));
    // Asked again, the answer stays "ended".
    EXPECT_FALSE(Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass));
    EXPECT_EQ(status, kPassStatusEnded);
}

// The job's last pass is published and the output ended while the caller
// looks for that pass: between the look at the end and the look at the slot
// (the seam), the caller ends the input and the workers publish the last
// pass and end the output. The caller gets the pass, then "ended".
struct LastPassRace {
    PassHandle* h = nullptr;
    int64_t slot = -1;
    std::thread::id caller;
    std::atomic<bool> armed{false};
    bool inputEnded = false;
    bool outputEnded = false;
};

void endInputBetweenTheLooks(void* context, int64_t slotIndex)
{
    auto* race = static_cast<LastPassRace*>(context);
    if (slotIndex != race->slot || std::this_thread::get_id() != race->caller || !race->armed.exchange(false))
        return;
    race->inputEnded = Pass_EndInput(race->h) != 0;
    race->outputEnded = eventually([&] { return race->h->outputRing.ended(); });
}

TEST(PassRun, LastPassPublishedWhileTheCallerLooksIsTaken)
{
    Recorder::instance().clear();
    Handle h(Pass_Create());
    int32_t code = -1;
    // Window 4, step 4, eight lines: passes {0,4} and {4,4}, in output slots
    // 0 and 1, then the empty window at line 8 ends the output.
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 64, 1, 4, 4, 4, 1, recordingCallback, nullptr, false, false));
    int32_t status = 0;
    void* line = nullptr;
    for (int64_t n = 0; n < 8; ++n) {
        ASSERT_TRUE(eventually([&] { return Pass_TryGetAInputLineBuffer(h.get(), &status, &line); })) << "line " << n;
        passtest::fillLine(line, kLineBytes, n);
    }
    // Lines 0 to 6 are published, line 7 is held: pass 1 cannot be there yet.
    void* pass = nullptr;
    ASSERT_TRUE(eventually([&] { return Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass); }));
    EXPECT_EQ(passtest::sliceStamp({static_cast<uint8_t*>(pass), static_cast<uint8_t*>(pass) + 64}, 0, 64),
              std::make_tuple(0, 0, 0, 4));

    LastPassRace race;
    race.h = h.get();
    race.slot = 1;
    race.caller = std::this_thread::get_id();
    race.armed = true;
    swathkit::setPeekSeam(endInputBetweenTheLooks, &race);
    const bool taken = Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass);
    swathkit::setPeekSeam(nullptr, nullptr);
    ASSERT_FALSE(race.armed) << "the caller never looked for output slot 1";
    ASSERT_TRUE(race.inputEnded);
    ASSERT_TRUE(race.outputEnded) << "the workers did not end the output after the last line";
    ASSERT_TRUE(taken) << "the last pass was published before the output ended, yet the caller was told status "
                       << status << " (3: ended)";
    EXPECT_EQ(passtest::sliceStamp({static_cast<uint8_t*>(pass), static_cast<uint8_t*>(pass) + 64}, 0, 64),
              std::make_tuple(1, 0, 4, 4));
    EXPECT_FALSE(Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass));
    EXPECT_EQ(status, kPassStatusEnded);
}

// Nobody takes passes: the output ring fills, the workers stop taking lines
// and the producer is told "no room"; the line it holds stays its own,
// unpublished, until there is room again.
TEST(PassRun, FullInputAnswersNoRoom)
{
    Recorder::instance().clear();
    Handle h(Pass_Create());
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 64, 1, 2, 1, 2, 1, recordingCallback, nullptr, false, false));
    ASSERT_EQ(h->inputRing.slotCount(), 3);
    int32_t status = 0;
    void* line = nullptr;
    int64_t handedOut = 0;
    ASSERT_TRUE(eventually([&] {
        if (Pass_TryGetAInputLineBuffer(h.get(), &status, &line)) {
            passtest::fillLine(line, kLineBytes, handedOut++);
            return false;
        }
        return true;
    }));
    EXPECT_EQ(status, kPassStatusNotReady);
    // Two lines published and one held fill three slots before any release.
    EXPECT_GE(handedOut, 3);
    const int64_t held = handedOut - 1;
    EXPECT_EQ(passtest::lineNumber(line), held);
    for (const auto& call : Recorder::instance().calls())
        EXPECT_LT(call.firstLine + call.lineCount - 1, held) << "pass " << call.pass << " saw the held line";

    // Taking passes makes room again.
    EXPECT_TRUE(eventually([&] {
        void* pass = nullptr;
        Pass_TryGetAOutputPassBuffer(h.get(), &status, &pass);
        return Pass_TryGetAInputLineBuffer(h.get(), &status, &line);
    }));
}

// A pass given back is zeroed at once without the extra slot; with it, it
// keeps its contents and is not written again while the caller holds the
// pass after it.
TEST(PassRun, ReleasedPassIsZeroedWithoutExtraSlot)
{
    Recorder::instance().clear();
    Handle h(Pass_Create());
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 64, 1, 1, 1, 1, 1, recordingCallback, nullptr, false, false));
    EXPECT_EQ(h->outputRing.slotCount(), 2);
    // Lines 0 and 1 only: the worker waits for line 2 and leaves the pass
    // buffers alone after pass 1.
    passtest::Feeder feeder(h.get(), 3, kLineBytes, false);
    int32_t status = 0;
    void* first = nullptr;
    ASSERT_TRUE(eventually([&] { return Pass_TryGetAOutputPassBuffer(h.get(), &status, &first); }));
    EXPECT_EQ(static_cast<const int64_t*>(first)[3], 1);
    void* second = nullptr;
    ASSERT_TRUE(eventually([&] { return Pass_TryGetAOutputPassBuffer(h.get(), &status, &second); }));
    EXPECT_EQ(static_cast<const int64_t*>(second)[0], 1);
    const auto* bytes = static_cast<const uint8_t*>(first);
    EXPECT_TRUE(std::all_of(bytes, bytes + 64, [](uint8_t b) { return b == 0; }));
}

TEST(PassRun, ReleasedPassIsKeptWithExtraSlot)
{
    Recorder::instance().clear();
    Handle h(Pass_Create());
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 64, 1, 1, 1, 1, 1, recordingCallback, nullptr, true, false));
    EXPECT_EQ(h->outputRing.slotCount(), 3);
    passtest::Feeder feeder(h.get(), 8, kLineBytes, false);
    int32_t status = 0;
    void* first = nullptr;
    ASSERT_TRUE(eventually([&] { return Pass_TryGetAOutputPassBuffer(h.get(), &status, &first); }));
    void* second = nullptr;
    ASSERT_TRUE(eventually([&] { return Pass_TryGetAOutputPassBuffer(h.get(), &status, &second); }));
    EXPECT_EQ(static_cast<const int64_t*>(second)[0], 1);
    // Pass 2 is formatted into the third slot; the worker may go no further
    // while the caller holds pass 1.
    ASSERT_TRUE(eventually([&] {
        const auto calls = Recorder::instance().calls();
        return std::any_of(calls.begin(), calls.end(), [](const auto& c) { return c.pass == 2; });
    }));
    EXPECT_EQ(static_cast<const int64_t*>(first)[0], 0);
    EXPECT_EQ(static_cast<const int64_t*>(first)[3], 1) << "kept after it was given back";
    feeder.stop();
}

// The bound Close keeps when a worker waits: it wakes the wait instead of
// sitting it out (500 ms at most); measured against a deadline far above.
TEST(PassRun, CloseDuringWaitsReturnsPromptly)
{
    constexpr auto kBound = 5s;
    Handle h(Pass_Create());
    int32_t code = -1;
    // Worker 0 waits for input, the others for their wake-up.
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 256, 4, 8, 2, 8, 4, recordingCallback, nullptr, false, false));
    auto start = std::chrono::steady_clock::now();
    Pass_Close(h.get(), false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
    start = std::chrono::steady_clock::now();
    Pass_Close(h.get(), false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);

    // Worker 0 waits for room in the output ring nobody empties.
    Recorder::instance().clear();
    ASSERT_TRUE(Pass_Open(h.get(), &code, kLineBytes, 64, 1, 1, 1, 1, 1, recordingCallback, nullptr, false, false));
    int32_t status = 0;
    void* line = nullptr;
    for (int64_t n = 0; n < 3; ++n)
        ASSERT_TRUE(eventually([&] { return Pass_TryGetAInputLineBuffer(h.get(), &status, &line); }));
    // Pass 0 is published, pass 1 formatted and waiting for room.
    ASSERT_TRUE(eventually([&] { return Recorder::instance().calls().size() >= 2; }));
    start = std::chrono::steady_clock::now();
    Pass_Close(h.get(), true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kBound);
}

} // namespace
