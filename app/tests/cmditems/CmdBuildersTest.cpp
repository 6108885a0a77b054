/*
 * Compares the frames the command builders write with frames put together by hand, byte for byte.
 * Each table row pairs a call, wrapped to one common signature, with the bytes it should produce;
 * the same table is run once with a roomy buffer and once with buffers of the exact size and one
 * byte less. Separate tests cover refused arguments, the two builders that lay out their own
 * bytes, and the long print start and swath create frames. The print start test also depends on
 * job properties set through EkPrintPro before the builder is called.
 */
#include "CmdTestFrames.h"
#include "EkCmdItems.h"
#include "EkPrint/EkPrintPro.h"

#include <gtest/gtest.h>
#include <testsupport/MessageCapture.h>

#include <cstring>
#include <functional>
#include <string>

using namespace cmdtest;

namespace {

using Build = std::function<bool(E_CMDStateCode*, std::uint8_t*, std::uint32_t, std::uint32_t*)>;

// One table row. Both table tests run it, so a row added to goldenFrames() is checked for its
// bytes and for its buffer limit at once.
struct Golden {
    const char* name;
    // Called twice on the same row by the buffer test, so a wrapped call must give the same frame
    // each time and must own whatever it points to.
    Build build;
    // The size matters as well as the bytes: it is the expected length and also the buffer size
    // that must just be enough.
    Bytes expected;
};

// The three masks and the block differ in their first and last bytes, so an expected frame shows
// which of them was sent and that both of its ends arrived. Mask 1 runs from 0x11 to 0x1F, mask 2
// from 0x21 to 0x2F.
const std::uint8_t kMask1[16] = {0x11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x1F};
const std::uint8_t kMask2[16] = {0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2F};
const std::uint8_t kMask3[16] = {0x31, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F};
const std::uint8_t kBlock8[8] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48};

Bytes bytesOf(const std::uint8_t* p, std::size_t n) { return Bytes(p, p + n); }

// Wraps the maintenance builder for one type. The type alone picks the command, the item key and
// the payload: type 0 gives command 23 with mask 1 and the value, type 5 gives command 24 with the
// block and mask 3, type 12 gives command 26 with mask 2 only.
Build maintain(int type)
{
    // The type is captured by value because the wrapper is called long after maintain() has
    // returned. All masks, the block and the value are passed for every type, so a row also proves
    // that the unused ones stay out of the frame.
    return [type](E_CMDStateCode* s, std::uint8_t* f, std::uint32_t n, std::uint32_t* len) {
        return CMD_Maintain_FillSend(s, f, n, kSn, kHeadId, kAddr, type, kMask1, kMask2, kMask3, kBlock8, 0x0A0B,
                                     len);
    };
}

// Builds the table afresh for each test. The expected side uses only the Le, item and frame
// helpers and never a builder, so a mistake in a builder cannot hide in both halves of a row. In
// frame() the arguments are the command, the item count, the items and, where given, the flag
// byte.
std::vector<Golden> goldenFrames()
{
    // Passed to the builder as a bare pointer, so its length must match what the builder copies.
    // The spit row captures it by value, since this local is gone by the time the row is run.
    const Bytes spitBlock = Le().u8(1).fill(15);
    const Bytes block16(16, 0x5C);
    std::vector<Golden> g = {
        {"uv-lamp read config",
         [](auto s, auto f, auto n, auto len) { return CMD_UvLamp_ReadConfig_FillSend(s, f, n, kSn, kHeadId, kAddr, len); },
         frame(1, 1, item(2, Le().u16(200)))},
        {"read params, no key list",
         [](auto s, auto f, auto n, auto len) {
             // A null key list is allowed and leaves only the first item, so the item count is 1.
             // The row below passes a list and expects 2.
             return CMD_ReadParams_FillSend(s, nullptr, 7, f, n, kSn, kHeadId, kAddr, len);
         },
         frame(1, 1, item(1, Le().u8(7).u32(0)))},
        {"read params, keys: only the low 16 bits go",
         [](auto s, auto f, auto n, auto len) {
             CmdKeyList keys;
             // 0x10001 does not fit in 16 bits and is expected as 1, while 1009 fits and is
             // expected unchanged. Both travel in a single item, two bytes per key.
             keys.keys = {0x10001, 1009};
             return CMD_ReadParams_FillSend(s, &keys, 7, f, n, kSn, kHeadId, kAddr, len);
         },
         frame(1, 2, join({item(1, Le().u8(7).u32(0)), item(2, Le().u16(1).u16(1009))}))},
        {"uv-lamp write type 3",
         [](auto s, auto f, auto n, auto len) {
             // The third word of the payload is the byte count of what follows it. Here only the
             // type follows, so it is 2, and none of the five values 11 to 55 is sent.
             return CMD_UvLamp_WriteConfig_FillSend(s, f, n, kSn, kHeadId, kAddr, E_UvLampWrite_3, E_UvLampParam_None,
                                                    11, 22, 33, 44, 55, len);
         },
         frame(2, 1, item(2, Le().u16(1).u16(200).u16(2).u16(3)))},
        {"uv-lamp write type 8 sends the value the index picks",
         [](auto s, auto f, auto n, auto len) {
             // The index counts from 1, so index 3 picks 33 out of 11, 22, 33, 44, 55. Type, index
             // and value are three words, which makes the byte count 6.
             return CMD_UvLamp_WriteConfig_FillSend(s, f, n, kSn, kHeadId, kAddr, E_UvLampWrite_Value,
                                                    E_UvLampParam_3, 11, 22, 33, 44, 55, len);
         },
         frame(2, 1, item(2, Le().u16(1).u16(200).u16(6).u16(8).u16(3).u16(33)))},
        {"uv-lamp write type 9",
         [](auto s, auto f, auto n, auto len) {
             // Type 9 sends all five values and needs no index, so E_UvLampParam_None is accepted
             // here although type 8 refuses it. The type and five values make six words, hence the
             // byte count 12.
             return CMD_UvLamp_WriteConfig_FillSend(s, f, n, kSn, kHeadId, kAddr, E_UvLampWrite_All,
                                                    E_UvLampParam_None, 11, 22, 33, 44, 55, len);
         },
         frame(2, 1, item(2, Le().u16(1).u16(200).u16(12).u16(9).u16(11).u16(22).u16(33).u16(44).u16(55)))},
        {"machine info",
         [](auto s, auto f, auto n, auto len) { return CMD_MachineInfo_FillSend(s, f, n, kSn, kHeadId, kAddr, len); },
         frame(3, 1, item(1, Le().u32(0)))},
        {"selector query, bit 4",
         [](auto s, auto f, auto n, auto len) { return CMD_DeviceInfo_FillSend(s, f, n, kSn, kHeadId, kAddr, 4, len); },
         frame(3, 1, item(3, {}))},
        {"selector query, bit 8",
         [](auto s, auto f, auto n, auto len) {
             // The expression comes to 8: the 0x10 bit is cleared before the call, and the builder
             // sees only the bit that selects item 3 or item 4. A selector with both bits set is
             // refused, as a case further down checks.
             return CMD_DeviceInfo_FillSend(s, f, n, kSn, kHeadId, kAddr, 0x18 & ~0x10u, len);
         },
         frame(3, 1, item(4, {}))},
        {"printer state",
         [](auto s, auto f, auto n, auto len) { return CMD_PrinterState_FillSend(s, f, n, kSn, kHeadId, kAddr, 9, len); },
         frame(4, 1, item(1, Le().u8(9)))},
        {"flatbed ready",
         [](auto s, auto f, auto n, auto len) { return CMD_FlatbedReady_FillSend(s, f, n, kSn, kHeadId, kAddr, 9, len); },
         frame(4, 1, item(11, Le().u8(9)))},
        {"job create",
         [](auto s, auto f, auto n, auto len) {
             // Without a key list the frame ends after the first item, whose last five bytes are
             // zero here and in the row with keys.
             return CMD_JobCreate_FillSend(s, nullptr, f, n, kSn, kHeadId, kAddr, 77, 222, len);
         },
         frame(10, 1, item(1, Le().u32(77).u32(222).u8(0).u32(0)))},
        {"job create with keys",
         [](auto s, auto f, auto n, auto len) {
             CmdKeyList keys;
             keys.keys = {6, 1013};
             return CMD_JobCreate_FillSend(s, &keys, f, n, kSn, kHeadId, kAddr, 77, 222, len);
         },
         frame(10, 2, join({item(1, Le().u32(77).u32(222).u8(0).u32(0)), item(2, Le().u16(6).u16(1013))}))},
        {"print start, short form",
         [](auto s, auto f, auto n, auto len) { return CMD_PrintStartShort_FillSend(s, f, n, kSn, kHeadId, kAddr, len); },
         frame(11, 1, item(4, {}))},
        {"print end",
         [](auto s, auto f, auto n, auto len) {
             // The command number does not follow the order of the types: 0 gives 13, 1 gives 16,
             // 2 gives 14 and 3 gives 15. The byte pattern in the values makes a wrong byte order
             // visible, as 0x01020304 must go out as 04 03 02 01.
             return CMD_PrintCtrl_FillSend(0, s, f, n, kSn, kHeadId, kAddr, 0x01020304, 5, 0x0A0B0C0D, len);
         },
         frame(13, 1, item(1, Le().u32(0x01020304).u8(5).u32(0x0A0B0C0D)))},
        {"print cancel",
         [](auto s, auto f, auto n, auto len) { return CMD_PrintCtrl_FillSend(1, s, f, n, kSn, kHeadId, kAddr, 1, 2, 3, len); },
         frame(16, 1, item(1, Le().u32(1).u8(2).u32(3)))},
        {"print pause",
         [](auto s, auto f, auto n, auto len) { return CMD_PrintCtrl_FillSend(2, s, f, n, kSn, kHeadId, kAddr, 1, 2, 3, len); },
         frame(14, 1, item(1, Le().u32(1).u8(2).u32(3)))},
        {"print resume",
         [](auto s, auto f, auto n, auto len) { return CMD_PrintCtrl_FillSend(3, s, f, n, kSn, kHeadId, kAddr, 1, 2, 3, len); },
         frame(15, 1, item(1, Le().u32(1).u8(2).u32(3)))},
        {"spit parameters",
         [spitBlock](auto s, auto f, auto n, auto len) {
             // The first five numbers take four bytes each and the next six take two, 32 bytes in
             // all, with the 16-byte block behind them. The block must still be alive during the
             // call, which the captured copy ensures.
             return CMD_EpSpit_FillSend(s, f, n, kSn, kHeadId, kAddr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, spitBlock.data(),
                                        len);
         },
         frame(17, 1,
               item(1, Le().u32(1).u32(2).u32(3).u32(4).u32(5).u16(6).u16(7).u16(8).u16(9).u16(10).u16(11).raw(spitBlock)))},
        {"pump start: first mask and value", maintain(0),
         frame(23, 1, item(1, Le().raw(bytesOf(kMask1, 16)).u16(0x0A0B)))},
        {"pump pause", maintain(1), frame(23, 1, item(2, {}))},
        {"pump query", maintain(4), frame(23, 1, item(10, {}))},
        {"spit start: block then third mask", maintain(5),
         frame(24, 1, item(1, Le().raw(bytesOf(kBlock8, 8)).raw(bytesOf(kMask3, 16))))},
        {"spit continue carries the block and mask too", maintain(7),
         frame(24, 1, item(3, Le().raw(bytesOf(kBlock8, 8)).raw(bytesOf(kMask3, 16))))},
        {"auto clean: second mask and value", maintain(10),
         frame(25, 1, item(1, Le().raw(bytesOf(kMask2, 16)).u16(0x0A0B)))},
        {"wipe: second mask", maintain(12), frame(26, 1, item(1, bytesOf(kMask2, 16)))},
        {"cap query", maintain(15), frame(27, 1, item(10, {}))},
        {"maintenance type past the table", maintain(20), frame(23, 1, item(10, {}))},
        {"data block query",
         [](auto s, auto f, auto n, auto len) { return CMD_DataBlock_FillSend(s, f, n, kSn, kHeadId, kAddr, 1, 0x55, len); },
         frame(28, 1, item(10, {}))},
        {"data block write",
         [](auto s, auto f, auto n, auto len) { return CMD_DataBlock_FillSend(s, f, n, kSn, kHeadId, kAddr, 0, 0x55, len); },
         frame(28, 1, item(11, Le().u16(0x55)))},
        {"head type read",
         [](auto s, auto f, auto n, auto len) {
             // A count of 99 is passed on purpose: a read must send an empty item, so neither the
             // count nor the null data pointer may matter.
             int count = 99;
             return CMD_HeadTypeReadSave_FillSend(s, f, n, kSn, kHeadId, kAddr, 0, count, nullptr, len);
         },
         frame(40, 1, item(3, {}))},
        {"head type save",
         [](auto s, auto f, auto n, auto len) {
             // For a save the count goes first as two bytes and then says how many data bytes
             // follow, so it must not exceed the array behind the pointer.
             int count = 3;
             const std::uint8_t data[] = {7, 8, 9};
             return CMD_HeadTypeReadSave_FillSend(s, f, n, kSn, kHeadId, kAddr, 1, count, data, len);
         },
         frame(40, 1, item(4, Le().u16(3).u8(7).u8(8).u8(9)))},
        {"value query",
         [](auto s, auto f, auto n, auto len) {
             return CMD_ValueQuery_FillSend(s, f, n, kSn, kHeadId, kAddr, 0xCAFEF00D, len);
         },
         frame(99, 1, item(1, Le().u32(0xCAFEF00D)))},
        {"ink-group colours: a 3-byte string is skipped but counts its position",
         [](auto s, auto f, auto n, auto len) {
             // The explicit length 4 is needed because the string starts with a zero byte and
             // would otherwise be empty. The expected words come in threes: the group's place, a
             // bit for the byte's place, and a bit for its value. Place is 2 because the skipped
             // "abc" still counts. Byte 0x03 gives 2, 2, 8, byte 0x0F gives 0x8000, and 0x10 lies
             // past 16 bits and gives 0. The twelve words and four bytes before them make the 28.
             return CMD_InkGroup_SaveColors_FillSend(s, f, n, kSn, kHeadId, kAddr, {"abc", std::string("\x00\x03\x0F\x10", 4)},
                                                     len);
         },
         frame(105, 1,
               item(6, Le().u16(28).u8(0xFE).u8(0xEF).u8(0x62).u8(0).u16(2).u16(1).u16(1).u16(2).u16(2).u16(8)
                           .u16(2).u16(4).u16(0x8000).u16(2).u16(8).u16(0)))},
        {"car move left",
         [](auto s, auto f, auto n, auto len) {
             // The cast happens before the builder is reached: 70000 - 65536 = 4464, which is the
             // value expected in the frame.
             return CMD_CarMove_FillSend(s, f, n, kSn, kHeadId, kAddr, 0, static_cast<std::uint16_t>(70000u), 0, len);
         },
         frame(18, 1, item(1, Le().u16(4464).u32(0)))},
        {"car move to position: value and position in their fields",
         [](auto s, auto f, auto n, auto len) { return CMD_CarMove_FillSend(s, f, n, kSn, kHeadId, kAddr, 3, 0xB, 0xA0A0A0A, len); },
         frame(18, 1, item(4, Le().u16(0xB).u32(0xA0A0A0A)))},
        {"car move, unknown type",
         [](auto s, auto f, auto n, auto len) { return CMD_CarMove_FillSend(s, f, n, kSn, kHeadId, kAddr, 9, 0, 0, len); },
         frame(18, 1, item(3, Le().u16(0).u32(0)))},
        {"Y motor carries the flatbed selector in the flag byte",
         [](auto s, auto f, auto n, auto len) { return CMD_YMotor_FillSend(s, f, n, kSn, kHeadId, kAddr, 4, 2, 500, 3, len); },
         frame(19, 1, item(4, Le().u16(2).u32(500)), 3)},
        {"flatbed reset",
         [](auto s, auto f, auto n, auto len) { return CMD_YMotor_FillSend(s, f, n, kSn, kHeadId, kAddr, 5, 0, 0, 1, len); },
         frame(19, 1, item(5, Le().u16(0).u32(0)), 1)},
        {"store the carrier start: key 14 and the caller's flag",
         [](auto s, auto f, auto n, auto len) { return CMD_SetPosition_FillSend(s, f, n, kSn, kHeadId, kAddr, 6, 0, 3, len); },
         frame(20, 1, item(14, Le().u32(0)), 3)},
        {"store a typed-in Y start",
         [](auto s, auto f, auto n, auto len) { return CMD_SetPosition_FillSend(s, f, n, kSn, kHeadId, kAddr, 3, 1234, 0, len); },
         frame(20, 1, item(4, Le().u32(1234)))},
        {"position query",
         [](auto s, auto f, auto n, auto len) { return CMD_GetPosition_FillSend(s, f, n, kSn, kHeadId, kAddr, len); },
         frame(21, 3, join({item(1, Le().u32(0)), item(2, Le().u32(0)), item(3, Le().u32(0))}))},
        {"capping station down",
         [](auto s, auto f, auto n, auto len) { return CMD_CapMove_FillSend(s, f, n, kSn, kHeadId, kAddr, 1, 7, 0, len); },
         frame(22, 1, item(2, Le().u16(7).u32(0)))},
        {"Z to position",
         [](auto s, auto f, auto n, auto len) { return CMD_ZMotor_FillSend(s, f, n, kSn, kHeadId, kAddr, 4, 100, 2500, len); },
         frame(31, 1, item(4, Le().u16(100).u32(2500)))},
    };
    return g;
}

// ParamRW and RawData lay their bytes out themselves.
Bytes paramRwFrame(const Bytes& payload)
{
    // A header with no items is made first and the rest appended after it, so the total length
    // stored in the header does not grow with the payload. The count of 1 is given although no
    // item follows in the usual form.
    Bytes f = frame(100, 1, {});
    const Bytes fixed = {0x01, 0x01, 0x16, 0x16};
    f.insert(f.end(), fixed.begin(), fixed.end());
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

} // namespace

TEST(CmdBuilders, GoldenFrames)
{
    for (const Golden& g : goldenFrames()) {
        SCOPED_TRACE(g.name);
        Bytes buf(CMD_FRAME_SIZE, 0xCC);
        // Starts as an error code so that a builder which writes "no error" on success is noticed
        // too.
        E_CMDStateCode state = E_CMDState_KeyError;
        std::uint32_t len = 0;
        ASSERT_TRUE(g.build(&state, buf.data(), static_cast<std::uint32_t>(buf.size()), &len));
        EXPECT_EQ(state, E_CMDState_KeyError) << "success leaves the state alone";
        // Must hold before the next line, which uses len to cut the written part out of the
        // buffer. The 0xCC fill makes a byte that the builder skipped stand out inside that part.
        ASSERT_EQ(len, g.expected.size());
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), g.expected);
    }
}

// Every builder stops at the buffer's end: one byte short fails with
// E_CMDState_BufferTooSmall and writes nothing past the buffer; the exact
// size fits.
TEST(CmdBuilders, BufferOneByteShortFailsInsideIt)
{
    for (const Golden& g : goldenFrames()) {
        SCOPED_TRACE(g.name);
        // The shortest expected frame is a 20-byte header and a 4-byte item head, so n - 1 stays
        // well above zero. Machine info, for example, takes 28 bytes: 28 must pass and 27 must
        // fail.
        const auto n = static_cast<std::uint32_t>(g.expected.size());
        auto exact = exactCopy(Bytes(n, 0), n);
        std::uint32_t len = 0;
        // Shared by both calls. Since success leaves the state alone, the code checked at the end
        // can only come from the short call.
        E_CMDStateCode state = E_CMDState_NoError;
        EXPECT_TRUE(g.build(&state, exact.get(), n, &len));
        auto shorter = exactCopy(Bytes(n - 1, 0), n - 1);
        EXPECT_FALSE(g.build(&state, shorter.get(), n - 1, &len));
        EXPECT_EQ(state, E_CMDState_BufferTooSmall);
    }
}

// Each case spoils one argument and keeps the others acceptable, so the expected code has a single
// cause. A refusal must leave both the buffer and the length as they were.
TEST(CmdBuilders, RefusedArgumentsWriteNothing)
{
    struct Case {
        const char* name;
        Build build;
        E_CMDStateCode state;
    } cases[] = {
        {"print control type 4",
         [](auto s, auto f, auto n, auto len) { return CMD_PrintCtrl_FillSend(4, s, f, n, kSn, kHeadId, kAddr, 1, 2, 3, len); },
         E_CMDState_ParamError},
        {"print control type -1",
         [](auto s, auto f, auto n, auto len) { return CMD_PrintCtrl_FillSend(-1, s, f, n, kSn, kHeadId, kAddr, 1, 2, 3, len); },
         E_CMDState_ParamError},
        {"uv-lamp write type 10",
         [](auto s, auto f, auto n, auto len) {
             // Types 0 and 10 lie on either side of the accepted range. A valid index is passed
             // with them, so that the type is what gets refused.
             return CMD_UvLamp_WriteConfig_FillSend(s, f, n, kSn, kHeadId, kAddr, static_cast<E_UvLampWriteType>(10),
                                                    E_UvLampParam_1, 1, 2, 3, 4, 5, len);
         },
         E_CMDState_ParamError},
        {"uv-lamp write type 0",
         [](auto s, auto f, auto n, auto len) {
             return CMD_UvLamp_WriteConfig_FillSend(s, f, n, kSn, kHeadId, kAddr, static_cast<E_UvLampWriteType>(0),
                                                    E_UvLampParam_1, 1, 2, 3, 4, 5, len);
         },
         E_CMDState_ParamError},
        {"uv-lamp write type 8, index 0",
         [](auto s, auto f, auto n, auto len) {
             // Only type 8 reads the index, and it must name one of the five values. Index 0 and
             // index 6 are the nearest ones outside 1 to 5.
             return CMD_UvLamp_WriteConfig_FillSend(s, f, n, kSn, kHeadId, kAddr, E_UvLampWrite_Value,
                                                    E_UvLampParam_None, 1, 2, 3, 4, 5, len);
         },
         E_CMDState_ParamError},
        {"uv-lamp write type 8, index 6",
         [](auto s, auto f, auto n, auto len) {
             return CMD_UvLamp_WriteConfig_FillSend(s, f, n, kSn, kHeadId, kAddr, E_UvLampWrite_Value,
                                                    static_cast<E_UvLampParamIndex>(6), 1, 2, 3, 4, 5, len);
         },
         E_CMDState_ParamError},
        {"selector naming both queries",
         [](auto s, auto f, auto n, auto len) { return CMD_DeviceInfo_FillSend(s, f, n, kSn, kHeadId, kAddr, 12, len); },
         E_CMDState_ParamError},
        {"head type 2",
         [](auto s, auto f, auto n, auto len) {
             int count = 0;
             return CMD_HeadTypeReadSave_FillSend(s, f, n, kSn, kHeadId, kAddr, 2, count, nullptr, len);
         },
         E_CMDState_ParamError},
        {"raw frame longer than the buffer",
         [](auto s, auto f, auto n, auto len) {
             // The header takes 20 bytes, so n - 20 bytes would fill the buffer and n - 19 is one
             // too many.
             const Bytes bytes(n - 19, 1);
             return CMD_RawData_FillSend(s, f, n, 7, 1, kSn, kHeadId, kAddr, bytes.data(),
                                         static_cast<std::uint16_t>(bytes.size()), 0, len);
         },
         E_CMDState_BufferTooSmall},
        {"parameter payload one byte over",
         [](auto s, auto f, auto n, auto len) {
             // Here 24 bytes go before the payload, the header and four fixed bytes, so n - 23 is
             // one too many. This builder reports E_CMDState_SizeError where the raw one reports
             // E_CMDState_BufferTooSmall.
             const Bytes payload(n - 23, 1);
             return CMD_ParamRW_FillSend(s, f, n, kSn, kHeadId, kAddr, payload.data(),
                                         static_cast<std::uint32_t>(payload.size()), len);
         },
         E_CMDState_SizeError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes buf(CMD_FRAME_SIZE, 0xCC);
        E_CMDStateCode state = E_CMDState_NoError;
        // An arbitrary value that no builder would produce by clearing the length, so a reset to
        // zero shows up as a change.
        std::uint32_t len = 4242;
        EXPECT_FALSE(c.build(&state, buf.data(), static_cast<std::uint32_t>(buf.size()), &len));
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(len, 4242u);
        EXPECT_EQ(buf, Bytes(CMD_FRAME_SIZE, 0xCC)) << "nothing is written";
    }
}

TEST(CmdBuilders, ParamRwPayloadUpToTheBufferFits)
{
    // The largest payload that fits: 20 header bytes, 4 fixed bytes and the payload fill the
    // buffer exactly, which is why the whole buffer can be compared below.
    const Bytes payload(CMD_FRAME_SIZE - 24, 0x3C);
    Bytes buf(CMD_FRAME_SIZE, 0);
    std::uint32_t len = 0;
    E_CMDStateCode state = E_CMDState_NoError;
    ASSERT_TRUE(CMD_ParamRW_FillSend(&state, buf.data(), CMD_FRAME_SIZE, kSn, kHeadId, kAddr, payload.data(),
                                     static_cast<std::uint32_t>(payload.size()), &len));
    EXPECT_EQ(len, CMD_FRAME_SIZE);
    EXPECT_EQ(buf, paramRwFrame(payload)) << "the header's total length stays 20";
}

TEST(CmdBuilders, RawFrameCarriesTheCallersHeaderAndBytes)
{
    // The raw builder gets finished item bytes and only puts a header before them. Command 77,
    // count 1 and flag 0x42 are the caller's and must reach the header unchanged.
    const Bytes bytes = item(9, Le().u32(0x11223344));
    Bytes buf(CMD_FRAME_SIZE, 0);
    std::uint32_t len = 0;
    E_CMDStateCode state = E_CMDState_NoError;
    ASSERT_TRUE(CMD_RawData_FillSend(&state, buf.data(), CMD_FRAME_SIZE, 77, 1, kSn, kHeadId, kAddr, bytes.data(),
                                     static_cast<std::uint16_t>(bytes.size()), 0x42, &len));
    // Comparing the cut-out part also checks the length, because vectors of different sizes are
    // never equal.
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), frame(77, 1, bytes, 0x42));
}

// Strings of 3, 5 and 0 bytes leave nothing to send. Unlike the refusals above, this one sets no
// state code, so a caller learns of it only from the false result and the debug message.
TEST(CmdBuilders, InkGroupWithoutAFourByteStringIsRefusedQuietly)
{
    Bytes buf(CMD_FRAME_SIZE, 0xCC);
    std::uint32_t len = 7;
    E_CMDStateCode state = E_CMDState_KeyError;
    // Has to exist before the call to catch the message the builder writes.
    testsupport::MessageCapture log;
    EXPECT_FALSE(CMD_InkGroup_SaveColors_FillSend(&state, buf.data(), CMD_FRAME_SIZE, kSn, kHeadId, kAddr,
                                                  {"abc", "abcde", ""}, &len));
    EXPECT_EQ(state, E_CMDState_KeyError) << "the state is not touched";
    EXPECT_EQ(len, 7u);
    EXPECT_TRUE(log.Has(QtDebugMsg, "[CMD_InkGroup_SaveColors_FillSend] head .size != 4"));
}

// ---- print start and swath create ------------------------------------------

namespace {

// One print start call with a different number for nearly every argument, mostly its position in
// the list, so a swapped pair shows up in the frame. Only the text and the extra switch vary
// between tests.
struct PrintStartCall {
    // Adds the fourth item, key 10, to the frame. Without it the arguments 26 to 31 are not sent.
    bool extra = false;
    const char* text = "job-7.prn";
    // Holds no defined bytes until build() has run, so a test may read it for its expected frame
    // only after the call.
    std::uint8_t block22[40];

    bool build(E_CMDStateCode* s, std::uint8_t* f, std::uint32_t n, std::uint32_t* len)
    {
        // Gives 0xB0 up to 0xD7, forty different bytes, so a shifted or shortened copy is seen.
        for (int i = 0; i < 40; ++i)
            block22[i] = static_cast<std::uint8_t>(0xB0 + i);
        return CMD_PrintStart_FillSend(s, f, n, kSn, kHeadId, kAddr, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, text, 12, 13, 14,
                                       15, 16, 17, 18, 19, 20, 21, block22, 23, extra, 25, 26, 27, 28, 29, 30, 31,
                                       len, 32, 33, 34);
    }
};

} // namespace

TEST(CmdPrintStart, FullFrameLayout)
{
    EkPrintPro pro;
    EkMTPrintJobProperty job{};
    // 0x12345 cut to 16 bits is 0x2345, or 9029 in decimal, which is the number in the expected
    // message and the last word of item 3.
    job.YDPI = 0x12345; // only the low 16 bits travel
    // Must come before build(), which is handed no EkPrintPro object and so can see the job's YDPI
    // only through state that the class shares.
    pro.SetJobProperty(job);

    for (bool extra : {false, true}) {
        SCOPED_TRACE(extra);
        PrintStartCall call;
        call.extra = extra;
        Bytes buf(CMD_FRAME_SIZE, 0xCC);
        std::uint32_t len = 0;
        E_CMDStateCode state = E_CMDState_NoError;
        testsupport::MessageCapture log;
        ASSERT_TRUE(call.build(&state, buf.data(), CMD_FRAME_SIZE, &len));
        EXPECT_TRUE(log.Has(QtDebugMsg, "GetPrnYDPI:9029"));

        Bytes text(128, 0);
        // Copies the nine characters without the terminator; the zeros already in the vector
        // supply it and the rest of the field.
        std::memcpy(text.data(), "job-7.prn", 9);
        const Bytes item1 = Le()
                                .u32(1).u8(2).u32(3).u16(4).u16(5).u16(6).u32(7).u32(8).u32(9).u32(10)
                                .raw(text).u32(12).u32(13).u32(14).u16(15).u16(16).u16(17).u16(18).u32(19).u32(20)
                                .u32(21).raw(bytesOf(call.block22, 40)).fill(9).u8(32).u8(33).u8(34);
        Bytes items = join({item(1, item1), item(2, Le().u32(23)),
                            item(3, Le().u16(EkPrintPro::GetPrintStartReserved())
                                        .u16(static_cast<unsigned>(EkPrintPro::GetPrintSpeed()))
                                        .u16(0x2345))});
        // Value 23 travels twice, alone in item 2 and again at the head of this item.
        if (extra)
            items = join({items, item(10, Le().u32(23).u32(26).u32(27).u32(28).u32(29).u32(30).u8(31))});
        // The item count stays 3 with the fourth item.
        const Bytes expected = frame(11, 3, items);
        // 20 for the header, 247 for item 1, 8 for item 2 and 10 for item 3 make 285. The extra
        // item has 25 bytes of payload and a 4-byte head, giving 314.
        ASSERT_EQ(len, extra ? 314u : 285u);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), expected);
    }
}

// The text field is 128 bytes wide whatever the text, with at least one zero at its end, so the
// frame length stays 285 in every case.
TEST(CmdPrintStart, TextFieldIsBoundedAndZeroFilled)
{
    struct Case {
        const char* name;
        std::string text;
        bool null;
    } cases[] = {
        {"no text", "", true},
        {"empty", "", false},
        {"127 bytes fit whole", std::string(127, 'x'), false},
        {"128 bytes keep 127 and the zero", std::string(128, 'y'), false},
        {"300 bytes", std::string(300, 'z'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrintStartCall call;
        // The null case keeps its string empty, so the expected field below is all zeros for a
        // null pointer and an empty text alike.
        call.text = c.null ? nullptr : c.text.c_str();
        Bytes buf(CMD_FRAME_SIZE, 0xCC);
        std::uint32_t len = 0;
        E_CMDStateCode state = E_CMDState_NoError;
        ASSERT_TRUE(call.build(&state, buf.data(), CMD_FRAME_SIZE, &len));
        ASSERT_EQ(len, 285u);
        Bytes want(128, 0);
        // At most 127 bytes are copied so that the last one stays zero: 300 characters give 127
        // and a zero, the same as 128 do.
        std::copy_n(c.text.begin(), std::min<std::size_t>(c.text.size(), 127), want.begin());
        // The offset is the 20-byte header plus 35: a 4-byte item head and 31 bytes of fields
        // before the text. Adding the 128 of the text gives the 163 used below.
        EXPECT_EQ(Bytes(buf.begin() + 20 + 35, buf.begin() + 20 + 35 + 128), want);
        // the field behind the text is intact
        EXPECT_EQ(plat::loadLe32(buf.data() + 20 + 163), 12u);
    }
}

namespace {

// Every field gets its own value, so a field that is swapped or cut shows in item 3. They go out
// one after another with no padding, 27 bytes in all.
CmdSwathExtraBlock swathExtra()
{
    CmdSwathExtraBlock b;
    b.passXDPI = 0x0102;
    b.XDPI = 0x0304;
    b.dir = 5;
    b.bidiOff = 6;
    b.startpos = 0x07070707;
    b.stoppos = 0x08080808;
    b.nextStartPos = 0x09090909;
    b.widthMM = 0x0A0A0A0A;
    b.flag = 0x0B;
    b.startPosAdj = 0x0C0C0C0C;
    return b;
}

} // namespace

TEST(CmdSwathCreate, FrameLayout)
{
    for (bool extra : {false, true}) {
        SCOPED_TRACE(extra);
        Bytes buf(CMD_FRAME_SIZE, 0xCC);
        std::uint32_t len = 0;
        E_CMDStateCode state = E_CMDState_NoError;
        // The two large values have bits set above the low 32, so a 64-bit field sent as 32 bits
        // would not match.
        ASSERT_TRUE(CMD_SwathCreate_FillSend(&state, buf.data(), CMD_FRAME_SIZE, kSn, kHeadId, kAddr, 1, 2,
                                             0x0300000003ull, 4, 0x0500000005ull, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                             16, 17, 18, 19, 20, 21, extra ? 1 : 0, 0xEE, 0xFFFF, swathExtra(), &len));
        // 0xFFFF comes after 0xEE in the argument list but closes this item as four bytes, while
        // 0xEE travels only in the optional item.
        const Bytes item1 = Le()
                                .u32(1).u32(2).u64(0x0300000003ull).u64(4).u64(0x0500000005ull).u16(6).u32(7).u32(8)
                                .u32(9).u32(10).u8(11).u8(12).u8(13).u32(14).u32(15).u32(16).u16(17).u32(18).u16(19)
                                .u32(20).u32(21).u32(0xFFFF);
        const Bytes key3 = Le()
                               .u16(0x0102).u16(0x0304).u8(5).u8(6).u32(0x07070707).u32(0x08080808).u32(0x09090909)
                               .u32(0x0A0A0A0A).u8(0x0B).u32(0x0C0C0C0C);
        // Here the item count does follow the optional item, 3 with it and 2 without, unlike print
        // start. Key 10 is placed between keys 1 and 3, so the items are not in key order.
        const Bytes expected =
            extra ? frame(12, 3, join({item(1, item1), item(10, Le().u32(0xEE)), item(3, key3)}))
                  : frame(12, 2, join({item(1, item1), item(3, key3)}));
        // 20 for the header, 89 for item 1 and 31 for item 3 make 140; the optional item adds a
        // 4-byte head and 4 bytes of value.
        ASSERT_EQ(len, extra ? 148u : 140u);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), expected);
    }
}
