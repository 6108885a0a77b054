/*
 * Checks how job parameters move between a JobParamBlock and their byte records, and how the
 * records travel in save frames. Low keys are raw byte slots; keys from 1001 are typed values and
 * tables, sent as rows of indexes and a value. Small helpers build records by hand, unpack them
 * into a zeroed block and pack a block again. The save tests cut the records into fragments, put
 * them together again and unpack the result to compare it with the block they started from.
 */
#include "EkCmdItems.h"
#include "EkJobParams.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

const std::uint8_t kAddr[6] = {1, 2, 3, 4, 5, 6};

// The memset also clears any padding, which the whole-block memcmp calls in the round-trip tests
// depend on.
std::unique_ptr<JobParamBlock> zeroBlock()
{
    auto b = std::make_unique<JobParamBlock>();
    std::memset(b.get(), 0, sizeof(JobParamBlock));
    return b;
}

// One record: a head of four little-endian u16 values (key, offset, bytes held here, total bytes)
// and then the data. Both lengths are the data's size, so this is a whole record; key 15 with 9,
// 8, 7 becomes 0F 00 00 00 03 00 03 00 09 08 07.
struct Rec {
    Bytes b;
    Rec(std::uint16_t key, const Bytes& data, std::uint16_t offset = 0)
    {
        b.resize(8);
        plat::storeLe16(b.data(), key);
        plat::storeLe16(b.data() + 2, offset);
        plat::storeLe16(b.data() + 4, static_cast<std::uint16_t>(data.size()));
        plat::storeLe16(b.data() + 6, static_cast<std::uint16_t>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
    }
};

Bytes records(std::initializer_list<Rec> rs)
{
    Bytes out;
    for (const Rec& r : rs)
        out.insert(out.end(), r.b.begin(), r.b.end());
    return out;
}

void unpack(const Bytes& recs, JobParamBlock* b)
{
    // exact heap copy: a read past the records is caught
    std::unique_ptr<std::uint8_t[]> p(new std::uint8_t[recs.size() + 1]);
    std::memcpy(p.get(), recs.data(), recs.size());
    // Success is expected for malformed and cut records too: the unpacker leaves them out without
    // failing, so a test sees the refusal in the block's fields.
    EXPECT_TRUE(UnpackJobParams(p.get(), static_cast<std::uint32_t>(recs.size()), b));
}

Bytes pack(const JobParamBlock& b, std::vector<std::uint32_t> keys)
{
    CmdKeyList list;
    list.keys = std::move(keys);
    JobParamPackState st;
    Bytes out;
    EXPECT_TRUE(PackJobParams(&out, &st, b, &list));
    EXPECT_EQ(st.count, out.size());
    return out;
}

// A block with every kind of field set, its tables filled inside the
// dimensions it names.
std::unique_ptr<JobParamBlock> sampleBlock()
{
    auto b = zeroBlock();
    b->raw[0].length = 5;
    std::memcpy(b->raw[0].data, "\x01\x02\x03\x04\x05", 5);
    b->raw[5].length = 300; // key 6
    for (int i = 0; i < 300; ++i)
        b->raw[5].data[i] = static_cast<std::uint8_t>(i * 7);
    b->raw[35].length = 2; // key 37
    b->raw[35].data[0] = 0xEE;
    b->p1001.v0 = 0x1234;
    b->p1001.dim1013 = 2;
    b->p1001.v2 = 3;
    b->p1001.v3 = 4;
    b->p1001.v4 = 0x5678;
    b->p1001.v5 = 0x9ABC;
    // The counts in these fields limit which table cells are packed. The loops below fill cells
    // inside those limits; one set beyond them would be missing after the round trip.
    b->p1002 = 3;
    b->p1003[0] = 1;
    b->p1003[1] = 2;
    b->p1004[0] = 9;
    b->p1004[1] = 2;
    b->p1005[0] = 8;
    b->p1005[1] = 3;
    b->p1006 = 2;
    b->p1007 = 2;
    b->p1008 = 0xCAFEBABE;
    std::uint32_t n = 1;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k)
                b->t1009[i][j][k] = n++;
    for (int i = 0; i < 3; ++i) {
        b->t1010[i] = 0x1000 + i;
        b->t1011[i] = 0x2000 + i;
        for (int j = 0; j < 2; ++j) {
            for (int k = 0; k < 2; ++k) {
                b->t1012[i][j][k] = static_cast<std::uint16_t>(n++);
                for (int l = 0; l < 2; ++l)
                    b->t1013[i][j][k][l] = static_cast<std::uint16_t>(n++);
            }
            b->t1014[i][j][0] = static_cast<std::uint16_t>(n++);
            b->t1014[i][j][1] = static_cast<std::uint16_t>(n++);
        }
    }
    std::memcpy(b->p1015, "\x0A\x0B\x0C\x0D\x0E", 5);
    return b;
}

std::vector<std::uint32_t> allKeys()
{
    std::vector<std::uint32_t> keys;
    // 25 has no slot and 15 uses the slot of 6, which leaves 35 raw keys; with the 15 typed ones
    // the list has 50.
    for (std::uint32_t k = 1; k <= 37; ++k)
        if (k != 25 && k != 15)
            keys.push_back(k);
    for (std::uint32_t k = 1001; k <= 1015; ++k)
        keys.push_back(k);
    return keys;
}

} // namespace

TEST(JobParams, RawKeysHaveTheirSlotsAndKey15SharesKey6s)
{
    // Keys up to 24 use slot key - 1, apart from 15; after the gap at 25 it is key - 2, so 37
    // lands in 35.
    EXPECT_EQ(JobRawSlotIndex(1), 0);
    EXPECT_EQ(JobRawSlotIndex(24), 23);
    EXPECT_EQ(JobRawSlotIndex(25), -1);
    EXPECT_EQ(JobRawSlotIndex(26), 24);
    EXPECT_EQ(JobRawSlotIndex(37), 35);
    EXPECT_EQ(JobRawSlotIndex(38), -1);
    EXPECT_EQ(JobRawSlotIndex(15), JobRawSlotIndex(6));

    auto b = zeroBlock();
    unpack(records({Rec(15, {9, 8, 7})}), b.get());
    EXPECT_EQ(b->raw[5].length, 3);
    EXPECT_EQ(b->raw[14].length, 0);
    Bytes as6 = pack(*b, {6});
    Bytes as15 = pack(*b, {15});
    plat::storeLe16(as15.data(), 6);
    EXPECT_EQ(as6, as15);
    EXPECT_EQ(as6, Rec(6, {9, 8, 7}).b);
}

TEST(JobParams, TypedRowsWithIndexZeroSetSingleValues)
{
    auto b = zeroBlock();
    // 1001: w 9, one column of width 1; rows 0, 1 and 0 again
    const Bytes rows = {9, 1, 1,                                          //
                        0, 0x11, 0x11, 1, 2, 3, 0x44, 0x44, 0x55, 0x55,  //
                        1, 0x99, 0x99, 9, 9, 9, 0x99, 0x99, 0x99, 0x99,  //
                        0, 0x22, 0x22, 4, 5, 6, 0x66, 0x66, 0x77, 0x77};
    // A row is one index byte and nine value bytes. The row with index 1 is passed over and the
    // second row with index 0 replaces the first, so v0 ends as 0x2222.
    unpack(records({Rec(1001, rows)}), b.get());
    EXPECT_EQ(b->p1001.v0, 0x2222);
    EXPECT_EQ(b->p1001.dim1013, 4);
    EXPECT_EQ(b->p1001.v2, 5);
    EXPECT_EQ(b->p1001.v3, 6);
    EXPECT_EQ(b->p1001.v4, 0x6666);
    EXPECT_EQ(b->p1001.v5, 0x7777);
}

TEST(JobParams, MalformedTypedRecordsChangeNothing)
{
    struct Case {
        const char* name;
        Bytes data;
    } cases[] = {
        {"no column", {4, 0, 0, 1, 2, 3, 4}},
        {"21 columns", [] {
             Bytes d = {4, 21};
             d.resize(2 + 21 + 25, 1);
             return d;
         }()},
        {"column widths cut", {4, 3, 1}},
        {"value narrower than the field", {2, 1, 1, 0, 0xAA, 0xBB}},
        {"only w", {4}},
        {"row cut short", {4, 1, 1, 0, 1, 2}},
    };
    // 1008 holds a four-byte value. With one index column of width 1 a row needs five bytes; the
    // last case has three. The block starts zeroed, so a zero afterwards means nothing was
    // written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = zeroBlock();
        unpack(records({Rec(1008, c.data)}), b.get());
        EXPECT_EQ(b->p1008, 0u);
    }
}

TEST(JobParams, TableRowsLandAtTheirIndexesAndOutsideRowsAreSkipped)
{
    auto b = zeroBlock();
    // 1009 with two index columns: rows go to [i][j][0]
    unpack(records({Rec(1009, {4, 2, 1, 1, /*row*/ 1, 2, 0x01, 0, 0, 0, /*row*/ 15, 63, 0x02, 0, 0, 0,
                               /*outside*/ 16, 0, 0x03, 0, 0, 0})}),
           b.get());
    // The head 4, 2, 1, 1 means a four-byte value and two index columns of one byte, which makes
    // six bytes a row. Row 15, 63 is the last one inside the table; first index 16 is past its
    // end.
    EXPECT_EQ(b->t1009[1][2][0], 1u);
    EXPECT_EQ(b->t1009[15][63][0], 2u);
    // 1012 [255][64][2]: j = 64 and k = 2 are outside
    unpack(records({Rec(1012, {2, 3, 1, 1, 1, /**/ 254, 63, 1, 0x34, 0x12, /**/ 0, 64, 0, 9, 9, /**/ 0, 0, 2, 9, 9})}),
           b.get());
    EXPECT_EQ(b->t1012[254][63][1], 0x1234);
    EXPECT_EQ(b->t1012[0][0][0], 0);
    EXPECT_EQ(b->t1013[0][0][0][0], 0) << "nothing spilled into the next table";
    // 1014 [64][16]: index 64 is outside
    unpack(records({Rec(1014, {4, 2, 1, 1, 63, 15, 1, 0, 2, 0, /**/ 64, 0, 9, 9, 9, 9})}), b.get());
    EXPECT_EQ(b->t1014[63][15][0], 1);
    EXPECT_EQ(b->t1014[63][15][1], 2);
    EXPECT_EQ(b->p1015[0], 0);
    // 1010 [255]: index 255 is outside (a u8 index reaches it)
    unpack(records({Rec(1010, {4, 1, 1, 255, 7, 7, 7, 7, 254, 5, 0, 0, 0})}), b.get());
    EXPECT_EQ(b->t1010[254], 5u);
    EXPECT_EQ(b->t1011[0], 0u);
    // a wide index column: only its first byte is the index
    unpack(records({Rec(1010, {4, 1, 2, 3, 0xFF, 6, 0, 0, 0})}), b.get());
    // As a u16 the index would be 0xFF03, beyond the 255 entries; its low byte alone is 3.
    EXPECT_EQ(b->t1010[3], 6u);
}

TEST(JobParams, RecordsThatDoNotLieWholeStopTheWalk)
{
    auto b = zeroBlock();
    Bytes recs = records({Rec(1, {1, 2, 3}), Rec(2, {4, 5, 6, 7})});
    recs.pop_back();
    unpack(recs, b.get());
    EXPECT_EQ(b->raw[0].length, 3);
    EXPECT_EQ(b->raw[1].length, 0);
    // a head announcing more data than the count holds
    Bytes big = records({Rec(3, {1})});
    // The total at offset 6 grows while the held length at 4 stays 1, so the total is what decides
    // whether a record lies whole.
    plat::storeLe16(big.data() + 6, 0xFFFF);
    unpack(big, b.get());
    EXPECT_EQ(b->raw[2].length, 0);
}

TEST(JobParams, EncodingFollowsTheDimensions)
{
    auto b = zeroBlock();
    // 1010 with 1002 = 0: w, c and one column width, no row
    EXPECT_EQ(pack(*b, {1010}), Rec(1010, {4, 1, 1}).b);
    // keys without a place give an empty record
    EXPECT_EQ(pack(*b, {25, 0, 500, 1016}), records({Rec(25, {}), Rec(0, {}), Rec(500, {}), Rec(1016, {})}));
    b->p1002 = 2;
    b->t1010[0] = 0x11;
    b->t1010[1] = 0x22;
    EXPECT_EQ(pack(*b, {1010}), Rec(1010, {4, 1, 1, 0, 0x11, 0, 0, 0, 1, 0x22, 0, 0, 0}).b);
    // dimensions beyond the tables stop at the tables
    b->p1002 = 0xFFFF;
    b->p1004[1] = 200;
    b->p1007 = 200;
    b->p1005[1] = 1;
    const Bytes t1009 = pack(*b, {1009});
    // A row is three index bytes and a u32, 7 bytes, behind 5 bytes of w, c and three widths. The
    // two counts of 200 are cut to 16 and 64, giving 5 + 7168 = 7173.
    EXPECT_EQ(plat::loadLe16(t1009.data() + 6), 5 + 16 * 64 * 1 * 7);
    const Bytes t1010 = pack(*b, {1010});
    EXPECT_EQ(plat::loadLe16(t1010.data() + 6), 3 + 255 * 5);
    // a table larger than a record holds stops at whole rows within 65535
    b->p1001.dim1013 = 255;
    b->p1006 = 255;
    const Bytes t1013 = pack(*b, {1013});
    const std::uint16_t len = plat::loadLe16(t1013.data() + 6);
    EXPECT_EQ(t1013.size(), 8u + len);
    // Rows of four indexes and a u16 take 6 bytes behind a 6-byte head. 10921 rows make 65532
    // bytes; one more would make 65538, too much for the u16 length.
    EXPECT_EQ((len - 6) % 6, 0);
    EXPECT_GT(len, 65535 - 6);
}

TEST(JobParams, PackUnpackRoundTrip)
{
    auto b = sampleBlock();
    const Bytes recs = pack(*b, allKeys());
    auto back = zeroBlock();
    unpack(recs, back.get());
    EXPECT_EQ(std::memcmp(b.get(), back.get(), sizeof(JobParamBlock)), 0);
}

// ---- the save transfer --------------------------------------------------------

namespace {

// Sends the block in save frames of `bufSize` bytes and feeds each frame's
// fragments through the reply reassembly, as a board's job-create replies
// would carry them.
struct SaveTransfer {
    explicit SaveTransfer(std::uint32_t size) : bufSize(size) {}

    std::uint32_t bufSize;
    std::vector<Bytes> frames;
    // Holds the rebuilt records behind an 8-byte head, which is why the tests unpack from offset 8
    // and ask CmdReassemblyCount() for the length.
    Bytes reasm = Bytes(1 << 16, 0);

    // Sends frame after frame until complete is set. pack keeps the place in the key list between
    // calls, and cont, counted from 0, tells filler and reassembly which frame is the first; a
    // false return means a call failed or no end came in sight.
    bool run(const JobParamBlock& b, const std::vector<std::uint32_t>& keys)
    {
        CmdKeyList list;
        list.keys = keys;
        JobParamPackState pack;
        bool complete = false;
        for (int cont = 0; !complete; ++cont) {
            if (cont > 10000)
                return false;
            // 16 bytes of 0x5A lie past the size the filler is told, so a write beyond the buffer
            // shows below.
            Bytes frame(bufSize + 16, 0x5A);
            std::uint32_t len = 0;
            E_CMDStateCode state = E_CMDState_NoError;
            if (!CMD_SaveParams_FillSend(&state, &list, &b, frame.data(), bufSize, &pack, cont, 1, 0, kAddr,
                                         &complete, &len))
                return false;
            EXPECT_LE(len, bufSize);
            EXPECT_EQ(Bytes(frame.begin() + bufSize, frame.end()), Bytes(16, 0x5A));
            frame.resize(len);
            EXPECT_EQ(plat::loadLe16(frame.data() + 2), 2);
            EXPECT_EQ(frame[5], 2);
            EXPECT_EQ(plat::loadLe16(frame.data() + 6), len);
            frames.push_back(frame);
            // item 1 (key 1, len 5) then item 2 (key 2) holding the fragments
            const std::uint8_t* item2 = frame.data() + 25;
            EXPECT_EQ(plat::loadLe16(item2), 2);
            // The length is in the low 14 bits and includes the item's own 4-byte head, hence the
            // 4 taken off below.
            const std::uint16_t item2Len = plat::loadLe16(item2 + 2) & 0x3FFF;
            EXPECT_EQ(25u + item2Len, len);
            if (!StoreCmdFragments(&state, reasm.data(), reasm.size(), item2 + 4, item2Len - 4u, cont == 0))
                return false;
        }
        return true;
    }
};

} // namespace

TEST(JobParams, SavedInFragmentsAndReadBackEqual)
{
    auto b = sampleBlock();
    for (std::uint32_t bufSize : {64u, 97u, 200u, 1472u}) {
        SCOPED_TRACE(bufSize);
        SaveTransfer t(bufSize);
        ASSERT_TRUE(t.run(*b, allKeys()));
        // With 64 bytes, 29 go to the frame head, item 1 and item 2's head and 8 to the record
        // head, leaving 27; key 6's 300 bytes alone then need 12 frames.
        if (bufSize < 1472) {
            EXPECT_GT(t.frames.size(), 3u);
        }
        std::vector<CmdStoredRecord> recs;
        ASSERT_TRUE(ReadCmdStoredRecords(t.reasm.data(), t.reasm.size(), &recs));
        ASSERT_EQ(recs.size(), allKeys().size());
        for (const CmdStoredRecord& r : recs)
            EXPECT_EQ(r.stored, r.total) << r.key;
        auto back = zeroBlock();
        EXPECT_TRUE(UnpackJobParams(t.reasm.data() + 8, CmdReassemblyCount(t.reasm.data()), back.get()));
        EXPECT_EQ(std::memcmp(b.get(), back.get(), sizeof(JobParamBlock)), 0);
    }
}

// A record whose rest is exactly room - 8 goes as a partial fragment; the next frame
// opens with an empty fragment of it before the next record.
TEST(JobParams, RestOfExactlyTheRoomIsClosedByAnEmptyFragment)
{
    auto b = zeroBlock();
    const std::uint32_t bufSize = 100; // room 71, so 63 data bytes
    // 29 bytes go before the records: 20 of frame head, 5 of item 1 and 4 of item 2's head. 100 -
    // 29 = 71, and less the 8-byte record head that gives 63.
    b->raw[0].length = 63;
    std::memset(b->raw[0].data, 0x61, 63);
    b->raw[1].length = 2;
    SaveTransfer t(bufSize);
    ASSERT_TRUE(t.run(*b, {1, 2}));
    ASSERT_EQ(t.frames.size(), 2u);
    const Bytes& f1 = t.frames[0];
    ASSERT_EQ(f1.size(), 100u);
    EXPECT_EQ(plat::loadLe16(f1.data() + 29), 1);      // key
    EXPECT_EQ(plat::loadLe16(f1.data() + 29 + 2), 0);  // offset
    EXPECT_EQ(plat::loadLe16(f1.data() + 29 + 4), 63); // n
    EXPECT_EQ(plat::loadLe16(f1.data() + 29 + 6), 63); // total
    const Bytes& f2 = t.frames[1];
    EXPECT_EQ(plat::loadLe16(f2.data() + 29), 1);
    EXPECT_EQ(plat::loadLe16(f2.data() + 29 + 2), 63);
    EXPECT_EQ(plat::loadLe16(f2.data() + 29 + 4), 0);
    // The empty fragment is a bare 8-byte head, so key 2 follows at 29 + 8 = 37.
    EXPECT_EQ(plat::loadLe16(f2.data() + 37), 2);
    auto back = zeroBlock();
    UnpackJobParams(t.reasm.data() + 8, CmdReassemblyCount(t.reasm.data()), back.get());
    EXPECT_EQ(back->raw[0].length, 63);
    EXPECT_EQ(back->raw[1].length, 2);
}

TEST(JobParams, SaveFrameWithoutKeyListIsItem1Only)
{
    Bytes frame(64, 0);
    std::uint32_t len = 0;
    bool complete = false;
    E_CMDStateCode state = E_CMDState_NoError;
    ASSERT_TRUE(CMD_SaveParams_FillSend(&state, nullptr, nullptr, frame.data(), 64, nullptr, 0, 1, 2, kAddr, &complete,
                                        &len));
    // A 20-byte frame head and the 5 bytes of item 1; one byte less of room, 24, is refused at the
    // end.
    EXPECT_EQ(len, 25u);
    EXPECT_EQ(frame[5], 1);
    EXPECT_EQ(Bytes(frame.begin() + 20, frame.begin() + 25), (Bytes{1, 0, 5, 0, 0}));
    // a buffer that cannot hold item 1
    EXPECT_FALSE(CMD_SaveParams_FillSend(&state, nullptr, nullptr, frame.data(), 24, nullptr, 0, 1, 2, kAddr,
                                         &complete, &len));
    EXPECT_EQ(state, E_CMDState_BufferTooSmall);
}
