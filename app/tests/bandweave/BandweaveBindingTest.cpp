/*
 * Exercises the process-wide binding of the pass library through its front functions: with nothing
 * bound, with a library lacking one name, with a complete one, and with direct loads outside the
 * guard. The tests run their scenario in a death-test child, where a Scenario collects message
 * boxes and failed checks and turns them into an exit status, which is what EXPECT_EXIT judges in
 * the parent. Order matters inside a scenario: the first guarded call spends the single load
 * attempt, so whatever must hold before it has to be checked first. Numbers expected from the
 * complete library follow the fixture's own formulas.
 */
#include "EkBandweave.h"

#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The binding is process-wide and bound at most once, so each scenario runs
// in a fresh copy of this program (a death test re-executed from the start)
// and reports its failed checks on stderr and through its exit status.

namespace {

struct Box {
    std::string title;
    std::string text;
    plat::MessageIcon icon;
};

class Scenario {
public:
    Scenario()
    {
        // The sink captures this, so a Scenario has to exist before the first call that may load a
        // library and must stay alive while the sink is set.
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon icon) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_boxes.push_back({title, text, icon});
        });
    }
    std::vector<Box> boxes()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_boxes;
    }
    // A failed check is printed and remembered but does not stop the scenario, so one run shows
    // later failures too.
    void check(bool condition, const std::string& what)
    {
        if (!condition) {
            std::fprintf(stderr, "FAILED: %s\n", what.c_str());
            m_failed = true;
        }
    }
    // One "错误" (error) box with the warning icon whose text names `needle`.
    void checkOneErrorBox(const std::string& needle)
    {
        const std::vector<Box> b = boxes();
        check(b.size() == 1, "one box, got " + std::to_string(b.size()));
        // With no box shown, b[0] below would index an empty vector.
        if (b.size() != 1)
            return;
        check(b[0].title == "错误", "box title " + b[0].title);
        check(b[0].icon == plat::MessageIcon::Warning, "warning icon");
        check(b[0].text.find(needle) != std::string::npos, "box text names " + needle + ": " + b[0].text);
    }
    [[noreturn]] void finish()
    {
        // std::exit does not destroy locals but does run static destructors, so the sink pointing
        // at this object is taken out by hand first. A scenario has to end here, because a death
        // test whose statement returns counts as failed.
        plat::setMessageBoxSink({});
        std::exit(m_failed ? 1 : 0);
    }

private:
    std::mutex m_lock;
    std::vector<Box> m_boxes;
    bool m_failed = false;
};

// The records go on the heap because they are large, the step table alone about 27 MB. The input
// record holds a plain pointer to the table, so both must live through the call. passDivideTimes
// stays 0, which the fixture's Start refuses until a test sets it.
struct Records {
    std::unique_ptr<BandweaveInputParams> record = std::make_unique<BandweaveInputParams>();
    std::unique_ptr<BandweaveStepTable> steps = std::make_unique<BandweaveStepTable>();
    Records() { record->stepTable = steps.get(); }
};

// What every front function does while nothing is bound: no crash, nothing
// handed out, the swath poll ends the board's job.
void CheckUnboundFronts(Scenario& s, const char* when)
{
    const std::string w = std::string(" (") + when + ")";
    Records r;
    // With a step table and a positive value the fixture would accept this record, so a refusal
    // here comes from the missing binding.
    r.record->passDivideTimes = 4;
    int64_t out = 0;
    s.check(!Bandweave_Start(r.record.get(), &out), "Start refuses" + w);
    // Starts as some non-null address, otherwise the null check below could not show that the
    // front cleared it.
    uint8_t* buffer = reinterpret_cast<uint8_t*>(&out);
    int64_t a = 0;
    s.check(!Bandweave_TryGetAInputLineBuffer(&a, &buffer), "no input line buffer" + w);
    s.check(buffer == nullptr, "the buffer out value is cleared" + w);
    E_PassEndCode code = static_cast<E_PassEndCode>(0);
    uint8_t* data = nullptr;
    int64_t size = 0, start = 0, stop = 0, step = 0, nextStart = 0, nextStop = 0, x = 0;
    int32_t dir = 0;
    s.check(!Bandweave_TryGetASwath(0, &code, &data, &size, &dir, &start, &stop, &step, &nextStart, &nextStop, &x),
            "no swath" + w);
    s.check(code == E_PassEndCodeJobEnd, "the swath poll ends the job" + w);
    Bandweave_EndInputLine();
    Bandweave_Close();
    // Building a std::string from null is undefined, so the front has to return a real, empty text
    // even while unbound.
    s.check(std::string(Bandweave_GetCompileTime()).empty(), "empty compile time" + w);
}

void UnboundPollsThenMissingDefaultFile()
{
    Scenario s;
    // The polls bypass the guard: before any guarded call they load nothing.
    E_PassEndCode code = static_cast<E_PassEndCode>(0);
    s.check(!Bandweave_TryGetASwath(2, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr),
            "no swath before binding");
    s.check(code == E_PassEndCodeJobEnd, "end code before binding");
    uint8_t* buffer = nullptr;
    s.check(!Bandweave_TryGetAInputLineBuffer(nullptr, &buffer), "no line before binding");
    s.check(s.boxes().empty(), "the polls try no load");

    // The test program's folder holds no bin/Bandweave.120.x64.so: the first
    // guarded call shows the box, and no later call tries again.
    Records r;
    r.record->passDivideTimes = 1;
    s.check(!Bandweave_Start(r.record.get(), nullptr), "Start fails without the library");
    s.checkOneErrorBox("Bandweave.120.x64.so");
    s.check(!IsBandweaveLibraryBound(), "not bound");
    CheckUnboundFronts(s, "after the failed load");
    // This path binds in the complete-library scenario. Here it must not, because the failed Start
    // has already used up the guard's one attempt.
    InitBandweaveLibrary(BANDWEAVE_COMPLETE_LIBRARY);
    s.check(!IsBandweaveLibraryBound(), "the guard does not load a second time");
    s.check(s.boxes().size() == 1, "still one box");
    s.finish();
}

void IncompleteLibraryIsRefused()
{
    Scenario s;
    InitBandweaveLibrary(BANDWEAVE_INCOMPLETE_LIBRARY);
    // An entry the engine never calls counts all the same.
    s.checkOneErrorBox("Bandweave_CalcTotalPass");
    s.check(!IsBandweaveLibraryBound(), "thirteen of fourteen names are not enough");
    // Names the library does export must fail as well: a refused library leaves no front half
    // working.
    CheckUnboundFronts(s, "after the refused library");
    s.check(s.boxes().size() == 1, "the binding is not tried again");
    s.finish();
}

void CompleteLibraryBindsOnceAndForwards()
{
    Scenario s;
    InitBandweaveLibrary(BANDWEAVE_COMPLETE_LIBRARY);
    s.check(IsBandweaveLibraryBound(), "bound");
    // No such file exists, so a second load attempt would show a box or lose the binding; both are
    // checked below.
    InitBandweaveLibrary("bin\\no-such-library.dll");
    Bandweave_Close();
    s.check(IsBandweaveLibraryBound(), "a second Init and a guarded call change nothing");
    s.check(s.boxes().empty(), "no box");
    s.check(std::string(Bandweave_GetCompileTime()) == "fixture 2026-01-02 03:04:05", "compile time forwarded");

    Records r;
    int64_t out = 0;
    // passDivideTimes is still 0, so the false comes from the fixture itself.
    s.check(!Bandweave_Start(r.record.get(), &out), "the library's refusal comes back");
    s.check(!Bandweave_Start(nullptr, &out), "no record, no start");
    r.record->passDivideTimes = 6;
    s.check(Bandweave_Start(r.record.get(), &out), "started");
    s.check(out == 6, "the record reached the library");
    // The fixture writes through its out pointer without testing it, so the front has to put a
    // variable of its own in place of null. The same holds for the null outputs of the two polls
    // below.
    s.check(Bandweave_Start(r.record.get(), nullptr), "a null out value gets a place of its own");

    uint8_t* buffer = nullptr;
    int64_t a = 7;
    s.check(Bandweave_TryGetAInputLineBuffer(&a, &buffer) && buffer != nullptr, "a line buffer");
    buffer = nullptr;
    s.check(Bandweave_TryGetAInputLineBuffer(nullptr, &buffer) && buffer != nullptr, "a line buffer without a");

    struct SwathCase {
        int64_t board;
        int32_t dir;
    };
    // Board 3, for example, gives size 30, direction 3 % 2 = 1, start 3, stop 4, step 6, next
    // start 5 and next stop 6.
    for (const SwathCase c : {SwathCase{0, 0}, SwathCase{3, 1}, SwathCase{40, 0}}) {
        const std::string b = " board " + std::to_string(c.board);
        E_PassEndCode code = E_PassEndCodeJobEnd;
        uint8_t* data = nullptr;
        // -5 is no answer for the boards used here, so an output left unwritten fails the
        // comparison.
        int64_t size = -5, start = -5, stop = -5, step = -5, nextStart = -5, nextStop = -5, x = 0;
        int32_t dir = -5;
        s.check(Bandweave_TryGetASwath(c.board, &code, &data, &size, &dir, &start, &stop, &step, &nextStart,
                                       &nextStop, &x),
                "a swath" + b);
        s.check(code == 0 && data != nullptr && dir == c.dir, "code, data, dir" + b);
        s.check(size == 10 * c.board && start == c.board && stop == c.board + 1 && step == 2 * c.board
                    && nextStart == c.board + 2 && nextStop == c.board + 3,
                "64-bit outputs" + b);
    }
    // Outputs the caller does not want are not written through null.
    s.check(Bandweave_TryGetASwath(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
            "a swath without outputs");

    Bandweave_EndInputLine();
    buffer = nullptr;
    s.check(!Bandweave_TryGetAInputLineBuffer(&a, &buffer), "EndInputLine reached the library");
    Bandweave_Close();
    // Starts at 0, the running code, so the job end must really have been written by the call.
    E_PassEndCode code = static_cast<E_PassEndCode>(0);
    s.check(!Bandweave_TryGetASwath(0, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr)
                && code == E_PassEndCodeJobEnd,
            "Close reached the library");
    s.check(s.boxes().empty(), "still no box");
    s.finish();
}

class BandweaveBinding : public ::testing::Test {
protected:
    // In this style the child re-executes the program, so it does not inherit a binding already
    // made in the parent.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BandweaveBinding, WithoutTheFileTheFirstGuardedCallShowsOneBoxAndEverythingFails)
{
    EXPECT_EXIT(UnboundPollsThenMissingDefaultFile(), ::testing::ExitedWithCode(0), "");
}

TEST_F(BandweaveBinding, ALibraryLackingOneNameIsRefusedWithOneBox)
{
    EXPECT_EXIT(IncompleteLibraryIsRefused(), ::testing::ExitedWithCode(0), "");
}

TEST_F(BandweaveBinding, ACompleteLibraryIsBoundOnceAndEveryCallArrives)
{
    EXPECT_EXIT(CompleteLibraryBindsOnceAndForwards(), ::testing::ExitedWithCode(0), "");
}

// Outside the guard, a load replaces what was bound before and a failed one
// leaves nothing bound.
TEST_F(BandweaveBinding, LoadingAfreshReplacesTheBinding)
{
    // The missing file is asked for as .dll and the box must name it as .so, with the absolute
    // folder kept.
    EXPECT_EXIT(
        {
            Scenario s;
            s.check(LoadBandweaveLibrary(BANDWEAVE_COMPLETE_LIBRARY), "first load");
            s.check(!LoadBandweaveLibrary("/nonexistent/Bandweave.120.x64.dll"), "missing file");
            s.check(!IsBandweaveLibraryBound(), "unbound after the failed load");
            s.checkOneErrorBox("/nonexistent/Bandweave.120.x64.so");
            s.check(LoadBandweaveLibrary(BANDWEAVE_COMPLETE_LIBRARY) && IsBandweaveLibraryBound(), "bound again");
            s.finish();
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
