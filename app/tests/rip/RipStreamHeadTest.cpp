// Reading a RIP stream's head from a scripted loopback peer, the geometry a
// stream must have, its copy layout, and its white and gloss channels.
#include "RipStreamHead.h"
#include "RipTestPeer.h"
#include "XTcp.h"
#include "tcpthread.h"

#include "EkParamAccess.h"
#include "EkPrintPro.h"

#include <gtest/gtest.h>

#include <QVariant>

#include <atomic>
#include <climits>
#include <cmath>
#include <future>
#include <string>
#include <vector>

using namespace riptest;

namespace {

// A listening XTcp on a port of the system's choice and one accepted peer.
class LoopbackConnection {
public:
    // A constructor cannot report failure, so any failed step returns early and leaves the rest
    // undone; tests must check Ready() before using the link.
    LoopbackConnection()
    {
        server.CreateSocket();
        if (!server.Bind(0))
            return;
        // Port 0 let the system pick, so the peer has to ask the server for the real port.
        // Connecting before Accept works on a single thread because the system completes the
        // connection from the listen queue.
        if (!peer.Connect(server.LocalPort()))
            return;
        client = server.Accept();
    }
    ~LoopbackConnection()
    {
        client.CloseSocket();
        server.CloseSocket();
    }
    bool Ready() const { return client.sock >= 0; }

    XTcp server;
    XTcp client;
    RipPeer peer;
};

const std::string kPlain = PlainHead(kPrnSignaturePlain, 720, 600, 8, 2, 32, 4);
const std::string kTail = "raster bytes that follow the head";

struct HeadCase {
    const char* name;
    std::string bytes;  // what the peer sends, then it finishes
    int boardId;
    // -1 means no head was read; the test then skips its checks of the bytes, the rest of the
    // stream and InitPattern, so accepted has no effect.
    int headLength;     // what ReadStreamHead answers
    bool accepted;      // what InitPattern makes of the head
    rip::HeadFault fault = rip::HeadFault::None; // why ReadStreamHead read no head
};

std::vector<HeadCase> HeadCases()
{
    std::string fyft = kPlain;
    // Only the four signature bytes change here and in the next variant, so both heads keep the
    // length and fields of kPlain.
    PutLe32(fyft, 0, kPrnSignatureFyft);
    std::string byhx = kPlain;
    byhx.replace(0, 4, "BYHX", 4);
    const std::string qwpz = QwpzHead(720, 600, 8, 2, 32, 4);
    const std::string json = R"({"Repeat":{"Type":1,"VerticalCount":3}})";
    // The largest text that still fits: 52 bytes before it plus 2948 blanks make the 3000 of the
    // table. One blank more must give BadTextLength.
    const std::string longest(kPrnJsonBufferSize - kPrnJsonHeadSize, ' ');
    // A plain head is 48 bytes and the qwpz extension brings it to 100. A JSON head adds a 4-byte
    // text length and the text, so the 39 characters above give 52 + 39 = 91. An unknown signature
    // still reads as 48 bytes, because refusing it is left to InitPattern. The cut cases stop one
    // byte short of 48 and of 100, two bytes into the text length, and eight characters into the
    // text.
    return {
        {"plain", kPlain + kTail, 0, 48, true},
        {"fyft", fyft + kTail, 0, 48, true},
        {"qwpz with its board", qwpz + kTail, kPrnQwpzBoardId, 100, true},
        // Without the board the extension is not read and the head refused.
        {"qwpz without its board", qwpz + kTail, 0, 48, false},
        {"byhx is not a stream head", byhx + kTail, 0, 48, false},
        {"garbage", std::string(48, '\x17') + kTail, 0, 48, false},
        {"json", JsonHead(kPlain, json) + kTail, 0, 52 + int(json.size()), true},
        {"json without text", JsonHead(kPlain, "") + kTail, 0, 52, true},
        {"json filling the head area", JsonHead(kPlain, longest) + kTail, 0, 3000, true},
        {"json one byte beyond the area", JsonHead(kPlain, longest + " ") + kTail, 0, -1, false,
         rip::HeadFault::BadTextLength},
        {"json length far beyond", JsonHead(kPlain, json, 0x7fffffff) + kTail, 0, -1, false,
         rip::HeadFault::BadTextLength},
        {"json length negative", JsonHead(kPlain, json, -1) + kTail, 0, -1, false, rip::HeadFault::BadTextLength},
        {"peer stops inside the header", kPlain.substr(0, 47), 0, -1, false, rip::HeadFault::Cut},
        {"peer stops inside the qwpz extension", qwpz.substr(0, 99), kPrnQwpzBoardId, -1, false,
         rip::HeadFault::Cut},
        {"peer stops inside the json length", JsonHead(kPlain, json).substr(0, 50), 0, -1, false,
         rip::HeadFault::Cut},
        {"peer stops inside the json text", JsonHead(kPlain, json).substr(0, 60), 0, -1, false,
         rip::HeadFault::Cut},
        {"nothing at all", "", 0, -1, false, rip::HeadFault::NoBytes},
    };
}

TEST(RipStreamHead, EveryKindIsReadExactlyAndNoFurther)
{
    for (const HeadCase& c : HeadCases()) {
        SCOPED_TRACE(c.name);
        LoopbackConnection link;
        ASSERT_TRUE(link.Ready());
        ASSERT_TRUE(link.peer.Send(c.bytes));
        // Ending the stream here is what lets the cut cases return at all; otherwise the reader
        // would go on waiting for the missing bytes.
        link.peer.Finish();

        char area[rip::kHeadAreaSize] = {};
        // Starts at a value that no case expects, so the check below also proves that a successful
        // read sets the fault to None.
        rip::HeadFault fault = rip::HeadFault::Stopped;
        const int length = rip::ReadStreamHead(link.client, area, c.boardId, {}, &fault);
        EXPECT_EQ(length, c.headLength);
        EXPECT_EQ(fault, c.fault) << rip::toString(fault);
        if (length < 0)
            continue;
        EXPECT_EQ(std::string(area, static_cast<std::size_t>(length)), c.bytes.substr(0, length));
        // What follows the head is still waiting for the raster reader.
        const int rest = static_cast<int>(c.bytes.size()) - length;
        // Polls because the tail may still be on its way when the head is complete. For the plain
        // case 33 bytes must remain; fewer would mean the reader took raster data along with the
        // head.
        EXPECT_TRUE(WaitFor([&] { return PendingBytes(link.client.sock) == rest; }))
            << PendingBytes(link.client.sock) << " of " << rest;

        // ReadStreamHead gets the board as an argument, but InitPattern has no such parameter, so
        // the id must be in place under this key before the call.
        SetTempParamValue("tmp.board.id", QVariant(c.boardId));
        EkPrintPro pro;
        char json[kPrnJsonBufferSize] = {};
        int jsonSize = 0;
        EXPECT_EQ(pro.InitPattern(area, jsonSize, json), c.accepted);
        // Only streams that open with these four bytes carry a text, so the text is compared for
        // them alone. It starts at byte 52 and fills the rest of the head; an empty one must come
        // back with size 0.
        const bool jsonKind = c.bytes.compare(0, 4, "\x88\x79\x66\x74") == 0;
        if (c.accepted && jsonKind) {
            EXPECT_EQ(std::string(json, static_cast<std::size_t>(jsonSize)), c.bytes.substr(52, length - 52));
        }
    }
    // The parameter outlives this test, so it goes back to 0 for whatever runs next in the same
    // process.
    SetTempParamValue("tmp.board.id", QVariant(0));
}

// TCP may hand a head over in pieces: every piece arrives in a receive of
// its own, and the head still comes out whole.
TEST(RipStreamHead, HeadArrivingInSmallPiecesIsReadWhole)
{
    const std::string json = R"({"Repeat":{"Type":0,"HorizontalCount":2},"Offset":{"XOffset":1.5}})";
    const struct {
        const char* name;
        std::string head;
        int boardId;
        // Bytes per send; 7 splits the 100-byte qwpz head into fourteen full pieces and a last one
        // of 2, so pieces straddle the boundary at byte 48.
        std::size_t piece;
    } cases[] = {
        {"json", JsonHead(kPlain, json), 0, 5},
        {"json one byte at a time", JsonHead(kPlain, json), 0, 1},
        {"qwpz", QwpzHead(720, 600, 8, 2, 32, 4), kPrnQwpzBoardId, 7},
        {"plain", kPlain, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackConnection link;
        ASSERT_TRUE(link.Ready());
        char area[rip::kHeadAreaSize] = {};
        // The reader needs a thread of its own, since this one sends a piece only after the reader
        // has emptied the socket.
        auto reading = std::async(std::launch::async,
                                  [&] { return rip::ReadStreamHead(link.client, area, c.boardId); });
        // The callback holds back the next piece until nothing is pending. Without it the system
        // could join several pieces and the reader would get them in one receive.
        EXPECT_TRUE(link.peer.SendInPieces(c.head, c.piece, [&] {
            return PendingBytes(link.client.sock) == 0;
        }));
        // Waiting with a deadline comes first because get() alone would block without limit on a
        // reader that never finishes.
        ASSERT_EQ(reading.wait_for(kDeadline), std::future_status::ready);
        ASSERT_EQ(reading.get(), static_cast<int>(c.head.size()));
        EXPECT_EQ(std::string(area, c.head.size()), c.head);
    }
}

TEST(RipStreamHead, StopEndsTheWaitForTheRest)
{
    LoopbackConnection link;
    ASSERT_TRUE(link.Ready());
    // 20 of the 48 bytes arrive and the peer stays open, so the reader can neither complete the
    // head nor see the stream end.
    ASSERT_TRUE(link.peer.Send(kPlain.substr(0, 20)));
    std::atomic<bool> stop{false};
    char area[rip::kHeadAreaSize] = {};
    rip::HeadFault fault = rip::HeadFault::None;
    auto reading = std::async(std::launch::async, [&] {
        return rip::ReadStreamHead(link.client, area, 0, [&] { return stop.load(); }, &fault);
    });
    // An empty socket shows that the reader has taken the 20 bytes and still needs 28, so the stop
    // reaches a read already under way.
    ASSERT_TRUE(WaitFor([&] { return PendingBytes(link.client.sock) == 0; }));
    // The receiver shuts the socket down when it stops; the read ends.
    stop = true;
    // The flag has to be set before this call: a reader woken by the shutdown sees a stream that
    // ended early, and only the flag tells Stopped from Cut.
    link.client.Shutdown();
    ASSERT_EQ(reading.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(reading.get(), -1);
    EXPECT_EQ(fault, rip::HeadFault::Stopped) << "a stop is not a head cut short";
}

// ---- geometry and layout ----------------------------------------------------

EkMTPrintJobProperty Job(uint32_t bpl, uint32_t height, uint32_t width, uint16_t colors, uint32_t xdpi = 254,
                         uint32_t ydpi = 254)
{
    // The braces zero every field that is not set below.
    EkMTPrintJobProperty job{};
    job.Signature = kPrnSignaturePlain;
    // The default of 254 dpi gives exactly 10 dots per millimetre (254 / 25.4), which keeps the
    // expected gaps whole numbers.
    job.XDPI = xdpi;
    job.YDPI = ydpi;
    job.BytesPerLine = bpl;
    job.Height = height;
    job.Width = width;
    job.Colors = colors;
    return job;
}

EkPrintJobBaseProperty Base(int repeat, int across, double gapXmm, int down, double gapYmm)
{
    EkPrintJobBaseProperty base;
    base.Repeat = repeat;
    base.HorizontalCount = across;
    base.HorizontalSpacingMM = gapXmm;
    base.VerticalCount = down;
    base.VerticalSpacingMM = gapYmm;
    return base;
}

TEST(RipLayout, GeometryFaultsAreFoundBeforeAnythingStarts)
{
    using F = rip::GeometryFault;
    // The limits are tried from both sides. A line of 100 bytes holds at most 800 one-bit pixels,
    // so 800 passes and 801 fails. 0x40000000 rows in 2 colours make 2^31 lines, one more than an
    // int can hold. 100000 copies of 100000 rows exceed 32 bits. Counts and gaps matter only when
    // Repeat is 1.
    const struct {
        const char* name;
        EkMTPrintJobProperty job;
        EkPrintJobBaseProperty base;
        F fault;
    } cases[] = {
        {"sound", Job(100, 10, 400, 4), Base(0, 1, 0, 1, 0), F::None},
        {"1-bit width fills the line", Job(100, 10, 800, 4), Base(0, 1, 0, 1, 0), F::None},
        {"no colours", Job(100, 10, 400, 0), Base(0, 1, 0, 1, 0), F::NoColors},
        {"no rows", Job(100, 0, 400, 4), Base(0, 1, 0, 1, 0), F::NoLines},
        {"no line", Job(0, 10, 400, 4), Base(0, 1, 0, 1, 0), F::BadLineLength},
        {"line beyond the ring's spare room", Job(rip::kMaxBytesPerLine + 1, 10, 400, 4), Base(0, 1, 0, 1, 0),
         F::BadLineLength},
        {"longest line", Job(rip::kMaxBytesPerLine, 10, 400, 4), Base(0, 1, 0, 1, 0), F::None},
        {"no width", Job(100, 10, 0, 4), Base(0, 1, 0, 1, 0), F::WidthBeyondLine},
        {"more pixels than the line holds", Job(100, 10, 801, 4), Base(0, 1, 0, 1, 0), F::WidthBeyondLine},
        {"line count beyond an int", Job(100, 0x40000000, 400, 2), Base(0, 1, 0, 1, 0), F::TooManyLines},
        {"copies across overflow", Job(rip::kMaxBytesPerLine, 10, 400, 4), Base(1, INT_MAX, 0, 1, 0),
         F::LayoutTooLarge},
        {"copies down overflow", Job(100, 100000, 400, 4), Base(1, 1, 0, 100000, 0), F::LayoutTooLarge},
        {"gap beyond an int", Job(100, 10, 400, 4), Base(1, 2, 1e300, 1, 0), F::LayoutTooLarge},
        {"gap not a number", Job(100, 10, 400, 4), Base(1, 1, 0, 2, std::nan("")), F::None},
        {"huge layout ignored without Repeat 1", Job(100, 100000, 400, 4), Base(0, INT_MAX, 1e300, 100000, 0),
         F::None},
    };
    for (const auto& c : cases) {
        rip::RipLayout layout;
        EXPECT_EQ(rip::PlanLayout(c.job, c.base, layout), c.fault) << c.name;
    }
}

// Two across give 2 * 100 + 3 = 203 bytes a line. At 4 pixels a byte that is 812 pixels, so the
// width counts the padded 12 dots while padX keeps the exact 10. Three down give 3 * 1000 + 2 * 50
// = 3100 rows, with no gap after the last copy, although copyLines is 1050 for one copy with its
// gap.
TEST(RipLayout, CopiesAcrossAndDownWidenTheJob)
{
    const struct {
        const char* name;
        EkMTPrintJobProperty job;
        EkPrintJobBaseProperty base;
        uint32_t lineLength, copyLines, jobHeight, jobWidth;
        int padX, padY;
    } cases[] = {
        // 1 mm at 254 dpi is 10 dots: (10 + 3) / 4 = 3 bytes between copies.
        {"two across", Job(100, 1000, 400, 4), Base(1, 2, 1.0, 1, 0), 203, 1000, 1000, 812, 10, 0},
        {"three down", Job(100, 1000, 400, 4), Base(1, 1, 0, 3, 5.0), 100, 1050, 3100, 400, 0, 50},
        {"negative counts and gaps count as none", Job(100, 1000, 400, 4), Base(1, -4, -2.0, -1, -3.0), 100, 1000,
         1000, 400, 0, 0},
        {"repeat 0 keeps the stream as it is", Job(100, 1000, 400, 4), Base(0, 2, 1.0, 3, 5.0), 100, 1000, 1000,
         400, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rip::RipLayout layout;
        ASSERT_EQ(rip::PlanLayout(c.job, c.base, layout), rip::GeometryFault::None);
        EXPECT_EQ(layout.lineLength, c.lineLength);
        EXPECT_EQ(layout.copyLines, c.copyLines);
        EXPECT_EQ(layout.jobHeight, c.jobHeight);
        EXPECT_EQ(layout.jobWidth, c.jobWidth);
        EXPECT_EQ(layout.padX, c.padX);
        EXPECT_EQ(layout.padY, c.padY);
        // The stream's own line length and height must survive the planning unchanged, next to the
        // widened job values.
        EXPECT_EQ(layout.bytesPerLine, c.job.BytesPerLine);
        EXPECT_EQ(layout.height, c.job.Height);
    }
}

// Channel numbers count from 0. Configurations 7, 11 and 13 place the extra channels from 4 on, 12
// from 8 on. Too few colours for an extra channel still count as known, with empty lists.
TEST(RipChannels, WhiteAndGlossChannelsByConfigurationAndColours)
{
    using V = std::vector<int>;
    const struct {
        int config, colors;
        bool known;
        V white, gloss;
    } cases[] = {
        {7, 5, true, {}, {}},        {7, 6, true, {4}, {5}},       {7, 7, true, {4}, {5}},
        {7, 8, true, {4, 5}, {6, 7}}, {13, 6, true, {4}, {5}},     {13, 10, true, {4, 5}, {6, 7}},
        {11, 4, true, {}, {}},       {11, 5, true, {4}, {}},       {11, 7, true, {4, 5}, {}},
        {12, 8, true, {}, {}},       {12, 9, true, {8}, {}},       {12, 10, true, {8, 9}, {}},
        // Unlike the print task, 15 has no white on this path.
        {15, 8, false, {}, {}},      {0, 8, false, {}, {}},
    };
    for (const auto& c : cases) {
        // Both lists start with a stale entry, so the test fails unless the function clears them,
        // even for a configuration it does not know.
        V white = {99};
        V gloss = {98};
        EXPECT_EQ(GetRipChannelLists(c.config, c.colors, white, gloss), c.known) << c.config << "/" << c.colors;
        EXPECT_EQ(white, c.white) << c.config << "/" << c.colors;
        EXPECT_EQ(gloss, c.gloss) << c.config << "/" << c.colors;
    }
}

} // namespace
