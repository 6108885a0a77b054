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

// A message holds its numbers while it is under way and gives them back
// however it ends; a resend takes the previous id with a new sequence.
TEST(LinkSequences, MessageNumbersAreHeldUntilTheMessageEnds)
{
    SequenceAllocator seq;
    CommandIdAllocator ids;
    {
        MessageNumbers noPrevious(seq, ids, true);
        ASSERT_TRUE(noPrevious);
        EXPECT_EQ(noPrevious.commandId(), 1) << "a resend without a previous command takes a fresh id";
    }
    std::uint8_t sequence = 0;
    std::uint16_t id = 0;
    {
        MessageNumbers first(seq, ids, false);
        ASSERT_TRUE(first);
        sequence = first.sequence();
        id = first.commandId();
        EXPECT_NE(id, 1);
        EXPECT_TRUE(seq.inUse(sequence));
        EXPECT_TRUE(ids.inUse(id));
    }
    EXPECT_FALSE(seq.inUse(sequence));
    EXPECT_FALSE(ids.inUse(id));
    EXPECT_EQ(seq.last(), sequence);
    EXPECT_EQ(ids.last(), id);
    {
        MessageNumbers resend(seq, ids, true);
        ASSERT_TRUE(resend);
        EXPECT_EQ(resend.commandId(), id);
        EXPECT_NE(resend.sequence(), sequence);
        EXPECT_TRUE(ids.inUse(id));
    }
    MessageNumbers fresh(seq, ids, false);
    EXPECT_NE(fresh.commandId(), id);
}

// Out of sequences: the id the message took is ended (and becomes the last
// one); out of ids: no sequence is taken at all.
TEST(LinkSequences, MessageNumbersThatRunOutLeaveNothingHeld)
{
    SequenceAllocator fullSequences;
    for (int i = 0; i < 254; ++i)
        ASSERT_NE(fullSequences.take(), 0);
    CommandIdAllocator ids;
    std::uint16_t id = 0;
    {
        MessageNumbers numbers(fullSequences, ids, false);
        EXPECT_FALSE(numbers);
        EXPECT_EQ(numbers.sequence(), 0);
        id = numbers.commandId();
        ASSERT_NE(id, 0);
    }
    EXPECT_FALSE(ids.inUse(id));
    EXPECT_EQ(ids.last(), id);

    CommandIdAllocator fullIds;
    for (int i = 0; i < 32767; ++i)
        ASSERT_NE(fullIds.take(), 0);
    SequenceAllocator seq;
    {
        MessageNumbers numbers(seq, fullIds, false);
        EXPECT_FALSE(numbers);
        EXPECT_EQ(numbers.commandId(), 0);
    }
    EXPECT_EQ(seq.last(), 0);
    EXPECT_EQ(seq.take(), 1) << "a sequence was taken for a message that had no id";
}

} // namespace
