// The printer board model fed frames directly, without a link.

#include "BoardFrameTestUtil.h"

#include "boardsim/BoardSimConsole.h"
#include "boardsim/PrinterBoardModel.h"
#include "boardsim/SimFrames.h"
#include "ethwire/BoardInfoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

using namespace boardtest;
using testkit::PrinterBoardModel;
using testkit::SimCommandFaults;
using testkit::SimJobState;

namespace {

constexpr auto kDeadline = std::chrono::seconds(10);

bool waitFor(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

Bytes zeros(std::size_t n)
{
    return Bytes(n, 0);
}

Bytes swathFrame(std::uint32_t counter, std::uint64_t bufferLength, bool extra = false,
                 std::uint16_t sequence = kSequence)
{
    Bytes item1 = cat({le(77, 4), le(counter, 4), le(bufferLength, 8), le(0, 8), le(bufferLength, 8), le(300, 2),
                       le(10, 4), le(20, 4), le(30, 4), le(40, 4), {1, 0, 0}, le(5, 4), le(6, 4), le(7, 4),
                       le(0, 2), le(210, 4), le(0, 2), le(0, 4), le(0, 4), le(96, 4)});
    const Bytes key3 = cat({le(720, 2), le(720, 2), {1, 0}, le(10, 4), le(20, 4), le(30, 4), le(210, 4), {0}, le(3, 4)});
    if (extra)
        return frame(12, {{1, item1}, {10, le(99, 4)}, {3, key3}}, 0, -1, sequence);
    return frame(12, {{1, item1}, {3, key3}}, 0, -1, sequence);
}

Bytes printStartFrame(bool fourth)
{
    Bytes item1 = zeros(243);
    item1[0] = 42; // session
    Bytes body = cat({le(1, 2), le(247, 2), item1, le(2, 2), le(8, 2), le(15, 4), le(3, 2), le(10, 2), le(0, 2),
                      le(4, 2), le(600, 2)});
    if (fourth)
        body = cat({body, le(10, 2), le(29, 2), zeros(25)});
    return cat({le(0xFFAB, 2), le(11, 2), {20, 3}, le(20 + body.size(), 2), le(kSequence, 2), le(kHeaderId, 2),
                {0, 1, 2, 3, 4, 5, 0, 0}, body});
}

Bytes printControl(std::uint16_t index)
{
    return frame(index, {{1, cat({le(42, 4), {0}, le(0, 4)})}});
}

Bytes stateQuery()
{
    return frame(4, {{1, {0}}});
}

Bytes positionQuery()
{
    return frame(21, {{1, le(0, 4)}, {2, le(0, 4)}, {3, le(0, 4)}});
}

Bytes motion(std::uint16_t index, std::uint16_t key, std::uint16_t value, std::uint32_t position, std::uint8_t flag = 0)
{
    return frame(index, {{key, cat({le(value, 2), le(position, 4)})}}, flag);
}

class PrinterBoardModelTest : public ::testing::Test {
protected:
    PrinterBoardModel model;

    Bytes ask(const Bytes& request) { return model.handleFrame(request); }

    std::uint32_t positionAt(std::size_t itemOffset) { return std::uint32_t(rd(ask(positionQuery()), 20 + itemOffset, 4)); }
};

// ---- the simulator's own frame codec -------------------------------------------

TEST(SimFramesTest, RefusesMalformedFramesWithTheirExactError)
{
    using testkit::simframes::FrameError;
    const Bytes good = frame(99, {{1, le(5, 4)}});
    struct Case {
        const char* name;
        Bytes bytes;
        FrameError error;
    };
    Bytes badTag = good;
    badTag[0] = 0xAA;
    Bytes longer = good;
    longer[6] = 40; // announces 40 bytes, 28 arrived
    Bytes shortItem = good;
    shortItem[22] = 3; // item length below its head
    Bytes itemPastEnd = good;
    itemPastEnd[22] = 9; // item of 9 bytes in a 28-byte frame
    Bytes badHeader = good;
    badHeader[4] = 19;
    Bytes twoItems = good;
    twoItems[5] = 2; // a second item that is not there
    const Case cases[] = {
        {"empty", {}, FrameError::TooShort},
        {"header - 1", Bytes(good.begin(), good.begin() + 19), FrameError::TooShort},
        {"wrong tag", badTag, FrameError::BadTag},
        {"total length beyond the data", longer, FrameError::LengthBeyondData},
        {"item shorter than its head", shortItem, FrameError::ItemTooShort},
        {"item past the end", itemPastEnd, FrameError::ItemTruncated},
        {"header length 19", badHeader, FrameError::BadHeaderLength},
        {"missing item", twoItems, FrameError::ItemTruncated},
        {"good", good, FrameError::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::simframes::Frame f;
        EXPECT_EQ(testkit::simframes::parseFrame(c.bytes.data(), c.bytes.size(), f), c.error);
    }
    // The link's padding behind the total length is dropped.
    Bytes padded = good;
    padded.resize(40, 0);
    testkit::simframes::Frame f;
    ASSERT_EQ(testkit::simframes::parseFrame(padded.data(), padded.size(), f), FrameError::None);
    EXPECT_EQ(f.bytes, good);
    ASSERT_EQ(f.items.size(), 1u);
    EXPECT_EQ(f.items[0].payload, le(5, 4));
}

// ---- one request of every family, and the reply's fields ----------------------

TEST_F(PrinterBoardModelTest, EveryCommandFamilyIsAnsweredWithTheRequestsHeaderAndAnAnswerItem)
{
    struct Case {
        const char* name;
        Bytes request;
        std::size_t replyLength;
        std::uint16_t key;
        std::vector<std::pair<std::size_t, std::uint64_t>> u16At; // frame offset, value
    };
    const Bytes mask(16, 0x0F);
    const Case cases[] = {
        {"value query", frame(99, {{1, le(0xDEADBEEF, 4)}}), 28, 1, {{24, 0xBEEF}, {26, 0xDEAD}}},
        {"printer state", stateQuery(), 44, 1, {{24, 0}}},
        {"flatbed ready", frame(4, {{11, {1}}}), 26, 11, {{24, 0x0001}}},
        {"machine information", frame(3, {{1, le(0, 4)}}), 53, 1, {{30, 1}}},
        {"version table", frame(3, {{3, {}}}), 24 + 2 + 4 * 22, 3, {{24, 4}}},
        {"print end", printControl(13), 26, 1, {{24, 0}}},
        {"spit parameters", frame(17, {{1, zeros(48)}}), 26, 1, {{24, 0}}},
        {"carriage right", motion(18, 2, 10, 0), 26, 2, {{24, 0}}},
        {"position store", frame(20, {{2, le(1234, 4)}}), 26, 2, {{24, 0}}},
        {"position query", positionQuery(), 60, 1, {}},
        {"pump start", frame(23, {{1, cat({mask, le(3, 2)})}}), 26, 1, {{24, 0}}},
        {"spit continue", frame(24, {{3, cat({zeros(8), mask})}}), 26, 3, {{24, 0}}},
        {"cap start", frame(27, {{1, {}}}), 26, 1, {{24, 0}}},
        {"data block query", frame(28, {{10, {}}}), 26, 10, {{24, 0}}},
        {"head type read", frame(40, {{3, {}}}), 32, 3, {{24, 0}, {26, 4}}},
        {"UV lamp read", frame(1, {{2, le(200, 2)}}), 42, 2, {{24, 0}, {26, 1}, {28, 200}, {30, 10}}},
        {"UV lamp write type 5", frame(2, {{2, cat({le(1, 2), le(200, 2), le(2, 2), le(5, 2)})}}), 26, 2, {{24, 0}}},
        {"print start, short form", frame(11, {{4, {}}}), 26, 4, {{24, 0}}},
        {"ink groups", frame(105, {{6, cat({le(28, 2), {0xFE, 0xEF, 0x62, 0x00}, le(1, 2), le(1, 2), le(2, 2),
                                             le(1, 2), le(2, 2), le(4, 2), le(1, 2), le(4, 2), le(8, 2), le(1, 2),
                                             le(8, 2), le(16, 2)})}}),
         26, 6, {{24, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes r = ask(c.request);
        ASSERT_EQ(r.size(), c.replyLength);
        EXPECT_EQ(replyTag(r), 0xFFAB);
        EXPECT_EQ(replyIndex(r), rd(c.request, 2, 2));
        EXPECT_EQ(r[4], 20);
        EXPECT_EQ(rd(r, 6, 2), r.size());
        EXPECT_EQ(replySequence(r), kSequence);
        EXPECT_EQ(rd(r, 10, 2), kHeaderId);
        EXPECT_EQ(Bytes(r.begin() + 12, r.begin() + 18), Bytes(c.request.begin() + 12, c.request.begin() + 18));
        EXPECT_EQ(rd(r, 20, 2), c.key);
        EXPECT_EQ(itemStatus(r), 2u);
        EXPECT_EQ(20 + itemLength(r), r.size());
        for (const auto& [offset, value] : c.u16At)
            EXPECT_EQ(rd(r, offset, 2), value) << "at frame offset " << offset;
    }
    EXPECT_TRUE(model.violations().empty()) << model.violations().front();
    EXPECT_EQ(model.count(4), 2u);
    EXPECT_EQ(model.count(99), 1u);
}

TEST_F(PrinterBoardModelTest, MachineInformationReportsTheConfiguredBoard)
{
    testkit::SimMachineInfo info;
    info.groupBoardAmount = 2;
    info.boardOrder = 1;
    info.ip = 0x0A00C0C4;          // 196.192.0.10 in network byte order
    info.mac = 0x665544332211ull;  // 11:22:33:44:55:66
    info.boardId = ('A' << 8) | 'B';
    info.headCount = 4;
    info.headType = 7;
    info.machineType = 3;
    info.reservedExpansion = 0x81;
    model.setMachineInfo(info);
    const Bytes r = ask(frame(3, {{1, le(0, 4)}}));
    ASSERT_EQ(r.size(), 53u);
    EXPECT_EQ(rd(r, 30, 2), 2u);
    EXPECT_EQ(rd(r, 32, 2), 1u);
    EXPECT_EQ(Bytes(r.begin() + 34, r.begin() + 38), (Bytes{196, 192, 0, 10}));
    EXPECT_EQ(Bytes(r.begin() + 38, r.begin() + 44), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    EXPECT_EQ(r[44], 'B'); // high byte first: 'A' is the first character
    EXPECT_EQ(r[45], 'A');
    EXPECT_EQ(r[46], 4);   // item offset 26: head count
    EXPECT_EQ(r[48], 7);   // 28: head type
    EXPECT_EQ(r[51], 3);   // 31: machine type
    EXPECT_EQ(r[52], 0x81);
}

// The device details dialog shows what a board keeps in its two information
// blocks: a u16 record count, then records of 22 bytes (version number u16,
// two suffix bytes, kind) or 30 bytes (value u32, kind). A fresh board must
// answer both in that layout with something a person can read.
TEST_F(PrinterBoardModelTest, AFreshBoardsInformationBlocksAreVersionAndParameterTables)
{
    const Bytes versions = ask(frame(3, {{3, {}}}));
    ASSERT_GE(versions.size(), 26u);
    const Bytes v(versions.begin() + 24, versions.end());
    const std::size_t count = rd(v, 0, 2);
    ASSERT_GE(count, 1u);
    ASSERT_LE(count, 8u) << "the console keeps eight records";
    ASSERT_EQ(v.size(), 2 + count * 22) << "the count announces exactly the records that follow";
    const auto printable = [](unsigned c) { return c > 0x20 && c < 0x7F; };
    std::map<unsigned, std::string> shown; // by kind, as the dialog writes it
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 2 + i * 22;
        const unsigned kind = v[at + 4];
        SCOPED_TRACE("record " + std::to_string(i) + " kind " + std::to_string(kind));
        ASSERT_LE(kind, 3u);
        EXPECT_TRUE(printable(v[at + 2])) << "first suffix byte " << unsigned(v[at + 2]);
        const bool firmware = kind == 0 || kind == 2;
        if (!firmware) {
            EXPECT_TRUE(printable(v[at + 3])) << "FPGA second suffix byte " << unsigned(v[at + 3]);
        }
        shown[kind] = std::to_string(rd(v, at, 2)) + char(v[at + 2])
            + (firmware ? std::to_string(int(std::int8_t(v[at + 3]))) : std::string(1, char(v[at + 3])));
    }
    EXPECT_EQ(shown.size(), 4u) << "main board and carriage, firmware and FPGA";

    const Bytes info = ask(frame(3, {{4, {}}}));
    ASSERT_GE(info.size(), 26u);
    const Bytes p(info.begin() + 24, info.end());
    const std::size_t records = rd(p, 0, 2);
    ASSERT_GE(records, 1u);
    ASSERT_LE(records, 8u);
    ASSERT_EQ(p.size(), 2 + records * 30);
    bool tableVersion = false;
    for (std::size_t i = 0; i < records; ++i)
        tableVersion = tableVersion || p[2 + i * 30 + 4] == 0;
    EXPECT_TRUE(tableVersion) << "a record of kind 0 carries the parameter-table version";
    EXPECT_TRUE(model.violations().empty());
}

TEST_F(PrinterBoardModelTest, TheSearchProbeIsAnsweredWithTheGroupingOfTheMachineInformation)
{
    struct Case {
        const char* name;
        std::uint16_t amount;
        std::array<std::uint8_t, 6> firstAddress;
        bool grouped;
        std::uint64_t key;
    };
    const Case cases[] = {
        {"a board of its own", 1, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, false, 0},
        {"one of three boards", 3, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, true, 0x665544332211ull},
        {"one of two, the first address 0", 2, {}, true, 0},
    };
    Bytes probe(ethwire::kBoardInfoQuerySize);
    ASSERT_EQ(ethwire::buildBoardInfoQuery(probe.data(), probe.size()), probe.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::SimMachineInfo info;
        info.groupBoardAmount = c.amount;
        info.boardOrder = 1;
        info.firstAddress = c.firstAddress;
        model.setMachineInfo(info);

        // Over the link, padded as a short message arrives, and on the TCP
        // test service: the same answer.
        testkit::SimMessage message;
        message.bytes = probe;
        message.bytes.resize(46, 0);
        const Bytes overLink = model.onCommand(message);
        ASSERT_EQ(overLink.size(), ethwire::kBoardInfoReplySize);
        EXPECT_EQ(model.boardInfoReply(), overLink);
        EXPECT_EQ(ask(probe), overLink);

        ethwire::BoardInfo got;
        ASSERT_EQ(ethwire::parseBoardInfoReply(overLink.data(), overLink.size(), got), ethwire::BoardInfoError::None);
        EXPECT_EQ(got.grouped, c.grouped);
        EXPECT_EQ(got.groupKind, 0);
        EXPECT_EQ(got.groupKey, c.key);

        // The machine information query after it reports the same machine.
        const Bytes r = ask(frame(3, {{1, le(0, 4)}}));
        ASSERT_EQ(r.size(), 53u);
        EXPECT_EQ(rd(r, 30, 2), c.amount);
        EXPECT_EQ(Bytes(r.begin() + 24, r.begin() + 30), Bytes(c.firstAddress.begin(), c.firstAddress.end()));
    }
    // The probe is no command frame: only the machine information queries
    // were taken as requests, and nothing was refused.
    EXPECT_EQ(model.requests().size(), std::size(cases));
    EXPECT_EQ(model.count(3), std::size(cases));
    EXPECT_TRUE(model.violations().empty()) << model.violations().front();

    // A message that only opens like the probe is refused as a frame.
    Bytes almost = probe;
    almost[10] = 1;
    EXPECT_TRUE(ask(almost).empty());
    EXPECT_EQ(model.violations().size(), 1u);
}

// ---- parameter commands of the shipped tables ----------------------------------

class PrinterBoardParamsTest : public PrinterBoardModelTest {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(model.loadParamTables(SERIALIZE_TABLES_JSON, &why)) << why;
    }
};

TEST_F(PrinterBoardParamsTest, PrintParametersWrittenAreReadBackEqual)
{
    // What the parameter model sends for "PrintParams.Write.Send": item key 1,
    // its length, the record count, then (key, length, value) per parameter.
    const Bytes records = cat({le(192, 2), le(1, 2), {3}, le(193, 2), le(1, 2), {1}, le(194, 2), le(1, 2), {2},
                               le(195, 2), le(1, 2), {4}, le(196, 2), le(12, 2), le(11, 2), le(12, 2), le(13, 2),
                               le(14, 2), le(15, 2), le(16, 2), le(197, 2), le(6, 2), le(0xFFF6, 2), le(20, 2),
                               le(2, 2), le(198, 2), le(2, 2), le(500, 2), le(199, 2), le(2, 2), le(1, 2)});
    const Bytes write = frame(2, {{1, cat({le(8, 2), records})}});
    ASSERT_EQ(rd(write, 22, 2), 64u);
    const Bytes written = ask(write);
    ASSERT_EQ(written.size(), 26u);
    EXPECT_EQ(itemStatus(written), 2u);
    EXPECT_EQ(rd(written, 24, 2), 0u);
    EXPECT_EQ(model.parameter("print.speed"), Bytes{3});
    EXPECT_EQ(model.parameter("print.edge.xOffset"), le(0xFFF6, 2));

    const Bytes r = ask(frame(1, {{1, le(0, 2)}}));
    ASSERT_EQ(r.size(), 20u + 66u);
    EXPECT_EQ(r[5], 1);
    EXPECT_EQ(rd(r, 20, 2), 1u);
    EXPECT_EQ(itemStatus(r), 2u);
    EXPECT_EQ(itemLength(r), 66u);
    EXPECT_EQ(rd(r, 24, 2), 0u); // result
    EXPECT_EQ(Bytes(r.begin() + 26, r.end()), cat({le(8, 2), records}));
    EXPECT_TRUE(model.violations().empty());
}

TEST_F(PrinterBoardParamsTest, PackedSwitchBitsRoundTripThroughTheUvLampPositionBlock)
{
    // Six one-bit switches packed into one byte, then a reserved byte.
    const Bytes set = frame(2, {{2, cat({le(1, 2), le(201, 2), le(2, 2), {0x25}, {0}})}});
    const Bytes ok = ask(set);
    ASSERT_EQ(ok.size(), 26u);
    EXPECT_EQ(rd(ok, 24, 2), 0u);
    EXPECT_EQ(model.parameter("uvlamp.enable.RRL"), Bytes{1});
    EXPECT_EQ(model.parameter("uvlamp.enable.RLR"), Bytes{0});
    EXPECT_EQ(model.parameter("uvlamp.enable.LRL"), Bytes{1});
    EXPECT_EQ(model.parameter("uvlamp.enable.GLR"), Bytes{1});

    const Bytes r = ask(frame(1, {{2, le(201, 2)}}));
    ASSERT_EQ(r.size(), 20u + 4 + 2 + 6 + 2);
    EXPECT_EQ(rd(r, 20, 2), 2u); // the board fills the head the layout leaves open
    EXPECT_EQ(itemStatus(r), 2u);
    EXPECT_EQ(itemLength(r), 14u);
    EXPECT_EQ(Bytes(r.begin() + 24, r.end()), cat({le(0, 2), le(1, 2), le(201, 2), le(2, 2), {0x25, 0}}));
}

// Every command pair the parameter model sends: each request, made from its
// shipped layout, is answered with a reply that its reply layout reads
// exactly, and what the writes carried comes back in the reads.
TEST_F(PrinterBoardParamsTest, EveryShippedCommandPairIsAnsweredAsItsReplyLayoutReadsIt)
{
    testkit::SimParamTables tables;
    std::string why;
    ASSERT_TRUE(tables.load(SERIALIZE_TABLES_JSON, &why)) << why;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* block : {"PrintParams", "AdvParams", "AlignParams", "Nozzle.Type"})
        for (const char* way : {".Write", ".Read"})
            pairs.push_back({std::string(block) + way + ".Send", std::string(block) + way + ".Recv"});
    pairs.push_back({"UvLamp.ReadConfig.Send", "UvLamp.ReadConfig.Recv"});
    pairs.push_back({"UvLamp.Set.Pos", "UvLamp.Set.Pos.Recv"});
    pairs.push_back({"UvLamp.Get.Pos", "UvLamp.Get.Pos.Recv"});
    for (const char* uid : {"UvLamp.Blink.Left", "UvLamp.Blink.Right", "UvLamp.Erase.AllParams",
                            "UvLamp.Write.Left.Start", "UvLamp.Write.Left.End", "UvLamp.Write.Right.Start",
                            "UvLamp.Write.Right.End", "UvLamp.Write.Curr.Left.Start", "UvLamp.Write.Curr.Left.End",
                            "UvLamp.Write.Curr.Right.Start", "UvLamp.Write.Curr.Right.End", "UvLamp.Write.Offset"})
        pairs.push_back({uid, "UvLamp.Result.OK"});

    // Values that fit their columns, different for every parameter.
    testkit::SimParamValues written;
    unsigned seed = 1;
    for (const auto& [send, recv] : pairs) {
        const testkit::SimCommandLayout* request = tables.find(send);
        ASSERT_NE(request, nullptr) << send;
        for (const testkit::SimColumn& c : request->columns) {
            if (c.type != 0 || written.count(c.uid) != 0)
                continue;
            Bytes v(c.length);
            for (auto& b : v)
                b = std::uint8_t(seed++ * 37);
            if (c.bits != 0 && c.bits < 8 * c.length) {
                const std::uint64_t masked = rd(v, 0, c.length) & ((std::uint64_t(1) << c.bits) - 1);
                v = le(masked == 0 ? 1 : masked, c.length);
            }
            written[c.uid] = v;
        }
    }
    // Writes first, then the reads that must give the values back.
    for (const bool writes : {true, false}) {
        for (const auto& [send, recv] : pairs) {
            const testkit::SimCommandLayout* request = tables.find(send);
            const testkit::SimCommandLayout* reply = tables.find(recv);
            ASSERT_NE(reply, nullptr) << recv;
            const bool isWrite = std::any_of(request->columns.begin(), request->columns.end(),
                                             [](const testkit::SimColumn& c) { return c.type == 0; });
            if (isWrite != writes)
                continue;
            SCOPED_TRACE(send);
            const Bytes body = testkit::writeColumns(*request, written);
            const Bytes bytes = cat({le(0xFFAB, 2), le(request->index, 2), {20, request->itemCount},
                                     le(20 + body.size(), 2), le(kSequence, 2), le(0, 2), {1, 2, 3, 4, 5, 6, 0, 0},
                                     body});
            const Bytes r = ask(bytes);
            ASSERT_GT(r.size(), 20u);
            EXPECT_EQ(replyIndex(r), request->index);
            EXPECT_EQ(r[5], reply->itemCount);
            EXPECT_EQ(itemStatus(r), 2u);
            testkit::SimParamValues got;
            ASSERT_TRUE(testkit::readColumns(*reply, Bytes(r.begin() + 20, r.end()), got));
            for (const auto& [uid, value] : got)
                EXPECT_EQ(value, written[uid]) << uid;
        }
    }
    EXPECT_TRUE(model.violations().empty()) << model.violations().front();
}

// The advanced settings' ink-order table shows the ink codes a board reports
// for its ink slots, four per head. A fresh board must report inks, and a
// head's four channels different ones, not the zeros of an empty store (every
// cell "Y").
TEST_F(PrinterBoardParamsTest, AFreshBoardReportsAnInkOrderOfFourDifferentInksPerHead)
{
    testkit::SimParamTables tables;
    std::string why;
    ASSERT_TRUE(tables.load(SERIALIZE_TABLES_JSON, &why)) << why;
    const testkit::SimCommandLayout* request = tables.find("AdvParams.Read.Send");
    const testkit::SimCommandLayout* reply = tables.find("AdvParams.Read.Recv");
    ASSERT_NE(request, nullptr);
    ASSERT_NE(reply, nullptr);
    const Bytes body = testkit::writeColumns(*request, {});
    const Bytes r = ask(cat({le(0xFFAB, 2), le(request->index, 2), {20, request->itemCount}, le(20 + body.size(), 2),
                             le(kSequence, 2), le(0, 2), {1, 2, 3, 4, 5, 6, 0, 0}, body}));
    ASSERT_GT(r.size(), 20u);
    testkit::SimParamValues got;
    ASSERT_TRUE(testkit::readColumns(*reply, Bytes(r.begin() + 20, r.end()), got));
    const Bytes inks = got["adv.ink.orders"];
    ASSERT_EQ(inks.size(), 24u);
    for (std::size_t head = 0; head < inks.size() / 4; ++head) {
        SCOPED_TRACE("head " + std::to_string(head));
        std::set<unsigned> distinct;
        for (std::size_t channel = 0; channel < 4; ++channel) {
            const unsigned code = inks[head * 4 + channel];
            EXPECT_LE(code, 14u) << "ink codes 0 to 14 are the named inks";
            distinct.insert(code);
        }
        EXPECT_EQ(distinct.size(), 4u);
    }
    EXPECT_TRUE(model.violations().empty());
}

TEST_F(PrinterBoardParamsTest, TheGeneratedDatabaseHoldsTheSameLayoutsAsTheJsonForm)
{
    const std::filesystem::path db = std::filesystem::path(VANTREL_DIST_DIR) / "json/params/serialize_net.db";
    if (!std::filesystem::exists(db))
        GTEST_SKIP() << "the program folder has no " << db << " (the console's tables are not built)";
    testkit::SimParamTables fromJson, fromDb;
    std::string why;
    ASSERT_TRUE(fromJson.load(SERIALIZE_TABLES_JSON, &why)) << why;
    ASSERT_TRUE(fromDb.load(db.string(), &why)) << why;
    ASSERT_EQ(fromJson.layouts().size(), fromDb.layouts().size());
    for (const auto& j : fromJson.layouts()) {
        const testkit::SimCommandLayout* d = fromDb.find(j.uid);
        ASSERT_NE(d, nullptr) << j.uid;
        EXPECT_EQ(d->index, j.index);
        EXPECT_EQ(d->itemCount, j.itemCount);
        ASSERT_EQ(d->columns.size(), j.columns.size()) << j.uid;
        for (std::size_t i = 0; i < j.columns.size(); ++i) {
            EXPECT_EQ(d->columns[i].uid, j.columns[i].uid);
            EXPECT_EQ(d->columns[i].value, j.columns[i].value);
            EXPECT_EQ(d->columns[i].length, j.columns[i].length);
            EXPECT_EQ(d->columns[i].shift, j.columns[i].shift);
        }
    }
}

TEST_F(PrinterBoardModelTest, UvLampValuesWrittenOneOrAllAreReadBack)
{
    auto write = [&](std::uint16_t type, Bytes rest, std::uint16_t size) {
        return ask(frame(2, {{2, cat({le(1, 2), le(200, 2), le(size, 2), le(type, 2), rest})}}));
    };
    ASSERT_EQ(write(9, cat({le(11, 2), le(12, 2), le(13, 2), le(14, 2), le(15, 2)}), 12).size(), 26u);
    ASSERT_EQ(write(8, cat({le(3, 2), le(300, 2)}), 6).size(), 26u);
    const Bytes r = ask(frame(1, {{2, le(200, 2)}}));
    ASSERT_EQ(r.size(), 42u);
    EXPECT_EQ(Bytes(r.begin() + 32, r.end()), cat({le(11, 2), le(12, 2), le(300, 2), le(14, 2), le(15, 2)}));
    // Write type 10 and value index 0 are not the board's.
    EXPECT_TRUE(write(10, {}, 2).empty());
    EXPECT_TRUE(write(8, cat({le(0, 2), le(1, 2)}), 6).empty());
    EXPECT_EQ(model.violations().size(), 2u);
}

TEST_F(PrinterBoardModelTest, HeadTypeDataBlockInkGroupsAndParameterFramesAreKept)
{
    ASSERT_EQ(ask(frame(40, {{4, cat({le(3, 2), {9, 8, 7}})}})).size(), 26u);
    const Bytes head = ask(frame(40, {{3, {}}}));
    ASSERT_EQ(head.size(), 31u);
    EXPECT_EQ(rd(head, 26, 2), 3u);
    EXPECT_EQ(Bytes(head.begin() + 28, head.end()), (Bytes{9, 8, 7}));

    const Bytes word = ask(frame(28, {{11, le(0x55AA, 2)}}));
    EXPECT_EQ(rd(word, 24, 2), 0x55AAu);
    model.setDataBlock(7, {1, 2, 3});
    const Bytes block = ask(frame(28, {{10, {}}}));
    EXPECT_EQ(Bytes(block.begin() + 24, block.end()), (Bytes{7, 0, 1, 2, 3}));

    // Group at position 1 with colours 0, 3, 5, 2.
    Bytes entry;
    const unsigned colours[4] = {0, 3, 5, 2};
    for (unsigned slot = 0; slot < 4; ++slot)
        entry = cat({entry, le(2, 2), le(1u << slot, 2), le(1u << colours[slot], 2)});
    ASSERT_EQ(ask(frame(105, {{6, cat({le(28, 2), {0xFE, 0xEF, 0x62, 0x00}, entry})}})).size(), 26u);
    ASSERT_EQ(model.inkGroups().size(), 1u);
    EXPECT_EQ(model.inkGroups()[0].first, 1u);
    EXPECT_EQ(model.inkGroups()[0].second, (std::array<std::uint8_t, 4>{0, 3, 5, 2}));
    EXPECT_TRUE(ask(frame(105, {{6, cat({le(28, 2), {0xFE, 0xEF, 0x62, 0x01}, entry})}})).empty());

    // Parameter read/write: total length 20, a fixed item head, the payload behind it.
    const Bytes payload = {0x10, 0x20, 0x30, 0x40};
    Bytes rw = cat({frame(100, {}, 0, 1), {0x01, 0x01, 0x16, 0x16}, payload});
    model.setParamRw([](const Bytes& p) { return cat({p, {0xEE}}); });
    const Bytes answer = ask(rw);
    ASSERT_EQ(answer.size(), 29u);
    EXPECT_EQ(itemStatus(answer), 2u);
    EXPECT_EQ(Bytes(answer.begin() + 24, answer.end()), cat({payload, {0xEE}}));

    ASSERT_EQ(ask(frame(17, {{1, cat({le(1, 4), zeros(44)})}})).size(), 26u);
    EXPECT_EQ(model.spitParameters().size(), 48u);
}

// ---- job records ----------------------------------------------------------------

// The console's reassembly: fragments to stored records with 8-byte heads.
struct Reassembly {
    std::vector<std::pair<std::uint16_t, Bytes>> records;
    std::uint16_t currentKey = 0;
    bool failed = false;

    void take(const Bytes& fragments)
    {
        std::size_t i = 0;
        while (i + 8 <= fragments.size()) {
            const auto key = std::uint16_t(rd(fragments, i, 2));
            const auto offset = std::size_t(rd(fragments, i + 2, 2));
            const auto n = std::size_t(rd(fragments, i + 4, 2));
            const auto total = std::size_t(rd(fragments, i + 6, 2));
            if (offset == 0) {
                records.push_back({key, Bytes(total, 0)});
                currentKey = key;
            } else if (key != currentKey || records.empty()) {
                failed = true;
                return;
            }
            std::copy(fragments.begin() + long(i + 8), fragments.begin() + long(i + 8 + n),
                      records.back().second.begin() + long(offset));
            i += 8 + n;
        }
    }
};

TEST_F(PrinterBoardModelTest, JobCreateRepliesCarryTheBlockInFragmentsThatReassembleToIt)
{
    model.setJobFragmentBytes(700);
    Bytes request = frame(10, {{1, cat({le(4242, 4), le(222, 4), {0}, le(0, 4)})}});
    Reassembly got;
    int replies = 0;
    for (bool complete = false; !complete; ++replies) {
        ASSERT_LT(replies, 20);
        const Bytes r = ask(request);
        ASSERT_GE(r.size(), 41u);
        EXPECT_EQ(rd(r, 24, 2), 0u);               // result
        EXPECT_EQ(rd(r, 33, 4), 4242u);            // first value back
        EXPECT_EQ(rd(r, 37, 4), 222u);
        ASSERT_LE(r.size(), testkit::simframes::kMaxFrame);
        complete = r[28] != 0;
        if (r[5] == 2) {
            ASSERT_EQ(rd(r, 41, 2), 2u);
            got.take(Bytes(r.begin() + 45, r.begin() + 41 + itemLength(r, 41)));
        }
        // The continuation words go into the request's continuation field.
        std::copy(r.begin() + 29, r.begin() + 33, request.begin() + 20 + 13);
    }
    EXPECT_GE(replies, 5); // the 3000-byte record alone needs five replies of 700
    EXPECT_FALSE(got.failed);
    const auto block = model.jobRecords();
    ASSERT_EQ(got.records.size(), block.size());
    for (std::size_t i = 0; i < block.size(); ++i) {
        EXPECT_EQ(got.records[i].first, block[i].key);
        EXPECT_EQ(got.records[i].second, block[i].data) << "key " << block[i].key;
    }
    EXPECT_EQ(model.jobState(), SimJobState::Created);
    EXPECT_EQ(model.session(), 4242u);
}

// A board that keeps its own place in a transfer hands on the same words
// for every part; each request but the first gets the next part, whatever
// its continuation field says, and a request with continuation 0 starts
// again.
TEST_F(PrinterBoardModelTest, ABoardOfTheSameContinuationWordsAnswersFromItsOwnPlace)
{
    model.setJobRecords({{7, Bytes(84, 0x5A)}});
    model.setJobFragmentBytes(40);
    model.setJobContinuation(testkit::SimContinuation::Same);
    const Bytes first = frame(10, {{1, cat({le(1, 4), le(222, 4), {0}, le(0, 4)})}});
    // (offset, length, complete) of each part's fragment
    const std::vector<std::array<unsigned, 3>> expected = {{0, 32, 0}, {32, 32, 0}, {64, 20, 1}};
    Bytes request = first;
    Bytes words;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (std::size_t part = 0; part < expected.size(); ++part) {
            SCOPED_TRACE(part);
            const Bytes r = ask(request);
            ASSERT_GE(r.size(), 53u);
            EXPECT_EQ(r[28], expected[part][2]);
            EXPECT_EQ(rd(r, 45, 2), 7u);
            EXPECT_EQ(rd(r, 47, 2), expected[part][0]);
            EXPECT_EQ(rd(r, 49, 2), std::min(expected[part][1], 84u - expected[part][0]));
            if (r[28] == 0) {
                const Bytes handedOn(r.begin() + 29, r.begin() + 33);
                EXPECT_NE(rd(handedOn, 0, 4), 0u);
                if (!words.empty()) {
                    EXPECT_EQ(handedOn, words) << "the words change from part to part";
                }
                words = handedOn;
                std::copy(handedOn.begin(), handedOn.end(), request.begin() + 20 + 13);
            }
        }
        // A new transfer starts from the first part.
        request = first;
    }
}

// The swath-create reply's word at item offset 7: the swath's counter, 0,
// the board's clock, or 1 for every swath.
TEST_F(PrinterBoardModelTest, TheSwathAcknowledgementWordFollowsItsKnob)
{
    const Bytes data = {1, 2, 3};
    const std::pair<testkit::SimSwathAckWord, const char*> words[] = {
        {testkit::SimSwathAckWord::Counter, "counter"},
        {testkit::SimSwathAckWord::Zero, "zero"},
        {testkit::SimSwathAckWord::Tick, "tick"},
        {testkit::SimSwathAckWord::One, "one"},
    };
    std::uint32_t counter = 40;
    for (const auto& [word, name] : words) {
        SCOPED_TRACE(name);
        model.setSwathAckWord(word);
        Bytes reply;
        const auto before = std::chrono::steady_clock::now();
        ASSERT_EQ(model.handleSwath(swathFrame(counter, 3), data, &reply), ethwire::SwathAckStatus::Accepted);
        ASSERT_EQ(reply.size(), 31u);
        const std::uint64_t got = rd(reply, 27, 4);
        switch (word) {
        case testkit::SimSwathAckWord::Counter: EXPECT_EQ(got, counter); break;
        case testkit::SimSwathAckWord::Zero: EXPECT_EQ(got, 0u); break;
        case testkit::SimSwathAckWord::Tick: {
            const auto ms = std::uint32_t(
                std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count());
            EXPECT_LT(std::uint32_t(got - ms), 60000u) << "not the board's clock";
            break;
        }
        case testkit::SimSwathAckWord::One: EXPECT_EQ(got, 1u); break;
        default: ADD_FAILURE() << "no expectation"; break;
        }
        ++counter;
    }
}

// A swath copy lost inside the board: acknowledged by the link, neither it
// nor its data taken, no answer; the copy sent again is the swath.
TEST_F(PrinterBoardModelTest, ASwathCopyLostInsideTheBoardIsNeitherTakenNorAnswered)
{
    const Bytes data = {7, 8, 9};
    Bytes reply;
    ASSERT_EQ(model.handleSwath(swathFrame(1, 3), data, &reply), ethwire::SwathAckStatus::Accepted);
    model.dropSwathCopy(2);
    ASSERT_EQ(model.handleSwath(swathFrame(2, 3, false, kSequence + 1), data, &reply),
              ethwire::SwathAckStatus::Accepted);
    EXPECT_TRUE(reply.empty()) << "the lost copy was answered";
    EXPECT_EQ(model.swaths().size(), 1u) << "the lost copy was taken";
    ASSERT_EQ(model.handleSwath(swathFrame(2, 3, false, kSequence + 1), data, &reply),
              ethwire::SwathAckStatus::Accepted);
    EXPECT_EQ(reply.size(), 31u);
    const std::vector<testkit::SimSwath> swaths = model.swaths();
    ASSERT_EQ(swaths.size(), 2u);
    EXPECT_EQ(swaths[1].counter(), 2u);
    EXPECT_EQ(swaths[1].repeats, 0u) << "the copy sent again is the swath, not a repeat";
    EXPECT_EQ(swaths[1].dataCount, 1u);
}

// A board whose sequence number stops changing: from its answer to the
// swath named on, every reply (any command's) carries that answer's number,
// until the knob lets it change again.
TEST_F(PrinterBoardModelTest, TheSequenceNumberStopsChangingAtItsKnob)
{
    const Bytes data = {4, 5};
    const auto swathSn = [&](std::uint32_t counter) {
        Bytes reply;
        model.handleSwath(swathFrame(counter, 2, false, std::uint16_t(100 + counter)), data, &reply);
        return reply.size() >= 10 ? std::uint32_t(rd(reply, 8, 2)) : 0xFFFFFFFFu;
    };
    model.freezeSequenceAt(2);
    EXPECT_EQ(swathSn(1), 101u);
    EXPECT_EQ(swathSn(2), 102u);
    EXPECT_EQ(swathSn(3), 102u);
    const Bytes jobCreate = model.handleFrame(frame(10, {{1, cat({le(5, 4), le(222, 4), {0}, le(0, 4)})}}));
    ASSERT_GE(jobCreate.size(), 10u);
    EXPECT_EQ(rd(jobCreate, 8, 2), 102u) << "another command's answer";
    model.freezeSequenceAt(std::nullopt);
    EXPECT_EQ(swathSn(4), 104u);
}

// The same, from the answer to the next request of a command index (a
// board whose number stops changing at a pause, say).
TEST_F(PrinterBoardModelTest, TheSequenceNumberStopsChangingAtACommandsAnswer)
{
    const auto jobCreate = [&](std::uint16_t sequence) {
        const Bytes r = model.handleFrame(frame(10, {{1, cat({le(5, 4), le(222, 4), {0}, le(0, 4)})}}, 0, -1, sequence));
        return r.size() >= 10 ? std::uint32_t(replySequence(r)) : 0xFFFFFFFFu;
    };
    const auto swathSn = [&](std::uint32_t counter) {
        Bytes reply;
        model.handleSwath(swathFrame(counter, 2, false, std::uint16_t(100 + counter)), {4, 5}, &reply);
        return reply.size() >= 10 ? std::uint32_t(rd(reply, 8, 2)) : 0xFFFFFFFFu;
    };
    model.freezeSequenceAtCommand(10);
    EXPECT_EQ(swathSn(1), 101u) << "not the command's answer";
    EXPECT_EQ(jobCreate(200), 200u);
    EXPECT_EQ(swathSn(2), 200u);
    EXPECT_EQ(jobCreate(201), 200u);
    model.freezeSequenceAt(std::nullopt);
    EXPECT_EQ(swathSn(3), 103u);
}

// A number stopped at a command's answer on one link: in every reply of the
// board, or, with the knob, only in the replies on that link, the other
// link's replies carrying their own numbers.
TEST_F(PrinterBoardModelTest, ANumberStoppedOnOneLinkStaysThereOnlyWhenAskedTo)
{
    const auto jobCreate = [&](std::uint8_t port, std::uint16_t sequence) {
        testkit::SimMessage m;
        m.port = port;
        m.bytes = frame(10, {{1, cat({le(5, 4), le(222, 4), {0}, le(0, 4)})}}, 0, -1, sequence);
        const Bytes r = model.onCommand(m);
        return r.size() >= 10 ? std::uint32_t(replySequence(r)) : 0xFFFFFFFFu;
    };
    for (const bool onItsLink : {false, true}) {
        SCOPED_TRACE(onItsLink ? "on its link only" : "on every link");
        model.setFrozenOnItsLinkOnly(onItsLink);
        model.freezeSequenceAtCommand(10);
        EXPECT_EQ(jobCreate(1, 200), 200u);
        EXPECT_EQ(jobCreate(2, 300), onItsLink ? 300u : 200u) << "the other link's reply";
        EXPECT_EQ(jobCreate(1, 201), 200u) << "the link it stopped on";
    }
    model.freezeSequenceAt(std::nullopt);
}

// A board stuck in the last job-create answer of the job before: the next
// request gets no answer of its own, and that old answer is to be sent again
// and again on its link, until a request is answered again.
TEST_F(PrinterBoardModelTest, ABoardStuckInAnOldJobCreateAnswerRepeatsIt)
{
    model.setJobRecords({{7, Bytes(20, 0x5A)}});
    const Bytes first = model.handleFrame(frame(10, {{1, cat({le(1, 4), le(222, 4), {0}, le(0, 4)})}}));
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(model.repeatAfter(testkit::SimMessage{})) << "an answered request repeats nothing";
    model.repeatJobCreateAnswer(150, 1);
    EXPECT_TRUE(model.handleFrame(frame(10, {{1, cat({le(2, 4), le(222, 4), {0}, le(0, 4)})}})).empty())
        << "the new job's request was answered";
    const auto repeat = model.repeatAfter(testkit::SimMessage{});
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->reply, first);
    EXPECT_EQ(repeat->everyMs, 150u);
    EXPECT_FALSE(model.handleFrame(frame(10, {{1, cat({le(2, 4), le(222, 4), {0}, le(0, 4)})}})).empty())
        << "the request sent again was not answered";
    EXPECT_FALSE(model.repeatAfter(testkit::SimMessage{})) << "the repetition goes on after an answer";
}

// The job-create reply's word at item offset 13: the request's first value
// (the session number), 0, or the board's clock; every part carries it.
TEST_F(PrinterBoardModelTest, TheJobCreateWordFollowsItsKnob)
{
    model.setJobRecords({{7, Bytes(84, 0x5A)}});
    model.setJobFragmentBytes(40);
    constexpr std::uint32_t kSession = 0x1234567;
    const std::pair<testkit::SimJobCreateWord, const char*> words[] = {
        {testkit::SimJobCreateWord::Session, "session"},
        {testkit::SimJobCreateWord::Zero, "zero"},
        {testkit::SimJobCreateWord::Tick, "tick"},
    };
    for (const auto& [word, name] : words) {
        SCOPED_TRACE(name);
        model.setJobCreateWord(word);
        const auto before = std::chrono::steady_clock::now();
        for (std::uint32_t part = 0; part < 3; ++part) {
            const Bytes reply =
                model.handleFrame(frame(10, {{1, cat({le(kSession, 4), le(222, 4), {0}, le(part, 4)})}}));
            ASSERT_GE(reply.size(), 41u);
            const std::uint64_t got = rd(reply, 33, 4);
            EXPECT_EQ(rd(reply, 37, 4), 222u) << "the second value is the request's";
            switch (word) {
            case testkit::SimJobCreateWord::Session: EXPECT_EQ(got, kSession); break;
            case testkit::SimJobCreateWord::Zero: EXPECT_EQ(got, 0u); break;
            case testkit::SimJobCreateWord::Tick: {
                const auto ms = std::uint32_t(
                    std::chrono::duration_cast<std::chrono::milliseconds>(before.time_since_epoch()).count());
                EXPECT_LT(std::uint32_t(got - ms), 60000u) << "not the board's clock";
                break;
            }
            }
        }
    }
}

// The words of boards that answer a job otherwise: the acknowledgement word
// as the counter of the swath before, or as the board's own count of
// acknowledgements, a lost one included; the job-create word as the session
// of the first job since the word was chosen, kept, or given once and then
// 0. A new job starts the acknowledgement words again.
TEST_F(PrinterBoardModelTest, TheWordsOfABoardThatAnswersOtherwiseFollowTheJob)
{
    model.setJobRecords({{7, Bytes(20, 0x5A)}});
    const auto createJob = [&](std::uint32_t session) {
        const Bytes r = model.handleFrame(frame(10, {{1, cat({le(session, 4), le(222, 4), {0}, le(0, 4)})}}));
        return r.size() >= 37 ? std::uint32_t(rd(r, 33, 4)) : 0xFFFFFFFFu;
    };
    // The word of each acknowledgement, in order; a lost one gives none.
    const auto ackWords = [&](std::vector<std::uint32_t> counters) {
        std::vector<std::int64_t> words;
        std::uint16_t sequence = kSequence;
        std::uint32_t last = 0;
        for (std::uint32_t counter : counters) {
            if (counter != last)
                ++sequence;
            last = counter;
            Bytes reply;
            EXPECT_EQ(model.handleSwath(swathFrame(counter, 3, false, sequence), {1, 2, 3}, &reply),
                      ethwire::SwathAckStatus::Accepted);
            words.push_back(reply.size() >= 31 ? std::int64_t(rd(reply, 27, 4)) : -1);
        }
        return words;
    };
    using W = std::vector<std::int64_t>;
    createJob(1);
    model.setSwathAckWord(testkit::SimSwathAckWord::Previous);
    EXPECT_EQ(ackWords({1, 2, 2, 3}), (W{0, 1, 1, 2})) << "the swath before; a swath sent again is still the same";
    createJob(2);
    model.setSwathAckWord(testkit::SimSwathAckWord::Count);
    testkit::SimCommandFaults lost;
    lost.silentCount = 1;
    EXPECT_EQ(ackWords({1}), (W{1}));
    model.setFaults(12, lost);
    EXPECT_EQ(ackWords({2, 2, 3}), (W{-1, 3, 4})) << "one lost acknowledgement puts the count ahead";
    model.clearFaults();
    createJob(3);
    EXPECT_EQ(ackWords({1}), (W{1})) << "a new job counts again";
    model.setSwathAckWord(testkit::SimSwathAckWord::Counter);

    model.setJobCreateWord(testkit::SimJobCreateWord::Latched);
    EXPECT_EQ(createJob(10), 10u);
    EXPECT_EQ(createJob(10), 10u) << "the first part asked for again";
    EXPECT_EQ(createJob(11), 10u);
    EXPECT_EQ(createJob(12), 10u);
    model.setJobCreateWord(testkit::SimJobCreateWord::Once);
    EXPECT_EQ(createJob(20), 20u);
    EXPECT_EQ(createJob(20), 20u) << "the first part asked for again";
    EXPECT_EQ(createJob(21), 0u);
    EXPECT_EQ(createJob(22), 0u);
    model.setJobCreateWord(testkit::SimJobCreateWord::Session);
}

TEST_F(PrinterBoardModelTest, SavedRecordsAreSentBackByTheMultiRecordRead)
{
    const Bytes data = [] {
        Bytes d(100);
        for (std::size_t i = 0; i < d.size(); ++i)
            d[i] = std::uint8_t(3 * i + 1);
        return d;
    }();
    const Bytes first = cat({le(7, 2), le(0, 2), le(60, 2), le(100, 2), Bytes(data.begin(), data.begin() + 60)});
    const Bytes rest = cat({le(7, 2), le(60, 2), le(40, 2), le(100, 2), Bytes(data.begin() + 60, data.end())});
    ASSERT_EQ(ask(frame(2, {{1, {0}}, {2, first}})).size(), 26u);
    ASSERT_EQ(ask(frame(2, {{1, {0}}, {2, rest}})).size(), 26u);

    // Keys 7 and 1 asked for by list, one reply each of 60 bytes of room.
    model.setJobFragmentBytes(60);
    Bytes request = frame(1, {{1, cat({{0}, le(0, 4)})}, {2, cat({le(7, 2), le(1, 2)})}});
    Reassembly got;
    for (int replies = 0;; ++replies) {
        ASSERT_LT(replies, 10);
        const Bytes r = ask(request);
        ASSERT_GE(r.size(), 37u);
        got.take(Bytes(r.begin() + 41, r.begin() + 37 + itemLength(r, 37)));
        if (r[34] != 0)
            break;
        const Bytes word(r.begin() + 35, r.begin() + 37);
        std::copy(word.begin(), word.end(), request.begin() + 25);
        std::copy(word.begin(), word.end(), request.begin() + 27);
    }
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_EQ(got.records[0].first, 7u);
    EXPECT_EQ(got.records[0].second, data);
    EXPECT_EQ(got.records[1].first, 1u);
    EXPECT_EQ(got.records[1].second.size(), 16u);
    // A continuation of a record that never started is refused.
    EXPECT_TRUE(ask(frame(2, {{1, {0}}, {2, rest}})).empty());
}

// ---- motion ---------------------------------------------------------------------

TEST_F(PrinterBoardModelTest, PositionsMoveWhileAMotionRunsAndStopOnStop)
{
    model.setMotionRate(1000.0);
    ASSERT_EQ(ask(motion(18, 2, 10, 0)).size(), 26u); // carriage right
    ASSERT_TRUE(waitFor([&] { return positionAt(12) > 100; }));
    ASSERT_EQ(ask(motion(18, 3, 0, 0)).size(), 26u);  // stop
    const std::uint32_t stopped = positionAt(12);
    EXPECT_FALSE(model.moving());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(positionAt(12), stopped);

    // To a position: there and no further.
    ask(motion(31, 4, 50, 2500));
    ASSERT_TRUE(waitFor([&] { return !model.moving(); }));
    EXPECT_EQ(positionAt(32), 2500u);
    ask(motion(31, 5, 0, 0)); // the current Z becomes the print height
    EXPECT_EQ(positionAt(28), 2500u);

    // The flatbed selector byte 1 moves the second flatbed.
    ask(motion(19, 4, 50, 700, 1));
    ASSERT_TRUE(waitFor([&] { return !model.moving(); }));
    EXPECT_EQ(positionAt(36), 700u);
    EXPECT_EQ(positionAt(16), 0u);

    // Position stores: a typed-in value, and the carriage's present place.
    ask(frame(20, {{4, le(1234, 4)}}));
    EXPECT_EQ(positionAt(8), 1234u);
    ask(frame(20, {{1, le(0, 4)}}));
    EXPECT_EQ(positionAt(4), stopped);
    ask(frame(20, {{14, le(0, 4)}}, 3));
    EXPECT_EQ(model.positions().carrierStartFlag, 3);
}

// ---- job state and swaths -------------------------------------------------------

TEST_F(PrinterBoardModelTest, ThePrinterStateFollowsTheJob)
{
    auto status = [&] { return rd(ask(stateQuery()), 24, 2); };
    auto ready = [&] { return ask(frame(4, {{11, {0}}}))[24]; };
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(ready(), 1);
    ask(frame(10, {{1, cat({le(42, 4), le(222, 4), {0}, le(0, 4)})}}));
    EXPECT_EQ(status(), 2u);
    const Bytes started = ask(printStartFrame(true));
    ASSERT_EQ(started.size(), 20u + 6 + 43);
    EXPECT_EQ(rd(started, 26, 2), 2u); // the key-2 item
    EXPECT_EQ(model.printStart().size(), 314u);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(ready(), 0);
    ask(printControl(14));
    EXPECT_EQ(status(), 4u);
    ask(printControl(15));
    EXPECT_EQ(status(), 5u);
    ask(printControl(13));
    EXPECT_EQ(status(), 0u);
    ask(printControl(16));
    EXPECT_EQ(status(), 6u);
    EXPECT_EQ(ask(printStartFrame(false)).size(), 69u);
}

// A host sends nothing of a job after its cancel: the board counts the
// swath commands and data that came while the job stood cancelled, until a
// new job starts.
TEST_F(PrinterBoardModelTest, SwathsAfterACancelAreCountedUntilTheNextJob)
{
    using ethwire::SwathAckStatus;
    const Bytes data(10, 7);
    EXPECT_EQ(model.handleSwath(swathFrame(1, 10), data, nullptr), SwathAckStatus::Accepted);
    EXPECT_EQ(model.swathsAfterCancel(), 0u);
    ask(printControl(16));
    EXPECT_EQ(model.handleSwath(swathFrame(2, 10, false, kSequence + 1), data, nullptr), SwathAckStatus::Accepted);
    EXPECT_EQ(model.swathsAfterCancel(), 2u) << "the command and its data";
    EXPECT_EQ(model.handleSwath(swathFrame(3, 0, false, kSequence + 2), {}, nullptr), SwathAckStatus::Accepted);
    EXPECT_EQ(model.swathsAfterCancel(), 3u) << "a command without data";
    ASSERT_FALSE(ask(printStartFrame(false)).empty());
    EXPECT_EQ(model.handleSwath(swathFrame(4, 10, false, kSequence + 3), data, nullptr), SwathAckStatus::Accepted);
    EXPECT_EQ(model.swathsAfterCancel(), 3u) << "the next job's swaths";
}

TEST_F(PrinterBoardModelTest, SwathsAreAcknowledgedInTurnAndKeepTheirFieldsAndData)
{
    using ethwire::SwathAckStatus;
    model.queueSwathAcks({SwathAckStatus::Busy, SwathAckStatus::Refused});
    Bytes reply;
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(model.handleSwath(swathFrame(1, 10), data, &reply), SwathAckStatus::Busy);
    EXPECT_TRUE(reply.empty());
    EXPECT_EQ(model.handleSwath(swathFrame(1, 10), data, &reply), SwathAckStatus::Refused);
    EXPECT_EQ(model.handleSwath(swathFrame(1, 10, true), data, &reply), SwathAckStatus::Accepted);
    ASSERT_EQ(reply.size(), 31u);
    EXPECT_EQ(replyIndex(reply), 12u);
    EXPECT_EQ(itemStatus(reply), 2u);
    EXPECT_EQ(rd(reply, 24, 2), 0u);
    EXPECT_EQ(reply[26], 0);           // status byte
    EXPECT_EQ(rd(reply, 27, 4), 1u);   // the swath counter

    const auto swaths = model.swaths();
    ASSERT_EQ(swaths.size(), 3u);
    const testkit::SimSwath& s = swaths.back();
    EXPECT_EQ(s.frame.size(), 148u);
    EXPECT_EQ(s.counter(), 1u);
    EXPECT_EQ(s.bufferLength(), 10u);
    EXPECT_EQ(s.values[5], 300u);  // print speed
    EXPECT_EQ(s.values[17], 210u); // width
    EXPECT_EQ(s.values[21], 96u);
    EXPECT_EQ(s.extraValue, 99u);
    EXPECT_EQ(s.key3.size(), 27u);
    EXPECT_TRUE(s.dataComplete);
    EXPECT_EQ(s.data, data);

    // The link asks how much data follows a swath command.
    testkit::SimMessage m;
    m.swath = true;
    m.bytes = swathFrame(2, 5000);
    m.bytes.resize(m.bytes.size() + 1, 0); // the link's padding
    EXPECT_EQ(model.expectedDataLength(m), 5000u);
    m.swath = false;
    EXPECT_EQ(model.expectedDataLength(m), 0u);
}

// The host sends a swath command again, frame for frame, when its
// acknowledgement or reply came late. The board answers the copy and takes
// its data, but holds one swath; another counter, another sequence number or
// a new job is a new swath.
TEST_F(PrinterBoardModelTest, ASwathCommandSentAgainIsAnsweredButTakenOnce)
{
    using ethwire::SwathAckStatus;
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const Bytes other = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    struct Step {
        const char* name;
        Bytes frame;
        Bytes data;
        std::size_t swaths;   // listed afterwards
        unsigned repeats;     // of the newest one
        unsigned dataCount;   // of the newest one
    };
    const Step steps[] = {
        {"first sending", swathFrame(1, 10, false, 100), data, 1, 0, 1},
        {"sent again", swathFrame(1, 10, false, 100), data, 1, 1, 2},
        {"sent a third time, data sent again", swathFrame(1, 10, false, 100), other, 1, 2, 3},
        {"next counter", swathFrame(2, 10, false, 101), data, 2, 0, 1},
        {"same counter, new sequence number", swathFrame(2, 10, false, 102), data, 3, 0, 1},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        Bytes reply;
        EXPECT_EQ(model.handleSwath(st.frame, st.data, &reply), SwathAckStatus::Accepted);
        ASSERT_EQ(reply.size(), 31u) << "every sending is answered";
        EXPECT_EQ(rd(reply, 27, 4), rd(st.frame, 20 + 4 + 4, 4)) << "the swath counter";
        const auto swaths = model.swaths();
        ASSERT_EQ(swaths.size(), st.swaths);
        EXPECT_EQ(swaths.back().repeats, st.repeats);
        EXPECT_EQ(swaths.back().dataCount, st.dataCount);
        EXPECT_EQ(swaths.back().data, st.data) << "the data of the last sending";
    }
    EXPECT_EQ(model.count(12), 5u) << "every sending is a request";

    // A new job starts counting afresh: the same frame again is a new swath.
    ASSERT_FALSE(ask(printStartFrame(false)).empty());
    EXPECT_EQ(model.handleSwath(swathFrame(2, 10, false, 102), data, nullptr), SwathAckStatus::Accepted);
    EXPECT_EQ(model.swaths().size(), 4u);
    EXPECT_TRUE(model.violations().empty()) << model.violations().front();

    // A copy that is not the same frame is the host's fault.
    EXPECT_EQ(model.handleSwath(swathFrame(2, 10, true, 102), data, nullptr), SwathAckStatus::Accepted);
    EXPECT_EQ(model.swaths().size(), 4u);
    EXPECT_EQ(model.swaths().back().repeats, 1u);
    ASSERT_EQ(model.violations().size(), 1u);
    EXPECT_NE(model.violations()[0].find("sent again differs"), std::string::npos) << model.violations()[0];

    // A command the board did not take (busy) is no swath to repeat.
    model.queueSwathAcks({SwathAckStatus::Busy});
    EXPECT_EQ(model.handleSwath(swathFrame(3, 10, false, 103), data, nullptr), SwathAckStatus::Busy);
    EXPECT_EQ(model.handleSwath(swathFrame(3, 10, false, 103), data, nullptr), SwathAckStatus::Accepted);
    const auto swaths = model.swaths();
    ASSERT_EQ(swaths.size(), 6u);
    EXPECT_EQ(swaths[4].ack, SwathAckStatus::Busy);
    EXPECT_FALSE(swaths[4].dataComplete);
    EXPECT_EQ(swaths[5].repeats, 0u);
    EXPECT_TRUE(swaths[5].dataComplete);
}

// ---- maintenance ------------------------------------------------------------------

TEST_F(PrinterBoardModelTest, MaintenanceQueriesReportTheActionsStateAsBoardResults)
{
    model.setMaintenanceDurationMs(0); // runs until ended
    const Bytes mask(16, 1);
    auto query = [&](std::uint16_t index) { return rd(ask(frame(index, {{10, {}}})), 24, 2); };
    EXPECT_EQ(query(23), 3u);
    ask(frame(23, {{1, cat({mask, le(5, 2)})}}));
    EXPECT_EQ(query(23), 6u);
    ask(frame(23, {{2, {}}}));
    EXPECT_EQ(query(23), 7u);
    ask(frame(23, {{3, {}}}));
    EXPECT_EQ(query(23), 6u);
    ask(frame(23, {{4, {}}}));
    EXPECT_EQ(query(23), 3u);

    model.setMaintenanceDurationMs(30);
    ask(frame(26, {{1, mask}}));
    EXPECT_TRUE(waitFor([&] { return query(26) == 3u; }));
    // A start of the wrong length is not the board's.
    EXPECT_TRUE(ask(frame(25, {{1, mask}})).empty());
}

// ---- knobs ----------------------------------------------------------------------

TEST_F(PrinterBoardModelTest, EachKnobChangesTheReplyItNames)
{
    const Bytes end = printControl(13);
    const Bytes value = frame(99, {{1, le(1, 4)}});
    struct Case {
        const char* name;
        SimCommandFaults faults;
        std::function<void(const Bytes&)> check;
    };
    SimCommandFaults tag, seq, index, result, unlisted, cut;
    tag.wrongTag = true;
    seq.wrongSequence = true;
    index.replyIndex = 14;
    result.result = 26;
    unlisted.result = 1234;
    cut.truncateTo = 22;
    const Case cases[] = {
        {"wrong tag", tag, [](const Bytes& r) { EXPECT_EQ(replyTag(r), 0xFFAA); }},
        {"wrong sequence", seq, [](const Bytes& r) { EXPECT_EQ(replySequence(r), kSequence + 1); }},
        {"wrong index", index, [](const Bytes& r) { EXPECT_EQ(replyIndex(r), 14u); }},
        {"board result 26", result, [](const Bytes& r) { EXPECT_EQ(rd(r, 24, 2), 26u); }},
        {"unlisted result", unlisted, [](const Bytes& r) { EXPECT_EQ(rd(r, 24, 2), 1234u); }},
        {"truncated", cut, [](const Bytes& r) { EXPECT_EQ(r.size(), 22u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.clearFaults();
        model.setFaults(13, c.faults);
        const Bytes r = ask(end);
        ASSERT_FALSE(r.empty());
        c.check(r);
        // Other commands answer as before.
        const Bytes other = ask(value);
        EXPECT_EQ(replyTag(other), 0xFFAB);
        EXPECT_EQ(replyIndex(other), 99u);
        EXPECT_EQ(rd(other, 24, 4), 1u);
    }

    // An error result leaves replies without a result code as they are.
    model.clearFaults();
    model.setFaults(PrinterBoardModel::kEveryIndex, result);
    EXPECT_EQ(rd(ask(value), 24, 4), 1u);
    EXPECT_EQ(rd(ask(end), 24, 2), 26u);

    // Silence for the next two requests, counted where it was set.
    model.clearFaults();
    SimCommandFaults silent;
    silent.silentCount = 2;
    model.setFaults(PrinterBoardModel::kEveryIndex, silent);
    EXPECT_TRUE(ask(end).empty());
    EXPECT_TRUE(ask(value).empty());
    EXPECT_FALSE(ask(end).empty());

    // Another index on the next two replies only, then the reply's own.
    model.clearFaults();
    SimCommandFaults twice;
    twice.replyIndex = 14;
    twice.faultyReplies = 2;
    model.setFaults(13, twice);
    EXPECT_EQ(replyIndex(ask(end)), 14u);
    EXPECT_EQ(replyIndex(ask(value)), 99u) << "another index's reply counted down the print end's";
    EXPECT_EQ(replyIndex(ask(end)), 14u);
    EXPECT_EQ(replyIndex(ask(end)), 13u);
    model.clearFaults();

    // A state code of no list, and a delay the link applies.
    model.setStatusOverride(77);
    EXPECT_EQ(rd(ask(stateQuery()), 24, 2), 77u);
    SimCommandFaults slow;
    slow.delayMs = 250;
    model.setFaults(13, slow);
    testkit::SimMessage m;
    m.bytes = end;
    EXPECT_EQ(model.replyDelayMs(m), 250u);
    m.bytes = value;
    EXPECT_EQ(model.replyDelayMs(m), 0u);
    // A board quiet for a while: the next two replies late, then on time.
    slow.delayCount = 2;
    model.setFaults(13, slow);
    m.bytes = end;
    EXPECT_EQ(model.replyDelayMs(m), 250u);
    EXPECT_EQ(model.replyDelayMs(m), 250u);
    EXPECT_EQ(model.replyDelayMs(m), 0u);

    // The swath reply's status byte, and a swath left unacknowledged.
    model.setSwathReplyStatus(6);
    Bytes reply;
    ASSERT_EQ(model.handleSwath(swathFrame(3, 0), {}, &reply), ethwire::SwathAckStatus::Accepted);
    EXPECT_EQ(reply[26], 6);
    model.setSwathAck(std::nullopt);
    EXPECT_EQ(model.handleSwath(swathFrame(4, 0), {}, &reply), std::nullopt);
}

// A sender retries a command with its frame as it was (print end after a
// reply that came too late): every sending is a request, but one command.
TEST_F(PrinterBoardModelTest, ACommandRetriedWithItsSequenceNumberCountsAsOne)
{
    const Bytes end1 = frame(13, {{1, le(0, 4)}}, 0, -1, 7);
    const Bytes end2 = frame(13, {{1, le(0, 4)}}, 0, -1, 8);
    const Bytes other = frame(4, {{1, le(0, 4)}}, 0, -1, 7);
    for (const Bytes& request : {end1, end1, end1, other, end1, end2})
        ask(request);
    EXPECT_EQ(model.count(13), 5u);
    EXPECT_EQ(model.commandCount(13), 2u) << "sequence 7 retried, then 8";
    EXPECT_EQ(model.commandCount(4), 1u);
    EXPECT_EQ(model.commandCount(77), 0u);
}

TEST_F(PrinterBoardModelTest, FramesTheBoardCannotReadGetNoReplyAndAreNoted)
{
    Bytes badTag = frame(99, {{1, le(1, 4)}});
    badTag[1] = 0xFA;
    EXPECT_TRUE(ask(badTag).empty());
    EXPECT_TRUE(ask(frame(77, {{1, {}}})).empty());
    EXPECT_TRUE(ask(frame(18, {{9, cat({le(1, 2), le(0, 4)})}})).empty());
    EXPECT_EQ(model.violations().size(), 3u);
    EXPECT_EQ(model.count(77), 1u);
    Bytes reply;
    EXPECT_EQ(model.handleSwath(frame(12, {{1, {}}}), {}, &reply), ethwire::SwathAckStatus::Rejected);
    EXPECT_EQ(model.violations().size(), 4u);
}

// ---- pause ---------------------------------------------------------------------

// The host sends a swath again, without end, while the board acknowledges it
// busy, and asks for print end again, every two seconds, while the board
// answers it with a result that maps to no particular state (board result 1).
// A paused board uses both: it takes no swath and does not end the print
// until it is resumed.
TEST_F(PrinterBoardModelTest, APausedBoardTakesNoSwathAndNoPrintEndUntilItResumes)
{
    using ethwire::SwathAckStatus;
    auto status = [&] { return rd(ask(stateQuery()), 24, 2); };
    auto result = [](const Bytes& r) { return rd(r, 24, 2); };
    auto taken = [&] {
        std::vector<std::uint32_t> counters;
        for (const auto& s : model.swaths())
            if (s.ack == SwathAckStatus::Accepted && s.dataComplete)
                counters.push_back(s.counter());
        return counters;
    };
    const Bytes data(10, 7);
    ask(frame(10, {{1, cat({le(42, 4), le(222, 4), {0}, le(0, 4)})}}));
    ASSERT_FALSE(ask(printStartFrame(false)).empty());
    ASSERT_EQ(model.handleSwath(swathFrame(1, 10, false, 100), data, nullptr), SwathAckStatus::Accepted);

    const Bytes paused = ask(printControl(14));
    ASSERT_EQ(result(paused), 0u);
    ASSERT_EQ(status(), 4u);
    Bytes reply;
    for (int sending = 0; sending < 3; ++sending) {
        SCOPED_TRACE("sending " + std::to_string(sending));
        EXPECT_EQ(model.handleSwath(swathFrame(2, 10, false, 101), data, &reply), SwathAckStatus::Busy);
        EXPECT_TRUE(reply.empty()) << "a swath not taken gets no reply";
    }
    // The last swath taken, sent again while paused, is not taken again either.
    EXPECT_EQ(model.handleSwath(swathFrame(1, 10, false, 100), data, &reply), SwathAckStatus::Busy);
    const Bytes end = ask(printControl(13));
    ASSERT_GE(end.size(), 26u);
    EXPECT_EQ(replyIndex(end), 13u);
    EXPECT_EQ(itemStatus(end), 2u);
    EXPECT_EQ(result(end), 1u) << "print end while paused";
    EXPECT_EQ(status(), 4u) << "the print did not end";
    EXPECT_EQ(taken(), std::vector<std::uint32_t>{1});

    ASSERT_EQ(result(ask(printControl(15))), 0u);
    EXPECT_EQ(status(), 5u);
    EXPECT_EQ(model.handleSwath(swathFrame(2, 10, false, 101), data, &reply), SwathAckStatus::Accepted);
    ASSERT_EQ(reply.size(), 31u);
    EXPECT_EQ(rd(reply, 27, 4), 2u);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(result(ask(printControl(13))), 0u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(taken(), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_TRUE(model.violations().empty()) << model.violations().front();
}

// The host's end wait polls the printer state after print end while it is
// 2 to 5: a board goes on printing the swaths it took, and its job ends only
// once the last of them is printed. A cancel stops the printing.
TEST_F(PrinterBoardModelTest, AfterPrintEndTheJobPrintsUntilItsSwathsArePrinted)
{
    using ethwire::SwathAckStatus;
    auto status = [&] { return rd(ask(stateQuery()), 24, 2); };
    auto result = [](const Bytes& r) { return rd(r, 24, 2); };
    auto printJob = [&](unsigned swaths) {
        ask(frame(10, {{1, cat({le(42, 4), le(222, 4), {0}, le(0, 4)})}}));
        ASSERT_FALSE(ask(printStartFrame(false)).empty());
        for (unsigned i = 0; i < swaths; ++i)
            ASSERT_EQ(model.handleSwath(swathFrame(i + 1, 10, false, std::uint16_t(100 + i)), Bytes(10, 1), nullptr),
                      SwathAckStatus::Accepted);
        ASSERT_EQ(result(ask(printControl(13))), 0u);
    };

    // A minute a swath: long after print end the board still prints.
    model.setSwathPrintMs(60000);
    printJob(2);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(model.jobState(), SimJobState::Printing);
    EXPECT_EQ(ask(frame(4, {{11, {0}}}))[24], 0) << "no flatbed is ready while the board prints";
    ask(printControl(16));
    EXPECT_EQ(status(), 6u) << "a cancel stops the printing";

    // A few milliseconds a swath: the job ends once they are printed.
    model.setSwathPrintMs(20);
    printJob(3);
    EXPECT_TRUE(waitFor([&] { return status() == 0u; })) << "the board never finished printing";
    EXPECT_EQ(model.jobState(), SimJobState::Idle);
}

// ---- a bounded record of swath data ----------------------------------------------

Bytes swathData(std::size_t n, unsigned seed)
{
    Bytes v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 31 + seed * 7 + (i >> 8));
    return v;
}

// A board that takes print after print keeps the data of its newest swaths
// only, within a count and a byte budget, the newest one whatever its size;
// every swath keeps the length and digest of the data that came.
TEST_F(PrinterBoardModelTest, OnlyTheNewestSwathsKeepTheirDataAndEveryOneItsLengthAndDigest)
{
    struct Case {
        const char* name;
        std::size_t swaths;
        std::uint64_t bytes;
        std::vector<std::size_t> sizes;
        std::vector<bool> kept;
    };
    const Case cases[] = {
        {"by count", 2, 1u << 20, {100, 200, 300, 400, 500}, {false, false, false, true, true}},
        // 200 + 300 + 300 fit 1000 bytes, the 600 before them do not.
        {"by bytes", 10, 1000, {600, 300, 300, 200}, {false, true, true, true}},
        {"the newest whatever its size", 10, 1000, {300, 5000}, {false, true}},
        {"the default keeps every small swath", 0, 0, {100, 200, 300}, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterBoardModel board;
        if (c.swaths != 0)
            board.setKeptSwathData(c.swaths, c.bytes);
        std::vector<Bytes> sent;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            sent.push_back(swathData(c.sizes[i], unsigned(i)));
            ASSERT_EQ(board.handleSwath(swathFrame(std::uint32_t(i + 1), c.sizes[i], false, std::uint16_t(100 + i)),
                                        sent.back(), nullptr),
                      ethwire::SwathAckStatus::Accepted);
        }
        const auto swaths = board.swaths();
        const auto summary = board.swaths(false);
        ASSERT_EQ(swaths.size(), c.sizes.size());
        ASSERT_EQ(summary.size(), c.sizes.size());
        std::set<std::uint64_t> digests;
        for (std::size_t i = 0; i < swaths.size(); ++i) {
            SCOPED_TRACE("swath " + std::to_string(i));
            EXPECT_TRUE(swaths[i].dataComplete);
            EXPECT_EQ(swaths[i].dataLength, c.sizes[i]);
            EXPECT_EQ(swaths[i].dataDigest, testkit::simDigest(sent[i].data(), sent[i].size()));
            digests.insert(swaths[i].dataDigest);
            EXPECT_EQ(swaths[i].dataReleased, !c.kept[i]);
            if (c.kept[i])
                EXPECT_TRUE(swaths[i].data == sent[i]) << "the data of a kept swath as it came";
            else
                EXPECT_TRUE(swaths[i].data.empty()) << swaths[i].data.size() << " bytes still held";
            EXPECT_TRUE(summary[i].data.empty());
            EXPECT_EQ(summary[i].dataLength, c.sizes[i]);
            EXPECT_EQ(summary[i].dataDigest, swaths[i].dataDigest);
            EXPECT_EQ(summary[i].counter(), i + 1);
        }
        EXPECT_EQ(digests.size(), swaths.size()) << "different data, different digests";
    }
}

// The lab's board answers its run-time commands from summaries: with a
// swath of megabytes held, no command copies swath data (the copies are
// counted where they are made).
TEST(BoardSimConsoleTest, CommandsAreAnsweredWithoutCopyingSwathData)
{
    auto printer = std::make_shared<PrinterBoardModel>();
    auto echo = std::make_shared<testkit::EchoBoardModel>();
    const Bytes big = swathData(8u << 20, 3);
    ASSERT_EQ(printer->handleSwath(swathFrame(1, big.size()), big, nullptr), ethwire::SwathAckStatus::Accepted);
    testkit::BoardConfig config;
    config.model = printer;
    testkit::BoardSim sim(config);
    testkit::BoardSimConsole console(sim, echo, printer);
    for (const char* line : {"stats", "board", "swaths", "transfers", "tcp", "messages", "violations", "acks"}) {
        SCOPED_TRACE(line);
        std::ostringstream out;
        EXPECT_TRUE(console.handle(line, out));
        const std::string text = out.str();
        EXPECT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 3), "ok\n") << text;
        if (std::string(line) == "swaths") {
            EXPECT_NE(text.find("counter=1 buffer-length=8388608 ack=Accepted complete=1 bytes=8388608"),
                      std::string::npos) << text;
        }
        if (std::string(line) == "board") {
            EXPECT_NE(text.find(" swaths=1 "), std::string::npos) << text;
        }
    }
    EXPECT_EQ(printer->copiedSwathBytes(), 0u);
    EXPECT_EQ(sim.copiedDataBytes(), 0u);
    std::ostringstream out;
    EXPECT_FALSE(console.handle("quit", out));

    // The count sees a copy where one is made.
    EXPECT_EQ(printer->swaths().at(0).data.size(), big.size());
    EXPECT_EQ(printer->copiedSwathBytes(), big.size());
}

// A board by hand takes its way of answering a job as run-time commands:
// the continuation words, the swath acknowledgement's word and the
// job-create answer's word.
TEST(BoardSimConsoleTest, TheContinuationAndTheAcknowledgementWordAreCommands)
{
    auto printer = std::make_shared<PrinterBoardModel>();
    auto echo = std::make_shared<testkit::EchoBoardModel>();
    testkit::BoardConfig config;
    config.model = printer;
    testkit::BoardSim sim(config);
    testkit::BoardSimConsole console(sim, echo, printer);
    printer->setJobRecords({{7, Bytes(84, 0x5A)}});
    printer->setJobFragmentBytes(40);
    // The words the first part of a job creation hands on, after `line`.
    const auto handedOn = [&](const char* line) {
        std::ostringstream out;
        EXPECT_TRUE(console.handle(line, out));
        EXPECT_EQ(out.str(), "ok\n") << line;
        const Bytes r = printer->handleFrame(frame(10, {{1, cat({le(1, 4), le(222, 4), {0}, le(0, 4)})}}));
        return r.size() >= 33 ? rd(r, 29, 4) : 0;
    };
    EXPECT_EQ(handedOn("continuation counting"), 1u);
    EXPECT_EQ(handedOn("continuation same"), handedOn("continuation same"));
    EXPECT_NE(handedOn("continuation same"), 1u);
    const auto word = [&](const char* line, std::uint32_t counter) {
        std::ostringstream out;
        EXPECT_TRUE(console.handle(line, out));
        EXPECT_EQ(out.str(), "ok\n") << line;
        Bytes reply;
        printer->handleSwath(swathFrame(counter, 2), {1, 2}, &reply);
        return reply.size() >= 31 ? rd(reply, 27, 4) : 0xFFFFFFFFu;
    };
    EXPECT_EQ(word("swath-ack-word zero", 5), 0u);
    EXPECT_EQ(word("swath-ack-word counter", 6), 6u);
    // The word a job creation's first part carries for session 77.
    const auto jobWord = [&](const char* line) {
        std::ostringstream out;
        EXPECT_TRUE(console.handle(line, out));
        EXPECT_EQ(out.str(), "ok\n") << line;
        const Bytes r = printer->handleFrame(frame(10, {{1, cat({le(77, 4), le(222, 4), {0}, le(0, 4)})}}));
        return r.size() >= 37 ? rd(r, 33, 4) : 0xFFFFFFFFu;
    };
    EXPECT_EQ(jobWord("job-create-word zero"), 0u);
    EXPECT_EQ(jobWord("job-create-word session"), 77u);
    EXPECT_EQ(word("swath-ack-word previous", 7), 0u) << "the first swath of a job has none before it";
    // The sequence number a swath answer carries, after `line`.
    const auto number = [&](const char* line, std::uint32_t counter, std::uint16_t sequence) {
        std::ostringstream out;
        EXPECT_TRUE(console.handle(line, out));
        EXPECT_EQ(out.str(), "ok\n") << line;
        Bytes reply;
        printer->handleSwath(swathFrame(counter, 2, false, sequence), {1, 2}, &reply);
        return reply.size() >= 10 ? std::uint32_t(rd(reply, 8, 2)) : 0xFFFFFFFFu;
    };
    EXPECT_EQ(number("sequence-freeze 8", 8, 500), 500u);
    EXPECT_EQ(number("swath-ack-word counter", 9, 501), 500u) << "the number stopped changing";
    EXPECT_EQ(number("sequence-freeze 0", 10, 502), 502u);
    EXPECT_EQ(jobWord("job-create-word once"), 77u);
    for (const char* bad : {"continuation odd", "swath-ack-word two", "continuation", "job-create-word counter",
                            "sequence-freeze", "sequence-freeze x"}) {
        std::ostringstream out;
        EXPECT_TRUE(console.handle(bad, out));
        EXPECT_EQ(out.str().rfind("error: ", 0), 0u) << bad;
    }
}

// What a reply carries as its sequence number, by the board's run-time
// command: the request's own, or 0 in the replies the kind names.
TEST(BoardSimConsoleTest, TheSequenceNumberOfRepliesFollowsItsCommand)
{
    auto printer = std::make_shared<PrinterBoardModel>();
    auto echo = std::make_shared<testkit::EchoBoardModel>();
    testkit::BoardConfig config;
    config.model = printer;
    testkit::BoardSim sim(config);
    testkit::BoardSimConsole console(sim, echo, printer);
    struct Case {
        const char* line;
        bool stateOwn, swathOwn, printEndOwn, cancelOwn;
    };
    const Case cases[] = {
        {"sequence-echo echo", true, true, true, true},
        {"sequence-echo zero", false, false, false, false},
        {"sequence-echo swaths-only", false, true, false, false},
        {"sequence-echo control-zero", true, true, false, false},
    };
    std::uint32_t counter = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::ostringstream out;
        EXPECT_TRUE(console.handle(c.line, out));
        EXPECT_EQ(out.str(), "ok\n");
        const auto number = [](bool own) { return own ? kSequence : std::uint16_t(0); };
        EXPECT_EQ(replySequence(printer->handleFrame(stateQuery())), number(c.stateOwn));
        Bytes swath;
        printer->handleSwath(swathFrame(counter++, 2), {1, 2}, &swath);
        ASSERT_GE(swath.size(), 10u);
        EXPECT_EQ(replySequence(swath), number(c.swathOwn));
        EXPECT_EQ(replySequence(printer->handleFrame(printControl(13))), number(c.printEndOwn));
        EXPECT_EQ(replySequence(printer->handleFrame(printControl(16))), number(c.cancelOwn));
    }
    std::ostringstream out;
    EXPECT_TRUE(console.handle("sequence-echo control", out));
    EXPECT_EQ(out.str().rfind("error: ", 0), 0u);
}

// A board by hand can go quiet for a while: its replies to one command leave
// late for the next N requests only, then on time again.
TEST(BoardSimConsoleTest, ADelayedReplyCanBeHeldToTheNextRequests)
{
    auto printer = std::make_shared<PrinterBoardModel>();
    auto echo = std::make_shared<testkit::EchoBoardModel>();
    testkit::BoardConfig config;
    config.model = printer;
    testkit::BoardSim sim(config);
    testkit::BoardSimConsole console(sim, echo, printer);
    testkit::SimMessage end;
    end.bytes = frame(13, {{1, le(0, 4)}});
    struct Case {
        const char* line;
        std::vector<std::uint32_t> delays; // of the next requests of index 13
        bool accepted;
    };
    const Case cases[] = {
        {"delay-reply 13 9000 2", {9000, 9000, 0, 0}, true},
        {"delay-reply 13 500", {500, 500, 500}, true},
        {"delay-reply 13 500 x", {0, 0}, false},
        {"result 13 5 2", {0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        printer->clearFaults();
        std::ostringstream out;
        EXPECT_TRUE(console.handle(c.line, out));
        EXPECT_EQ(out.str().rfind(c.accepted ? "ok" : "error: ", 0), 0u) << out.str();
        std::vector<std::uint32_t> delays;
        for (std::size_t i = 0; i < c.delays.size(); ++i)
            delays.push_back(printer->replyDelayMs(end));
        EXPECT_EQ(delays, c.delays);
    }
}

// ---- the program's options -----------------------------------------------------------

// The console shows its Z panel when bit 0 or bit 3 of the reserved
// expansion (machine information, item offset 32) is set.
TEST(BoardSimArgsTest, TheZAxisOptionMakesTheMachineInformationReportOne)
{
    for (const bool zAxis : {false, true}) {
        SCOPED_TRACE(zAxis ? "--z-axis" : "no --z-axis");
        testkit::BoardSimOptions options;
        std::vector<std::string> args{"--if", "eth0", "--model", "printer"};
        if (zAxis)
            args.push_back("--z-axis");
        std::string why;
        ASSERT_EQ(testkit::parseBoardSimArgs(args, options, &why), testkit::BoardSimArgs::Run) << why;
        PrinterBoardModel board;
        testkit::SimMachineInfo info;
        info.reservedExpansion = 0x80;
        board.setMachineInfo(info);
        testkit::applyPrinterOptions(options, board);
        const Bytes r = board.handleFrame(frame(3, {{1, le(0, 4)}}));
        ASSERT_EQ(r.size(), 53u);
        EXPECT_EQ((r[52] & 0x09) != 0, zAxis);
        EXPECT_EQ(r[52] & 0x80, 0x80) << "the other bits stay";
    }
    EXPECT_NE(testkit::boardSimHelp("/dist").find("--z-axis"), std::string::npos);
}

// The console reads the machine type at item offset 31 of the machine
// information: a flatbed machine (3, 4, or 7 for one-button start) makes its
// heartbeat read the flatbeds' ready bits.
TEST(BoardSimArgsTest, TheMachineTypeOptionIsWhatTheMachineInformationReports)
{
    struct Case {
        std::vector<std::string> extra;
        std::uint8_t reported;
    };
    const Case cases[] = {
        {{}, 1},
        {{"--machine-type", "7"}, 7},
        {{"--machine-type", "4"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra));
        testkit::BoardSimOptions options;
        std::vector<std::string> args{"--if", "eth0", "--model", "printer"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string why;
        ASSERT_EQ(testkit::parseBoardSimArgs(args, options, &why), testkit::BoardSimArgs::Run) << why;
        PrinterBoardModel board;
        testkit::SimMachineInfo info;
        info.machineType = 9; // replaced by what the options say
        board.setMachineInfo(info);
        testkit::applyPrinterOptions(options, board);
        const Bytes r = board.handleFrame(frame(3, {{1, le(0, 4)}}));
        ASSERT_EQ(r.size(), 53u);
        EXPECT_EQ(r[51], c.reported);
    }
    EXPECT_NE(testkit::boardSimHelp("/dist").find("--machine-type"), std::string::npos);
}

// The console widens every swath by the column size of the head type the
// board reports (item offset 28 of the machine information); a type outside
// its table widens the positions but not the data. A board by hand reports
// a type of the table unless told otherwise, by option or, before the
// console's next connect, by command.
TEST(BoardSimArgsTest, TheHeadTypeReportedIsOfTheConsolesTableUnlessToldOtherwise)
{
    // The console's head-type column table: the types it knows a column of,
    // and the bytes of that column.
    const std::map<unsigned, int> table = {{0, 360},  {2, 800},  {4, 320},  {6, 320},  {7, 664},  {8, 256},
                                           {11, 420}, {12, 400}, {13, 420}, {14, 256}, {18, 708}, {20, 708}};
    // The shipped print modes: four colour rows of 800 nozzles, 2 bits each.
    const int shippedModeColumn = 4 * 800 * 2 / 8;
    struct Case {
        std::vector<std::string> extra;
        const char* command; // run-time command after the start, or null
        unsigned reported;
    };
    const Case cases[] = {
        {{}, nullptr, 2},
        {{"--head-type", "1"}, nullptr, 1},
        {{"--head-type", "18"}, nullptr, 18},
        {{}, "head-type 1", 1},
        {{"--head-type", "1"}, "head-type 0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.extra) + (c.command != nullptr ? c.command : ""));
        testkit::BoardSimOptions options;
        std::vector<std::string> args{"--if", "eth0", "--model", "printer"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string why;
        ASSERT_EQ(testkit::parseBoardSimArgs(args, options, &why), testkit::BoardSimArgs::Run) << why;
        auto printer = std::make_shared<PrinterBoardModel>();
        testkit::applyPrinterOptions(options, *printer);
        if (c.command != nullptr) {
            auto echo = std::make_shared<testkit::EchoBoardModel>();
            testkit::BoardConfig config;
            config.model = printer;
            testkit::BoardSim sim(config);
            testkit::BoardSimConsole console(sim, echo, printer);
            std::ostringstream out;
            EXPECT_TRUE(console.handle(c.command, out));
            EXPECT_EQ(out.str(), "ok\n");
        }
        const Bytes r = printer->handleFrame(frame(3, {{1, le(0, 4)}}));
        ASSERT_EQ(r.size(), 53u);
        EXPECT_EQ(r[48], c.reported);
        if (c.extra.empty() && c.command == nullptr) {
            ASSERT_EQ(table.count(r[48]), 1u) << "a fresh board reports a type the console knows";
            EXPECT_GE(table.at(r[48]), shippedModeColumn) << "a fresh board's heads carry the shipped modes";
        }
    }
    for (const char* bad : {"256", "-1", "x"}) {
        testkit::BoardSimOptions options;
        std::string why;
        EXPECT_EQ(testkit::parseBoardSimArgs({"--if", "eth0", "--head-type", bad}, options, &why),
                  testkit::BoardSimArgs::Usage)
            << bad;
    }
    EXPECT_NE(testkit::boardSimHelp("/dist").find("--head-type"), std::string::npos);
    EXPECT_NE(testkit::boardSimHelp("/dist").find("head-type N"), std::string::npos);
}

TEST(BoardSimArgsTest, OptionsAreReadOrRefusedWithTheReason)
{
    struct Case {
        std::vector<std::string> args;
        testkit::BoardSimArgs result;
        std::size_t keptSwaths;
    };
    const Case cases[] = {
        {{"--if", "eth0"}, testkit::BoardSimArgs::Run, testkit::kConsoleKeptSwaths},
        {{"--if", "eth0", "--keep-swaths", "12", "--swath-print-ms", "0"}, testkit::BoardSimArgs::Run, 12},
        {{"--if", "eth0", "--keep-swaths", "0"}, testkit::BoardSimArgs::Usage, 0},
        {{"--if", "eth0", "--continuation", "same", "--swath-ack-word", "tick"}, testkit::BoardSimArgs::Run,
         testkit::kConsoleKeptSwaths},
        {{"--if", "eth0", "--continuation", "odd"}, testkit::BoardSimArgs::Usage, 0},
        {{"--if", "eth0", "--swath-ack-word", "two"}, testkit::BoardSimArgs::Usage, 0},
        {{"--if", "eth0", "--machine-type", "256"}, testkit::BoardSimArgs::Usage, 0},
        {{"--if", "eth0", "--machine-type", "-1"}, testkit::BoardSimArgs::Usage, 0},
        {{"--if", "eth0", "--boards", "2", "--order", "2"}, testkit::BoardSimArgs::Usage, 0},
        {{"--model", "printer"}, testkit::BoardSimArgs::Usage, 0},
        {{"--if"}, testkit::BoardSimArgs::Usage, 0},
        {{"--if", "eth0", "--help"}, testkit::BoardSimArgs::Help, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        testkit::BoardSimOptions options;
        options.programDir = "/dist";
        std::string why;
        EXPECT_EQ(testkit::parseBoardSimArgs(c.args, options, &why), c.result);
        if (c.result == testkit::BoardSimArgs::Usage) {
            EXPECT_FALSE(why.empty());
        }
        if (c.result == testkit::BoardSimArgs::Run) {
            EXPECT_EQ(options.keptSwaths, c.keptSwaths);
            EXPECT_EQ(options.config.keepTransfers, c.keptSwaths) << "the transfers are held to the same count";
            EXPECT_EQ(options.tables, "/dist/json/params/serialize_net.db");
        }
    }
}

} // namespace
