// The earlier build's temperature class against scripted replies: unsigned
// values, the board's counts taken from the targets' head too, and the
// frames of keys 1 to 3 as the current class sends them.

#include "WireCodecTestUtil.h"

#include "wirecodec/Temperature.h"

#include "testsupport/MessageCapture.h"

#include <type_traits>

using namespace wctest;
using namespace wirecodec;

namespace {

// Drives a Temperature object through reads and writes while a FakeBoard answers from a queue and
// keeps the frames sent. A test queues a reply, makes the call that consumes it, then compares the
// last frame with one built by request(). The write test reads first, because the write's frame
// carries the counts from that reply's head.
static_assert(std::is_same<decltype(TemperatureItem::value), std::uint16_t>::value,
              "the earlier item holds an unsigned value");

class EarlierTemperature : public ::testing::Test {
protected:
    void SetUp() override { setTestHeaderValues(); }
    // Built anew for each test; its constructor registers the proxy's send and receive functions
    // and its destructor clears them.
    FakeBoard board;
};

// Six little-endian bytes; the cast wraps a negative value, so -200 becomes 65536 - 200 = 65336,
// sent as 38 FF.
Bytes tempItem(int nozzle, int channel, int value)
{
    return cat({le(nozzle, 2), le(channel, 2), le(std::uint16_t(value), 2)});
}

Bytes head(int nozzles, int channels, int count)
{
    return cat({le(0, 2), le(nozzles, 2), le(channels, 2), le(count, 2)});
}

TEST_F(EarlierTemperature, ValuesAreUnsignedAndTheTargetsHeadSetsTheCounts)
{
    Temperature t;
    // Preset to 7 so that a failed lookup writing to its output would show.
    unsigned v = 7;
    EXPECT_EQ(t.nozzleCount(), 0);
    EXPECT_EQ(t.channelCount(), 0);
    EXPECT_FALSE(t.indexOf(0, 0, v));
    EXPECT_FALSE(t.indexOfDest(0, 0, v));
    EXPECT_EQ(v, 7u);

    testsupport::MessageCapture log;
    board.answer(cat({head(4, 2, 2), tempItem(0, 0, 301), tempItem(1, 0, -200)}));
    ASSERT_TRUE(t.readTemperature(1));
    EXPECT_EQ(board.sent.back(), request(100, 1, {}));
    EXPECT_EQ(t.nozzleCount(), 4);
    EXPECT_EQ(t.channelCount(), 2);
    ASSERT_TRUE(t.indexOf(1, 0, v));
    EXPECT_EQ(v, 65336u) << "0xFF38 read as unsigned, not as -200";
    EXPECT_FALSE(t.indexOf(-1, 0, v));

    board.answer(cat({head(9, 3, 1), tempItem(1, 0, 420)}));
    ASSERT_TRUE(t.readDestTemperature(1));
    EXPECT_EQ(board.sent.back(), request(100, 3, {}));
    EXPECT_EQ(t.nozzleCount(), 9) << "the targets' head sets the counts";
    EXPECT_EQ(t.channelCount(), 3);
    ASSERT_TRUE(t.indexOfDest(1, 0, v));
    EXPECT_EQ(v, 420u);
    EXPECT_EQ(t.items().size(), 2u) << "the current temperatures stay";

    EXPECT_TRUE(log.Has(QtDebugMsg, "nozzle count 4"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "nozzle count 9"));
    EXPECT_FALSE(log.Has(QtDebugMsg, "readDestTemperature")) << "both reads log the same line";

    // A head that does not fit: false, counts and lists unchanged.
    board.answer(Bytes(7, 1));
    // Seven bytes are one short of the eight that head() builds.
    EXPECT_FALSE(t.readDestTemperature(1));
    EXPECT_EQ(t.nozzleCount(), 9);
    ASSERT_TRUE(t.indexOfDest(1, 0, v));
}

TEST_F(EarlierTemperature, TargetsKeepTheLow16BitsAndGoOutAsTheCurrentClassSendsThem)
{
    Temperature t;
    board.answer(head(4, 2, 0));
    ASSERT_TRUE(t.readTemperature(0));

    EXPECT_TRUE(t.setDestValue(2, 1, 0x1FFFFu));
    EXPECT_TRUE(t.setDestValue(0, 0, 350));
    // 0x10190 is cut to 0x0190 (400), replacing the 0xFFFF kept from 0x1FFFF.
    EXPECT_TRUE(t.setDestValue(2, 1, 0x10190u)); // the same cell again: one target
    EXPECT_TRUE(t.setValue(0, 0, 99));
    // Still two: setValue queues no target.
    ASSERT_EQ(t.pendingTargets().size(), 2u);

    board.answer(le(0, 2));
    ASSERT_TRUE(t.writeTemperature(1));
    // Cell (2, 1) stays first, since setting it again keeps its place.
    EXPECT_EQ(board.sent.back(),
              request(100, 2, cat({le(1, 2), le(4, 2), le(2, 2), le(2, 2), tempItem(2, 1, 0x0190), tempItem(0, 0, 350)})));
    // A plain write keeps the targets, which leaves writeTemperatureNew something to empty.
    EXPECT_EQ(t.pendingTargets().size(), 2u);

    board.failSend = true;
    EXPECT_FALSE(t.writeTemperatureNew(0));
    EXPECT_TRUE(t.pendingTargets().empty()) << "emptied whether or not the request succeeds";
}

} // namespace
