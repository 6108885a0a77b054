// The print control page's answer to a RIP stream's resolution.
#include "PrintControlDlg.h"
#include "testsupport/BoxRecorder.h"

#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkPrintPro.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVariant>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::WriteFile;

// Registers a parameter in box 0 of the global manager, replacing an entry already held under the
// same uid. The manager is attached as observer while `param` still owns the object, since the
// move into the map leaves `param` null.
void DefineParam(const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

class CheckPrnDpiTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        std::filesystem::create_directories("json");
        DefineParam("print.resolution", QVariant(1));
    }
    // A failed load is a fatal failure, but the assertion returns only from this helper, so the
    // calling test goes on.
    void Load(const char* para, const char* dpi)
    {
        WriteFile("json/para.json", para);
        WriteFile("json/para_dpi.json", dpi);
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
    }

    // The refusal's box opens from the event loop, after the answer: wait
    // for it while the loop runs.
    std::vector<std::string> BoxesOnceShown(std::size_t count)
    {
        // Bounds the wait at 20 seconds: if too few boxes come, the shorter list is returned and
        // the caller's comparison fails instead of the test hanging.
        QDeadlineTimer deadline(20000);
        while (boxes.boxes().size() < count && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return boxes.boxes();
    }

    testsupport::BoxRecorder boxes;
};

// Resolution 1 is 360 dpi across; the print modes print 300 dpi along.
const char* const kPara = R"({"PrintPara": {"defaultYdpi": 300}})";
// Entries are picked by position from 0, so resolution 1 takes the second; reading the first would
// put 720 in the logged configuration.
const char* const kDpi = R"([{"xDpi": 720}, {"xDpi": 360}])";

TEST_F(CheckPrnDpiTest, MultiplesOfTheConfiguredResolutionAreTaken)
{
    Load(kPara, kDpi);
    PrintControlDlg page;
    // The two factors may differ: 1080 x 1200 is 3 times 360 and 4 times 300. 540 and 450 are one
    // and a half times their base. Zero and negative values leave no remainder either, yet must be
    // refused.
    const struct {
        int x, y;
        bool taken;
    } cases[] = {
        {360, 300, true}, {720, 600, true}, {1080, 1200, true},
        {540, 300, false}, {720, 450, false}, {0, 300, false}, {360, 0, false}, {-360, 300, false},
        {360, -300, false}, {180, 150, false},
    };
    // The stream's connection names its job before it asks.
    EkPrintPro::SetJobName("Rip数据");
    for (const auto& c : cases) {
        boxes.clear();
        testsupport::MessageCapture log;
        EXPECT_EQ(page.CheckPrnDpi(c.x, c.y), c.taken) << c.x << " x " << c.y;
        if (c.taken) {
            EXPECT_TRUE(boxes.boxes().empty());
            continue;
        }
        const std::string line = "RIP CheckPrnDpi config (v360 x 300), prn (v" + std::to_string(c.x) + " x "
                                 + std::to_string(c.y) + ")";
        EXPECT_TRUE(log.Has(QtWarningMsg, line)) << line;
        // Checked before BoxesOnceShown, which runs the event loop and so lets the box open.
        EXPECT_TRUE(boxes.boxes().empty()) << "the answer does not wait for the box";
        EXPECT_EQ(BoxesOnceShown(1), std::vector<std::string>{"提醒: Rip数据未能开始打印：\n不支持当前分辨率的打印"});
        EXPECT_FALSE(EkPrintPro::HasJobRefusal()) << "told once, by this box";
    }
}

TEST_F(CheckPrnDpiTest, WithoutAConfiguredResolutionNothingIsTaken)
{
    // Each row spoils one part of a configuration that would otherwise take 720 x 600; resolution
    // 5 lies past the two entries of kDpi.
    const struct {
        const char* name;
        const char* para;
        const char* dpi;
        int resolution;
    } cases[] = {
        {"no Y resolution", R"({"PrintPara": {}})", kDpi, 1},
        {"Y resolution 0", R"({"PrintPara": {"defaultYdpi": 0}})", kDpi, 1},
        {"no such resolution entry", kPara, kDpi, 5},
        {"entry without xDpi", kPara, R"([{}, {}])", 1},
        {"xDpi 0", kPara, R"([{"xDpi": 0}, {"xDpi": 0}])", 1},
    };
    PrintControlDlg page;
    for (const auto& c : cases) {
        Load(c.para, c.dpi);
        // Set in every round, so the 5 of one row does not carry over to the next.
        SetParamValue("print.resolution", QVariant(c.resolution));
        boxes.clear();
        EXPECT_FALSE(page.CheckPrnDpi(720, 600)) << c.name;
        // Waiting here also keeps this round's box from opening late and being counted in the
        // next.
        EXPECT_EQ(BoxesOnceShown(1).size(), 1u) << c.name;
    }
}

} // namespace
