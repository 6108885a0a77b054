// The print engine reads the print-parameter documents on its task and board
// threads while the GUI thread reloads, edits and saves them. This runs that
// traffic at full speed; without the documents' lock the readers see
// half-replaced documents (defaults, torn lists) or freed memory.
#include "EkParaSetter.h"
#include "ParaTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Every value in document v is v, so a reader can tell a torn read.
std::string Document(int v)
{
    const std::string n = std::to_string(v);
    return R"({"PrintPara": {"printSpeed": )" + n + R"(, "printDir": )" + n + R"(, "bidiPrint": )" + n +
           R"(, "printSpeedValue": [)" + n + "," + n + "," + n + R"(], "inkGroupYOffset": [0, 0],
           "printModes": [[[{"printModeImg": "json\\modes\\360\\m)" + n + R"(.json"}], [{"PatternNum": 1,
           "PatternPath": "p)" + n + R"("}]]]},
           "BrokenPins": {"ColorsLines": [[)" + n + "," + n + "]]}}";
}

bool Uniform(const std::vector<int>& values, size_t size)
{
    if (values.size() != size)
        return false;
    for (int v : values) {
        if (v != values.front() || (v != 1 && v != 2))
            return false;
    }
    return true;
}

TEST(ParaThreadsTest, ReadersNeverSeeAHalfChangedDocument)
{
    TempWorkDir dir;
    DefineParam("print.config", QVariant(3));
    DefineParam("print.resolution", QVariant(0));
    WriteFile("one.json", Document(1));
    WriteFile("two.json", Document(2));
    EkParaSetter* setter = EkParaSetter::GetInstance();
    ASSERT_TRUE(setter->Load("one.json"));

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<long> reads{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const int speed = setter->GetPrintSpeed();
                const int dir = setter->GetPrintDir();
                if ((speed != 1 && speed != 2) || (dir != 1 && dir != 2))
                    torn.fetch_add(1);
                if (!Uniform(setter->GetPrintSpeedValues(), 3))
                    torn.fetch_add(1);
                std::vector<std::vector<int>> rows;
                if (!setter->GetBrokenPins(rows) || rows.size() != 1 || !Uniform(rows[0], 2))
                    torn.fetch_add(1);
                const std::string img = setter->GetPrintModeImg();
                if (img != "json\\modes\\360\\m1.json" && img != "json\\modes\\360\\m2.json")
                    torn.fetch_add(1);
                reads.fetch_add(1);
            }
        });
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int round = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const int v = 1 + (round++ % 2);
        ASSERT_TRUE(setter->Load(v == 1 ? "one.json" : "two.json"));
        ASSERT_TRUE(setter->SetPrintSpeed(3 - v));
        ASSERT_TRUE(setter->SetPrintSpeedValues({v, v, v}));
        ASSERT_TRUE(setter->SetBrokenPins({{v, v}}));
        ASSERT_TRUE(setter->SetInkGroupYOffset({0.5, 1.5}));
        if (round % 16 == 0) {
            ASSERT_TRUE(setter->Save());
        }
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();

    EXPECT_GT(reads.load(), 100);
    EXPECT_GT(round, 100);
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
