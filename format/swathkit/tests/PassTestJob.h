#pragma once

// A job driven the way a caller drives the library: a producer thread feeds
// numbered lines, the test thread takes passes until the output ends. The
// recording callback notes every call and writes what it was given into its
// slice, so a pass can be checked against its window.
#include "swathkit/swathkit.h"

#include <chrono>
#include <cstdint>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace passtest {

struct HandleDeleter {
    void operator()(PassHandle* h) const { Pass_Delete(h); }
};
using Handle = std::unique_ptr<PassHandle, HandleDeleter>;

// A test name from a case's name: letters and digits, '_' for the rest.
std::string caseName(const char* name);

// For INSTANTIATE_TEST_SUITE_P with cases that carry a `name`.
struct NameOfCase {
    template <typename Info>
    std::string operator()(const Info& info) const
    {
        return caseName(info.param.name);
    }
};

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr int64_t kLineBytes = 64;

struct Call {
    int64_t pass;
    int64_t slice;
    int64_t firstLine;
    int64_t lineCount;
    std::thread::id thread;
    bool linesMatch; // lines[j] holds input line firstLine + j

    auto key() const { return std::make_tuple(pass, slice, firstLine, lineCount); }
};

// The callback's record; reset before each job.
class Recorder {
public:
    static Recorder& instance();
    void clear();
    void add(const Call& call);
    std::vector<Call> calls() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};

// Records the call and writes pass, slice, first line and line count as four
// int64 at the start of the slice (when it has room for them).
int recordingCallback(int64_t passIndex, int64_t sliceIndex, void* sliceOutput, void** lines, int64_t firstLine,
                      int64_t lineCount);

// Line n carries n in its first 8 bytes and (n & 0xff) in the rest.
void fillLine(void* buffer, int64_t lineBytes, int64_t n);
int64_t lineNumber(const void* buffer);

// A producer thread: feeds `lines` numbered lines, then ends the input (with
// endInput) or stops; it gives up when stopped. The destructor stops it.
class Feeder {
public:
    Feeder(PassHandle* h, int64_t lines, int64_t lineBytes, bool endInput);
    ~Feeder();
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    int64_t fed() const { return m_fed.load(); }
    bool done() const { return m_done.load(); } // every line fed (and the input ended)
    void stop();

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_fed{0};
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

struct JobResult {
    std::vector<std::vector<uint8_t>> passes; // copies of every pass taken
    int64_t linesFed = 0;
    bool outputEnded = false; // status 3 seen before the deadline
    bool inputDone = false;   // every line fed and the input ended
};

// Feeds `lines` lines of `lineBytes` and ends the input, while taking passes
// of `passBytes` until status 3.
JobResult runJob(PassHandle* h, int64_t lines, int64_t lineBytes, int64_t passBytes);

// The pass's four recorded values in its slice `slice` of `sliceBytes`.
std::tuple<int64_t, int64_t, int64_t, int64_t> sliceStamp(const std::vector<uint8_t>& pass, int64_t slice,
                                                          int64_t sliceBytes);

// Polls `cond` every millisecond until it holds or the deadline passes.
template <typename Cond>
bool eventually(Cond cond)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace passtest
