// A connect while a RIP connection is being served: the search would
// release the links the stream prints through and the connect would rewrite
// the machine's parameters under it, so it is refused like a connect during
// a file print, and runs again once the connection has ended.
#include "IdleRipPeer.h"
#include "MainWindowTestEnv.h"

#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "testsupport/WorkFolder.h"

#include <QPushButton>

namespace {

using namespace mwtest;

class ConnectDuringRip : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        SetTempParamValue("debug.flag.no-board", 1);
        Make();
    }
};

TEST_F(ConnectDuringRip, IsRefusedWhileTheConnectionIsServed)
{
    testsupport::EnvGuard language("LANGUAGE");
    ::setenv("LANGUAGE", "zh_CN.UTF-8", 1);
    ModalWatcher boxes;
    auto* connectButton = Child<QPushButton>(*window, "connectButton");
    connectButton->click();
    ASSERT_TRUE(window->IsConnected());
    RipDataThread* rip = window->findChild<RipDataThread*>();
    ASSERT_NE(rip, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() != 0; }, 10000));

    {
        IdleRipPeer peer(rip->ListeningPort());
        ASSERT_TRUE(peer.Connected());
        ASSERT_TRUE(WaitUntil([&] { return rip->IsWorking(); }, 10000)) << "the receiver never took the connection";
        EkPrintTask* task = window->PrintControlPage()->GetPrintTask();
        ASSERT_NE(task, nullptr);
        ASSERT_EQ(task->running, 0) << "no file print runs: the refusal is the connection's";

        boxes.shown.clear();
        SetTempParamValue("tmp.machine.type", 4); // a connect would set 3 again
        connectButton->click();
        ASSERT_EQ(boxes.shown.size(), 1u) << ::testing::PrintToString(boxes.Texts());
        EXPECT_EQ(boxes.shown[0].title, "警告");
        EXPECT_EQ(boxes.shown[0].text, "正在打印，请先结束打印再联机。");
        EXPECT_EQ(GetTempParamInt("tmp.machine.type"), 4);
        EXPECT_TRUE(rip->IsWorking());
    }

    // The RIP has gone: the connect runs again.
    ASSERT_TRUE(WaitUntil([&] { return !rip->IsWorking(); }, 30000));
    boxes.shown.clear();
    connectButton->click();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "网络配置成功");
    EXPECT_EQ(GetTempParamInt("tmp.machine.type"), 3);
}

} // namespace
