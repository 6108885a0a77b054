#pragma once
// What the configuration dialog tests share: a private working folder with
// the shipped parameter definitions, command tables, print settings and
// print modes; a stand-in board behind the parameter commands; and a
// watcher that answers the dialogs' message boxes.
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamNetSender.h"
#include "EkParamSender.h"
#include "EkParamSerialize/EkParamSerialize.h"
#include "EkPrintMod.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <QApplication>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace configtest {

using testsupport::ReadFile;
using testsupport::WriteFile;

// The parameter commands the dialogs send, each with its reply.
struct CommandPair {
    const char* send;
    const char* recv;
};
inline const std::vector<CommandPair>& KnownCommands()
{
    static const std::vector<CommandPair> pairs = {
        {"PrintParams.Write.Send", "PrintParams.Write.Recv"},
        {"AlignParams.Write.Send", "AlignParams.Write.Recv"},
        {"AdvParams.Write.Send", "AdvParams.Write.Recv"},
        // What a connect reads back: the values the board holds.
        {"PrintParams.Read.Send", "PrintParams.Read.Recv"},
        {"AlignParams.Read.Send", "AlignParams.Read.Recv"},
        {"AdvParams.Read.Send", "AdvParams.Read.Recv"},
        {"Nozzle.Type.Read.Send", "Nozzle.Type.Read.Recv"},
        {"Nozzle.Type.Write.Send", "Nozzle.Type.Write.Recv"},
        {"UvLamp.Write.Left.Start", "UvLamp.Result.OK"},
        {"UvLamp.Write.Left.End", "UvLamp.Result.OK"},
        {"UvLamp.Write.Right.Start", "UvLamp.Result.OK"},
        {"UvLamp.Write.Right.End", "UvLamp.Result.OK"},
        {"UvLamp.Write.Offset", "UvLamp.Result.OK"},
        {"UvLamp.Write.Curr.Left.Start", "UvLamp.Result.OK"},
        {"UvLamp.Write.Curr.Left.End", "UvLamp.Result.OK"},
        {"UvLamp.Write.Curr.Right.Start", "UvLamp.Result.OK"},
        {"UvLamp.Write.Curr.Right.End", "UvLamp.Result.OK"},
        {"UvLamp.Blink.Left", "UvLamp.Result.OK"},
        {"UvLamp.Blink.Right", "UvLamp.Result.OK"},
        {"UvLamp.Erase.AllParams", "UvLamp.Result.OK"},
        {"UvLamp.ReadConfig.Send", "UvLamp.ReadConfig.Recv"},
        {"UvLamp.Get.Pos", "UvLamp.Get.Pos.Recv"},
        {"UvLamp.Set.Pos", "UvLamp.Set.Pos.Recv"},
    };
    return pairs;
}

// A board that keeps parameters of its own: a request is read into the
// board's parameters as the command tables lay it out, and the reply is
// built from them the same way, so a write followed by a read gives back
// what was written, and a test sets what a read reports by changing the
// board's parameter. Requests are named by the command they match.
class FakeBoard {
public:
    FakeBoard() : m_params(2)
    {
        EXPECT_TRUE(m_params.SetSerializeType(2));
        EXPECT_TRUE(m_params.LoadParamsFile("json/params/all_params.json"));
    }

    // Every parameter command the console sent, by send uid, in order.
    std::vector<std::string> sent;
    // Send uids the board does not answer.
    std::set<std::string> silent;
    // Boxes named by the console with each command.
    std::vector<int> boxes;
    // The bytes of the latest request of each send uid, as they came.
    std::map<std::string, std::vector<uint8_t>> requests;

    bool Answer(uint16_t cmdIndex, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply, int box)
    {
        const CommandPair* pair = Identify(cmdIndex, request, box);
        if (pair == nullptr) {
            ADD_FAILURE() << "a request the board does not know, command index " << cmdIndex;
            return false;
        }
        sent.push_back(pair->send);
        boxes.push_back(box);
        requests[pair->send] = request;
        if (silent.count(pair->send) != 0)
            return false;
        EkParamCmdInfo in;
        in.bytes = request;
        EXPECT_TRUE(m_params.DeserializeCommand(pair->send, in, 0)) << pair->send;
        EkParamCmdInfo out;
        if (!m_params.SerializeCommand(pair->recv, out, 0)) {
            ADD_FAILURE() << "no reply layout " << pair->recv;
            return false;
        }
        reply = out.bytes;
        return true;
    }

    // The board's own parameter (what it stored or will report).
    EkParam* Param(const char* uid) { return m_params.FindParamInBox(uid, 0); }
    QVariant Value(const char* uid)
    {
        EkParam* param = Param(uid);
        return param == nullptr ? QVariant() : param->GetValue();
    }
    void Set(const char* uid, const QVariant& value)
    {
        EkParam* param = Param(uid);
        ASSERT_NE(param, nullptr) << uid;
        param->SetValueQuiet(value);
    }

private:
    // The command whose request, built now from the console's box, is these
    // very bytes.
    const CommandPair* Identify(uint16_t cmdIndex, const std::vector<uint8_t>& request, int box)
    {
        for (const CommandPair& pair : KnownCommands()) {
            EkParamCmdInfo info;
            if (g_paramMgr.SerializeCommand(pair.send, info, box) && info.cmd_index == cmdIndex
                && info.bytes == request)
                return &pair;
        }
        return nullptr;
    }

    EkParamMgr m_params;
};

// The parameter model's transport, handing every command to the board.
class FakeBoardSender : public EkParamNetSender {
public:
    explicit FakeBoardSender(FakeBoard* board) : m_board(board) {}
    bool Send(uint16_t cmdIndex, uint8_t, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
              int box) override
    {
        return m_board->Answer(cmdIndex, request, reply, box);
    }

private:
    FakeBoard* m_board;
};

// One message box as the operator saw it.
struct ShownBox {
    std::string title;
    std::string text;
    QMessageBox::Icon icon;
    QWidget* parent;
    int width;
};

// The box is wide enough for a window manager's title bar to show its title
// whole: the title itself and some 150 pixels for the bar's icon and buttons
// (a box sized to a short text alone showed "…").
inline bool HoldsItsTitle(const ShownBox& box)
{
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    return !box.title.empty()
           && box.width >= titleFont.horizontalAdvance(QString::fromStdString(box.title)) + 150;
}

// Answers every message box that opens while it lives and keeps what it
// showed; the dialogs' boxes are modal, so the answer comes from inside their
// own event loop.
class BoxWatcher {
public:
    BoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box != nullptr && box->isVisible()) {
                    shown.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon(),
                                     box->parentWidget(), box->width()});
                    box->done(QMessageBox::Ok);
                }
            }
        });
        m_timer.start(5);
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const ShownBox& box : shown)
            texts.push_back(box.text);
        return texts;
    }
    void Clear() { shown.clear(); }

    std::vector<ShownBox> shown;

private:
    QTimer m_timer;
};

// A private working folder holding the shipped "json" files, the shipped
// parameters loaded, the print settings and print mode read from there, the
// fake board installed, and the temporary values the dialogs read reset.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        ASSERT_FALSE(m_folder.path().empty());
        m_cwd.emplace(m_folder.path());
        const fs::path dist = fs::path(VANTREL_DIST_DIR) / "json";
        fs::create_directories("json/params");
        for (const char* file : {"params/all_params.json", "params/all_params_lang.json", "params/serialize_net.db",
                                 "para.json", "para_dpi.json"})
            fs::copy_file(dist / file, fs::path("json") / file);
        fs::copy(dist / "printmode", "json/printmode", fs::copy_options::recursive);

        ASSERT_TRUE(g_paramMgr.SetSerializeType(2));
        ASSERT_TRUE(g_paramMgr.LoadParamsFile("json/params/all_params.json"));
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
        EkPrintMod::GetInstance()->Load(false);

        for (const char* uid : {"tmp.machine.type", "tmp.PrintType", "cur.print.resolution", "tmp.board.head.type"})
            SetTempParamValue(uid, 0);
        board.emplace();
        EkParamSender::SetNetSender(std::make_unique<FakeBoardSender>(&*board));
    }
    void TearDown() override
    {
        EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
        board.reset();
        m_cwd.reset();
    }

    std::optional<FakeBoard> board;

private:
    testsupport::TempFolder m_folder{"vt-config"};
    std::optional<testsupport::WorkingFolder> m_cwd;
};

// The image print mode that the shipped settings name, as a file path.
inline std::string PrintModeFile()
{
    std::string path = EkParaSetter::GetInstance()->GetPrintModeImg();
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

inline QJsonObject ReadJsonFile(const std::string& path)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(path))).object();
}

// Rewrites or removes members of the image print mode; the next load reads
// them.
inline void EditPrintMode(const QJsonObject& members, const QStringList& removed = {})
{
    QJsonObject mode = ReadJsonFile(PrintModeFile());
    ASSERT_FALSE(mode.isEmpty()) << PrintModeFile();
    for (auto it = members.begin(); it != members.end(); ++it)
        mode.insert(it.key(), it.value());
    for (const QString& key : removed)
        mode.remove(key);
    WriteFile(PrintModeFile(), QJsonDocument(mode).toJson().toStdString());
}

template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

} // namespace configtest
