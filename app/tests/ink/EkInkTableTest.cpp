/*
 * Checks the ink lookups against each other: code to name, code to letter, name to code, the list
 * of slot names and the map of colours. Chosen rows pin exact values, then loops over the whole
 * name map and all 256 codes check that the tables agree. A code without a name gives an empty
 * string and a zero letter, and an unknown name gives 255.
 */
#include "EkInkColor.h"
#include "EkInkTable.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct InkRow {
    uint8_t code;
    const char* name; // empty: the code has no name
    char letter;
};

// Every named code plus the gaps on either side of each block.
const InkRow kRows[] = {
    {0, "Y", 'Y'},   {4, "Lc", 'c'},  {6, "Lk", 'k'},  {7, "LLk", 'k'}, {8, "W", 'W'},
    {14, "N", '*'},  {15, "", '\0'},  {23, "", '\0'},  {24, "S1", '1'}, {26, "S3", '3'},
    {27, "S4", '4'}, {28, "", '\0'},  {47, "", '\0'},  {48, "Y2", 'Y'}, {49, "M2", 'M'},
    {50, "C2", 'C'}, {51, "K2", 'K'}, {52, "", '\0'},  {255, "", '\0'},
};

TEST(InkTables, CodeNameAndLetterAgree)
{
    for (const InkRow& row : kRows) {
        SCOPED_TRACE(int(row.code));
        EXPECT_EQ(GetInkName(row.code), row.name);
        EXPECT_EQ(GetInkLetter(row.code), row.letter);
        // Nameless rows skip the way back: an empty name gives 255, which is not the code of a row
        // such as 15.
        if (*row.name) {
            EXPECT_EQ(GetInkIdByName(row.name), row.code);
        }
    }
}

TEST(InkTables, EveryNameMapsBackToItsCode)
{
    // 15 slot codes from 0, four codes from 24 and four from 48 make 23.
    ASSERT_EQ(InkNameToId.size(), 23u);
    for (const auto& entry : InkNameToId)
        EXPECT_EQ(GetInkName(entry.second), entry.first);
    // The counter is an int because a uint8_t wraps from 255 to 0 and would never reach 256.
    for (int code = 0; code < 256; ++code) {
        const std::string name = GetInkName(uint8_t(code));
        EXPECT_EQ(name.empty(), GetInkLetter(uint8_t(code)) == '\0') << code;
    }
}

TEST(InkTables, NameLookupIsExact)
{
    EXPECT_EQ(GetInkIdByName("LLk"), 7);
    EXPECT_EQ(GetInkIdByName("S3"), 26);
    EXPECT_EQ(GetInkIdByName("*"), 255); // has a colour, but is no ink
    EXPECT_EQ(GetInkIdByName("lc"), 255);
    EXPECT_EQ(GetInkIdByName("LC"), 255);
    EXPECT_EQ(GetInkIdByName(""), 255);
    EXPECT_EQ(GetInkIdByName("Y "), 255);
}

TEST(InkTables, SlotNamesAreTheFirstFifteenCodes)
{
    const std::vector<std::string> names = GetInkNames();
    ASSERT_EQ(names.size(), 15u);
    EXPECT_EQ(names.front(), "Y");
    EXPECT_EQ(names.back(), "N");
    // A name's place in the list is its ink code, so a reordered list would give wrong codes.
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(GetInkIdByName(names[i]), i) << names[i];
    EXPECT_EQ(std::count(names.begin(), names.end(), "S1"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Y2"), 0);
}

TEST(InkTables, Colours)
{
    struct {
        const char* name;
        int r, g, b;
    } const colours[] = {
        {"Y", 255, 255, 0},    {"M", 255, 0, 255},    {"C", 0, 255, 255},    {"K", 0, 0, 0},
        {"Lc", 128, 255, 255}, {"Lm", 255, 128, 255}, {"Lk", 85, 85, 85},    {"LLk", 170, 170, 170},
        {"W", 255, 255, 255},  {"B", 0, 0, 255},      {"G", 0, 255, 0},      {"R", 255, 0, 0},
        {"*", 255, 255, 255},
    };
    // With the size fixed at the 13 rows above, finding each row also proves that the map holds no
    // further colour.
    ASSERT_EQ(InkNameToColor.size(), 13u);
    for (const auto& c : colours) {
        auto it = InkNameToColor.find(c.name);
        ASSERT_NE(it, InkNameToColor.end()) << c.name;
        EXPECT_EQ(it->second, QColor(c.r, c.g, c.b)) << c.name;
        EXPECT_EQ(it->second.alpha(), 255) << c.name;
    }
    for (const char* none : {"V", "O", "N", "S1", "Y2", "K2"})
        EXPECT_EQ(InkNameToColor.count(none), 0u) << none;
}

} // namespace
