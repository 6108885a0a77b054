#include "EkStartupTables.h"

#include "EkBandweave.h"
#include "EkCmdSender.h"
#include "EkInkTable.h"
#include "EkItemDelegate.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamMgrLoad.h"
#include "EkParamNetSender.h"
#include "EkParamSender.h"
#include "EkPrintMod.h"
#include "networklog/LocateNetWork.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

// The rows of every class built so far, in the order the tables give them.
// This program links all of them (it names something of each below).
const std::vector<int> kBuiltRows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                     24, 25, 26, 27, 28, 29, 30};

std::vector<int> Events()
{
    return std::vector<int>(g_ekStartupTrace.events, g_ekStartupTrace.events + g_ekStartupTrace.count);
}

// Built before every row and released after the last one: at exit it tells
// in which order the rows went, when a test asked for it.
bool g_reportReleases = false;

struct ReleaseReport {
    ~ReleaseReport()
    {
        if (!g_reportReleases)
            return;
        std::string text = "rows released:";
        for (int i = 0; i < g_ekStartupTrace.count; ++i) {
            if (g_ekStartupTrace.events[i] < 0)
                text += " " + std::to_string(-g_ekStartupTrace.events[i]);
        }
        std::fprintf(stderr, "%s.\n", text.c_str());
    }
};
ReleaseReport g_releaseReport __attribute__((init_priority(EkStartupPriority(EkStartupRow::BandweaveLibrary) - 5)));

// Names something of every library that holds a row, so that the linker
// keeps each row's translation unit; kept even where the optimiser would
// drop an array nothing reads.
__attribute__((used)) const void* const kLinked[] = {
    &InkNames, &ParamDataTypeNames, &g_paramMgr, reinterpret_cast<const void*>(&EkParamSender::SetNetSender),
    reinterpret_cast<const void*>(&LocateNetWork::GetInstance), &ColorItemDelegate::staticMetaObject,
    reinterpret_cast<const void*>(&EkParaSetter::GetInstance), &g_printTasksPath,
    reinterpret_cast<const void*>(&EkCmdSender::GetInstance), reinterpret_cast<const void*>(&IsBandweaveLibraryBound),
    reinterpret_cast<const void*>(&EkPrintMod::GetInstance)};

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
    EXPECT_TRUE(g_boardThreads.empty());
    EXPECT_TRUE(g_alignCoverDots.empty());
    EXPECT_TRUE(g_alignHeadChro1.empty());
    EXPECT_TRUE(g_alignHeadChro2.empty());
    EXPECT_TRUE(g_modBoardHeads.empty());
    EXPECT_TRUE(g_modBoardHeadOrder.empty());
    EXPECT_TRUE(g_modFormatSetting.empty());
    EXPECT_TRUE(g_modInkGroupYOffset.empty());
}

// Before main(), every row was built once, in the order of the tables,
// whichever library or translation unit holds it.
TEST(StartupTablesTest, RowsAreBuiltInTheOrderOfTheTables)
{
    EXPECT_EQ(Events(), kBuiltRows);
}

// After main() the rows go in the reverse order, each right after the row
// behind it: EkParaSetter's instance outlives its documents, the parameter
// manager the sender installed after it.
TEST(StartupTablesDeathTest, RowsAreReleasedInTheReverseOrder)
{
    std::string expected = "rows released:";
    for (auto row = kBuiltRows.rbegin(); row != kBuiltRows.rend(); ++row)
        expected += " " + std::to_string(*row);
    expected += "\\.";
    EXPECT_EXIT(
        {
            g_reportReleases = true;
            EkParaSetter::GetInstance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^" + expected + "\n$");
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
            g_boardThreads.resize(4);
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
            LocateNetWork::GetInstance();
            EkPrintMod::GetInstance();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A board thread still running when the program ends: its record in the
// process-wide list goes with the tear-down after main(), and must wait for
// the thread rather than end the program. The thread ends on a flag that
// the end of the program sets before any table is torn down (as the abort
// flag is); it says so once it is past it.
std::atomic<bool> g_boardThreadMayEnd{false};

TEST(StartupTablesDeathTest, ABoardThreadRunningAtExitIsWaitedFor)
{
    EXPECT_EXIT(
        {
            g_boardThreads.resize(2);
            for (SwathThread_info& record : g_boardThreads) {
                record.thread = std::thread([] {
                    while (!g_boardThreadMayEnd.load())
                        std::this_thread::yield();
                    std::fprintf(stderr, "board thread ended\n");
                });
            }
            // Registered after every table was built: runs before any of
            // them is destroyed.
            std::atexit([] { g_boardThreadMayEnd = true; });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^board thread ended\nboard thread ended\n$");
}

} // namespace
