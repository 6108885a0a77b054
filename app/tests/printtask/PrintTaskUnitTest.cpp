// The print task's pieces that need no print process: the bit-aligned pixel
// copy, the 1-bit tiling, the settings, the channel table and the head read.
#include "EkPrintTask.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// The copy as its rule reads, byte by byte: the run lands at byte
// offset / p with shift s; the last source byte keeps only the run's pixels.
void ByteRuleCopy(unsigned char* dest, const unsigned char* src, int64_t count, int64_t offset, int bits,
                  bool lsbFirst)
{
    // Pixels per byte, so `offset / p` picks the first byte touched and `s` is the distance in
    // bits into it. With 2-bit pixels and offset 5, the run starts in byte 1 with a shift of 2.
    const int p = 8 / bits;
    unsigned char* out = dest + offset / p;
    const int s = static_cast<int>(offset % p) * bits;
    // Source bytes, rounded up; `rem` is 0 when the last one is full. The count must be at least
    // 1, since with 0 the aligned branch below would index `out[-1]`.
    const int64_t m = (count + p - 1) / p;
    const int rem = static_cast<int>(count % p);
    auto sourceByte = [&](int64_t i) -> unsigned {
        unsigned v = src[i];
        // Five 2-bit pixels give m = 2 and rem = 1, so the last byte is masked with 0xC0 when the
        // first pixel sits in the high bits and with 0x03 when it sits in the low bits.
        if (i == m - 1 && rem != 0)
            v &= lsbFirst ? (0xFFu >> (bits * (p - rem))) : ((0xFFu << (bits * (p - rem))) & 0xFFu);
        return v;
    };
    // On a byte boundary the full bytes replace what was there, but the last byte is ORed in, so
    // background bits survive under it. This differs from the shifted path, which ORs everywhere,
    // and the expected result depends on that difference.
    if (s == 0) {
        for (int64_t i = 0; i + 1 < m; ++i)
            out[i] = src[i];
        out[m - 1] |= static_cast<unsigned char>(sourceByte(m - 1));
        return;
    }
    // Holds the bits of one source byte that spill into the next destination byte. With s = 2 and
    // v = 0xB5, high-bit-first order writes 0x2D and carries 0x40, while low-bit-first order
    // writes 0xD4 and carries 0x02.
    unsigned carry = 0;
    for (int64_t i = 0; i < m; ++i) {
        const unsigned v = sourceByte(i);
        if (!lsbFirst) {
            out[i] |= static_cast<unsigned char>(carry | (v >> s));
            carry = (v << (8 - s)) & 0xFFu;
        } else {
            out[i] |= static_cast<unsigned char>((carry | (v << s)) & 0xFFu);
            carry = v >> (8 - s);
        }
    }
    // This touches byte m even when the carry is zero, so the destination needs one byte more than
    // the source has.
    out[m] |= static_cast<unsigned char>(carry);
}

// Reads one pixel back without using either copy. For 2-bit pixels, index 5 is slot 1 of byte 1,
// shifted down by 4 when the first pixel is in the high bits and by 2 when it is in the low bits.
unsigned PixelAt(const std::vector<unsigned char>& bytes, int64_t index, int bits, bool lsbFirst)
{
    const int p = 8 / bits;
    const unsigned byte = bytes[static_cast<std::size_t>(index / p)];
    const int slot = static_cast<int>(index % p);
    const int shift = lsbFirst ? slot * bits : 8 - bits - slot * bits;
    return (byte >> shift) & ((1u << bits) - 1u);
}

} // namespace

// Random runs at every bit offset, for every pixel size and both bit orders,
// with lengths that end mid-byte and lengths long enough for the 128-byte
// blocks, against the byte rule on a random background.
TEST(CopyPixelRun, EqualsTheByteRule)
{
    // A fixed seed repeats the same runs each time, so a failure can be reproduced.
    std::mt19937 random(20261213);
    for (int bits : {1, 2, 4, 8}) {
        const int p = 8 / bits;
        for (bool lsbFirst : {false, true}) {
            for (int trial = 0; trial < 300; ++trial) {
                const int64_t count = 1 + static_cast<int64_t>(random() % (400u * p));
                // The random part is a whole number of bytes; `trial % p` then steps through each
                // pixel slot in turn, so no slot is left to chance.
                const int64_t offset = static_cast<int64_t>(random() % 64u) * p + trial % p;
                std::vector<unsigned char> src(static_cast<std::size_t>((count + p - 1) / p));
                for (auto& b : src)
                    b = static_cast<unsigned char>(random());
                // The spare bytes leave room for the reference copy's final carry and are compared
                // too, so a stray write just past the run shows up.
                std::vector<unsigned char> background(static_cast<std::size_t>((offset + count) / p + 8));
                for (auto& b : background)
                    b = static_cast<unsigned char>(random());
                std::vector<unsigned char> expected = background;
                std::vector<unsigned char> got = background;
                ByteRuleCopy(expected.data(), src.data(), count, offset, bits, lsbFirst);
                // The pixel size is passed as bits minus one, so 0, 1, 3 and 7 stand for 1, 2, 4
                // and 8 bits.
                EkPrintTask::CopyPixelRun(got.data(), src.data(), count, offset, bits - 1, lsbFirst);
                ASSERT_EQ(got, expected) << "bits " << bits << " lsbFirst " << lsbFirst << " count " << count
                                         << " offset " << offset;
            }
        }
    }
}

// On a blank line, the run's pixels land where they belong, every other pixel
// stays, and the copy writes nothing past the run's last byte (the line ends
// exactly there, so the sanitizer sees any byte written beyond it).
TEST(CopyPixelRun, PlacesExactlyTheRunAndNothingPastIt)
{
    std::mt19937 random(7);
    for (int bits : {1, 2, 4, 8}) {
        const int p = 8 / bits;
        for (bool lsbFirst : {false, true}) {
            for (int64_t offset = 0; offset < 3 * p; ++offset) {
                // The lengths cover a single pixel, one short of a byte, one over a byte, a run of
                // more than 128 bytes, and a long run of whole bytes.
                for (int64_t count : {int64_t(1), int64_t(p - 1), int64_t(p + 1), int64_t(129 * p + 3),
                                      int64_t(300 * p)}) {
                    // With 8-bit pixels p - 1 is 0, and an empty run has its own test.
                    if (count < 1)
                        continue;
                    std::vector<unsigned char> src(static_cast<std::size_t>((count + p - 1) / p));
                    for (auto& b : src)
                        b = static_cast<unsigned char>(random());
                    // Rounded up with no spare byte: at 1 bit, offset 7 and count 9 give exactly 2
                    // bytes. ByteRuleCopy would touch a third here, which is why this test checks
                    // pixel by pixel instead.
                    std::vector<unsigned char> line(static_cast<std::size_t>((offset + count + p - 1) / p), 0);
                    EkPrintTask::CopyPixelRun(line.data(), src.data(), count, offset, bits - 1, lsbFirst);
                    // Goes through the padding after the run in the last byte as well, so random
                    // bits left over in the last source byte must not leak into the line.
                    for (int64_t i = 0; i < static_cast<int64_t>(line.size()) * p; ++i) {
                        const bool inRun = i >= offset && i < offset + count;
                        const unsigned want = inRun ? PixelAt(src, i - offset, bits, lsbFirst) : 0u;
                        ASSERT_EQ(PixelAt(line, i, bits, lsbFirst), want)
                            << "bits " << bits << " lsbFirst " << lsbFirst << " offset " << offset << " count "
                            << count << " pixel " << i;
                    }
                }
            }
        }
    }
}

// The source is all ones and the line all zeros, so a single copied pixel would be visible.
TEST(CopyPixelRun, NothingForAnEmptyRunOrAPixelSizeItCannotPack)
{
    const unsigned char src[4] = {0xff, 0xff, 0xff, 0xff};
    // These stand for 3, 9, 16 and 0 bits per pixel, none of which divides a byte into whole
    // pixels.
    for (int64_t bitsMinus1 : {2, 8, 15, -1}) {
        std::vector<unsigned char> line(8, 0);
        EkPrintTask::CopyPixelRun(line.data(), src, 8, 1, bitsMinus1, false);
        EXPECT_EQ(line, std::vector<unsigned char>(8, 0)) << bitsMinus1;
    }
    // The size is a valid 2 bits here and the offset is mid-byte, so only the zero count can be
    // what stops the copy.
    std::vector<unsigned char> line(8, 0);
    EkPrintTask::CopyPixelRun(line.data(), src, 0, 3, 1, false);
    EXPECT_EQ(line, std::vector<unsigned char>(8, 0));
}

// Unlike the ORing in CopyPixelRun, tiling must also clear: zeros in the source replace ones in
// the line. Bits beyond `count * n` keep their old value, which is why the same 12 pixels end in
// 0xBF on ones and 0xB0 on zeros.
TEST(TileBits, CopiesSideBySideSettingAndClearing)
{
    const struct {
        const char* name;
        std::vector<unsigned char> src;
        int count;
        int n;
        std::vector<unsigned char> before;
        std::vector<unsigned char> after;
    } cases[] = {
        // 1011 three times: 1011 1011 | 1011 and the rest untouched.
        {"four pixels thrice on ones", {0xB0}, 4, 3, {0xff, 0xff}, {0xBB, 0xBF}},
        {"four pixels thrice on zeros", {0xB0}, 4, 3, {0x00, 0x00}, {0xBB, 0xB0}},
        // 101 three times: 10110110 1, across the byte edge.
        {"three pixels thrice", {0xA0}, 3, 3, {0x00, 0x00}, {0xB6, 0x80}},
        {"one copy is the line itself", {0x5A, 0xC0}, 10, 1, {0xff, 0xff}, {0x5A, 0xFF}},
        {"no copies", {0xff}, 8, 0, {0x12}, {0x12}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> dest = c.before;
        EkPrintTask::TileBits(dest.data(), c.src.data(), c.count, c.n);
        EXPECT_EQ(dest, c.after) << c.name;
    }
}

TEST(PrintTaskSettings, CopiesAndGapsNeverBelowTheirFloor)
{
    EkPrintTask task;
    EXPECT_EQ(task.CopyCountX, 1);
    EXPECT_EQ(task.CopyPaddingXmm, 0.0);
    EXPECT_EQ(task.skipFlag, 0);
    EXPECT_EQ(task.running, 0);
    // Zero and negative counts become 1, so there is at least one copy across.
    const struct {
        int n;
        int expected;
    } across[] = {{0, 1}, {1, 1}, {-5, 1}, {2, 2}, {7, 7}};
    for (const auto& c : across) {
        task.SetCopyCountX(c.n);
        EXPECT_EQ(task.CopyCountX, c.expected) << c.n;
    }
    // Gaps have a floor of 0. Exact comparison of doubles works because accepted values such as
    // 2.5 are expected back unchanged.
    const struct {
        double mm;
        double expected;
    } gaps[] = {{-3, 0}, {0, 0}, {2.5, 2.5}, {-0.01, 0}};
    for (const auto& c : gaps) {
        task.SetCopyPaddingXmm(c.mm);
        task.SetCopyPaddingYmm(c.mm);
        EXPECT_EQ(task.CopyPaddingXmm, c.expected) << c.mm;
        EXPECT_EQ(task.CopyPaddingYmm, c.expected) << c.mm;
    }
    task.SetFile("a.prn", "task-7");
    task.SetCount(4);
    // This setting is read back through `m_flag`.
    task.SetAreaPrint(1);
    task.SetTaskNum(3);
    task.SetFlatbedSerial(2);
    task.SetSkipPrint(1);
    EXPECT_EQ(task.filePath, "a.prn");
    EXPECT_EQ(task.taskId, "task-7");
    EXPECT_EQ(task.count, 4);
    EXPECT_EQ(task.m_flag, 1);
    EXPECT_EQ(task.taskNum, 3);
    EXPECT_EQ(task.flatbedSerial, 2);
    EXPECT_EQ(task.skipFlag, 1);
    EXPECT_NE(task.GetPrintPro(), nullptr);
}

// `oneCopyAtATime` chooses the pair reported: line progress with the full count, or copy progress
// with the copies left. The values in each pair differ, so reading the wrong field fails.
TEST(PrintTaskSettings, ProgressAndRemainingFollowTheMode)
{
    EkPrintTask task;
    task.lineProgress = 40;
    task.copyProgress = 75;
    task.count = 5;
    task.copiesLeft = 2;
    task.oneCopyAtATime = false;
    EXPECT_EQ(task.GetProgress(), 40);
    EXPECT_EQ(task.GetRemainingCount(), 5);
    task.oneCopyAtATime = true;
    EXPECT_EQ(task.GetProgress(), 75);
    EXPECT_EQ(task.GetRemainingCount(), 2);
    task.finishCount = 3;
    // Taking the count also resets it, so a second call gives 0 until more copies finish.
    EXPECT_EQ(task.TakeFinishCount(), 3);
    EXPECT_EQ(task.TakeFinishCount(), 0);
}

// The return value tells whether the configuration is known, not whether it has such channels: 15
// with 5 colours is known yet has neither white nor gloss. With two spare channels, 7/7 gives one
// to each, while 11/6 gives both to white.
TEST(PrintTaskChannels, WhiteAndGlossByConfigurationAndColours)
{
    using V = std::vector<int>;
    const struct {
        int config;
        int colors;
        bool known;
        V white;
        V gloss;
    } cases[] = {
        {7, 8, true, {4, 5}, {6, 7}},  {13, 9, true, {4, 5}, {6, 7}}, {15, 8, true, {4, 5}, {6, 7}},
        {7, 7, true, {4}, {5}},        {13, 6, true, {4}, {5}},       {15, 5, true, {}, {}},
        {11, 6, true, {4, 5}, {}},     {11, 7, true, {4, 5}, {}},     {11, 5, true, {4}, {}},
        {11, 4, true, {}, {}},         {12, 10, true, {8, 9}, {}},    {12, 9, true, {8}, {}},
        {12, 8, true, {}, {}},         {3, 8, false, {}, {}},         {0, 6, false, {}, {}},
    };
    for (const auto& c : cases) {
        // The lists start with junk entries, so the call has to empty them even for an unknown
        // configuration.
        V white = {99};
        V gloss = {98};
        EXPECT_EQ(EkPrintTask::GetWhiteGlossChannels(c.config, c.colors, white, gloss), c.known)
            << c.config << "/" << c.colors;
        EXPECT_EQ(white, c.white) << c.config << "/" << c.colors;
        EXPECT_EQ(gloss, c.gloss) << c.config << "/" << c.colors;
    }
}

TEST(PrintTaskHead, ReadsTheFirst48Bytes)
{
    testsupport::TempFolder folder("printtask-head");
    std::string bytes(60, '\0');
    // Bytes 1 to 60 are all different, so a read from the wrong position cannot match, and the
    // file is longer than the head.
    for (int i = 0; i < 60; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(i + 1);
    testsupport::WriteFile(folder / "job.prn", bytes);
    // One byte short of a full head, so a partial read must count as failure.
    testsupport::WriteFile(folder / "short.prn", bytes.substr(0, 47));

    char head[48] = {};
    ASSERT_TRUE(EkPrintTask::ReadFileHead(folder / "job.prn", head));
    // The length is given explicitly because `head` has no terminating zero.
    EXPECT_EQ(std::string(head, 48), bytes.substr(0, 48));
    EXPECT_FALSE(EkPrintTask::ReadFileHead(folder / "missing.prn", head));
    EXPECT_FALSE(EkPrintTask::ReadFileHead(folder / "short.prn", head));
}
