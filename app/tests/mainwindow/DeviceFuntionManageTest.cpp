// The command-support gating: at each "connected" publication board 0 is
// asked for its supported commands (here the simulator's board model behind
// the plug-in host's command proxy), and the controls of each command it
// marks as unsupported are hidden for good.
#include "DeviceFuntionManage.h"

#include "boardsim/PrinterBoardModel.h"
#include "panelhost/CommandProxy.h"
#include "panelhost/Publisher.h"
#include "panelhost/QTuple.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WaitFor.h"

#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Joins the gating to an in-process board model through the two no-resend command hooks: a sent
// frame is only stored, and the receive hook then hands it to the model and returns its reply.
// Each test sets the model's support list, publishes "connected" and compares the visibility of
// four buttons. Pause, resume and stop are registered under command 1, stop and other under
// command 2, so stop goes when either is unsupported.
class Gating : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSendCmdNoResend([this](unsigned* err, unsigned board, char* data, int len) {
            // Only board 0 is served; a query to another board fails here and never reaches the
            // model.
            if (board != 0) {
                *err = 99;
                return false;
            }
            m_last.assign(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + len);
            return true;
        });
        setRecvCmdNoResend([this](unsigned* err, unsigned, char* buf, int* recvLen, int bufSize) {
            const std::vector<std::uint8_t> reply = model.handleFrame(m_last);
            // An empty reply counts as a failed receive, which is how a silenced command looks to
            // the gating.
            if (reply.empty() || int(reply.size()) > bufSize) {
                *err = 88;
                *recvLen = 0;
                return false;
            }
            std::memcpy(buf, reply.data(), reply.size());
            *recvLen = int(reply.size());
            return true;
        });
        // isVisible() is false for a child of a hidden parent, so without this every expectation
        // of a visible button would fail.
        parent.show();
        gating = std::make_unique<DeviceFuntionManage>(&parent);
        for (QPushButton* button : {&pause, &resume, &stop})
            gating->AddWidget(1, button);
        gating->AddWidget(2, &other);
        gating->AddWidget(2, &stop);
    }
    void TearDown() override
    {
        // The gating goes before the hooks it queries through are emptied.
        gating.reset();
        setSendCmdNoResend({});
        setRecvCmdNoResend({});
        EXPECT_TRUE(model.violations().empty()) << model.violations().front();
    }

    void SetSupport(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& support)
    {
        // Only the support list is replaced; the rest of the model's device stays as it was.
        testkit::SimPanelDevice device = model.panelDevice();
        device.support = support;
        model.setPanelDevice(device);
    }
    // Publishes "connected" and waits until the board was asked.
    void Connect()
    {
        // Taken before publishing, so that only a query caused by this publication ends the wait.
        const unsigned before = model.count(1);
        Publisher::getInstance()->publish("connected", QTuple());
        ASSERT_WAIT_FOR(model.count(1) > before, 10000);
        QCoreApplication::processEvents();
    }
    std::vector<bool> Visible() { return {pause.isVisible(), resume.isVisible(), stop.isVisible(), other.isVisible()}; }

    testkit::PrinterBoardModel model;
    QWidget parent;
    // Declared after parent and so destroyed before it: each button leaves its parent's child
    // list, and parent does not delete a member.
    QPushButton pause{"暂停", &parent}, resume{"继续", &parent}, stop{"结束", &parent}, other{"其他", &parent};
    std::unique_ptr<DeviceFuntionManage> gating;

private:
    std::vector<std::uint8_t> m_last;
};

TEST_F(Gating, OnlyCommandsMarkedUnsupportedLoseTheirControls)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> support;
        std::vector<bool> visible; // pause, continue, stop, other
    };
    // Pairs are command and flag, and only flag 1 keeps the controls: {1, 2} hides pause, resume
    // and stop just as {1, 0} does. Commands missing from the list hide nothing, and {7, 0} has no
    // control registered here.
    const Case cases[] = {
        {"empty list", {}, {true, true, true, true}},
        {"command 1 supported", {{1, 1}, {2, 1}}, {true, true, true, true}},
        {"command 2 unsupported", {{1, 1}, {2, 0}}, {true, true, false, false}},
        {"command 1 flagged 2", {{1, 2}}, {false, false, false, true}},
        {"command 1 flagged 0", {{1, 0}, {7, 0}}, {false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The gating does not show a control again, so each case must undo the hiding of the one
        // before.
        for (QWidget* w : {&pause, &resume, &stop, &other})
            w->show();
        SetSupport(c.support);
        Connect();
        EXPECT_EQ(Visible(), c.visible);
    }
}

TEST_F(Gating, HiddenControlsStayHiddenAndAFailedQueryHidesNothing)
{
    SetSupport({{1, 0}});
    Connect();
    EXPECT_EQ(Visible(), (std::vector<bool>{false, false, false, true}));
    SetSupport({{1, 1}});
    Connect();
    EXPECT_EQ(Visible(), (std::vector<bool>{false, false, false, true})) << "not shown again";

    for (QWidget* w : {&pause, &resume, &stop, &other})
        w->show();
    testsupport::MessageCapture log;
    testkit::SimCommandFaults silent;
    silent.silentCount = std::numeric_limits<unsigned>::max();
    model.setFaults(1, silent);
    // An answered query would now hide all four buttons, so their staying visible shows that the
    // failure was what spared them.
    SetSupport({{1, 0}, {2, 0}});
    Connect();
    EXPECT_EQ(Visible(), (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(log.Has(QtDebugMsg, "查询设备支持功能失败"));
}

TEST_F(Gating, GoneGatingHearsNoMore)
{
    SetSupport({{1, 0}});
    // Published directly, since Connect() would run the event loop and wait for a query that must
    // not come.
    Publisher::getInstance()->publish("connected", QTuple());
    gating.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(model.count(1), 0u) << "a publication posted before it went is dropped";
    EXPECT_EQ(Visible(), (std::vector<bool>{true, true, true, true}));
}

} // namespace
