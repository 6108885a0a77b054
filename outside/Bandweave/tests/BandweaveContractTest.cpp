// What the print engine relies on from the pass/format library, checked
// through the entry points of a loaded library file, the way the engine
// binds it. The file is $VANTREL_BANDWEAVE_UNDER_TEST when that is set, so
// the suite judges any build of the library; otherwise it is ours.
//
// Every job here is driven as the engine drives one: Start on the test
// thread, the record and its buffers freed at once, plane lines fed on the
// test thread while one thread per board polls its own swaths, EndInputLine,
// the board threads joined, Close.
#include "BandweaveEntryPoints.h"
#include "TestRecord.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr int32_t kJobEnd = 3;
constexpr int64_t kMarginColumns = 128;

const char* libraryPath()
{
    const char* env = std::getenv("VANTREL_BANDWEAVE_UNDER_TEST");
    return (env != nullptr && *env != 0) ? env : BANDWEAVE_LIBRARY_FILE;
}

// Bytes per column per head that the board threads widen swaths by.
int64_t columnBytes(int64_t headType)
{
    switch (headType) {
    case 0: return 360;
    case 2: return 800;
    case 4: case 6: return 320;
    case 7: return 664;
    case 8: case 14: return 256;
    case 11: case 13: return 420;
    case 12: return 400;
    case 18: case 20: return 708;
    default: return 0;
    }
}

struct Api {
    Bandweave_Start_t start = nullptr;
    Bandweave_TryGetAInputLineBuffer_t inputLine = nullptr;
    Bandweave_TryGetASwath_t swath = nullptr;
    Bandweave_EndInputLine_t endInput = nullptr;
    Bandweave_Close_t close = nullptr;
    Bandweave_GetCompileTime_t compileTime = nullptr;
};

// One swath as its board received it.
struct Got {
    std::vector<uint8_t> data;
    int32_t dir;
    int64_t start, stop, stepDots, nextStart, nextStop;

    bool operator==(const Got& o) const
    {
        return data == o.data && dir == o.dir && start == o.start && stop == o.stop && stepDots == o.stepDots &&
               nextStart == o.nextStart && nextStop == o.nextStop;
    }
};
using Stream = std::vector<Got>;

// A swath as a failure message shows it: its fields and the size of its
// data, never the bytes of the object (the data's address means nothing).
void PrintTo(const Got& g, std::ostream* os)
{
    *os << "{" << g.data.size() << " bytes, dir " << g.dir << ", start " << g.start << ", stop " << g.stop
        << ", step " << g.stepDots << ", next " << g.nextStart << ".." << g.nextStop << "}";
}

std::string describe(const Got& g)
{
    std::ostringstream os;
    PrintTo(g, &os);
    return os.str();
}

// How two runs' streams differ, board by board, in words: the first
// difference of each board that differs (empty: the same streams). `a` and
// `b` name the two runs.
std::string streamDifference(const std::vector<Stream>& first, const std::vector<Stream>& second, const char* a,
                             const char* b)
{
    std::ostringstream os;
    if (first.size() != second.size())
        os << first.size() << " boards in " << a << " against " << second.size() << " in " << b << "; ";
    for (std::size_t board = 0; board < std::min(first.size(), second.size()); ++board) {
        const Stream& x = first[board];
        const Stream& y = second[board];
        std::size_t k = 0;
        while (k < x.size() && k < y.size() && x[k] == y[k])
            ++k;
        if (k == x.size() && k == y.size())
            continue;
        os << "board " << board << ": ";
        if (x.size() != y.size())
            os << x.size() << " swaths in " << a << " against " << y.size() << " in " << b << ", ";
        if (k < x.size() && k < y.size()) {
            os << "swath " << k << " differs: " << describe(x[k]) << " against " << describe(y[k]);
            if (x[k].data.size() == y[k].data.size()) {
                const auto at = std::mismatch(x[k].data.begin(), x[k].data.end(), y[k].data.begin());
                if (at.first != x[k].data.end())
                    os << ", data first differs at byte " << (at.first - x[k].data.begin()) << " (" << int(*at.first)
                       << " against " << int(*at.second) << ")";
            }
        } else {
            const Stream& longer = x.size() > y.size() ? x : y;
            os << "the first " << k << " agree, then " << (x.size() > y.size() ? a : b) << " has " << describe(longer[k])
               << (longer.size() - k > 1 ? " and more" : "");
        }
        os << "; ";
    }
    return os.str();
}

uint64_t checksum(const uint8_t* p, int64_t n)
{
    uint64_t h = 1469598103934665603ull;
    for (int64_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Polls one board until its end code 3 (or the deadline), checking each
// swath's reserve and that its data stays put until the board asks again.
class BoardPoller {
public:
    BoardPoller(const Api& api, int64_t board, int64_t stride) : m_api(api), m_board(board), m_stride(stride) {}

    void run(const Clock::time_point deadline)
    {
        const uint8_t* held = nullptr;
        int64_t heldSize = 0;
        uint64_t heldSum = 0;
        while (Clock::now() < deadline) {
            if (held != nullptr && checksum(held, heldSize) != heldSum)
                fault("swath data changed before the board asked again");
            int32_t code = -1;
            uint8_t* data = nullptr;
            int64_t size = -1, start = 0, stop = 0, step = 0, nextStart = 0, nextStop = 0, x = 0;
            int32_t dir = -1;
            if (m_api.swath(m_board, &code, &data, &size, &dir, &start, &stop, &step, &nextStart, &nextStop, &x)) {
                if (data == nullptr || size < 0) {
                    fault("a swath without data");
                    held = nullptr;
                    continue;
                }
                checkReserve(data, size);
                bufferStarts.push_back(reinterpret_cast<uintptr_t>(data) - uintptr_t(kMarginColumns * m_stride));
                stream.push_back({std::vector<uint8_t>(data, data + size), dir, start, stop, step, nextStart, nextStop});
                held = data;
                heldSize = size;
                heldSum = checksum(data, size);
            } else if (code == kJobEnd) {
                ended = true;
                return;
            } else {
                held = nullptr; // a poll without a swath frees the one before
            }
        }
        fault("no end code 3 before the deadline");
    }

    Stream stream;
    std::vector<uintptr_t> bufferStarts; // where each swath's buffer (its front reserve) starts
    bool ended = false;
    std::vector<std::string> faults;

private:
    void fault(const std::string& what)
    {
        if (faults.size() < 5)
            faults.push_back("board " + std::to_string(m_board) + ", swath " + std::to_string(stream.size()) + ": " +
                             what);
    }
    // The board threads send a swath from up to 128 columns in front of the
    // data, as many bytes as its size rounded up to 320: the front reserve
    // must be there and print nothing, and the size must count 128 columns
    // that print nothing behind the data, or a reverse swath, sent from 128
    // columns in front, would lose its last 128 columns of data.
    void checkReserve(const uint8_t* data, int64_t size)
    {
        const int64_t reserve = kMarginColumns * m_stride;
        bool zero = true;
        for (int64_t i = 1; i <= reserve; ++i)
            zero = zero && data[-i] == 0;
        if (!zero)
            fault("reserve in front of the data is not zero");
        if (size == 0)
            return;
        if (size < reserve) {
            fault("a size of " + std::to_string(size) + " bytes holds no reserve behind the data");
            return;
        }
        zero = true;
        for (int64_t i = size - reserve; i < (size + 319) / 320 * 320; ++i)
            zero = zero && data[i] == 0;
        if (!zero)
            fault("the last 128 columns of the size, or the bytes up to its next 320, are not zero");
    }

    const Api& m_api;
    int64_t m_board;
    int64_t m_stride;
};

// Content of line `line`, plane `plane`: sparse, varied and the same on
// every run.
using Filler = std::function<void(int64_t line, int64_t plane, uint8_t* buffer, int64_t bytes)>;

void sparseInk(int64_t line, int64_t plane, uint8_t* buffer, int64_t bytes)
{
    for (int64_t i = 0; i < bytes; ++i) {
        uint32_t h = static_cast<uint32_t>(line * 73856093 ^ plane * 19349663 ^ i * 83492791);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        buffer[i] = (h & 3u) == 0 ? static_cast<uint8_t>(h >> 8) : 0;
    }
}

enum class Table { None, Image, Pattern };
enum class AfterStart { Free, Scribble };

struct JobPlan {
    bwtest::RecordShape shape;
    int64_t lines = 24;
    Table table = Table::None;
    bool templates = false;
    Filler fill = sparseInk;
    AfterStart after = AfterStart::Free;
    // Tweaks the record before Start (null: none).
    std::function<void(BandweaveInputParams&)> edit;
};

struct JobResult {
    std::vector<Stream> boards;
    std::vector<uintptr_t> bufferStarts;
    bool started = false;
    bool fedAll = false;
    int dirtyBuffers = 0; // input buffers handed out with a byte that is not 0
    std::vector<std::string> faults;
};

class BandweaveContract : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Loaded once and kept, as the engine keeps it for the process.
        s_library = dlopen(libraryPath(), RTLD_NOW | RTLD_LOCAL);
        if (s_library == nullptr)
            s_loadError = dlerror();
    }

    void SetUp() override
    {
        ASSERT_NE(s_library, nullptr) << libraryPath() << ": " << s_loadError;
        api.start = reinterpret_cast<Bandweave_Start_t>(dlsym(s_library, "Bandweave_Start"));
        api.inputLine =
            reinterpret_cast<Bandweave_TryGetAInputLineBuffer_t>(dlsym(s_library, "Bandweave_TryGetAInputLineBuffer"));
        api.swath = reinterpret_cast<Bandweave_TryGetASwath_t>(dlsym(s_library, "Bandweave_TryGetASwath"));
        api.endInput = reinterpret_cast<Bandweave_EndInputLine_t>(dlsym(s_library, "Bandweave_EndInputLine"));
        api.close = reinterpret_cast<Bandweave_Close_t>(dlsym(s_library, "Bandweave_Close"));
        api.compileTime = reinterpret_cast<Bandweave_GetCompileTime_t>(dlsym(s_library, "Bandweave_GetCompileTime"));
        ASSERT_TRUE(api.start && api.inputLine && api.swath && api.endInput && api.close && api.compileTime);
    }

    void TearDown() override
    {
        if (api.close != nullptr)
            api.close();
    }

    static int64_t strideOf(const bwtest::RecordShape& s)
    {
        return s.boards * s.headsPerBoard * columnBytes(s.headType);
    }

    // Soften templates in the engine's form: rows of 80 bytes.
    struct Templates {
        std::vector<uint8_t> top = std::vector<uint8_t>(4 * 80, 0xC3);
        std::vector<uint8_t> bottom = std::vector<uint8_t>(4 * 80, 0x3C);
        std::vector<uint8_t> headTop = std::vector<uint8_t>(2 * 80, 0xF0);
        std::vector<uint8_t> headBottom = std::vector<uint8_t>(2 * 80, 0x0F);
    };

    // Starts a job from `plan`, frees (or scribbles over) the record and its
    // buffers at once, and returns false when Start refused.
    bool startJob(const JobPlan& plan)
    {
        auto record = bwtest::makeRecord(plan.shape);
        std::unique_ptr<BandweaveStepTable> table;
        if (plan.table == Table::Image)
            table = bwtest::makeImageStepTable(plan.shape.cover, 2, 0);
        else if (plan.table == Table::Pattern)
            table = bwtest::makePatternStepTable(plan.shape.cover, static_cast<int>(plan.lines / plan.shape.cover));
        record->stepTable = table.get();
        auto templates = std::make_unique<Templates>();
        if (plan.templates) {
            record->pTopSoftenTemp = templates->top.data();
            record->pBottomSoftenTemp = templates->bottom.data();
            record->softenDots = 4;
            record->softenTempBytes = 4 * 80;
            record->pHeadTopSoftenTemp[0] = templates->headTop.data();
            record->headTopSoftenDots[0] = 2;
            record->headTopSoftenTempBytes[0] = 2 * 80;
            record->pHeadBottomSoftenTemp[1] = templates->headBottom.data();
            record->headBottomSoftenDots[1] = 2;
            record->headBottomSoftenTempBytes[1] = 2 * 80;
        }
        if (plan.edit)
            plan.edit(*record);
        int64_t out = 0;
        const bool started = api.start(record.get(), &out);
        if (plan.after == AfterStart::Scribble) {
            std::memset(static_cast<void*>(record.get()), 0xA5, sizeof(BandweaveInputParams));
            if (table)
                std::memset(static_cast<void*>(table.get()), 0x5A, offsetof(BandweaveStepTable, useCustNozzleRange));
            for (auto* v : {&templates->top, &templates->bottom, &templates->headTop, &templates->headBottom})
                std::fill(v->begin(), v->end(), 0xEE);
        }
        // The engine frees all of it as soon as Start returns.
        return started;
    }

    // Feeds plan.lines lines of plan.shape.colors planes; each buffer is
    // checked blank and then filled. False when the deadline came first.
    bool feed(const JobPlan& plan, JobResult& result, Clock::time_point deadline)
    {
        const int64_t bytes = plan.shape.bytesPerLine;
        for (int64_t line = 0; line < plan.lines; ++line) {
            for (int64_t plane = 0; plane < plan.shape.colors; ++plane) {
                uint8_t* buffer = nullptr;
                int64_t a = 0;
                while (!api.inputLine(&a, &buffer)) {
                    if (Clock::now() >= deadline)
                        return false;
                }
                if (std::any_of(buffer, buffer + bytes, [](uint8_t b) { return b != 0; }))
                    ++result.dirtyBuffers;
                plan.fill(line, plane, buffer, bytes);
            }
        }
        return true;
    }

    JobResult runJob(const JobPlan& plan)
    {
        JobResult result;
        result.started = startJob(plan);
        if (!result.started)
            return result;
        const auto deadline = Clock::now() + kDeadline;
        std::vector<std::unique_ptr<BoardPoller>> pollers;
        std::vector<std::thread> threads;
        for (int64_t b = 0; b < plan.shape.boards; ++b) {
            pollers.push_back(std::make_unique<BoardPoller>(api, b, strideOf(plan.shape)));
            threads.emplace_back([p = pollers.back().get(), deadline] { p->run(deadline); });
        }
        result.fedAll = feed(plan, result, deadline);
        api.endInput();
        for (auto& t : threads)
            t.join();
        api.close();
        for (auto& p : pollers) {
            result.boards.push_back(std::move(p->stream));
            result.bufferStarts.insert(result.bufferStarts.end(), p->bufferStarts.begin(), p->bufferStarts.end());
            result.faults.insert(result.faults.end(), p->faults.begin(), p->faults.end());
        }
        return result;
    }

    // A job that ran as the engine expects: started, fed, every board ended
    // with code 3 and nothing wrong seen on the way.
    static void expectClean(const JobResult& r, const char* what)
    {
        EXPECT_TRUE(r.started) << what;
        EXPECT_TRUE(r.fedAll) << what;
        EXPECT_EQ(r.dirtyBuffers, 0) << what;
        for (const auto& f : r.faults)
            ADD_FAILURE() << what << ": " << f;
    }

    static bool anyInk(const JobResult& r)
    {
        for (const auto& stream : r.boards)
            for (const auto& swath : stream)
                if (std::any_of(swath.data.begin(), swath.data.end(), [](uint8_t b) { return b != 0; }))
                    return true;
        return false;
    }

    Api api;
    static void* s_library;
    static std::string s_loadError;
};

void* BandweaveContract::s_library = nullptr;
std::string BandweaveContract::s_loadError;

std::vector<std::string> definedDynamicSymbols(const char* file)
{
    std::vector<std::string> names;
    const std::string command = std::string("nm -D --defined-only --format=posix '") + file + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get())) {
        std::string name(line);
        name = name.substr(0, name.find(' '));
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(BandweaveContract, ExportsExactlyTheFourteenEntryPoints)
{
    const std::vector<std::string> expected = {
        "Bandweave_CalcTotalPass",     "Bandweave_Close",         "Bandweave_EndInputLine",
        "Bandweave_GetCompileTime",    "Bandweave_RefreshXChanAlign", "Bandweave_RestartInput",
        "Bandweave_Start",             "Bandweave_StartByDatabase", "Bandweave_StartByDatabase_2",
        "Bandweave_Start_2",           "Bandweave_TryGetAInputLineBuffer", "Bandweave_TryGetASwath",
        "Bandweave_TryGetASwath_2",    "Bandweave_TryGetASwath_3",
    };
    EXPECT_EQ(definedDynamicSymbols(libraryPath()), expected);
}

TEST_F(BandweaveContract, CompileTimeIsAText)
{
    const char* text = api.compileTime();
    ASSERT_NE(text, nullptr);
    const std::string s(text);
    EXPECT_FALSE(s.empty());
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) << s;
}

TEST_F(BandweaveContract, StartRefusesUnusableRecordsWithoutStartingAnything)
{
    struct Case {
        const char* name;
        std::function<void(BandweaveInputParams&, BandweaveStepTable&)> spoil;
    };
    const Case cases[] = {
        {"no colours", [](auto& r, auto&) { r.prnColors = 0; }},
        {"more colours than ink groups", [](auto& r, auto&) { r.prnColors = kBandweaveMaxInkGroups + 1; }},
        {"no bytes per line", [](auto& r, auto&) { r.prnBytesPerLine = 0; }},
        {"negative bytes per line", [](auto& r, auto&) { r.prnBytesPerLine = -4; }},
        {"no width", [](auto& r, auto&) { r.prnWidth = 0; }},
        {"no boards", [](auto& r, auto&) { r.boardsSum = 0; }},
        {"more boards than the record holds", [](auto& r, auto&) { r.boardsSum = kBandweaveMaxBoards + 1; }},
        {"PRN X resolution 0", [](auto& r, auto&) { r.prnXDPI = 0; }},
        {"pass X resolution 0", [](auto& r, auto&) { r.passXDPI = 0; }},
        {"PRN Y resolution 0", [](auto& r, auto&) { r.prnYDPI = 0; }},
        {"no heads", [](auto& r, auto&) { r.headsSum = 0; }},
        {"more heads than the record holds", [](auto& r, auto&) { r.headsSum = kBandweaveMaxHeads + 1; }},
        {"no head colours", [](auto& r, auto&) { r.headColors = 0; }},
        {"more head colours than a row holds", [](auto& r, auto&) { r.headColors = kBandweaveMaxColorsPerHead + 1; }},
        {"no cover range", [](auto& r, auto&) { r.inkGroupYCoverRange = 0; }},
        {"negative cover range", [](auto& r, auto&) { r.inkGroupYCoverRange = -8; }},
        {"step table without passes", [](auto& r, auto& t) { r.stepTable = &t; t.periodPasses = 0; }},
        {"step table with more passes than it holds",
         [](auto& r, auto& t) { r.stepTable = &t; t.periodPasses = kBandweavePeriodPasses + 1; }},
        {"step of 0 lines", [](auto& r, auto& t) { r.stepTable = &t; t.stepDots[1] = 0; }},
        // A negative 32-bit step stored zero-extended.
        {"step of four billion lines", [](auto& r, auto& t) { r.stepTable = &t; t.stepDots[1] = 0xFFFFFFF0ll; }},
        {"bytes per line of a terabyte", [](auto& r, auto&) { r.prnBytesPerLine = int64_t(1) << 40; }},
        // Every swath would carry (and clear) these columns behind its data.
        {"a reserve of a trillion columns", [](auto& r, auto&) { r.reserveSlices = int64_t(1) << 40; }},
    };
    int64_t out = 0;
    EXPECT_FALSE(api.start(nullptr, &out)) << "no record";
    for (const auto& c : cases) {
        auto record = bwtest::makeRecord();
        auto table = bwtest::makeImageStepTable(4, 1, 0);
        c.spoil(*record, *table);
        EXPECT_FALSE(api.start(record.get(), &out)) << c.name;
        uint8_t* buffer = nullptr;
        int64_t a = 0;
        EXPECT_FALSE(api.inputLine(&a, &buffer)) << c.name << ": input taken after a refused Start";
        api.close();
    }
    // Nothing of the refusals stays behind.
    JobPlan plan;
    expectClean(runJob(plan), "a good record after the refusals");
}

TEST_F(BandweaveContract, EveryBoardEndsWithCode3AndStaysEnded)
{
    for (int boards : {1, 2, 3}) {
        JobPlan plan;
        plan.shape.boards = boards;
        plan.lines = 40;
        ASSERT_TRUE(startJob(plan));
        const auto deadline = Clock::now() + kDeadline;
        std::vector<std::unique_ptr<BoardPoller>> pollers;
        std::vector<std::thread> threads;
        for (int b = 0; b < boards; ++b) {
            pollers.push_back(std::make_unique<BoardPoller>(api, b, strideOf(plan.shape)));
            threads.emplace_back([p = pollers.back().get(), deadline] { p->run(deadline); });
        }
        JobResult fed;
        EXPECT_TRUE(feed(plan, fed, deadline));
        api.endInput();
        for (auto& t : threads)
            t.join();
        for (int b = 0; b < boards; ++b) {
            const auto& p = *pollers[static_cast<std::size_t>(b)];
            EXPECT_TRUE(p.ended) << boards << " boards, board " << b;
            EXPECT_FALSE(p.stream.empty()) << boards << " boards, board " << b;
            for (const auto& f : p.faults)
                ADD_FAILURE() << f;
            // Asked again after its end, the board hears the end again.
            for (int again = 0; again < 3; ++again) {
                int32_t code = -1;
                uint8_t* data = nullptr;
                int64_t size = 0, start = 0, stop = 0, step = 0, ns = 0, np = 0, x = 0;
                int32_t dir = 0;
                EXPECT_FALSE(api.swath(b, &code, &data, &size, &dir, &start, &stop, &step, &ns, &np, &x));
                EXPECT_EQ(code, kJobEnd);
            }
        }
        api.close();
    }
}

TEST_F(BandweaveContract, ConcurrentBoardsGetTheSameStreamsEveryRun)
{
    struct Case {
        const char* name;
        int boards;
        int64_t headType;
        Table table;
        bool templates;
        bool bidiTrim;
    };
    const Case cases[] = {
        {"one board", 1, 0, Table::None, false, false},
        {"two boards, type 18, bidirectional, trimmed", 2, 18, Table::None, false, true},
        {"three boards, small steps, templates", 3, 0, Table::Image, true, true},
        {"two boards, pattern passes", 2, 13, Table::Pattern, false, false},
    };
    for (const auto& c : cases) {
        JobPlan plan;
        plan.shape.boards = c.boards;
        plan.shape.headType = c.headType;
        plan.shape.bidi = c.bidiTrim;
        plan.shape.jumpEmpty = c.bidiTrim;
        plan.table = c.table;
        plan.templates = c.templates;
        plan.lines = 48;
        const JobResult first = runJob(plan);
        expectClean(first, c.name);
        EXPECT_TRUE(anyInk(first)) << c.name;
        const JobResult second = runJob(plan);
        expectClean(second, c.name);
        EXPECT_EQ(streamDifference(first.boards, second.boards, "the first run", "the second"), "") << c.name;
    }
}

TEST_F(BandweaveContract, RecordAndBuffersScribbledAfterStartChangeNothing)
{
    JobPlan plan;
    plan.shape.boards = 2;
    plan.table = Table::Image;
    plan.templates = true;
    plan.lines = 32;
    const JobResult reference = runJob(plan);
    expectClean(reference, "reference");
    plan.after = AfterStart::Scribble;
    const JobResult scribbled = runJob(plan);
    expectClean(scribbled, "scribbled");
    EXPECT_EQ(streamDifference(reference.boards, scribbled.boards, "the reference", "the scribbled job"), "");
}

// Swath buffers are megabytes, and a new one is written whole before its
// board gets it. Each starts on a 2 MB boundary, so that the system can back
// it with large pages: one first-touch fault per 2 MB instead of one per
// 4 KB, which on a virtual machine costs more than the copy itself.
TEST_F(BandweaveContract, SwathBuffersStartOnLargePageBoundaries)
{
    JobPlan plan;
    plan.shape.width = 6000; // 6000 columns of 360 bytes: buffers past 2 MB
    plan.shape.bytesPerLine = 1500;
    plan.lines = 16;
    const JobResult r = runJob(plan);
    expectClean(r, "the job");
    ASSERT_FALSE(r.bufferStarts.empty());
    for (const uintptr_t start : r.bufferStarts)
        EXPECT_EQ(start % (uintptr_t(2) << 20), 0u) << "bytes past a 2 MB boundary where a swath buffer starts";
}

TEST_F(BandweaveContract, BlankInputPrintsNothing)
{
    JobPlan plan;
    plan.shape.boards = 2;
    plan.fill = [](int64_t, int64_t, uint8_t*, int64_t) {}; // nothing written: it must print blank
    const JobResult r = runJob(plan);
    expectClean(r, "blank");
    EXPECT_FALSE(anyInk(r));
}

TEST_F(BandweaveContract, PlanesArriveInOrderAndEachBufferIsPublished)
{
    // Only PRN plane 2 reaches a head, so ink shows exactly when it was
    // written into a plane-2 buffer, and only if that buffer was published
    // by the call after it.
    struct Case {
        const char* name;
        int64_t lines;
        int64_t inkedLine;
        int64_t inkedPlane;
        bool inkShows;
    };
    const Case cases[] = {
        {"line 0 plane 2, published by the next call", 8, 0, 2, true},
        {"line 0 plane 1 does not reach a head", 8, 0, 1, false},
        {"line 5 plane 2", 8, 5, 2, true},
        {"line 5 plane 3 does not reach a head", 8, 5, 3, false},
    };
    for (const auto& c : cases) {
        JobPlan plan;
        plan.lines = c.lines;
        plan.edit = [](BandweaveInputParams& r) {
            for (int c = 0; c < 4; ++c) {
                if (c != 2)
                    r.headColorInkGroupOrder[0][c] = -1;
            }
        };
        plan.fill = [c](int64_t line, int64_t plane, uint8_t* buffer, int64_t bytes) {
            if (line == c.inkedLine && plane == c.inkedPlane)
                std::memset(buffer, 0xFF, static_cast<std::size_t>(bytes));
        };
        const JobResult r = runJob(plan);
        expectClean(r, c.name);
        EXPECT_EQ(anyInk(r), c.inkShows) << c.name;
    }
    // The last buffer of all, with plane 2 last: its ink must come out.
    JobPlan plan;
    plan.shape.colors = 3;
    plan.lines = 8;
    plan.fill = [](int64_t line, int64_t plane, uint8_t* buffer, int64_t bytes) {
        if (line == 7 && plane == 2)
            std::memset(buffer, 0xFF, static_cast<std::size_t>(bytes));
    };
    plan.edit = [](BandweaveInputParams& r) {
        r.headColorInkGroupOrder[0][0] = -1;
        r.headColorInkGroupOrder[0][1] = -1;
    };
    const JobResult last = runJob(plan);
    expectClean(last, "last buffer");
    EXPECT_TRUE(anyInk(last)) << "the last buffer before EndInputLine";
}

TEST_F(BandweaveContract, FullInputSaysNoRoomAndEndInputLineReturnsWithNobodyPolling)
{
    JobPlan plan;
    plan.lines = 16;
    const JobResult reference = runJob(plan);
    expectClean(reference, "reference");

    // Nobody takes swaths: the library must stop taking lines at some point
    // rather than hold the whole job.
    ASSERT_TRUE(startJob(plan));
    const auto deadline = Clock::now() + kDeadline;
    int64_t planes = 0;
    bool refused = false;
    constexpr int64_t kManyPlanes = 4 * 1000 * 1000;
    while (planes < kManyPlanes && Clock::now() < deadline) {
        uint8_t* buffer = nullptr;
        int64_t a = 0;
        if (!api.inputLine(&a, &buffer)) {
            refused = true;
            break;
        }
        std::memset(buffer, 0x55, static_cast<std::size_t>(plan.shape.bytesPerLine));
        ++planes;
    }
    EXPECT_TRUE(refused) << planes << " planes taken without a swath taken";
    api.endInput(); // with the input full and no board polling
    api.close();    // drops every swath nobody took

    const JobResult after = runJob(plan);
    expectClean(after, "the job after");
    EXPECT_EQ(streamDifference(reference.boards, after.boards, "the reference", "the job after"), "");
}

TEST_F(BandweaveContract, CloseDropsUndeliveredSwathsAndANewJobRunsWhole)
{
    JobPlan plan;
    plan.shape.boards = 2;
    plan.lines = 40;
    const JobResult reference = runJob(plan);
    expectClean(reference, "reference");

    ASSERT_TRUE(startJob(plan));
    const auto deadline = Clock::now() + kDeadline;
    // Board 0 takes one swath; board 1 never asks.
    std::atomic<bool> board0Served{false};
    std::thread board0([&] {
        int32_t code = -1;
        uint8_t* data = nullptr;
        int64_t size = 0, start = 0, stop = 0, step = 0, ns = 0, np = 0, x = 0;
        int32_t dir = 0;
        while (Clock::now() < deadline) {
            if (api.swath(0, &code, &data, &size, &dir, &start, &stop, &step, &ns, &np, &x)) {
                board0Served = true;
                return;
            }
        }
    });
    // Feed until everything is in, or until board 0 has its swath and the
    // library has no room for more: then end and close under the swaths
    // nobody took.
    for (int64_t planes = 0; planes < plan.lines * plan.shape.colors && Clock::now() < deadline;) {
        uint8_t* buffer = nullptr;
        int64_t a = 0;
        if (api.inputLine(&a, &buffer)) {
            sparseInk(planes / plan.shape.colors, planes % plan.shape.colors, buffer, plan.shape.bytesPerLine);
            ++planes;
        } else if (board0Served) {
            break;
        }
    }
    api.endInput();
    board0.join();
    EXPECT_TRUE(board0Served);
    api.close();

    const JobResult after = runJob(plan);
    expectClean(after, "the job after");
    EXPECT_EQ(streamDifference(reference.boards, after.boards, "the reference", "the job after"), "");
}

TEST_F(BandweaveContract, NoLinesEndsEveryBoard)
{
    JobPlan plan;
    plan.shape.boards = 3;
    plan.lines = 0;
    const JobResult r = runJob(plan);
    expectClean(r, "no lines");
    EXPECT_FALSE(anyInk(r));
}

TEST_F(BandweaveContract, CloseTwiceAndCallsAfterCloseAreHarmless)
{
    api.close(); // nothing started
    JobPlan plan;
    ASSERT_TRUE(startJob(plan));
    api.close();
    api.close();

    uint8_t* buffer = nullptr;
    int64_t a = 0;
    EXPECT_FALSE(api.inputLine(&a, &buffer));
    api.endInput();
    int32_t code = -1;
    uint8_t* data = nullptr;
    int64_t size = 0, start = 0, stop = 0, step = 0, ns = 0, np = 0, x = 0;
    int32_t dir = 0;
    EXPECT_FALSE(api.swath(0, &code, &data, &size, &dir, &start, &stop, &step, &ns, &np, &x));
    EXPECT_EQ(code, kJobEnd);

    expectClean(runJob(plan), "a job after all that");
}

} // namespace
