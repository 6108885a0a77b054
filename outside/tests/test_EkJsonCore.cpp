/*
 * Checks the JSON core through its public calls: numbers, real formatting, parse failures, white
 * space, nesting, escapes, both print layouts and edits of the item tree. Text goes through
 * ParseText into an ItemPtr, which holds one reference to the tree, and is usually compared again
 * as the string that Compact or Formatted makes of it. Number and failure cases are tables fed to
 * parameterised tests, so a new case is a new row. The real formatter is also called directly and
 * measured against snprintf.
 */
#include "cjson/EkJsonCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace {

// Gives up one reference rather than destroying the item outright: an item that someone else has
// retained outlives its ItemPtr.
struct ItemDeleter {
    void operator()(ekjson::Item* item) const { ekjson::Release(item); }
};
using ItemPtr = std::unique_ptr<ekjson::Item, ItemDeleter>;

// Fills `rest` only when parsing fails; after a success it keeps what the caller put there. The
// remainder is copied because `stop` points into `text`, which is often a temporary that dies with
// the calling statement.
ItemPtr ParseText(const std::string& text, std::string* rest = nullptr)
{
    const char* stop = nullptr;
    ItemPtr item(ekjson::Parse(text.c_str(), &stop));
    if (!item && rest)
        *rest = stop;
    return item;
}

std::string Compact(const ekjson::Item& item)
{
    std::string out;
    ekjson::PrintCompact(item, out);
    return out;
}

std::string Formatted(const ekjson::Item& item)
{
    std::string out;
    ekjson::PrintFormatted(item, out);
    return out;
}

// ------------------------------------------------------------- numbers

struct NumberCase {
    const char* text;
    // Integer or real as the parser should classify it, which depends on the spelling as well as
    // the value: "1e0" is an integer, "1.0" a real.
    ekjson::Kind kind;
    int sign;          // integers only
    // Negative values are held in two's complement, so -7 is 2^64 - 7 here and `sign` tells how to
    // read it.
    uint64_t bits;     // integers only
    const char* printed;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its number text
// instead of dumping the struct's bytes.
void PrintTo(const NumberCase& c, std::ostream* os)
{
    *os << c.text;
}

class ParsedNumber : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ParsedNumber, KindSignAndTextFollowTheDigits)
{
    const NumberCase& c = GetParam();
    ItemPtr item = ParseText(c.text);
    ASSERT_TRUE(item) << c.text;
    EXPECT_EQ(item->kind, c.kind);
    // Rows of kind kReal carry 0 for sign and bits as mere fillers, so those two are compared for
    // integers only.
    if (c.kind == ekjson::kInt) {
        EXPECT_EQ(item->sign, c.sign);
        EXPECT_EQ(item->bits, c.bits);
        // The bits of a negative number must pass through int64_t first: converted directly, those
        // of -7 would become about 1.8e19.
        double expected = c.sign < 0 ? static_cast<double>(static_cast<int64_t>(c.bits))
                                     : static_cast<double>(c.bits);
        EXPECT_EQ(item->real, expected);
    }
    EXPECT_EQ(Compact(*item), c.printed);
}

// The rows sit on the edges of each rule. "-0" keeps sign -1 yet prints "0"; a zero exponent
// leaves an integer, while "1e2" becomes a real. One step past either end of the 64-bit range
// turns into a real, so -9223372036854775809 prints as its nearest double, ending in 808. "1e400"
// is too large for a double and prints null; "-1e-400" shrinks to zero but keeps its minus.
INSTANTIATE_TEST_SUITE_P(
    Limits, ParsedNumber,
    ::testing::Values(
        NumberCase{"12", ekjson::kInt, 1, 12, "12"},
        NumberCase{"-7", ekjson::kInt, -1, static_cast<uint64_t>(-7), "-7"},
        NumberCase{"-0", ekjson::kInt, -1, 0, "0"},
        NumberCase{"1e0", ekjson::kInt, 1, 1, "1"},
        NumberCase{"5E+00", ekjson::kInt, 1, 5, "5"},
        NumberCase{"-3e-0", ekjson::kInt, -1, static_cast<uint64_t>(-3), "-3"},
        NumberCase{"2147483647", ekjson::kInt, 1, 2147483647u, "2147483647"},
        NumberCase{"-2147483648", ekjson::kInt, -1, static_cast<uint64_t>(INT64_C(-2147483648)), "-2147483648"},
        NumberCase{"4294967295", ekjson::kInt, 1, 4294967295u, "4294967295"},
        NumberCase{"4294967296", ekjson::kInt, 1, 4294967296u, "4294967296"},
        NumberCase{"-4294967296", ekjson::kInt, -1, static_cast<uint64_t>(INT64_C(-4294967296)), "-4294967296"},
        NumberCase{"9223372036854775807", ekjson::kInt, 1, UINT64_C(9223372036854775807), "9223372036854775807"},
        NumberCase{"-9223372036854775808", ekjson::kInt, -1, UINT64_C(9223372036854775808), "-9223372036854775808"},
        NumberCase{"18446744073709551615", ekjson::kInt, 1, UINT64_MAX, "18446744073709551615"},
        // Past the integer range the value is kept as a real.
        NumberCase{"18446744073709551616", ekjson::kReal, 0, 0, "18446744073709551616.000000000000000"},
        NumberCase{"-9223372036854775809", ekjson::kReal, 0, 0, "-9223372036854775808.000000000000000"},
        NumberCase{"1.0", ekjson::kReal, 0, 0, "1.000000000000000"},
        NumberCase{"2.5", ekjson::kReal, 0, 0, "2.500000000000000"},
        NumberCase{"1e2", ekjson::kReal, 0, 0, "100.000000000000000"},
        NumberCase{"-1.5E-3", ekjson::kReal, 0, 0, "-0.001500000000000"},
        NumberCase{"0.1", ekjson::kReal, 0, 0, "0.100000000000000"},
        NumberCase{"1e400", ekjson::kReal, 0, 0, "null"},
        NumberCase{"-1e-400", ekjson::kReal, 0, 0, "-0.000000000000000"}));

TEST(EkJsonCoreReal, FifteenDecimalsMatchPrintfExactly)
{
    // Includes exact ties (k / 2^n), tiny and huge magnitudes.
    std::mt19937_64 rng(20240613);
    // Room for the longest finite result: a sign, 309 integer digits, the point and 15 decimals
    // make 326 characters, plus the terminating NUL.
    char expected[512];
    // Carries into the integer part, signed zeros, denormals, both sides of 2^63.
    for (double value : {0.9999999999999999, 9.9999999999999995, -0.0, -1e-20, 5e-324, 0.5e-15, 1.5e-15,
                         2.5e-15, 9223372036854774784.0, 9223372036854775808.0, 1e19, 123456789.987654321}) {
        std::snprintf(expected, sizeof expected, "%.15f", value);
        std::string out;
        ekjson::AppendReal(value, out);
        EXPECT_EQ(out, expected);
    }
    // Rounds rotate through three families of values: arbitrary bit patterns, binary fractions and
    // ordinary decimals. The fixed seed repeats the same sequence on each run, so the index
    // printed on a failure leads back to its value.
    for (int i = 0; i < 200000; ++i) {
        double value;
        if (i % 3 == 0) {
            uint64_t raw = rng();
            std::memcpy(&value, &raw, sizeof value);
            // Random bits can spell an infinity or NaN, for which snprintf and AppendReal write
            // different words; the comparison holds for finite values only.
            if (!std::isfinite(value))
                continue;
        } else if (i % 3 == 1) {
            // An odd number from 1 to 4095 divided by 2^0 to 2^59. With 2^16 as divisor the value
            // has exactly 16 decimals ending in 5, a true tie: 1/65536 = 0.0000152587890625 must
            // round to the even neighbour, 0.000015258789062.
            value = std::ldexp(static_cast<double>(rng() % 4096 | 1), -static_cast<int>(rng() % 60));
        } else {
            // Both signs, with magnitudes up to about 9.2e12 and a fractional part.
            value = static_cast<double>(static_cast<int64_t>(rng())) / 1e6;
        }
        std::snprintf(expected, sizeof expected, "%.15f", value);
        std::string out;
        ekjson::AppendReal(value, out);
        ASSERT_EQ(out, expected) << "bits of value " << i;
    }
}

TEST(EkJsonCoreReal, HugeAndNonFiniteValuesStayBounded)
{
    std::string out;
    ekjson::AppendReal(std::numeric_limits<double>::max(), out);
    // The largest double is about 1.8e308, hence 309 integer digits, then the point and 15
    // decimals; the negative one below adds its sign.
    EXPECT_EQ(out.size(), 309u + 1 + 15);
    EXPECT_EQ(out.substr(0, 6), "179769");
    out.clear();
    ekjson::AppendReal(-std::numeric_limits<double>::max(), out);
    EXPECT_EQ(out.size(), 1 + 309u + 1 + 15);

    for (double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN()}) {
        out.clear();
        ekjson::AppendReal(value, out);
        EXPECT_EQ(out, "null");
    }
}

TEST(EkJsonCoreReal, PrintedRealsParseBackToTheSameDouble)
{
    // The last literal is 2^53 + 1, which no double can hold, so the value under test is already
    // 9007199254740992.
    for (double value : {1e300, -123456.789, 0.5, 3.0, 1e-5, 9007199254740993.0}) {
        std::string text;
        ekjson::AppendReal(value, text);
        ItemPtr item = ParseText(text);
        ASSERT_TRUE(item);
        // The printed decimals keep the kind: 3.0 is written "3.000000000000000" and so does not
        // come back as an integer.
        EXPECT_EQ(item->kind, ekjson::kReal);
        // Fifteen decimals lose digits below 1e-15, nothing else.
        EXPECT_NEAR(item->real, value, 1e-15) << text;
    }
}

// ------------------------------------------------------------- parsing

struct BadText {
    const char* why;
    const char* text;
    const char* rest;  // text from where reading stopped
};

void PrintTo(const BadText& c, std::ostream* os)
{
    *os << c.why;
}

class MalformedText : public ::testing::TestWithParam<BadText> {};

TEST_P(MalformedText, FailsAndTellsWhereReadingStopped)
{
    const BadText& c = GetParam();
    // A marker no row expects. Several rows expect an empty rest, so starting from an empty string
    // would hide a parse that wrongly succeeded and left `rest` alone.
    std::string rest = "<unset>";
    ItemPtr item = ParseText(c.text, &rest);
    EXPECT_FALSE(item) << c.why;
    EXPECT_EQ(rest, c.rest) << c.why;
}

// The expected rests fix where the parser points. An unterminated string is reported at its
// opening quote, a bad escape at its backslash, and a broken surrogate pair at the first escape of
// the pair. A wrong or missing token is reported where it was expected, after white space is
// skipped, and input that simply ends gives an empty rest.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedText,
    ::testing::Values(
        BadText{"empty", "", ""},
        BadText{"only white space", " \t\r\n", ""},
        BadText{"bare word", "nul", "nul"},
        BadText{"missing value", "{\"a\":}", "}"},
        BadText{"missing colon", "{\"a\" 1}", "1}"},
        BadText{"unquoted name", "{a:1}", "a:1}"},
        BadText{"trailing comma in object", "{\"a\":1,}", "}"},
        BadText{"trailing comma in array", "[1,2,]", "]"},
        BadText{"unclosed array", "[1,2", ""},
        BadText{"unclosed object", "{\"a\":[1]", ""},
        BadText{"wrong closer", "[1}", "}"},
        BadText{"unterminated string", "[\"abc", "\"abc"},
        BadText{"bad escape", "\"a\\qb\"", "\\qb\""},
        BadText{"short unicode escape", "\"\\u12\"", "\\u12\""},
        BadText{"lone low surrogate", "\"\\udc00\"", "\\udc00\""},
        BadText{"high surrogate alone", "\"\\ud800x\"", "\\ud800x\""},
        BadText{"high surrogate before an escape that is not its low half", "\"\\ud800\\u0041\"",
                "\\ud800\\u0041\""},
        BadText{"high surrogate before another high one", "\"\\ud800\\ud800\"", "\\ud800\\ud800\""},
        BadText{"high surrogate before an escaped newline", "\"\\ud800\\n\"", "\\ud800\\n\""},
        BadText{"minus without digits", "-x", "x"},
        BadText{"point without digits", "1.e5", "e5"},
        BadText{"exponent without digits", "1e+", ""}));

TEST(EkJsonCoreParse, BytesOneToThirtyTwoAreWhiteSpaceEverywhere)
{
    // The literal is split before "1" and "2" because a hex escape swallows every hex digit after
    // it: "\x20" followed directly by 1 would be read as one longer escape.
    std::string text = "\x01\x1f{\x0b\"a\"\x0c:\x02[\x20" "1\x1f,\x10" "2\x05]\x1e}";
    ItemPtr item = ParseText(text);
    ASSERT_TRUE(item);
    EXPECT_EQ(Compact(*item), "{\"a\":[1,2]}");
}

TEST(EkJsonCoreParse, TextAfterTheValueIsNotLookedAt)
{
    ItemPtr item = ParseText("{\"a\":1} trailing [garbage");
    ASSERT_TRUE(item);
    EXPECT_EQ(Compact(*item), "{\"a\":1}");
    item = ParseText("7x");
    // A number ends at the first character that cannot continue it, so the "x" is left unread and
    // is no error.
    ASSERT_TRUE(item);
    EXPECT_EQ(Compact(*item), "7");
}

TEST(EkJsonCoreParse, DeepNestingFailsCleanlyAtTheLimit)
{
    std::string ok(ekjson::kMaxParseDepth, '[');
    ok += std::string(ekjson::kMaxParseDepth, ']');
    ItemPtr item = ParseText(ok);
    ASSERT_TRUE(item);
    // Printing and releasing a tree this deep must not recurse either.
    EXPECT_EQ(Compact(*item), ok);

    std::string deep(ekjson::kMaxParseDepth * 20, '[');
    std::string rest;
    EXPECT_FALSE(ParseText(deep, &rest));
    // Reading stops at the first bracket beyond the limit: with a limit of D, 20 × D brackets
    // leave 19 × D unread.
    EXPECT_EQ(rest.size(), deep.size() - ekjson::kMaxParseDepth);
}

TEST(EkJsonCoreParse, StringEscapesDecodeToUtf8)
{
    // The raw literal hands the backslashes to the parser untouched. The last two escapes are one
    // surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
    ItemPtr item = ParseText(R"("q\" b\\ s\/ \b\f\n\r\t \u00e9 \u4e2d \ud83d\ude00")");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->str, "q\" b\\ s/ \b\f\n\r\t \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80");
}

// ------------------------------------------------------------- printing

TEST(EkJsonCorePrint, StringsEscapeOnlyWhatTheTextFormNames)
{
    ItemPtr item(ekjson::NewString(std::string("a\"b\\c/\b\f\n\r\t\x01\x1f\x7f\xE4\xB8\xAD") + '\0'));
    EXPECT_EQ(Compact(*item), "\"a\\\"b\\\\c/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xE4\xB8\xAD\\u0000\"");
}

TEST(EkJsonCorePrint, FormattedLayoutUsesTabsAndOneLineArrays)
{
    ItemPtr item = ParseText(R"({"a":{},"b":[1,2],"c":{"d":[{"e":null},[]],"f":"x"},"g":[]})");
    ASSERT_TRUE(item);
    // An array stays on one line but still counts as a level of indentation: "d" stands at two
    // tabs, the object inside its array closes at three and has its member at four. An empty
    // object keeps its line break, an empty array does not.
    EXPECT_EQ(Formatted(*item),
              "{\n"
              "\t\"a\":\t{\n"
              "\t},\n"
              "\t\"b\":\t[1, 2],\n"
              "\t\"c\":\t{\n"
              "\t\t\"d\":\t[{\n"
              "\t\t\t\t\"e\":\tnull\n"
              "\t\t\t}, []],\n"
              "\t\t\"f\":\t\"x\"\n"
              "\t},\n"
              "\t\"g\":\t[]\n"
              "}");
    EXPECT_EQ(Compact(*item), R"({"a":{},"b":[1,2],"c":{"d":[{"e":null},[]],"f":"x"},"g":[]})");
}

TEST(EkJsonCorePrint, EmptyRootObjectAndScalars)
{
    ItemPtr object(ekjson::NewItem(ekjson::kObject));
    EXPECT_EQ(Formatted(*object), "{\n}");
    EXPECT_EQ(Compact(*object), "{}");
    ItemPtr t(ekjson::NewBool(true));
    EXPECT_EQ(Formatted(*t), "true");
}

// ------------------------------------------------------------- tree

TEST(EkJsonCoreTree, MembersMatchIgnoringAsciiCaseFirstMatchWins)
{
    ItemPtr item = ParseText(R"({"Speed":1,"speed":2,"\u00c9t\u00e9":3})");
    ASSERT_TRUE(item);
    EXPECT_EQ(ekjson::FindMember(*item, "SPEED"), 0u);
    // Only ASCII letters fold: an accented capital is a different byte sequence.
    EXPECT_EQ(ekjson::FindMember(*item, "\xC3\xA9t\xC3\xA9"), ekjson::npos);

    // The replacement keeps the position of the first match but takes the spelling passed in the
    // call, so "Speed" becomes "sPeEd" while the second "speed" stays.
    ASSERT_TRUE(ekjson::ReplaceMember(*item, "sPeEd", ekjson::NewBool(false)));
    EXPECT_EQ(Compact(*item), R"({"sPeEd":false,"speed":2,"Été":3})");
    ASSERT_TRUE(ekjson::RemoveMember(*item, "SPEED"));
    EXPECT_EQ(Compact(*item), R"({"speed":2,"Été":3})");
    EXPECT_FALSE(ekjson::RemoveMember(*item, "missing"));

    // A failed replacement does not take over the item, so an owner outside the call must release
    // it. After a successful one the object owns the item, and an ItemPtr still holding it would
    // release it a second time.
    ItemPtr spare(ekjson::NewBool(true));
    EXPECT_FALSE(ekjson::ReplaceMember(*item, "missing", spare.get()));
}

TEST(EkJsonCoreTree, ArrayEditsAndSharedItemsOutliveRemoval)
{
    ItemPtr array(ekjson::NewItem(ekjson::kArray));
    ekjson::ArrayAppend(*array, ekjson::NewSignedInt(-1));
    ekjson::ArrayAppend(*array, ekjson::NewUnsignedInt(UINT64_MAX));
    ekjson::ArrayInsertHead(*array, ekjson::NewString("head"));
    EXPECT_EQ(Compact(*array), "[\"head\",-1,18446744073709551615]");

    // A second holder keeps a removed item alive.
    ekjson::Item* held = ekjson::ArrayAt(*array, 1);
    // ArrayAt lends its pointer without adding a reference, so the item must be retained before
    // ArrayRemove drops the array's own; the Release further down pairs with this call.
    ekjson::Retain(held);
    EXPECT_TRUE(ekjson::ArrayRemove(*array, 1));
    EXPECT_EQ(Compact(*held), "-1");
    ekjson::Release(held);

    // After the removal the largest unsigned value has moved down to index 1 and is what gets
    // replaced. Two elements remain, so index 2 is just past the end: removal refuses it and
    // ArrayAt answers null.
    EXPECT_TRUE(ekjson::ArrayReplace(*array, 1, ekjson::NewReal(0.25)));
    EXPECT_FALSE(ekjson::ArrayRemove(*array, 2));
    EXPECT_EQ(ekjson::ArrayAt(*array, 2), nullptr);
    EXPECT_EQ(Compact(*array), "[\"head\",0.250000000000000]");
}

}  // namespace
