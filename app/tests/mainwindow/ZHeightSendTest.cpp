// The Z panel's confirm button sends the height typed into it to board 0 as
// its number of hundredths of a millimetre, also where the typed value
// times 100 falls just short of a whole number (0.29 is 0.28999999999999998
// as a double). The boards are a stand-in network library that keeps every
// command frame: the Z move's position is read from the frame it was given.
#include "FakeBoardWindow.h"

#include "EkCmdFrame.h"
#include "EkCmdItems.h"
#include "platform/ByteOrder.h"

#include <QDoubleSpinBox>
#include <QPushButton>

#include <cmath>
#include <string>

namespace {

using namespace mwtest;

class ZHeightSend : public FakeBoardWindowTest {
protected:
    void SetUp() override
    {
        FakeBoardWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        lastWriteOf = m_fake.function<int (*)(unsigned, std::uint8_t*, int)>("fake_last_write_of");
        ASSERT_NE(lastWriteOf, nullptr);
    }

    // The position of the last Z move written to a board; -1 without one.
    std::int64_t LastZPosition()
    {
        std::uint8_t frame[CMD_FRAME_SIZE] = {};
        const int n = lastWriteOf(CMD_Z_MOTOR, frame, int(sizeof frame));
        // Header, the item's key and length, the speed (16 bits), then the
        // position (32 bits).
        const std::size_t at = CMD_HEADER_SIZE + CMD_ITEM_HEAD_SIZE + 2;
        if (n < int(at + 4))
            return -1;
        return plat::loadLe32(frame + at);
    }

    int (*lastWriteOf)(unsigned, std::uint8_t*, int) = nullptr;
};

TEST_F(ZHeightSend, TheTypedHeightGoesOutInHundredths)
{
    ModalWatcher boxes;
    // The stand-in answers the machine information and nothing else: the
    // connect goes through with its reads refused.
    Child<QPushButton>(*window, "connectButton")->click();
    ASSERT_TRUE(window->IsConnected()) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(Child<QWidget>(*window, "gbUpDownwidget")->isEnabled());
    auto* spin = Child<QDoubleSpinBox>(*window, "doubleSpinBox_upDown");
    auto* ok = Child<QPushButton>(*window, "upDownButton_ok");
    for (const double mm : {0.29, 0.57, 1.13, 20.01, 99.99}) {
        SCOPED_TRACE(mm);
        spin->setValue(mm);
        ASSERT_FALSE(ok->isHidden());
        boxes.shown.clear();
        ok->click();
        // No board answers the move: it is reported as failed.
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"Z轴升降定位异常！"});
        EXPECT_EQ(boxes.shown[0].title, "提醒");
        EXPECT_EQ(LastZPosition(), std::llround(mm * 100));
    }
}

} // namespace
