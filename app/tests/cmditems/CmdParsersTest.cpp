/*
 * Feeds hand-built board replies to the command reply parsers and checks the return value, the
 * state code and the values handed out. A test usually builds one good reply, derives spoilt
 * variants from it with small helpers that work on copies, and passes them all through runCases.
 * Parsers with differing signatures are wrapped in lambdas of one common form that capture the
 * extra outputs by reference. The table runs write to those outputs too, so value checks come
 * after a further parse of the good reply. The job create tests instead call the parser repeatedly
 * over one reassembly buffer, where the order of calls matters.
 */
#include "CmdTestFrames.h"
#include "EkCmdItems.h"
#include "EkJobParams.h"

#include <gtest/gtest.h>
#include <testsupport/MessageCapture.h>

#include <functional>
#include <memory>

using namespace cmdtest;

namespace {

using Parse = std::function<bool(E_CMDStateCode*, const std::uint8_t*, std::size_t)>;

// One row of a table test. The name goes into the failure trace, and the expected state is ignored
// when ok is true, so a row whose ok is computed can still carry the state for its failing
// variant.
struct ReplyCase {
    const char* name;
    Bytes reply;
    bool ok;
    E_CMDStateCode state; // after a failure; a success leaves the state untouched
};

// Preset before each parse. No failing row names this code as a board result, so a parser that
// fails without storing a state, or stores one on success, is noticed.
constexpr E_CMDStateCode kUntouched = E_CMDState_BoardResult24;

// Runs each row on its own, with a fresh state and a fresh copy of the reply, so rows do not
// depend on each other through either. Outputs captured by the parse wrapper do carry over from
// row to row.
void runCases(const Parse& parse, std::initializer_list<ReplyCase> cases)
{
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The parser reads from a separate copy made with the reply's own size, and is told that
        // same size.
        auto r = exactCopy(c.reply, c.reply.size());
        E_CMDStateCode state = kUntouched;
        EXPECT_EQ(parse(&state, r.get(), c.reply.size()), c.ok);
        // A success must leave the preset value in place; a failure must store the state of the
        // row. The state's text is printed on a mismatch.
        EXPECT_EQ(state, c.ok ? kUntouched : c.state) << toString(state);
    }
}

// Overwrites the little-endian tag word at bytes 0 and 1. The reply is taken by value, so the
// caller's good reply stays intact for the next row; it must hold at least two bytes.
Bytes withTag(Bytes b, std::uint16_t tag)
{
    plat::storeLe16(b.data(), tag);
    return b;
}

// Overwrites the command index at bytes 2 and 3, leaving the items as they are.
Bytes withIndex(Bytes b, std::uint16_t index)
{
    plat::storeLe16(b.data() + 2, index);
    return b;
}

// Changes only the announced number of items, byte 5 of the header. The items themselves stay,
// which is how a row can announce more or fewer than the reply carries.
Bytes withCount(Bytes b, std::uint8_t count)
{
    b[5] = count;
    return b;
}

// Drops the last n bytes without adjusting the count or any length field, so the reply looks like
// one that arrived incomplete. n must not exceed the size, or the unsigned subtraction wraps
// round.
Bytes cut(Bytes b, std::size_t n)
{
    b.resize(b.size() - n);
    return b;
}

// Payload that opens with the board's 16-bit result word, 0 meaning success, followed by any
// further values of the item.
Bytes result(std::uint16_t r, const Bytes& rest = {}) { return Le().u16(r).raw(rest); }

// A reply judged by the standard check: tag, index, count, key, status and
// result, each failing with its own state.
void runStandard(const Parse& parse, std::uint16_t index, std::uint16_t key, bool keyChecked)
{
    // 26 bytes: a 20-byte header, the item's key and status word of two bytes each, then the
    // result word. Board results 2 and 25 map to states of their own, while result 1 fails with
    // NoError. The hand-built word 0x4000 has status 01 in its top two bits and length 0, and must
    // be judged by its status, not its length. In the last row key + 1 is accepted when the parser
    // does not check keys.
    const Bytes good = reply(index, {answer(key, result(0))});
    runCases(parse, {
                        {"good", good, true, kUntouched},
                        {"tag 0xFFAA", withTag(good, 0xFFAA), false, E_CMDState_TagError},
                        {"another index", withIndex(good, static_cast<std::uint16_t>(index + 1)), false,
                         E_CMDState_IndexError},
                        {"no item", withCount(good, 0), false, E_CMDState_NoReply},
                        {"status 00", reply(index, {item(key, result(0), 0)}), false, E_CMDState_NoReply},
                        {"status 01", reply(index, {item(key, result(0), 1)}), false, E_CMDState_NoError},
                        {"status 01, length field 0", reply(index, {Le().u16(key).u16(0x4000).u16(0)}), false,
                         E_CMDState_NoError},
                        {"board result 2", reply(index, {answer(key, result(2))}), false, E_CMDState_BoardResult2},
                        {"board result 25", reply(index, {answer(key, result(25))}), false,
                         E_CMDState_BoardResult25},
                        {"board result 1", reply(index, {answer(key, result(1))}), false, E_CMDState_NoError},
                        {"result cut", cut(good, 1), false, E_CMDState_RecvLengthError},
                        {"header only", withCount(Bytes(good.begin(), good.begin() + 20), 1), false,
                         E_CMDState_RecvLengthError},
                        {"empty", {}, false, E_CMDState_RecvLengthError},
                        {"another key", reply(index, {answer(static_cast<std::uint16_t>(key + 1), result(0))}),
                         !keyChecked, E_CMDState_KeyError},
                    });
}

} // namespace

// ---- replies judged by the standard check ----------------------------------

TEST(CmdParsers, StandardReplies)
{
    // Each row names a parser with the command index and item key it expects. The lambdas fix the
    // movement or control type and put the arguments into the common order. The key does not
    // follow from the type by one rule: car type 4 expects key 5, but Y motor type 3 expects key
    // 3. With keyChecked false the listed key is just a sample, and the next higher key must pass
    // as well.
    struct Case {
        const char* name;
        Parse parse;
        std::uint16_t index;
        std::uint16_t key;
        bool keyChecked;
    } cases[] = {
        {"save params", CMD_SaveParams_AnalysisRecv, 2, 1, false},
        {"swath create result", CMD_SwathCreateResult_AnalysisRecv, 12, 1, false},
        {"spit", CMD_EpSpit_AnalysisRecv, 17, 1, false},
        {"print end", [](auto s, auto r, auto n) { return CMD_PrintCtrl_AnalysisRecv(0, s, r, n); }, 13, 1, false},
        {"print cancel", [](auto s, auto r, auto n) { return CMD_PrintCtrl_AnalysisRecv(1, s, r, n); }, 16, 1, false},
        {"print pause", [](auto s, auto r, auto n) { return CMD_PrintCtrl_AnalysisRecv(2, s, r, n); }, 14, 1, false},
        {"print resume", [](auto s, auto r, auto n) { return CMD_PrintCtrl_AnalysisRecv(3, s, r, n); }, 15, 1, false},
        {"pump start", [](auto s, auto r, auto n) { return CMD_Maintain_AnalysisRecv(s, 0, r, n); }, 23, 1, true},
        {"spit continue", [](auto s, auto r, auto n) { return CMD_Maintain_AnalysisRecv(s, 7, r, n); }, 24, 3, true},
        {"wipe query", [](auto s, auto r, auto n) { return CMD_Maintain_AnalysisRecv(s, 13, r, n); }, 26, 10, true},
        {"cap query", [](auto s, auto r, auto n) { return CMD_Maintain_AnalysisRecv(s, 15, r, n); }, 27, 10, true},
        {"head type save", [](auto s, auto r, auto n) {
             // Saving is mode 1: no data comes back, so the capacity is 0 and the data pointer
             // null. Mode 0, the read, is tested separately and expects key 3 instead of 4.
             int cap = 0;
             return CMD_HeadTypeReadSave_AnalysisRecv(s, r, n, 1, &cap, nullptr);
         }, 40, 4, true},
        {"car left", [](auto s, auto r, auto n) { return CMD_CarMove_AnalysisRecv(s, 0, r, n); }, 18, 1, true},
        {"home", [](auto s, auto r, auto n) { return CMD_CarMove_AnalysisRecv(s, 4, r, n); }, 18, 5, true},
        {"car, other type", [](auto s, auto r, auto n) { return CMD_CarMove_AnalysisRecv(s, 8, r, n); }, 18, 3, false},
        {"Y stop", [](auto s, auto r, auto n) { return CMD_YMotor_AnalysisRecv(s, 3, r, n); }, 19, 3, true},
        {"flatbed reset", [](auto s, auto r, auto n) { return CMD_YMotor_AnalysisRecv(s, 5, r, n); }, 19, 5, false},
        {"store ink-station X", [](auto s, auto r, auto n) { return CMD_SetPosition_AnalysisRecv(s, 5, r, n); }, 20, 6, true},
        {"store carrier start", [](auto s, auto r, auto n) { return CMD_SetPosition_AnalysisRecv(s, 6, r, n); }, 20, 14, false},
        {"cap up", [](auto s, auto r, auto n) { return CMD_CapMove_AnalysisRecv(s, 0, r, n); }, 22, 1, true},
        {"cap to position", [](auto s, auto r, auto n) { return CMD_CapMove_AnalysisRecv(s, 3, r, n); }, 22, 4, true},
        {"Z up", [](auto s, auto r, auto n) { return CMD_ZMotor_AnalysisRecv(s, 1, r, n); }, 31, 1, true},
        {"Z print position", [](auto s, auto r, auto n) { return CMD_ZMotor_AnalysisRecv(s, 5, r, n); }, 31, 5, false},
    };
    // The row name and the case name inside runCases are both on the trace stack, so a failure
    // tells which parser and which reply variant it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runStandard(c.parse, c.index, c.key, c.keyChecked);
    }
}

// Type 0 expects key 1. The state starts as NoError here, so the KeyError seen afterwards must
// have been stored by the call.
TEST(CmdParsers, CapUpReplyWithKey2FailsWithKeyError)
{
    const Bytes r = reply(22, {answer(2, result(0))});
    E_CMDStateCode state = E_CMDState_NoError;
    EXPECT_FALSE(CMD_CapMove_AnalysisRecv(&state, 0, r.data(), r.size()));
    EXPECT_EQ(state, E_CMDState_KeyError);
}

// Type 20 has no expected index or key, so index 77 with key 9 passes. The result word still
// counts: 6 makes the same reply fail with BoardResult6.
TEST(CmdParsers, MaintenanceTypeOutsideTheTableChecksNeitherIndexNorKey)
{
    const Bytes r = reply(77, {answer(9, result(0))});
    E_CMDStateCode state = E_CMDState_NoError;
    EXPECT_TRUE(CMD_Maintain_AnalysisRecv(&state, 20, r.data(), r.size()));
    const Bytes bad = reply(77, {answer(9, result(6))});
    EXPECT_FALSE(CMD_Maintain_AnalysisRecv(&state, 20, bad.data(), bad.size()));
    EXPECT_EQ(state, E_CMDState_BoardResult6);
}

// ---- replies carrying values -------------------------------------------------

TEST(CmdParsers, PositionQueryHandsOutTheValuesInTheBoardsOrder)
{
    // Each value is 0x100 times its position in the item, so a value found in an output tells
    // where it was read from: 0x700 is the seventh, at item offset 28.
    Le values;
    for (std::uint32_t i = 0; i < 9; ++i)
        values.u32(0x100 * (i + 1)); // item offsets 4, 8, ..., 36
    const Bytes good = reply(21, {answer(1, values)});
    std::uint32_t p[9] = {};
    Parse parse = [&p](auto s, auto r, auto n) {
        return CMD_GetPosition_AnalysisRecv(s, r, n, &p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]);
    };
    runCases(parse, {
                        {"good", good, true, kUntouched},
                        {"status 00", reply(21, {item(1, values, 0)}), false, E_CMDState_NoReply},
                        {"last value cut", cut(good, 1), false, E_CMDState_RecvLengthError},
                        {"no item", withCount(good, 0), false, E_CMDState_NoReply},
                    });
    // The table run has already filled p, so it is cleared first; otherwise old values could hide
    // a parse that stores nothing. The null state pointer also shows that a caller may leave the
    // state out.
    std::fill(std::begin(p), std::end(p), 0);
    ASSERT_TRUE(parse(nullptr, good.data(), good.size()));
    // The outputs do not follow the order on the wire. The third, sixth and ninth take the last
    // three values, at offsets 28, 32 and 36, and the other six take offsets 4 to 24 in order.
    const std::uint32_t expected[9] = {0x100, 0x200, 0x700, 0x300, 0x400, 0x800, 0x500, 0x600, 0x900};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(p[i], expected[i]) << i;
    // A failed parse leaves the outputs alone.
    std::fill(std::begin(p), std::end(p), 7);
    // The buffer is complete here but the size passed is one byte short. Had the parser stored
    // values before checking the length of all nine, p[0] would have become 0x100 instead of
    // staying 7.
    ASSERT_FALSE(parse(nullptr, good.data(), good.size() - 1));
    EXPECT_EQ(p[0], 7u);
}

TEST(CmdParsers, FlatbedReadyHandsOutOffset5First)
{
    // Item offsets count from the key, so the payload starts at offset 4. The bytes 0xA4 and 0xA5
    // name their own offsets, which makes a swap of the two outputs visible.
    const Bytes good = reply(4, {answer(11, Le().u8(0xA4).u8(0xA5))});
    std::uint8_t first = 0, second = 0;
    Parse parse = [&](auto s, auto r, auto n) { return CMD_FlatbedReady_AnalysisRecv(s, r, n, &first, &second); };
    runCases(parse, {{"good", good, true, kUntouched},
                     {"second byte missing", cut(good, 1), false, E_CMDState_RecvLengthError},
                     {"status 11", reply(4, {item(11, Le().u8(1).u8(2), 3)}), false, E_CMDState_NoError}});
    ASSERT_TRUE(parse(nullptr, good.data(), good.size()));
    EXPECT_EQ(first, 0xA5);
    EXPECT_EQ(second, 0xA4);
}

TEST(CmdParsers, PrinterStateAndMachineInfoAndValueQuery)
{
    {
        // The same command index 4 as the flatbed reply, told apart by item key 1 instead of 11.
        // The six values differ, so any mix-up between outputs shows.
        const Bytes good = reply(4, {answer(1, Le().u16(2).u16(3).u32(4).u32(5).u32(6).u32(7))});
        std::uint16_t a = 0, b = 0;
        std::uint32_t c = 0, d = 0, e = 0, f = 0;
        Parse parse = [&](auto s, auto r, auto n) { return CMD_PrinterState_AnalysisRecv(s, r, n, &a, &b, &c, &d, &e, &f); };
        runCases(parse, {{"good", good, true, kUntouched}, {"cut", cut(good, 1), false, E_CMDState_RecvLengthError}});
        ASSERT_TRUE(parse(nullptr, good.data(), good.size()));
        EXPECT_EQ((std::vector<std::uint32_t>{a, b, c, d, e, f}), (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7}));
    }
    {
        // The values after each six-byte block spell their own item offset: 0x0A0A sits at 10,
        // 0x0E0E0E0E at 14, 0x1A at 26 and 0x20 at 32. The 0xEE bytes at offsets 27, 29 and 30
        // belong to no output, so an 0xEE in a result means a read from the wrong place.
        const Bytes payload = Le()
                                  .raw({1, 2, 3, 4, 5, 6}).u16(0x0A0A).u16(0x0C0C).u32(0x0E0E0E0E)
                                  .raw({7, 8, 9, 10, 11, 12}).u16(0x1818).u8(0x1A).u8(0xEE).u8(0x1C).u8(0xEE)
                                  .u8(0xEE).u8(0x1F).u8(0x20);
        const Bytes good = reply(3, {answer(1, payload)});
        std::uint8_t b1[6] = {}, b2[6] = {}, v26 = 0, v28 = 0, v31 = 0;
        std::uint16_t v10 = 0, v12 = 0, v24 = 0;
        // v32 is a 32-bit output although only one byte, at offset 32, is on the wire. It is the
        // last byte of the item, so the cut row removes exactly that value.
        std::uint32_t v14 = 0, v32 = 0;
        Parse parse = [&](auto s, auto r, auto n) {
            return CMD_MachineInfo_AnalysisRecv(s, r, n, b1, &v10, &v12, &v14, b2, &v24, &v26, &v28, &v31, &v32);
        };
        runCases(parse, {{"good", good, true, kUntouched}, {"cut", cut(good, 1), false, E_CMDState_RecvLengthError}});
        ASSERT_TRUE(parse(nullptr, good.data(), good.size()));
        EXPECT_EQ(Bytes(b1, b1 + 6), (Bytes{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(Bytes(b2, b2 + 6), (Bytes{7, 8, 9, 10, 11, 12}));
        EXPECT_EQ(v10, 0x0A0A);
        EXPECT_EQ(v12, 0x0C0C);
        EXPECT_EQ(v14, 0x0E0E0E0Eu);
        EXPECT_EQ(v24, 0x1818);
        EXPECT_EQ(v26, 0x1A);
        EXPECT_EQ(v28, 0x1C);
        EXPECT_EQ(v31, 0x1F);
        EXPECT_EQ(v32, 0x20u);
    }
    {
        // Four different bytes, so a wrong byte order or a value read too narrowly changes the
        // result.
        const Bytes good = reply(99, {answer(1, Le().u32(0xDEADBEEF))});
        std::uint32_t v = 0;
        Parse parse = [&](auto s, auto r, auto n) { return CMD_ValueQuery_AnalysisRecv(s, r, n, &v); };
        runCases(parse, {{"good", good, true, kUntouched},
                         {"cut", cut(good, 1), false, E_CMDState_RecvLengthError},
                         {"another index", withIndex(good, 98), false, E_CMDState_IndexError}});
        ASSERT_TRUE(parse(nullptr, good.data(), good.size()));
        EXPECT_EQ(v, 0xDEADBEEFu);
    }
}

TEST(CmdParsers, TailDataRepliesAreBoundedByWhatArrived)
{
    // The output buffer holds a whole frame, the largest reply the parsers accept. Both parsers
    // copy whatever follows the item's key and status word and report the number of bytes through
    // n.
    std::uint8_t data[CMD_FRAME_SIZE];
    std::uint32_t n = 0;
    Parse device = [&](auto s, auto r, auto len) { return CMD_DeviceInfo_AnalysisRecv(s, r, len, data, &n); };
    Parse param = [&](auto s, auto r, auto len) { return CMD_ParamRW_AnalysisRecv(s, r, len, data, &n); };
    const Bytes dev = reply(3, {answer(3, Le().u8(0x61).u8(0x62).u8(0x63))});
    // 20 bytes of header, 4 of key and status word and the filler make exactly CMD_FRAME_SIZE; the
    // byte added next takes the reply one past it, which must be refused before anything is copied
    // into data.
    Bytes oversized = reply(3, {answer(3, Bytes(CMD_FRAME_SIZE - 24, 1))});
    oversized.push_back(0);
    runCases(device, {{"good", dev, true, kUntouched},
                      {"status 00", reply(3, {item(3, {1}, 0)}), false, E_CMDState_NoReply},
                      {"longer than a frame", oversized, false, E_CMDState_RecvLengthError}});
    ASSERT_TRUE(device(nullptr, dev.data(), dev.size()));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(Bytes(data, data + 3), (Bytes{0x61, 0x62, 0x63}));

    // Two payload bytes, so n becomes 2. The row that keeps 23 bytes ends in the middle of the
    // status word at bytes 22 and 23, so there is no complete status to judge.
    const Bytes prm = reply(100, {answer(0x0101, Le().u8(9).u8(8))});
    Bytes prmBig = reply(100, {answer(0x0101, Bytes(CMD_FRAME_SIZE - 24, 1))});
    prmBig.push_back(0);
    runCases(param, {{"good", prm, true, kUntouched},
                     {"status word cut", Bytes(prm.begin(), prm.begin() + 23), false, E_CMDState_RecvLengthError},
                     {"status 01", reply(100, {item(0x0101, {1}, 1)}), false, E_CMDState_NoError},
                     {"longer than a frame", prmBig, false, E_CMDState_RecvLengthError}});
    ASSERT_TRUE(param(nullptr, prm.data(), prm.size()));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(data[0], 9);
}

TEST(CmdParsers, DataBlockReadsByKey)
{
    std::uint16_t v = 0;
    std::uint8_t data[CMD_FRAME_SIZE];
    std::uint32_t n = 0;
    Parse parse = [&](auto s, auto r, auto len) { return CMD_DataBlock_AnalysisRecv(s, r, len, &v, data, &n); };
    // Key 10 carries a 16-bit value and then a run of bytes, whose number goes to n: three here.
    // Key 11 carries the value alone.
    const Bytes key10 = reply(28, {answer(10, Le().u16(0x4321).u8(1).u8(2).u8(3))});
    Bytes longerThanArrived = key10;
    // Bytes 22 and 23 hold the item's status and length word. The top bit keeps the status at
    // answered while the length claims 40, though the whole reply has only 29 bytes, so the copy
    // must not trust the length field.
    plat::storeLe16(longerThanArrived.data() + 22, 0x8000 | 40);
    // Key 12 is the one row that fails with the preset state still in place: the return value
    // alone reports an unknown key, so a caller cannot rely on the state being set.
    runCases(parse, {{"key 10", key10, true, kUntouched},
                     {"key 11", reply(28, {answer(11, Le().u16(0x99))}), true, kUntouched},
                     {"other key fails without a state", reply(28, {answer(12, Le().u16(0x99))}), false, kUntouched},
                     {"key 10 item longer than the reply", longerThanArrived, false, E_CMDState_RecvLengthError},
                     {"key 10 item length 5", reply(28, {Le().u16(10).u16(0x8005).u16(1)}), false,
                      E_CMDState_RecvLengthError},
                     {"key 11 value cut", cut(reply(28, {answer(11, Le().u16(0x99))}), 1), false,
                      E_CMDState_RecvLengthError}});
    // The rows before this one have overwritten v, key 11 with 0x99 for example, so the values are
    // checked after parsing the key 10 reply once more.
    ASSERT_TRUE(parse(nullptr, key10.data(), key10.size()));
    EXPECT_EQ(v, 0x4321);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(Bytes(data, data + 3), (Bytes{1, 2, 3}));
}

TEST(CmdParsers, HeadTypeReadIsBoundedByReplyAndCallerBuffer)
{
    std::uint8_t data[8];
    int n = 0;
    // Builds a parser call for a given buffer capacity. The capacity is captured by value because
    // the returned function outlives this call's parameter; n and data are captured by reference
    // and belong to the test.
    auto readWith = [&](int capacity) {
        return Parse([&, capacity](auto s, auto r, auto len) {
            // n goes in as the capacity and comes out as the number of bytes read, so it has to be
            // set again before each call. Without this, a later row would run with the count left
            // by an earlier one.
            n = capacity;
            return CMD_HeadTypeReadSave_AnalysisRecv(s, r, len, 0, &n, data);
        });
    };
    // The payload is the result word, a 16-bit count and that many bytes. The count is bounded
    // twice: by the bytes that arrived and by the caller's capacity.
    const Bytes good = reply(40, {answer(3, Le().u16(0).u16(4).raw({5, 6, 7, 8}))});
    runCases(readWith(8),
             {{"good", good, true, kUntouched},
              {"announces more than arrived", cut(good, 1), false, E_CMDState_RecvLengthError},
              {"announces 0x1000", reply(40, {answer(3, Le().u16(0).u16(0x1000).raw({5, 6, 7, 8}))}), false,
               E_CMDState_RecvLengthError},
              {"count cut", reply(40, {answer(3, Le().u16(0).u8(4))}), false, E_CMDState_RecvLengthError},
              {"save key to a read", reply(40, {answer(4, Le().u16(0).u16(0))}), false, E_CMDState_KeyError},
              {"board result 3", reply(40, {answer(3, Le().u16(3).u16(0))}), false, E_CMDState_BoardResult3}});
    // The array really has 8 bytes, but the parser is told 3, so a head type of 4 bytes is refused
    // instead of cut short. A capacity of exactly 4 is enough.
    runCases(readWith(3), {{"more than the caller's buffer holds", good, false, E_CMDState_RecvLengthError}});
    runCases(readWith(4), {{"exactly the caller's buffer", good, true, kUntouched}});
    ASSERT_TRUE(readWith(8)(nullptr, good.data(), good.size()));
    EXPECT_EQ(n, 4);
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{5, 6, 7, 8}));
}

// ---- fixed-offset replies ------------------------------------------------------

TEST(CmdParsers, UvLampReadConfig)
{
    std::uint16_t v[5] = {};
    Parse parse = [&](auto s, auto r, auto n) {
        return CMD_UvLamp_ReadConfig_AnalysisRecv(s, r, n, &v[0], &v[1], &v[2], &v[3], &v[4]);
    };
    // The payload is result, block key, key value and block size, then five 16-bit values. The
    // size argument sets only the field; the ten value bytes are always there, so a size of 9
    // tests the field and not the reply's length.
    auto block = [](std::uint16_t res, std::uint16_t key, std::uint16_t keyValue, std::uint16_t size) {
        return reply(1, {answer(2, Le().u16(res).u16(key).u16(keyValue).u16(size).u16(11).u16(22).u16(33).u16(44)
                                       .u16(55))});
    };
    const Bytes good = block(0, 1, 200, 10);
    // Result 3 gives NoError here, not BoardResult3 as in the standard check. The row keeping 31
    // bytes ends inside the size field: 20 header bytes, 4 of item head and 8 of block head would
    // need 32.
    runCases(parse, {{"good", good, true, kUntouched},
                     {"result 3 is not mapped", block(3, 1, 200, 10), false, E_CMDState_NoError},
                     {"another block key", block(0, 2, 200, 10), false, E_CMDState_ParamError},
                     {"another key value", block(0, 1, 201, 10), false, E_CMDState_ParamError},
                     {"block of 9 bytes", block(0, 1, 200, 9), false, E_CMDState_PacketError},
                     {"last value cut", cut(good, 1), false, E_CMDState_RecvLengthError},
                     {"block head cut", Bytes(good.begin(), good.begin() + 31), false, E_CMDState_RecvLengthError},
                     {"tag", withTag(good, 0), false, E_CMDState_TagError}});
    ASSERT_TRUE(parse(nullptr, good.data(), good.size()));
    EXPECT_EQ((std::vector<std::uint16_t>(v, v + 5)), (std::vector<std::uint16_t>{11, 22, 33, 44, 55}));
    testsupport::MessageCapture log;
    const Bytes bad = block(3, 1, 200, 10);
    EXPECT_FALSE(parse(nullptr, bad.data(), bad.size()));
    // Both the key and the key value are wrong, so the message can be checked to print each of
    // them.
    const Bytes wrongKey = block(0, 2, 201, 10);
    EXPECT_FALSE(parse(nullptr, wrongKey.data(), wrongKey.size()));
    const Bytes small = block(0, 1, 200, 9);
    EXPECT_FALSE(parse(nullptr, small.data(), small.size()));
    // The texts are compared literally, down to the missing space before 201 in the next one, so
    // rewording a message in the parser means changing it here as well.
    EXPECT_TRUE(log.Has(QtDebugMsg, "[CMD_UvLamp_ReadConfig_AnalysisRecv] (result != E_StdCmdReply_Success), result: 3"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "[CMD_UvLamp_ReadConfig_AnalysisRecv] (key != 1 || keyValue != "
                                    "E_ParaIndex_NewUVAdj), key: 2, keyValue:201"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "[CMD_UvLamp_ReadConfig_AnalysisRecv] (lastkeysize < 10), lastkeysize: 9"));
}

TEST(CmdParsers, FixedResultReplies)
{
    // Two commands share one set of rows because both read the result word at a fixed place. Index
    // 3 in the index row differs from 2 and from 105, so it is wrong for both.
    for (std::uint16_t index : {std::uint16_t(2), std::uint16_t(105)}) {
        SCOPED_TRACE(index);
        Parse parse = index == 2 ? Parse(CMD_UvLamp_WriteConfig_AnalysisRecv)
                                 : Parse(CMD_InkGroup_SaveColors_AnalysisRecv);
        const Bytes good = reply(index, {answer(2, result(0))});
        runCases(parse, {{"good", good, true, kUntouched},
                         // no item or status check
                         {"status 00 is not looked at", reply(index, {item(2, result(0), 0)}), true, kUntouched},
                         {"result 4 is mapped", reply(index, {answer(2, result(4))}), false, E_CMDState_BoardResult4},
                         {"tag", withTag(good, 0xFFAA), false, E_CMDState_TagError},
                         {"index", withIndex(good, 3), false, E_CMDState_IndexError},
                         {"result cut", cut(good, 1), false, E_CMDState_RecvLengthError}});
    }
    testsupport::MessageCapture log;
    const Bytes r = reply(2, {answer(2, result(4))});
    EXPECT_FALSE(CMD_UvLamp_WriteConfig_AnalysisRecv(nullptr, r.data(), r.size()));
    EXPECT_TRUE(log.Has(QtDebugMsg, "[CMD_UvLamp_WriteConfig_AnalysisRecv] result != E_StdCmdReply_Success, result: 4"));
    // The log prints the tag in decimal: 0xFFAA is 65450.
    const Bytes t = withTag(reply(105, {answer(2, result(0))}), 0xFFAA);
    EXPECT_FALSE(CMD_InkGroup_SaveColors_AnalysisRecv(nullptr, t.data(), t.size()));
    EXPECT_TRUE(log.Has(QtDebugMsg, "[CMD_InkGroup_SaveColors_AnalysisRecv] CmdTag != CMDHEAD_TAG,CmdTag: 65450"));
}

TEST(CmdParsers, RawReplies)
{
    std::vector<std::uint8_t> out = {0xAA};
    // 77 and 1 are the index and the item count the caller expects. The parser compares both with
    // the header and does not interpret the items.
    Parse parse = [&](auto s, auto r, auto n) { return CMD_RawData_AnalysisRecv(s, r, n, 77, 1, &out); };
    const Bytes good = reply(77, {answer(5, {1, 2})});
    runCases(parse, {{"good", good, true, kUntouched},
                     {"bare header", Bytes(good.begin(), good.begin() + 20), true, kUntouched},
                     {"another item count", withCount(good, 2), false, E_CMDState_NoReply},
                     {"another index", withIndex(good, 78), false, E_CMDState_IndexError},
                     {"short header", Bytes(good.begin(), good.begin() + 19), false, E_CMDState_RecvLengthError}});
    testsupport::MessageCapture log;
    // withIndex returns a temporary that lives until the end of the full expression, so its data
    // pointer holds for the call. The size can come from good because changing the index does not
    // change the length.
    EXPECT_FALSE(parse(nullptr, withIndex(good, 78).data(), good.size()));
    EXPECT_TRUE(log.Has(QtCriticalMsg, "CMDIndexError current=77, recv=78"));
    // Put back to the marker because the table run has already replaced the list. A size of 20
    // then covers the header alone, which succeeds although the header announces one item.
    out = {0xAA};
    ASSERT_TRUE(parse(nullptr, good.data(), 20));
    EXPECT_EQ(out, Bytes{0xAA}) << "a bare header leaves the list as it was";
    ASSERT_TRUE(parse(nullptr, good.data(), good.size()));
    // The list takes everything after the 20-byte header, so the item's key and status word come
    // along with its payload.
    EXPECT_EQ(out, Bytes(good.begin() + 20, good.end()));
}

// ---- print start and swath create replies --------------------------------------

namespace {

// The leading bytes spell their item offsets: 0x0504 is stored as 04 05 at offsets 4 and 5,
// followed by 6, 7 and 8. The blocks start at 9 and 26 with different fill values, so an overlap
// or a swap shows.
Bytes key2Payload() // u16, three u8, two 17-byte blocks
{
    return Le().u16(0x0504).u8(6).u8(7).u8(8).fill(17, 0x91).fill(17, 0x92);
}

} // namespace

TEST(CmdParsers, PrintStartReply)
{
    std::uint16_t w = 0;
    std::uint8_t b6 = 0, b7 = 0, b8 = 0, blk1[17] = {}, blk2[17] = {};
    Parse parse = [&](auto s, auto r, auto n) { return CMD_PrintStart_AnalysisRecv(s, r, n, &w, &b6, &b7, &b8, blk1, blk2); };
    // The print start reply is a list of items found by key. Key 7 carries the first result, key 2
    // the values and key 10 a further result; an item with key 9 in between must be stepped over
    // without failing the parse.
    const Bytes good = reply(11, {answer(7, result(0)), answer(9, {1, 2}), answer(2, key2Payload()),
                                  answer(10, result(0))});
    // The rows fix the order of judging: with result 5 in the first item and an unanswered key 2
    // behind it, the state is BoardResult5 and not NoReply. A reply shorter than a header gives
    // PacketError here, where the standard check gives RecvLengthError. Announcing five items with
    // four present fails on length.
    runCases(parse,
             {{"good", good, true, kUntouched},
              {"shorter than a header", Bytes(good.begin(), good.begin() + 19), false, E_CMDState_PacketError},
              {"first result judged first", reply(11, {answer(7, result(5)), item(2, key2Payload(), 0)}), false,
               E_CMDState_BoardResult5},
              {"key 2 without answer", reply(11, {answer(7, result(0)), item(2, key2Payload(), 0)}), false,
               E_CMDState_NoReply},
              {"key 2 status 11", reply(11, {answer(7, result(0)), item(2, key2Payload(), 3)}), false,
               E_CMDState_NoError},
              {"key 10 result", reply(11, {answer(7, result(0)), answer(10, result(21))}), false,
               E_CMDState_BoardResult21},
              {"key 10 without answer", reply(11, {answer(7, result(0)), item(10, result(0), 0)}), false,
               E_CMDState_NoReply},
              {"key 2 values cut", cut(reply(11, {answer(7, result(0)), answer(2, key2Payload())}), 1), false,
               E_CMDState_RecvLengthError},
              {"announced item missing", withCount(good, 5), false, E_CMDState_RecvLengthError}});
    ASSERT_TRUE(parse(nullptr, good.data(), good.size()));
    EXPECT_EQ(w, 0x0504);
    EXPECT_EQ(b6, 6);
    EXPECT_EQ(b7, 7);
    EXPECT_EQ(b8, 8);
    EXPECT_EQ(Bytes(blk1, blk1 + 17), Bytes(17, 0x91));
    EXPECT_EQ(Bytes(blk2, blk2 + 17), Bytes(17, 0x92));

    // The short form accepts even a null reply of size 0, so its success says nothing about what
    // the board answered.
    E_CMDStateCode state = kUntouched;
    EXPECT_TRUE(CMD_PrintStartShort_AnalysisRecv(&state, nullptr, 0));
}

TEST(CmdParsers, SwathCreateReplyJudgesItsResultLast)
{
    std::uint8_t b6 = 0, k6 = 0, k7 = 0, k8 = 0, blk1[17] = {}, blk2[17] = {};
    std::uint32_t v7 = 0;
    std::uint16_t w = 0;
    Parse parse = [&](auto s, auto r, auto n) {
        return CMD_SwathCreate_AnalysisRecv(s, r, n, &b6, &v7, &w, &k6, &k7, &k8, blk1, blk2);
    };
    // The result word fills item offsets 4 and 5, the byte 0x66 sits at 6 and the 32-bit
    // 0x77777777 at 7, again naming their offsets.
    const Bytes first = Le().u16(0).u8(0x66).u32(0x77777777);
    const Bytes firstFailing = Le().u16(3).u8(0x66).u32(0x77777777);
    // Unlike print start, the first item's result is held back until the later items are judged:
    // with 3 in the first item and 22 under key 10 the state is BoardResult22.
    runCases(parse,
             {{"good", reply(12, {answer(1, first), answer(2, key2Payload())}), true, kUntouched},
              {"result 3", reply(12, {answer(1, firstFailing)}), false, E_CMDState_BoardResult3},
              {"a later item fails before the first result",
               reply(12, {answer(1, firstFailing), answer(10, result(22))}), false, E_CMDState_BoardResult22},
              {"first item without answer", reply(12, {item(1, first, 0)}), false, E_CMDState_NoReply},
              {"first values cut", cut(reply(12, {answer(1, first)}), 1), false, E_CMDState_RecvLengthError}});
    // The first two values are handed out before the later checks.
    b6 = 0;
    // Both outputs are cleared because the table run has set them. The parse below fails on key
    // 10, yet both values arrive, so filled outputs are no proof of success.
    v7 = 0;
    const Bytes failing = reply(12, {answer(1, first), answer(10, result(2))});
    EXPECT_FALSE(parse(nullptr, failing.data(), failing.size()));
    EXPECT_EQ(b6, 0x66);
    EXPECT_EQ(v7, 0x77777777u);
}

// ---- job create: a fragmented transfer ---------------------------------------

namespace {

// One piece of a parameter record: record key, offset of this piece within the record, its size
// and the record's total size, then the bytes. Bytes 25 to 39 of a 40-byte record travel as offset
// 25, size 15, total 40.
Bytes fragment(std::uint16_t key, std::uint16_t offset, std::uint16_t total, const Bytes& data)
{
    return Le().u16(key).u16(offset).u16(static_cast<unsigned>(data.size())).u16(total).raw(data);
}

// The first item holds the result, the complete flag, two continuation words and two 32-bit
// values. The fragments follow as a second item with key 2, which is left out when there are none,
// so the item count drops to one.
Bytes jobReply(std::uint16_t res, bool complete, std::uint16_t c1, std::uint16_t c2, const Bytes& fragments)
{
    const Bytes first = Le().u16(res).u16(0).u8(complete ? 1 : 0).u16(c1).u16(c2).u32(0x1111).u32(0x2222);
    if (fragments.empty())
        return reply(10, {answer(1, first)});
    return reply(10, {answer(1, first), answer(2, fragments)});
}

} // namespace

TEST(CmdJobCreate, RecordsSpanningRepliesAreDecodedWhenComplete)
{
    auto block = std::make_unique<JobParamBlock>();
    std::memset(block.get(), 0, sizeof(JobParamBlock));
    Bytes request(CMD_FRAME_SIZE, 0);
    std::uint32_t len = 0;
    ASSERT_TRUE(CMD_JobCreate_FillSend(nullptr, nullptr, request.data(), CMD_FRAME_SIZE, 1, 0, kAddr, 5, 222, &len));
    // The first item of the request, right behind its 20-byte header. The parser writes the
    // continuation words here, so the same request buffer can be sent again for the next part.
    std::uint8_t* item1 = request.data() + 20;
    // Filled with 0xEE, so a parser that relied on a zeroed reassembly buffer would show it in the
    // decoded records. The record bytes, multiples of 3 up to 117, all differ, which exposes any
    // misplaced byte.
    Bytes reasm(32768, 0xEE);
    Bytes raw3(40);
    for (std::size_t i = 0; i < raw3.size(); ++i)
        raw3[i] = static_cast<std::uint8_t>(i * 3);
    // key 1008 is typed: w 4, one index column of width 1, row (0) -> value
    const Bytes typed = Le().u8(4).u8(1).u8(1).u8(0).u32(0xABCDEF01);

    E_CMDStateCode state = kUntouched;
    // Starts as true so that the false seen after the first reply must come from the parser.
    bool complete = true;
    std::uint32_t a = 0, b = 0;
    // The first 25 of 40 bytes, with the complete flag at 0. The argument 0 after the buffer size
    // starts a new transfer; the second call passes 1 to continue in the same buffer.
    const Bytes r1 = jobReply(0, false, 0x1357, 0x2468, fragment(3, 0, 40, Bytes(raw3.begin(), raw3.begin() + 25)));
    ASSERT_TRUE(CMD_JobCreate_AnalysisRecv(&state, block.get(), r1.data(), r1.size(), reasm.data(), reasm.size(), 0,
                                           &complete, item1, &a, &b));
    EXPECT_FALSE(complete);
    EXPECT_EQ(a, 0x1111u);
    EXPECT_EQ(b, 0x2222u);
    EXPECT_EQ(plat::loadLe16(item1 + 13), 0x1357) << "continuation words go into the request";
    EXPECT_EQ(plat::loadLe16(item1 + 15), 0x2468);
    EXPECT_EQ(block->raw[2].length, 0) << "nothing is decoded before the transfer completes";

    // Finishes record 3 and adds the whole of record 1008, so one reply may hold pieces of several
    // records. The words 0x9999 must not reach the request, since no further part will be asked
    // for.
    const Bytes r2 = jobReply(0, true, 0x9999, 0x9999,
                              join({fragment(3, 25, 40, Bytes(raw3.begin() + 25, raw3.end())),
                                    fragment(1008, 0, static_cast<std::uint16_t>(typed.size()), typed)}));
    ASSERT_TRUE(CMD_JobCreate_AnalysisRecv(&state, block.get(), r2.data(), r2.size(), reasm.data(), reasm.size(), 1,
                                           &complete, item1, &a, &b));
    EXPECT_TRUE(complete);
    EXPECT_EQ(plat::loadLe16(item1 + 13), 0x1357) << "a complete reply leaves the request alone";
    EXPECT_EQ(state, kUntouched);
    // Raw records are stored at their key minus one, so record 3 is raw[2]. Its 40 bytes are
    // complete only if both pieces were joined at offset 25.
    ASSERT_EQ(block->raw[2].length, 40);
    EXPECT_EQ(Bytes(block->raw[2].data, block->raw[2].data + 40), raw3);
    EXPECT_EQ(block->p1008, 0xABCDEF01u);
}

TEST(CmdJobCreate, BrokenTransfersFail)
{
    auto block = std::make_unique<JobParamBlock>();
    std::memset(block.get(), 0, sizeof(JobParamBlock));
    Bytes request(CMD_FRAME_SIZE, 0);
    Bytes reasm(4096, 0);
    bool complete = false;
    // Each run gets a fresh state and reply copy but shares the block, the request and the
    // reassembly buffer, so a run with cont 1 continues what the run before it left. The two
    // 32-bit outputs are null, which the parser must accept.
    auto run = [&](const Bytes& r, int cont) {
        E_CMDStateCode state = kUntouched;
        auto copy = exactCopy(r, r.size());
        const bool ok = CMD_JobCreate_AnalysisRecv(&state, block.get(), copy.get(), r.size(), reasm.data(),
                                                   reasm.size(), cont, &complete, request.data() + 20, nullptr, nullptr);
        return std::make_pair(ok, state);
    };
    // a record's continuation that skips bytes
    ASSERT_TRUE(run(jobReply(0, false, 1, 1, fragment(3, 0, 30, Bytes(10, 1))), 0).first);
    // The first piece covered bytes 0 to 9 of 30 and this one starts at 20, leaving 10 to 19
    // unfilled. The transfer is refused and the record is not decoded, even though the reply calls
    // itself complete.
    EXPECT_EQ(run(jobReply(0, true, 1, 1, fragment(3, 20, 30, Bytes(10, 2))), 1),
              std::make_pair(false, E_CMDState_PacketError));
    EXPECT_EQ(block->raw[2].length, 0);
    // the board's result decides last
    EXPECT_EQ(run(jobReply(23, true, 0, 0, fragment(4, 0, 1, {9})), 0), std::make_pair(false, E_CMDState_BoardResult23));
    EXPECT_EQ(block->raw[3].length, 1) << "the records of a complete reply are decoded before the result is judged";
    // a reply too short for the first item's values
    EXPECT_EQ(run(cut(jobReply(0, true, 0, 0, {}), 1), 0), std::make_pair(false, E_CMDState_RecvLengthError));
    // a data item announced but not there
    EXPECT_EQ(run(withCount(jobReply(0, true, 0, 0, {}), 2), 0), std::make_pair(false, E_CMDState_RecvLengthError));
}

TEST(CmdReadParams, ContinuationWordFillsBothHalves)
{
    Bytes request(CMD_FRAME_SIZE, 0);
    std::uint32_t len = 0;
    // Fills the request whose first item the reply then updates; the parser call below is given
    // that item at offset 20.
    ASSERT_TRUE(CMD_ReadParams_FillSend(nullptr, nullptr, 3, request.data(), CMD_FRAME_SIZE, 1, 0, kAddr, &len));
    Bytes reasm(1024, 0);
    bool complete = true;
    std::uint32_t a = 0, b = 0;
    // After the result come the two 32-bit values, then the complete flag and one continuation
    // word, an order that differs from job create. There is no data item, and the block pointer
    // passed below is null; an incomplete reply is accepted like that.
    const Bytes r = reply(1, {answer(1, Le().u16(0).u32(0xA1).u32(0xB2).u8(0).u16(0x4242))});
    E_CMDStateCode state = kUntouched;
    ASSERT_TRUE(CMD_ReadParams_AnalysisRecv(&state, nullptr, r.data(), r.size(), reasm.data(), reasm.size(), 0,
                                            &complete, request.data() + 20, &a, &b));
    EXPECT_FALSE(complete);
    EXPECT_EQ(a, 0xA1u);
    EXPECT_EQ(b, 0xB2u);
    // The single word 0x4242 is written to both places, item offsets 5 and 7, whereas job create
    // stores two separate words at 13 and 15.
    EXPECT_EQ(plat::loadLe16(request.data() + 20 + 5), 0x4242);
    EXPECT_EQ(plat::loadLe16(request.data() + 20 + 7), 0x4242);
    // One byte less cuts the continuation word in half, so the reply must fail on its length.
    EXPECT_FALSE(CMD_ReadParams_AnalysisRecv(&state, nullptr, r.data(), r.size() - 1, reasm.data(), reasm.size(), 0,
                                             &complete, request.data() + 20, &a, &b));
    EXPECT_EQ(state, E_CMDState_RecvLengthError);
}
