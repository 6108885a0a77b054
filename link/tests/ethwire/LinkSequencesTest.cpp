#include "ethwire/LinkSequences.h"

#include <gtest/gtest.h>

using namespace ethwire;

namespace {

TEST(LinkSequences, ConsecutiveMessagesNeverShareASequence)
{
    SequenceAllocator seq;
    std::uint16_t previous = 0;
    for (int i = 0; i < 3 * 254 + 7; ++i) {
        const std::uint16_t s = seq.take();
        ASSERT_GE(s, kFirstMessageSequence);
        ASSERT_LE(s, kLastMessageSequence);
        ASSERT_NE(s, previous);
        seq.finish(s);
        EXPECT_EQ(seq.last(), s);
        previous = s;
    }
}

TEST(LinkSequences, CyclesThroughTheWholeRangeAndWraps)
{
    SequenceAllocator seq;
    for (std::uint16_t expected = 1; expected <= 254; ++expected) {
        const std::uint16_t s = seq.take();
        ASSERT_EQ(s, expected);
        seq.finish(s);
    }
    EXPECT_EQ(seq.take(), 1);
}

TEST(LinkSequences, SkipsValuesStillInUseAndRunsOut)
{
    SequenceAllocator seq;
    const std::uint16_t held = seq.take();
    ASSERT_EQ(held, 1);
    for (int i = 0; i < 600; ++i) {
        const std::uint16_t s = seq.take();
        ASSERT_NE(s, held);
        ASSERT_NE(s, 0);
        seq.finish(s);
    }
    // With every value held, freeing one is not enough: it is the one just
    // finished, which a fresh message must not reuse.
    SequenceAllocator full;
    for (int i = 0; i < 254; ++i)
        ASSERT_NE(full.take(), 0);
    EXPECT_EQ(full.take(), 0);
    full.finish(100);
    EXPECT_EQ(full.take(), 0);
    full.finish(200);
    EXPECT_EQ(full.take(), 100);
}

TEST(LinkSequences, CommandIdsAndResend)
{
    CommandIdAllocator ids;
    std::uint16_t previous = 0;
    for (int i = 0; i < 32767 + 10; ++i) {
        const std::uint16_t id = ids.take();
        ASSERT_GE(id, kFirstCommandId);
        ASSERT_LE(id, kLastCommandId);
        ASSERT_NE(id, previous);
        ids.finish(id);
        previous = id;
    }
    // A resend takes the previous command's id again.
    const std::uint16_t last = ids.last();
    ids.reserve(last);
    EXPECT_TRUE(ids.inUse(last));
    ids.finish(last);
    EXPECT_FALSE(ids.inUse(last));
    EXPECT_NE(ids.take(), last);
}

} // namespace
