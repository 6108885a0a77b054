// Where every setting an operator edits on a page that saves lives across a
// restart. The whole window is built with the shipped definitions and
// command tables (the print page, the calibration page, 高级设置 with its
// UV lamp page), and every parameter that an editor is bound to must have a
// home in the table of the console's kept settings: a board's block whose
// command carries it out and whose reply brings it back, the console's own
// file, or one of the few exceptions with a reason. An editor bound later
// to a parameter that none of them holds fails here.
#include "ConsoleRuns.h"

#include "EkParam.h"
#include "EkParamKept.h"
#include "EkParamSerialize/EkParamSerialize.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <set>
#include <string>

namespace {

class KeptHomes : public mwtest::MainWindowTest {};

// The parameters that a command of the shipped tables carries, by command.
bool Carries(const char* command, const std::string& uid)
{
    const std::shared_ptr<EkParamSerialize> tables = g_paramMgr.GetSerializer();
    if (!tables)
        return false;
    for (const auto& [board, commands] : tables->Commands()) {
        const auto found = commands.find(command);
        if (found == commands.end())
            continue;
        const auto columns = tables->Columns().find(found->second.cmd_id);
        if (columns == tables->Columns().end())
            continue;
        for (const EkParamBufferInfo& column : columns->second)
            if (column.Type == EkParamSerialize::ColumnParam && column.ParamUid == uid)
                return true;
    }
    return false;
}

bool CarriedByAWrite(const std::string& uid)
{
    const std::shared_ptr<EkParamSerialize> tables = g_paramMgr.GetSerializer();
    for (const auto& [board, commands] : tables->Commands())
        for (const auto& [name, info] : commands)
            if ((name.find(".Write") != std::string::npos || name.find(".Set.") != std::string::npos)
                && Carries(name.c_str(), uid))
                return true;
    return false;
}

} // namespace

TEST_F(KeptHomes, EveryParameterBoundToAnEditorOfASavingPageHasAHome)
{
    Make();
    const std::set<std::string> bound = mwtest::BoundParams();
    ASSERT_GT(bound.size(), 40u) << "the pages bound fewer editors than they have";

    for (const std::string& uid : bound) {
        const ekkept::Keeping* row = ekkept::HomeOf(uid);
        EXPECT_NE(row, nullptr) << uid << " is bound to an editor but lives nowhere across a restart";
    }

    int exceptions = 0;
    std::set<std::string> kept;
    for (const ekkept::Keeping& row : ekkept::Homes()) {
        SCOPED_TRACE(row.uid);
        EXPECT_NE(g_paramMgr.FindParam(row.uid), nullptr) << "not in the shipped definitions";
        EXPECT_EQ(bound.count(row.uid), 1u) << "no editor is bound to it";
        switch (row.home) {
        case ekkept::Home::Board:
            ASSERT_NE(row.written, nullptr);
            ASSERT_NE(row.readBack, nullptr);
            EXPECT_TRUE(Carries(row.written, row.uid)) << row.written << " does not carry it";
            EXPECT_TRUE(Carries(row.readBack, row.uid)) << row.readBack << " does not bring it back";
            break;
        case ekkept::Home::Kept:
            kept.insert(row.uid);
            EXPECT_FALSE(CarriedByAWrite(row.uid)) << "a board holds it: kept twice, the two may disagree";
            break;
        case ekkept::Home::NotKept:
            ++exceptions;
            ASSERT_NE(row.why, nullptr);
            EXPECT_GT(std::string(row.why).size(), 20u) << "an exception without its reason";
            break;
        }
    }
    EXPECT_LE(exceptions, 3) << "the exceptions are a short list";

    // The settings of 高级设置 (its UV lamp page's switch among them) and of
    // the print page's softening and 高增量 that no board's block carries,
    // and nothing else: a save writes these, each with its definition's
    // value when nothing was changed.
    std::string error;
    ASSERT_TRUE(ekkept::Save(ekkept::TakeAll, &error)) << error;
    const QJsonObject file =
        QJsonDocument::fromJson(QByteArray::fromStdString(mwtest::ReadFile(ekkept::kFile))).object();
    std::map<std::string, std::string> inFile;
    for (auto it = file.begin(); it != file.end(); ++it)
        inFile[it.key().toStdString()] = it.value().toObject().value("StringValue").toString().toStdString();
    const std::map<std::string, std::string> expected = {
        {"flatbed.mode", "0"},
        {"print.config", "0"},
        {"print.inkPercent.white", "100"},
        {"print.inkPercent.gloss.oil", "100"},
        {"print.inkPercent.gloss2.oil", "100"},
        {"gloss.oil.pass.count", "1.000000"},
        {"gloss2.oil.pass.count", "1.000000"},
        {"white.color.order", "0"},
        {"print.start.reset", "0"},
        {"print.jump.empty", "0"},
        {"print.jump.empty.x", "0"},
        {"head.overlap.soft", "0"},
        {"head.overlap.mode", "0"},
        {"round.bottle.split", "0"},
        {"format.uv.minYStep", "0.000000"},
        {"select.head.h1", "false"},
        {"select.head.h2", "false"},
        {"select.head.h3", "false"},
        {"select.head.h4", "false"},
        {"print.resolution", "0"},
        {"format.uv.enable", "1"},
        {"print.soft.type", "0"},
        {"soft.custom.percent", "50"},
        {"print.highpass", "0"},
    };
    EXPECT_EQ(inFile, expected);
}
