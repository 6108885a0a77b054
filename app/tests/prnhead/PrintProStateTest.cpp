// The class-wide state of the print process: the current job header and
// what reads it, the header setters, the channel classes and the pattern
// description.
#include "EkPrintPro.h"
#include "PrnHeadBytes.h"

#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkStartupTables.h"

#include <gtest/gtest.h>
#include <limits>

#include <memory>
#include <string>
#include <vector>

using namespace prnhead;

namespace {

// A defined parameter of box 0, as the definitions loader leaves one.
void DefineParam(const std::string& uid, const QVariant& value)
{
    // The manager is attached as observer while param still owns the object. The map entry for the
    // uid then takes ownership and replaces a parameter already stored there, so erasing the entry
    // later ends the parameter.
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

TEST(PrintProStateTest, SetJobPropertyMakesAHeaderAndMakesItCurrent)
{
    EkPrintPro pro;
    ASSERT_EQ(pro.GetJobProperty(), nullptr);
    EXPECT_EQ(pro.GetHeight(), 0u);
    // After the signature come x and y resolution, bytes per line, height, width and colour count.
    // Both resolutions and the width exceed 16 bits, so a getter that cuts its field gives another
    // number than one that returns it whole.
    EkMTPrintJobProperty job = Job(kPrnSignaturePlain, 0x10168, 0x12345, 9, 77, 0x2abcd, 6);
    pro.SetJobProperty(job);
    ASSERT_NE(pro.GetJobProperty(), nullptr);
    EXPECT_EQ(std::memcmp(pro.GetJobProperty(), &job, sizeof job), 0);
    // The frames carry 16-bit resolutions: the low half of each field.
    EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 0x2345);
    EXPECT_EQ(EkPrintPro::GetPrnXDPI(), 0x0168);
    EXPECT_EQ(EkPrintPro::GetPrnWidth(), 0xabcd);
    // The per-process getter keeps all 32 bits, where the static one above gives 0x2345 for the
    // same field.
    EXPECT_EQ(pro.GetYDPI(), 0x12345u);
    EXPECT_EQ(pro.GetBytesPerLine(), 9u);
    EXPECT_EQ(pro.GetColors(), 6);
}

TEST(PrintProStateTest, TheLastHeaderLoadedIsCurrentUntilItsProcessGoes)
{
    auto first = std::make_unique<EkPrintPro>();
    first->SetJobProperty(Job(kPrnSignaturePlain, 720, 600, 1, 1, 1, 4));
    {
        // The inner scope ends this process while the first one, with its own header, lives on.
        EkPrintPro second;
        second.SetJobProperty(Job(kPrnSignaturePlain, 720, 1200, 1, 1, 1, 4));
        EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 1200);
    }
    // The second process went with the current header: nothing is current,
    // and nothing reads the freed header.
    EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 0);
    // With 600 dpi these 6000 lines would be 2.54 dm; without a current header the result is 0
    // instead of a division by zero.
    EXPECT_EQ(EkPrintPro::CalcPrintedLengthDm(6000, 1), 0);
    // The process is handed its own header, so the setter must cope with a source that is its own
    // storage. Loading it again also makes it current again.
    first->SetJobProperty(*first->GetJobProperty());
    EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 600);
    first.reset();
    EXPECT_EQ(EkPrintPro::GetPrnXDPI(), 0);
}

TEST(PrintProStateTest, HeaderSettersReachTheCurrentHeader)
{
    EkPrintPro a;
    a.SetJobProperty(Job(kPrnSignaturePlain, 720, 600, 8, 100, 32, 4));
    EkPrintPro b;
    b.SetJobProperty(Job(kPrnSignaturePlain, 720, 600, 8, 200, 32, 4));

    // a's own value goes into b's header, which is the current one.
    a.SetHeight(500);
    EXPECT_EQ(a.GetHeight(), 500u);
    EXPECT_EQ(b.GetHeight(), 500u);

    // The static call works on the current header alone: b goes from 500 to 1500 and a keeps 500.
    EkPrintPro::MultiplyPrnHeight(3);
    EXPECT_EQ(b.GetHeight(), 1500u);
    EXPECT_EQ(a.GetHeight(), 500u);

    // The product comes from a's own height, 500 * 2 = 1000, and that result overwrites b's 1500;
    // b is not doubled to 3000.
    a.MultiplyHeight(2);
    EXPECT_EQ(a.GetHeight(), 1000u);
    EXPECT_EQ(b.GetHeight(), 1000u);

    a.SetYDPI(0x11200);
    EXPECT_EQ(a.GetYDPI(), 0x11200u);
    EXPECT_EQ(b.GetYDPI(), 0x11200u);
    EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 0x1200);
}

TEST(PrintProStateTest, SettersOfAProcessWithoutHeaderChangeNothing)
{
    EkPrintPro current;
    current.SetJobProperty(Job(kPrnSignaturePlain, 720, 600, 8, 100, 32, 4));
    EkPrintPro empty;
    // Unlike a in the test before, this process has no header of its own, so its setters must
    // leave the current header alone as well.
    empty.SetHeight(5);
    empty.SetYDPI(5);
    empty.MultiplyHeight(5);
    EXPECT_EQ(empty.GetJobProperty(), nullptr);
    EXPECT_EQ(current.GetHeight(), 100u);
    EXPECT_EQ(current.GetYDPI(), 600u);
}

// The channel indices expected in each class for one colour count; an empty list means that no
// channel belongs to the class.
struct ChannelCase {
    uint16_t colors;
    std::vector<int> white, gloss, gloss2;
};

TEST(PrintProStateTest, ChannelClassesFollowTheColourCount)
{
    const ChannelCase cases[] = {
        {6, {4}, {5}, {}},
        {8, {4, 5}, {6}, {7}},
        {4, {}, {}, {}},
        {7, {}, {}, {}},
    };
    for (const ChannelCase& c : cases) {
        SCOPED_TRACE(c.colors);
        EkPrintPro pro;
        pro.SetJobProperty(Job(kPrnSignaturePlain, 720, 600, 8, 1, 32, c.colors));
        std::vector<int> white, gloss, gloss2;
        // The scan starts below the first channel and runs past the largest colour count, 8, so an
        // index wrongly accepted outside the range would show up in a list.
        for (int channel = -1; channel < 12; ++channel) {
            if (EkPrintPro::IsWhiteChannel(channel))
                white.push_back(channel);
            if (EkPrintPro::IsGlossChannel(channel))
                gloss.push_back(channel);
            if (EkPrintPro::IsGloss2Channel(channel))
                gloss2.push_back(channel);
        }
        EXPECT_EQ(white, c.white);
        EXPECT_EQ(gloss, c.gloss);
        EXPECT_EQ(gloss2, c.gloss2);
    }
}

// The header fields, the two factors whose product is the number of printed lines, and the
// expected whole dm and dm².
struct PrintedCase {
    uint32_t xdpi, ydpi, width;
    unsigned a, b;
    int64_t lengthDm, areaDm2;
};

TEST(PrintProStateTest, PrintedLengthAndAreaTruncateAndSurviveZeroResolutions)
{
    // Length is a * b / ydpi inches at 0.254 dm each, and area multiplies in width / xdpi. The
    // area must not be built from the truncated length: the first row has 0 dm but 1 dm². 0x10258
    // has the low half 0x258 = 600, hence the results of the second row.
    const PrintedCase cases[] = {
        {720, 600, 7200, 1200, 1, 0, 1},            // 0.508 dm; 20 in² = 1.29 dm²
        {720, 600, 7200, 6000, 1, 2, 6},            // 2.54 dm; 100 in² = 6.4516 dm²
        {720, 600, 7200, 3000, 2, 2, 6},            // a × b together
        {720, 0, 7200, 6000, 1, 0, 0},              // no YDPI to divide by
        {0, 600, 7200, 6000, 1, 2, 0},              // no XDPI to divide by
        {720, 0x10258, 7200, 6000, 1, 2, 6},        // only the low 16 bits of YDPI count
        {720, 600, 7200, 4000000000u, 4000000000u, 6773333333333334LL, 17204266666666666LL}, // no 32-bit overflow
        // An area past what 64 bits hold (1 dpi, the widest 16-bit width)
        // is as large as the result can say.
        {1, 1, 65535, 4000000000u, 4000000000u, 4064000000000000000LL, std::numeric_limits<int64_t>::max()},
    };
    for (const PrintedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.xdpi << "x" << c.ydpi << " " << c.a << "*" << c.b);
        EkPrintPro pro;
        // The static calculations read the current header, so it has to be loaded before they are
        // called.
        pro.SetJobProperty(Job(kPrnSignaturePlain, c.xdpi, c.ydpi, 8, 1, c.width, 4));
        EXPECT_EQ(EkPrintPro::CalcPrintedLengthDm(c.a, c.b), c.lengthDm);
        EXPECT_EQ(EkPrintPro::CalcPrintedAreaDm2(c.a, c.b), c.areaDm2);
    }
}

TEST(PrintProStateTest, ParametersAndFixedValues)
{
    DefineParam("print.speed", QVariant(3));
    DefineParam("print.config", QVariant(12));
    EXPECT_EQ(EkPrintPro::GetPrintSpeed(), 3);
    EXPECT_EQ(EkPrintPro::GetPrintConfig(), 12);
    SetParamValue("print.speed", QVariant(1));
    EXPECT_EQ(EkPrintPro::GetPrintSpeed(), 1);
    EXPECT_EQ(EkPrintPro::GetPrintStartReserved(), 0);
    EkPrintPro::s_boardCount = 3;
    EXPECT_EQ(EkPrintPro::GetBoardNum(), 3);
    // The board count is shared by the whole class, so it is put back for the tests that follow.
    EkPrintPro::s_boardCount = 0;
    // The parameters live in the program-wide manager and would outlast this test. Once erased,
    // the speed reads as 0, not as its last value 1.
    g_paramMgr.GetBoxParams(0).erase("print.speed");
    g_paramMgr.GetBoxParams(0).erase("print.config");
    EXPECT_EQ(EkPrintPro::GetPrintSpeed(), 0);
}

TEST(PrintProStateTest, PatternDescriptionIsCopiedWithItsBitCount)
{
    EkPrintPro::SetPatternKind(3004);
    EXPECT_EQ(EkPrintPro::GetPatternKind(), 3004);

    std::vector<unsigned> steps = {120, 0, 4294967295u, 36};
    EkPrintPro::SetPatternStepDots(steps);
    // Changing the source after the call must not reach the stored steps.
    steps[0] = 1;
    EXPECT_EQ(EkPrintPro::PatternStepDots(), (std::vector<uint32_t>{120, 0, 4294967295u, 36}));
    // Source and destination are the same vector here; a setter that cleared its storage before
    // reading would lose all four steps.
    EkPrintPro::SetPatternStepDots(EkPrintPro::PatternStepDots());
    EXPECT_EQ(EkPrintPro::PatternStepDots().size(), 4u);
    EXPECT_EQ(&EkPrintPro::PatternStepDots(), &g_patternSteps);

    // 33 passes: one bit past the first word, the last one set.
    std::vector<bool> dirs(33, false);
    dirs[0] = dirs[5] = dirs[31] = dirs[32] = true;
    EkPrintPro::SetPatternSwathDirections(dirs);
    EXPECT_EQ(EkPrintPro::GetPatternSwathDirections(), dirs);
    // Pass n is bit n % 32 of word n / 32: passes 0, 5 and 31 give 0x1 + 0x20 + 0x80000000 =
    // 0x80000021, and pass 32 is bit 0 of the second word.
    EXPECT_EQ(g_patternBits, (std::vector<uint32_t>{0x80000021u, 0x1u}));
    // The round trip must keep the count of 33; the two words alone could hold 64 directions.
    EkPrintPro::SetPatternSwathDirections(EkPrintPro::GetPatternSwathDirections());
    EXPECT_EQ(EkPrintPro::GetPatternSwathDirections(), dirs);

    // An empty list is valid and leaves no directions. Together with the empty steps below it also
    // clears the shared pattern state.
    EkPrintPro::SetPatternSwathDirections({});
    EXPECT_TRUE(EkPrintPro::GetPatternSwathDirections().empty());
    EkPrintPro::SetPatternStepDots({});
}

TEST(PrintProStateTest, BoardThreadsAreTheStartupTableAndFlatbedSerialIsPerProcess)
{
    // Comparing addresses shows that the accessor hands out the table itself, not a copy.
    EXPECT_EQ(&EkPrintPro::BoardThreads(), &g_boardThreads);
    EkPrintPro a;
    EkPrintPro b;
    EXPECT_EQ(a.GetFlatbedSerial(), 0);
    a.SetFlatbedSerial(2);
    EXPECT_EQ(a.GetFlatbedSerial(), 2);
    EXPECT_EQ(b.GetFlatbedSerial(), 0);
}

} // namespace
