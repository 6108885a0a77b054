// Producer, workers and consumer at full speed over many passes, with
// windows that overlap and slices on several workers: every pass arrives
// once, in order, computed from exactly its window's lines. Run under
// ThreadSanitizer as well (scripts/tsan-tests.sh).
#include "PassTestJob.h"
#include "swathkit/swathkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

constexpr int64_t kStressLineBytes = 256;
constexpr int64_t kSlices = 6;
constexpr int64_t kSliceBytes = 128;

// Slice s of a pass: the stamp, then the sum of the lines' bytes at column
// s, over the window's lines.
int sumCallback(int64_t passIndex, int64_t sliceIndex, void* sliceOutput, void** lines, int64_t firstLine,
                int64_t lineCount)
{
    int64_t sum = 0;
    for (int64_t j = 0; j < lineCount; ++j)
        sum += static_cast<const uint8_t*>(lines[j])[8 + sliceIndex];
    const int64_t stamp[5] = {passIndex, sliceIndex, firstLine, lineCount, sum};
    std::memcpy(sliceOutput, stamp, sizeof stamp);
    return 0;
}

struct StressCase {
    int64_t threads;
    int64_t windowLines;
    int64_t passStep;
    bool extraOutput;
};

void PrintTo(const StressCase& c, std::ostream* os)
{
    *os << c.threads << " workers, window " << c.windowLines << ", step " << c.passStep
        << (c.extraOutput ? ", extra output slot" : "");
}

class PassStress : public ::testing::TestWithParam<StressCase> {};

TEST_P(PassStress, EveryPassOnceInOrderFromItsWindow)
{
    const StressCase& c = GetParam();
    constexpr int64_t kLines = 3000;
    std::unique_ptr<PassHandle, void (*)(PassHandle*)> h(Pass_Create(), Pass_Delete);
    int32_t code = -1;
    ASSERT_TRUE(Pass_Open(h.get(), &code, kStressLineBytes, kSlices * kSliceBytes, kSlices, c.windowLines, c.passStep,
                          c.windowLines, c.threads, sumCallback, nullptr, c.extraOutput, false));
    const auto result = passtest::runJob(h.get(), kLines, kStressLineBytes, kSlices * kSliceBytes);
    ASSERT_TRUE(result.outputEnded);
    ASSERT_TRUE(result.inputDone);

    const int64_t passes = (kLines + c.passStep - 1) / c.passStep;
    ASSERT_EQ(static_cast<int64_t>(result.passes.size()), passes);
    for (int64_t k = 0; k < passes; ++k) {
        const int64_t first = k * c.passStep;
        const int64_t count = std::min(c.windowLines, kLines - first);
        for (int64_t s = 0; s < kSlices; ++s) {
            // fillLine: every byte but the number holds (line & 0xff).
            int64_t sum = 0;
            for (int64_t n = first; n < first + count; ++n)
                sum += n & 0xff;
            int64_t stamp[5];
            std::memcpy(stamp, result.passes[k].data() + s * kSliceBytes, sizeof stamp);
            ASSERT_EQ(stamp[0], k);
            ASSERT_EQ(stamp[1], s);
            ASSERT_EQ(stamp[2], first);
            ASSERT_EQ(stamp[3], count);
            ASSERT_EQ(stamp[4], sum) << "pass " << k << " slice " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PassStress,
                         ::testing::Values(StressCase{1, 16, 4, false}, StressCase{3, 16, 4, true},
                                           StressCase{6, 32, 8, false}, StressCase{4, 5, 7, false}));

} // namespace
