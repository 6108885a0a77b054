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

    // The file holds exactly the kept rows.
    std::string error;
    ASSERT_TRUE(ekkept::Save(ekkept::TakeAll, &error)) << error;
    const QJsonObject file =
        QJsonDocument::fromJson(QByteArray::fromStdString(mwtest::ReadFile(ekkept::kFile))).object();
    std::set<std::string> inFile;
    for (auto it = file.begin(); it != file.end(); ++it)
        inFile.insert(it.key().toStdString());
    EXPECT_EQ(inFile, kept);
}
