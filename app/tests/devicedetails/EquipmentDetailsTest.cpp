// The device details dialog: what it shows of the two tables.
#include "BoardInfoBytes.h"
#include "EkBoardInfo.h"
#include "equipmentDetails.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace boardinfo;

namespace {

// The dialog takes its values from the two global tables when Refresh() runs, so the fixture
// empties both before and after a test; records left behind would show up in whichever test comes
// next.
class EquipmentDetailsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_versionInfo = VersionInfo{};
        g_paraInfo = ParaInfo{};
    }
    void TearDown() override { SetUp(); }

    // Encodes the records as board replies and parses them into the globals, so the dialog is
    // shown tables built as the readers build them. The count sent is the vector's size, of which
    // the parser stores at most eight.
    void Load(const std::vector<Version>& versions, const std::vector<Para>& paras)
    {
        const std::vector<uint8_t> v = VersionReply(static_cast<uint16_t>(versions.size()), versions);
        const std::vector<uint8_t> p = ParaReply(static_cast<uint16_t>(paras.size()), paras);
        ASSERT_TRUE(ParseVersionInfo(v.data(), v.size(), &g_versionInfo));
        ASSERT_TRUE(ParseParaInfo(p.data(), p.size(), &g_paraInfo));
    }

    static QString Text(equipmentDetails& dialog, const char* label)
    {
        // Labels are found by object name; a missing one gives a marker text that matches no
        // expected value, so the check fails with a message instead of a null pointer being
        // followed.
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
    // Firmware shows the number, the first suffix as a character and the second as a signed
    // decimal: 3, 0x56 and 0x02 give 3, V and 2.
    EXPECT_EQ(Text(dialog, "mainBoardCpuLabel"), QStringLiteral("3V2"));
    // For the FPGA both suffixes are characters: 0x41 and 0x42 give AB.
    EXPECT_EQ(Text(dialog, "mainBoardFPGALabel"), QStringLiteral("3AB"));
    // 0xFE read as a signed byte is -2, and nothing but its minus sign separates it from the B.
    EXPECT_EQ(Text(dialog, "CarCpuLabel"), QStringLiteral("12B-2"));
    EXPECT_EQ(Text(dialog, "carFPGALabel"), QStringLiteral("7XY"));
    // Eight lower-case hex digits padded with zeros; the 0xFFFF record is of another kind and must
    // not replace the value.
    EXPECT_EQ(Text(dialog, "paraVisionLabel"), QStringLiteral("00001a2b"));
}

TEST_F(EquipmentDetailsTest, ALaterRecordOfAKindWinsAndMissingKindsKeepDashes)
{
    // Both tables hold two records of one kind, and the values expected below come from the
    // second; the three other version kinds have no record.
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

// A suffix byte shows as the character it stands for; a byte that is no
// printable character must not reach the label as itself (it would show as
// an empty box): no suffix for a zero byte, the hex escape for the rest.
TEST_F(EquipmentDetailsTest, UnprintableSuffixBytesShowReadably)
{
    struct Case {
        uint16_t version;
        uint8_t suffix1;
        uint8_t suffix2;
        uint8_t kind;
        const char* label;
        const char* shown;
    } const cases[] = {
        {3, 0x00, 0x02, E_Version_MainBoardFirmware, "mainBoardCpuLabel", "32"},
        {3, 0x01, 0x41, E_Version_MainBoardFpga, "mainBoardFPGALabel", "3\\x01A"},
        {5, 0x7F, 0xFF, E_Version_CarriageFirmware, "CarCpuLabel", "5\\x7F-1"},
        {7, 'X', 0xC8, E_Version_CarriageFpga, "carFPGALabel", "7X\\xC8"},
    };
    std::vector<Version> versions;
    for (const Case& c : cases)
        versions.push_back({c.version, c.suffix1, c.suffix2, c.kind});
    Load(versions, {});
    equipmentDetails dialog;
    dialog.Refresh();
    for (const Case& c : cases)
        EXPECT_EQ(Text(dialog, c.label).toStdString(), c.shown) << c.label;
}
