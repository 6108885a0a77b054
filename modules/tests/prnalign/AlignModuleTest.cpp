// The module driven as the pattern job drives it: created by uid through
// the module core of the program folder, called by method name with
// dictionaries.

#include "EkModule/IEkModDict.h"
#include "ModuleTestCore.h"
#include "PrnAlignFixture.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>
#include <lodepng.h>

#include <memory>

namespace {

using Lines = std::vector<std::vector<std::uint8_t>>;

// Holds one module and one pair of dictionaries for each test, all made by the core and handed
// back to it. The tests reach the module only through Call with a method name, so argument types
// and result keys are checked along with the results.
class AlignModule : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so the tests may use the three
    // pointers without checking them.
    void SetUp() override
    {
        core = modtest::Core();
        ASSERT_NE(core, nullptr);
        module = core->CreateInterface("prn.align.file");
        ASSERT_NE(module, nullptr);
        in = NewDict();
        out = NewDict();
        ASSERT_NE(in, nullptr);
        ASSERT_NE(out, nullptr);
    }
    // Runs even when SetUp stopped half way, so a pointer may still be null. The casts give the
    // list a single element type.
    void TearDown() override
    {
        for (IEkModuleInterface* p : {static_cast<IEkModuleInterface*>(in), static_cast<IEkModuleInterface*>(out),
                                      module})
            if (p != nullptr)
                core->ReleaseInterface(p);
    }

    // The cast gives null if the core returns nothing or an object that is no dictionary; SetUp
    // checks for that.
    IEkModDict* NewDict() { return dynamic_cast<IEkModDict*>(core->CreateInterface("core.dict")); }

    // Clears the input after the call, so the next call sees only the arguments set for it. The
    // output is left alone for the test to read.
    bool Call(const char* method)
    {
        const bool ok = module->Call(method, in, out);
        in->Clear();
        return ok;
    }

    // These values have to fit the folder 720x600 in which WritePattern puts the snippet; with
    // other values the build would look elsewhere.
    bool SetVariables(const std::string& root)
    {
        IEkModDict::SetString(in, "print.pass.xDpi", "720");
        IEkModDict::SetString(in, "print.pass.yDpi", "600");
        IEkModDict::SetString(in, "align.resource.dir", root);
        return Call("SetVariables");
    }

    // The base pattern and its snippet in this test's folder.
    std::string WritePattern()
    {
        prnalignfx::WriteText(temp / "p.eka", prnalignfx::BasePattern().dump());
        // The path is the resource root, the pattern's base folder, the name of the resolution
        // entry and the ripFile, in that order.
        prnalignfx::WriteText(temp / "res/cross/720x600/a.pra", prnalignfx::SnippetBytes(prnalignfx::SnippetA()));
        return temp / "p.eka";
    }

    bool Init(const std::string& fileName)
    {
        IEkModDict::SetString(in, "fileName", fileName);
        return Call("InitAlignFile");
    }

    // T has to be the element type the module stores: Colors is read as 16-bit values, the dot
    // counts as 64-bit ones. GetArray's result is not checked, so a call that fills nothing shows
    // as an empty vector in the comparison.
    template <class T>
    std::vector<T> Out(const char* key)
    {
        std::vector<T> values;
        IEkModDict::GetArray(out, key, &values);
        return values;
    }

    EkModuleFactoryInterface* core = nullptr;
    IEkModuleInterface* module = nullptr;
    IEkModDict* in = nullptr;
    IEkModDict* out = nullptr;
    testsupport::TempFolder temp{"prnalign-module"};
};

// Follows one job through from variables to build, reads, preview, save and close. The order
// matters, as the build needs the variables and the reads need the build.
TEST_F(AlignModule, PatternJobBuildsAndReadsTheImage)
{
    EXPECT_STREQ(module->Uid(), "prn.align.file");
    EXPECT_FALSE(Call("GetPrnHead")) << "no head before a build";

    ASSERT_TRUE(SetVariables(temp / "res"));
    const std::string file = WritePattern();
    ASSERT_TRUE(Init(file));

    ASSERT_TRUE(Call("GetPrnHead"));
    EXPECT_EQ(Out<std::int32_t>("Signature"), std::vector<std::int32_t>{static_cast<std::int32_t>(ekprn::kPrnSignatureFyft)});
    // Three bytes hold 12 dots, at two bits for each dot.
    EXPECT_EQ(Out<std::int32_t>("BytesPerLine"), std::vector<std::int32_t>{3});
    EXPECT_EQ(Out<std::int32_t>("Height"), std::vector<std::int32_t>{4});
    EXPECT_EQ(Out<std::int16_t>("Colors"), std::vector<std::int16_t>{2});

    ASSERT_TRUE(Call("GetStepDirInfo"));
    EXPECT_EQ(Out<std::int32_t>("stepDirInfo"), (std::vector<std::int32_t>{1, 0}));
    ASSERT_TRUE(Call("GetStepDotsInfo"));
    // One millimetre at 720 dpi is 28.35 dots, cut to 28. The second pass has no step formula and
    // keeps its 5.
    EXPECT_EQ(Out<std::int32_t>("stepDotsInfo"), (std::vector<std::int32_t>{28, 5}));

    IEkModDict::SetArray(in, "colorLineNo", std::vector<std::int64_t>{0});
    ASSERT_TRUE(Call("ReadColorsLine"));
    Lines lines;
    ASSERT_TRUE(IEkModDict::Get2D(out, "colorsLineBuffer", &lines));
    EXPECT_EQ(lines, (Lines{{0x00, 0x00, 0x00}, {0xE4, 0x00, 0x00}}));

    IEkModDict::SetArray(in, "lineNo", std::vector<std::int64_t>{5});
    ASSERT_TRUE(Call("ReadLine"));
    EXPECT_EQ(Out<std::uint8_t>("lineBuffer"), (std::vector<std::uint8_t>{0x00, 0x40, 0x02}));

    // Row 3 is the last of four, so the copy counts as finished and the progress is 1.0, not 3/4.
    IEkModDict::SetArray(in, "colorLineNo", std::vector<std::int64_t>{3});
    ASSERT_TRUE(Call("GetLineInfo"));
    EXPECT_EQ(Out<std::int32_t>("currCopy"), std::vector<std::int32_t>{1});
    EXPECT_EQ(Out<double>("totalProgress"), std::vector<double>{1.0});

    ASSERT_TRUE(Call("GetPrnInfo"));
    std::string path;
    ASSERT_TRUE(IEkModDict::GetString(out, "filePath", &path));
    EXPECT_EQ(path, file);
    EXPECT_EQ(Out<std::int64_t>("colorsDots.largeDots"), (std::vector<std::int64_t>{5, 6}));

    ASSERT_TRUE(Call("GetPreviewFile"));
    ASSERT_TRUE(IEkModDict::GetString(out, "filePath", &path));
    EXPECT_EQ(path, temp / "p.png");
    std::vector<unsigned char> rgba;
    unsigned w = 0, h = 0;
    ASSERT_EQ(lodepng::decode(rgba, w, h, path), 0u);
    ASSERT_EQ(w, 12u);
    ASSERT_EQ(h, 4u);
    // Preview row 0 is stream row 0, mirrored: colour 1 (magenta) at levels
    // 3, 2, 1, then no ink at all.
    const std::vector<unsigned char> firstPixels(rgba.begin(), rgba.begin() + 16);
    // The green channel is 0, 86 and 170 for levels 3, 2 and 1, so less ink gives a paler magenta.
    // A dot without ink has alpha 0 and is transparent, not white.
    EXPECT_EQ(firstPixels, (std::vector<unsigned char>{255, 0, 255, 255, 255, 86, 255, 255, 255, 170, 255, 255,
                                                       0, 0, 0, 0}));

    IEkModDict::SetString(in, "filePath", temp / "saved.prn");
    ASSERT_TRUE(Call("SaveFile"));
    // A head of 48 bytes, then four rows of two colours with three bytes each: 72 bytes in all.
    EXPECT_EQ(prnalignfx::ReadAll(temp / "saved.prn").size(), 48u + 4 * 2 * 3);

    ASSERT_TRUE(Call("Close"));
    // Close drops the built image, so the information and the head are refused again as before the
    // first build.
    EXPECT_FALSE(Call("GetPrnInfo"));
    EXPECT_FALSE(Call("GetPrnHead"));
}

TEST_F(AlignModule, ArgumentsAndUnsupportedMethodsAreRefused)
{
    ASSERT_TRUE(SetVariables(temp / "res"));
    // A variable that is no text refuses the whole set; the old one stays.
    IEkModDict::SetString(in, "print.pass.xDpi", "360");
    // The x resolution beside it is valid text. If the values were taken over one by one, 360
    // would stay behind and the build below would not run at 720 x 600.
    IEkModDict::SetArray(in, "print.pass.yDpi", std::vector<std::int32_t>{300});
    EXPECT_FALSE(Call("SetVariables"));

    IEkModDict::SetArray(in, "colorId", std::vector<std::int32_t>{-1});
    IEkModDict::SetArray(in, "mapColorId", std::vector<std::int32_t>{0});
    EXPECT_FALSE(Call("SetColorMap"));
    // Output colour 0 takes align-file colour 1.
    IEkModDict::SetArray(in, "colorId", std::vector<std::int32_t>{0});
    IEkModDict::SetArray(in, "mapColorId", std::vector<std::int32_t>{1});
    EXPECT_TRUE(Call("SetColorMap"));
    ASSERT_TRUE(Init(WritePattern())) << "the first variables still apply";

    IEkModDict::SetArray(in, "colorLineNo", std::vector<std::int64_t>{3});
    ASSERT_TRUE(Call("ReadColorsLine"));
    Lines lines;
    ASSERT_TRUE(IEkModDict::Get2D(out, "colorsLineBuffer", &lines));
    // Image row 0 of both colours now holds colour 1's item at byte 0.
    EXPECT_EQ(lines[0], lines[1]);

    IEkModDict::SetArray(in, "colorId", std::vector<std::int64_t>{0});
    IEkModDict::SetArray(in, "percent", std::vector<std::int32_t>{50});
    EXPECT_FALSE(Call("SetInkPercent"));
    for (const char* method : {"SetCopysXY", "SetCropArea", "EnableCropArea", "LoadFile", "NoSuchMethod"}) {
        // Set again in each round because Call clears the input. With arguments present, a refusal
        // cannot be put down to an empty dictionary.
        IEkModDict::SetArray(in, "copyX", std::vector<std::int32_t>{1});
        IEkModDict::SetArray(in, "copyY", std::vector<std::int32_t>{1});
        EXPECT_FALSE(Call(method)) << method;
    }
    EXPECT_FALSE(module->Call(nullptr, in, out));

    EXPECT_FALSE(Call("InitAlignFile")) << "no file name";
    // The same number is accepted as a 64-bit value in the job test, so the element type is part
    // of the method's contract.
    IEkModDict::SetArray(in, "lineNo", std::vector<std::int32_t>{5});
    EXPECT_FALSE(Call("ReadLine")) << "line number of the wrong type";
}

// Releases a module that has variables and a built image, then asks for the same uid again.
// Whatever instance comes back must hold neither of them.
TEST_F(AlignModule, PooledInstanceComesBackEmpty)
{
    ASSERT_TRUE(SetVariables(temp / "res"));
    ASSERT_TRUE(Init(WritePattern()));
    core->ReleaseInterface(module);
    // Stored in the same member, so TearDown releases the new instance and not the one already
    // given back.
    module = core->CreateInterface("prn.align.file");
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(Call("GetPrnHead"));
    // The align file and its snippet are still on disk, so the missing variables are what makes
    // this fail.
    EXPECT_FALSE(Init(temp / "p.eka")) << "variables went with the reset";
}

} // namespace
