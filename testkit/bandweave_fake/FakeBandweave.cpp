// The scriptable pass/format library of the tests; see FakeBandweave.h.
#include "FakeBandweave.h"

#include "EkBandweaveParams.h"
#include "platform/Export.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Both constants only size the zeroed space around a queued swath; they never change the size
// reported to the caller.
constexpr int64_t kMarginColumns = 128;
constexpr int64_t kRoundBytes = 320;

// One swath waiting for a poll. The caller gets a pointer `before` bytes into the buffer, so reads
// a little ahead of or past the swath still land in zeroed memory that belongs to it.
struct QueuedSwath {
    std::unique_ptr<uint8_t[]> buffer; // margin, swath, margin
    int64_t before = 0;
    int64_t size = 0;
    int32_t dir = 0;
    int64_t start = 0, stop = 0, stepDots = 0, nextStart = 0, nextStop = 0;
};

// State shared by the library's entry points and the test's control functions, which may run on
// different threads, so each takes `lock` before touching it. Queues, recorded lines and counters
// outlive Start and Close; only Reset empties them.
struct Fake {
    std::mutex lock;
    bool startResult = true;
    bool discard = false;
    int64_t holdAt = -1; // no buffer is handed out once this many lines are back
    int64_t lineBytes = 64;
    int64_t columnBytes = 0;
    int32_t pendingCode = 0;
    bool started = false;
    bool inputEnded = false;
    bool closed = false;
    int startCount = 0, endCount = 0, closeCount = 0;
    std::unique_ptr<BandweaveInputParams> record;
    std::unique_ptr<uint8_t[]> stepHead;
    std::map<int64_t, std::deque<QueuedSwath>> queues;
    std::set<int64_t> endedBoards;
    // Handed out swaths stay alive until Close or Reset: the caller reads
    // them after the poll returned.
    std::vector<QueuedSwath> handedOut;
    // Swaths handed out per board, while `polls` counts each request for one, including those that
    // found nothing.
    std::map<int64_t, int> taken;
    std::map<int64_t, int64_t> polls;
    std::unique_ptr<uint8_t[]> line; // the line the caller holds
    bool lineOut = false;
    std::vector<std::vector<uint8_t>> lines;
    // Runs parallel to `lines`: false marks a discarded line, whose entry is empty.
    std::vector<bool> recorded;

    // Records the line the caller has been filling. The library gets no call that says a line is
    // complete, so the next request, EndInputLine or Close counts as its return. The caller must
    // already hold `lock`, which is not recursive.
    void takeBackLine()
    {
        if (!lineOut)
            return;
        // Cleared first, so that EndInputLine followed by Close records the last line once.
        lineOut = false;
        if (discard) {
            // A discarded line still takes an index, so line counts and HoldInputAt work the same
            // while the bytes are not kept.
            lines.emplace_back();
            recorded.push_back(false);
        } else {
            lines.emplace_back(line.get(), line.get() + lineBytes);
            recorded.push_back(true);
        }
    }
};

Fake& fake()
{
    static Fake f;
    return f;
}

// Only the part of the step table ahead of useCustNozzleRange is copied, both in at Start and out
// to a test.
constexpr std::size_t kStepHeadBytes = offsetof(BandweaveStepTable, useCustNozzleRange);

} // namespace

// ---- the library's entry points --------------------------------------------

EK_EXPORT_C bool Bandweave_Start(BandweaveInputParams* record, int64_t* out)
{
    Fake& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    // Refused starts count too, and their record is still kept for the test to inspect.
    ++f.startCount;
    if (record != nullptr) {
        if (!f.record)
            f.record = std::make_unique<BandweaveInputParams>();
        // A flat copy: pointers inside the record still point to the caller's memory. That is why
        // the head of the step table gets a copy of its own below.
        std::memcpy(f.record.get(), record, sizeof(BandweaveInputParams));
        // Dropped first, so a start without a step table does not show the table of the start
        // before it.
        f.stepHead.reset();
        if (record->stepTable != nullptr) {
            f.stepHead = std::make_unique<uint8_t[]>(kStepHeadBytes);
            std::memcpy(f.stepHead.get(), record->stepTable, kStepHeadBytes);
        }
    }
    if (out != nullptr)
        *out = 0;
    if (!f.startResult || record == nullptr)
        return false;
    f.started = true;
    f.inputEnded = false;
    f.closed = false;
    // Boards ended before Start are forgotten here, whereas swaths queued before Start stay and
    // are delivered.
    f.endedBoards.clear();
    return true;
}

EK_EXPORT_C bool Bandweave_TryGetAInputLineBuffer(int64_t* a, uint8_t** buffer)
{
    Fake& f = fake();
    {
        std::lock_guard<std::mutex> g(f.lock);
        if (a != nullptr)
            *a = 0;
        if (!f.started || f.inputEnded || buffer == nullptr || f.lineBytes <= 0)
            return false;
        // Must come before the hold check, which counts the lines already back. With holdAt 2, the
        // first two requests get buffers; the third returns line two, finds 2 lines back and is
        // refused.
        f.takeBackLine();
        if (f.holdAt < 0 || f.lines.size() < static_cast<std::size_t>(f.holdAt)) {
            // Replacing the buffer frees the previous one, so the caller's old pointer ends with
            // each successful request.
            f.line = std::make_unique<uint8_t[]>(static_cast<std::size_t>(f.lineBytes)); // zeroed
            f.lineOut = true;
            *buffer = f.line.get();
            return true;
        }
    }
    // Held: no buffer is free. The caller asks again at once, so give the
    // other threads the processor.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return false;
}

EK_EXPORT_C bool Bandweave_TryGetASwath(int64_t board, int32_t* endCode, uint8_t** data, int64_t* size,
                                        int32_t* dir, int64_t* start, int64_t* stop, int64_t* stepDots,
                                        int64_t* nextStart, int64_t* nextStop, int64_t* x)
{
    Fake& f = fake();
    bool got = false;
    {
        std::lock_guard<std::mutex> g(f.lock);
        ++f.polls[board];
        *x = 0;
        auto& q = f.queues[board];
        if (f.closed || !f.started) {
            *endCode = 3;
            return false;
        }
        // Queued swaths go out before any end code, so a board that was ended, or whose input has
        // ended, still delivers what is left and reports 3 only once its queue is empty.
        if (!q.empty()) {
            QueuedSwath s = std::move(q.front());
            q.pop_front();
            *endCode = 0;
            *data = s.buffer.get() + s.before;
            *size = s.size;
            *dir = s.dir;
            *start = s.start;
            *stop = s.stop;
            *stepDots = s.stepDots;
            *nextStart = s.nextStart;
            *nextStop = s.nextStop;
            ++f.taken[board];
            // Moving the swath moves only the owner of the heap buffer, so the pointer given to
            // the caller stays valid, even when this vector grows.
            f.handedOut.push_back(std::move(s));
            got = true;
        } else {
            *endCode = (f.inputEnded || f.endedBoards.count(board) != 0) ? 3 : f.pendingCode;
        }
    }
    // An empty poll gives the other threads the processor: the callers ask
    // again at once.
    if (!got)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return got;
}

EK_EXPORT_C void Bandweave_EndInputLine()
{
    Fake& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    ++f.endCount;
    // No further request follows the last line, so it is taken back here.
    f.takeBackLine();
    f.inputEnded = true;
}

EK_EXPORT_C void Bandweave_Close()
{
    Fake& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    ++f.closeCount;
    // A job closed without EndInputLine still gets its last line recorded.
    f.takeBackLine();
    f.closed = true;
    f.started = false;
    // Ends the life of every swath pointer handed out so far. Swaths still queued are kept.
    f.handedOut.clear();
}

EK_EXPORT_C const char* Bandweave_GetCompileTime() { return "fake 2026-01-01 00:00:00"; }

// Never called by the print engine.
EK_EXPORT_C bool Bandweave_RefreshXChanAlign() { return false; }
EK_EXPORT_C bool Bandweave_StartByDatabase() { return false; }
EK_EXPORT_C bool Bandweave_Start_2() { return false; }
EK_EXPORT_C bool Bandweave_StartByDatabase_2() { return false; }
EK_EXPORT_C int64_t Bandweave_CalcTotalPass() { return 0; }
EK_EXPORT_C bool Bandweave_RestartInput() { return false; }
EK_EXPORT_C bool Bandweave_TryGetASwath_2() { return false; }
EK_EXPORT_C bool Bandweave_TryGetASwath_3() { return false; }

// ---- control ----------------------------------------------------------------

EK_EXPORT_C void FakeBandweave_Reset()
{
    Fake& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    f.startResult = true;
    f.discard = false;
    f.holdAt = -1;
    f.lineBytes = 64;
    f.columnBytes = 0;
    f.pendingCode = 0;
    f.started = f.inputEnded = f.closed = false;
    f.startCount = f.endCount = f.closeCount = 0;
    f.record.reset();
    f.stepHead.reset();
    f.queues.clear();
    f.endedBoards.clear();
    f.handedOut.clear();
    f.taken.clear();
    f.polls.clear();
    f.line.reset();
    f.lineOut = false;
    f.lines.clear();
    f.recorded.clear();
}

EK_EXPORT_C void FakeBandweave_SetStartResult(bool accept)
{
    std::lock_guard<std::mutex> g(fake().lock);
    fake().startResult = accept;
}

// Takes effect from the next buffer handed out. With zero or less, every request for a line buffer
// fails.
EK_EXPORT_C void FakeBandweave_SetLineBytes(int64_t bytes)
{
    std::lock_guard<std::mutex> g(fake().lock);
    fake().lineBytes = bytes;
}

EK_EXPORT_C void FakeBandweave_SetDiscard(bool discard)
{
    std::lock_guard<std::mutex> g(fake().lock);
    fake().discard = discard;
}

// Zero refuses even the first buffer; a negative number lifts the hold.
EK_EXPORT_C void FakeBandweave_HoldInputAt(int64_t lines)
{
    std::lock_guard<std::mutex> g(fake().lock);
    fake().holdAt = lines;
}

EK_EXPORT_C void FakeBandweave_SetColumnBytes(int64_t bytes)
{
    std::lock_guard<std::mutex> g(fake().lock);
    fake().columnBytes = bytes < 0 ? 0 : bytes;
}

// The code an empty poll reports while the job runs and neither the input nor that board has
// ended.
EK_EXPORT_C void FakeBandweave_SetPendingCode(int32_t code)
{
    std::lock_guard<std::mutex> g(fake().lock);
    fake().pendingCode = code;
}

EK_EXPORT_C void FakeBandweave_EndBoard(int64_t board)
{
    std::lock_guard<std::mutex> g(fake().lock);
    fake().endedBoards.insert(board);
}

EK_EXPORT_C void FakeBandweave_QueueSwath(int64_t board, const uint8_t* bytes, int64_t size, int32_t dir,
                                          int64_t start, int64_t stop, int64_t stepDots, int64_t nextStart,
                                          int64_t nextStop)
{
    Fake& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    if (size < 0)
        size = 0;
    // Comes from the record of the latest Start, so a swath queued before any Start gets no
    // reserve.
    const int64_t reserve = f.record && f.record->reserveSlices > 0 ? f.record->reserveSlices : 0;
    QueuedSwath s;
    s.before = kMarginColumns * f.columnBytes;
    // With 4 bytes a column, 10 reserve slices and a 1000 byte swath: 512 bytes before, 512 + 320
    // + 40 = 872 after, 2384 in all. The column size is read now, so it must be set before the
    // swath is queued.
    const int64_t after = kMarginColumns * f.columnBytes + kRoundBytes + reserve * f.columnBytes;
    s.buffer = std::make_unique<uint8_t[]>(static_cast<std::size_t>(s.before + size + after)); // zeroed
    // Without bytes the swath keeps its size and is all zeros.
    if (bytes != nullptr && size > 0)
        std::memcpy(s.buffer.get() + s.before, bytes, static_cast<std::size_t>(size));
    s.size = size;
    s.dir = dir;
    s.start = start;
    s.stop = stop;
    s.stepDots = stepDots;
    s.nextStart = nextStart;
    s.nextStop = nextStop;
    f.queues[board].push_back(std::move(s));
}

EK_EXPORT_C int FakeBandweave_StartCount()
{
    std::lock_guard<std::mutex> g(fake().lock);
    return fake().startCount;
}

EK_EXPORT_C int FakeBandweave_EndCount()
{
    std::lock_guard<std::mutex> g(fake().lock);
    return fake().endCount;
}

EK_EXPORT_C int FakeBandweave_CloseCount()
{
    std::lock_guard<std::mutex> g(fake().lock);
    return fake().closeCount;
}

EK_EXPORT_C int FakeBandweave_TakenCount(int64_t board)
{
    std::lock_guard<std::mutex> g(fake().lock);
    auto it = fake().taken.find(board);
    return it == fake().taken.end() ? 0 : it->second;
}

EK_EXPORT_C int64_t FakeBandweave_PollCount(int64_t board)
{
    std::lock_guard<std::mutex> g(fake().lock);
    auto it = fake().polls.find(board);
    return it == fake().polls.end() ? 0 : it->second;
}

EK_EXPORT_C bool FakeBandweave_CopyRecord(BandweaveInputParams* out)
{
    std::lock_guard<std::mutex> g(fake().lock);
    if (!fake().record || out == nullptr)
        return false;
    std::memcpy(out, fake().record.get(), sizeof(BandweaveInputParams));
    return true;
}

EK_EXPORT_C bool FakeBandweave_CopyStepTableHead(BandweaveStepTable* out)
{
    std::lock_guard<std::mutex> g(fake().lock);
    if (!fake().stepHead || out == nullptr)
        return false;
    // Fills only the head; the rest of `out` is left as the caller had it.
    std::memcpy(out, fake().stepHead.get(), kStepHeadBytes);
    return true;
}

EK_EXPORT_C int FakeBandweave_InputLineCount()
{
    std::lock_guard<std::mutex> g(fake().lock);
    return static_cast<int>(fake().lines.size());
}

EK_EXPORT_C int64_t FakeBandweave_CopyInputLine(int index, uint8_t* out, int64_t capacity)
{
    Fake& f = fake();
    std::lock_guard<std::mutex> g(f.lock);
    // A discarded line answers -1, like an index out of range.
    if (index < 0 || static_cast<std::size_t>(index) >= f.lines.size() || !f.recorded[std::size_t(index)])
        return -1;
    const auto& line = f.lines[std::size_t(index)];
    const int64_t n = static_cast<int64_t>(line.size());
    if (out != nullptr && capacity > 0)
        std::memcpy(out, line.data(), static_cast<std::size_t>(capacity < n ? capacity : n));
    // The full length, even when less was copied: a 64 byte line with capacity 16 copies 16 and
    // returns 64. A null `out` just asks for the length.
    return n;
}
