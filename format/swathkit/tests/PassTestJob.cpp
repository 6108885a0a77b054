/*
 * Drives a pass handle from both ends so that a test can compare what went in with what came out.
 * A producer thread stamps each input line with its number, and the callback checks those numbers,
 * logs the call under a mutex and stamps its window into the output slice. Meanwhile the calling
 * thread copies passes out until the end status or a deadline.
 */
#include "PassTestJob.h"

#include <cctype>
#include <cstring>

namespace passtest {

std::string caseName(const char* name)
{
    std::string n = name;
    // The cast matters because isalnum is undefined for negative char values; "a-b 2" becomes
    // "a_b_2".
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

Recorder& Recorder::instance()
{
    static Recorder recorder;
    return recorder;
}

void Recorder::clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.clear();
}

void Recorder::add(const Call& call)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_calls.push_back(call);
}

std::vector<Call> Recorder::calls() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_calls;
}

void fillLine(void* buffer, int64_t lineBytes, int64_t n)
{
    std::memset(buffer, static_cast<int>(n & 0xff), static_cast<std::size_t>(lineBytes));
    std::memcpy(buffer, &n, sizeof n);
}

int64_t lineNumber(const void* buffer)
{
    int64_t n;
    std::memcpy(&n, buffer, sizeof n);
    return n;
}

int recordingCallback(int64_t passIndex, int64_t sliceIndex, void* sliceOutput, void** lines, int64_t firstLine,
                      int64_t lineCount)
{
    // One mismatch keeps this false for the whole call; an empty window counts as a match.
    bool match = true;
    for (int64_t j = 0; j < lineCount; ++j)
        match = match && lineNumber(lines[j]) == firstLine + j;
    Recorder::instance().add({passIndex, sliceIndex, firstLine, lineCount, std::this_thread::get_id(), match});
    const int64_t stamp[4] = {passIndex, sliceIndex, firstLine, lineCount};
    std::memcpy(sliceOutput, stamp, sizeof stamp);
    return 0;
}

std::tuple<int64_t, int64_t, int64_t, int64_t> sliceStamp(const std::vector<uint8_t>& pass, int64_t slice,
                                                          int64_t sliceBytes)
{
    int64_t stamp[4];
    std::memcpy(stamp, pass.data() + slice * sliceBytes, sizeof stamp);
    return {stamp[0], stamp[1], stamp[2], stamp[3]};
}

Feeder::Feeder(PassHandle* h, int64_t lines, int64_t lineBytes, bool endInput)
{
    m_thread = std::thread([=] {
        // The number advances only when a buffer was obtained, so a refused attempt retries the
        // same line and none is skipped.
        for (int64_t n = 0; n < lines && !m_stop;) {
            int32_t status = 0;
            void* buffer = nullptr;
            if (Pass_TryGetAInputLineBuffer(h, &status, &buffer)) {
                fillLine(buffer, lineBytes, n++);
                m_fed = n;
            }
        }
        if (!m_stop && (!endInput || Pass_EndInput(h) != 0))
            m_done = true;
    });
}

Feeder::~Feeder()
{
    stop();
}

void Feeder::stop()
{
    // The flag must be set before the join, or a producer still being refused buffers could keep
    // it waiting. The joinable test lets the destructor call this again after runJob has.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

JobResult runJob(PassHandle* h, int64_t lines, int64_t lineBytes, int64_t passBytes)
{
    JobResult result;
    // This bounds only the taking of passes; the later wait for the producer starts its own 30
    // seconds.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    Feeder feeder(h, lines, lineBytes, true);
    while (std::chrono::steady_clock::now() < deadline) {
        int32_t status = 0;
        void* buffer = nullptr;
        if (Pass_TryGetAOutputPassBuffer(h, &status, &buffer)) {
            const auto* bytes = static_cast<const uint8_t*>(buffer);
            result.passes.emplace_back(bytes, bytes + passBytes);
        } else if (status == kPassStatusEnded) {
            result.outputEnded = true;
            break;
        }
    }
    // The output may end before the input (a step table): the producer
    // still gets its lines in.
    result.inputDone = eventually([&] { return feeder.done(); });
    feeder.stop();
    result.linesFed = feeder.fed();
    return result;
}

} // namespace passtest
