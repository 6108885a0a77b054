// A plug-in's command frame through the command proxy, the main program's
// registered functions and the command sender's "plugin" link to a simulated
// board, and its reply back the same way.

#include "PrintLab.h"

#include "EkCmdItems.h"
#include "EkCmdLinks.h"
#include "EkPluginCommands.h"

#include "panelhost/CommandProxy.h"

#include <cstdint>
#include <vector>

namespace {

using namespace printlab;

// Fixture that connects one simulated board and registers the plug-in commands before each test.
// The first test sends a valid frame to that board; the second asks for a board that is not there.
class PluginCommandLab : public PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        // GoogleTest runs the rest of SetUp even when the base SetUp skipped or failed, so without
        // this return a board would be connected on a lab that did not come up.
        if (IsSkipped() || HasFatalFailure())
            return;
        connectBoards(1);
        RegisterPluginCommands();
    }
    void TearDown() override
    {
        // The three hooks are cleared before the base class tears the lab down, so none of them
        // stays set for whatever runs next.
        setSendCmdNoResend(nullptr);
        setRecvCmdNoResend(nullptr);
        setNetRequest(nullptr);
        PrintLab::TearDown();
    }
};

TEST_F(PluginCommandLab, AFrameTravelsThroughTheProxyToTheBoardAndBack)
{
    if (HasFatalFailure())
        return;
    // The board answers with the payload reversed, so the expected 6 to 1 cannot come from the
    // sent frame being echoed.
    board(0).setParamRw([](const std::vector<std::uint8_t>& p) {
        return std::vector<std::uint8_t>(p.rbegin(), p.rend());
    });
    const std::uint8_t payload[] = {1, 2, 3, 4, 5, 6};
    std::uint8_t frame[CMD_FRAME_SIZE];
    std::uint32_t frameLength = 0;
    E_CMDStateCode state = E_CMDState_NoError;
    ASSERT_TRUE(CMD_ParamRW_FillSend(&state, frame, CMD_FRAME_SIZE, 1, EkCmdSender::GetHeaderId(), ekcmd::kDeviceAddress,
                                     payload, sizeof payload, &frameLength));

    char reply[CMD_FRAME_SIZE];
    int recvLen = 0;
    unsigned err = 0;
    ASSERT_TRUE(proxyCMDNetNoRetransfer(reinterpret_cast<char*>(frame), int(frameLength), reply, int(sizeof reply),
                                        recvLen, err, 0))
        << "error " << err;
    std::uint8_t data[CMD_FRAME_SIZE];
    std::uint32_t dataLength = 0;
    ASSERT_TRUE(CMD_ParamRW_AnalysisRecv(&state, reinterpret_cast<const std::uint8_t*>(reply),
                                         std::size_t(recvLen), data, &dataLength));
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + dataLength), (std::vector<std::uint8_t>{6, 5, 4, 3, 2, 1}));
    // Exactly one count: the frame reached the board and was not sent twice.
    EXPECT_EQ(board(0).count(100), 1u);
}

TEST_F(PluginCommandLab, ABoardWithoutAPluginLinkFailsWithTheSendersErrorWord)
{
    if (HasFatalFailure())
        return;
    char frame[24] = {};
    char reply[64];
    int recvLen = 0;
    unsigned err = 0;
    // The last argument picks the board. The first test passes 0; 3 matches nothing, since SetUp
    // connects a single board.
    EXPECT_FALSE(proxyCMDNetNoRetransfer(frame, int(sizeof frame), reply, int(sizeof reply), recvLen, err, 3));
    EXPECT_EQ(err, 99u) << "no board with order 3 is connected";
    EXPECT_EQ(board(0).count(100), 0u);
}

} // namespace
