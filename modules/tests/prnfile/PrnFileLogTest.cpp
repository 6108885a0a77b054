// What the PRN-file module writes to the module log. Its own test program:
// reading the log needs the module core shut down, which ends every other
// module call of the process.
#include "PrnClient.h"
#include "PrnFixtures.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace prntest;

namespace {

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(PrnFileLog, WarningsCarryTheirTextsAndNothingElseIsLogged)
{
    ASSERT_NE(modtest::Core(), nullptr);
    testsupport::TempFolder temp("prnlog");
    Raster r = MakeRaster(12, 3, 2, true);
    WritePrn(temp / "job.prn", r);
    WriteFile(temp / "job.prn_dots", Bytes{'{', '}'});
    {
        PrnClient prn;
        ASSERT_TRUE(prn.Load(temp / "job.prn")); // the cache does not decode: counted anew
        EXPECT_FALSE(prn.Ink(3, 55));
        EXPECT_FALSE(prn.Ink(2, 0));
        EXPECT_FALSE(prn.Ink(2, -20));
        ASSERT_TRUE(prn.Copies(2, 1, 0, 0));
        auto out = PrnClient::Dict();
        EXPECT_FALSE(prn.Call("GetPreviewFile", PrnClient::Dict(), out));
        EXPECT_FALSE(prn.Call("NoSuchMethod"));
    }

    // Shutting the log down writes out what its worker holds.
    modtest::Core()->Fini();
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(modtest::WorkFolder() + "/log")) {
        std::ifstream in(entry.path());
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(Occurrences(text, "PRN ColorId(3) SetInkPercent (55), not found table"), 1u) << text;
    EXPECT_EQ(Occurrences(text, "SetInkPercent (0)"), 0u) << text;
    EXPECT_EQ(Occurrences(text, "SetInkPercent (-20)"), 0u) << text;
    EXPECT_EQ(Occurrences(text, "PrnImage::ColorDotStats Load faile '"), 1u) << text;
    EXPECT_EQ(Occurrences(text, " ReadColorsLine size mismatch 6 != 3"), 1u) << text;
    EXPECT_EQ(Occurrences(text, "IEkModule::Call 'NoSuchMethod' not found"), 1u) << text;
    EXPECT_NE(text.find("WARNING"), std::string::npos);
    for (const char* function : {"PrnFile::sImp::SetInkPercent", "PrnFile::sImp::GetImageStats", "PrnFile::GetPreviewFile"})
        EXPECT_NE(text.find(function), std::string::npos) << function;
}

} // namespace
