#pragma once
// What the main window tests share: a private working folder with the
// shipped parameter definitions, command tables, print settings and print
// modes (and a private drive folder for "c://ekconfig"); the shipped
// parameters loaded; the run-time values that a connect writes reset; and a
// watcher that answers the window's modal boxes and dialogs.
#include "MainDialog.h"

#include "EkCmdSender.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamKept.h"
#include "EkParamMgr.h"
#include "EkPrintMod.h"
#include "RipDataThread.h"
#include "testsupport/WorkFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "testsupport/FileDialogAnswer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mwtest {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Lets the event loop run until `condition` holds or `ms` have passed, and
// says whether it held. (Qt's QTRY macros return quietly from the test on a
// timeout under GoogleTest: wrap this in EXPECT_TRUE or ASSERT_TRUE instead.)
inline bool WaitUntil(const std::function<bool()>& condition, int ms)
{
    return QTest::qWaitFor(condition, ms);
}

// One modal box as the operator saw it.
struct ShownBox {
    std::string title;
    std::string text;
    QMessageBox::Icon icon;
    int width;     // as shown
    int textWidth; // of its text's label, as shown
    bool textWhole; // its text's label had the room its text needs
};

// The box shows its title whole: it has one, and it is wider than the title
// by room for the title bar's icon and buttons (a box sized to a short text
// alone cut its title to "V…").
inline bool HoldsItsTitle(const ShownBox& box)
{
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    return !box.title.empty()
           && box.width >= titleFont.horizontalAdvance(QString::fromStdString(box.title)) + 150;
}

// Answers every modal box and dialog that opens while it lives: message
// boxes with `answer` (or their default button), a file dialog with
// `fileAnswer` (empty: rejected), and any other modal dialog through
// `onDialog` (default: rejected). The window's boxes are modal, so the
// answer comes from inside their own event loop.
class ModalWatcher {
public:
    ModalWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start(5);
    }

    std::vector<ShownBox> shown;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QString fileAnswer;
    // Runs while a file dialog is open, before it is answered.
    std::function<void()> onFileDialog;
    std::function<void(QDialog*)> onDialog;
    std::vector<std::string> dialogClasses; // the other dialogs, by class

    // Works each modal dialog once as it opens, from the dialog's own event
    // loop (so that the watcher answers what `act` opens in turn), and
    // rejects it when `act` left it open.
    void WorkEachDialog(std::function<void(QDialog&)> act)
    {
        auto current = std::make_shared<QPointer<QDialog>>();
        onDialog = [current, act = std::move(act)](QDialog* dialog) {
            if (dialog == *current)
                return;
            *current = dialog;
            QPointer<QDialog> open = dialog;
            QTimer::singleShot(0, dialog, [act, open] {
                if (open.isNull())
                    return;
                act(*open);
                if (!open.isNull() && open->isVisible())
                    open->reject();
            });
        };
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const ShownBox& box : shown)
            texts.push_back(box.text);
        return texts;
    }

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const auto* text = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            // A label that breaks its lines needs the height of them at its
            // width; one that does not, the width of its one line.
            const bool whole = text != nullptr
                               && (text->wordWrap() ? text->height() >= text->heightForWidth(text->width())
                                                    : text->width() >= text->sizeHint().width());
            shown.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon(), box->width(),
                             text != nullptr ? text->width() : 0, whole});
            QAbstractButton* button = box->button(answer);
            if (button != nullptr)
                button->click();
            else
                box->done(QMessageBox::Ok);
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (onFileDialog)
                onFileDialog();
            // Typed into the dialog's field; a dialog that refuses is closed
            // and the case fails with what it held.
            const std::string refused = testsupport::AnswerFileDialog(
                files, fileAnswer.isEmpty() ? QStringList() : QStringList{fileAnswer});
            if (!refused.empty())
                ADD_FAILURE() << refused;
            return;
        }
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialogClasses.push_back(dialog->metaObject()->className());
            if (onDialog)
                onDialog(dialog);
            else
                dialog->reject();
        }
    }

    QTimer m_timer;
};

// Run-time values that a connect or a test writes; each test starts without
// them.
inline void ResetRunTimeValues()
{
    for (const char* uid : {"tmp.machine.type", "tmp.PrintType", "tmp.board.head.type", "tmp.board.id",
                            "tmp.board.head.count", "tmp.Reserved.Expansion", "debug.flag.no-board", "flatbed.count",
                            "cur.print.resolution", "tmp.xCurrentPos", "tmp.yCurrentPos", "tmp.y2CurrentPos",
                            "tmp.zCurrentPos"})
        SetTempParamValue(uid, 0);
    SetTempParamValue("tmp.printer.mac", QVariant(qint64(0)));
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {});
}

// A private working folder with the shipped "json" files and a private drive
// folder; the parameters, the print settings and the print mode loaded from
// there.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        ASSERT_FALSE(m_folder.path().empty());
        ASSERT_FALSE(m_drives.path().empty());
        m_drivesEnv.set(m_drives.path().c_str());
        fs::create_directories(m_drives / "c/ekconfig");
        m_cwd.emplace(m_folder.path());
        const fs::path dist = fs::path(VANTREL_DIST_DIR) / "json";
        fs::create_directories("json/params");
        for (const char* file : {"params/all_params.json", "params/all_params_lang.json", "params/serialize_net.db",
                                 "para.json", "para_dpi.json"})
            fs::copy_file(dist / file, fs::path("json") / file);
        fs::copy(dist / "printmode", "json/printmode", fs::copy_options::recursive);
        WriteFile("language.ini", "[Config]\nLanguage=0\n");
        PrepareFolder();

        ASSERT_TRUE(g_paramMgr.SetSerializeType(2));
        ASSERT_TRUE(g_paramMgr.LoadParamsFile("json/params/all_params.json"));
        // As the start-up does: the settings the console keeps (none here
        // but a test's own) are read, and what they hold remembered.
        ekkept::Load();
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
        EkPrintMod::GetInstance()->Load(false);
        ResetRunTimeValues();
        g_lastPauseStatus = MainDialog::kStatusNone;
    }
    void TearDown() override
    {
        window.reset();
        EkCmdSender::ReleaseAllAdapt();
        EkCmdSender::ClearShutAllSendCmd();
        ResetRunTimeValues();
        m_cwd.reset();
    }

    // Runs before the parameters are loaded: a test may change the copies.
    virtual void PrepareFolder() {}

    // The window; its RIP receiver listens on a port of the system's choice.
    MainDialog& Make()
    {
        window = std::make_unique<MainDialog>(nullptr);
        RipDataThread* rip = window->findChild<RipDataThread*>();
        EXPECT_NE(rip, nullptr);
        if (rip != nullptr)
            rip->SetPort(0);
        return *window;
    }

    std::string DrivePath(const std::string& relative) const { return m_drives / relative; }
    const std::string& Folder() const { return m_folder.path(); }

    std::unique_ptr<MainDialog> window;

private:
    testsupport::TempFolder m_folder{"vt-mainwindow"};
    testsupport::TempFolder m_drives{"vt-mainwindow-drives"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
    std::optional<testsupport::WorkingFolder> m_cwd;
};

template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// The window's own 1000 ms timer: the heartbeat.
inline QTimer* HeartBeatTimer(MainDialog& w)
{
    for (QTimer* timer : w.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        if (timer->interval() == 1000 && !timer->isSingleShot())
            return timer;
    return nullptr;
}

} // namespace mwtest
