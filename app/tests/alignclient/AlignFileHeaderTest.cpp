// The align-file client's header read against a stand-in module that serves
// the header each case describes: the fields come in the record's order, the
// first one not delivered (missing, under another type code, an empty array)
// ends the reading with it and every later field at 0, and the result is
// still true; a short reserved array fills what it has. A refused call
// leaves the caller's record as it was.

#include "EkModuleCoreClient.h"
#include "EkPrintJobProperty.h"
#include "EkmAlignFile.h"

#include "platform/Library.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using Variables = std::map<std::string, std::string>;

// Keeps the module libraries mapped until the process ends, so that the
// leak check at exit can still name the code that made what the module pools
// keep (the core unloads its modules when the client lets it go).
void KeepModulesLoaded()
{
    static plat::Library* const pins = [] {
        auto* libs = new plat::Library[3];
        libs[0].load(std::string(VANTREL_DIST_DIR) + "/EkModuleCore.so");
        libs[1].load(std::string(VANTREL_DIST_DIR) + "/EkModuleDict.so");
        libs[2].load(std::string(ALIGN_FAKE_MODULE_DIR) + "/EkModuleFakeAlign.so");
        return libs;
    }();
    (void)pins;
}

// Every field of the header, each with a value of its own.
Variables FullHeader()
{
    return {{"Signature", "0x5555"}, {"XDPI", "720"},   {"YDPI", "600"},   {"BytesPerLine", "90"},
            {"Height", "40"},        {"Width", "360"},  {"PaperWidth", "7"}, {"Colors", "4"},
            {"Bits", "2"},           {"Pass", "8"},     {"VsdMode", "3"},    {"Reserved", "11,12"}};
}

Variables Without(Variables v, const std::string& key)
{
    v.erase(key);
    return v;
}

Variables With(Variables v, const std::string& key, const std::string& value)
{
    v[key] = value;
    return v;
}

// The header FullHeader() gives, with every field from `firstMissing` on
// (in the record's order) at 0; 12 keeps them all.
EkMTPrintJobProperty Expected(int firstMissing)
{
    EkMTPrintJobProperty h;
    std::memset(&h, 0, sizeof h);
    const auto upTo = [&](int field) { return field < firstMissing; };
    h.Signature = upTo(0) ? 0x5555 : 0;
    h.XDPI = upTo(1) ? 720 : 0;
    h.YDPI = upTo(2) ? 600 : 0;
    h.BytesPerLine = upTo(3) ? 90 : 0;
    h.Height = upTo(4) ? 40 : 0;
    h.Width = upTo(5) ? 360 : 0;
    h.PaperWidth = upTo(6) ? 7 : 0;
    h.Colors = upTo(7) ? 4 : 0;
    h.Bits = upTo(8) ? 2 : 0;
    h.Pass = upTo(9) ? 8 : 0;
    h.VsdMode = upTo(10) ? 3 : 0;
    h.Reserved[0] = upTo(11) ? 11 : 0;
    h.Reserved[1] = upTo(11) ? 12 : 0;
    return h;
}

// The record is packed: its fields are compared by value.
std::uint32_t value(std::uint32_t v)
{
    return v;
}

void ExpectHeader(const EkMTPrintJobProperty& got, const EkMTPrintJobProperty& want)
{
    EXPECT_EQ(value(got.Signature), value(want.Signature));
    EXPECT_EQ(value(got.XDPI), value(want.XDPI));
    EXPECT_EQ(value(got.YDPI), value(want.YDPI));
    EXPECT_EQ(value(got.BytesPerLine), value(want.BytesPerLine));
    EXPECT_EQ(value(got.Height), value(want.Height));
    EXPECT_EQ(value(got.Width), value(want.Width));
    EXPECT_EQ(value(got.PaperWidth), value(want.PaperWidth));
    EXPECT_EQ(value(got.Colors), value(want.Colors));
    EXPECT_EQ(value(got.Bits), value(want.Bits));
    EXPECT_EQ(value(got.Pass), value(want.Pass));
    EXPECT_EQ(value(got.VsdMode), value(want.VsdMode));
    EXPECT_EQ(value(got.Reserved[0]), value(want.Reserved[0]));
    EXPECT_EQ(value(got.Reserved[1]), value(want.Reserved[1]));
    EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "no byte outside the fields differs";
}

class AlignFileHeader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.path().empty());
        m_cwd = std::make_unique<testsupport::WorkingFolder>(m_temp.path());
        KeepModulesLoaded();
        EkModuleCoreClient::SetLibraryName(std::string(VANTREL_DIST_DIR) + "/EkModuleCore.so");
        ASSERT_TRUE(EkModuleCoreClient::Init(ALIGN_FAKE_MODULE_DIR, "alignclient", false));
    }
    void TearDown() override
    {
        EkModuleCoreClient::Unload();
        m_cwd.reset();
    }

    // A fresh instance that serves the header `variables` describe.
    static std::shared_ptr<EkmAlignFile> Serving(const Variables& variables)
    {
        std::shared_ptr<EkmAlignFile> align = EkmAlignFile::Create("");
        if (align != nullptr && !align->SetVariables(variables))
            return nullptr;
        return align;
    }

private:
    testsupport::TempFolder m_temp{"alignclient"};
    std::unique_ptr<testsupport::WorkingFolder> m_cwd;
};

TEST_F(AlignFileHeader, TheFirstFieldNotDeliveredEndsTheReading)
{
    struct Case {
        const char* name;
        Variables served;
        int firstMissing; // in the record's order; 12: none
    };
    const Variables full = FullHeader();
    const Case cases[] = {
        {"every field", full, 12},
        {"nothing", {}, 0},
        {"no Signature, all the rest", Without(full, "Signature"), 0},
        {"no PaperWidth, the later fields all there", Without(full, "PaperWidth"), 6},
        {"no VsdMode", Without(full, "VsdMode"), 10},
        {"no Reserved", Without(full, "Reserved"), 11},
        {"Colors as a 32-bit value", With(full, "Colors.code", "3"), 7},
        {"Height as a 16-bit value", With(full, "Height.code", "2"), 4},
        {"Bits as an empty array", With(full, "Bits", ""), 8},
        {"XDPI as an empty array", With(full, "XDPI", ""), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<EkmAlignFile> align = Serving(c.served);
        ASSERT_NE(align, nullptr);
        EkMTPrintJobProperty got;
        std::memset(&got, 0xAB, sizeof got);
        EXPECT_TRUE(align->GetPrnHead(&got)) << "a partial header is still a header";
        ExpectHeader(got, Expected(c.firstMissing));
    }
}

TEST_F(AlignFileHeader, ReservedWordsTakeWhatTheArrayHolds)
{
    struct Case {
        const char* reserved;
        std::uint32_t first;
        std::uint32_t second;
    };
    const Case cases[] = {{"21", 21, 0}, {"", 0, 0}, {"21,22,23", 21, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Reserved \"") + c.reserved + "\"");
        const std::shared_ptr<EkmAlignFile> align = Serving(With(FullHeader(), "Reserved", c.reserved));
        ASSERT_NE(align, nullptr);
        EkMTPrintJobProperty got;
        std::memset(&got, 0xAB, sizeof got);
        EXPECT_TRUE(align->GetPrnHead(&got));
        EkMTPrintJobProperty want = Expected(12);
        want.Reserved[0] = c.first;
        want.Reserved[1] = c.second;
        ExpectHeader(got, want);
    }
}

TEST_F(AlignFileHeader, ARefusedCallLeavesTheRecordAlone)
{
    const std::shared_ptr<EkmAlignFile> align = Serving(With(FullHeader(), "refuse", "1"));
    ASSERT_NE(align, nullptr);
    EkMTPrintJobProperty got;
    std::memset(&got, 0xAB, sizeof got);
    EkMTPrintJobProperty before = got;
    EXPECT_FALSE(align->GetPrnHead(&got));
    EXPECT_EQ(std::memcmp(&got, &before, sizeof got), 0);
}

} // namespace
