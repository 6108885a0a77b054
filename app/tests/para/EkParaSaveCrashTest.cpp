// A save killed half-way must leave the operator's settings whole: the old
// "json/para.json" or the new one, never a cut or empty file.
#include "EkParaSetter.h"
#include "ParaTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Save writes beside the file under a hidden name of its own.
bool SaveInProgress()
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("json", ec)) {
        if (entry.path().filename().string().rfind(".para.json.", 0) == 0)
            return true;
    }
    return false;
}

void RemoveLeftovers()
{
    for (const auto& entry : fs::directory_iterator("json")) {
        if (entry.path().filename() != "para.json")
            fs::remove(entry.path());
    }
}

TEST(ParaSaveCrashTest, AKilledSaveLeavesTheOldOrTheNewDocumentWhole)
{
    TempWorkDir dir;
    // Large enough that a save takes a while to write.
    const std::string a(4u << 20, 'a');
    const std::string b(3u << 20, 'b');
    WriteFile("json/para.json", R"({"PrintPara": {"colorOrder": "KCMY", "printDir": 1}})");
    EkParaSetter* setter = EkParaSetter::GetInstance();
    ASSERT_TRUE(setter->Load("json/para.json"));
    ASSERT_TRUE(setter->SetColorOrder(b));
    ASSERT_TRUE(setter->Save());
    const std::string savedB = ReadFile("json/para.json");
    ASSERT_TRUE(setter->SetColorOrder(a));
    ASSERT_TRUE(setter->Save());
    const std::string savedA = ReadFile("json/para.json");
    ASSERT_NE(savedA, savedB);

    int killedMidSave = 0;
    for (int round = 0; round < 10; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) {
                setter->SetColorOrder(b);
                setter->Save();
                setter->SetColorOrder(a);
                setter->Save();
            }
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < deadline)
            seen = SaveInProgress();
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        killedMidSave += seen ? 1 : 0;

        const std::string now = ReadFile("json/para.json");
        ASSERT_TRUE(now == savedA || now == savedB) << "round " << round << ": " << now.size() << " bytes";
        RemoveLeftovers();
    }
    EXPECT_GT(killedMidSave, 0);

    // What is left loads as the document it is.
    ASSERT_TRUE(setter->Load("json/para.json"));
    const std::string order = setter->GetColorOrder();
    EXPECT_TRUE(order == a || order == b);
    EXPECT_EQ(setter->GetPrintDir(), 1);
}

} // namespace
