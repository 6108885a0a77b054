// The maintenance page and the flash-spit dialog without boards: which heads
// the chooser offers, what the choosers leave behind, and when a command is
// attempted at all (with no board link the command sender logs "not find
// sockets" for every command it tries). What reaches a board is checked in
// the lab tests.

#include "MaintenanceDlg.h"
#include "spitDialog.h"

#include "ChooseHeadDlg.h"
#include "ControlDialog.h"
#include "EkJobGate.h"
#include "EkMotionJog.h"
#include "groupCheckDialog.h"

#include "../para/ParaTestUtil.h"
#include "MaintainTestUtil.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace maintaintest;

namespace {

constexpr const char* kHeadCount = "curr.board.head.count";

template <class T>
T* PageChild(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

size_t Attempts(const testsupport::MessageCapture& log)
{
    const auto messages = log.Messages();
    return static_cast<size_t>(std::count_if(messages.begin(), messages.end(), [](const auto& m) {
        return m.first == QtDebugMsg && m.second == "not find sockets";
    }));
}

// Clicks `button` of the page; the chooser it opens reports how many heads it
// shows, then is cancelled. -1 when no chooser came.
int OfferedHeads(MaintenanceDlg& page, const char* button)
{
    int shown = -1;
    WhenModal<ChooseHeadDlg>([&](ChooseHeadDlg* chooser) {
        shown = 0;
        for (QCheckBox* box : chooser->findChildren<QCheckBox*>())
            shown += box->isVisible() ? 1 : 0;
        PageChild<QPushButton>(chooser, "CancelBtn")->click();
    });
    PageChild<QPushButton>(&page, button)->click();
    return shown;
}

class MaintenancePage : public ::testing::Test {
protected:
    void TearDown() override { RemoveParam(kHeadCount); }
};

TEST_F(MaintenancePage, BeforeItIsShownTheChooserOffersOneHead)
{
    DefineParam(kHeadCount, QVariant(4));
    testsupport::MessageCapture log;
    MaintenanceDlg page;
    EXPECT_EQ(OfferedHeads(page, "AutoCleanStartBtn"), 1);
    EXPECT_EQ(Attempts(log), 0u) << "a cancelled choice sends nothing";
}

struct CountCase {
    std::optional<int> parameter; // nullopt: not defined
    int offered;
};

TEST_F(MaintenancePage, ShowingThePageTakesTheHeadCountUpToFour)
{
    const CountCase cases[] = {{3, 3}, {4, 4}, {9, 4}, {0, 0}, {-2, 0}, {std::nullopt, 0}};
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.parameter ? std::to_string(*c.parameter) : std::string("undefined"));
        RemoveParam(kHeadCount);
        if (c.parameter)
            DefineParam(kHeadCount, QVariant(*c.parameter));
        MaintenanceDlg page;
        page.show();
        for (const char* button : {"AutoCleanStartBtn", "ManualPressPumpStartBtn", "ManualSpitStartBtn", "WipeStartBtn"})
            EXPECT_EQ(OfferedHeads(page, button), c.offered) << button;
    }
}

TEST_F(MaintenancePage, ACountChangeWaitsForTheNextShow)
{
    DefineParam(kHeadCount, QVariant(2));
    MaintenanceDlg page;
    page.show();
    ASSERT_TRUE(SetParamValue(kHeadCount, QVariant(4)));
    EXPECT_EQ(OfferedHeads(page, "WipeStartBtn"), 2);
    page.hide();
    page.show();
    EXPECT_EQ(OfferedHeads(page, "WipeStartBtn"), 4);
}

// No head at all: OK is refused with the chooser's warning, and only
// cancelling gets out; nothing is sent.
TEST_F(MaintenancePage, WithoutHeadsNoHeadCommandGoesOut)
{
    DefineParam(kHeadCount, QVariant(0));
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    MaintenanceDlg page;
    page.show();
    bool stillOpen = false;
    WhenModal<ChooseHeadDlg>([&](ChooseHeadDlg* chooser) {
        PageChild<QPushButton>(chooser, "OKBtn")->click();
        stillOpen = chooser->isVisible();
        PageChild<QPushButton>(chooser, "CancelBtn")->click();
    });
    PageChild<QPushButton>(&page, "ManualPressPumpStartBtn")->click();
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "最少选择一个喷头");
    EXPECT_EQ(Attempts(log), 0u);
}

// An accepted choice sends one command; the press pump logs the chosen heads
// first. With no board each command is told as failed, once.
TEST_F(MaintenancePage, AnAcceptedChoiceSendsOnceAndTellsItsFailure)
{
    DefineParam(kHeadCount, QVariant(4));
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    MaintenanceDlg page;
    page.show();
    WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* chooser) {
        PageChild<QCheckBox>(chooser, "head2CheckBox")->setChecked(false);
        PageChild<QCheckBox>(chooser, "head4CheckBox")->setChecked(false);
        PageChild<QPushButton>(chooser, "OKBtn")->click();
    });
    PageChild<QPushButton>(&page, "ManualPressPumpStartBtn")->click();
    EXPECT_TRUE(log.Has(QtDebugMsg, "selectHead:5"));
    EXPECT_EQ(Attempts(log), 1u);

    // The buttons without a head choice send at once.
    for (const char* button : {"CapStartBtn", "ManualPressPumpEndBtn", "ManualSpitEndBtn"})
        PageChild<QPushButton>(&page, button)->click();
    EXPECT_EQ(Attempts(log), 4u);
    std::vector<std::string> told;
    for (const Box& box : boxes.Boxes())
        told.push_back(box.title + ": " + box.text);
    EXPECT_EQ(told, (std::vector<std::string>{"警告: 手动压墨失败", "警告: 封头失败", "警告: 结束手动压墨失败",
                                              "警告: 结束手动闪喷失败"}));
}

// The main window's check of a running job, as a test sets it; gone with
// the guard.
class PrintBusyWhile {
public:
    explicit PrintBusyWhile(const bool& printing)
    {
        EkJobGate::SetActiveTest([&printing] { return printing; });
    }
    ~PrintBusyWhile() { EkJobGate::SetActiveTest({}); }
};

constexpr const char* kHeadButtons[] = {"AutoCleanStartBtn", "ManualPressPumpStartBtn", "ManualSpitStartBtn",
                                        "WipeStartBtn"};

void ExpectRefusedForARunningJob(const BoxRecorder& boxes)
{
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "提醒");
    EXPECT_EQ(boxes.Boxes()[0].text, "Rip打印任务执行中,请先停止");
    EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Warning);
}

// The heartbeat's one-button start runs inside the head chooser's modal
// loop, so a job can begin while the chooser is open. The page looks again
// once the chooser has closed: nothing goes to the boards, and the operator
// is told as a print start refused for a running job is.
TEST_F(MaintenancePage, AJobBegunWhileTheChooserWasOpenGetsNoCommand)
{
    DefineParam(kHeadCount, QVariant(4));
    bool printing = false;
    const PrintBusyWhile busy(printing);
    for (const char* button : kHeadButtons) {
        SCOPED_TRACE(button);
        printing = false;
        BoxRecorder boxes;
        testsupport::MessageCapture log;
        MaintenanceDlg page;
        page.show();
        bool chosen = false;
        WhenModal<ChooseHeadDlg>([&](ChooseHeadDlg* chooser) {
            printing = true;
            PageChild<QPushButton>(chooser, "OKBtn")->click();
            chosen = !chooser->isVisible();
        });
        PageChild<QPushButton>(&page, button)->click();
        EXPECT_TRUE(chosen);
        EXPECT_EQ(Attempts(log), 0u) << "a command went out under the running job";
        ExpectRefusedForARunningJob(boxes);
    }
}

// While a job runs the chooser does not open at all; once it has ended the
// command goes out again.
TEST_F(MaintenancePage, WhileAJobRunsNoChooserOpens)
{
    DefineParam(kHeadCount, QVariant(4));
    bool printing = true;
    const PrintBusyWhile busy(printing);
    MaintenanceDlg page;
    page.show();
    int choosers = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* chooser = qobject_cast<ChooseHeadDlg*>(QApplication::activeModalWidget())) {
            ++choosers;
            PageChild<QPushButton>(chooser, printing ? "CancelBtn" : "OKBtn")->click();
        }
    });
    watch.start(5);
    for (const char* button : kHeadButtons) {
        SCOPED_TRACE(button);
        BoxRecorder boxes;
        testsupport::MessageCapture log;
        PageChild<QPushButton>(&page, button)->click();
        EXPECT_EQ(Attempts(log), 0u);
        ExpectRefusedForARunningJob(boxes);
    }
    EXPECT_EQ(choosers, 0);

    printing = false;
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    PageChild<QPushButton>(&page, "WipeStartBtn")->click();
    EXPECT_EQ(choosers, 1);
    EXPECT_EQ(Attempts(log), 1u);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "刮嘴失败") << "no board takes it here";
}

// The boards' print state as the heartbeat would show it, as a test sets it.
class BoardsPrintWhile {
public:
    explicit BoardsPrintWhile(const bool& printing)
    {
        EkJobGate::SetBoardsPrintingTest([&printing] { return printing; });
    }
    ~BoardsPrintWhile() { EkJobGate::SetBoardsPrintingTest({}); }
};

// Capping and every command of the motion tab move the carriage, a flatbed
// or the capping station, or store a start position: none goes out while the
// console runs a job, nor while the boards still print one the console no
// longer feeds (a RIP job whose data is all out). The tab stays live during
// a print, so the buttons' grey is no guard. A refused press leaves its
// button up, and its release (which the button delivers all the same) sends
// no stop.
TEST_F(MaintenancePage, MotionAndCappingWaitForTheJobAndForPrintingBoards)
{
    struct Command {
        bool onTab; // the motion tab's slot, else the page's
        const char* slot;
        const char* release; // the press's release slot, run afterwards
        const char* button;
    };
    const Command commands[] = {
        {false, "on_CapStartBtn_clicked", nullptr, nullptr},
        {true, "on_homeBtn_clicked", nullptr, nullptr},
        {true, "on_setPrintStartPosBtn_clicked", nullptr, nullptr},
        {true, "on_xMoveBtn_clicked", nullptr, nullptr},
        {true, "on_yMoveBtn_clicked", nullptr, nullptr},
        {true, "on_saveXposBtn_clicked", nullptr, nullptr},
        {true, "on_saveYposBtn_clicked", nullptr, nullptr},
        {true, "on_capMoveBtn_clicked", nullptr, nullptr},
        {true, "on_capUpBtn_pressed", "on_capUpBtn_released", "capUpBtn"},
        {true, "on_capDownBtn_pressed", "on_capDownBtn_released", "capDownBtn"},
        {true, "on_leftMoveButton_pressed", "on_leftMoveButton_released", "leftMoveButton"},
        {true, "on_rightMoveButton_pressed", "on_rightMoveButton_released", "rightMoveButton"},
        {true, "on_moveUpButton_pressed", "on_moveUpButton_released", "moveUpButton"},
        {true, "on_moveDomnButton_pressed", "on_moveDomnButton_released", "moveDomnButton"},
    };
    struct State {
        const char* name;
        bool job;
        bool boards;
        const char* refusal;
    };
    const State states[] = {
        {"console job", true, false, "Rip打印任务执行中,请先停止"},
        {"boards printing", false, true, "板卡正在打印,请等待打印结束"},
    };
    bool job = false;
    bool boardsPrint = false;
    const PrintBusyWhile busy(job);
    const BoardsPrintWhile boards(boardsPrint);
    MaintenanceDlg page;
    page.show();
    auto* tab = page.findChild<ControlDialog*>();
    ASSERT_NE(tab, nullptr);
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        job = state.job;
        boardsPrint = state.boards;
        for (const Command& command : commands) {
            SCOPED_TRACE(command.slot);
            QObject* target = command.onTab ? static_cast<QObject*>(tab) : &page;
            QAbstractButton* button = command.button ? PageChild<QAbstractButton>(tab, command.button) : nullptr;
            if (button != nullptr)
                button->setDown(true); // as the press finds it
            BoxRecorder boxes;
            testsupport::MessageCapture log;
            ASSERT_TRUE(QMetaObject::invokeMethod(target, command.slot));
            EXPECT_EQ(Attempts(log), 0u) << "a command went out under the job";
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].title, "提醒");
            EXPECT_EQ(boxes.Boxes()[0].text, state.refusal);
            if (button != nullptr)
                EXPECT_FALSE(button->isDown()) << "the refused press left its button down";
            if (command.release != nullptr) {
                ASSERT_TRUE(QMetaObject::invokeMethod(target, command.release));
                EXPECT_EQ(Attempts(log), 0u) << "the refused press's release sent its stop";
            }
        }
    }

    // Once both are idle the commands go out again (homing and capping, to
    // no board, say that they failed).
    job = false;
    boardsPrint = false;
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    ASSERT_TRUE(QMetaObject::invokeMethod(tab, "on_homeBtn_clicked"));
    ASSERT_TRUE(QMetaObject::invokeMethod(&page, "on_CapStartBtn_clicked"));
    EXPECT_EQ(Attempts(log), 2u);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "回仓失败");
    EXPECT_EQ(boxes.Boxes()[1].text, "封头失败");
    boxes.Clear();

    // A press that went out is stopped by its release, also when a job began
    // while the button was held. Only the release's own command is counted:
    // the jog worker makes no moves meanwhile.
    struct WorkerPaused {
        WorkerPaused() { EkMotionJog::StopThread(); }
        ~WorkerPaused() { EkMotionJog::StartThread(); }
    } paused;
    for (const Command& command : commands) {
        if (command.release == nullptr)
            continue;
        SCOPED_TRACE(command.release);
        job = false;
        ASSERT_TRUE(QMetaObject::invokeMethod(tab, command.slot));
        job = true;
        testsupport::MessageCapture released;
        ASSERT_TRUE(QMetaObject::invokeMethod(tab, command.release));
        EXPECT_EQ(Attempts(released), 1u);
    }
    job = false;
    EXPECT_TRUE(boxes.Boxes().empty());
}

// 结束手动压墨 and 结束手动闪喷, and the pause and continue of the same runs,
// are never refused: a run started before a RIP stream or a one-button start
// began a job must be ended while it prints, and an end without a start
// still sends the end command. Each goes out once, with no refusal, whatever
// the console or the boards are doing; the only box is its own failure, as
// no board takes it here.
TEST_F(MaintenancePage, EndsPausesAndContinuesOfManualRunsAlwaysSend)
{
    const std::pair<const char*, const char*> commands[] = {
        {"on_ManualPressPumpEndBtn_clicked", "结束手动压墨失败"},
        {"on_ManualSpitEndBtn_clicked", "结束手动闪喷失败"},
        {"on_ManualPressPumpPauseBtn_clicked", "暂停手动压墨失败"},
        {"on_ManualPressPumpContinueBtn_clicked", "继续手动压墨失败"},
        {"on_ManualSpitPauseBtn_clicked", "暂停手动闪喷失败"},
        {"on_ManualSpitContinueBtn_clicked", "继续手动闪喷失败"}};
    const struct {
        const char* name;
        bool job;
        bool boards;
    } states[] = {{"idle", false, false}, {"console job", true, false}, {"boards printing", false, true}};
    bool job = false;
    bool boardsPrint = false;
    const PrintBusyWhile busy(job);
    const BoardsPrintWhile boards(boardsPrint);
    MaintenanceDlg page;
    page.show();
    for (const auto& state : states) {
        SCOPED_TRACE(state.name);
        job = state.job;
        boardsPrint = state.boards;
        for (const auto& [slot, failure] : commands) {
            SCOPED_TRACE(slot);
            BoxRecorder boxes;
            testsupport::MessageCapture log;
            ASSERT_TRUE(QMetaObject::invokeMethod(&page, slot));
            EXPECT_EQ(Attempts(log), 1u) << "the command was not sent";
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, failure);
        }
    }
    // The visible end buttons, clicked as the operator does.
    job = true;
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    PageChild<QPushButton>(&page, "ManualPressPumpEndBtn")->click();
    PageChild<QPushButton>(&page, "ManualSpitEndBtn")->click();
    EXPECT_EQ(Attempts(log), 2u);
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, "结束手动压墨失败");
    EXPECT_EQ(boxes.Boxes()[1].text, "结束手动闪喷失败");
}

TEST_F(MaintenancePage, TheHiddenFlashButtonOnlyShowsABox)
{
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    MaintenanceDlg page;
    PageChild<QPushButton>(&page, "FlashStartBtn")->click();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "提示");
    EXPECT_EQ(boxes.Boxes()[0].text, "Flash OK");
    EXPECT_EQ(Attempts(log), 0u);
}

// ---- flash-spit choosers ---------------------------------------------------

// Checks the boxes at `positions` of the next numbered chooser and accepts
// it, or cancels it when `accept` is false; reports its title and box texts.
struct ChooserSeen {
    QString title;
    QStringList boxes;
};

void AnswerChooser(ChooserSeen& seen, std::vector<int> positions, bool accept = true)
{
    WhenModal<groupCheckDialog>([&seen, positions, accept](groupCheckDialog* chooser) {
        seen.title = chooser->windowTitle();
        const QList<QCheckBox*> boxes = chooser->findChildren<QCheckBox*>();
        for (QCheckBox* box : boxes)
            seen.boxes << box->text();
        for (int p : positions)
            boxes[p]->setChecked(true);
        PageChild<QPushButton>(chooser, accept ? "okBtn" : "CancelBtn")->click();
    });
}

TEST(SpitDialogChoice, ChannelAndHeadChoicesAreListedInTheirLabels)
{
    spitDialog dialog;
    auto* chanLabel = PageChild<QLabel>(&dialog, "chanlabel");
    auto* headLabel = PageChild<QLabel>(&dialog, "headlabel");

    ChooserSeen channels;
    AnswerChooser(channels, {0, 2});
    PageChild<QPushButton>(&dialog, "checkChanBtn")->click();
    EXPECT_EQ(channels.title, QString("选择通道"));
    EXPECT_EQ(channels.boxes, QStringList({"通道1", "通道2", "通道3", "通道4"}));
    EXPECT_EQ(chanLabel->text(), QString("当前选择的通道为:\tCH:0\tCH:2\t"));

    ChooserSeen heads;
    AnswerChooser(heads, {});
    PageChild<QPushButton>(&dialog, "checkHeadBtn")->click();
    EXPECT_EQ(heads.title, QString("选择喷头"));
    EXPECT_EQ(heads.boxes, QStringList({"喷头1", "喷头2"}));
    EXPECT_EQ(headLabel->text(), QString("当前选择的喷头为:\t"));

    // A cancelled chooser leaves its label empty.
    ChooserSeen again;
    AnswerChooser(again, {1}, false);
    PageChild<QPushButton>(&dialog, "checkChanBtn")->click();
    EXPECT_TRUE(chanLabel->text().isEmpty());
    AnswerChooser(again, {1}, false);
    PageChild<QPushButton>(&dialog, "checkHeadBtn")->click();
    EXPECT_TRUE(headLabel->text().isEmpty());
}

TEST(SpitDialogChoice, BoardChoiceOffersSixteenBoardsAndLabelsNothing)
{
    spitDialog dialog;
    ChooserSeen boards;
    AnswerChooser(boards, {0, 15});
    PageChild<QPushButton>(&dialog, "checkBoardBtn")->click();
    EXPECT_EQ(boards.title, QString("选择板卡"));
    ASSERT_EQ(boards.boxes.size(), 16);
    EXPECT_EQ(boards.boxes.front(), QString("板卡1"));
    EXPECT_EQ(boards.boxes.back(), QString("板卡16"));
    EXPECT_TRUE(PageChild<QLabel>(&dialog, "boardlabel")->text().isEmpty());
}

// The flash-spit dialog runs modally; a job that begins meanwhile (the
// heartbeat's one-button start) gets no spit: the start looks again.
TEST(SpitDialogChoice, AJobBegunWhileTheDialogIsOpenGetsNoSpit)
{
    bool printing = false;
    const PrintBusyWhile busy(printing);
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    spitDialog dialog;
    bool clicked = false;
    WhenModal<spitDialog>([&](spitDialog* open) {
        printing = true;
        PageChild<QPushButton>(open, "startSpitBtn")->click();
        clicked = true;
        open->reject();
    });
    dialog.exec();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(Attempts(log), 0u);
    ExpectRefusedForARunningJob(boxes);
}

TEST(SpitDialogChoice, AFailedStartIsReportedAsAWarning)
{
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    spitDialog dialog;
    PageChild<QPushButton>(&dialog, "startSpitBtn")->click();
    EXPECT_EQ(Attempts(log), 1u);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "警告");
    EXPECT_EQ(boxes.Boxes()[0].text, "闪喷失败");
    EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(dialog.findChild<QPushButton*>("startSpitBtn")->isEnabled());
}

} // namespace
