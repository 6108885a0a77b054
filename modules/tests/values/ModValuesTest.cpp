// Text forms of the exported value classes, as a module client reads and
// writes them: EkModParam's type codes and EkModBufferHelper's hex text.
#include "EkModBufferHelper.h"
#include "EkModParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// One row of the ToString table: a value with the text and the type code it must give. `what` goes
// into the failure message, since several rows share a code or an empty text.
struct ToTextCase {
    const char* what;
    EkModValue value;
    std::string text;
    int code;
};

TEST(EkModParamTest, ToStringGivesTextAndTypeCodeOfEveryAlternative)
{
    // Text and code together don't identify every value: a shared buffer reports 10 like a string
    // and a shared object 0 like an empty value, both with empty text. A string list gives its
    // first entry alone. In the rounding row, 0.5001 of the sixth decimal place rounds away from
    // zero to -0.000001.
    const ToTextCase cases[] = {
        {"empty", EkModValue{}, "", 0},
        {"int", EkModValue{-42}, "-42", 2},
        {"int64", EkModValue{int64_t{-9000000000}}, "-9000000000", 4},
        {"double", EkModValue{1.5}, "1.500000", 6},
        {"double rounds to six decimals", EkModValue{-0.0000005001}, "-0.000001", 6},
        {"bytes", EkModValue{Bytes{0x0a, 0xff, 0x00}}, "0a ff 00", 12},
        {"no bytes", EkModValue{Bytes{}}, "", 12},
        {"bool true", EkModValue{true}, "true", 1},
        {"bool false", EkModValue{false}, "false", 1},
        {"string", EkModValue{std::string("a b")}, "a b", 10},
        {"string list", EkModValue{Strings{"first", "second"}}, "first", 11},
        {"empty string list", EkModValue{Strings{}}, "", 11},
        {"shared buffer", EkModValue{std::make_shared<Bytes>(Bytes{1, 2})}, "", 10},
        {"shared object", EkModValue{std::shared_ptr<void>(std::make_shared<int>(3))}, "", 0},
    };
    for (const ToTextCase& c : cases) {
        // -1 is the code of no row, so a ToString that left the code unwritten would fail each of
        // them.
        int code = -1;
        EXPECT_EQ(EkModParam::ToString(&code, c.value), c.text) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        // The code pointer is optional: with null the text must stay the same.
        EXPECT_EQ(EkModParam::ToString(nullptr, c.value), c.text) << c.what;
    }
}

struct FromTextCase {
    int code;
    std::string text;
    EkModValue expected;
};

TEST(EkModParamTest, FromStringReadsTheTextAsTheCodesAlternative)
{
    // Numeric codes read the leading number and drop the rest, so "2.5e1z" gives 25.0, and text
    // with no leading number gives zero. Strings keep their outer spaces, and code 11 doesn't
    // split at the comma: "one, two" becomes a list of one entry.
    const FromTextCase cases[] = {
        {1, "", false},
        {1, "0", false},
        {1, "0true", false},
        {1, "1", true},
        {1, "1abc", true},
        {1, "true", true},
        {1, "  true", true},
        {1, "false", false},
        {1, "yes", false},
        {1, "TRUE", false},
        {2, "12abc", 12},
        {2, "-7", -7},
        {2, "x1", 0},
        {3, "7", 7},    // codes without an alternative of their own read an int
        {0, "15", 15},
        {99, " 8", 8},
        {4, "-9000000000x", int64_t{-9000000000}},
        {4, "", int64_t{0}},
        {6, "2.5e1z", 25.0},
        {6, "abc", 0.0},
        {10, " a b ", std::string(" a b ")},
        {11, "one, two", Strings{"one, two"}},
        {12, "0a ff", Bytes{0x0a, 0xff}},
        {12, "", Bytes{}},
    };
    for (const FromTextCase& c : cases) {
        const EkModValue v = EkModParam::FromString(c.code, c.text);
        // Equality covers the held alternative as well as the value: code 4 with empty text must
        // give an int64_t 0, and an int 0 would fail.
        EXPECT_EQ(v, c.expected) << "code " << c.code << " text '" << c.text << "'";
    }
}

TEST(EkModParamTest, TextFormGivesTheValueBackExceptDoublesBeyondSixDecimals)
{
    // The string list has a single entry because ToString writes just the first one; a second
    // would be lost on the way back. 1 << 40 doesn't fit a 32-bit int, so it shows that code 4
    // keeps the full width.
    const EkModValue values[] = {
        EkModValue{-2147483647 - 1},      EkModValue{int64_t{1} << 40},
        EkModValue{true},                 EkModValue{false},
        EkModValue{std::string("x y")},   EkModValue{Bytes{0, 1, 0x7f, 0x80, 0xff}},
        EkModValue{Strings{"only"}},
    };
    for (const EkModValue& v : values) {
        int code = 0;
        const std::string text = EkModParam::ToString(&code, v);
        EXPECT_EQ(EkModParam::FromString(code, text), v) << text;
    }

    int code = 0;
    const std::string text = EkModParam::ToString(&code, EkModValue{1.23456789});
    // The text is "1.234568", and reading it gives the same double as the literal, so an exact
    // comparison holds.
    EXPECT_EQ(std::get<double>(EkModParam::FromString(code, text)), 1.234568);
}

TEST(EkModParamTest, OnlyTheByteArrayCodeIsAnArray)
{
    // 11 and 13 enclose the byte array's code and -12 is its negative, so a range test or a
    // dropped sign would show here.
    for (int code : {0, 1, 2, 4, 6, 10, 11, 13, -12})
        EXPECT_FALSE(EkModParam::IsArray(code)) << code;
    EXPECT_TRUE(EkModParam::IsArray(12));
}

TEST(EkModParamTest, CopiesCarryNameValueAndObservers)
{
    EkModParam p(std::string("speed"), EkModValue{5});
    p.observers[7] = [](const EkModParam&) {};
    EkModParam copy(p);
    EXPECT_EQ(copy.name, "speed");
    EXPECT_EQ(copy.value, EkModValue{5});
    EXPECT_EQ(copy.observers.count(7), 1u);

    EkModParam assigned;
    assigned = p;
    // Self-assignment must keep the contents: an operator that cleared its target before copying
    // would lose the name and the observer checked below.
    assigned = assigned;
    EXPECT_EQ(assigned.name, "speed");
    EXPECT_EQ(assigned.observers.size(), 1u);
}

struct HexCase {
    std::string text;
    Bytes bytes;
};

TEST(EkModBufferHelperTest, HexTextIsReadTwoCharactersAtATimeAfterDroppingSpaces)
{
    // Pairs form after the spaces are gone, so " 0 a  f F " is read as "0a" and "fF". A tab stays
    // and shifts the pairing: "0a\tff" splits into "0a", "\tf" and "f", giving 0x0a, 0x00 and
    // 0x0f.
    const HexCase cases[] = {
        {"0a ff 00", {0x0a, 0xff, 0x00}},
        {"0AFF00", {0x0a, 0xff, 0x00}},
        {" 0 a  f F ", {0x0a, 0xff}},
        {"", {}},
        {"   ", {}},
        {"abc", {0xab, 0x0c}},   // an odd last character stands alone
        {"zz12", {0x00, 0x12}},  // no leading digit: 0
        {"5z", {0x05}},          // no second digit: the first digit's value
        {"+5", {0x00}},
        {"0x", {0x00}},
        {"0a\tff", {0x0a, 0x00, 0x0f}},  // only 0x20 counts as a space
    };
    for (const HexCase& c : cases)
        EXPECT_EQ(EkModBufferHelper::HexToBytes(c.text), c.bytes) << "'" << c.text << "'";
}

TEST(EkModBufferHelperTest, BytesBecomeLowerCaseDigitPairsWithOneSpaceBetween)
{
    EXPECT_EQ(EkModBufferHelper::BytesToHex(Bytes{0x0a, 0xff, 0x00}), "0a ff 00");
    EXPECT_EQ(EkModBufferHelper::BytesToHex(Bytes{0x5}), "05");
    EXPECT_EQ(EkModBufferHelper::BytesToHex(Bytes{}), "");
    // A null pointer gives empty text even with a length of 4.
    EXPECT_EQ(EkModBufferHelper::BytesToHex(nullptr, 4), "");

    Bytes all(256);
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    const std::string text = EkModBufferHelper::BytesToHex(all.data(), all.size());
    // 256 pairs of digits and 255 separators make 512 + 255 = 767 characters, with no space after
    // the last pair.
    EXPECT_EQ(text.size(), 256u * 3 - 1);
    EXPECT_EQ(text.substr(text.size() - 5), "fe ff");
    EXPECT_EQ(EkModBufferHelper::HexToBytes(text), all);
}

} // namespace
