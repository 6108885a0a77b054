#pragma once

// One print job inside Bandweave: the pass framework that turns input lines
// into passes on its workers, and the dealer thread that cuts each finished
// pass into one swath per board and queues it for that board's thread.
//
// Threads that meet here: the feeding thread (nextInputBuffer, endInput),
// one thread per board (takeSwath), the dealer, the framework's workers, and
// whoever closes the job. Only one job may run in a process at a time: the
// framework's pass callback has no context argument and finds the running
// job's plan through a process-wide pointer.

#include "Bandweave/Weave.h"
#include "EkBandweaveParams.h"
#include "platform/LargeBlock.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PassHandle;

namespace bandweave {

// What TryGetASwath leaves in its end code when it has no swath.
enum : int32_t {
    kEndCodeNotReady = 2, // ask again
    kEndCodeJobEnd = 3,   // that board has had its last swath
};

// How a pass buffer is cut for the framework's workers: each board's columns
// in `parts` runs of `partColumns` (the last one shorter), one slice each,
// board by board. More parts let more workers format one pass.
struct PassLayout {
    int64_t parts = 1;
    int64_t partColumns = 0;
    int64_t sliceBytes = 0; // header and partColumns columns
};

struct SwathOut {
    uint8_t* data = nullptr;
    int64_t size = 0;
    int32_t dir = 0;
    int64_t start = 0;
    int64_t stop = 0;
    int64_t stepDots = 0;
    int64_t nextStart = 0;
    int64_t nextStop = 0;
    int64_t pass = 0;
};

class Job {
public:
    // Copies the record, the used part of its step table and its template
    // buffers, checks them and starts the workers. Null with the reason when
    // the record is refused or another job still runs.
    static std::unique_ptr<Job> start(const BandweaveInputParams& record, std::string& why);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // The next plane line to fill; publishes the one handed out before.
    // False when the framework has no room yet (after at most its bounded
    // wait) or the input has ended.
    bool nextInputBuffer(uint8_t** buffer);
    // Publishes the buffer handed out last and ends the input. Never waits
    // for room.
    void endInput();
    // Board `board`'s next swath; the one handed out before is freed. False
    // with kEndCodeNotReady (none yet) or kEndCodeJobEnd.
    bool takeSwath(int64_t board, int32_t& endCode, SwathOut& out);
    // Stops the dealer and the workers and drops every swath not yet taken.
    // Also done by the destructor; a second call does nothing.
    void close();

    const WeavePlan& plan() const { return m_plan; }
    const PassLayout& layout() const { return m_layout; }
    const BandweaveInputParams& record() const { return *m_record; }

private:
    struct Swath {
        plat::LargeBlock buffer; // megabytes, on large pages where the system has them
        SwathOut out;
    };

    Job() = default;
    bool copyTemplates(std::string& why);
    void dealerLoop();
    Swath makeSwath(const uint8_t* pass, std::size_t board, int64_t passIndex);
    bool push(std::size_t board, Swath&& swath);
    // A swath buffer of the full width for `board`: one given back before,
    // or a new one with its front reserve cleared.
    plat::LargeBlock takeBuffer(std::size_t board);
    // Keeps a swath's buffer for the board's next swaths (m_mutex held).
    void giveBack(std::size_t board, Swath& swath);

    WeavePlan m_plan;
    PassLayout m_layout;
    std::unique_ptr<BandweaveInputParams> m_record; // the caller's record, pointers turned to our copies
    std::unique_ptr<uint8_t[]> m_stepTableHead;     // the step table's used leading part
    std::vector<std::unique_ptr<uint8_t[]>> m_templates;
    PassHandle* m_handle = nullptr;

    // Feeding side.
    std::mutex m_inputMutex;
    uint8_t* m_line = nullptr; // the framework line being filled, plane by plane
    int64_t m_plane = 0;
    bool m_inputEnded = false;
    bool m_inputClosed = false;
    std::atomic<bool> m_emptyInput{false};

    // Board side.
    std::mutex m_mutex;
    std::condition_variable m_room; // the dealer waits for a board's queue
    std::condition_variable m_data; // board threads wait (briefly) for a swath
    std::vector<std::deque<Swath>> m_queues;
    std::vector<Swath> m_delivered; // held until the board asks again
    // Buffers of swaths the boards are done with, for the next ones: a
    // board has at most its queue, the one it holds, the dealer's pending
    // one and the one being cut, so this stays as small.
    std::vector<std::vector<plat::LargeBlock>> m_spare;
    bool m_ended = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_closed{false};
    std::thread m_dealer;
};

} // namespace bandweave
