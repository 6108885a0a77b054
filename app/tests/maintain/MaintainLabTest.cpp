// The maintenance page, the motion control tab and the flash-spit dialog
// against a simulated board in a private lab, through the real network
// library: what each button puts on the wire, read back from the board's
// request record, and what the operator is told of the answers. The test
// thread (the GUI thread) and the jog worker work inside the lab's host
// namespace; nothing leaves the lab.

#include "ControlDialog.h"
#include "MaintenanceDlg.h"
#include "spitDialog.h"

#include "ChooseHeadDlg.h"
#include "groupCheckDialog.h"

#include "../cmdsender/BoardFrames.h"
#include "../para/ParaTestUtil.h"
#include "MaintainTestUtil.h"

#include "EkCmdSender.h"
#include "EkJobGate.h"
#include "EkMotionJog.h"
#include "EkNetworkLibrary.h"
#include "../cmdprint/LabNetwork.h"

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "netns/NetnsLab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace maintaintest;
using cmdtest::BoardFrame;

namespace {

// The page reads this parameter when it is shown and not again until the next show, so a test must
// have it defined before it calls show(). SetUp defines it as 4 for the whole fixture.
constexpr const char* kHeadCount = "curr.board.head.count";
constexpr std::size_t kItemStart = 20;  // the first item's head
// The item's head takes four bytes, with its length in the second 16-bit word, so the first
// payload byte is at 20 + 4 = 24.
constexpr std::size_t kPayloadStart = 24;

// findChild searches the whole tree below `parent`, so a widget of the tab is also found from the
// page that holds it. A missing name is recorded with EXPECT because gtest's ASSERT macros cannot
// be used in a function that returns a value; the null pointer is then returned as it is.
template <class T>
T* Child(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Cuts the payload out of the first item by the length the item itself declares. An empty result
// means either that the item has no payload or that its length does not fit the frame.
std::vector<std::uint8_t> Payload(const BoardFrame& f)
{
    // The length counts the item's own four-byte head. With a length of 22 the end is 20 + 22 = 42
    // and bytes 24 to 41 are returned, 18 in all; a length of 4 gives an empty payload. The check
    // below must come before the iterators are formed, as a shorter or overlong length would make
    // the range invalid.
    const std::size_t end = kItemStart + f.u16At(kItemStart + 2);
    if (end < kPayloadStart || end > f.bytes.size())
        return {};
    return std::vector<std::uint8_t>(f.bytes.begin() + kPayloadStart, f.bytes.begin() + std::ptrdiff_t(end));
}

// Low byte first, as the records carry their numbers: 4464 is 0x1170 and becomes 70 11.
std::vector<std::uint8_t> Le16(std::uint16_t v)
{
    return {std::uint8_t(v & 0xFF), std::uint8_t(v >> 8)};
}

std::vector<std::uint8_t> Le32(std::uint32_t v)
{
    // Each cast keeps only the low eight bits of its shifted value, so no mask is needed: 1234 is
    // 0x4D2 and becomes D2 04 00 00.
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// Joins the parts in the order given, which is the order of the fields in the record. An empty
// part adds nothing.
std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// `n` bytes: the first `first`, the rest 0.
std::vector<std::uint8_t> Head(std::size_t n, std::uint8_t first)
{
    std::vector<std::uint8_t> bytes(n, 0);
    if (n > 0)
        bytes[0] = first;
    return bytes;
}

// Builds one lab and one board for each test. SetUp works from the outside in: library, drives
// folder, network, board, host namespace, board search. TearDown goes back the other way, and has
// to cope with a SetUp that stopped at any of these steps, because gtest calls it after a skip or
// a fatal failure too.
class MaintainLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string means the library was bound. Otherwise the text is the reason, and the
        // tests are skipped rather than failed, since the machine then cannot run them.
        const std::string why = labnet::bindNetworkLibrary(NETWORK_LIBRARY);
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(IsNetworkLibraryBound());
        std::filesystem::create_directories(m_drives / "c/ekconfig");
        m_drivesEnv.set(m_drives.path().c_str());

        // The model is shared between the fixture and the simulator: the board answers through it
        // while the test sets faults and positions on it and reads its request record.
        m_model = std::make_shared<testkit::PrinterBoardModel>();
        testkit::BoardLanPlan plan;
        // Host and board sit in the same /24 network, so they reach each other without a route.
        plan.hostAdapters = {testkit::AdapterPlan{"196.12.0.130/24"}};
        plan.boards = {testkit::AdapterPlan{"196.12.0.10/24"}};
        m_lan = testkit::makeBoardLan(plan);
        // The lab pointer can be null, so the failure text asks for its error only after checking
        // it.
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        testkit::BoardConfig config;
        config.netns = m_lan.boards[0].netns;
        config.model = m_model;
        m_board = std::make_unique<testkit::BoardSim>(config);
        ASSERT_TRUE(m_board->start()) << m_board->error();
        // From here on the test thread is in the host namespace. The step comes before the board
        // search because a socket belongs to the namespace its thread was in when it was created;
        // one opened earlier would not reach the lab's board.
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        // The board may take a moment to answer the search after its start.
        ASSERT_TRUE(WaitUntil([] { return EkCmdSender::SearchMultiPrinter(); }, 20000));
        EkCmdSender::ClearShutAllSendCmd();
        DefineParam(kHeadCount, QVariant(4));
        // Drops what the search has put in the record, so that the tests can count frames from
        // zero and use sent[0] as their own first command.
        Forget();
    }

    // The steps depend on each other: the jog worker must stop before the links it sends on are
    // released, and the links are released while this thread is still in the lab. Each step is
    // guarded by the object it needs, which is missing when SetUp ended early.
    void TearDown() override
    {
        RemoveParam(kHeadCount);
        if (m_model) {
            // The streamed text is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(m_model->violations().empty()) << m_model->violations().front();
        }
        if (m_jogInLab)
            EkMotionJog::StopThread();
        // Without a host scope no search was made in the lab, so there is no link of this test to
        // release.
        if (m_hostScope) {
            EkCmdSender::ReleaseAllAdapt();
            EkCmdSender::ClearShutAllSendCmd();
        }
        if (m_board)
            m_board->stop();
        m_hostScope.reset();
    }

    // The board's frames from now on are the ones Frames() returns.
    void Forget() { m_seen = m_model->requests().size(); }
    // Everything recorded since the last Forget(), read afresh at each call. Calling it twice
    // returns the earlier frames again along with the new ones.
    std::vector<BoardFrame> Frames() const { return cmdtest::framesOf(*m_model, m_seen); }

    // Runs the jog worker inside the lab for this test.
    void StartJogInLab()
    {
        // Set before the start is tried, so that TearDown stops the worker even if the assertion
        // below fails.
        m_jogInLab = true;
        ASSERT_TRUE(labnet::startJogWorkerIn(m_lan.hostNs));
    }

    // The members are destroyed in reverse order, and the declarations rely on it: the environment
    // guard goes before the folder it names, and the board before the network it runs in.
    testsupport::TempFolder m_drives{"maintain-drives"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
    std::shared_ptr<testkit::PrinterBoardModel> m_model;
    testkit::BoardLan m_lan;
    std::unique_ptr<testkit::BoardSim> m_board;
    std::optional<testkit::NetnsScope> m_hostScope;
    // The number of records to leave out, as a position in the model's list. The model's own
    // record is not cleared, so its violations still cover the whole test.
    std::size_t m_seen = 0;
    bool m_jogInLab = false;
};

// ---- maintenance page -------------------------------------------------------

struct PageCase {
    const char* button;
    bool choosesHeads;
    // The number of the command's record, compared with the frame's index; `key` is the key of its
    // first item. Start, pause, continue and end of one run share the index and differ in the key,
    // as 23 does with 1, 2, 3 and 4.
    std::uint16_t index;
    std::uint16_t key;
    std::vector<std::uint8_t> payload;
};

// Heads 1 and 3 chosen: the selection byte is 05.
TEST_F(MaintainLab, EachPageButtonSendsItsMaintenanceCommand)
{
    // Head n is bit n - 1 of the selection byte, so with heads 2 and 4 unchecked 1 + 4 = 5
    // remains. The spit start carries 8 selection bytes and 16 zero bytes, which is the same 24
    // bytes as the all-zero payload of its continue.
    const std::vector<PageCase> cases = {
        {"AutoCleanStartBtn", true, 25, 1, Cat({Head(16, 0x05), Le16(0)})},
        {"CapStartBtn", false, 27, 1, {}},
        {"ManualPressPumpStartBtn", true, 23, 1, Cat({Head(16, 0x05), Le16(0)})},
        {"ManualPressPumpEndBtn", false, 23, 4, {}},
        {"ManualSpitStartBtn", true, 24, 1, Cat({Head(8, 0x05), Head(16, 0)})},
        {"ManualSpitEndBtn", false, 24, 4, {}},
        {"WipeStartBtn", true, 26, 1, Head(16, 0x05)},
        // Hidden on the page, but wired.
        {"ManualPressPumpPauseBtn", false, 23, 2, {}},
        {"ManualPressPumpContinueBtn", false, 23, 3, {}},
        {"ManualSpitPauseBtn", false, 24, 2, {}},
        {"ManualSpitContinueBtn", false, 24, 3, Head(24, 0)},
    };
    MaintenanceDlg page;
    page.show();
    // Needed even though no box is expected: an unexpected modal box would otherwise hold click()
    // and hang the test instead of failing it.
    BoxRecorder boxes;
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.button);
        Forget();
        if (c.choosesHeads) {
            // Must be armed before the click below, because click() runs the chooser's modal loop
            // and returns only after the chooser has closed.
            WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* chooser) {
                Child<QCheckBox>(chooser, "head2CheckBox")->setChecked(false);
                Child<QCheckBox>(chooser, "head4CheckBox")->setChecked(false);
                Child<QPushButton>(chooser, "OKBtn")->click();
            });
        }
        Child<QPushButton>(&page, c.button)->click();
        // Read without any wait, so the test also demands that the command has reached the board
        // by the time click() returns.
        const std::vector<BoardFrame> sent = Frames();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].index, c.index);
        EXPECT_EQ(sent[0].firstKey(), c.key);
        EXPECT_EQ(Payload(sent[0]), c.payload);
    }
    EXPECT_TRUE(boxes.Boxes().empty()) << "a command the board took is not told";
}

// Each command of the page, and the tab's moves to a position, tells a
// command that the board refused (result word 5) or that reached no board
// as the table's reset tells its own: a warning titled 警告 naming the
// command. A command taken shows nothing.
TEST_F(MaintainLab, RefusedOrUnsentCommandsAreToldAsWarnings)
{
    struct Case {
        const char* name; // a button of the page, or a slot of the tab
        bool onTab;
        bool choosesHeads;
        std::uint16_t index;
        const char* failure;
    };
    const Case cases[] = {
        {"AutoCleanStartBtn", false, true, 25, "自动清洗失败"},
        {"CapStartBtn", false, false, 27, "封头失败"},
        {"ManualPressPumpStartBtn", false, true, 23, "手动压墨失败"},
        {"ManualPressPumpPauseBtn", false, false, 23, "暂停手动压墨失败"},
        {"ManualPressPumpContinueBtn", false, false, 23, "继续手动压墨失败"},
        {"ManualPressPumpEndBtn", false, false, 23, "结束手动压墨失败"},
        {"ManualSpitStartBtn", false, true, 24, "手动闪喷失败"},
        {"ManualSpitPauseBtn", false, false, 24, "暂停手动闪喷失败"},
        {"ManualSpitContinueBtn", false, false, 24, "继续手动闪喷失败"},
        {"ManualSpitEndBtn", false, false, 24, "结束手动闪喷失败"},
        {"WipeStartBtn", false, true, 26, "刮嘴失败"},
        {"on_xMoveBtn_clicked", true, false, 18, "X方向移动失败"},
        {"on_yMoveBtn_clicked", true, false, 19, "Y方向移动失败"},
    };
    // The states run in this order because the last one gives up the links and nothing searches
    // for the board again.
    enum class Board { Takes, Refuses, Absent };
    MaintenanceDlg page;
    page.show();
    auto* tab = page.findChild<ControlDialog*>();
    ASSERT_NE(tab, nullptr);
    for (const Board board : {Board::Takes, Board::Refuses, Board::Absent}) {
        // The last: no link to any board from here on.
        if (board == Board::Absent)
            EkCmdSender::ReleaseAllAdapt();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name)
                         + (board == Board::Takes ? ", taken" : board == Board::Refuses ? ", refused" : ", no board"));
            testkit::SimCommandFaults faults;
            if (board == Board::Refuses)
                faults.result = 5;
            // Set for each row, not only for the refusals: default faults replace what an earlier
            // state left on the same index. Index 23 alone serves four rows.
            m_model->setFaults(c.index, faults);
            Forget();
            BoxRecorder boxes;
            if (c.choosesHeads)
                WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* chooser) { Child<QPushButton>(chooser, "OKBtn")->click(); });
            // The tab's slots are called directly because their buttons are disabled, and click()
            // does nothing on a disabled button. invokeMethod returns false for a slot name that
            // does not exist, which the assertion turns into a failure.
            if (c.onTab)
                ASSERT_TRUE(QMetaObject::invokeMethod(tab, c.name));
            else
                Child<QPushButton>(&page, c.name)->click();
            // A refused command is still in the board's record, since the refusal is the board's
            // answer to it. Only the state without a link leaves the record empty.
            EXPECT_EQ(Frames().size(), board == Board::Absent ? 0u : 1u);
            if (board == Board::Takes) {
                EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().front().text;
                continue;
            }
            // Every case runs: a missing box fails its own row only.
            EXPECT_EQ(boxes.Boxes().size(), 1u);
            if (boxes.Boxes().size() != 1u)
                continue;
            EXPECT_EQ(boxes.Boxes()[0].title, "警告");
            EXPECT_EQ(boxes.Boxes()[0].text, c.failure);
            EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Warning);
        }
    }
    m_model->clearFaults();
}

TEST_F(MaintainLab, ACancelledHeadChoiceSendsNothingAndRepeatsSendAgain)
{
    MaintenanceDlg page;
    page.show();
    for (const char* button : {"AutoCleanStartBtn", "ManualPressPumpStartBtn", "ManualSpitStartBtn", "WipeStartBtn"}) {
        // One watcher for each click, as WhenModal acts once and then removes itself.
        WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* chooser) { Child<QPushButton>(chooser, "CancelBtn")->click(); });
        Child<QPushButton>(&page, button)->click();
    }
    EXPECT_TRUE(Frames().empty());

    // Two starts are two commands; an end without a start still goes out.
    for (int i = 0; i < 2; ++i) {
        WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* chooser) { Child<QPushButton>(chooser, "OKBtn")->click(); });
        Child<QPushButton>(&page, "WipeStartBtn")->click();
    }
    Child<QPushButton>(&page, "ManualSpitEndBtn")->click();
    // No Forget() is needed after the cancelled choices, which left nothing, so the three frames
    // are the two wipes followed by the spit end.
    const std::vector<BoardFrame> sent = Frames();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].index, 26);
    // Nothing was unchecked here, so the byte is 1 + 2 + 4 + 8 = 15, or 0F.
    EXPECT_EQ(Payload(sent[0]), Head(16, 0x0F)) << "all four heads, as pre-checked";
    EXPECT_EQ(sent[1].index, 26);
    EXPECT_EQ(sent[2].index, 24);
    EXPECT_EQ(sent[2].firstKey(), 4);
}

// A manual ink pressing and a manual spitting started before a job began (a
// RIP stream, a one-button start: no press of the operator) are ended while
// the job runs and the boards print: 结束手动压墨 and 结束手动闪喷 reach
// board 0 at once, with no box. A new start waits for the job.
TEST_F(MaintainLab, ARunStartedBeforeAJobIsEndedWhileItPrints)
{
    MaintenanceDlg page;
    page.show();
    for (const char* start : {"ManualPressPumpStartBtn", "ManualSpitStartBtn"}) {
        WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* chooser) { Child<QPushButton>(chooser, "OKBtn")->click(); });
        Child<QPushButton>(&page, start)->click();
    }
    // Created only after both runs have been started, because a start under a job is refused. The
    // checks are set process-wide, so the destructor removes them again, also when an assertion
    // leaves the test early; otherwise the following tests would see a running job.
    struct JobRuns {
        JobRuns()
        {
            EkJobGate::SetActiveTest([] { return true; });
            EkJobGate::SetBoardsPrintingTest([] { return true; });
        }
        ~JobRuns()
        {
            EkJobGate::SetActiveTest({});
            EkJobGate::SetBoardsPrintingTest({});
        }
    } job;
    BoxRecorder boxes;
    Forget();
    Child<QPushButton>(&page, "ManualPressPumpEndBtn")->click();
    Child<QPushButton>(&page, "ManualSpitEndBtn")->click();
    const std::vector<BoardFrame> sent = Frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].index, 23);
    EXPECT_EQ(sent[0].firstKey(), 4);
    EXPECT_EQ(sent[1].index, 24);
    EXPECT_EQ(sent[1].firstKey(), 4);
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes()[0].text;

    Forget();
    // No watcher is armed for a chooser because none may open: the refusal has to come first, as
    // the single box counted below.
    Child<QPushButton>(&page, "ManualSpitStartBtn")->click();
    EXPECT_TRUE(Frames().empty()) << "a new run started under the job";
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// ---- motion control tab -----------------------------------------------------

TEST_F(MaintainLab, HoldingAJogButtonRepeatsTheMoveUntilTheRelease)
{
    // A namespace belongs to a thread, so the scope entered in SetUp does not cover the jog
    // worker; it has to be started inside the lab on its own.
    StartJogInLab();
    ControlDialog tab;
    tab.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    // Counts the moves or stops since the last Forget(). The speed is optional rather than 0 for
    // "any", because 0 is itself one of the speeds tested.
    const auto count = [&](std::uint16_t index, std::uint16_t key, std::optional<std::uint16_t> value = {}) {
        std::size_t n = 0;
        for (const BoardFrame& f : Frames())
            if (f.index == index && f.firstKey() == key && (!value || f.u16At(kPayloadStart) == *value))
                ++n;
        return n;
    };

    struct JogCase {
        const char* button;
        const char* speedBox;
        int speed;
        std::uint16_t index;
        std::uint16_t moveKey;
        std::uint16_t stopKey;
        const char* probe; // a button of the other axis
    };
    // Both directions of an axis share the stop key 3. Each probe moves with key 1, which the
    // checks below rely on when they count its moves.
    const JogCase cases[] = {
        {"leftMoveButton", "xSpeedSpinBox", 10, 18, 1, 3, "moveUpButton"},
        {"rightMoveButton", "xSpeedSpinBox", 0, 18, 2, 3, "moveUpButton"},
        {"moveUpButton", "ySpeedSpinBox", 7, 19, 1, 3, "leftMoveButton"},
        {"moveDomnButton", "ySpeedSpinBox", 30, 19, 2, 3, "leftMoveButton"},
    };
    for (const JogCase& c : cases) {
        SCOPED_TRACE(c.button);
        Child<QSpinBox>(&tab, c.speedBox)->setValue(c.speed);
        Forget();
        auto* button = Child<QPushButton>(&tab, c.button);
        QTest::mousePress(button, Qt::LeftButton);
        // Two moves are required because a single one would not show that holding the button
        // repeats it.
        EXPECT_TRUE(WaitUntil([&] { return count(c.index, c.moveKey, std::uint16_t(c.speed)) >= 2; }))
            << count(c.index, c.moveKey);
        QTest::mouseRelease(button, Qt::LeftButton);
        EXPECT_EQ(count(c.index, c.stopKey), 1u) << "the release stops at once";

        // The worker's later wake-ups send no move of the released axis: hold
        // the other axis until it has moved three times; after its second
        // move (a wake-up that began after the release) nothing of the
        // released axis follows.
        const std::uint16_t probeIndex = c.index == 18 ? 19 : 18;
        auto* probe = Child<QPushButton>(&tab, c.probe);
        QTest::mousePress(probe, Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([&] { return count(probeIndex, 1) >= 3; })) << count(probeIndex, 1);
        QTest::mouseRelease(probe, Qt::LeftButton);
        const std::vector<BoardFrame> sent = Frames();
        int probeMoves = 0;
        bool afterSecond = false;
        for (const BoardFrame& f : sent) {
            if (f.index == probeIndex && f.firstKey() == 1) {
                // The probe's second move sets the flag, and it stays set. In the order probe,
                // released move, probe, probe the released move passes, as it may come from a
                // wake-up already under way; one that follows the second probe fails.
                afterSecond = ++probeMoves >= 2;
            } else if (afterSecond) {
                EXPECT_FALSE(f.index == c.index && f.firstKey() == c.moveKey) << "a move after the release";
            }
            if (f.index == 19) {
                EXPECT_EQ(f.flag, 0) << "the Y commands go out with speed byte 0";
            }
        }
    }
}

TEST_F(MaintainLab, HomeAndPrintStartGoToTheCarriage)
{
    ControlDialog tab;
    tab.show();
    // The two speeds differ so that the last check can tell which box homing reads: 7 comes from
    // X, 3 would come from Y.
    Child<QSpinBox>(&tab, "xSpeedSpinBox")->setValue(7);
    Child<QSpinBox>(&tab, "ySpeedSpinBox")->setValue(3);
    testkit::SimPositions at;
    at.x = 4321;
    m_model->setPositions(at);

    QTest::mouseClick(Child<QPushButton>(&tab, "setPrintStartPosBtn"), Qt::LeftButton);
    QTest::mouseClick(Child<QPushButton>(&tab, "homeBtn"), Qt::LeftButton);
    const std::vector<BoardFrame> sent = Frames();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].index, 20);
    EXPECT_EQ(sent[0].firstKey(), 1);
    EXPECT_EQ(m_model->positions().printStartX, 4321u) << "the board took the carriage position";
    EXPECT_EQ(sent[1].index, 18);
    EXPECT_EQ(sent[1].firstKey(), 5);
    EXPECT_EQ(sent[1].u16At(kPayloadStart), 7) << "home at the carriage speed";
}

// The switched-off groups send nothing from their buttons; their actions,
// reached directly, send what they name.
struct SlotCase {
    const char* slot;
    std::uint16_t index;
    std::uint16_t key;
    std::vector<std::uint8_t> payload;
};

TEST_F(MaintainLab, SwitchedOffGroupsStayWired)
{
    ControlDialog tab;
    tab.show();
    // The speed travels in 16 bits, so larger values wrap: 70000 - 65536 = 4464 and 65537 - 65536
    // = 1. The position 90000 must not turn up in the up and down commands, which carry 0 there.
    Child<QSpinBox>(&tab, "capSpeedSpinbox")->setValue(70000);
    Child<QSpinBox>(&tab, "capMoveToPosSpinBox")->setValue(90000);
    Child<QSpinBox>(&tab, "xMoveSpeedSpinBox")->setValue(65537);
    Child<QSpinBox>(&tab, "xMovePosSpinBox")->setValue(1234);
    Child<QSpinBox>(&tab, "yMoveSpeedSpinBox")->setValue(0);
    Child<QSpinBox>(&tab, "yMovePosSpinBox")->setValue(777);
    Child<QSpinBox>(&tab, "xPrintSartPosValueSpinBox")->setValue(5555);
    Child<QSpinBox>(&tab, "yPrintSartPosValueSpinBox")->setValue(6666);

    for (const char* name : {"capUpBtn", "capDownBtn", "xMoveBtn", "yMoveBtn", "saveXposBtn", "saveYposBtn"})
        QTest::mouseClick(Child<QPushButton>(&tab, name), Qt::LeftButton);
    EXPECT_TRUE(Frames().empty()) << "disabled buttons";

    // The rows run in order, so each release slot follows its own press slot, as it would from a
    // real button.
    const std::vector<SlotCase> cases = {
        {"on_capUpBtn_pressed", 22, 1, Cat({Le16(4464), Le32(0)})},
        {"on_capUpBtn_released", 22, 3, Cat({Le16(0), Le32(0)})},
        {"on_capDownBtn_pressed", 22, 2, Cat({Le16(4464), Le32(0)})},
        {"on_capDownBtn_released", 22, 3, Cat({Le16(0), Le32(0)})},
        {"on_xMoveBtn_clicked", 18, 4, Cat({Le16(1), Le32(1234)})},
        {"on_yMoveBtn_clicked", 19, 4, Cat({Le16(0), Le32(777)})},
        {"on_saveXposBtn_clicked", 20, 2, Le32(5555)},
        {"on_saveYposBtn_clicked", 20, 4, Le32(6666)},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.slot);
        Forget();
        ASSERT_TRUE(QMetaObject::invokeMethod(&tab, c.slot));
        const std::vector<BoardFrame> sent = Frames();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].index, c.index);
        EXPECT_EQ(sent[0].firstKey(), c.key);
        EXPECT_EQ(Payload(sent[0]), c.payload);
        EXPECT_EQ(sent[0].flag, 0);
    }
    Forget();
    // This slot exists and can be called, but it puts nothing on the wire.
    ASSERT_TRUE(QMetaObject::invokeMethod(&tab, "on_setStatStartPosBtn_clicked"));
    EXPECT_TRUE(Frames().empty());
}

TEST_F(MaintainLab, CappingStationMoveReportsItsResult)
{
    ControlDialog tab;
    Child<QSpinBox>(&tab, "capSpeedSpinbox")->setValue(70000);
    Child<QSpinBox>(&tab, "capMoveToPosSpinBox")->setValue(321);
    BoxRecorder boxes;
    ASSERT_TRUE(QMetaObject::invokeMethod(&tab, "on_capMoveBtn_clicked"));
    const std::vector<BoardFrame> sent = Frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].index, 22);
    EXPECT_EQ(sent[0].firstKey(), 4);
    EXPECT_EQ(Payload(sent[0]), Cat({Le16(4464), Le32(321)}));

    // Set only after the first move, so the same action is seen once taken and once refused.
    // Unlike the page's commands, this one shows a box for success too, hence two boxes.
    testkit::SimCommandFaults refuse;
    refuse.result = 5;
    m_model->setFaults(22, refuse);
    ASSERT_TRUE(QMetaObject::invokeMethod(&tab, "on_capMoveBtn_clicked"));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].title, "提示");
    EXPECT_EQ(boxes.Boxes()[0].text, "移动墨站成功 ");
    // A failure under the failures' title.
    EXPECT_EQ(boxes.Boxes()[1].title, "警告");
    EXPECT_EQ(boxes.Boxes()[1].text, "移动墨站失败 ");
}

TEST_F(MaintainLab, PositionsReadBackShowXAndZeroForY)
{
    ControlDialog tab;
    // The values all differ, so a field shown in the wrong box is noticed. startY and y are not
    // zero, which makes the zeros expected for Y the dialog's own and not the board's.
    testkit::SimPositions at;
    at.printStartX = 1200;
    at.startY = 300;
    at.x = 4500;
    at.y = 600;
    at.minPrintX = 11;
    at.maxPrintX = 98765;
    at.zPrintHeight = 40;
    at.z = 50;
    at.y2 = 70;
    m_model->setPositions(at);
    const char* display[] = {"xGetPrintStartPosValueSpinBox", "yGetPrintStartPosValueSpinBox", "xGetCurPosValueSpinBox",
                             "yGetCurPosValueSpinBox", "xPrintMinDistanceSpinBox", "xPrintMaxDistanceSpinBox"};
    // Seeds the boxes with a value the board does not report, so an untouched display can be told
    // from an updated one.
    for (const char* name : display)
        Child<QSpinBox>(&tab, name)->setValue(9);

    // The display changes only after the operator has closed the box.
    std::vector<int> duringBox;
    // BoxRecorder would close the box without looking at the tab. This watcher reads the six
    // values first and accepts the box afterwards, while the slot is still waiting in it.
    auto* watch = new QTimer(&tab);
    QObject::connect(watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !duringBox.empty())
            return;
        for (const char* name : display)
            duringBox.push_back(Child<QSpinBox>(&tab, name)->value());
        box->accept();
    });
    watch->start(5);
    ASSERT_TRUE(QMetaObject::invokeMethod(&tab, "on_getPosBtn_clicked"));
    // Stopped before the failed read below, whose box belongs to the BoxRecorder, and before the
    // locals that its lambda refers to go out of scope.
    watch->stop();
    EXPECT_EQ(duringBox, std::vector<int>(6, 9));
    std::vector<int> shown;
    for (const char* name : display)
        shown.push_back(Child<QSpinBox>(&tab, name)->value());
    EXPECT_EQ(shown, (std::vector<int>{1200, 0, 4500, 0, 11, 98765}));
    ASSERT_FALSE(Frames().empty());
    EXPECT_EQ(Frames().back().index, 21);

    // A failed read keeps the display.
    testkit::SimCommandFaults wrong;
    // The answer carries another record's number than the 21 that was asked for, so the read
    // counts as failed although the board did reply.
    wrong.replyIndex = 99;
    m_model->setFaults(21, wrong);
    BoxRecorder boxes;
    ASSERT_TRUE(QMetaObject::invokeMethod(&tab, "on_getPosBtn_clicked"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "警告");
    EXPECT_EQ(boxes.Boxes()[0].text, "获取位置失败");
    std::vector<int> kept;
    for (const char* name : display)
        kept.push_back(Child<QSpinBox>(&tab, name)->value());
    EXPECT_EQ(kept, shown);
}

// ---- flash-spit dialog -------------------------------------------------------

// The spit item (52 bytes) as the dialog fills it.
std::vector<std::uint8_t> SpitItem(std::uint32_t channels, std::uint32_t freq, std::uint32_t count,
                                   std::uint32_t idle, std::uint16_t interval, std::uint16_t cycles,
                                   std::uint16_t start, std::uint16_t end, std::uint16_t drop)
{
    // Five 32-bit fields, six 16-bit fields and 16 closing bytes make 20 + 12 + 16 = 48; the
    // item's four-byte head brings it to 52.
    return Cat({Le32(15), Le32(channels), Le32(freq), Le32(count), Le32(idle), Le16(0), Le16(interval), Le16(cycles),
                Le16(start), Le16(end), Le16(drop), Head(16, 1)});
}

TEST_F(MaintainLab, SpitStartSendsTheRunToBoardZero)
{
    BoxRecorder boxes;
    spitDialog dialog;
    Child<QPushButton>(&dialog, "startSpitBtn")->click();
    std::vector<BoardFrame> sent = Frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].index, 17);
    EXPECT_EQ(sent[0].firstKey(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(sent[0].bytes.begin() + 12, sent[0].bytes.begin() + 18),
              (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}))
        << "the record's device address";
    // These are the values of an untouched dialog. With no channel choice made, the channel field
    // is FFFF.
    EXPECT_EQ(Payload(sent[0]), SpitItem(0xFFFF, 3500, 255, 200, 200, 2, 0, 0, 1));
    EXPECT_EQ(m_model->spitParameters(), Payload(sent[0]));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "提示");
    EXPECT_EQ(boxes.Boxes()[0].text, "闪喷成功");

    // Channels 1 and 3, heads and boards chosen (neither enters the record),
    // other values and each drop size.
    WhenModal<groupCheckDialog>([](groupCheckDialog* d) {
        // The boxes are addressed by their position in the chooser, counted from 0. Positions 0
        // and 2 give 0x11 in the record, that is bits 0 and 4.
        const auto b = d->findChildren<QCheckBox*>();
        b[0]->setChecked(true);
        b[2]->setChecked(true);
        Child<QPushButton>(d, "okBtn")->click();
    });
    Child<QPushButton>(&dialog, "checkChanBtn")->click();
    WhenModal<groupCheckDialog>([](groupCheckDialog* d) {
        d->findChildren<QCheckBox*>()[1]->setChecked(true);
        Child<QPushButton>(d, "okBtn")->click();
    });
    Child<QPushButton>(&dialog, "checkHeadBtn")->click();
    WhenModal<groupCheckDialog>([](groupCheckDialog* d) {
        d->findChildren<QCheckBox*>()[3]->setChecked(true);
        Child<QPushButton>(d, "okBtn")->click();
    });
    Child<QPushButton>(&dialog, "checkBoardBtn")->click();
    // Edge values that must arrive unchanged: 65535 fills the low half of a 32-bit field, a count
    // of 0 is sent as 0, and a start nozzle of 2000 beyond the stop nozzle of 100 is neither
    // swapped nor refused.
    Child<QSpinBox>(&dialog, "spitFreqspinBox")->setValue(65535);
    Child<QSpinBox>(&dialog, "spitTimesspinBox")->setValue(0);
    Child<QSpinBox>(&dialog, "nullSpitTimesspinBox")->setValue(17);
    Child<QSpinBox>(&dialog, "loopSpacingspinBox")->setValue(5000);
    Child<QSpinBox>(&dialog, "loopTimesspinBox")->setValue(20);
    Child<QSpinBox>(&dialog, "startNozzlespinBox")->setValue(2000);
    Child<QSpinBox>(&dialog, "stopNozzlespinBox")->setValue(100);
    // The combo box counts from 0 and the record from 1, so the choices 0, 1 and 2 are sent as 1,
    // 2 and 3. The other fields must stay the same in each round.
    for (int drop = 0; drop < 3; ++drop) {
        SCOPED_TRACE(drop);
        Child<QComboBox>(&dialog, "dotSizecomboBox")->setCurrentIndex(drop);
        Forget();
        Child<QPushButton>(&dialog, "startSpitBtn")->click();
        sent = Frames();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Payload(sent[0]), SpitItem(0x11, 65535, 0, 17, 5000, 20, 2000, 100, std::uint16_t(drop + 1)));
    }
}

TEST_F(MaintainLab, ARefusedSpitIsReportedAsAWarning)
{
    testkit::SimCommandFaults refuse;
    // Another result word than the 5 used in the other refusals, and it is reported as a failure
    // as well.
    refuse.result = 3;
    m_model->setFaults(17, refuse);
    BoxRecorder boxes;
    spitDialog dialog;
    Child<QPushButton>(&dialog, "startSpitBtn")->click();
    ASSERT_EQ(Frames().size(), 1u);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "警告");
    EXPECT_EQ(boxes.Boxes()[0].text, "闪喷失败");
    EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Warning);
}

} // namespace
