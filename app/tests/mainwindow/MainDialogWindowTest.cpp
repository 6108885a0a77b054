// The main window as it is built, and its own behaviour: the constructed
// state, dragging by the title bar, Escape swallowed program-wide, Ctrl+E,
// the window and page buttons, and closing.
#include "MainWindowTestEnv.h"

#include "AlignDialog.h"
#include "EkParamAccess.h"
#include "EkPattern.h"
#include "EkPrintTask.h"
#include "MaintenanceDlg.h"
#include "PrintControlDlg.h"
#include "platform/DrivePath.h"
#include "testsupport/MessageCapture.h"

#include <filesystem>
#include "testsupport/WaitFor.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

namespace {

using namespace mwtest;

// The command bar's own push buttons, not those inside its panels.
std::vector<QPushButton*> BottomButtons(MainDialog& w)
{
    QWidget* bar = Child<QWidget>(w, "bottomWidget");
    // findChildren searches the whole subtree unless told otherwise; direct children only keeps
    // buttons nested in the bar's panels out of the enabled checks.
    const auto list = bar->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
    return std::vector<QPushButton*>(list.begin(), list.end());
}

// sendEvent calls the handlers before it returns, so the effect can be checked at once and the
// real cursor plays no part. As in Qt, button is the one that caused the event and buttons are
// those held after it: a drag step passes NoButton and LeftButton, a release LeftButton and
// NoButton. The global position is worked out from where the widget stands at the time of the
// call.
void SendMouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

using MainWindowState = MainWindowTest;

TEST_F(MainWindowState, ConstructedWindowWaitsForAConnect)
{
    MainDialog& w = Make();
    EXPECT_EQ(w.windowTitle(), "MainDialog");
    EXPECT_EQ(w.size(), QSize(1684, 950));
    EXPECT_TRUE(w.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Child<QLabel>(w, "titleLabel")->text().toStdString(),
              "Vantrel " + EkParaSetter::GetInstance()->GetAppVersion());

    // The pages, with the print control page on show.
    auto* stack = Child<QStackedWidget>(w, "stackedWidget");
    // Fatal, because the pages at indexes up to 5 are dereferenced below.
    ASSERT_EQ(stack->count(), 6);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(qobject_cast<PrintControlDlg*>(stack->widget(0)), w.PrintControlPage());
    EXPECT_NE(qobject_cast<MaintenanceDlg*>(stack->widget(2)), nullptr);
    EXPECT_NE(qobject_cast<AlignDialog*>(stack->widget(3)), nullptr);
    EXPECT_FALSE(stack->widget(0)->isWindow()) << "a page, not a window of its own";
    EXPECT_EQ(Child<QLabel>(*stack->widget(5), "label")->text().toStdString(), "即将开放，敬请期待！");

    EXPECT_FALSE(Child<QWidget>(w, "topMenuWidget")->isEnabled());
    // The expected value differs by button: true for connectButton, false for its neighbours.
    for (QPushButton* button : BottomButtons(w))
        EXPECT_EQ(button->isEnabled(), button->objectName() == "connectButton") << button->objectName().toStdString();
    // The window has not been shown, so isVisible() would be false for every child. isHidden()
    // tells an explicitly hidden widget from one that merely waits for its parent.
    EXPECT_TRUE(Child<QPushButton>(w, "paraconfigBtn")->isHidden());
    EXPECT_TRUE(Child<QCheckBox>(w, "SingleBoardcheckBox")->isHidden());
    EXPECT_TRUE(Child<QCheckBox>(w, "SingleBoardcheckBox")->isChecked());
    EXPECT_TRUE(Child<QGroupBox>(w, "gbFlatbedSelectPanel")->isHidden());
    EXPECT_FALSE(Child<QGroupBox>(w, "gbFlatbedSelectPanel")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(w, "gbUpDownwidget")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(w, "upDownButton_ok")->isHidden());
    EXPECT_TRUE(Child<QPushButton>(w, "titleButton")->isHidden()) << "no logo.png beside the test program";
    EXPECT_FALSE(w.IsConnected());
    EXPECT_EQ(w.PrintStatus(), MainDialog::kStatusNone);

    // The flatbeds by index, each with the title it had at construction.
    ASSERT_EQ(g_flatbedButtons.size(), 2u);
    // The index is the flatbed number used elsewhere: 0 is the right table, 1 the left one, as the
    // titles below confirm.
    EXPECT_EQ(g_flatbedButtons.at(0), Child<QRadioButton>(w, "rbFlatbed1"));
    EXPECT_EQ(g_flatbedButtons.at(1), Child<QRadioButton>(w, "rbFlatbed2"));
    EXPECT_EQ(g_flatbedButtons.at(0)->property("title").toString().toStdString(), "右台板");
    EXPECT_EQ(g_flatbedButtons.at(1)->property("title").toString().toStdString(), "左台板");
    EXPECT_EQ(w.GetCheckedFlatbed(), 0);
    // Checked through the shared list, not through the window, so this also shows that
    // GetCheckedFlatbed() follows the same buttons.
    g_flatbedButtons.at(1)->setChecked(true);
    EXPECT_EQ(w.GetCheckedFlatbed(), 1);

    // Other programs find the program folder here; no line end.
    EXPECT_EQ(ReadFile(DrivePath("c/ekconfig/parapath.txt")), QDir::currentPath().toStdString());

    // The heartbeat waits for a connect.
    const QTimer* heartBeat = HeartBeatTimer(w);
    ASSERT_NE(heartBeat, nullptr);
    EXPECT_FALSE(heartBeat->isActive());

    // The reference w dangles from here on. The list is global and outlives the window, so it has
    // to be emptied when the buttons it points to are destroyed.
    window.reset();
    EXPECT_TRUE(g_flatbedButtons.empty()) << "no pointers into a window that is gone";
}

// The program folder's file is read by other programs, never shown: when it
// cannot be written the window still opens and the log says so.
TEST_F(MainWindowState, AProgramFolderFileThatCannotBeWrittenIsLogged)
{
    const std::string file = DrivePath("c/ekconfig/parapath.txt");
    const struct {
        const char* what;
        bool writable;
    } cases[] = {{"written", true}, {"a folder in its place", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts with nothing at the path; otherwise the file written in the first
        // round would stand in the way of the folder in the second.
        std::filesystem::remove_all(file);
        // A folder with the file's name makes opening it for writing fail whatever rights the test
        // runs with, which a read-only flag would not ensure.
        if (!c.writable)
            std::filesystem::create_directories(file);
        // The capture has to exist before Make(), because the file is written while the window is
        // constructed.
        testsupport::MessageCapture log;
        Make();
        bool warned = false;
        // Both level and text must match, so unrelated warnings during construction do not count.
        for (const auto& m : log.Messages())
            warned |= m.first == QtWarningMsg && m.second.find("parapath.txt") != std::string::npos;
        EXPECT_EQ(warned, !c.writable);
        if (c.writable)
            EXPECT_EQ(ReadFile(file), QDir::currentPath().toStdString());
        else
            EXPECT_TRUE(std::filesystem::is_directory(file));
        // The next round builds a new window; this one goes first, so that two never share the
        // global flatbed list.
        window.reset();
    }
}

// Every slot named on_<object>_<signal> in the window and its pages finds
// its object and signal; the others carry names of another form, so the
// forms' set-up warns of nothing.
TEST_F(MainWindowState, EveryFormSlotFindsItsSignal)
{
    // Set up before Make(): Qt matches slot names to objects while the forms are built, and its
    // warnings come out then.
    testsupport::MessageCapture log;
    Make();
    std::vector<std::string> unmatched;
    for (const auto& message : log.Messages()) {
        // Qt names this function in the warning it prints for a slot without a matching signal.
        // The whole text is kept because it names the slot.
        if (message.second.find("connectSlotsByName") != std::string::npos)
            unmatched.push_back(message.second);
    }
    // The streamed part is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(unmatched.empty()) << unmatched.size() << " unmatched, the first: " << unmatched.front();
}

TEST_F(MainWindowState, PageButtonsShowTheirPages)
{
    MainDialog& w = Make();
    auto* stack = Child<QStackedWidget>(w, "stackedWidget");
    // click() does nothing on a disabled button, and a button is disabled along with the bar that
    // holds it.
    Child<QPushButton>(w, "maintenanceButton")->click();
    EXPECT_EQ(stack->currentIndex(), 0) << "the page bar waits for a connect";
    Child<QWidget>(w, "topMenuWidget")->setEnabled(true);
    // Page 0 comes last: the window opens on it, so only a return from another page shows that its
    // button works.
    const std::vector<std::pair<const char*, int>> pages = {
        {"maintenanceButton", 2}, {"guideButton", 3}, {"printControlButton", 0}};
    for (const auto& [button, page] : pages) {
        Child<QPushButton>(w, button)->click();
        EXPECT_EQ(stack->currentIndex(), page) << button;
    }
}

TEST_F(MainWindowState, CtrlETogglesTheParameterButtonAndEnablesTheCommandBar)
{
    MainDialog& w = Make();
    auto* paraButton = Child<QPushButton>(w, "paraconfigBtn");

    // The near miss goes first, while the button is still hidden and the bar disabled, so that any
    // reaction to it would show.
    QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(paraButton->isHidden()) << "Ctrl+Shift+E is not the key";
    EXPECT_FALSE(Child<QPushButton>(w, "printStartButton")->isEnabled());

    QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(paraButton->isHidden());
    for (QPushButton* button : BottomButtons(w))
        EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();

    // The second press reverses only the button's visibility; the enabling of the bar is one-way.
    QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(paraButton->isHidden());
    for (QPushButton* button : BottomButtons(w))
        EXPECT_TRUE(button->isEnabled()) << "hiding the button leaves the bar enabled: "
                                         << button->objectName().toStdString();
}

TEST_F(MainWindowState, EscapeClosesNoDialogOfTheProgram)
{
    MainDialog& w = Make();
    w.show();
    QDialog other;
    other.show();
    // Sent to a dialog that is no child of the main window, which shows that the key is caught for
    // the whole application.
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_TRUE(other.isVisible());
    EXPECT_EQ(other.result(), 0);

    // A message box too; only its button ends it.
    QMessageBox box(QMessageBox::Warning, "t", "x", QMessageBox::Ok);
    box.show();
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible());

    // Counter-check: with the main window destroyed, the same key closes the same dialog, so it
    // was the window that held Escape back.
    window.reset();
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_FALSE(other.isVisible()) << "the filter went with the window";
}

TEST_F(MainWindowState, OnlyADragStartedInTheTitleBarMovesTheWindow)
{
    MainDialog& w = Make();
    w.move(100, 100);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int bar = Child<QWidget>(w, "headWidget")->height();
    // The presses below use y = 5 as a point inside the title bar, which holds only if the bar is
    // taller than that.
    ASSERT_GT(bar, 10);

    // Pressed in the page area, then moved into the title bar: no move.
    const QPoint start = w.pos();
    // 200 pixels below the bar. The following move ends at y = 5, inside it, so what counts is
    // where the press was, not where the pointer is now.
    SendMouse(w, QEvent::MouseButtonPress, QPoint(400, bar + 200), Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseMove, QPoint(420, 5), Qt::NoButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, QPoint(420, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(w.pos(), start);

    // Pressed in the title bar and moved along it: the window follows.
    SendMouse(w, QEvent::MouseButtonPress, QPoint(400, 5), Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseMove, QPoint(430, 15), Qt::NoButton, Qt::LeftButton);
    // The window system may carry out a move later, so the position is waited for and not read at
    // once.
    ASSERT_WAIT_FOR(w.pos() != start, 5000);
    const QPoint moved = w.pos();
    // The window shifts by as much as the pointer: from (400, 5) to (430, 15) is 30 across and 10
    // down.
    EXPECT_EQ(moved - start, QPoint(30, 10));
    SendMouse(w, QEvent::MouseButtonRelease, QPoint(430, 15), Qt::LeftButton, Qt::NoButton);
    // The left button is still reported as held, so only the release before it can keep the window
    // from following another 50 pixels.
    SendMouse(w, QEvent::MouseMove, QPoint(480, 15), Qt::NoButton, Qt::LeftButton);
    // Lets a move that was wrongly requested take effect before the position is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(w.pos(), moved) << "the drag ended with the release";
}

TEST_F(MainWindowState, CloseAsksOnlyWhileATaskPrints)
{
    MainDialog& w = Make();
    w.show();
    ModalWatcher boxes;

    EkPrintTask* task = w.PrintControlPage()->GetPrintTask();
    ASSERT_NE(task, nullptr);
    // Set by hand in place of a real print job; the question on closing depends on this flag.
    task->running = 1;
    boxes.answer = QMessageBox::No;
    Child<QPushButton>(w, "closeButton")->click();
    // Fatal, because the first box is read below. The list keeps growing over the test, so the
    // later counts of 2 include this box.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "打印中,确定退出?");
    EXPECT_EQ(boxes.shown[0].title, "提示");
    EXPECT_TRUE(HoldsItsTitle(boxes.shown[0])) << boxes.shown[0].width;
    EXPECT_TRUE(w.isVisible());

    boxes.answer = QMessageBox::Yes;
    Child<QPushButton>(w, "closeButton")->click();
    EXPECT_EQ(boxes.shown.size(), 2u);
    EXPECT_FALSE(w.isVisible());

    task->running = 0;
    // Closing has only hidden the window, so the same object can be shown and closed again.
    w.show();
    Child<QPushButton>(w, "closeButton")->click();
    EXPECT_EQ(boxes.shown.size(), 2u) << "an idle task closes without a question";
    EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowState, DoubleClickOnTheTitleShowsTheBuildStamps)
{
    MainDialog& w = Make();
    w.show();
    // The title after a connect, the machine's name behind the version: the
    // box shows it whole, not cut in the middle.
    Child<QLabel>(w, "titleLabel")->setText("Vantrel 1.0.0 (720XDPI) [two-board manual flatbed]");
    ModalWatcher boxes;
    QTest::mouseDClick(Child<QLabel>(w, "titleLabel"), Qt::LeftButton);
    // The libraries are not beside the test program: their bindings say so
    // first, then the version box comes.
    ASSERT_FALSE(boxes.shown.empty());
    // The last box is the version box; any before it come from the library bindings.
    const ShownBox& box = boxes.shown.back();
    EXPECT_EQ(box.title, Child<QLabel>(w, "titleLabel")->text().toStdString());
    // The day may be a blank and one digit, as the compiler's date macro pads it: day 5 reads as
    // two characters, blank and 5. The two library lines need only some text after their names.
    EXPECT_TRUE(QRegularExpression(R"(^App: [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d\nNetwork: .+\nBandweave: .+$)")
                    .match(QString::fromStdString(box.text))
                    .hasMatch())
        << box.text;
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_TRUE(HoldsItsTitle(box)) << box.width;
}

TEST_F(MainWindowState, MaxButtonSwitchesBetweenMaximisedAndNormal)
{
    MainDialog& w = Make();
    w.show();
    auto* maxButton = Child<QPushButton>(w, "maxButton");
    maxButton->click();
    // The window system applies the new state in its own time, so both switches are waited for.
    ASSERT_WAIT_FOR(w.isMaximized(), 5000);
    maxButton->click();
    ASSERT_WAIT_FOR(!w.isMaximized(), 5000);
}

// The nozzle check hands the calibration page's padding count of every head
// to pattern 1001 on flatbed 0, with the largest as MaxPaddingCount (never
// below 0). The pattern reaches a recording generator in place of the
// alignment-file module.
class NozzleCheck : public MainWindowTest {
protected:
    // One call to draw, together with the variables its generator was created with.
    struct Print {
        unsigned int number;
        unsigned char flatbed;
        std::map<std::string, std::string> variables;
    };
    // Stands in for the real generator: it draws nothing, notes each request and reports success.
    // The variables arrive when it is created, not with the draw call, so it keeps a copy to store
    // with each print.
    struct Recorder : EkPatternImp {
        explicit Recorder(std::vector<Print>* prints, std::map<std::string, std::string> variables)
            : prints(prints), variables(std::move(variables)) {}
        bool DrawPattern(const QString&, unsigned int number, unsigned char flatbed) override
        {
            prints->push_back({number, flatbed, variables});
            return true;
        }
        // Not owned: it points to the fixture's list, which has to outlive every recorder.
        std::vector<Print>* prints;
        std::map<std::string, std::string> variables;
    };

    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        // The pattern and its alignment file are put in place before any window exists, at the
        // path the program itself gives for number 1001.
        const std::string pattern = plat::mapDrivePath(EkParaSetter::GetInstance()->GetPatternPath(1001));
        ASSERT_FALSE(pattern.empty());
        std::filesystem::create_directories(std::filesystem::path(pattern).parent_path());
        WriteFile(pattern, "{}");
        WriteFile(EkPattern::AlignFileName(pattern), R"({"Version": "1.2.0"})");
        // The factory is set for the whole program and captures this fixture, so TearDown() has to
        // take it away again.
        EkPattern::SetAlignFileGeneratorFactory([this](const EkPattern::AlignFileSetup& setup) {
            return std::make_shared<Recorder>(&m_prints, setup.variables);
        });
    }
    void TearDown() override
    {
        // Removed before the base clean-up; left in place, it would hand later tests a pointer to
        // a fixture that is gone.
        EkPattern::SetAlignFileGeneratorFactory({});
        MainWindowTest::TearDown();
    }

    std::vector<Print> m_prints;
};

TEST_F(NozzleCheck, EveryHeadsPaddingCountAndTheLargestReachThePattern)
{
    MainDialog& w = Make();
    AlignDialog* page = w.findChild<AlignDialog*>();
    ASSERT_NE(page, nullptr);
    QPushButton* button = Child<QPushButton>(w, "headCheckButton");
    ASSERT_NE(button, nullptr);
    // The command bar waits for a connect; Ctrl+E opens it as an engineer does.
    QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
    ASSERT_TRUE(button->isEnabled());
    const struct {
        int heads;
        std::vector<int32_t> xOffset; // hundredths of a millimetre
    } cases[] = {
        {4, {0, 10, 20, 30}},
        {4, {30, 20, 10, 0}},
        {2, {0, 0}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heads);
        SetParamValue("curr.board.head.count", c.heads);
        std::vector<int32_t> xOffset = c.xOffset;
        // The parameter is always written with ten entries, zero for the heads not in use: 10
        // values of 4 bytes make 40 bytes.
        xOffset.resize(10, 0);
        QByteArray bytes;
        for (int32_t v : xOffset)
            bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
        ASSERT_TRUE(SetParamValue("align.head.xOffset", bytes));
        // Read only after the parameters are set. The expected values come from the page itself,
        // so this checks that they are handed over unchanged, not how they are calculated.
        const std::vector<int> counts = page->GetHeadPaddingCount();
        ASSERT_EQ(counts.size(), std::size_t(c.heads));
        std::map<std::string, std::string> want;
        // Starting at 0 gives the lower limit: with no heads the loop is skipped and the only
        // variable expected is MaxPaddingCount = 0.
        int most = 0;
        for (int i = 0; i < c.heads; ++i) {
            // Variable names count from 1, the list from 0: four heads give H1PaddingCount to
            // H4PaddingCount, five entries with the maximum.
            want["H" + std::to_string(i + 1) + "PaddingCount"] = std::to_string(counts[std::size_t(i)]);
            most = std::max(most, counts[std::size_t(i)]);
        }
        want["MaxPaddingCount"] = std::to_string(most);
        // Keeps the comparison from passing on zeros alone: with offsets 0, 10, 20, 30 or the
        // reverse, some head must need padding.
        if (c.heads == 4) {
            EXPECT_GT(most, 0) << "heads apart in one row count those to their left";
        }

        // Emptied each round, so the size of 1 below means exactly one print for this click.
        m_prints.clear();
        button->click();
        ASSERT_EQ(m_prints.size(), 1u);
        EXPECT_EQ(m_prints[0].number, 1001u);
        EXPECT_EQ(m_prints[0].flatbed, 0);
        std::map<std::string, std::string> got;
        // The CutDots variables are left out of the comparison. The rest must match as a whole
        // map, so a surplus variable, such as one for a head beyond the count, fails as well as a
        // missing one.
        for (const auto& v : m_prints[0].variables)
            if (v.first.find("CutDots") == std::string::npos)
                got.insert(v);
        EXPECT_EQ(got, want);
    }
}

} // namespace
