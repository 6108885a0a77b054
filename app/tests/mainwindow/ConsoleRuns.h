#pragma once
// Runs of the console through its real start-up (runConsole: definitions
// loaded afresh from the working folder, then what the console keeps), with
// the main window as the program makes it and the event loop as the
// operator's hand; the parameter commands go to a stand-in board that keeps
// what it is sent and answers reads with it, across the runs of one test.
// Also the walk over every parameter bound to an editor of the window.
#include "MainWindowTestEnv.h"

#include "../config/ConfigTestUtil.h"

#include "AppStartup.h"
#include "EkParam.h"
#include "EkParamSender.h"

#include <QDialog>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace mwtest {

class ConsoleRuns : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        board.emplace(); // in the working folder, with its command tables
    }
    void TearDown() override
    {
        EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
        board.reset();
        MainWindowTest::TearDown();
    }

    // One start of the console in `language` (0 简体, 1 English, 2 繁體) on a
    // machine of `machineType` (the connect would tell the type; nothing
    // else of a connect is needed); `operate` is the operator's hand, with
    // the window it made. The boxes it shows are in `boxes`, from the start on.
    void Start(int language, const std::function<void(MainDialog&)>& operate, int machineType = 3)
    {
        WriteFile("language.ini", "[Config]\nLanguage=" + std::to_string(language) + "\n");
        boxes.emplace();
        MainDialog* window = nullptr;
        ConsoleParts parts;
        parts.chooseLanguage = [language] { return language; };
        parts.makeMainWindow = [&window] {
            auto made = std::make_unique<MainDialog>(nullptr);
            if (RipDataThread* rip = made->findChild<RipDataThread*>())
                rip->SetPort(0);
            window = made.get();
            return std::unique_ptr<QWidget>(std::move(made));
        };
        parts.runEventLoop = [&] {
            SetTempParamValue("tmp.machine.type", machineType);
            EkParamSender::SetNetSender(std::make_unique<configtest::FakeBoardSender>(&*board));
            operate(*window);
            return 0;
        };
        EXPECT_EQ(runConsole(*qobject_cast<QApplication*>(QCoreApplication::instance()), parts), 0);
    }

    // 联机 as the machine without boards has it; the parameter commands go
    // to the stand-in board.
    static void Connect(MainDialog& window)
    {
        SetTempParamValue("debug.flag.no-board", 1);
        EXPECT_TRUE(QMetaObject::invokeMethod(&window, "on_connectButton_clicked"));
    }

    // Opens the modal dialog that `slot` of the window opens, lets `act` work
    // in it, and closes it.
    void WithDialog(MainDialog& window, const char* slot, const std::function<void(QDialog&)>& act)
    {
        boxes->WorkEachDialog(act);
        EXPECT_TRUE(QMetaObject::invokeMethod(&window, slot));
        boxes->onDialog = nullptr;
    }

    // 高级设置: `choose` on its controls, then 保存.
    void SaveInConfig(MainDialog& window, const std::function<void(QDialog&)>& choose)
    {
        WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
            choose(dialog);
            if (auto* save = Child<QPushButton>(dialog, "saveBtn"))
                save->click();
        });
    }

    bool Shown(const std::string& fragment) const
    {
        return std::any_of(boxes->shown.begin(), boxes->shown.end(), [&](const ShownBox& box) {
            return box.text.find(fragment) != std::string::npos;
        });
    }

    // The parameter commands that reach the board (the save's blocks).
    std::optional<configtest::FakeBoard> board;
    std::optional<ModalWatcher> boxes;
};

// Every parameter of the current box that an editor of the window's pages is
// bound to (the print page, the calibration page, 高级设置 with its UV lamp
// page): what the window lets an operator edit.
inline std::set<std::string> BoundParams()
{
    std::set<std::string> bound;
    for (const auto& [uid, param] : g_paramMgr.GetCurrentBoxParams())
        if (param->WidgetCount() > 0)
            bound.insert(uid);
    return bound;
}

} // namespace mwtest
