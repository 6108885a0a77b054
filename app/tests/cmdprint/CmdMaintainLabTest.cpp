// Maintenance, spit, UV lamp, ink-group, head-type and parameter read/write
// commands against a simulated board in a private lab: what the board took
// in and what the sender made of its answers.

#include "PrintLab.h"

#include "platform/ByteOrder.h"
#include "testsupport/MessageCapture.h"

#include <array>
#include <cstring>

namespace {

using namespace printlab;
using State = EkCmdSender::E_MainTainState;

// Each test starts with one connected board. The tests send through EkCmdSender and then compare
// the simulated board's own record with what the sender returned.
class CmdMaintainLab : public PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        // A return from the base SetUp does not stop this one, so a skipped or failed lab must be
        // caught here before boards are connected.
        if (IsSkipped() || HasFatalFailure())
            return;
        connectBoards(1);
    }

    // Returns a copy of the newest frame the board took, or an empty vector when there is none.
    // Callers index into it, so they first assert that the command succeeded or check the size.
    std::vector<std::uint8_t> lastRequest() const
    {
        const auto all = m_models[0]->requests();
        return all.empty() ? std::vector<std::uint8_t>() : all.back();
    }
};

// The board answers a state query with the action's state as its result:
// 3 idle, 6 running, 7 paused, which the sender reports as 0, 1 and 2.
TEST_F(CmdMaintainLab, StateQueriesReportTheBoardsActionState)
{
    if (HasFatalFailure())
        return;
    unsigned char mask[16];
    // Sixteen different bytes, 0xA0 to 0xAF, so that a mask shifted or cut in the frame fails the
    // comparison further down.
    for (int i = 0; i < 16; ++i)
        mask[i] = std::uint8_t(0xA0 + i);
    unsigned char block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        std::uint16_t index;
        std::function<bool()> start;
        std::function<bool(State&)> query;
    };
    // `index` is the command number in the frame. An action's start and its state query share it,
    // so a fault set for the index also hits the query.
    const Case cases[] = {
        {"pump", 23, [&] { return EkCmdSender::ManualPressPumpStart(mask, 300); },
         [](State& s) { return EkCmdSender::ManualPressPumpQueryState(s); }},
        {"spit", 24, [&] { return EkCmdSender::ManualSpitStart(mask, block); },
         [](State& s) { return EkCmdSender::ManualSpitQueryState(s); }},
        {"clean", 25, [&] { return EkCmdSender::AutoCleanStart(mask, 2); },
         [](State& s) { return EkCmdSender::AutoCleanQueryState(s); }},
        {"wipe", 26, [&] { return EkCmdSender::WipeStart(mask); },
         [](State& s) { return EkCmdSender::WipeQueryState(s); }},
        {"cap", 27, [] { return EkCmdSender::CapStart(); }, [](State& s) { return EkCmdSender::CapQueryState(s); }},
    };
    board(0).setMaintenanceDurationMs(0); // actions run until they are ended
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a state the idle answer must replace; a query that returned true without
        // writing `s` would be noticed.
        State s = EkCmdSender::E_MainTain_2;
        ASSERT_TRUE(c.query(s));
        EXPECT_EQ(s, EkCmdSender::E_MainTain_0) << "idle";
        ASSERT_TRUE(c.start());
        // The command index lies at bytes 2 and 3, low byte first. The temporary vector lives
        // until the end of this statement, so the pointer into it holds.
        EXPECT_EQ(plat::loadLe16(&lastRequest()[2]), c.index);
        ASSERT_TRUE(c.query(s));
        EXPECT_EQ(s, EkCmdSender::E_MainTain_1) << "running";

        // Board result 2 is no state: false, the state as it was; result 0
        // tells nothing new.
        testkit::SimCommandFaults faults;
        faults.result = 2;
        board(0).setFaults(c.index, faults);
        EXPECT_FALSE(c.query(s));
        EXPECT_EQ(s, EkCmdSender::E_MainTain_1);
        faults.result = 0;
        board(0).setFaults(c.index, faults);
        // The action is running, so a real report would be E_MainTain_1. Setting 2 first shows
        // that result 0 leaves the caller's value alone.
        s = EkCmdSender::E_MainTain_2;
        EXPECT_TRUE(c.query(s));
        EXPECT_EQ(s, EkCmdSender::E_MainTain_2);
        board(0).clearFaults();
    }

    // Pause and end of the pump; the masks where the board reads them.
    State s = EkCmdSender::E_MainTain_0;
    // This relies on the loop above: it started the pump and never ended it, so there is a running
    // action to pause.
    ASSERT_TRUE(EkCmdSender::ManualPressPumpPause());
    ASSERT_TRUE(EkCmdSender::ManualPressPumpQueryState(s));
    EXPECT_EQ(s, EkCmdSender::E_MainTain_2) << "paused";
    ASSERT_TRUE(EkCmdSender::ManualPressPumpEnd());
    ASSERT_TRUE(EkCmdSender::ManualPressPumpQueryState(s));
    EXPECT_EQ(s, EkCmdSender::E_MainTain_0);

    ASSERT_TRUE(EkCmdSender::ManualPressPumpStart(mask, 300));
    std::vector<std::uint8_t> f = lastRequest();
    // A 20-byte head, then 4 bytes, the 16-byte mask at 24 and the 2-byte value at 40: 4 + 16 + 2
    // = 22. The value 300 needs both of its bytes.
    ASSERT_EQ(f.size(), 20u + 22u);
    EXPECT_EQ(std::memcmp(&f[24], mask, 16), 0);
    EXPECT_EQ(plat::loadLe16(&f[40]), 300);
    ASSERT_TRUE(EkCmdSender::ManualSpitContinue(mask, block));
    f = lastRequest();
    // The spit frame puts the 8-byte block at 24, before the mask at 32: 4 + 8 + 16 = 28. The
    // pump's frame has the mask at 24.
    ASSERT_EQ(f.size(), 20u + 28u);
    EXPECT_EQ(plat::loadLe16(&f[20]), 3) << "continue";
    EXPECT_EQ(std::memcmp(&f[24], block, 8), 0);
    EXPECT_EQ(std::memcmp(&f[32], mask, 16), 0);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

TEST_F(CmdMaintainLab, InkGroupColoursNeedTwoGroups)
{
    if (HasFatalFailure())
        return;
    testsupport::MessageCapture log;
    EXPECT_FALSE(EkCmdSender::SaveInkGroupColors({std::string("\x01\x02\x03\x04", 4)}));
    EXPECT_TRUE(log.Has(QtDebugMsg, "[EkCmdSender::SaveInkGroupColors] inkGroupColors.size() < 2"));
    EXPECT_EQ(board(0).count(105), 0u) << "nothing sent";

    // Three strings pass the size check although \"abc\" is no 4-byte group: the check counts
    // strings, and the short one is left out afterwards. The others keep their positions as group
    // numbers, 0 and 2.
    ASSERT_TRUE(EkCmdSender::SaveInkGroupColors({std::string("\x01\x02\x03\x04", 4), "abc",
                                                 std::string("\x05\x06\x07\x0F", 4)}));
    const auto groups = board(0).inkGroups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, 0u);
    EXPECT_EQ(groups[0].second, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(groups[1].first, 2u) << "the 3-byte string keeps its place";
    EXPECT_EQ(groups[1].second, (std::array<std::uint8_t, 4>{5, 6, 7, 15}));
}

TEST_F(CmdMaintainLab, ParameterReadWriteReportsItsResultCode)
{
    if (HasFatalFailure())
        return;
    // An even length: the link pads odd messages, and the reply data runs to
    // the end of what arrived.
    std::vector<char> payload{1, 2, 3, 4, 5, 6};
    char reply[CMD_FRAME_SIZE];
    unsigned replyLength = 0;
    int result = -1;
    // The board answers with the payload reversed, so a reply buffer filled from the request
    // itself would not pass.
    board(0).setParamRw([](const std::vector<std::uint8_t>& p) {
        std::vector<std::uint8_t> r(p.rbegin(), p.rend());
        return r;
    });
    ASSERT_TRUE(EkCmdSender::ReadWirtePara(0, 6, payload.data(), &replyLength, reply, &result));
    EXPECT_EQ(result, 0);
    ASSERT_EQ(replyLength, 6u);
    EXPECT_EQ(std::vector<char>(reply, reply + 6), (std::vector<char>{6, 5, 4, 3, 2, 1}));

    testsupport::MessageCapture log;
    // A first argument of 4 is turned down with code 1 and without a log line. The count of 1
    // further down shows that neither this call nor the overlong one reached the board.
    EXPECT_FALSE(EkCmdSender::ReadWirtePara(4, 5, payload.data(), &replyLength, reply, &result));
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(log.Messages().empty()) << log.Messages().front().second;

    // One byte more than a frame less 24 bytes, refused with code 2.
    std::vector<char> tooLong(CMD_FRAME_SIZE - 24 + 1, 7);
    EXPECT_FALSE(EkCmdSender::ReadWirtePara(0, unsigned(tooLong.size()), tooLong.data(), &replyLength, reply,
                                            &result));
    EXPECT_EQ(result, 2);
    EXPECT_EQ(board(0).count(100), 1u);

    testkit::SimCommandFaults faults;
    faults.wrongTag = true;
    board(0).setFaults(100, faults);
    EXPECT_FALSE(EkCmdSender::ReadWirtePara(0, 5, payload.data(), &replyLength, reply, &result));
    EXPECT_EQ(result, 5);

    setReadTimeout(0, "default", 50);
    // Resetting the faults drops the wrong tag, which would otherwise stay in force. Only one
    // request goes unanswered, so code 4 also shows that the command does not ask again: a second
    // request would have been answered. The 50 ms read keeps the wait short.
    faults = {};
    faults.silentCount = 1;
    board(0).setFaults(100, faults);
    log.Clear();
    EXPECT_FALSE(EkCmdSender::ReadWirtePara(0, 5, payload.data(), &replyLength, reply, &result));
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(log.Has(QtDebugMsg, "==========  0"));
}

TEST_F(CmdMaintainLab, UvLampWritesReachTheBoardsConfiguration)
{
    if (HasFatalFailure())
        return;
    // Five different values, so that a write to the wrong place, or to more than one, shows in the
    // comparison.
    board(0).setUvLamp({10, 20, 30, 40, 50});
    ASSERT_TRUE(EkCmdSender::UvLampWriteValue3(333));
    EXPECT_EQ(board(0).uvLamp().values, (std::array<std::uint16_t, 5>{10, 20, 333, 40, 50}));
    EXPECT_EQ(board(0).uvLamp().lastWriteType, 8);
    const std::vector<std::uint8_t> f = lastRequest();
    // The value index on the wire counts from 1: index 3 changes element 2 of the board's array.
    // The new value fills the last two bytes, 34 and 35 of 36.
    ASSERT_EQ(f.size(), 20u + 16u);
    EXPECT_EQ(plat::loadLe16(&f[30]), 8) << "write type";
    EXPECT_EQ(plat::loadLe16(&f[32]), 3) << "value index";
    EXPECT_EQ(plat::loadLe16(&f[34]), 333);

    ASSERT_TRUE(EkCmdSender::UvLampWriteAll(1, 2, 3, 4, 5));
    EXPECT_EQ(board(0).uvLamp().values, (std::array<std::uint16_t, 5>{1, 2, 3, 4, 5}));
    ASSERT_TRUE(EkCmdSender::UvLampWrite6());
    EXPECT_EQ(board(0).uvLamp().lastWriteType, 6);

    // The board order of the read picks the sequence channel; the lamps
    // hang on board 0.
    unsigned short v[5] = {};
    ASSERT_TRUE(EkCmdSender::ReadUvLampConfig(1, &v[0], &v[1], &v[2], &v[3], &v[4]));
    EXPECT_EQ(std::vector<unsigned short>(v, v + 5), (std::vector<unsigned short>{1, 2, 3, 4, 5}));
    // Bytes 8 and 9 hold the request's sequence number. If channel 1 then hands out the number
    // after it, the read drew from that channel. The cast keeps the sum in 16 bits, so 65535 is
    // followed by 0.
    const std::uint16_t sn = plat::loadLe16(&lastRequest()[8]);
    EXPECT_EQ(GetNextCmdSn(1), std::uint16_t(sn + 1));
}

TEST_F(CmdMaintainLab, SpitParametersAndHeadTypeTravelAsGiven)
{
    if (HasFatalFailure())
        return;
    EkCmdSender::Spit_info spit;
    const std::uint8_t device[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(spit.deviceId, device, 6);
    // Each field gets its own value, so swapped or shifted fields fail below.
    for (int i = 0; i < 5; ++i)
        spit.u32Values[i] = 1000u + unsigned(i);
    for (int i = 0; i < 6; ++i)
        spit.u16Values[i] = std::uint16_t(50 + i);
    spit.block[0] = 1;
    ASSERT_TRUE(EkCmdSender::CMD_EpSpit(0, spit));
    const std::vector<std::uint8_t> frame = lastRequest();
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 12, frame.begin() + 18),
              std::vector<std::uint8_t>(device, device + 6));
    const std::vector<std::uint8_t> p = board(0).spitParameters();
    // The parameters come without the frame's head: five 4-byte values fill 0 to 19, six 2-byte
    // values 20 to 31, and the block begins at 32. The device id travels in the head instead, at
    // bytes 12 to 17.
    ASSERT_EQ(p.size(), 48u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(plat::loadLe32(&p[4 * std::size_t(i)]), 1000u + unsigned(i));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(plat::loadLe16(&p[20 + 2 * std::size_t(i)]), 50 + i);
    EXPECT_EQ(p[32], 1);

    unsigned char save[3] = {9, 8, 7};
    int count = 3;
    ASSERT_TRUE(EkCmdSender::NozzleTypeReadSave(E_NozzleType_Save, &count, save));
    EXPECT_EQ(board(0).headType(), (std::vector<std::uint8_t>{9, 8, 7}));
    unsigned char read[CMD_FRAME_SIZE] = {};
    // For a save the count tells how many bytes to send; for a read it goes in as 0 and comes back
    // as the number read. It therefore states no room, and the buffer is a whole frame long.
    count = 0;
    ASSERT_TRUE(EkCmdSender::NozzleTypeReadSave(E_NozzleType_Read, &count, read));
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<unsigned char>(read, read + 3), (std::vector<unsigned char>{9, 8, 7}));
}

} // namespace
