// A stand-in network library for the search's bookkeeping: it lists as many
// printers as a test asks for, opens links to them without any network, and
// answers the machine-information query with the board order and amount the
// test chose. It counts what is alive, so a test sees every link and list
// the sender leaves behind, and keeps the last frame of each command, so a
// test sees what a command would have told a board; a test may look at the
// sender while a frame is being written (fake_on_write). Asked to, a read that
// nobody answers waits until its link is closed, as the link libraries'
// reads do for a board that says nothing. Asked to, a close takes its time
// as a quiet board's close handshake does: the link's reads end at once,
// its writes still go out until the close is over. Asked to, a delete
// frees its link and then stays in the library until let go, so a test can
// act while a release is in the middle of it; a call on a link already
// deleted is counted (in a real library it reads freed memory). Asked to,
// the links' writes, reads and buffer cleaning go to a board the test runs
// in its own process (fake_board_hooks), on the test's clock.
#include "network/NetworkApi.h"
#include "platform/ByteOrder.h"
#include "platform/Export.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

struct NetContext {
    int type = -1;
    bool open = false;
    bool closing = false; // a close is on and takes its time
    std::uint32_t boardIp = 0;
    int timeoutMs = -1; // -1: never set
    int writeMode = 0;
    std::vector<std::uint8_t> lastWrite;
};

namespace {

std::mutex s_lock;
std::set<NetContext*> s_contexts;
int s_lists = 0;
int s_records = 0;
int s_amount = 0;
std::vector<int> s_orders;
int s_failOpenRecord = -1;
int s_badDeletes = 0;
unsigned s_typeMask = 0;
// What a read answers to anything but the machine-information query.
int s_otherReadResult = 0;
int s_otherReadError = 0;
// Reads that nobody answers wait for their link's close, and how many wait.
bool s_readsWaitForClose = false;
int s_waitingReads = 0;
std::condition_variable s_closed;
// A close of an open link lasts until this many closes have begun (0: no
// such end), or for s_closeMs at most; 0 ms: closes are over at once.
int s_closeGate = 0;
int s_closeMs = 0;
int s_closesBegun = 0;
int s_closesEnded = 0;
int s_begunAtFirstEnd = 0;
std::condition_variable s_closeWake;
// Deletes stay after freeing their link while this is on; how many do now.
bool s_deletesHold = false;
int s_heldDeletes = 0;
std::condition_variable s_deleteWake;
// Calls made on a handle that is not (or no longer) a live link.
int s_callsOnDead = 0;
// The last frame written of each command index, on any link.
std::map<std::uint16_t, std::vector<std::uint8_t>> s_lastOfIndex;
// How many frames of each command index were written, on any link.
std::map<std::uint16_t, int> s_writesOfIndex;
// Every frame written, in order, on any link: its command index in the high
// half and its first item's key in the low half.
std::vector<unsigned> s_writeLog;
// Called with each frame before its write returns, outside the lock.
void (*s_writeHook)(const std::uint8_t* frame, int length) = nullptr;
// A board in the test's process: every write, read and cleaning of an open
// link goes to it, outside the lock (fake_board_hooks).
struct BoardHooks {
    int (*write)(void* link, int mode, const std::uint8_t* data, int length) = nullptr;
    int (*read)(void* link, std::uint8_t* buffer, int size, int timeoutMs, int* err) = nullptr;
    void (*clean)(void* link) = nullptr;
};
BoardHooks s_board;

// Record i is the printer at 10.0.0.(i+1).
std::uint32_t recordIp(int i)
{
    const std::uint8_t b[4] = {10, 0, 0, std::uint8_t(i + 1)};
    std::uint32_t ip;
    std::memcpy(&ip, b, 4);
    return ip;
}

int recordOf(std::uint32_t ip)
{
    std::uint8_t b[4];
    std::memcpy(b, &ip, 4);
    return int(b[3]) - 1;
}

bool fail(int* err, int code)
{
    if (err != nullptr)
        *err = code;
    return false;
}

} // namespace

EK_EXPORT_C void fake_configure(int records, int amount, const int* orders, int failOpenRecord)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_records = records;
    s_amount = amount;
    s_orders.assign(orders, orders + records);
    s_failOpenRecord = failOpenRecord;
}

EK_EXPORT_C int fake_live_contexts()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return int(s_contexts.size());
}

EK_EXPORT_C int fake_live_lists()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_lists;
}

EK_EXPORT_C int fake_bad_deletes()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_badDeletes;
}

// Bit n: some context was made a link of type n.
EK_EXPORT_C unsigned fake_type_mask()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_typeMask;
}

// The result and error word of every read that does not follow a
// machine-information query (0 and 0: nothing came in time).
EK_EXPORT_C void fake_other_reads(int result, int error)
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_otherReadResult = result;
    s_otherReadError = error;
}

// On: a read that is not a machine-information query waits until its link
// is closed (or until this is turned off), then answers as fake_other_reads
// says.
EK_EXPORT_C void fake_reads_wait_for_close(int on)
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_readsWaitForClose = on != 0;
    }
    s_closed.notify_all();
}

EK_EXPORT_C int fake_waiting_reads()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_waitingReads;
}

// Copies the last frame written with command index `index` into `out`;
// returns its length (0 when none was written).
EK_EXPORT_C int fake_last_write_of(unsigned index, std::uint8_t* out, int capacity)
{
    std::lock_guard<std::mutex> guard(s_lock);
    const auto it = s_lastOfIndex.find(std::uint16_t(index));
    if (it == s_lastOfIndex.end())
        return 0;
    const int n = std::min(int(it->second.size()), capacity);
    std::memcpy(out, it->second.data(), std::size_t(n));
    return n;
}

// How many frames with command index `index` were written so far.
EK_EXPORT_C int fake_writes_of(unsigned index)
{
    std::lock_guard<std::mutex> guard(s_lock);
    const auto it = s_writesOfIndex.find(std::uint16_t(index));
    return it == s_writesOfIndex.end() ? 0 : it->second;
}

// Copies up to `capacity` entries of the write log, from entry `from` on,
// into `out` (each the command index << 16 | the first item's key); returns
// how many frames were written in all.
EK_EXPORT_C int fake_write_log(int from, unsigned* out, int capacity)
{
    std::lock_guard<std::mutex> guard(s_lock);
    for (int i = 0; from + i < int(s_writeLog.size()) && i < capacity; ++i)
        out[i] = s_writeLog[std::size_t(from + i)];
    return int(s_writeLog.size());
}

// From now on `hook` sees each frame while it is written (null: none).
EK_EXPORT_C void fake_on_write(void (*hook)(const std::uint8_t* frame, int length))
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_writeHook = hook;
}

// From now on the writes, reads and receive-buffer cleanings of open links
// go to the test's board (nulls: back to the library's own answers). The
// board answers a write with its result and a read with the reply's length
// (0 with *err set when nothing came within `timeoutMs`).
EK_EXPORT_C void fake_board_hooks(int (*write)(void*, int, const std::uint8_t*, int),
                                  int (*read)(void*, std::uint8_t*, int, int, int*), void (*clean)(void*))
{
    std::lock_guard<std::mutex> guard(s_lock);
    s_board.write = write;
    s_board.read = read;
    s_board.clean = clean;
}

// From now on a close of an open link lasts until `gate` closes have begun
// (0: no such end) or `ms` have passed; the counts below start again. With
// 0 ms, closes are over at once again, also those under way.
EK_EXPORT_C void fake_close_handshake(int gate, int ms)
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_closeGate = gate;
        s_closeMs = ms;
        if (ms > 0)
            s_closesBegun = s_closesEnded = s_begunAtFirstEnd = 0;
    }
    s_closeWake.notify_all();
}

// How many closes have begun since fake_close_handshake, and how many had
// begun when the first of them was over (0 while none is).
EK_EXPORT_C int fake_closes_begun()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_closesBegun;
}

EK_EXPORT_C int fake_closes_ended()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_closesEnded;
}

EK_EXPORT_C int fake_begun_at_first_end()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_begunAtFirstEnd;
}

// On: a delete frees its link, then waits until this is turned off.
EK_EXPORT_C void fake_deletes_hold(int on)
{
    {
        std::lock_guard<std::mutex> guard(s_lock);
        s_deletesHold = on != 0;
    }
    s_deleteWake.notify_all();
}

EK_EXPORT_C int fake_held_deletes()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_heldDeletes;
}

EK_EXPORT_C int fake_calls_on_dead()
{
    std::lock_guard<std::mutex> guard(s_lock);
    return s_callsOnDead;
}

EK_EXPORT_C NetContext* Net_Create()
{
    std::lock_guard<std::mutex> guard(s_lock);
    auto* ctx = new NetContext;
    s_contexts.insert(ctx);
    return ctx;
}

EK_EXPORT_C bool Net_IOCtl(NetContext* ctx, int* err, unsigned code, ...)
{
    if (err != nullptr)
        *err = 0;
    std::unique_lock<std::mutex> guard(s_lock);
    if (!s_contexts.count(ctx)) {
        ++s_callsOnDead;
        return fail(err, E_NetErrNotReady);
    }
    va_list args;
    va_start(args, code);
    bool result = true;
    switch (code) {
    case E_NetIOSetType:
        ctx->type = va_arg(args, int);
        s_typeMask |= 1u << (ctx->type & 31);
        break;
    case E_NetIOSearchPrinterList: {
        va_arg(args, unsigned);
        auto** out = va_arg(args, EkPrinterRecord**);
        EkPrinterRecord* head = nullptr;
        for (int i = s_records - 1; i >= 0; --i) {
            auto* r = new EkPrinterRecord();
            r->next = head;
            r->boardIp = recordIp(i);
            r->localIp = recordIp(100);
            r->boardMac = 0x0000AABBCCDD0000ull + std::uint64_t(i);
            r->localMac = 0x0000112233440000ull;
            std::snprintf(r->adapterName, sizeof r->adapterName, "fake%d", i);
            head = r;
        }
        *out = head;
        ++s_lists;
        break;
    }
    case E_NetIOReleasePrinterList: {
        auto* list = va_arg(args, EkPrinterRecord*);
        while (list != nullptr) {
            EkPrinterRecord* next = list->next;
            delete list;
            list = next;
        }
        --s_lists;
        break;
    }
    case E_NetIOSetAddress: {
        va_arg(args, const char*);
        va_arg(args, std::uint64_t);
        va_arg(args, std::uint64_t);
        va_arg(args, std::uint32_t);
        ctx->boardIp = va_arg(args, std::uint32_t);
        break;
    }
    case E_NetIOSetWriteMode:
        ctx->writeMode = va_arg(args, int);
        break;
    case E_NetIOSetTimeout:
        ctx->timeoutMs = va_arg(args, int);
        break;
    case E_NetIOCleanRecvBuffer:
        if (s_board.clean != nullptr && ctx->open) {
            // The board's cleaning runs outside the lock, as its reads do.
            void (*clean)(void*) = s_board.clean;
            guard.unlock();
            clean(ctx);
        }
        break;
    default:
        result = fail(err, E_NetErrWrongLinkType);
        break;
    }
    va_end(args);
    return result;
}

EK_EXPORT_C bool Net_Open(NetContext* ctx, int* err)
{
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_contexts.count(ctx) || recordOf(ctx->boardIp) == s_failOpenRecord)
        return fail(err, E_NetErrNotOpen);
    ctx->open = true;
    return true;
}

EK_EXPORT_C int Net_Write(NetContext* ctx, int* err, const char* data, int length)
{
    void (*hook)(const std::uint8_t*, int) = nullptr;
    int (*board)(void*, int, const std::uint8_t*, int) = nullptr;
    int mode = 0;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        if (!s_contexts.count(ctx) || !ctx->open)
            return fail(err, E_NetErrNotOpen), -1;
        ctx->lastWrite.assign(data, data + length);
        if (length >= 4) {
            const std::uint16_t index = plat::loadLe16(ctx->lastWrite.data() + 2);
            s_lastOfIndex[index] = ctx->lastWrite;
            ++s_writesOfIndex[index];
            const std::uint16_t key = length >= 22 ? plat::loadLe16(ctx->lastWrite.data() + 20) : 0;
            s_writeLog.push_back(unsigned(index) << 16 | key);
        }
        hook = s_writeHook;
        board = s_board.write;
        mode = ctx->writeMode;
    }
    if (hook != nullptr)
        hook(reinterpret_cast<const std::uint8_t*>(data), length);
    if (board != nullptr)
        return board(ctx, mode, reinterpret_cast<const std::uint8_t*>(data), length);
    return length;
}

// Answers the machine-information query (index 3, key 1) of the last write.
EK_EXPORT_C int Net_Read(NetContext* ctx, int* err, char* buffer, unsigned size)
{
    std::unique_lock<std::mutex> guard(s_lock);
    if (!s_contexts.count(ctx) || !ctx->open)
        return fail(err, E_NetErrNotOpen), -1;
    if (s_board.read != nullptr) {
        const auto read = s_board.read;
        const int timeoutMs = ctx->timeoutMs;
        guard.unlock();
        int code = 0;
        const int got = read(ctx, reinterpret_cast<std::uint8_t*>(buffer), int(size), timeoutMs, &code);
        if (err != nullptr)
            *err = code;
        return got;
    }
    const std::vector<std::uint8_t>& q = ctx->lastWrite;
    if (q.size() < 24 || plat::loadLe16(&q[2]) != 3 || plat::loadLe16(&q[20]) != 1 || size < 56) {
        // A read of no time only looks at what waits, as the link
        // libraries' reads do: nothing waits here.
        if (ctx->timeoutMs == 0) {
            if (err != nullptr)
                *err = 11;
            return 0;
        }
        ++s_waitingReads;
        s_closed.wait(guard, [ctx] { return !s_readsWaitForClose || !ctx->open || ctx->closing; });
        --s_waitingReads;
        if (err != nullptr)
            *err = s_otherReadError;
        return s_otherReadResult;
    }
    const int record = recordOf(ctx->boardIp);
    std::uint8_t r[56] = {};
    std::memcpy(r, q.data(), 20);
    r[5] = 1;
    plat::storeLe16(r + 6, 56);
    plat::storeLe16(r + 20, 1);
    plat::storeLe16(r + 22, 0x8000 | 36);
    plat::storeLe16(r + 30, std::uint16_t(s_amount));
    plat::storeLe16(r + 32, std::uint16_t(s_orders[std::size_t(record)]));
    plat::storeLe16(r + 44, ('F' << 8) | 'K');
    std::memcpy(buffer, r, sizeof r);
    return int(sizeof r);
}

EK_EXPORT_C bool Net_Close(NetContext* ctx, int* err)
{
    std::unique_lock<std::mutex> guard(s_lock);
    if (!s_contexts.count(ctx))
        return fail(err, E_NetErrNotReady);
    if (ctx->open && s_closeMs > 0) {
        ctx->closing = true;
        ++s_closesBegun;
        s_closed.notify_all();
        s_closeWake.notify_all();
        s_closeWake.wait_for(guard, std::chrono::milliseconds(s_closeMs),
                             [] { return s_closeMs == 0 || (s_closeGate > 0 && s_closesBegun >= s_closeGate); });
        if (++s_closesEnded == 1)
            s_begunAtFirstEnd = s_closesBegun;
        ctx->closing = false;
    }
    ctx->open = false;
    s_closed.notify_all();
    return true;
}

EK_EXPORT_C bool Net_Delete(NetContext* ctx, int* err)
{
    std::unique_lock<std::mutex> guard(s_lock);
    // Deleting twice, or something never made, would be the sender's fault.
    if (s_contexts.erase(ctx) == 0) {
        ++s_badDeletes;
        return fail(err, E_NetErrNotReady);
    }
    delete ctx;
    ++s_heldDeletes;
    s_deleteWake.wait(guard, [] { return !s_deletesHold; });
    --s_heldDeletes;
    return true;
}

EK_EXPORT_C const char* Net_GetCompileTime()
{
    return "Jan  1 2026 00:00:00";
}
