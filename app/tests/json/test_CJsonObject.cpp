// Documents as a whole: numbers and their text, parsing, typed reads, writer
// failures and copies.
#include "CJsonObject.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

using neb::CJsonObject;

namespace {

// A failed parse reports this prefix followed by the input from the point where parsing stopped,
// so "[oops" is reported as the prefix plus "oops". When nothing is left at that point, the report
// is the prefix alone. Tests compare whole error texts, so the spelling here has to match the
// library's letter for letter.
const std::string kParseError = "prase json string error at ";

// ------------------------------------------------------ number writers

// One value written by every writer form; each must give the same text.
struct WrittenValue {
    // Doubles as the generated test's name suffix, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<bool(CJsonObject&, const std::string&)> addKey;
    std::function<bool(CJsonObject&)> addElement;
    std::function<bool(CJsonObject&)> addFirst;
    std::function<bool(CJsonObject&, const std::string&)> replaceKey;
    std::function<bool(CJsonObject&, uint32_t)> replaceElement;
    // The value as it must appear inside a document, including quotes and escapes for strings.
    std::string text;
};

// T is deduced from the argument and captured by copy, so each writer call resolves to the
// overload for exactly that type. A string literal decays to const char* here, which makes the
// "literal" row test a different argument type from the std::string row.
template <typename T>
WrittenValue Written(const char* name, T value, const char* text)
{
    // The initialisers follow the declaration order of the members. addKey and replaceKey have the
    // same type, as do addElement and addFirst, so swapping two of them would still compile.
    return {name,
            [value](CJsonObject& o, const std::string& k) { return o.Add(k, value); },
            [value](CJsonObject& o) { return o.Add(value); },
            [value](CJsonObject& o) { return o.AddAsFirst(value); },
            [value](CJsonObject& o, const std::string& k) { return o.Replace(k, value); },
            [value](CJsonObject& o, uint32_t i) { return o.Replace(i, value); },
            text};
}

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages
// instead of the object's raw bytes.
void PrintTo(const WrittenValue& c, std::ostream* os)
{
    *os << c.name;
}

class NumberText : public ::testing::TestWithParam<WrittenValue> {};

// Writes one value through all five writers, each into its own document, and compares whole texts
// so that a change to a neighbouring item would show too.
TEST_P(NumberText, EveryWriterKeepsTheSignInText)
{
    const WrittenValue& c = GetParam();
    const std::string& t = c.text;

    // A document with no root becomes an object on its first keyed add, and below, an array on its
    // first element add.
    CJsonObject object;
    ASSERT_TRUE(c.addKey(object, "v"));
    EXPECT_EQ(object.ToString(), "{\"v\":" + t + "}");

    CJsonObject array;
    ASSERT_TRUE(c.addElement(array));
    EXPECT_EQ(array.ToString(), "[" + t + "]");

    // The 0 already present shows that the new element goes in front of it.
    CJsonObject first("[0]");
    ASSERT_TRUE(c.addFirst(first));
    EXPECT_EQ(first.ToString(), "[" + t + ",0]");

    // The stored key is "V" and the call names "v": the lookup ignores case, and the replaced
    // member takes the caller's spelling. It also keeps its place before "w", and its kind changes
    // from null to the written one.
    CJsonObject replacedKey("{\"V\":null,\"w\":1}");
    ASSERT_TRUE(c.replaceKey(replacedKey, "v"));
    EXPECT_EQ(replacedKey.ToString(), "{\"v\":" + t + ",\"w\":1}");

    CJsonObject replacedElement("[null,1]");
    ASSERT_TRUE(c.replaceElement(replacedElement, 0));
    EXPECT_EQ(replacedElement.ToString(), "[" + t + ",1]");

    // A copy goes through this text and keeps the digits.
    CJsonObject copy(object);
    EXPECT_EQ(copy.ToString(), object.ToString());
}

// The integer rows sit at the limits of their types, where a wrong signedness or width would
// change the text: int64_t -1 written as unsigned would read 18446744073709551615. Reals are
// printed with fifteen decimals; 1.5 and 2.5 are exact in binary, so only zeros follow.
INSTANTIATE_TEST_SUITE_P(
    Limits, NumberText,
    ::testing::Values(
        Written("int32_minus5", int32_t{-5}, "-5"),
        Written("int32_min", std::numeric_limits<int32_t>::min(), "-2147483648"),
        Written("int32_max", std::numeric_limits<int32_t>::max(), "2147483647"),
        Written("uint32_max", std::numeric_limits<uint32_t>::max(), "4294967295"),
        Written("int64_minus1", int64_t{-1}, "-1"),
        Written("int64_min", std::numeric_limits<int64_t>::min(), "-9223372036854775808"),
        Written("int64_max", std::numeric_limits<int64_t>::max(), "9223372036854775807"),
        Written("uint64_max", std::numeric_limits<uint64_t>::max(), "18446744073709551615"),
        Written("longlong_minus2", -2LL, "-2"),
        Written("ulonglong_max", ~0ULL, "18446744073709551615"),
        Written("float", 1.5f, "1.500000000000000"),
        Written("double", 2.5, "2.500000000000000"),
        Written("string", std::string("a\"b"), "\"a\\\"b\""),
        Written("literal", "lit", "\"lit\"")),
    [](const ::testing::TestParamInfo<WrittenValue>& info) { return std::string(info.param.name); });

// Stores a negative 32-bit value and reads it back as a double, as text and as an integer. Had the
// sign been lost on the way in, the double would be 4294967291 rather than -5.
TEST(CJsonObjectNumbers, SignedMinusFiveReadsBackEverywhere)
{
    CJsonObject doc;
    ASSERT_TRUE(doc.Add("k", int32_t{-5}));
    double d = 0;
    ASSERT_TRUE(doc.Get("k", d));
    EXPECT_EQ(d, -5.0);
    EXPECT_EQ(doc("k"), "-5");
    EXPECT_EQ(doc.ToString(), "{\"k\":-5}");
    int32_t i = 0;
    ASSERT_TRUE(doc.Get("k", i));
    EXPECT_EQ(i, -5);
}

// With two bools, the second is the value written. The steps give [true], then [true,false], then
// [true,true,false] after the insert in front, and replacing index 2 makes the last element true.
TEST(CJsonObjectNumbers, BoolArrayFormIgnoresItsFirstArgument)
{
    CJsonObject array;
    ASSERT_TRUE(array.Add(false, true));
    ASSERT_TRUE(array.Add(true, false));
    ASSERT_TRUE(array.AddAsFirst(false, true));
    ASSERT_TRUE(array.Replace(2u, true));
    EXPECT_EQ(array.ToString(), "[true,true,true]");
    CJsonObject object;
    // By the language rules a string literal converts to bool more readily than to std::string, so
    // this call could be taken for the two-bool array form. The expected {"t":true} pins that it
    // is treated as a keyed add.
    ASSERT_TRUE(object.Add("t", true));
    ASSERT_TRUE(object.Add("n", 5));
    EXPECT_EQ(object.ToString(), "{\"t\":true,\"n\":5}");
}

// ------------------------------------------------------ typed reads

const char kReadDoc[] = R"({"i":-5,"u":4294967295,"big":18446744073709551615,)"
                        R"("neg64":-9223372036854775808,"r":2.9,"rn":-2.9,"huge":1e300,"nhuge":-1e300,"fmax":3.4028235e38,)"
                        R"("one":1,"t":true,"f":false,"s":"txt","n":null,"a":[1],"o":{}})";

// One expected read. For a row with ok false the value is not looked at, because the target is
// then compared with the sentinel.
template <typename T>
struct ReadRow {
    const char* key;
    bool ok;
    T value;
};

// Reads each row's key into a target preset to the sentinel. The sentinel should differ from the
// values expected of successful reads, or a read that reports success without writing would go
// unnoticed.
template <typename T>
void CheckReads(const std::vector<ReadRow<T>>& rows, T sentinel)
{
    CJsonObject doc(kReadDoc);
    // A text that fails to parse leaves the document empty, and then every successful row would
    // fail for the wrong reason.
    ASSERT_FALSE(doc.IsEmpty());
    for (const ReadRow<T>& row : rows) {
        T out = sentinel;
        EXPECT_EQ(doc.Get(row.key, out), row.ok) << row.key;
        if (row.ok) {
            EXPECT_EQ(out, row.value) << row.key;
        } else {
            EXPECT_EQ(out, sentinel) << row.key << ": a failed read leaves the target alone";
        }
    }
}

// Keys whose values are not numbers, and one key that is absent from the document. Numeric reads
// refuse them all alike, so true is not read as 1.
const char* const kNonNumbers[] = {"t", "f", "s", "n", "a", "o", "missing"};

// Integers outside the range are cut to their low 32 bits, while reals are clamped. 4294967295 is
// 0xFFFFFFFF and reads as -1, and the low half of -9223372036854775808 is zero and reads as 0. By
// contrast 1e300 gives the largest int32_t, and 2.9 and -2.9 lose their fraction towards zero.
TEST(CJsonObjectGet, Int32TakesLow32BitsAndTruncatesRealsWithSaturation)
{
    std::vector<ReadRow<int32_t>> rows = {
        {"i", true, -5}, {"u", true, -1}, {"big", true, -1}, {"neg64", true, 0},
        {"r", true, 2}, {"rn", true, -2}, {"one", true, 1},
        {"huge", true, std::numeric_limits<int32_t>::max()},
        {"nhuge", true, std::numeric_limits<int32_t>::min()}};
    for (const char* key : kNonNumbers)
        rows.push_back({key, false, 0});
    CheckReads<int32_t>(rows, 77);
}

// A real is first truncated and clamped to a signed 64-bit value, whose low 32 bits are then kept.
// So -2.9 becomes -2 and reads as 4294967294, 1e300 becomes the int64_t maximum with low bits
// 0xFFFFFFFF, and -1e300 becomes the minimum with low bits 0.
TEST(CJsonObjectGet, Uint32GoesThroughSigned64ForReals)
{
    CheckReads<uint32_t>({{"i", true, 4294967291u}, {"u", true, 4294967295u}, {"r", true, 2u},
                          {"rn", true, 4294967294u}, {"huge", true, 0xFFFFFFFFu}, {"nhuge", true, 0u},
                          {"t", false, 0}, {"s", false, 0}},
                         77u);
}

TEST(CJsonObjectGet, SixtyFourBitReadsAreExactAndSaturate)
{
    // The explicit template argument is needed: T cannot be deduced from the braced rows, and the
    // sentinel 77 alone would make it int. The value 18446744073709551615 has all 64 bits set and
    // so reads as -1.
    CheckReads<int64_t>({{"i", true, -5}, {"u", true, 4294967295LL}, {"big", true, -1},
                         {"neg64", true, std::numeric_limits<int64_t>::min()}, {"rn", true, -2},
                         {"huge", true, std::numeric_limits<int64_t>::max()},
                         {"nhuge", true, std::numeric_limits<int64_t>::min()}, {"t", false, 0}},
                        77);
    // Negative integers and negative reals part ways here. The integer -5 keeps its bits and wraps
    // to 0xFFFFFFFFFFFFFFFB, but the real -2.9 is clamped to 0, unlike the 32-bit unsigned read,
    // which wraps it.
    CheckReads<uint64_t>({{"i", true, 0xFFFFFFFFFFFFFFFBull}, {"big", true, ~0ull}, {"r", true, 2u},
                          {"rn", true, 0u}, {"huge", true, ~0ull}, {"nhuge", true, 0u}, {"f", false, 0}},
                         77u);
    // Where int64_t is defined as long, long long is a distinct type and needs its own overloads,
    // so these are read separately.
    CJsonObject doc(kReadDoc);
    long long ll = 0;
    unsigned long long ull = 0;
    ASSERT_TRUE(doc.Get("neg64", ll));
    ASSERT_TRUE(doc.Get("big", ull));
    EXPECT_EQ(ll, std::numeric_limits<long long>::min());
    EXPECT_EQ(ull, ~0ull);
}

TEST(CJsonObjectGet, RealsBoolsAndStringsOnlyFromTheirKinds)
{
    // A double accepts integers as well as reals. The largest uint64_t is not representable as a
    // double, and both the read and the expected literal round to 2 to the power 64.
    CheckReads<double>({{"i", true, -5.0}, {"u", true, 4294967295.0}, {"big", true, 18446744073709551615.0},
                        {"r", true, 2.9}, {"t", false, 0}, {"s", false, 0}, {"n", false, 0}},
                       77.0);
    // Just above the largest float, yet nearer to it than to infinity.
    CheckReads<float>({{"r", true, 2.9f}, {"i", true, -5.0f},
                       {"fmax", true, std::numeric_limits<float>::max()},
                       {"huge", true, std::numeric_limits<float>::infinity()}, {"o", false, 0}},
                      77.0f);
    // The sentinel true equals the expected value for "t", so the "f" row is the one that proves a
    // write takes place. The number 1 is not accepted as a bool.
    CheckReads<bool>({{"t", true, true}, {"f", true, false}, {"one", false, false}, {"s", false, false},
                      {"n", false, false}},
                     true);
    // Get into a string accepts string values only; the text of a number comes from the call
    // operator instead.
    CheckReads<std::string>({{"s", true, "txt"}, {"i", false, ""}, {"t", false, ""}, {"a", false, ""}},
                            "sentinel");
}

// Negative indexes and indexes past the end are refused by reads, and the other index queries give
// neutral answers for a negative index: type 0, not null, and an empty text. The string element at
// index 1 reports type 5.
TEST(CJsonObjectGet, IndexFormsReadElementsAndRefuseNegativeIndexes)
{
    CJsonObject array("[7, \"x\", true, null, 2.5]");
    int32_t i = 0;
    EXPECT_TRUE(array.Get(0, i));
    EXPECT_EQ(i, 7);
    EXPECT_FALSE(array.Get(-1, i));
    EXPECT_FALSE(array.Get(5, i));
    EXPECT_EQ(array.GetValueType(1), 5);
    EXPECT_EQ(array.GetValueType(-1), 0);
    EXPECT_TRUE(array.IsNull(3));
    EXPECT_FALSE(array.IsNull(-3));
    // The call operator prints 2.5 with six decimals, whereas ToString prints fifteen.
    EXPECT_EQ(array(4), "2.500000");
    EXPECT_EQ(array(-1), "");
    EXPECT_EQ(array.GetArraySize(), 5);

    // An index is not matched against member names: the key "0" is not found by index 0, and an
    // object reports an array size of 0.
    CJsonObject object("{\"0\":1}");
    EXPECT_FALSE(object.Get(0, i));
    EXPECT_EQ(object.GetArraySize(), 0);
}

// Get into a document drops the target's old content and gives it a tree of its own, so the
// Replace on sub must leave doc unchanged.
TEST(CJsonObjectGet, DocumentReadIsAnIndependentCopy)
{
    CJsonObject doc(R"({"sub":{"x":[1,2]},"n":3})");
    CJsonObject sub("[\"old content\"]");
    ASSERT_TRUE(doc.Get("sub", sub));
    EXPECT_EQ(sub.ToString(), R"({"x":[1,2]})");
    ASSERT_TRUE(sub.Replace("x", 9));
    EXPECT_EQ(doc.ToString(), R"({"sub":{"x":[1,2]},"n":3})");

    // A single number can be a document's root. The failed read that follows leaves the 3 in
    // place, as typed reads do with their targets.
    CJsonObject scalar;
    ASSERT_TRUE(doc.Get("n", scalar));
    EXPECT_EQ(scalar.ToString(), "3");
    EXPECT_FALSE(doc.Get("missing", scalar));
    EXPECT_EQ(scalar.ToString(), "3");
}

struct TextRow {
    const char* key;
    const char* text;
};

// Integers print in full and strings without quotes or escapes. Reals whose magnitude lies from
// 1e-6 to 1e9 take six decimals and others take exponent form, as does 0.0. Null, arrays, objects
// and missing members all give an empty text, so this operator cannot tell them apart.
TEST(CJsonObjectText, MemberAsTextFollowsItsKind)
{
    CJsonObject doc(R"({"s":"a\"b","i":-5,"u":4294967295,"big":18446744073709551615,)"
                    R"("neg64":-9223372036854775808,"r":2.5,"zero":0.0,"e10":1e10,"tiny":1.5e-7,)"
                    R"("nine":999999999.5,"neg":-0.25,"t":true,"f":false,"n":null,"a":[1],"o":{"x":1},)"
                    R"("at1e9":1e9,"at1e-6":1e-6})");
    const TextRow rows[] = {
        {"s", "a\"b"},        {"i", "-5"},          {"u", "4294967295"},
        {"big", "18446744073709551615"}, {"neg64", "-9223372036854775808"},
        {"r", "2.500000"},    {"zero", "0.000000e+00"}, {"e10", "1.000000e+10"},
        {"tiny", "1.500000e-07"}, {"nine", "999999999.500000"}, {"neg", "-0.250000"},
        {"t", "true"},        {"f", "false"},       {"n", ""},
        {"a", ""},            {"o", ""},            {"missing", ""},
        // Both limits themselves still take the six-decimal form.
        {"at1e9", "1000000000.000000"}, {"at1e-6", "0.000001"}};
    for (const TextRow& row : rows)
        EXPECT_EQ(doc(row.key), row.text) << row.key;
}

// ------------------------------------------------------ parsing

struct ParseRow {
    const char* why;
    std::string text;
    bool ok;
    // ToString after the parse. It is not read for failing rows, which pass an empty string.
    const char* compact;  // on success
    std::string error;    // on failure: the whole error text
};

// Puts the readable reason into GoogleTest's messages, since the generated test names carry only
// an index.
void PrintTo(const ParseRow& c, std::ostream* os)
{
    *os << c.why;
}

class ParseText : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseText, ResultTextAndErrorText)
{
    const ParseRow& c = GetParam();
    // Starting from a filled document shows that Parse replaces the old content on success and
    // discards it on failure.
    CJsonObject doc("{\"previous\":1}");
    EXPECT_EQ(doc.Parse(c.text), c.ok) << c.why;
    if (c.ok) {
        EXPECT_EQ(doc.ToString(), c.compact) << c.why;
        EXPECT_EQ(doc.GetErrorText(), "") << c.why;
    } else {
        EXPECT_TRUE(doc.IsEmpty()) << c.why << ": a failed parse leaves no root";
        EXPECT_EQ(doc.GetErrorText(), c.error) << c.why;
    }
}

// The texts containing a NUL byte are built with an explicit length, because a plain literal would
// end at that byte; "[1]\0[2]" is 7 characters, and parsing ends after the first array. The
// truncated object reaches the end of its input, so nothing follows the prefix, while the bad
// value is reported from the x onwards. Names use the index because GoogleTest does not allow
// spaces in them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseText,
    ::testing::Values(
        ParseRow{"empty text", "", false, "", kParseError},
        ParseRow{"only the mark", "\xEF\xBB\xBF", false, "", kParseError},
        ParseRow{"mark then object", "\xEF\xBB\xBF{}", true, "{}", ""},
        ParseRow{"two mark bytes are kept", "\xEF\xBB", false, "", kParseError + "\xEF\xBB"},
        ParseRow{"mark then white space then value", "\xEF\xBB\xBF \r\n[1]", true, "[1]", ""},
        ParseRow{"value then other text", "{\"a\":1} and more", true, "{\"a\":1}", ""},
        ParseRow{"truncated object", "{\"a\":[1,2", false, "", kParseError},
        ParseRow{"bad value", "{\"a\":x,\"b\":2}", false, "", kParseError + "x,\"b\":2}"},
        ParseRow{"stops at NUL", std::string("[1]\0[2]", 7), true, "[1]", ""},
        ParseRow{"NUL before the value", std::string(" \0{}", 4), false, "", kParseError},
        ParseRow{"scalar root", "  \"s\"", true, "\"s\"", ""},
        // A high surrogate must be followed by its low half; the report
        // starts at the escape that cannot be completed.
        ParseRow{"high surrogate without its low half", "{\"a\":\"x\\ud800\\u0041\"}", false, "",
                 kParseError + "\\ud800\\u0041\"}"},
        ParseRow{"surrogate pair", "[\"\\ud83d\\ude00\"]", true, "[\"\xF0\x9F\x98\x80\"]", ""}),
    [](const ::testing::TestParamInfo<ParseRow>& info) { return "case" + std::to_string(info.index); });

// A successful Parse, a Clear and a successful Add all leave the earlier error in place, so a
// caller must go by the return value and not by whether the text is empty. Only the next failure
// overwrites it, here because "K" collides with "k".
TEST(CJsonObjectErrors, ErrorTextIsNeverCleared)
{
    CJsonObject doc;
    EXPECT_FALSE(doc.Parse("[oops"));
    EXPECT_EQ(doc.GetErrorText(), kParseError + "oops");
    EXPECT_TRUE(doc.Parse("{}"));
    doc.Clear();
    ASSERT_TRUE(doc.Add("k", 1));
    EXPECT_EQ(doc.GetErrorText(), kParseError + "oops");
    EXPECT_FALSE(doc.Add("K", 2));
    EXPECT_EQ(doc.GetErrorText(), "key exists!");
}

// One operation on a starting document, with everything it may change: its result, the error text
// and the document. Despite the type's name, some rows expect success.
struct WriterFailure {
    const char* why;
    // No root differs from "{}" or "[]": without a root the first add decides the kind, while
    // deletes and replaces fail.
    const char* initial;  // nullptr: no root
    std::function<bool(CJsonObject&)> op;
    bool result;
    const char* error;  // expected error text afterwards ("" = untouched)
    // A document without a root prints as an empty string.
    const char* after;  // ToString afterwards
};

void PrintTo(const WriterFailure& c, std::ostream* os)
{
    *os << c.why;
}

class WriterOutcome : public ::testing::TestWithParam<WriterFailure> {};

TEST_P(WriterOutcome, ResultErrorTextAndDocument)
{
    const WriterFailure& c = GetParam();
    CJsonObject doc;
    // Parsing the start text must succeed without leaving an error text, because the rows that
    // expect an empty one rely on that.
    if (c.initial) {
        ASSERT_TRUE(doc.Parse(c.initial)) << c.why;
    }
    EXPECT_EQ(c.op(doc), c.result) << c.why;
    EXPECT_EQ(doc.GetErrorText(), c.error) << c.why;
    EXPECT_EQ(doc.ToString(), c.after) << c.why;
}

// Rows keep the c_str() pointer of this constant, which stays valid because the string lives for
// the whole run and is never modified.
const std::string kMoveError = "can not move a non-independent(internal) CJsonObject from one to another.";

// Deleting something absent succeeds, while replacing something absent fails with no error text.
// The parser keeps both "a" and "A", and since lookups ignore case, deleting "A" removes the
// earlier "a". Adding an empty document fails as a parse error, because a copy goes through text
// and an empty text does not parse. ReplaceAdd falls back to an add when it finds no such key, so
// on an array it reports the keyed add's error.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriterOutcome,
    ::testing::Values(
        WriterFailure{"delete key without root", nullptr, [](CJsonObject& d) { return d.Delete("k"); }, false,
                      "json data is null!", ""},
        WriterFailure{"delete index without root", nullptr, [](CJsonObject& d) { return d.Delete(0u); }, false,
                      "json data is null!", ""},
        WriterFailure{"replace without root", nullptr, [](CJsonObject& d) { return d.Replace("k", 1); }, false,
                      "json data is null!", ""},
        WriterFailure{"replace null without root", nullptr, [](CJsonObject& d) { return d.ReplaceWithNull(0u); },
                      false, "json data is null!", ""},
        WriterFailure{"delete missing key", "{\"a\":1}", [](CJsonObject& d) { return d.Delete("b"); }, true, "",
                      "{\"a\":1}"},
        WriterFailure{"delete first match", "{\"a\":1,\"A\":2}", [](CJsonObject& d) { return d.Delete("A"); },
                      true, "", "{\"A\":2}"},
        WriterFailure{"replace missing key", "{\"a\":1}", [](CJsonObject& d) { return d.Replace("b", 2); }, false,
                      "", "{\"a\":1}"},
        WriterFailure{"replace missing key with empty document", "{\"a\":1}",
                      [](CJsonObject& d) { return d.Replace("b", CJsonObject()); }, false, "", "{\"a\":1}"},
        WriterFailure{"replace index past end", "[1]", [](CJsonObject& d) { return d.Replace(1u, 2); }, false, "",
                      "[1]"},
        WriterFailure{"delete index past end", "[1]", [](CJsonObject& d) { return d.Delete(3u); }, true, "",
                      "[1]"},
        WriterFailure{"element add on object", "{}", [](CJsonObject& d) { return d.Add(1); }, false,
                      "not a json array! json object?", "{}"},
        WriterFailure{"keyed add on array", "[]", [](CJsonObject& d) { return d.Add("k", 1); }, false,
                      "not a json object! json array?", "[]"},
        WriterFailure{"keyed delete on array", "[]", [](CJsonObject& d) { return d.Delete("k"); }, false,
                      "not a json object! json array?", "[]"},
        WriterFailure{"index replace on object", "{}", [](CJsonObject& d) { return d.Replace(0u, 1); }, false,
                      "not a json array! json object?", "{}"},
        WriterFailure{"keyed add on scalar", "\"s\"", [](CJsonObject& d) { return d.AddNull("k"); }, false,
                      "not a json object! json array?", "\"s\""},
        WriterFailure{"name taken ignoring case", "{\"a\":1}", [](CJsonObject& d) { return d.Add("A", 2); }, false,
                      "key exists!", "{\"a\":1}"},
        WriterFailure{"empty sub object name taken", "{\"a\":1}",
                      [](CJsonObject& d) { return d.AddEmptySubObject("a"); }, false, "key exists!", "{\"a\":1}"},
        WriterFailure{"copy of empty document", "{\"a\":1}", [](CJsonObject& d) { return d.Add("b", CJsonObject()); },
                      false, "prase json string error at ", "{\"a\":1}"},
        WriterFailure{"copy of empty document creates no root", nullptr,
                      [](CJsonObject& d) { return d.Add("b", CJsonObject()); }, false, "prase json string error at ",
                      ""},
        WriterFailure{"move of empty document", nullptr,
                      [](CJsonObject& d) {
                          // An empty document has no root to hand over, so it is refused with the
                          // same text as a view or the target itself, and the target gains no
                          // root.
                          CJsonObject empty;
                          return d.AddWithMove(empty);
                      },
                      false, kMoveError.c_str(), ""},
        WriterFailure{"move into itself", "{\"a\":1}", [](CJsonObject& d) { return d.AddWithMove("b", d); }, false,
                      kMoveError.c_str(), "{\"a\":1}"},
        WriterFailure{"move of own view", "{\"a\":{\"x\":1}}",
                      [](CJsonObject& d) { return d.AddWithMove("b", d["a"]); }, false, kMoveError.c_str(),
                      "{\"a\":{\"x\":1}}"},
        WriterFailure{"sub containers", nullptr,
                      [](CJsonObject& d) { return d.AddEmptySubObject("o") && d.AddEmptySubArray("a"); }, true, "",
                      "{\"o\":{},\"a\":[]}"},
        WriterFailure{"replace add replaces", "{\"a\":1}", [](CJsonObject& d) { return d.ReplaceAdd("A", "x"); },
                      true, "", "{\"A\":\"x\"}"},
        WriterFailure{"replace add adds", "{\"a\":1}",
                      [](CJsonObject& d) { return d.ReplaceAdd("b", CJsonObject("[true]")); }, true, "",
                      "{\"a\":1,\"b\":[true]}"},
        WriterFailure{"replace add on array adds and fails", "[]", [](CJsonObject& d) { return d.ReplaceAdd("b", "x"); },
                      false, "not a json object! json array?", "[]"}),
    [](const ::testing::TestParamInfo<WriterFailure>& info) { return "case" + std::to_string(info.index); });

// ------------------------------------------------------ text form and copies

TEST(CJsonObjectText, FormattedLayoutOfNestedObjectAndArray)
{
    // Pins the exact layout: a tab follows each colon, an empty object still spans two lines, and
    // an array of numbers stays on one line with a space after the comma.
    CJsonObject doc;
    ASSERT_TRUE(doc.AddEmptySubObject("a"));
    CJsonObject array;
    ASSERT_TRUE(array.Add(1));
    ASSERT_TRUE(array.Add(2));
    ASSERT_TRUE(doc.Add("b", array));
    EXPECT_EQ(doc.ToFormattedString(), "{\n\t\"a\":\t{\n\t},\n\t\"b\":\t[1, 2]\n}");
    EXPECT_EQ(CJsonObject().ToFormattedString(), "");
}

// Makes a copy by constructor, by assignment and from a pointer, changes each one deep inside, and
// then checks that the source is untouched.
TEST(CJsonObjectCopy, CopiesAreIndependentAndGoThroughText)
{
    // -0 is read as an integer and prints as 0, and 0.1 gains trailing zeros to reach fifteen
    // decimals.
    CJsonObject source(R"({"n":-0,"r":0.1,"s":"x","a":[1,{"b":2}]})");
    CJsonObject copy(source);
    CJsonObject assigned;
    assigned = source;
    CJsonObject fromPointer(&source);
    for (CJsonObject* c : {&copy, &assigned, &fromPointer}) {
        EXPECT_EQ(c->ToString(), R"({"n":0,"r":0.100000000000000,"s":"x","a":[1,{"b":2}]})");
        EXPECT_TRUE(*c == source);
        // The chained subscripts are views into the copy, so this Replace writes into its tree.
        // Were any node shared with the source, the check after the loop would show "b" as 3.
        ASSERT_TRUE((*c)["a"][1u].Replace("b", 3));
    }
    EXPECT_EQ(source.ToString(), R"({"n":0,"r":0.100000000000000,"s":"x","a":[1,{"b":2}]})");

    // Self-assignment must keep the content; clearing the target before reading the source would
    // empty it.
    source = source;
    EXPECT_EQ(source("s"), "x");
    // The right-hand side is a view into the very tree being replaced, so its content has to be
    // taken before the old tree is released.
    source = source["a"];
    EXPECT_EQ(source.ToString(), R"([1,{"b":2}])");
}

// Copying an empty document parses an empty text, so the copy has no root but carries the parse
// error prefix. A null pointer leaves an empty document with no error text.
TEST(CJsonObjectCopy, EmptySourcesAndEquality)
{
    CJsonObject empty;
    CJsonObject copy(empty);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.GetErrorText(), kParseError);
    CJsonObject fromNull(static_cast<const CJsonObject*>(nullptr));
    EXPECT_TRUE(fromNull.IsEmpty());
    EXPECT_EQ(fromNull.GetErrorText(), "");
    // Equality looks at the content and not at the error texts, which differ here.
    EXPECT_TRUE(empty == copy);

    // Assigning an empty document removes the old root and leaves the same error text as copy
    // construction.
    CJsonObject owner("[1]");
    owner = empty;
    EXPECT_TRUE(owner.IsEmpty());
    EXPECT_EQ(owner.GetErrorText(), kParseError);

    // Comparison respects the case of names although lookups ignore it, and white space in the
    // source text does not count.
    EXPECT_FALSE(CJsonObject("{\"a\":1}") == CJsonObject("{\"A\":1}"));
    EXPECT_TRUE(CJsonObject("{\"a\":1}") == CJsonObject(" {\"a\" : 1}"));
}

// Combines a byte-order mark, nested containers, UTF-8 text, escapes in both a key and a value,
// and a number beyond the signed 64-bit range.
TEST(CJsonObjectCopy, RealisticDocumentSurvivesParsePrintParse)
{
    const std::string text =
        "\xEF\xBB\xBF{\n"
        "  \"PrintPara\": {\"Resolution\": {\"X\": 720, \"Y\": 600}, \"Pass\": 4, \"Bidirection\": true,\n"
        "                \"Speed\": 1.25, \"Offset\": -12, \"Mode\": \"\xE9\xAB\x98\xE8\xB4\xA8\xE9\x87\x8F\"},\n"
        "  \"Heads\": [{\"Id\": 0, \"Colors\": [\"C\", \"M\", \"Y\", \"K\"], \"Voltage\": [21.5, 21.75, 22, 20.25]},\n"
        "            {\"Id\": 1, \"Colors\": [\"W\", \"V\"], \"Voltage\": [19.5, 19.5]}],\n"
        "  \"Serial\": 18446744073709551615, \"Note\": null, \"Tab\\tStop\": \"line\\nbreak\"\n"
        "}\n";
    CJsonObject doc(text);
    ASSERT_FALSE(doc.IsEmpty()) << doc.GetErrorText();
    // Whether a number is an integer or a real survives: in the same array 22 stays 22 while 21.5
    // gets fifteen decimals. The reals chosen are exact in binary, so no rounding digits appear.
    const std::string compact =
        "{\"PrintPara\":{\"Resolution\":{\"X\":720,\"Y\":600},\"Pass\":4,\"Bidirection\":true,"
        "\"Speed\":1.250000000000000,\"Offset\":-12,\"Mode\":\"\xE9\xAB\x98\xE8\xB4\xA8\xE9\x87\x8F\"},"
        "\"Heads\":[{\"Id\":0,\"Colors\":[\"C\",\"M\",\"Y\",\"K\"],"
        "\"Voltage\":[21.500000000000000,21.750000000000000,22,20.250000000000000]},"
        "{\"Id\":1,\"Colors\":[\"W\",\"V\"],\"Voltage\":[19.500000000000000,19.500000000000000]}],"
        "\"Serial\":18446744073709551615,\"Note\":null,\"Tab\\tStop\":\"line\\nbreak\"}";
    EXPECT_EQ(doc.ToString(), compact);

    // Parsing the formatted text must give the same compact text, and formatting once more must
    // reproduce it, so repeated saving and loading changes nothing further.
    CJsonObject again(doc.ToFormattedString());
    EXPECT_EQ(again.ToString(), compact);
    EXPECT_EQ(again.ToFormattedString(), doc.ToFormattedString());

    double v = 0;
    ASSERT_TRUE(doc["Heads"][0u]["Voltage"].Get(1, v));
    EXPECT_EQ(v, 21.75);
    int32_t x = 0;
    // Lookups ignore case at each level of the chain, through views as well as in the typed read.
    ASSERT_TRUE(doc["printpara"]["RESOLUTION"].Get("x", x));
    EXPECT_EQ(x, 720);
}

}  // namespace
