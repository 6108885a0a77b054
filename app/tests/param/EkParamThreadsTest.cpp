// The heartbeat job and the print threads write temporary parameters while
// the GUI thread reads them, and the print threads read defined parameters
// while the GUI thread edits them. These tests run that traffic at full speed;
// without the model lock the maps and values are torn (crashes, sanitizer
// reports, lost entries or mixed byte arrays).
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "ParamTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// With these numbers the shared map grows by 6 * 1500 = 9000 private uids plus 300 contested ones.
// kSharedNewUids must stay at or below kUidsPerWriter, because the writers create a contested uid
// only while their own index runs, and the final check expects each of the 300.
constexpr int kWriters = 6;
constexpr int kUidsPerWriter = 1500;
constexpr int kSharedNewUids = 300;

// Sixteen equal bytes, so a read that mixes two writes shows up as unequal bytes. Only the low
// byte counts: 300 gives sixteen times 44.
std::vector<uint8_t> Pattern(int value)
{
    return std::vector<uint8_t>(16, static_cast<uint8_t>(value & 0xFF));
}

// An empty vector counts as uniform, since front() is reached only inside the loop. Callers
// therefore test the size as well.
bool Uniform(const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        if (b != bytes.front())
            return false;
    return true;
}

TEST(ParamThreadsTest, TemporaryWritersAndAReaderNeverLoseOrTearValues)
{
    MessageCapture capture;
    std::atomic<int> writersLeft{kWriters};
    std::atomic<int> failedSets{0};
    std::atomic<int> tornReads{0};
    std::atomic<long> reads{0};

    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        // t is copied because the loop variable moves on while the thread runs. The rest is
        // captured by reference and stays alive until the joins below.
        writers.emplace_back([&, t] {
            const std::string own = "tmp.stress.pos." + std::to_string(t);
            for (int i = 0; i < kUidsPerWriter; ++i) {
                // New uids of this writer: insertions into the shared map.
                const std::string uid = "tmp.stress." + std::to_string(t) + "." + std::to_string(i);
                if (!SetTempParamValue(uid.c_str(), QVariant(i)))
                    failedSets.fetch_add(1);
                // Every writer races the others to create the same new uid.
                if (i < kSharedNewUids) {
                    const std::string race = "tmp.stress.race." + std::to_string(i);
                    if (!SetTempParamValue(race.c_str(), QVariant(t)))
                        failedSets.fetch_add(1);
                }
                // Existing uids rewritten all the time, like axis positions
                // and ready bits.
                if (!SetTempParamValue(own.c_str(), QVariant(i)))
                    failedSets.fetch_add(1);
                // i * kWriters + t gives each write its own number (i = 2, t = 3 gives 15), so
                // writers at the same step store different bytes and a mix of them is visible.
                if (!SetTempParamBytes("tmp.stress.readyBits", Pattern(i * kWriters + t)))
                    failedSets.fetch_add(1);
            }
            writersLeft.fetch_sub(1);
        });
    }

    std::thread reader([&] {
        while (writersLeft.load() > 0) {
            const std::vector<uint8_t> bits = GetTempParamByteArray("tmp.stress.readyBits");
            // Empty is accepted here because the reader may run before the first write of this
            // uid.
            if (!bits.empty() && (bits.size() != 16 || !Uniform(bits)))
                tornReads.fetch_add(1);
            const int pos = GetTempParamInt("tmp.stress.pos.0");
            if (pos < 0 || pos >= kUidsPerWriter)
                tornReads.fetch_add(1);
            // The result is dropped on purpose: the lookup walks the map while the writers insert
            // into it.
            HasTempParam("tmp.stress.race.7");
            reads.fetch_add(1);
        }
    });

    for (std::thread& w : writers)
        w.join();
    reader.join();

    EXPECT_EQ(failedSets.load(), 0);
    EXPECT_EQ(tornReads.load(), 0);
    // Zero torn reads would prove nothing if the reader had not finished a single pass.
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(capture.Messages().empty()) << capture.Messages().front().second;

    for (int t = 0; t < kWriters; ++t) {
        for (int i = 0; i < kUidsPerWriter; ++i) {
            const std::string uid = "tmp.stress." + std::to_string(t) + "." + std::to_string(i);
            ASSERT_TRUE(HasTempParam(uid.c_str())) << uid;
            ASSERT_EQ(GetTempParamInt(uid.c_str()), i) << uid;
        }
        const std::string own = "tmp.stress.pos." + std::to_string(t);
        EXPECT_EQ(GetTempParamInt(own.c_str()), kUidsPerWriter - 1);
    }
    for (int i = 0; i < kSharedNewUids; ++i) {
        const std::string race = "tmp.stress.race." + std::to_string(i);
        ASSERT_TRUE(HasTempParam(race.c_str())) << race;
        // Which writer stored last is left to the scheduler, so any writer number from 0 to 5 is
        // right.
        const int v = GetTempParamInt(race.c_str());
        EXPECT_TRUE(v >= 0 && v < kWriters) << race;
    }
}

TEST(ParamThreadsTest, WorkerReadsDefinedParametersWhileTheGuiThreadSetsThem)
{
    // Both parameters are placed before the readers start, so the box's map does not grow during
    // the run and only the values change.
    AddDefinedParam(g_paramMgr, "stress.print.offsets", QVariant(QByteArray(16, 0)));
    AddDefinedParam(g_paramMgr, "stress.print.speed", QVariant(0));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::vector<uint8_t> bytes = GetParamByteArray("stress.print.offsets");
                // An empty array is an error here, unlike in the test above: the parameter holds
                // 16 bytes from the start.
                if (bytes.size() != 16 || !Uniform(bytes))
                    torn.fetch_add(1);
                const int speed = GetParamInt("stress.print.speed");
                if (speed < 0)
                    torn.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 20000; ++i) {
        SetParamBytes("stress.print.offsets", Pattern(i));
        SetParamValue("stress.print.speed", QVariant(i));
    }
    // Set before the joins, as the readers loop until they see it.
    done.store(true);
    for (std::thread& r : readers)
        r.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(GetParamInt("stress.print.speed"), 19999);
}

} // namespace
