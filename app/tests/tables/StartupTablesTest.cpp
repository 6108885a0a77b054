#include "EkStartupTables.h"

#include "EkInkTable.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamMgrLoad.h"
#include "EkParamNetSender.h"
#include "EkParamSender.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdlib>
#include <memory>

namespace {

struct TypeNameCase {
    const char* name;
    int code;
};

TEST(StartupTablesTest, DataTypeNamesAreExactAndComplete)
{
    const TypeNameCase known[] = {{"int8", 0}, {"int16", 1}, {"int32", 2}, {"double", 3}, {"bool", 4}};
    for (const TypeNameCase& c : known) {
        auto it = ParamDataTypeNames.find(QString::fromLatin1(c.name));
        ASSERT_NE(it, ParamDataTypeNames.end()) << c.name;
        EXPECT_EQ(it->second, c.code) << c.name;
    }
    EXPECT_EQ(ParamDataTypeNames.size(), 5u);
    for (const char* absent : {"float", "Int8", "INT16", "int64", "string", ""})
        EXPECT_EQ(ParamDataTypeNames.count(QString::fromLatin1(absent)), 0u) << absent;
}

// Nothing of the print engine or the configuration pages has run yet, so
// every shared table is as the process starts it.
TEST(StartupTablesTest, SharedTablesStartEmpty)
{
    EXPECT_TRUE(g_printTasksPath.empty());
    EXPECT_TRUE(g_printTasksLogPath.empty());
    EXPECT_TRUE(g_patternSteps.empty());
    EXPECT_TRUE(g_patternBits.empty());
    EXPECT_TRUE(g_alignCoverDots.empty());
    EXPECT_TRUE(g_alignHeadChro1.empty());
    EXPECT_TRUE(g_alignHeadChro2.empty());
    EXPECT_TRUE(g_modBoardHeads.empty());
    EXPECT_TRUE(g_modBoardHeadOrder.empty());
    EXPECT_TRUE(g_modFormatSetting.empty());
    EXPECT_TRUE(g_modInkGroupYOffset.empty());
}

// Every process-wide object in use at exit: the clean-ups that run after
// main() must not touch an object already gone nor leave anything behind
// (the sanitizers watch the child).
TEST(StartupTablesDeathTest, ExitCleansUpEverythingInUse)
{
    EXPECT_EXIT(
        {
            g_printTasksPath = "/tmp/PrintTasks.json";
            g_printTasksLogPath = "/tmp/PrintTasksLog.json";
            g_patternSteps.assign(100, 7);
            g_patternBits.assign(64, 0xffffffffu);
            g_alignCoverDots.assign(8, std::vector<int>(4, 1));
            g_alignHeadChro1.assign(16, std::vector<int>(4, 2));
            g_alignHeadChro2.assign(16, std::vector<int>(4, 3));
            g_modBoardHeads.assign(4, std::vector<int>(8, 1));
            g_modBoardHeadOrder.assign(4, std::vector<int>(8, 2));
            g_modFormatSetting.assign(4, std::vector<int>(8, 3));
            g_modInkGroupYOffset.assign(1, std::vector<double>(4, 0.5));

            EkParaSetter::GetInstance();
            SetTempParamValue("tmp.tables.exit", QVariant(1));
            g_paramMgr.CloneBox(1);
            EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
