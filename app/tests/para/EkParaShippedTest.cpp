// The print-parameter documents shipped in the program folder load, and every
// print-mode and pattern file they select exists there, for each resolution.
#include "EkParaSetter.h"
#include "ParaTestUtil.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <algorithm>
#include <filesystem>

namespace {

// The documents may name files with backslashes, which are ordinary characters in a name on POSIX
// systems, so json\modes becomes json/modes first. The path is relative, so the program folder
// must be the current one.
bool ExistsInProgramFolder(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return !path.empty() && std::filesystem::is_regular_file(path);
}

// One combination of the parameters set before the configuration index is asked for. The override
// is empty in all rows but one.
struct Setting {
    int config, headSel, headCount, overlap;
    bool whiteInk;
    const char* override;
};

// Settings that between them reach every configuration index the rules give.
const Setting kSettings[] = {
    {0, 0, 2, 0, false, ""}, {0, 1, 2, 0, false, ""}, {0, 2, 2, 0, false, ""}, {1, 0, 2, 0, false, ""},
    {5, 0, 2, 0, false, ""}, {0, 0, 4, 0, false, ""}, {7, 0, 2, 0, false, ""}, {0, 0, 4, 1, false, ""},
    {0, 0, 2, 0, true, ""},  {11, 0, 2, 0, false, ""}, {0, 0, 2, 0, false, "16C"}, {13, 0, 2, 0, false, ""},
    {15, 0, 2, 0, false, ""},
};

TEST(ParaShippedTest, DocumentsLoadAndNameFilesThatExist)
{
    // The setter opens its documents by relative path, so the test moves into the shipped folder
    // and goes back at the end.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(VANTREL_DIST_DIR);
    EkParaSetter* setter = EkParaSetter::GetInstance();
    ASSERT_TRUE(setter->Load());
    EXPECT_EQ(setter->GetPrintModeNames().size(), 16u);
    EXPECT_GT(setter->GetDefaultYdpi(), 0);
    std::vector<std::vector<int>> rows;
    EXPECT_TRUE(setter->GetBrokenPins(rows));

    std::vector<int> reached;
    for (int resolution = 0; resolution < 4; ++resolution) {
        DefineParam("print.resolution", QVariant(resolution));
        EXPECT_FALSE(setter->GetXDpiText(resolution).empty()) << resolution;
        EXPECT_FALSE(setter->GetPrintSpeedValues().empty()) << resolution;
        for (const Setting& s : kSettings) {
            DefineParam("print.config", QVariant(s.config));
            DefineParam("print.head.sel", QVariant(s.headSel));
            DefineParam("curr.board.head.count", QVariant(s.headCount));
            DefineParam("head.overlap.mode", QVariant(s.overlap));
            QByteArray inks(24, '\0');
            inks[0] = s.whiteInk ? 8 : 3;
            DefineParam("adv.ink.orders", QVariant(inks));
            SetTempParamValue("tmp.print.ydpi", QVariant(1200));
            SetTempParamValue("tmp.override.print.config", QVariant(QString(s.override)));
            // Built after the parameters are set, so a failure names the indices of this row and
            // not of the one before.
            SCOPED_TRACE("resolution " + std::to_string(resolution) + ", configuration index " +
                         std::to_string(setter->GetCurPrintConfigIndex(false)) + "/" +
                         std::to_string(setter->GetCurPrintConfigIndex(true)));
            // The index is recorded for both values of the flag, since they may differ for the
            // same setting.
            reached.push_back(setter->GetCurPrintConfigIndex(false));
            reached.push_back(setter->GetCurPrintConfigIndex(true));

            EXPECT_TRUE(ExistsInProgramFolder(setter->GetPrintModeImg())) << setter->GetPrintModeImg();
            EXPECT_TRUE(ExistsInProgramFolder(setter->GetPrintModePattern())) << setter->GetPrintModePattern();
            const int patterns = setter->GetModePatternCount();
            // Without this check a mode with no patterns would skip the loop below and pass with
            // no file looked at.
            EXPECT_GT(patterns, 0);
            for (int k = 0; k < patterns; ++k) {
                // Two steps lead to the file: position k gives a pattern number, and that number
                // gives the path.
                const std::string path = setter->GetPatternPath(setter->GetPatternNum(k));
                EXPECT_TRUE(ExistsInProgramFolder(path)) << k << ": " << path;
            }
        }
    }
    // std::unique removes neighbouring duplicates, so the list is sorted first; each setting
    // repeats for all four resolutions.
    std::sort(reached.begin(), reached.end());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    // Keeps kSettings honest: a row that no longer leads to its index would quietly leave that
    // configuration's files unchecked.
    EXPECT_EQ(reached, (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9, 11, 12, 13, 15}));
    SetTempParamValue("tmp.override.print.config", QVariant(QString()));
    std::filesystem::current_path(previous);
}

} // namespace
