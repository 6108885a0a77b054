// The status display and the commands that need no board: the status texts
// and the buttons they enable, the pause button's look, the flatbeds'
// readiness, the positions, the Z panel's confirm button and one-button
// printing.
#include "MainWindowTestEnv.h"

#include "EkJobGate.h"
#include "MyQTranslator.h"
#include "PrintControlDlg.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WaitFor.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTranslator>

namespace {

using namespace mwtest;

class MainWindowStatus : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        Make();
        // The bars as a connect leaves them.
        Child<QWidget>(*window, "topMenuWidget")->setEnabled(true);
        window->SetBottomButtonsEnabled(true);
    }
    bool Enabled(const char* name) { return Child<QWidget>(*window, name)->isEnabled(); }
    std::string Text(const char* name) { return Child<QLabel>(*window, name)->text().toStdString(); }
    std::string Style(const char* name) { return Child<QWidget>(*window, name)->styleSheet().toStdString(); }
    // The flatbed status line of the print control page, without the hint.
    std::string ReadyLine()
    {
        return Child<QLabel>(*window, "lbFlatbedReadyStatus")->text().trimmed().toStdString();
    }
    void SetLanguage(int value) { WriteFile("language.ini", "[Config]\nLanguage=" + std::to_string(value) + "\n"); }
};

const char* const kGroupA[] = {"guideButton", "printModConfigBtn", "paraconfigBtn", "headCheckButton", "cleanButton",
                               "maintenanceButton", "leftButton", "rightButton", "upButton", "downButton",
                               "homeButton", "originButton", "gbUpDownwidget", "platResetButton"};
const char* const kGroupB[] = {"headCheckButton", "cleanButton", "maintenanceButton"};

TEST_F(MainWindowStatus, EachStatusShowsItsTextAndSetsTheButtons)
{
    // Bold light red: readable on the title bar (the fit test measures it).
    const std::string alarmStyle = "font-weight: 700; color: rgb(255, 128, 128);";
    struct Case {
        int code;
        const char* text;
        bool alarm;
        int group; // -1: the buttons stay as they were
    };
    const Case cases[] = {
        {0, "待机", false, 0},     {3, "打印中", false, 1},      {0, "待机", false, 0},
        {2, "打印中", false, 1},   {9, "打印机错误", true, 0},   {4, "打印暂停", false, 2},
        {5, "打印恢复", false, 1}, {65537, "通信失败", true, -1}, {6, "打印取消", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // What the buttons were before, for the groups a status leaves alone.
        std::map<std::string, bool> before;
        for (const char* name : kGroupA)
            before[name] = Enabled(name);
        window->ShowPrinterStatus(c.code);
        EXPECT_EQ(window->PrintStatus(), c.code);
        EXPECT_EQ(Text("labelStatus"), c.text);
        EXPECT_EQ(Style("labelStatus"), c.alarm ? alarmStyle : "");
        for (const char* name : kGroupA) {
            bool expected = before[name];
            if (c.group == 0 || c.group == 1)
                expected = c.group == 0;
            else if (c.group == 2 && std::find(std::begin(kGroupB), std::end(kGroupB), std::string(name)) !=
                                         std::end(kGroupB))
                expected = false;
            EXPECT_EQ(Enabled(name), expected) << name;
        }
        // One-button printing is off and this is no one-button machine: the
        // start button follows neither group.
        EXPECT_TRUE(Enabled("printStartButton"));
    }
}

// A heartbeat whose exchange failed tells nothing of the boards: they keep
// the state they showed last. A board that goes quiet mid-print still
// counts as printing, and the commands that wait for printing boards stay
// refused until a status says otherwise.
TEST_F(MainWindowStatus, AFailedExchangeKeepsTheBoardsStateTheyShowedLast)
{
    const struct {
        int last;
        bool printing;
    } cases[] = {{2, true}, {3, true}, {4, true}, {5, true}, {0, false}, {9, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last);
        window->ShowPrinterStatus(c.last);
        ASSERT_EQ(EkJobGate::BoardsPrinting(), c.printing);
        for (int tick = 0; tick < 3; ++tick)
            window->ShowPrinterStatus(MainDialog::kStatusCommFailed);
        EXPECT_EQ(Text("labelStatus"), "通信失败");
        EXPECT_EQ(EkJobGate::BoardsPrinting(), c.printing);
        if (c.printing) {
            ModalWatcher boxes;
            ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_homeButton_clicked"));
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"板卡正在打印,请等待打印结束"});
        }
    }
    // The next status that comes in is what counts.
    window->ShowPrinterStatus(0);
    EXPECT_FALSE(EkJobGate::BoardsPrinting());
}

TEST_F(MainWindowStatus, OtherCodesShowTheCodeAndTheTimeInTheChosenLanguage)
{
    SetLanguage(0);
    window->ShowPrinterStatus(1);
    EXPECT_TRUE(QRegularExpression(R"(^\[1\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d 星期.$)")
                    .match(QString::fromStdString(Text("labelStatus")))
                    .hasMatch())
        << Text("labelStatus");
    for (const char* name : kGroupA)
        EXPECT_TRUE(Enabled(name)) << name;

    SetLanguage(1);
    window->ShowPrinterStatus(1);
    EXPECT_TRUE(QRegularExpression(R"(^\[1\] \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [A-Z][a-z]+day GMT$)")
                    .match(QString::fromStdString(Text("labelStatus")))
                    .hasMatch())
        << Text("labelStatus");

    SetLanguage(2);
    window->ShowPrinterStatus(7);
    EXPECT_EQ(Text("labelStatus"), "[7] ");
    EXPECT_EQ(Style("labelStatus"), "");
}

TEST_F(MainWindowStatus, PauseButtonChangesOnlyWhenTheStatusDoes)
{
    auto* pause = Child<QPushButton>(*window, "printPauseButton");
    window->ShowPrinterStatus(4);
    EXPECT_EQ(pause->text().toStdString(), "暂停中");
    const QString pausedLook = pause->styleSheet();
    EXPECT_TRUE(pausedLook.contains("rgba(255, 255, 255, 65)"));
    EXPECT_FALSE(pausedLook.contains(":hover"));

    pause->setText("marker");
    window->ShowPrinterStatus(4);
    EXPECT_EQ(pause->text().toStdString(), "marker") << "a second 4 changes nothing";

    window->ShowPrinterStatus(MainDialog::kStatusCommFailed);
    EXPECT_EQ(pause->text().toStdString(), "暂停");
    EXPECT_TRUE(pause->styleSheet().contains("transparent"));
    EXPECT_TRUE(pause->styleSheet().contains(":hover"));
}

TEST_F(MainWindowStatus, StartButtonFollowsOneButtonPrinting)
{
    auto* start = Child<QPushButton>(*window, "printStartButton");
    ASSERT_TRUE(SetParamValue("one.button.print", 1));
    EXPECT_FALSE(start->isEnabled()) << "printing starts by itself";
    EXPECT_EQ(ReadyLine(), "按键进行打印");

    window->ShowPrinterStatus(0);
    EXPECT_TRUE(Enabled("leftButton"));
    EXPECT_FALSE(start->isEnabled()) << "group A enabled, the start button still not";

    SetTempParamValue("tmp.PrintType", 1);
    window->ShowPrinterStatus(3);
    EXPECT_TRUE(start->isEnabled()) << "a one-button machine starts through it";

    SetTempParamValue("tmp.PrintType", 0);
    ASSERT_TRUE(SetParamValue("one.button.print", 0));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(ReadyLine(), "");
}

TEST_F(MainWindowStatus, ReadyBitsColourTheFlatbedsAndNameThem)
{
    struct Case {
        std::vector<unsigned char> bits;
        bool first, second;
        const char* line;
    };
    const Case cases[] = {
        {{0x01}, true, false, "右台板准备就绪"},
        {{0x03}, true, true, "右台板,左台板准备就绪"},
        {{0x02}, false, true, "左台板准备就绪"},
        // Position 1 answered: byte 0 is 0, nothing counts as ready.
        {{0x00, 0x03}, false, false, ""},
    };
    auto* first = Child<QRadioButton>(*window, "rbFlatbed1");
    auto* second = Child<QRadioButton>(*window, "rbFlatbed2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetTempParamBytes("tmp.boards.flatbeds.readyBits", c.bits);
        window->RefreshReadyText();
        EXPECT_EQ(first->styleSheet().toStdString(), c.first ? "color: #00ff00;" : "");
        EXPECT_EQ(second->styleSheet().toStdString(), c.second ? "color: #00ff00;" : "");
        EXPECT_EQ(ReadyLine(), c.line);
    }
    // No bits at all: the buttons keep their colours.
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {0x01});
    window->RefreshReadyText();
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {});
    window->RefreshReadyText();
    EXPECT_EQ(first->styleSheet().toStdString(), "color: #00ff00;");
    EXPECT_EQ(ReadyLine(), "");
}

TEST_F(MainWindowStatus, PositionsInMillimetres)
{
    struct Case {
        std::vector<int32_t> stepBase;
        int machineType;
        const char* y1;
        bool y2Shown;
    };
    const Case cases[] = {
        {{720}, 3, "平台1: 25.4 mm", true},
        {{0}, 2, "平台1: 18288 mm", false},  // 720 × 25.4 / 1
        {{}, 1, "平台1: 18288 mm", false},
        {{1440, 5}, 3, "平台1: 12.7 mm", true},
    };
    SetTempParamValue("tmp.xCurrentPos", 123456u);
    SetTempParamValue("tmp.yCurrentPos", 720u);
    SetTempParamValue("tmp.y2CurrentPos", 1440u);
    SetTempParamValue("tmp.zCurrentPos", 4294967295u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y1);
        ASSERT_TRUE(SetParamInt32Array("align.step.base", c.stepBase));
        SetTempParamValue("tmp.machine.type", c.machineType);
        window->RefreshPositionLabels();
        EXPECT_EQ(Text("label_Xpos"), "小车: 123456 mm");
        EXPECT_EQ(Text("label_Y1pos"), c.y1);
        EXPECT_EQ(Child<QLabel>(*window, "label_Y2pos")->isHidden(), !c.y2Shown);
        EXPECT_EQ(Text("ZcurrentHeight_label"), "高度: 4.29497e+07 mm") << "unsigned, 6 significant digits";
        EXPECT_EQ(Text("ZcurrentHeight_label_5"), "");
    }
    window->RefreshPositionLabels();
    EXPECT_EQ(Text("label_Y2pos"), "平台2: 25.4 mm") << "1440 steps at 1440 an inch";
}

// In English a status names the state the printer is in, not the command
// that led there: the buttons beside it say "Pause" and "Resume".
TEST_F(MainWindowStatus, EnglishStatusesNameStatesNotCommands)
{
    // Its first use registers the compiled translations.
    MyQTranslator::GetInstance();
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/en_us.qm")));
    ASSERT_TRUE(QCoreApplication::installTranslator(&english));
    const struct {
        int code;
        const char* text;
    } cases[] = {{4, "Print paused"}, {5, "Print resumed"}, {6, "Print canceled"}, {3, "Printing"}};
    std::vector<std::string> shown;
    for (const auto& c : cases) {
        window->ShowPrinterStatus(c.code);
        shown.push_back(Text("labelStatus"));
    }
    QCoreApplication::removeTranslator(&english);
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], cases[i].text) << cases[i].code;
}

// Every position reads label, blank, number, blank, unit, in each language.
TEST_F(MainWindowStatus, PositionLabelsSpaceTheirNumbersInEachLanguage)
{
    const struct {
        const char* qm; // nullptr: the source texts
        const char* carriage;
        const char* height;
    } cases[] = {
        {nullptr, "小车: 0 mm", "高度: 5 mm"},
        {":/en_us.qm", "Carriage: 0 mm", "Height: 5 mm"},
        {":/zh_hk.qm", "小車: 0 mm", "高度: 5 mm"},
    };
    // Its first use registers the compiled translations.
    MyQTranslator::GetInstance();
    SetTempParamValue("tmp.xCurrentPos", 0u);
    SetTempParamValue("tmp.zCurrentPos", 500u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qm == nullptr ? "source" : c.qm);
        QTranslator translator;
        if (c.qm != nullptr) {
            ASSERT_TRUE(translator.load(QString::fromLatin1(c.qm)));
            ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        }
        window->RefreshPositionLabels();
        QCoreApplication::removeTranslator(&translator);
        EXPECT_EQ(Text("label_Xpos"), c.carriage);
        EXPECT_EQ(Text("ZcurrentHeight_label"), c.height);
    }
}

TEST_F(MainWindowStatus, ConfirmButtonShowsWhileTheHeightDiffersFromTheReadOne)
{
    auto* spin = Child<QDoubleSpinBox>(*window, "doubleSpinBox_upDown");
    auto* ok = Child<QPushButton>(*window, "upDownButton_ok");
    EXPECT_EQ(spin->maximum(), 99.99);
    spin->setValue(3.5);
    EXPECT_EQ(spin->text().toStdString(), "3.50 mm") << "a blank before the unit, as the positions beside it";
    EXPECT_FALSE(ok->isHidden()) << "nothing read yet: no value to compare with";
    spin->setProperty("oldvalue", 12.5);
    spin->setValue(13.0);
    EXPECT_FALSE(ok->isHidden());
    spin->setValue(12.5);
    EXPECT_TRUE(ok->isHidden()) << "back at the read value";
}

// Every height the Z panel can show goes to the boards as its own number of
// hundredths: a cut product would send 573 of them one hundredth low.
TEST_F(MainWindowStatus, EveryZHeightIsSentAsItsHundredths)
{
    auto* spin = Child<QDoubleSpinBox>(*window, "doubleSpinBox_upDown");
    std::vector<int> wrong;
    for (int k = 0; k <= 9999; ++k) {
        spin->setValue(k / 100.0);
        if (HundredthsOf(spin->value()) != k)
            wrong.push_back(k);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " heights, the first " << wrong.front() << " hundredths";
}

TEST_F(MainWindowStatus, OneButtonMachineStartsOnlyAfterTheStartButton)
{
    testsupport::MessageCapture log;
    // The page walks its (empty) task list at every start it is asked for.
    QSignalSpy starts(window->PrintControlPage(), &PrintControlDlg::PrintTaskNumChanged);
    SetTempParamValue("tmp.machine.type", 3);
    SetTempParamValue("tmp.PrintType", 1);
    SetTempParamValue("debug.flag.no-board", 1);
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {0x03});
    window->GetBoardReadyStatus();
    EXPECT_TRUE(log.Has(QtDebugMsg, "m_startPrintFlg =    0"));
    EXPECT_EQ(starts.count(), 0);
    EXPECT_EQ(ReadyLine(), "右台板,左台板准备就绪") << "the ready text still shows both";
    EXPECT_EQ(GetParamInt("one.button.print"), 1) << "forced on for a one-button machine";

    // The next status re-enables the start button of a one-button machine.
    window->ShowPrinterStatus(0);
    log.Clear();
    Child<QPushButton>(*window, "printStartButton")->click();
    EXPECT_TRUE(log.Has(QtDebugMsg, "m_startPrintFlg =    1"));
    ASSERT_EQ(starts.count(), 1) << "one flatbed started per check";
    EXPECT_EQ(starts.at(0).at(0).toInt(), 0);
    EXPECT_EQ(ReadyLine(), "右台板,左台板准备就绪  (无打印任务)");
    // The empty list ended the start request.
    EXPECT_TRUE(log.Has(QtCriticalMsg, "m_startPrintFlg update(PrintTaskNumChanged) is=0"));

    log.Clear();
    window->GetBoardReadyStatus();
    EXPECT_TRUE(log.Has(QtDebugMsg, "m_startPrintFlg =    0"));
    EXPECT_EQ(starts.count(), 1);
}

TEST_F(MainWindowStatus, OneButtonPrintingOnAnOrdinaryMachineStartsWithoutAPress)
{
    testsupport::MessageCapture log;
    QSignalSpy starts(window->PrintControlPage(), &PrintControlDlg::PrintTaskNumChanged);
    SetTempParamValue("tmp.machine.type", 2);
    SetTempParamValue("debug.flag.no-board", 1);
    ASSERT_TRUE(SetParamValue("one.button.print", 1));
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {0x02});
    window->GetBoardReadyStatus();
    EXPECT_EQ(starts.count(), 1);
    EXPECT_FALSE(log.Has(QtDebugMsg, "m_startPrintFlg =    0")) << "only one-button machines wait for the press";

    // Nothing ready: nothing starts.
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {0x00});
    window->GetBoardReadyStatus();
    EXPECT_EQ(starts.count(), 1);
    // One-button printing off: a ready flatbed does not start either.
    ASSERT_TRUE(SetParamValue("one.button.print", 0));
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {0x03});
    window->GetBoardReadyStatus();
    EXPECT_EQ(starts.count(), 1);
}

TEST_F(MainWindowStatus, StopSendsTheCancelAndSetsTheAbortFlagEvenWhenIdle)
{
    testsupport::MessageCapture log;
    EkCmdSender::ClearShutAllSendCmd();
    Child<QPushButton>(*window, "printStopButton")->click();
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd());
    EXPECT_TRUE(log.Has(QtCriticalMsg, "m_startPrintFlg update(printStopButton) is=0"));
}

TEST_F(MainWindowStatus, PauseAndContinueWithoutABoardShowTheFailure)
{
    for (const char* button : {"printPauseButton", "printContinueButton"}) {
        SCOPED_TRACE(button);
        window->ShowPrinterStatus(0);
        Child<QPushButton>(*window, button)->click();
        // The answer shows once the command's own thread has returned.
        EXPECT_WAIT_EQ(window->PrintStatus(), MainDialog::kStatusCommFailed, 10000);
        EXPECT_EQ(Text("labelStatus"), "通信失败");
    }
}

} // namespace
