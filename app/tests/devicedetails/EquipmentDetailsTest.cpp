// The device details dialog: what it shows of the two tables.
#include "BoardInfoBytes.h"
#include "EkBoardInfo.h"
#include "equipmentDetails.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace boardinfo;

namespace {

class EquipmentDetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_versionInfo = VersionInfo{};
        g_paraInfo = ParaInfo{};
    }
    void TearDown() override { SetUp(); }

    void Load(const std::vector<Version>& versions, const std::vector<Para>& paras)
    {
        const std::vector<uint8_t> v = VersionReply(static_cast<uint16_t>(versions.size()), versions);
        const std::vector<uint8_t> p = ParaReply(static_cast<uint16_t>(paras.size()), paras);
        ASSERT_TRUE(ParseVersionInfo(v.data(), v.size(), &g_versionInfo));
        ASSERT_TRUE(ParseParaInfo(p.data(), p.size(), &g_paraInfo));
    }

    static QString Text(equipmentDetails& dialog, const char* label)
    {
        QLabel* l = dialog.findChild<QLabel*>(label);
        return l != nullptr ? l->text() : QStringLiteral("<no label>");
    }
};

const char* const kValueLabels[] = {"mainBoardCpuLabel", "mainBoardFPGALabel", "CarCpuLabel", "carFPGALabel",
                                    "paraVisionLabel"};

} // namespace

TEST_F(EquipmentDetailsTest, BeforeAnyConnectEveryValueReadsDashes)
{
    equipmentDetails dialog;
    dialog.Refresh();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设备信息"));
    for (const char* label : kValueLabels)
        EXPECT_EQ(Text(dialog, label), QStringLiteral("--")) << label;
}

TEST_F(EquipmentDetailsTest, FirmwareFpgaAndParameterTableVersions)
{
    Load({{3, 0x56, 0x02, E_Version_MainBoardFirmware},
          {3, 0x41, 0x42, E_Version_MainBoardFpga},
          {12, 'B', 0xFE, E_Version_CarriageFirmware}, // a negative build number
          {7, 'X', 'Y', E_Version_CarriageFpga},
          {99, 'Q', 'Q', 9}},                          // a kind the dialog does not show
         {{0x1A2B, kParaInfoTableVersion}, {0xFFFF, 1}});
    equipmentDetails dialog;
    dialog.Refresh();
    EXPECT_EQ(Text(dialog, "mainBoardCpuLabel"), QStringLiteral("3V2"));
    EXPECT_EQ(Text(dialog, "mainBoardFPGALabel"), QStringLiteral("3AB"));
    EXPECT_EQ(Text(dialog, "CarCpuLabel"), QStringLiteral("12B-2"));
    EXPECT_EQ(Text(dialog, "carFPGALabel"), QStringLiteral("7XY"));
    EXPECT_EQ(Text(dialog, "paraVisionLabel"), QStringLiteral("00001a2b"));
}

TEST_F(EquipmentDetailsTest, ALaterRecordOfAKindWinsAndMissingKindsKeepDashes)
{
    Load({{1, 'A', 1, E_Version_MainBoardFirmware}, {2, 'B', 2, E_Version_MainBoardFirmware}},
         {{0x10, kParaInfoTableVersion}, {0xabcdef12, kParaInfoTableVersion}});
    equipmentDetails dialog;
    dialog.Refresh();
    EXPECT_EQ(Text(dialog, "mainBoardCpuLabel"), QStringLiteral("2B2"));
    EXPECT_EQ(Text(dialog, "paraVisionLabel"), QStringLiteral("abcdef12"));
    EXPECT_EQ(Text(dialog, "mainBoardFPGALabel"), QStringLiteral("--"));
    EXPECT_EQ(Text(dialog, "CarCpuLabel"), QStringLiteral("--"));
    EXPECT_EQ(Text(dialog, "carFPGALabel"), QStringLiteral("--"));
}
