#include "Bandweave/BandweaveJob.h"

#include "platform/LargeBlock.h"
#include "swathkit/swathkit.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

namespace bandweave {

namespace {

// Swaths a board may have waiting besides the one it holds; with the
// framework's two pass buffers and the dealer's look-ahead this bounds the
// memory a job takes when a board falls behind.
constexpr std::size_t kQueueDepth = 2;
// How long a board's poll waits for a swath before it answers "ask again":
// the board threads ask again at once, so a short wait saves their CPU
// without holding them up.
constexpr auto kPollWait = std::chrono::milliseconds(20);
// A template larger than this is a damaged size, not a template.
constexpr int64_t kMaxTemplateBytes = int64_t(256) << 20;
// The step table's fields up to and including useCustNozzleRange; the rest
// of its 26 MB is reserved and zero.
constexpr std::size_t kStepTableHeadBytes = offsetof(BandweaveStepTable, useCustNozzleRange) + 1;

// Columns of a part are a multiple of the formatter's tile.
constexpr int64_t kPartAlign = 64;

// The running job, for the framework's callback.
std::atomic<const Job*> g_activeJob{nullptr};

int sliceCallback(int64_t passIndex, int64_t sliceIndex, void* sliceOutput, void** lines, int64_t firstLine,
                  int64_t lineCount)
{
    const Job* job = g_activeJob.load();
    if (job == nullptr || sliceIndex < 0 || sliceIndex >= job->plan().boards * job->layout().parts)
        return 0;
    const WeavePlan& plan = job->plan();
    const PassLayout& layout = job->layout();
    const int64_t board = sliceIndex / layout.parts;
    const int64_t xFrom = sliceIndex % layout.parts * layout.partColumns;
    auto* out = static_cast<uint8_t*>(sliceOutput);
    // The framework hands out passes cleared (it clears each one the dealer
    // gives back).
    SliceHeader header{0, 0};
    try {
        header = formatColumns(plan, passIndex, board, reinterpret_cast<const uint8_t* const*>(lines), firstLine,
                               lineCount, xFrom, xFrom + layout.partColumns, out + kSliceHeaderBytes);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "[Bandweave] out of memory formatting pass %lld\n", static_cast<long long>(passIndex));
    }
    std::memcpy(out, &header, sizeof header);
    return 0;
}

std::unique_ptr<uint8_t[]> copyBytes(const uint8_t* from, int64_t bytes)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[static_cast<std::size_t>(bytes)]);
    std::memcpy(copy.get(), from, static_cast<std::size_t>(bytes));
    return copy;
}

} // namespace

bool Job::copyTemplates(std::string& why)
{
    // A template counts only with both its buffer and a size; the copy
    // replaces the caller's pointer, which dies when Start returns.
    auto take = [&](uint8_t*& pointer, int64_t bytes, const char* name) {
        if (pointer == nullptr || bytes <= 0) {
            pointer = nullptr;
            return true;
        }
        if (bytes > kMaxTemplateBytes) {
            why = std::string(name) + " of " + std::to_string(bytes) + " bytes";
            return false;
        }
        m_templates.push_back(copyBytes(pointer, bytes));
        pointer = m_templates.back().get();
        return true;
    };
    BandweaveInputParams& r = *m_record;
    if (!take(r.pTopSoftenTemp, r.softenTempBytes, "pTopSoftenTemp") ||
        !take(r.pBottomSoftenTemp, r.softenTempBytes, "pBottomSoftenTemp"))
        return false;
    for (int h = 0; h < kBandweaveMaxHeads; ++h) {
        if (!take(r.pHeadTopSoftenTemp[h], r.headTopSoftenTempBytes[h], "pHeadTopSoftenTemp") ||
            !take(r.pHeadBottomSoftenTemp[h], r.headBottomSoftenTempBytes[h], "pHeadBottomSoftenTemp"))
            return false;
    }
    return true;
}

std::unique_ptr<Job> Job::start(const BandweaveInputParams& record, std::string& why)
{
    std::unique_ptr<Job> job(new Job);
    job->m_record.reset(new BandweaveInputParams(record));
    const BandweaveStepTable* table = nullptr;
    if (record.stepTable != nullptr) {
        job->m_stepTableHead = copyBytes(reinterpret_cast<const uint8_t*>(record.stepTable), kStepTableHeadBytes);
        // Only the leading fields are read through this pointer.
        table = reinterpret_cast<const BandweaveStepTable*>(job->m_stepTableHead.get());
    }
    job->m_record->stepTable = nullptr;
    if (!buildPlan(record, table, job->m_plan, why) || !job->copyTemplates(why))
        return nullptr;

    const WeavePlan& p = job->m_plan;
    const int64_t threads =
        std::clamp<int64_t>(static_cast<int64_t>(std::thread::hardware_concurrency()), 1, 4);
    // Enough parts that every worker has a slice of each pass, each part
    // at least a tile wide.
    PassLayout& layout = job->m_layout;
    const int64_t tiles = std::max<int64_t>((p.columns + kPartAlign - 1) / kPartAlign, 1);
    const int64_t wanted = std::min((threads + p.boards - 1) / p.boards, tiles);
    layout.partColumns = (tiles + wanted - 1) / wanted * kPartAlign;
    layout.parts = std::max<int64_t>((p.columns + layout.partColumns - 1) / layout.partColumns, 1);
    layout.sliceBytes = kSliceHeaderBytes + layout.partColumns * p.stride;
    const int64_t slices = p.boards * layout.parts;

    const Job* none = nullptr;
    if (!g_activeJob.compare_exchange_strong(none, job.get())) {
        why = "another job still runs";
        return nullptr;
    }
    job->m_handle = Pass_Create();
    if (job->m_handle == nullptr) {
        g_activeJob = nullptr;
        why = "the pass framework could not be set up";
        return nullptr;
    }
    PassStepTable steps{};
    steps.cycles = p.cycles;
    steps.count = static_cast<int64_t>(p.steps.size());
    std::copy(p.steps.begin(), p.steps.end(), steps.steps);
    // Two pass buffers, not three: the framework then clears each pass the
    // dealer gives back (a few milliseconds on the dealer's thread, which
    // waits for the boards' links most of the time), and the job starts
    // without first touching a third pass of buffer, some 60 ms of page
    // faults for a 16 MB pass on a virtual machine.
    int32_t error = -1;
    if (!Pass_Open(job->m_handle, &error, p.lineBytes, slices * layout.sliceBytes, slices, p.windowLines,
                   p.steps.front(), p.windowLines + p.firstTop, std::min(threads, slices), sliceCallback, &steps,
                   false, false)) {
        Pass_Delete(job->m_handle);
        job->m_handle = nullptr;
        g_activeJob = nullptr;
        why = "the pass framework refused the job (error " + std::to_string(error) + ")";
        return nullptr;
    }
    job->m_queues.resize(static_cast<std::size_t>(p.boards));
    job->m_delivered.resize(static_cast<std::size_t>(p.boards));
    job->m_spare.resize(static_cast<std::size_t>(p.boards));
    job->m_dealer = std::thread([j = job.get()] { j->dealerLoop(); });
    return job;
}

Job::~Job()
{
    close();
}

void Job::close()
{
    if (m_closed.exchange(true))
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_room.notify_all();
    m_data.notify_all();
    {
        // A feeder inside the framework's bounded wait finishes first: the
        // framework must not be closed under it.
        std::lock_guard<std::mutex> lock(m_inputMutex);
        m_inputClosed = true;
    }
    if (m_dealer.joinable())
        m_dealer.join();
    if (m_handle != nullptr) {
        Pass_Close(m_handle, false);
        Pass_Delete(m_handle);
        m_handle = nullptr;
        const Job* mine = this;
        g_activeJob.compare_exchange_strong(mine, nullptr);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queues.clear();
    m_delivered.clear();
    m_spare.clear();
    m_ended = true;
}

bool Job::nextInputBuffer(uint8_t** buffer)
{
    std::lock_guard<std::mutex> lock(m_inputMutex);
    if (m_inputClosed || m_inputEnded)
        return false;
    if (m_line == nullptr || m_plane == m_plan.colors) {
        int32_t status = 0;
        void* next = nullptr;
        if (!Pass_TryGetAInputLineBuffer(m_handle, &status, &next))
            return false;
        m_line = static_cast<uint8_t*>(next);
        m_plane = 0;
    }
    *buffer = m_line + m_plane * m_plan.bytesPerLine;
    ++m_plane;
    return true;
}

void Job::endInput()
{
    std::lock_guard<std::mutex> lock(m_inputMutex);
    if (m_inputClosed || m_inputEnded)
        return;
    m_inputEnded = true;
    if (m_line == nullptr) {
        // Not one line came: there is nothing to print, and the framework
        // would take its untouched first buffer for a blank line.
        m_emptyInput = true;
        return;
    }
    Pass_EndInput(m_handle);
}

plat::LargeBlock Job::takeBuffer(std::size_t board)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto& spare = m_spare[board];
        if (!spare.empty()) {
            plat::LargeBlock buffer = std::move(spare.back());
            spare.pop_back();
            return buffer;
        }
    }
    // Swath buffers are megabytes each, and a new one is written whole before
    // a board gets it: on small pages its first touch would cost more than
    // the copy itself.
    plat::LargeBlock buffer =
        plat::allocateLargeBlock(static_cast<std::size_t>(m_plan.swathBufferBytes(m_plan.columns)));
    if (!buffer)
        throw std::bad_alloc();
    // Nothing writes the reserve in front of the data, so clearing it once
    // lasts the buffer's life.
    std::memset(buffer.get(), 0, static_cast<std::size_t>(kMarginColumns * m_plan.stride));
    return buffer;
}

void Job::giveBack(std::size_t board, Swath& swath)
{
    if (swath.buffer && board < m_spare.size())
        m_spare[board].push_back(std::move(swath.buffer));
    swath = Swath{};
}

Job::Swath Job::makeSwath(const uint8_t* pass, std::size_t board, int64_t passIndex)
{
    const WeavePlan& p = m_plan;
    const PassLayout& l = m_layout;
    const uint8_t* slices = pass + static_cast<int64_t>(board) * l.parts * l.sliceBytes;
    // The board's extent: all columns, or those its parts found inked.
    SliceHeader h{0, p.trimX ? 0 : p.columns};
    if (p.trimX) {
        for (int64_t part = 0; part < l.parts; ++part) {
            SliceHeader e{};
            std::memcpy(&e, slices + part * l.sliceBytes, sizeof e);
            const int64_t from = part * l.partColumns;
            if (e.lo < from || e.hi > from + l.partColumns || e.hi <= e.lo)
                continue;
            h = h.hi > h.lo ? SliceHeader{std::min(h.lo, e.lo), std::max(h.hi, e.hi)} : e;
        }
        if (h.lo < 0 || h.hi > p.columns || h.hi < h.lo)
            h = SliceHeader{0, 0};
    }
    // Column x of the pass, in its part's slice.
    const auto column = [&](int64_t x) {
        return slices + x / l.partColumns * l.sliceBytes + kSliceHeaderBytes + x % l.partColumns * p.stride;
    };
    const int64_t columns = h.hi - h.lo;
    Swath s;
    s.buffer = takeBuffer(board);
    SwathOut& o = s.out;
    o.data = s.buffer.get() + kMarginColumns * p.stride;
    o.size = p.swathSize(columns);
    o.dir = p.passDir(passIndex);
    o.stepDots = p.passStep(passIndex);
    o.pass = passIndex;
    // A reused buffer may hold a wider swath's data where this one's
    // reserve behind lies; the data itself is written whole.
    std::memset(o.data + columns * p.stride, 0,
                static_cast<std::size_t>((p.behindColumns + p.tailColumns) * p.stride + kTailExtraBytes));
    // The data runs in print order: a reverse pass starts at its right end.
    if (o.dir == 0) {
        for (int64_t x = h.lo; x < h.hi;) {
            const int64_t run = std::min(h.hi, (x / l.partColumns + 1) * l.partColumns) - x;
            std::memcpy(o.data + (x - h.lo) * p.stride, column(x), static_cast<std::size_t>(run * p.stride));
            x += run;
        }
        o.start = h.lo;
        o.stop = h.hi;
    } else {
        for (int64_t j = 0; j < columns; ++j)
            std::memcpy(o.data + j * p.stride, column(h.hi - 1 - j), static_cast<std::size_t>(p.stride));
        o.start = h.hi;
        o.stop = h.lo;
    }
    return s;
}

bool Job::push(std::size_t board, Swath&& swath)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_room.wait(lock, [&] { return m_stopping || m_queues[board].size() < kQueueDepth; });
    if (m_stopping)
        return false;
    m_queues[board].push_back(std::move(swath));
    lock.unlock();
    m_data.notify_all();
    return true;
}

void Job::dealerLoop()
{
    const auto boards = static_cast<std::size_t>(m_plan.boards);
    // Each board's newest swath waits here until the next one tells its
    // positions (the board threads send both with every swath).
    std::vector<Swath> pending(boards);
    try {
        int64_t pass = 0;
        while (!m_stopping && !m_emptyInput) {
            int32_t status = 0;
            void* buffer = nullptr;
            if (Pass_TryGetAOutputPassBuffer(m_handle, &status, &buffer)) {
                const auto* bytes = static_cast<const uint8_t*>(buffer);
                for (std::size_t b = 0; b < boards; ++b) {
                    Swath next = makeSwath(bytes, b, pass);
                    if (pending[b].buffer) {
                        pending[b].out.nextStart = next.out.start;
                        pending[b].out.nextStop = next.out.stop;
                        if (!push(b, std::move(pending[b])))
                            return;
                    }
                    pending[b] = std::move(next);
                }
                ++pass;
            } else if (status == kPassStatusEnded) {
                break;
            }
        }
        if (m_stopping)
            return;
        for (std::size_t b = 0; b < boards; ++b) {
            if (pending[b].buffer && !push(b, std::move(pending[b])))
                return;
        }
    } catch (const std::bad_alloc&) {
        // The boards get what was queued and then the end of the job rather
        // than polling for ever.
        std::fprintf(stderr, "[Bandweave] out of memory cutting swaths; the job ends early\n");
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
    }
    m_data.notify_all();
}

bool Job::takeSwath(int64_t board, int32_t& endCode, SwathOut& out)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (board < 0 || board >= static_cast<int64_t>(m_queues.size())) {
        endCode = kEndCodeJobEnd;
        return false;
    }
    const auto b = static_cast<std::size_t>(board);
    giveBack(b, m_delivered[b]);
    auto ready = [&] { return !m_queues[b].empty() || m_ended || m_stopping; };
    if (!ready())
        m_data.wait_for(lock, kPollWait, ready);
    if (!m_queues[b].empty()) {
        m_delivered[b] = std::move(m_queues[b].front());
        m_queues[b].pop_front();
        out = m_delivered[b].out;
        lock.unlock();
        m_room.notify_all();
        return true;
    }
    endCode = (m_ended || m_stopping) ? kEndCodeJobEnd : kEndCodeNotReady;
    return false;
}

} // namespace bandweave
