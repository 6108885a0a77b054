// The align-file client against the real alignment-file module behind the
// module core of a test folder: instances by name, the header, the step
// tables and the raster lines as the module serves them, and what each
// operation answers when the module refuses or is missing.

#include "PatternV4Env.h"

#include "EkmAlignFile.h"

#include "testsupport/WorkFolder.h"

#include <cstring>
#include <filesystem>
#include <optional>

namespace {

using namespace patternv4;

// Checks the client from binding to teardown, each test in a temporary folder of its own that is
// also the working directory. A test that needs modules links them into that folder first, then
// calls Bind, then creates clients by name, since the core is initialised on the current
// directory. Results are compared with fixed values or with an image built separately from the
// same file and variables. Output arguments are often filled with junk beforehand, so that an
// untouched, appended or replaced result can be told apart.
class AlignFileClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.path().empty());
        m_cwd.emplace(m_temp.path());
        KeepModulesLoaded();
        EkModuleCoreClient::SetLibraryName(DistLibrary("EkModuleCore"));
    }
    void TearDown() override
    {
        // Unloading comes before the working directory is released, so the core is let go while
        // the test is still in the folder it was bound in.
        EkModuleCoreClient::Unload();
        m_cwd.reset();
    }

    // A failed assertion here leaves only this helper, not the calling test; each caller therefore
    // asserts that its first Create returned an instance before using it.
    static void Bind() { ASSERT_TRUE(EkModuleCoreClient::Init(".", "patternv4-client", false)); }

    testsupport::TempFolder m_temp{"patternv4-client"};
    // Optional so that the directory change waits until SetUp has checked the path, and ends in
    // TearDown while m_temp still exists.
    std::optional<testsupport::WorkingFolder> m_cwd;
};

TEST_F(AlignFileClient, NoInstanceWithoutABinding)
{
    EXPECT_EQ(EkmAlignFile::Create(""), nullptr);
    EXPECT_EQ(EkmAlignFile::Create("prn.align.file_iid-1"), nullptr);
}

TEST_F(AlignFileClient, InstancesByNameShareTheModuleInstance)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    Bind();
    const std::shared_ptr<EkmAlignFile> first = EkmAlignFile::Create("");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->Interface(), nullptr);
    EXPECT_STREQ(first->Interface()->Uid(), "prn.align.file");
    const std::string name = first->Interface()->Name();
    const std::shared_ptr<EkmAlignFile> again = EkmAlignFile::Create(name);
    ASSERT_NE(again, nullptr);
    // Compares the module interfaces, not the client objects: two clients may be separate wrappers
    // as long as they reach one instance.
    EXPECT_EQ(again->Interface().get(), first->Interface().get());
    // An unknown, non-empty name must give null rather than a fresh instance under that name.
    EXPECT_EQ(EkmAlignFile::Create(name + "x"), nullptr);
    const std::shared_ptr<EkmAlignFile> other = EkmAlignFile::Create("");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->Interface().get(), first->Interface().get()) << "an empty name makes a fresh instance";
}

TEST_F(AlignFileClient, HeaderStepsAndLinesAreWhatTheModuleServes)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    const std::string file = WriteSmallAlignFile("small.eka", 300, kSmallDirStep);
    // The reference for the client's rows and bytes per line; it must use the same file and the
    // same 720 by 300 variables as the client below.
    const ModuleImage image = BuildWithModule(file, JobVariables(720, 300));
    ASSERT_TRUE(image.built);
    Bind();
    const std::shared_ptr<EkmAlignFile> align = EkmAlignFile::Create("");
    ASSERT_NE(align, nullptr);

    EkMTPrintJobProperty header;
    // The 0xAB fill makes an untouched Signature read 0xABABABAB, which a zeroed or partly written
    // header would not.
    std::memset(&header, 0xAB, sizeof header);
    EXPECT_FALSE(align->GetPrnHead(&header)) << "no image built yet";
    EXPECT_EQ(header.Signature, 0xABABABABu) << "a failed read leaves the header alone";
    Lines none;
    EXPECT_FALSE(align->ReadColorsLine(0, &none));

    EXPECT_TRUE(align->SetVariables(JobVariables(720, 300)));
    ASSERT_TRUE(align->InitAlignFile(file));
    ASSERT_TRUE(align->GetPrnHead(&header));
    EXPECT_EQ(header.Signature, kPrnSignatureFyft);
    EXPECT_EQ(header.XDPI, 720u);
    EXPECT_EQ(header.YDPI, 300u);
    EXPECT_EQ(header.BytesPerLine, static_cast<uint32_t>(image.bytesPerLine));
    EXPECT_EQ(header.Height, 5u);
    EXPECT_EQ(header.Width, 16u);
    EXPECT_EQ(header.Colors, 2);
    EXPECT_EQ(header.Bits, 1);
    EXPECT_EQ(header.Reserved[0], 0u);
    EXPECT_EQ(header.Reserved[1], 0u);

    // The stray 9 must be gone afterwards, which shows that the list is replaced and not appended
    // to.
    std::vector<int> dirs{9}, dots;
    ASSERT_TRUE(align->GetStepDirInfo(&dirs));
    EXPECT_EQ(dirs, (std::vector<int>{1, 0, -1}));
    ASSERT_TRUE(align->GetStepDotsInfo(&dots));
    EXPECT_EQ(dots, (std::vector<int>{5, 6, 7}));

    Lines all;
    // Five lines of two colour rows each give ten rows, collected line by line with the colours of
    // a line together, the order image.lines must have.
    for (uint64_t line = 0; line < 5; ++line) {
        Lines rows;
        ASSERT_TRUE(align->ReadColorsLine(line, &rows)) << line;
        ASSERT_EQ(rows.size(), 2u);
        all.insert(all.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(all, image.lines);

    const std::string saved = m_temp / "saved.prn";
    ASSERT_TRUE(align->SaveFile(saved));
    // 48 bytes plus one row for each line and colour: with 4 bytes per line, for example, 48 + 5 *
    // 2 * 4 = 88.
    EXPECT_EQ(std::filesystem::file_size(saved), 48u + 5u * 2u * static_cast<uint64_t>(image.bytesPerLine));
    std::string preview;
    ASSERT_TRUE(align->GetPreviewFile(&preview));
    EXPECT_TRUE(std::filesystem::is_regular_file(preview)) << preview;
}

// The module replaces its whole variable set, an empty one included: the
// resolution is gone and no resources are found.
TEST_F(AlignFileClient, EmptyVariablesStillReachTheModule)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    const std::string file = WriteSmallAlignFile("small.eka");
    Bind();
    const std::shared_ptr<EkmAlignFile> align = EkmAlignFile::Create("");
    ASSERT_NE(align, nullptr);
    ASSERT_TRUE(align->SetVariables(JobVariables(720, 300)));
    ASSERT_TRUE(align->InitAlignFile(file));
    EXPECT_TRUE(align->SetVariables({}));
    // The same file built just before, so only the emptied variables can make it fail; had the
    // client dropped the empty set, the old resolution would still let it build.
    EXPECT_FALSE(align->InitAlignFile(file));
}

TEST_F(AlignFileClient, FileWithoutStepTablesGivesEmptyLists)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    const std::string file = WriteSmallAlignFile("small.eka");
    Bind();
    const std::shared_ptr<EkmAlignFile> align = EkmAlignFile::Create("");
    ASSERT_NE(align, nullptr);
    ASSERT_TRUE(align->SetVariables(JobVariables(720, 300)));
    ASSERT_TRUE(align->InitAlignFile(file));
    // Filled beforehand so that success with an empty list differs from a call that left the lists
    // alone.
    std::vector<int> dirs{1, 2}, dots{3};
    EXPECT_TRUE(align->GetStepDirInfo(&dirs));
    EXPECT_TRUE(dirs.empty());
    EXPECT_TRUE(align->GetStepDotsInfo(&dots));
    EXPECT_TRUE(dots.empty());
}

TEST_F(AlignFileClient, RefusedArguments)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    Bind();
    const std::shared_ptr<EkmAlignFile> align = EkmAlignFile::Create("");
    ASSERT_NE(align, nullptr);
    EXPECT_FALSE(align->SetColorMap(-1, 0)) << "the module maps no negative colour id";
    EXPECT_TRUE(align->SetColorMap(0, 1));
    EXPECT_FALSE(align->InitAlignFile("")) << "no file name";
    EXPECT_FALSE(align->InitAlignFile(m_temp / "absent.eka"));
    std::string preview;
    // Both InitAlignFile calls above failed, so there is still nothing to preview.
    EXPECT_FALSE(align->GetPreviewFile(&preview)) << "no image";
}

// The instance exists, but no operation can carry its arguments.
TEST_F(AlignFileClient, WithoutTheDictionaryModuleEveryOperationFails)
{
    // Not linking the dictionary proves nothing if an earlier test in the same process already
    // registered it, so the case counts only where it is truly absent.
    if (RegisteredEarlier("core.dict"))
        GTEST_SKIP() << "the dictionary module was registered earlier in this process";
    LinkModules({"EkModulePrnAlign"});
    Bind();
    const std::shared_ptr<EkmAlignFile> align = EkmAlignFile::Create("");
    ASSERT_NE(align, nullptr);
    EXPECT_FALSE(align->SetVariables(JobVariables(720, 300)));
    EXPECT_FALSE(align->SetColorMap(0, 1));
    EkMTPrintJobProperty header{};
    EXPECT_FALSE(align->GetPrnHead(&header));
    std::vector<int> dirs;
    EXPECT_FALSE(align->GetStepDirInfo(&dirs));
    Lines rows;
    EXPECT_FALSE(align->ReadColorsLine(0, &rows));
}

} // namespace
