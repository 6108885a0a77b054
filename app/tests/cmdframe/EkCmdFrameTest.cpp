/*
 * Checks the command-frame code against bytes and counts worked out by hand: building frames,
 * numbering them per channel, judging replies and walking their items, and joining fragments into
 * stored records. Expected frames are little-endian literals, so a change of format shows as a
 * byte difference. Input that may be cut short is copied to a heap block of its exact length, and
 * output buffers carry a fill pattern behind the size the code is told. Tests that expect
 * particular sequence numbers clear their channel first, because the counters outlive a single
 * test.
 */
#include "EkCmdFrame.h"

#include "platform/NamedObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using Bytes = std::vector<std::uint8_t>;

namespace {

const std::uint8_t kAddr[6] = {1, 2, 3, 4, 5, 6};

// A copy on the heap of exactly `n` bytes, so ASan catches any read past it.
std::unique_ptr<std::uint8_t[]> exactCopy(const Bytes& b, std::size_t n)
{
    // n must not exceed b.size(). For n = 0 one byte is allocated, so the code under test gets a
    // real address together with a length of zero.
    std::unique_ptr<std::uint8_t[]> p(new std::uint8_t[n ? n : 1]);
    std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n), p.get());
    return p;
}

} // namespace

TEST(CmdFrame, HeaderAndTwoItemsGoldenBytes)
{
    std::uint8_t buf[CMD_FRAME_SIZE];
    CmdFrameWriter w(buf, sizeof buf);
    ASSERT_TRUE(w.header(19, 2, 0x1234, 0xBEEF, kAddr, 7));
    // The first item is built piece by piece, the second in one call, and both must come out in
    // the same form: key, then a length that counts the four-byte item head. The lengths are 4 + 1
    // + 4 = 9 and 4 + 3 = 7, and the frame's total is 20 + 9 + 7 = 36, or 0x24.
    ASSERT_TRUE(w.beginItem(1));
    w.put8(0xAA);
    w.put32(0x01020304);
    ASSERT_TRUE(w.endItem());
    const std::uint8_t three[] = {0x11, 0x22, 0x33};
    ASSERT_TRUE(w.item(0x0102, three, sizeof three));
    E_CMDStateCode state = E_CMDState_SizeError;
    std::uint32_t len = 0;
    ASSERT_TRUE(w.finish(&state, &len));
    EXPECT_EQ(state, E_CMDState_SizeError); // success leaves the caller's value

    const Bytes expected = {
        0xAB, 0xFF, 0x13, 0x00, 0x14, 0x02, 0x24, 0x00, 0x34, 0x12, 0xEF, 0xBE, 1, 2, 3, 4, 5, 6, 0x07, 0x00,
        0x01, 0x00, 0x09, 0x00, 0xAA, 0x04, 0x03, 0x02, 0x01,
        0x02, 0x01, 0x07, 0x00, 0x11, 0x22, 0x33};
    ASSERT_EQ(len, expected.size());
    EXPECT_EQ(Bytes(buf, buf + len), expected);
}

TEST(CmdFrame, FillCmdHeaderWritesDefaultsAndReturnsFirstItem)
{
    std::uint8_t buf[CMD_HEADER_SIZE];
    // Filled with a value the expected header does not contain, so a byte that FillCmdHeader
    // leaves unwritten shows up.
    std::memset(buf, 0xCC, sizeof buf);
    std::uint8_t* first = nullptr;
    std::uint8_t* next = FillCmdHeader(buf, 0x0164, 3, 1, 0, kAddr, &first);
    EXPECT_EQ(next, buf + 20);
    EXPECT_EQ(first, buf + 20);
    const Bytes expected = {0xAB, 0xFF, 0x64, 0x01, 20, 3, 20, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
    EXPECT_EQ(Bytes(buf, buf + 20), expected);
}

TEST(CmdFrame, TotalLengthIsKeptModulo2048AndReadMasked)
{
    std::uint8_t buf[CMD_HEADER_SIZE];
    FillCmdHeader(buf, 1, 0, 0, 0, kAddr, nullptr);
    AddCmdLength(buf, 2020); // 2040
    AddCmdLength(buf, 20);   // 2060 -> 12
    EXPECT_EQ(plat::loadLe16(buf + 6), 12);

    // Reading must keep the low eleven bits: 0xF814 & 0x07FF = 0x14.
    plat::storeLe16(buf + 6, 0xF814); // top five bits set
    std::uint16_t tag = 0, index = 0, total = 0;
    std::uint8_t headLen = 0, count = 0xFF;
    ASSERT_TRUE(ReadCmdHeader(buf, sizeof buf, &tag, &index, &headLen, &count, &total));
    EXPECT_EQ(total, 0x14);
    EXPECT_EQ(tag, CMDHEAD_TAG);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(headLen, 20);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(ReadCmdHeader(buf, 19, &tag, &index, &headLen, &count, &total));
}

TEST(CmdFrame, FrameLongerThanBufferFailsWithoutWritingPastIt)
{
    const std::size_t size = 40;
    // A 40-byte buffer less the 20-byte header and the 4-byte item head leaves 16: the first
    // payload fits exactly, the second is one byte too long, the third far too long.
    for (std::size_t payload : {16u, 17u, 1500u}) {
        SCOPED_TRACE(payload);
        // The real memory is larger than the size given to the writer, so an overrun would land in
        // the pattern and be seen.
        Bytes backing(2048, 0x5A);
        Bytes data(payload, 0x11);
        CmdFrameWriter w(backing.data(), size);
        ASSERT_TRUE(w.header(1, 1, 1, 0, kAddr));
        // The result is ignored on purpose: a failed item has to be remembered by the writer and
        // reported by finish().
        w.item(9, data.data(), data.size());
        E_CMDStateCode state = E_CMDState_NoError;
        std::uint32_t len = 0;
        const bool fits = 20 + 4 + payload <= size;
        EXPECT_EQ(w.finish(&state, &len), fits);
        EXPECT_EQ(state, fits ? E_CMDState_NoError : E_CMDState_BufferTooSmall);
        EXPECT_TRUE(std::all_of(backing.begin() + size, backing.end(), [](std::uint8_t b) { return b == 0x5A; }));
    }
}

// ---- sequence channels ----------------------------------------------------

TEST(CmdSn, FirstIsOneAndWrapsAfter65535)
{
    const int ch = 201;
    ClearCmdSn(ch);
    EXPECT_EQ(GetNextCmdSn(ch), 1);
    EXPECT_EQ(GetNextCmdSn(ch), 2);
    // Uses up the numbers to 65535. The 16-bit counter then passes through 0, so 0 is also a
    // regular number after a wrap and does not by itself mean a channel out of range.
    for (int i = 3; i <= 65535; ++i)
        GetNextCmdSn(ch);
    EXPECT_EQ(GetNextCmdSn(ch), 0);
    EXPECT_EQ(GetNextCmdSn(ch), 1);
}

TEST(CmdSn, ChannelsAreIndependentAndClearResetsOne)
{
    ClearCmdSn(202);
    ClearCmdSn(203);
    GetNextCmdSn(202);
    GetNextCmdSn(202);
    EXPECT_EQ(GetNextCmdSn(203), 1);
    EXPECT_EQ(GetNextCmdSn(202), 3);
    ClearCmdSn(202);
    EXPECT_EQ(GetNextCmdSn(202), 1);
    EXPECT_EQ(GetNextCmdSn(203), 2);
    // Out of range channels hand out nothing and touch no counter.
    EXPECT_EQ(GetNextCmdSn(255), 0);
    EXPECT_EQ(GetNextCmdSn(-1), 0);
    ClearCmdSn(255);
}

TEST(CmdSn, ThreadsNeverShareANumber)
{
    const int ch = 204;
    ClearCmdSn(ch);
    constexpr int kThreads = 4, kEach = 400;
    // Sized before the threads start, and each thread appends to its own vector, so the results
    // need no lock.
    std::vector<std::vector<std::uint16_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(GetNextCmdSn(ch));
        });
    for (auto& th : threads)
        th.join();
    std::set<std::uint16_t> all;
    for (auto& v : got) {
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
        all.insert(v.begin(), v.end());
    }
    // 1600 different numbers with lowest 1 and highest 1600 leave room for neither a repeat nor a
    // gap. The count stays far below the wrap, which the sorted check also needs.
    EXPECT_EQ(all.size(), std::size_t(kThreads * kEach));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), kThreads * kEach);
}

// The channel's guard is machine-wide: while another process holds
// "cmdsn<channel>", no number is handed out here.
TEST(CmdSn, WaitsForTheChannelMutexHeldByAnotherProcess)
{
    const int ch = 205;
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        plat::NamedMutex m("cmdsn205");
        // The byte goes out after the lock attempt, so once the parent has read 'L' the mutex is
        // known to be held; 'E' reports that locking failed.
        const char c = m.lock() ? 'L' : 'E';
        (void)!write(toParent[1], &c, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        m.unlock();
        // _exit skips the exit handlers and buffered output inherited from the parent, which would
        // otherwise run or be written twice.
        _exit(0);
    }
    // With the parent's write end closed, read() returns 0 if the child dies early instead of
    // blocking for good.
    close(toParent[1]);
    char c = 0;
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    close(toParent[0]);
    ASSERT_EQ(c, 'L');
    const auto t0 = std::chrono::steady_clock::now();
    GetNextCmdSn(ch);
    const auto waited = std::chrono::steady_clock::now() - t0;
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The child holds the mutex for 400 ms, but the clock starts here only after its byte has
    // arrived; the 100 ms of slack covers that delay.
    EXPECT_GE(waited, std::chrono::milliseconds(300));
}

// ---- reply judging --------------------------------------------------------

namespace {

// The defaults describe a reply that passes for index 5 and key 3, so a table row changes just
// what it is about.
struct ReplyShape {
    std::uint16_t tag = CMDHEAD_TAG;
    std::uint16_t index = 5;
    std::uint8_t headLen = 20;
    std::uint8_t count = 1;
    std::uint16_t key = 3;
    std::uint8_t status = 2;
    std::uint16_t result = 0;
    std::uint16_t itemLen = 8;
};

// The item always has eight real bytes; itemLen goes into the length field and does not change
// them. This lets a case claim a length that differs from the data. headLen must be at least 8,
// since the header fields are stored up to byte 7.
Bytes makeReply(const ReplyShape& s)
{
    Bytes b(s.headLen, 0);
    plat::storeLe16(b.data(), s.tag);
    plat::storeLe16(b.data() + 2, s.index);
    b[4] = s.headLen;
    b[5] = s.count;
    // The fourth byte carries the status in its top two bits and the high part of the length below
    // them. The defaults give 03 00 08 80 00 00 77 88.
    const std::uint8_t item[] = {
        static_cast<std::uint8_t>(s.key), static_cast<std::uint8_t>(s.key >> 8),
        static_cast<std::uint8_t>(s.itemLen), static_cast<std::uint8_t>((s.status << 6) | (s.itemLen >> 8)),
        static_cast<std::uint8_t>(s.result), static_cast<std::uint8_t>(s.result >> 8), 0x77, 0x88};
    b.insert(b.end(), item, item + sizeof item);
    plat::storeLe16(b.data() + 6, static_cast<std::uint16_t>(b.size()));
    return b;
}

// A state of E_CMDState_SizeError means the call left the state alone, because the loop below sets
// that value before the check.
struct ReplyCase {
    const char* name;
    ReplyShape shape;
    int cut; // bytes dropped from the end
    bool ok;
    E_CMDStateCode state;
};

} // namespace

TEST(CmdReply, StandardCheckTable)
{
    auto shape = [](auto f) {
        ReplyShape s;
        f(s);
        return s;
    };
    // The default reply has 28 bytes: header 20, item head 4, result 2 and two more. Cutting 2
    // leaves 26, the least that can be judged; cutting 3 splits the result, 5 the item head, and 9
    // the header.
    const ReplyCase cases[] = {
        {"good", {}, 0, true, E_CMDState_SizeError},
        {"wrong tag", shape([](ReplyShape& s) { s.tag = 0xFFAA; }), 0, false, E_CMDState_TagError},
        {"wrong index", shape([](ReplyShape& s) { s.index = 6; }), 0, false, E_CMDState_IndexError},
        {"no item", shape([](ReplyShape& s) { s.count = 0; }), 0, false, E_CMDState_NoReply},
        {"wrong key", shape([](ReplyShape& s) { s.key = 4; }), 0, false, E_CMDState_KeyError},
        {"status 00", shape([](ReplyShape& s) { s.status = 0; }), 0, false, E_CMDState_NoReply},
        {"status 01", shape([](ReplyShape& s) { s.status = 1; }), 0, false, E_CMDState_NoError},
        {"status 11", shape([](ReplyShape& s) { s.status = 3; }), 0, false, E_CMDState_NoError},
        {"result 1", shape([](ReplyShape& s) { s.result = 1; }), 0, false, E_CMDState_NoError},
        {"result 2", shape([](ReplyShape& s) { s.result = 2; }), 0, false, E_CMDState_BoardResult2},
        {"result 6", shape([](ReplyShape& s) { s.result = 6; }), 0, false, E_CMDState_BoardResult6},
        {"result 25", shape([](ReplyShape& s) { s.result = 25; }), 0, false, E_CMDState_BoardResult25},
        {"result 26", shape([](ReplyShape& s) { s.result = 26; }), 0, false, E_CMDState_NoError},
        {"longer header", shape([](ReplyShape& s) { s.headLen = 24; }), 0, true, E_CMDState_SizeError},
        // The item's length field is the board's affair: only bytes that
        // would be read past the reply are refused.
        {"status 01, length field 0", shape([](ReplyShape& s) { s.status = 1; s.itemLen = 0; }), 0, false,
         E_CMDState_NoError},
        {"status 00, length field 0", shape([](ReplyShape& s) { s.status = 0; s.itemLen = 0; }), 0, false,
         E_CMDState_NoReply},
        {"answer, length field 0", shape([](ReplyShape& s) { s.itemLen = 0; }), 0, true, E_CMDState_SizeError},
        {"item tail missing, result arrived", {}, 2, true, E_CMDState_SizeError},
        {"result cut", {}, 3, false, E_CMDState_RecvLengthError},
        {"item head cut, status 01", shape([](ReplyShape& s) { s.status = 1; }), 5, false,
         E_CMDState_RecvLengthError},
        {"header only", {}, 8, false, E_CMDState_RecvLengthError},
        {"short header", {}, 9, false, E_CMDState_RecvLengthError},
        // the tag is wrong but cannot even be read whole
        {"one byte", shape([](ReplyShape& s) { s.tag = 0; }), 27, false, E_CMDState_RecvLengthError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes full = makeReply(c.shape);
        const std::size_t n = full.size() - static_cast<std::size_t>(c.cut);
        auto reply = exactCopy(full, n);
        E_CMDStateCode state = E_CMDState_SizeError;
        CmdReplyItem item;
        // The return value decides, not the state: status 01 and result 1, for instance, are
        // refused with E_CMDState_NoError.
        EXPECT_EQ(CheckCmdReply(&state, reply.get(), n, 5, 3, &item), c.ok);
        EXPECT_EQ(state, c.state) << toString(state);
        if (c.ok) {
            // The item is found through the header's own length byte, so the 24-byte header moves
            // it to offset 24.
            EXPECT_EQ(item.offset, c.shape.headLen);
            EXPECT_EQ(item.length, c.shape.itemLen);
        }
    }
}

// Walking to a later item needs lengths that can be walked; judging the
// first item needs only its head and result.
TEST(CmdReply, ItemLengthsThatCannotBeWalkedStopTheWalkOnly)
{
    // 0 and 3 are shorter than the item head itself, 9 is one more than the eight bytes present,
    // and 0x3FFF is the largest value the 14-bit field can hold.
    for (std::uint16_t itemLen : {0, 3, 9, 0x3FFF}) {
        SCOPED_TRACE(itemLen);
        Bytes r = makeReply({});
        plat::storeLe16(r.data() + 22, static_cast<std::uint16_t>(0x8000 | itemLen));
        EXPECT_FALSE(FindReplyItem(r.data(), r.size(), 0, nullptr));
        E_CMDStateCode state = E_CMDState_SizeError;
        // With -1 the key is not judged: the reply carries key 3 and still passes.
        EXPECT_TRUE(CheckCmdReply(&state, r.data(), r.size(), 5, -1, nullptr));
        EXPECT_EQ(state, E_CMDState_SizeError);
    }
}

TEST(CmdReply, EveryTruncationFailsInsideTheBytesGiven)
{
    const Bytes full = makeReply({});
    for (std::size_t n = 0; n < full.size(); ++n) {
        auto reply = exactCopy(full, n);
        E_CMDStateCode state = E_CMDState_NoError;
        // header, item head and result: 26 bytes
        EXPECT_EQ(CheckCmdReply(&state, reply.get(), n, 5, 3, nullptr), n >= 26) << n;
        // Finding an item needs its full stated length, here 28 bytes in all, so it fails even at
        // 26 and 27, where the check above already succeeds.
        EXPECT_FALSE(FindReplyItem(reply.get(), n, 0, nullptr)) << n;
    }
}

TEST(CmdReply, FindsSecondItem)
{
    Bytes r = makeReply({});
    r[5] = 2;
    // Key 9, length 6, status 0x80 >> 6 = 2. It starts behind the first item, at 20 + 8 = 28.
    const std::uint8_t item2[] = {9, 0, 6, 0x80, 0xAB, 0xCD};
    r.insert(r.end(), item2, item2 + sizeof item2);
    CmdReplyItem it;
    ASSERT_TRUE(FindReplyItem(r.data(), r.size(), 1, &it));
    EXPECT_EQ(it.offset, 28u);
    EXPECT_EQ(it.key, 9);
    EXPECT_EQ(it.status, 2);
    EXPECT_EQ(it.length, 6);
    EXPECT_FALSE(FindReplyItem(r.data(), r.size() - 1, 1, &it));
}

TEST(CmdReply, BoardResultMapping)
{
    for (int code = 1; code <= 40; ++code) {
        E_CMDStateCode expected = E_CMDState_NoError;
        // Three ranges are moved by different amounts: result 3 becomes state 9, 7 becomes 21 and
        // 20 becomes 12. Running to 40 also covers the codes between and behind them, which give
        // E_CMDState_NoError.
        if (code >= 2 && code <= 5)
            expected = static_cast<E_CMDStateCode>(code + 6);
        else if (code == 6 || code == 7)
            expected = static_cast<E_CMDStateCode>(code + 14);
        else if (code >= 20 && code <= 25)
            expected = static_cast<E_CMDStateCode>(code - 8);
        E_CMDStateCode state = E_CMDState_SizeError;
        MapDeviceResult(static_cast<std::uint16_t>(code), &state);
        EXPECT_EQ(state, expected) << code;
    }
    E_CMDStateCode state = E_CMDState_SizeError;
    MapDeviceResult(0xFFFF, &state);
    EXPECT_EQ(state, E_CMDState_NoError);
}

// ---- key lists ------------------------------------------------------------

TEST(CmdKeyList, LimitedListStopsAt721Keys)
{
    CmdKeyList* limited = CreateCmdKeyList(1);
    CmdKeyList* open = CreateCmdKeyList(0);
    for (int i = 0; i < 721; ++i) {
        ASSERT_TRUE(AddCmdKey(i, limited)) << i;
        ASSERT_TRUE(AddCmdKey(i, open));
    }
    // Keys 0 to 720 filled the limited list; the refused key must leave its size at 721, while the
    // open list goes on growing.
    EXPECT_FALSE(AddCmdKey(721, limited));
    EXPECT_TRUE(AddCmdKey(721, open));
    EXPECT_EQ(limited->keys.size(), 721u);
    EXPECT_EQ(open->keys.size(), 722u);
    FreeCmdKeyList(limited);
    FreeCmdKeyList(open);
}

// ---- reassembly -----------------------------------------------------------

namespace {

// A fragment is an 8-byte head (key, offset in the record, length of this piece, length of the
// whole record) followed by the piece. frag(7, 4, 10, {5, 6, 7}) gives 07 00 04 00 03 00 0A 00 05
// 06 07.
Bytes frag(std::uint16_t key, std::uint16_t offset, std::uint16_t total, const Bytes& data)
{
    Bytes f(8);
    plat::storeLe16(f.data(), key);
    plat::storeLe16(f.data() + 2, offset);
    plat::storeLe16(f.data() + 4, static_cast<std::uint16_t>(data.size()));
    plat::storeLe16(f.data() + 6, total);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct Reasm : ::testing::Test {
    Bytes buf = Bytes(256, 0xEE);
    E_CMDStateCode state = E_CMDState_SizeError;

    // A first exchange is announced twice: the area is reset here, and the flag is passed on as
    // well. A later one must leave the buffer as it is, because the record under assembly lives
    // there.
    bool feed(const Bytes& payload, bool first)
    {
        auto p = exactCopy(payload, payload.size());
        if (first)
            ResetCmdReassembly(buf.data(), buf.size());
        return StoreCmdFragments(&state, buf.data(), buf.size(), p.get(), payload.size(), first);
    }
    // The data pointers in the result point into buf, so they show the buffer as it is and should
    // be used before the next feed().
    std::vector<CmdStoredRecord> records()
    {
        std::vector<CmdStoredRecord> r;
        EXPECT_TRUE(ReadCmdStoredRecords(buf.data(), buf.size(), &r));
        return r;
    }
};

} // namespace

TEST_F(Reasm, RecordInThreeExchangesIsStoredOnce)
{
    ASSERT_TRUE(feed(frag(7, 0, 10, {1, 2, 3, 4}), true));
    ASSERT_TRUE(feed(frag(7, 4, 10, {5, 6, 7}), false));
    ASSERT_TRUE(feed(cat({frag(7, 7, 10, {8, 9, 10}), frag(8, 0, 2, {0xA, 0xB})}), false));
    EXPECT_EQ(state, E_CMDState_SizeError);
    // An 8-byte head and 10 data bytes, then 8 and 2. The heads of the two continuations are not
    // stored, only their data.
    EXPECT_EQ(CmdReassemblyCount(buf.data()), 8u + 10 + 8 + 2);
    const auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].key, 7);
    EXPECT_EQ(r[0].offset, 0);
    EXPECT_EQ(r[0].stored, 10);
    EXPECT_EQ(r[0].total, 10);
    EXPECT_EQ(Bytes(r[0].data, r[0].data + 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(r[1].key, 8);
    EXPECT_EQ(Bytes(r[1].data, r[1].data + 2), (Bytes{0xA, 0xB}));
    // the buffer records which record is being assembled and where
    EXPECT_EQ(plat::loadLe16(buf.data() + 4), 8);
    // The position counts from the start of the record area, behind the buffer's own eight bytes:
    // the first record takes 8 + 10 = 18.
    EXPECT_EQ(plat::loadLe16(buf.data() + 6), 18);
}

TEST_F(Reasm, TwoWholeRecordsInOneItem)
{
    ASSERT_TRUE(feed(cat({frag(1, 0, 3, {1, 2, 3}), frag(2, 0, 1, {9})}), true));
    const auto r = records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].key, 1);
    EXPECT_EQ(r[1].key, 2);
    EXPECT_EQ(r[1].data[0], 9);
}

// Bytes 0-10 of a 30-byte record, then 20-30, then the next record: the
// gap is refused, the record stays incomplete with its 10 bytes, and the
// next record cannot land inside it.
TEST_F(Reasm, ContinuationThatSkipsBytesFails)
{
    Bytes data(30);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i + 1);
    const Bytes head(data.begin(), data.begin() + 10);
    const Bytes tail(data.begin() + 20, data.end());
    ASSERT_TRUE(feed(frag(3, 0, 30, head), true));
    state = E_CMDState_NoError;
    EXPECT_FALSE(feed(cat({frag(3, 20, 30, tail), frag(4, 0, 2, {0xA, 0xB})}), false));
    EXPECT_EQ(state, E_CMDState_PacketError);
    // Still 18 bytes: the refusal ends the whole payload, so the complete fragment of key 4 behind
    // the gap is not stored either.
    EXPECT_EQ(CmdReassemblyCount(buf.data()), 8u + 10);
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].key, 3);
    EXPECT_EQ(r[0].stored, 10);
    EXPECT_EQ(r[0].total, 30);
    EXPECT_EQ(Bytes(r[0].data, r[0].data + 10), head);
}

TEST_F(Reasm, FragmentsOutOfOrderFail)
{
    ASSERT_TRUE(feed(frag(3, 0, 6, {1, 2}), true));
    state = E_CMDState_NoError;
    // The piece would end exactly at the record's length of 6, so the missing bytes 2 and 3 are
    // what gets it refused.
    EXPECT_FALSE(feed(frag(3, 4, 6, {5, 6}), false));
    EXPECT_EQ(state, E_CMDState_PacketError);
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].stored, 2);
}

// A continuation is only for the record being assembled: once another
// record has started behind it, a late fragment of the first would have to be
// written into the second.
TEST_F(Reasm, LateFragmentOfAnEarlierRecordFails)
{
    ASSERT_TRUE(feed(cat({frag(3, 0, 6, {1, 2}), frag(4, 0, 2, {7, 8})}), true));
    // Offset and length would complete record 3 exactly; it fails because record 4 is the one
    // being assembled by now.
    EXPECT_FALSE(feed(frag(3, 2, 6, {3, 4, 5, 6}), false));
    EXPECT_EQ(state, E_CMDState_PacketError);
}

TEST_F(Reasm, MiddlePieceOfAnotherKeyFails)
{
    ASSERT_TRUE(feed(frag(3, 0, 6, {1, 2}), true));
    EXPECT_FALSE(feed(frag(4, 2, 6, {3, 4}), false));
    EXPECT_EQ(state, E_CMDState_PacketError);
}

TEST_F(Reasm, RepeatedPieceEndsTheTransferInsteadOfOverfillingTheRecord)
{
    ASSERT_TRUE(feed(frag(3, 0, 6, {1, 2}), true));
    ASSERT_TRUE(feed(frag(3, 2, 6, {3, 4}), false));
    // Four bytes are stored, so the next piece has to start at 4; the repeated offset 2 is refused
    // and the count stays at 4.
    EXPECT_FALSE(feed(frag(3, 2, 6, {3, 4}), false));
    EXPECT_EQ(state, E_CMDState_PacketError);
    EXPECT_EQ(records()[0].stored, 4);
}

TEST_F(Reasm, BadFragmentsFailWithPacketError)
{
    struct Case {
        const char* name;
        Bytes payload;
    } cases[] = {
        {"continuation before any record", frag(3, 2, 6, {1})},
        {"piece past its record", cat({frag(3, 0, 6, {1, 2}), frag(3, 4, 6, {1, 2, 3})})},
        {"first piece longer than record", frag(3, 0, 2, {1, 2, 3})},
        {"record does not fit", frag(3, 0, 300, Bytes(250, 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state = E_CMDState_NoError;
        // Fed as a first exchange, so the area is empty for each case and nothing is left over
        // from the one before. The record that does not fit needs 8 + 8 + 250 = 266 bytes of a
        // 256-byte buffer.
        EXPECT_FALSE(feed(c.payload, true));
        EXPECT_EQ(state, E_CMDState_PacketError);
    }
}

TEST_F(Reasm, NothingIsWrittenPastTheGivenSize)
{
    Bytes backing(128, 0x5A);
    const std::size_t size = 40; // 32 bytes of record area
    ResetCmdReassembly(backing.data(), size);
    // The first record takes 28 of the 32 bytes; the second needs 18 and finds 4.
    const Bytes p = cat({frag(1, 0, 20, Bytes(20, 1)), frag(2, 0, 10, Bytes(10, 2))});
    EXPECT_FALSE(StoreCmdFragments(&state, backing.data(), size, p.data(), p.size(), true));
    EXPECT_EQ(state, E_CMDState_PacketError);
    EXPECT_TRUE(std::all_of(backing.begin() + size, backing.end(), [](std::uint8_t b) { return b == 0x5A; }));
    EXPECT_EQ(CmdReassemblyCount(backing.data()), 28u); // the record that fit stays
}

TEST_F(Reasm, TruncatedPayloadsNeverReadPastTheirEnd)
{
    const Bytes full = cat({frag(1, 0, 3, {1, 2, 3}), frag(2, 0, 4, {4, 5, 6, 7})});
    for (std::size_t n = 1; n < full.size(); ++n) {
        // The first fragment is 8 + 3 = 11 bytes long, so a cut there leaves a complete payload,
        // which is rightly accepted.
        if (n == 11)
            continue; // a clean boundary between the two fragments
        state = E_CMDState_NoError;
        EXPECT_FALSE(feed(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), true)) << n;
        EXPECT_EQ(state, E_CMDState_PacketError) << n;
    }
}

TEST_F(Reasm, FirstExchangeStartsAFreshTransfer)
{
    ASSERT_TRUE(feed(frag(1, 0, 3, {1, 2, 3}), true));
    ASSERT_TRUE(feed(frag(2, 0, 1, {4}), true));
    const auto r = records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].key, 2);
}

// A record longer than the whole area: its fragments are stored in order up
// to the area's end, a fragment reaching past the end is refused whole, and
// nothing is written past the given size.
TEST_F(Reasm, FragmentsOfARecordTooBigForTheAreaStopAtItsEnd)
{
    const std::size_t size = 40; // 32 bytes of record area
    // The 600 bytes behind the area exceed the longest fragment used, 308 bytes with its head, so
    // a stray write would hit the pattern.
    Bytes backing(size + 600, 0x5A);
    ResetCmdReassembly(backing.data(), size);
    auto store = [&](const Bytes& payload, bool first) {
        auto p = exactCopy(payload, payload.size());
        return StoreCmdFragments(&state, backing.data(), size, p.get(), payload.size(), first);
    };
    const std::uint16_t total = 500;
    ASSERT_TRUE(store(frag(9, 0, total, {1, 2}), true));
    // Ends exactly at the area's end: 8-byte head + 24 data bytes.
    ASSERT_TRUE(store(frag(9, 2, total, Bytes(22, 7)), false));

    // The first two start at 24, just where the stored data ends, so they can fail for lack of
    // room alone. The last ends exactly at the record's length of 500 but also skips 466 bytes.
    struct Case {
        const char* name;
        std::uint16_t offset;
        Bytes data;
    } refused[] = {
        {"one byte past the end", 24, {1}},
        {"far past the end", 24, Bytes(300, 3)},
        {"last piece of the record", 490, Bytes(10, 4)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        state = E_CMDState_NoError;
        EXPECT_FALSE(store(frag(9, c.offset, total, c.data), false));
        EXPECT_EQ(state, E_CMDState_PacketError);
    }
    EXPECT_TRUE(std::all_of(backing.begin() + size, backing.end(), [](std::uint8_t b) { return b == 0x5A; }));

    // What was stored before the refusals is as it was.
    EXPECT_EQ(CmdReassemblyCount(backing.data()), 8u + 24);
    std::vector<CmdStoredRecord> r;
    ASSERT_TRUE(ReadCmdStoredRecords(backing.data(), size, &r));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].key, 9);
    EXPECT_EQ(r[0].stored, 24);
    EXPECT_EQ(r[0].total, total);
    // The data starts behind the area's eight bytes and the record's own 8-byte head, at byte 16.
    EXPECT_EQ(Bytes(backing.begin() + 8 + 8, backing.begin() + 8 + 8 + 2), (Bytes{1, 2}));
}

// The walk trusts nothing of what the buffer says: a count or a record
// length that does not lie within the area is refused, and nothing outside
// the buffer is read (the buffer is exactly its size on the heap).
TEST(CmdStoredRecords, CorruptCountsAreRefusedWithoutReadingPastTheBuffer)
{
    const std::size_t size = 40; // 32 bytes of record area
    // A stored record has the same head form as a fragment, so frag() can write the image
    // directly. Bytes 0 to 7 belong to the area, and the count goes into the first four of them.
    Bytes image(size, 0);
    // Two records: key 5 with 4 data bytes, key 6 with 2: 12 + 10 bytes.
    const Bytes records = cat({frag(5, 0, 4, {1, 2, 3, 4}), frag(6, 0, 2, {9, 9})});
    std::copy(records.begin(), records.end(), image.begin() + 8);

    // The count covers heads and data. 12 ends behind the first record, 15 leaves three bytes of
    // the next head, 30 leaves eight zero bytes that read as one empty record, and 32 leaves two
    // more that are no full head. The last two values guard the arithmetic: 0xFFFFFFFF + 8 in 32
    // bits would wrap to 7 and look small.
    struct Case {
        const char* name;
        std::uint32_t count;
        bool ok;
        std::size_t records;
    } cases[] = {
        {"the real count", 22, true, 2},
        {"nothing stored", 0, true, 0},
        {"ends after the first record", 12, true, 1},
        {"cuts the second record's head", 15, false, 0},
        {"cuts the second record's data", 21, false, 0},
        {"the whole area: zeros behind the records are empty heads", 30, true, 3},
        {"the whole area, the last head cut", 32, false, 0},
        {"one byte more than the area", 33, false, 0},
        {"the buffer's size", 40, false, 0},
        {"sign bit", 0x80000000u, false, 0},
        {"all ones", 0xFFFFFFFFu, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = image;
        plat::storeLe32(b.data(), c.count);
        auto p = exactCopy(b, size);
        std::vector<CmdStoredRecord> r;
        EXPECT_EQ(ReadCmdStoredRecords(p.get(), size, &r), c.ok);
        if (c.ok) {
            EXPECT_EQ(r.size(), c.records);
            // An accepted record must also end within the counted bytes, not merely within the
            // buffer.
            for (const CmdStoredRecord& rec : r)
                EXPECT_LE(rec.data + rec.stored, p.get() + 8 + c.count);
        }
    }

    // A record head whose stored length runs past the count.
    Bytes b = image;
    plat::storeLe32(b.data(), 22);
    // Overwrites the stored length of the first record, four bytes into its head. The count of 22
    // is right, so the refusal has to come from checking the record's length against it.
    plat::storeLe16(b.data() + 8 + 4, 0xFFFF);
    auto p = exactCopy(b, size);
    std::vector<CmdStoredRecord> r;
    EXPECT_FALSE(ReadCmdStoredRecords(p.get(), size, &r));
}
