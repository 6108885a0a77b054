// The ring buffer: counts, wrapping, full and empty, giving bytes back, and
// an outside block.
#include "RingBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Counting(uint32_t n, uint8_t first)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(RingBuffer, NewBufferIsEmptyWithItsCapacity)
{
    auto ring = RingBuffer::Create(10);
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->Capacity(), 10u);
    EXPECT_EQ(ring->Used(), 0u);
    EXPECT_EQ(ring->FreeSpace(), 10u);
    EXPECT_TRUE(ring->IsEmpty());
    EXPECT_FALSE(ring->IsFull());
}

// Each step writes or reads and states the counts afterwards.
struct Step {
    char op;          // 'w' write, 'r' read, 'u' unread, 'c' clear
    uint32_t len;     // asked for
    uint32_t done;    // what the call answers
    uint32_t used;    // Used() afterwards
    uint32_t readPos; // ReadPos() afterwards
    bool full;
};

TEST(RingBuffer, CountsAndPositionsThroughWrapsFullAndEmpty)
{
    // Capacity 10: size 11, so positions run 0..10.
    const Step steps[] = {
        {'w', 7, 7, 7, 0, false},
        {'r', 5, 5, 2, 5, false},
        {'w', 8, 8, 10, 5, true},   // wraps: 6 bytes to the end, 2 at the start
        {'w', 1, 0, 10, 5, true},   // full takes nothing
        {'r', 4, 4, 6, 9, false},
        {'r', 20, 6, 0, 4, false},  // reads across the wrap, no more than held
        {'r', 1, 0, 0, 4, false},   // empty gives nothing
        {'w', 3, 3, 3, 4, false},
        {'u', 2, 2, 5, 2, false},   // the last two bytes read come back
        {'u', 50, 5, 10, 8, true},  // no further back than the free bytes
        {'c', 0, 0, 0, 7, false},
        {'w', 0, 0, 0, 7, false},
    };
    auto ring = RingBuffer::Create(10);
    ASSERT_TRUE(ring);
    uint8_t next = 0;
    std::vector<uint8_t> sink(64);
    int i = 0;
    for (const Step& s : steps) {
        uint32_t done = 0;
        switch (s.op) {
        case 'w': {
            const std::vector<uint8_t> bytes = Counting(s.len, next);
            done = ring->Write(bytes.data(), s.len);
            next = static_cast<uint8_t>(next + done);
            break;
        }
        case 'r': done = ring->Read(sink.data(), s.len); break;
        case 'u': done = ring->Unread(s.len); break;
        case 'c': ring->Clear(); break;
        }
        EXPECT_EQ(done, s.done) << "step " << i;
        EXPECT_EQ(ring->Used(), s.used) << "step " << i;
        EXPECT_EQ(ring->FreeSpace(), 10 - s.used) << "step " << i;
        EXPECT_EQ(ring->ReadPos(), s.readPos) << "step " << i;
        EXPECT_EQ(ring->IsFull(), s.full) << "step " << i;
        EXPECT_EQ(ring->IsEmpty(), s.used == 0) << "step " << i;
        ++i;
    }
}

TEST(RingBuffer, BytesComeOutInOrderAcrossTheWrap)
{
    auto ring = RingBuffer::Create(10);
    ASSERT_TRUE(ring);
    std::vector<uint8_t> out(10);
    const auto first = Counting(7, 0);
    ASSERT_EQ(ring->Write(first.data(), 7), 7u);
    ASSERT_EQ(ring->Read(out.data(), 7), 7u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 7), first);

    const auto second = Counting(9, 100); // lands 4 at the end, 5 at the start
    ASSERT_EQ(ring->Write(second.data(), 9), 9u);
    ASSERT_EQ(ring->Read(out.data(), 4), 4u);
    ASSERT_EQ(ring->Unread(3), 3u);
    std::vector<uint8_t> rest(8);
    ASSERT_EQ(ring->Read(rest.data(), 8), 8u);
    EXPECT_EQ(rest, std::vector<uint8_t>(second.begin() + 1, second.end()));
}

TEST(RingBuffer, AttachedBlockIsUsedInPlace)
{
    std::vector<uint8_t> block(6, 0xee);
    RingBuffer ring;
    EXPECT_EQ(ring.Attach(5, block.data()), 6u);
    EXPECT_EQ(ring.Capacity(), 5u);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ring.Write(bytes, 6), 5u);
    EXPECT_TRUE(ring.IsFull());
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 5), std::vector<uint8_t>(bytes, bytes + 5));
    EXPECT_EQ(block[5], 0xee); // the spare slot is never written while full

    uint8_t out[3];
    EXPECT_EQ(ring.Read(out, 3), 3u);
    EXPECT_EQ(ring.Write(bytes, 3), 3u); // 1 at the end, 2 wrapped to the start
    EXPECT_EQ(block[5], 1);
    EXPECT_EQ(block[0], 2);
    EXPECT_EQ(block[1], 3);

    // Attaching again starts empty.
    EXPECT_EQ(ring.Attach(5, block.data()), 6u);
    EXPECT_TRUE(ring.IsEmpty());
}

// A receive lands in the span after the write position: never past the
// block's end, never onto the spare slot before the read position, and what
// is committed reads back as Write would have stored it.
TEST(RingBuffer, WritableSpanStopsAtTheEndAndBeforeTheReadPosition)
{
    const struct {
        const char* name;
        uint32_t written; // written and read before, to place both positions
        uint32_t held;    // then written and left unread
        uint32_t span;    // the span's length
        uint32_t commit;  // asked to commit
        uint32_t stored;  // what CommitWrite answers
    } cases[] = {
        {"empty at the start: all but the spare slot", 0, 0, 10, 10, 10},
        {"read position at 0: the last slot stays free", 0, 4, 6, 6, 6},
        {"up to the block's end, the rest wraps", 7, 0, 4, 4, 4},
        {"at the end: one slot before the wrap", 10, 0, 1, 1, 1},
        {"write position behind the read position", 9, 5, 5, 3, 3},
        {"full: nothing", 3, 10, 0, 1, 0},
        {"a commit beyond the span stores the span", 7, 2, 2, 9, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ring = RingBuffer::Create(10);
        ASSERT_TRUE(ring);
        std::vector<uint8_t> sink(64);
        const auto before = Counting(c.written, 0);
        ASSERT_EQ(ring->Write(before.data(), c.written), c.written);
        ASSERT_EQ(ring->Read(sink.data(), c.written), c.written);
        const auto held = Counting(c.held, 100);
        ASSERT_EQ(ring->Write(held.data(), c.held), c.held);

        uint32_t len = 99;
        uint8_t* span = ring->WritableSpan(len);
        EXPECT_EQ(len, c.span);
        const uint32_t writePos = ring->WritePos();
        const auto fresh = Counting(len, 200);
        if (len > 0)
            std::copy(fresh.begin(), fresh.end(), span);
        EXPECT_EQ(ring->CommitWrite(c.commit), c.stored);
        EXPECT_EQ(ring->Used(), c.held + c.stored);
        EXPECT_EQ(ring->WritePos(), (writePos + c.stored) % 11);

        std::vector<uint8_t> expected = held;
        expected.insert(expected.end(), fresh.begin(), fresh.begin() + c.stored);
        std::vector<uint8_t> out(expected.size());
        ASSERT_EQ(ring->Read(out.data(), static_cast<uint32_t>(out.size())), out.size());
        EXPECT_EQ(out, expected);
    }
}

TEST(RingBuffer, DestroyedBufferHoldsNothing)
{
    auto ring = RingBuffer::Create(8);
    ASSERT_TRUE(ring);
    const uint8_t bytes[] = {1, 2, 3};
    ring->Write(bytes, 3);
    ring->Destroy();
    EXPECT_EQ(ring->Capacity(), 0u);
    EXPECT_EQ(ring->Used(), 0u);
    EXPECT_EQ(ring->Write(bytes, 3), 0u);
    uint8_t out[3];
    EXPECT_EQ(ring->Read(out, 3), 0u);
}

} // namespace
