// Two ways the operator could stop or flood a print without meaning to: a
// Return or Enter that reaches a button of the window's bars clicked
// before (the window is a dialog), and a one-button machine whose task file
// refuses the start, asked again at every ready check. The boards are the
// command sender's stand-in network library, which keeps every frame the
// sender writes and answers no command.
#include "FakeBoardWindow.h"

#include "../printcontrol/PageFixture.h"

#include "AlignDialog.h"
#include "EkMotionJog.h"
#include "EkPattern.h"
#include "EkPatternImp.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "PrintTaskTableDlg.h"
#include "modConfigDialog.h"
#include "platform/DrivePath.h"
#include "testsupport/BoxRecorder.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QSqlDatabase>
#include <QStackedWidget>
#include <QTableWidget>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace mwtest;

// How often each watched button was pressed.
struct Presses {
    std::map<QPushButton*, int> counts;
    void watch(QPushButton* button)
    {
        QObject::connect(button, &QAbstractButton::pressed, [this, button] { ++counts[button]; });
    }
    int all() const
    {
        int n = 0;
        for (const auto& entry : counts)
            n += entry.second;
        return n;
    }
};

class WindowKeys : public FakeBoardWindowTest {
protected:
    // The task store keeps the path of its file from its first construction
    // in the process: each test's window takes its own folder's.
    void PrepareFolder() override
    {
        g_printTasksPath.clear();
        g_printTasksLogPath.clear();
    }
    void SetUp() override
    {
        FakeBoardWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_writeLog = m_fake.function<int (*)(int, unsigned*, int)>("fake_write_log");
        ASSERT_NE(m_writeLog, nullptr);
        ModalWatcher boxes;
        // The stand-in answers the machine information and nothing else: the
        // connect goes through with its reads refused.
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(window->IsConnected()) << ::testing::PrintToString(boxes.Texts());
        // The cases make the ready checks themselves.
        QTimer* heartBeat = HeartBeatTimer(*window);
        ASSERT_NE(heartBeat, nullptr);
        heartBeat->stop();
        task = window->PrintControlPage()->GetPrintTask();
        ASSERT_NE(task, nullptr);
    }
    void TearDown() override
    {
        if (task != nullptr)
            task->running = 0;
        MainWindowTest::TearDown();
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
        g_printTasksPath.clear();
        g_printTasksLogPath.clear();
    }

    // Frames written to the boards so far.
    int Frames() { return m_writeLog(0, nullptr, 0); }

    EkPrintTask* task = nullptr;

private:
    int (*m_writeLog)(int, unsigned*, int) = nullptr;
};

// Every push button of the window itself outside its pages (not those of
// the dialogs it owns), as the widget tree holds them.
std::vector<QPushButton*> BarButtons(MainDialog& w)
{
    auto* pages = Child<QStackedWidget>(w, "stackedWidget");
    std::vector<QPushButton*> buttons;
    for (QPushButton* button : w.findChildren<QPushButton*>()) {
        if (button->window() == &w && pages != nullptr && !pages->isAncestorOf(button))
            buttons.push_back(button);
    }
    return buttons;
}

// A print runs (the operator's Return that stops it is the harm), and each
// button of the bars is clicked as the mouse clicks it; its own action
// goes through as ever (a refusal under the job, a cancel, a page). Then
// Return and Enter reach the window as the keyboard sends them, to the
// widget that has the focus, and Return once more inside the Z height: no
// button's handler runs again, nothing more goes to the boards, no box
// opens.
TEST_F(WindowKeys, NoButtonOfTheBarsTakesReturnOrEnter)
{
    struct WorkerPaused { // a jog's moves would reach the boards at any time
        WorkerPaused() { EkMotionJog::StopThread(); }
        ~WorkerPaused() { EkMotionJog::StartThread(); }
    } paused;
    testsupport::BoxRecorder platformBoxes;
    ModalWatcher boxes;
    boxes.answer = QMessageBox::No; // 打印中,确定退出?
    // The help button's menu is closed as soon as it is open.
    QTimer menus;
    QObject::connect(&menus, &QTimer::timeout, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    menus.start(5);

    // What a click or a key set going has ended, and the window is back
    // where the operator has it.
    auto settle = [&] {
        // The stand-in board never answers: an end it is owed after a
        // cancel gave it up is asked for as long as its link is there.
        EkPrintPro::WaitForJobCommands(false);
        QCoreApplication::processEvents();
        if (window->isMinimized() || !window->isActiveWindow()) {
            window->showNormal();
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
    };

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    task->running = 1;
    // Everything the operator can reach: 平台复位 of a flatbed machine, the
    // parameter button (Ctrl+E), the Z panel of a machine that has one, and
    // its 确认 for a changed height.
    SetTempParamValue("tmp.machine.type", 3);
    window->RefreshMachineTypeTexts();
    QTest::keyClick(window->windowHandle(), Qt::Key_E, Qt::ControlModifier);
    auto* zPanel = Child<QWidget>(*window, "gbUpDownwidget");
    zPanel->show();
    zPanel->setEnabled(true);
    auto* height = Child<QDoubleSpinBox>(*window, "doubleSpinBox_upDown");
    height->setValue(height->value() + 1);
    // A page's button clicked before stays the window's default button,
    // which a Return that reaches the window would press: 自动清洗 of the
    // maintenance page (refused under the job), on screen whenever a key
    // goes.
    auto* pages = Child<QStackedWidget>(*window, "stackedWidget");
    QWidget* maintenance = Child<QWidget>(*window, "maintainPage");
    auto* pageButton = Child<QPushButton>(*maintenance, "AutoCleanStartBtn");
    pages->setCurrentWidget(maintenance);
    QTest::mouseClick(pageButton, Qt::LeftButton);
    settle();

    Presses presses;
    const std::vector<QPushButton*> buttons = BarButtons(*window);
    for (QPushButton* button : buttons)
        presses.watch(button);
    presses.watch(pageButton);

    std::vector<std::string> hidden;
    for (QPushButton* button : buttons) {
        const std::string name = button->objectName().toStdString();
        if (!button->isVisible()) {
            hidden.push_back(name);
            continue;
        }
        SCOPED_TRACE(name);
        ASSERT_TRUE(button->isEnabled());
        presses.counts.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        ASSERT_EQ(presses.all(), 1) << "the click did not go through";
        ASSERT_TRUE(window->isVisible());
        pages->setCurrentWidget(maintenance);

        const int frames = Frames();
        const std::size_t platformShown = platformBoxes.boxes().size();
        const std::size_t shown = boxes.shown.size();
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        settle();
        QTest::keyClick(window->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
        settle();
        QTest::mouseClick(height, Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), height);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        settle();

        EXPECT_EQ(presses.all(), 1) << "a key pressed a button again";
        EXPECT_EQ(Frames(), frames) << "a key sent a command to the boards";
        EXPECT_EQ(platformBoxes.boxes().size(), platformShown) << platformBoxes.boxes().back();
        EXPECT_EQ(boxes.shown.size(), shown) << boxes.shown.back().text;
        EXPECT_TRUE(window->isVisible());
        // The cancel a click of 结束 sent leaves the abort flag for the next
        // start to clear; the next button's command would be held back.
        EkCmdSender::ClearShutAllSendCmd();
    }
    // The logo has no picture here; everything else was clicked.
    EXPECT_EQ(hidden, std::vector<std::string>{"titleButton"});
}

// The maintenance page and its motion tab are dialogs inside the window,
// where a push button that had the focus would take Return and Enter: one
// Return after 封头 and its box would cap again. Every button the operator
// can reach on either tab is clicked as the mouse clicks it (its command
// goes out; the stand-in answers none, so a failure box opens and is
// closed, and a head choice is confirmed); then Return and keypad Enter go
// to the widget that has the focus, and on the motion tab Return once more
// inside a speed field: no button is pressed again, nothing more goes to
// the boards, no box opens. Space on the focused button still presses it.
TEST_F(WindowKeys, NoButtonOfTheMaintenancePagesTakesReturnOrEnter)
{
    struct WorkerPaused { // a jog's moves would reach the boards at any time
        WorkerPaused() { EkMotionJog::StopThread(); }
        ~WorkerPaused() { EkMotionJog::StartThread(); }
    } paused;
    SetParamValue("curr.board.head.count", 4);
    testsupport::BoxRecorder platformBoxes;
    ModalWatcher boxes;
    boxes.onDialog = [](QDialog* dialog) {
        if (auto* ok = dialog->findChild<QPushButton*>("OKBtn"))
            ok->click();
        else
            dialog->reject();
    };
    auto settle = [&] {
        QCoreApplication::processEvents();
        if (!window->isActiveWindow()) {
            window->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
    };

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* pages = Child<QStackedWidget>(*window, "stackedWidget");
    QWidget* maintenance = Child<QWidget>(*window, "maintainPage");
    pages->setCurrentWidget(maintenance);
    auto* tabs = Child<QTabWidget>(*maintenance, "tabWidget");
    auto* speed = Child<QSpinBox>(*maintenance, "xSpeedSpinBox");

    Presses presses;
    const QList<QPushButton*> buttons = maintenance->findChildren<QPushButton*>();
    for (QPushButton* button : buttons)
        presses.watch(button);

    std::vector<std::string> clicked;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        settle();
        for (QPushButton* button : buttons) {
            if (!button->isVisible() || !button->isEnabled())
                continue; // out of the operator's reach
            const std::string name = button->objectName().toStdString();
            SCOPED_TRACE(name);
            clicked.push_back(name);
            presses.counts.clear();
            const int sentBefore = Frames();
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
            ASSERT_EQ(presses.all(), 1) << "the click did not go through";
            EXPECT_GT(Frames(), sentBefore) << "the click sent nothing";
            ASSERT_EQ(QApplication::focusWidget(), button);

            const int frames = Frames();
            const std::size_t platformShown = platformBoxes.boxes().size();
            const std::size_t shown = boxes.shown.size();
            QTest::keyClick(window->windowHandle(), Qt::Key_Return);
            settle();
            QTest::keyClick(window->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
            settle();
            if (speed->isVisible()) {
                QTest::mouseClick(speed, Qt::LeftButton);
                EXPECT_TRUE(speed->hasFocus());
                QTest::keyClick(window->windowHandle(), Qt::Key_Return);
                settle();
            }

            EXPECT_EQ(presses.all(), 1) << "a key pressed a button again";
            EXPECT_EQ(Frames(), frames) << "a key sent a command to the boards";
            EXPECT_EQ(platformBoxes.boxes().size(), platformShown) << platformBoxes.boxes().back();
            EXPECT_EQ(boxes.shown.size(), shown) << boxes.shown.back().text;
        }
    }
    std::sort(clicked.begin(), clicked.end());
    const std::vector<std::string> reachable = {
        "AutoCleanStartBtn", "CapStartBtn",     "ManualPressPumpEndBtn", "ManualPressPumpStartBtn",
        "ManualSpitEndBtn",  "ManualSpitStartBtn", "WipeStartBtn",       "homeBtn",
        "leftMoveButton",    "moveDomnButton",  "moveUpButton",          "rightMoveButton",
        "setPrintStartPosBtn"};
    EXPECT_EQ(clicked, reachable);

    // Space, as on any button with the focus, still presses it.
    tabs->setCurrentIndex(0);
    settle();
    auto* cap = Child<QPushButton>(*maintenance, "CapStartBtn");
    cap->setFocus();
    presses.counts.clear();
    const int frames = Frames();
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    settle();
    EXPECT_EQ(presses.counts[cap], 1);
    EXPECT_EQ(Frames(), frames + 1);
}

// Every push button of the window and of its configuration dialog, each
// page shown once, the calibration page's pattern buttons made by its
// refreshes and the configuration dialog's pages (the UV lamp page among
// them) too: none is a default or an auto-default button, so no Return or
// Enter presses one. The boxes and dialogs they open are windows of their
// own and not among them.
TEST_F(WindowKeys, NoPushButtonOfEitherWindowIsADefaultOne)
{
    ModalWatcher boxes;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* pages = Child<QStackedWidget>(*window, "stackedWidget");
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
    auto* align = window->findChild<AlignDialog*>();
    ASSERT_NE(align, nullptr);
    align->Refresh();
    auto* config = window->findChild<modConfigDialog*>();
    ASSERT_NE(config, nullptr);
    config->RefreshConfigWidgets();
    config->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(config));
    auto* tabs = Child<QTabWidget>(*config, "advanceTableWidget");
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
    }
    // A pattern button a refresh makes once the window is on screen.
    SetParamValue("curr.board.head.count", 2);
    align->Refresh();
    QCoreApplication::processEvents();

    auto* patternGrid = align->findChild<QGridLayout*>("gridLayout_10");
    ASSERT_NE(patternGrid, nullptr);
    ASSERT_GT(patternGrid->count(), 0) << "the print mode lists patterns";
    std::vector<QPushButton*> patterns;
    for (int i = 0; i < patternGrid->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(patternGrid->itemAt(i)->widget()))
            patterns.push_back(button);
    ASSERT_EQ(patterns.size(), static_cast<std::size_t>(patternGrid->count()));

    struct Row {
        QPushButton* button;
        std::string where;
    };
    std::vector<Row> rows;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        ASSERT_TRUE(button->window() == window.get() || button->window() == config)
            << button->objectName().toStdString() << " lies in a window of its own";
        const bool pattern = std::find(patterns.begin(), patterns.end(), button) != patterns.end();
        rows.push_back({button, (button->window() == config ? "config " : "window ")
                                    + (pattern ? "pattern " + button->text().toStdString()
                                               : button->objectName().toStdString())});
    }
    // Some of every kind: the bars, the pages, the panels and the pattern
    // buttons of the window, the UV lamp page of the dialog.
    for (const char* name : {"connectButton", "printStopButton", "saveBtn", "AutoCleanStartBtn", "homeBtn",
                             "pushButton_NozzlesTest", "btnCarMoveHome", "btnSaveLeftStart"}) {
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                                [name](const Row& row) { return row.button->objectName() == QLatin1String(name); }))
            << name;
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.where);
        EXPECT_FALSE(row.button->autoDefault());
        EXPECT_FALSE(row.button->isDefault());
    }
    config->hide();
}

// Every window the console opens of its own (not a message box nor a file
// dialog), opened as the operator opens it: no push button of it takes
// Return or keypad Enter for having had the focus or for being the first
// of its window (none is auto-default), and the only default button, the
// one Return presses, is the OK of a dialog that takes an answer and
// closes. 保存 of 参数配置 took Return after its box and saved again.
TEST_F(WindowKeys, NoPushButtonOfAnyWindowTheConsoleOpensTakesReturnByItself)
{
    SetParamValue("curr.board.head.count", 4);
    ModalWatcher boxes;
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWidget* maintenance = Child<QWidget>(*window, "maintainPage");
    const auto invoke = [](QObject* object, const char* slot) {
        EXPECT_TRUE(QMetaObject::invokeMethod(object, slot)) << slot;
    };

    const struct {
        const char* name;
        const char* className;
        std::function<void()> open;
        std::vector<std::string> defaults; // the buttons Return presses
        bool buttons;                      // the window has push buttons
    } rows[] = {
        {"参数配置", "paraConfigDialog", [&] { invoke(window.get(), "on_paraconfigBtn_clicked"); }, {}, true},
        {"高级设置", "modConfigDialog", [&] { invoke(window.get(), "on_printModConfigBtn_clicked"); }, {}, true},
        {"设备详情", "equipmentDetails",
         [&] {
             QAction* details = nullptr;
             for (QAction* action : window->HelpMenu()->actions())
                 if (action->text() == QStringLiteral("设备详情"))
                     details = action;
             ASSERT_NE(details, nullptr);
             details->trigger();
         },
         {}, false},
        {"自动清洗's heads", "ChooseHeadDlg", [&] { invoke(window.get(), "on_cleanButton_clicked"); }, {"OKBtn"},
         true},
        {"手动压墨's heads", "ChooseHeadDlg", [&] { invoke(maintenance, "on_ManualPressPumpStartBtn_clicked"); },
         {"OKBtn"}, true},
        {"添加任务 on two flatbeds", "AddTaskDlg",
         [&] {
             SetTempParamValue("tmp.machine.type", 3);
             SetParamValue("flatbed.mode", 2);
             invoke(window->PrintControlPage()->GetTaskTable(), "on_tbtnAddTask_clicked");
         },
         {"OKBtn"}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int opened = 0;
        int buttons = 0;
        boxes.onDialog = [&](QDialog* dialog) {
            if (opened++ == 0) {
                EXPECT_EQ(dialog->metaObject()->className(), std::string(row.className));
                for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                    if (button->window() != dialog)
                        continue;
                    ++buttons;
                    const std::string name = button->objectName().toStdString();
                    SCOPED_TRACE(name);
                    EXPECT_FALSE(button->autoDefault());
                    EXPECT_EQ(button->isDefault(),
                              std::find(row.defaults.begin(), row.defaults.end(), name) != row.defaults.end());
                }
            }
            dialog->reject();
        };
        row.open();
        boxes.onDialog = nullptr;
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(buttons > 0, row.buttons) << buttons << " push buttons";
    }
}

// Counts the pattern prints that reach the generator of align files (on
// the print's own thread); the configured pattern has its align file.
class PatternPrints {
public:
    explicit PatternPrints(unsigned int number)
    {
        const std::string path = plat::mapDrivePath(EkParaSetter::GetInstance()->GetPatternPath(int(number)));
        EXPECT_FALSE(path.empty()) << "no pattern " << number << " in the print mode";
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, "{}");
        WriteFile(EkPattern::AlignFileName(path), R"({"Version": "1.2.0", "Header": {"YDPI": 600}})");
        EkPattern::SetAlignFileGeneratorFactory([this](const EkPattern::AlignFileSetup&) {
            return std::make_shared<Generator>(&m_prints);
        });
    }
    ~PatternPrints() { EkPattern::SetAlignFileGeneratorFactory({}); }
    int Count() const { return m_prints.load(); }

private:
    struct Generator : EkPatternImp {
        explicit Generator(std::atomic<int>* prints) : prints(prints) {}
        bool DrawPattern(const QString&, unsigned int, unsigned char) override
        {
            ++*prints;
            return true;
        }
        std::atomic<int>* prints;
    };
    std::atomic<int> m_prints{0};
};

// Counts the writes of a file: each write puts it back after the count
// took it away.
class FileWrites {
public:
    explicit FileWrites(std::string path) : m_path(std::move(path)) {}
    int operator()()
    {
        if (std::filesystem::exists(m_path)) {
            ++m_writes;
            std::filesystem::remove(m_path);
        }
        return m_writes;
    }

private:
    std::string m_path;
    int m_writes = 0;
};

// A button that acts, then Return and keypad Enter as the keyboard sends
// them to the widget that has the focus (the button just clicked, or the
// one a closed box gave the focus back to), and where a row names one, a
// Return typed into a field of the window: the action happened once and no
// box opened again. 打印喷嘴测试图案 printed twice after one Return, 回仓 on
// the UV lamp page homed three times after Return and Enter, 保存 on the
// print page wrote the settings again, 保存 of 参数配置 (a window of its own)
// wrote json/para.json again and showed its box again.
TEST_F(WindowKeys, AnActionIsNotTakenAgainByReturnOrEnter)
{
    struct WorkerPaused { // a jog's moves would reach the boards at any time
        WorkerPaused() { EkMotionJog::StopThread(); }
        ~WorkerPaused() { EkMotionJog::StartThread(); }
    } paused;
    ModalWatcher boxes;
    PatternPrints prints(1001);
    FileWrites paraWrites("json/para.json");
    auto* pages = Child<QStackedWidget>(*window, "stackedWidget");
    auto* config = window->findChild<modConfigDialog*>();
    ASSERT_NE(config, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // Runs the keys on the button, on screen in an active window.
    using Check = std::function<void(QPushButton*)>;
    // Brings the button on screen and runs the check on it; `field`, when
    // the row has one, is where a Return is typed too.
    using Open = std::function<void(const Check&)>;
    const auto onScreen = [](std::function<QPushButton*()> prepare) -> Open {
        return [prepare](const Check& check) { check(prepare()); };
    };
    const auto showTabOf = [](QWidget* widget) {
        for (QWidget* w = widget; w != nullptr; w = w->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
                if (tabs->indexOf(w) >= 0)
                    tabs->setCurrentWidget(w);
    };
    const struct {
        const char* name;
        Open open;
        std::function<int()> observed; // prints, frames or writes
        const char* field;             // a field of the window, or none
    } rows[] = {
        {"calibration 打印喷嘴测试图案", onScreen([&]() -> QPushButton* {
             config->hide();
             pages->setCurrentWidget(Child<QWidget>(*window, "alignPage"));
             auto* button = Child<QPushButton>(*window, "pushButton_NozzlesTest");
             showTabOf(button);
             return button;
         }),
         [&] { return prints.Count(); }, nullptr},
        {"print page 保存", onScreen([&]() -> QPushButton* {
             config->hide();
             pages->setCurrentIndex(0);
             PrintControlDlg* page = window->PrintControlPage();
             page->ApplyUIStatus(0); // the settings open, as after a read
             auto* dir = Child<QComboBox>(*page, "printDirComboBox");
             dir->setCurrentIndex(1 - dir->currentIndex());
             return Child<QPushButton>(*page, "saveBtn");
         }),
         [&] { return Frames(); }, nullptr},
        {"UV lamp page 回仓", onScreen([&]() -> QPushButton* {
             config->RefreshConfigWidgets();
             config->show();
             config->activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(config));
             auto* button = Child<QPushButton>(*config, "btnCarMoveHome");
             showTabOf(button);
             return button;
         }),
         [&] { return Frames(); }, nullptr},
        // Opened as the window opens it, modal: the row runs while it is up.
        {"参数配置 保存",
         [&](const Check& check) {
             config->hide();
             boxes.onDialog = [](QDialog*) {}; // it stays up for the row
             QTimer::singleShot(0, [&] {
                 QWidget* dialog = QApplication::activeModalWidget();
                 if (dialog != nullptr && dialog->inherits("paraConfigDialog"))
                     check(Child<QPushButton>(*dialog, "SavePrintParaBtn"));
                 else
                     ADD_FAILURE() << "参数配置 did not open";
                 if (dialog != nullptr)
                     dialog->close();
             });
             ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_paraconfigBtn_clicked"));
             boxes.onDialog = nullptr;
         },
         [&] { return paraWrites(); }, "printSpeedValueSpinBox"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        bool checked = false;
        row.open([&](QPushButton* button) {
            ASSERT_NE(button, nullptr);
            QWidget* owner = button->window();
            const auto settle = [&] {
                EkPrintPro::WaitForJobCommands(false);
                QCoreApplication::processEvents();
                if (!owner->isActiveWindow()) {
                    owner->activateWindow();
                    EXPECT_TRUE(QTest::qWaitForWindowActive(owner));
                }
            };
            settle();
            ASSERT_TRUE(button->isVisible());
            ASSERT_TRUE(button->isEnabled());

            const int before = row.observed();
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
            const int once = row.observed();
            ASSERT_GT(once, before) << "the click did nothing";
            ASSERT_EQ(QApplication::focusWidget(), button);
            const std::size_t shown = boxes.shown.size();

            QTest::keyClick(owner->windowHandle(), Qt::Key_Return);
            settle();
            QTest::keyClick(owner->windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
            settle();
            if (row.field != nullptr) {
                auto* field = Child<QWidget>(*owner, row.field);
                QTest::mouseClick(field, Qt::LeftButton);
                EXPECT_TRUE(field->hasFocus());
                QTest::keyClick(owner->windowHandle(), Qt::Key_Return);
                settle();
            }
            EXPECT_EQ(row.observed(), once) << "a key took the action again";
            EXPECT_EQ(boxes.shown.size(), shown) << "a key opened a box: " << boxes.shown.back().text;
            checked = true;
        });
        EXPECT_TRUE(checked);
        EkCmdSender::ClearShutAllSendCmd();
    }
    config->hide();
}

struct OneButtonCase {
    const char* name;
    int printType; // "tmp.PrintType": 1 a one-button machine
    bool press;    // 开始打印 begins the run
    std::vector<int> remaining;
};

void PrintTo(const OneButtonCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneButtonRefusal : public WindowKeys, public ::testing::WithParamInterface<OneButtonCase> {};

// A one-button start whose task the task file refuses: nothing prints, and
// the status line and one box say why. The window asks at every ready check
// of the heartbeat: on a one-button machine (开始打印 pressed) the run is over
// after the first, and no start is tried again; on a machine that starts on
// the ready flatbed without a press the start is tried again, and told on
// the status line alone.
TEST_P(OneButtonRefusal, ThreeReadyChecksShowOneBox)
{
    const OneButtonCase& c = GetParam();
    PrintControlDlg* page = window->PrintControlPage();
    PrintTaskTableDlg* table = page->GetTaskTable();
    std::vector<int> remaining;
    QObject::connect(page, &PrintControlDlg::PrintTaskNumChanged, [&remaining](int n) { remaining.push_back(n); });
    int started = 0;
    QObject::connect(page, &PrintControlDlg::printStateChanged, [&started] { ++started; });

    pctest::Prn prn;
    prn.xdpi = static_cast<uint32_t>(
        std::atoi(EkParaSetter::GetInstance()->GetXDpiText(GetParamInt("print.resolution")).c_str()));
    ASSERT_GT(prn.xdpi, 0u);
    prn.Fill();
    for (const char* name : {"A.prn", "B.prn"}) {
        prn.Write(name);
        table->AddTaskFile(QString::fromStdString(Folder() + "/" + name));
    }
    ASSERT_EQ(table->GetTaskView()->rowCount(), 2);
    // The task file is a folder now: no write of it can succeed.
    ASSERT_FALSE(g_printTasksPath.empty());
    std::filesystem::remove(g_printTasksPath);
    std::filesystem::create_directory(g_printTasksPath);

    SetTempParamValue("tmp.machine.type", 3);
    SetTempParamValue("debug.flag.no-board", 0);
    SetTempParamValue("tmp.PrintType", c.printType);
    SetParamValue("one.button.print", 1);
    testsupport::BoxRecorder platformBoxes;
    ModalWatcher boxes;
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {1}); // 右台板 ready
    if (c.press) {
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_printStartButton_clicked"));
    }
    for (int check = 0; check < 3; ++check) {
        SetTempParamBytes("tmp.boards.flatbeds.readyBits", {1});
        window->GetBoardReadyStatus();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(platformBoxes.boxes(), std::vector<std::string>{"警告: 任务列表保存失败，未开始打印"});
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_EQ(remaining, c.remaining);
    EXPECT_EQ(page->findChild<QLabel*>("lbFlatbedReadyStatus")->text().toStdString(),
              "右台板准备就绪  (任务列表保存失败，未开始打印)");
    EXPECT_EQ(started, 0);
    EXPECT_EQ(task->running, 0);
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(table->GetTaskView()->item(row, PrintTaskTableDlg::ColState)->text().toStdString(), "就绪");
}

INSTANTIATE_TEST_SUITE_P(Machines, OneButtonRefusal,
                         ::testing::Values(OneButtonCase{"OneButtonMachine", 1, true, {2, 0}},
                                           OneButtonCase{"StartedByTheReadyFlatbed", 0, false, {2, 0, 2, 0, 2, 0}}),
                         [](const ::testing::TestParamInfo<OneButtonCase>& info) { return info.param.name; });

} // namespace
