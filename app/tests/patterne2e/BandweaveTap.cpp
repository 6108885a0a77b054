// The tap on the real pass/format library; see BandweaveTap.h.
#include "BandweaveTap.h"

#include "EkBandweaveParams.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

// Exports the Bandweave entry points and passes the calls it binds on to the library opened from
// BANDWEAVE_TAP_TARGET, recording the job on the way. Starting a job stores a deep copy of its
// record and clears the earlier lines; asking for the next input buffer or ending the input stores
// the line just filled. The BandweaveTap functions read that recording back or start the same
// record again. The recording lives in one Tap behind one mutex, while the library's addresses are
// looked up once and then only read.
#define TAP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library's own layout of the calls, as EkBandweave.h binds them.
using Start_t = bool (*)(BandweaveInputParams*, int64_t*);
using InputLine_t = bool (*)(int64_t*, uint8_t**);
using Swath_t = bool (*)(int64_t, int32_t*, uint8_t**, int64_t*, int32_t*, int64_t*, int64_t*, int64_t*, int64_t*,
                         int64_t*, int64_t*);
using Void_t = void (*)();
using Text_t = const char* (*)();

struct Target {
    void* handle = nullptr;
    Start_t start = nullptr;
    InputLine_t inputLine = nullptr;
    Swath_t swath = nullptr;
    Void_t endInput = nullptr;
    Void_t close = nullptr;
    Text_t compileTime = nullptr;
};

// Opens the library on the first call only. A failed open is not tried again: the pointers stay
// null, and each forwarding function checks its own before calling. RTLD_LOCAL keeps the library's
// symbols, named like the exports here, out of the global scope, and lookup through the handle
// finds the library's own functions.
Target& Real()
{
    static Target t;
    static std::once_flag once;
    std::call_once(once, [] {
        t.handle = dlopen(BANDWEAVE_TAP_TARGET, RTLD_NOW | RTLD_LOCAL);
        if (t.handle == nullptr) {
            std::fprintf(stderr, "[BandweaveTap] %s\n", dlerror());
            return;
        }
        auto sym = [](const char* name) { return dlsym(t.handle, name); };
        t.start = reinterpret_cast<Start_t>(sym("Bandweave_Start"));
        t.inputLine = reinterpret_cast<InputLine_t>(sym("Bandweave_TryGetAInputLineBuffer"));
        t.swath = reinterpret_cast<Swath_t>(sym("Bandweave_TryGetASwath"));
        t.endInput = reinterpret_cast<Void_t>(sym("Bandweave_EndInputLine"));
        t.close = reinterpret_cast<Void_t>(sym("Bandweave_Close"));
        t.compileTime = reinterpret_cast<Text_t>(sym("Bandweave_GetCompileTime"));
    });
    return t;
}

// A template larger than this is a damaged size; the library refuses it.
constexpr int64_t kMaxTemplateBytes = int64_t(256) << 20;

// A record with everything it points to copied and owned.
struct OwnedRecord {
    // A copy of the caller's struct whose pointers are redirected to the table and templates held
    // below, so it must not outlive this object.
    std::unique_ptr<BandweaveInputParams> record;
    std::unique_ptr<BandweaveStepTable> table;
    // Growing the vector moves the owning pointers, not the arrays, so addresses already put into
    // the record stay valid.
    std::vector<std::unique_ptr<uint8_t[]>> templates;
    bool complete = true; // false when a template could not be copied

    static std::unique_ptr<OwnedRecord> From(const BandweaveInputParams& from)
    {
        auto owned = std::make_unique<OwnedRecord>();
        owned->record = std::make_unique<BandweaveInputParams>(from);
        BandweaveInputParams& r = *owned->record;
        if (from.stepTable != nullptr) {
            owned->table = std::make_unique<BandweaveStepTable>(*from.stepTable);
            r.stepTable = owned->table.get();
        }
        // Replaces one pointer in the copied record by an owned copy of its bytes. A null pointer
        // or a size of zero or less is left as it is.
        auto take = [&](uint8_t*& pointer, int64_t bytes) {
            if (pointer == nullptr || bytes <= 0)
                return;
            // Exactly 268435456 bytes is still copied; one byte more clears the pointer and marks
            // the record incomplete, which makes BandweaveTap_StartLastRecord refuse it.
            if (bytes > kMaxTemplateBytes) {
                owned->complete = false;
                pointer = nullptr;
                return;
            }
            owned->templates.emplace_back(new uint8_t[static_cast<std::size_t>(bytes)]);
            std::memcpy(owned->templates.back().get(), pointer, static_cast<std::size_t>(bytes));
            pointer = owned->templates.back().get();
        };
        take(r.pTopSoftenTemp, r.softenTempBytes);
        take(r.pBottomSoftenTemp, r.softenTempBytes);
        for (int h = 0; h < kBandweaveMaxHeads; ++h) {
            take(r.pHeadTopSoftenTemp[h], r.headTopSoftenTempBytes[h]);
            take(r.pHeadBottomSoftenTemp[h], r.headBottomSoftenTempBytes[h]);
        }
        return owned;
    }
};

struct Tap {
    // Guards the members below. takePending does not lock by itself, so its caller must already
    // hold this.
    std::mutex lock;
    std::unique_ptr<OwnedRecord> last;
    std::vector<std::vector<uint8_t>> lines;
    int64_t lineBytes = 0;
    uint8_t* pending = nullptr; // the buffer the caller is filling
    bool replaying = false;     // the running job is a replay: keep nothing

    // The caller has filled the buffer it holds once it asks for the next
    // one or ends the input.
    void takePending()
    {
        // Reads lineBytes bytes from the library's own buffer, so this has to run before the
        // library is told to go on and may reuse it.
        if (pending != nullptr && !replaying && lineBytes > 0)
            lines.emplace_back(pending, pending + lineBytes);
        pending = nullptr;
    }
};

Tap& State()
{
    static Tap tap;
    return tap;
}

} // namespace

TAP_EXPORT bool Bandweave_Start(BandweaveInputParams* record, int64_t* out)
{
    Target& real = Real();
    if (real.start == nullptr)
        return false;
    Tap& tap = State();
    {
        // Recorded before the library runs, so the record is kept even if the start fails. The
        // lock is released before the library is called.
        std::lock_guard<std::mutex> guard(tap.lock);
        tap.pending = nullptr;
        tap.replaying = false;
        tap.lines.clear();
        tap.last = record != nullptr ? OwnedRecord::From(*record) : nullptr;
        tap.lineBytes = record != nullptr ? record->prnBytesPerLine : 0;
    }
    return real.start(record, out);
}

TAP_EXPORT bool Bandweave_TryGetAInputLineBuffer(int64_t* a, uint8_t** buffer)
{
    Target& real = Real();
    if (real.inputLine == nullptr)
        return false;
    Tap& tap = State();
    std::lock_guard<std::mutex> guard(tap.lock);
    // Clearing the pending buffer here keeps repeated requests from storing a line twice: if
    // buffer A is filled and the next two requests fail, the first stores A and the second stores
    // nothing.
    tap.takePending();
    const bool got = real.inputLine(a, buffer);
    if (got && buffer != nullptr)
        tap.pending = *buffer;
    return got;
}

TAP_EXPORT bool Bandweave_TryGetASwath(int64_t boardOrder, int32_t* endCode, uint8_t** data, int64_t* size,
                                       int32_t* dir, int64_t* start, int64_t* stop, int64_t* stepDots,
                                       int64_t* nextStart, int64_t* nextStop, int64_t* x)
{
    Target& real = Real();
    if (real.swath == nullptr) {
        if (endCode != nullptr)
            *endCode = 3;
        return false;
    }
    // Swaths are passed through unrecorded, so this path takes no lock.
    return real.swath(boardOrder, endCode, data, size, dir, start, stop, stepDots, nextStart, nextStop, x);
}

TAP_EXPORT void Bandweave_EndInputLine()
{
    Target& real = Real();
    Tap& tap = State();
    {
        std::lock_guard<std::mutex> guard(tap.lock);
        // No further buffer request follows the last line, so it is stored here, before the
        // library learns that the input has ended.
        tap.takePending();
    }
    if (real.endInput != nullptr)
        real.endInput();
}

TAP_EXPORT void Bandweave_Close()
{
    Target& real = Real();
    Tap& tap = State();
    {
        std::lock_guard<std::mutex> guard(tap.lock);
        // A buffer still held at this point is dropped, not stored. The finished lines and the
        // record stay readable until the next Bandweave_Start.
        tap.pending = nullptr;
        tap.replaying = false;
    }
    if (real.close != nullptr)
        real.close();
}

TAP_EXPORT const char* Bandweave_GetCompileTime()
{
    Target& real = Real();
    return real.compileTime != nullptr ? real.compileTime() : nullptr;
}

// The entry points the print engine binds but never calls: present, so that
// the binding takes the tap, and refusing like the library's own.
TAP_EXPORT bool Bandweave_RefreshXChanAlign() { return false; }
TAP_EXPORT bool Bandweave_StartByDatabase() { return false; }
TAP_EXPORT bool Bandweave_Start_2() { return false; }
TAP_EXPORT bool Bandweave_StartByDatabase_2() { return false; }
TAP_EXPORT bool Bandweave_CalcTotalPass() { return false; }
TAP_EXPORT bool Bandweave_RestartInput() { return false; }
TAP_EXPORT bool Bandweave_TryGetASwath_2() { return false; }
TAP_EXPORT bool Bandweave_TryGetASwath_3() { return false; }

TAP_EXPORT int BandweaveTap_LineCount()
{
    Tap& tap = State();
    std::lock_guard<std::mutex> guard(tap.lock);
    return static_cast<int>(tap.lines.size());
}

// Returns the full line length even when less was copied: a 320-byte line with capacity 100 copies
// 100 bytes and returns 320. A null buffer just asks for the length, and an index out of range
// gives -1.
TAP_EXPORT int64_t BandweaveTap_CopyLine(int index, uint8_t* out, int64_t capacity)
{
    Tap& tap = State();
    std::lock_guard<std::mutex> guard(tap.lock);
    if (index < 0 || static_cast<std::size_t>(index) >= tap.lines.size())
        return -1;
    const std::vector<uint8_t>& line = tap.lines[static_cast<std::size_t>(index)];
    const int64_t size = static_cast<int64_t>(line.size());
    if (out != nullptr && capacity > 0)
        std::memcpy(out, line.data(), static_cast<std::size_t>(capacity < size ? capacity : size));
    return size;
}

TAP_EXPORT bool BandweaveTap_CopyRecord(BandweaveInputParams* out)
{
    Tap& tap = State();
    std::lock_guard<std::mutex> guard(tap.lock);
    if (!tap.last || out == nullptr)
        return false;
    // Copies the struct only; its table and copied templates still belong to the tap and are freed
    // when the next Bandweave_Start replaces the record.
    std::memcpy(out, tap.last->record.get(), sizeof(BandweaveInputParams));
    return true;
}

// Calls the library directly instead of through Bandweave_Start, so the recorded lines and record
// survive for comparison with the replay.
TAP_EXPORT bool BandweaveTap_StartLastRecord()
{
    Target& real = Real();
    Tap& tap = State();
    std::unique_ptr<OwnedRecord> copy;
    {
        std::lock_guard<std::mutex> guard(tap.lock);
        if (!tap.last || !tap.last->complete || real.start == nullptr)
            return false;
        // A second deep copy, because the library runs outside the lock, where another
        // Bandweave_Start could free the stored record.
        copy = OwnedRecord::From(*tap.last->record);
        tap.pending = nullptr;
        // Stays set until the next Bandweave_Start or Bandweave_Close, so lines fed to the replay
        // are not added to the recording.
        tap.replaying = true;
    }
    int64_t out = 0;
    // The library copies what it keeps while Start runs.
    return real.start(copy->record.get(), &out);
}
