// Values in and out of a real "core.dict" instance through EkmDict and the
// dictionary buffers: every element type, texts, rows, lists of texts,
// scalars and pointers, each copied into the caller's own containers.
#include "EkmDict.h"
#include "ModClientTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Gives each test a new dictionary of its own, so keys set in one test are not seen by the next.
class EkmDictTest : public modclient::BoundCoreTest {
protected:
    void SetUp() override
    {
        // The core has to be bound first, since without a binding EkmDict::Create gives null and
        // the check below fails.
        BoundCoreTest::SetUp();
        dict = EkmDict::Create("");
        ASSERT_NE(dict, nullptr);
    }
    void TearDown() override
    {
        // The handle goes back before the base unloads the core; in the other order the instance
        // would be released with nothing bound any more.
        dict.reset();
        BoundCoreTest::TearDown();
    }

    std::shared_ptr<EkmDict> dict;
};

// Stores values under the key and reads them back, flat and then as rows. A failed ASSERT leaves
// only this helper, so the calling test goes on with the next element type; the key in each
// message tells which type failed.
template <class T>
void ExpectArrayRoundTrip(EkmDict& dict, const char* key)
{
    // For unsigned types the minimum is 0, so zero is stored twice. For double, min() is the
    // smallest positive normal number and not the most negative one.
    const std::vector<T> values{std::numeric_limits<T>::min(), T(0), T(1), std::numeric_limits<T>::max()};
    ASSERT_TRUE(dict.SetArray(key, values)) << key;
    // The leftover 9 shows that a read replaces the contents: appending would give five elements
    // instead of four.
    std::vector<T> back{T(9)};
    ASSERT_TRUE(dict.GetArray(key, &back)) << key;
    EXPECT_EQ(back, values) << key;

    // Row lengths of 2, 0 and 1 show that each row keeps its own length, the empty one in the
    // middle included.
    const std::vector<std::vector<T>> rows{{T(1), T(2)}, {}, {std::numeric_limits<T>::max()}};
    const std::string key2 = std::string(key) + ".2d";
    ASSERT_TRUE(dict.Set2D(key2.c_str(), rows)) << key;
    // The old rows are not empty either: seven rows must shrink to three, and row 1 must lose its
    // 5.
    std::vector<std::vector<T>> rowsBack(7, std::vector<T>{T(5)});  // more rows than stored
    ASSERT_TRUE(dict.Get2D(key2.c_str(), &rowsBack)) << key;
    EXPECT_EQ(rowsBack, rows) << key;
}

TEST_F(EkmDictTest, EveryElementTypeGoesInAndComesBack)
{
    ExpectArrayRoundTrip<signed char>(*dict, "i8");
    ExpectArrayRoundTrip<unsigned char>(*dict, "u8");
    ExpectArrayRoundTrip<short>(*dict, "i16");
    ExpectArrayRoundTrip<unsigned short>(*dict, "u16");
    ExpectArrayRoundTrip<int>(*dict, "i32");
    ExpectArrayRoundTrip<unsigned int>(*dict, "u32");
    ExpectArrayRoundTrip<int64_t>(*dict, "i64");
    ExpectArrayRoundTrip<uint64_t>(*dict, "u64");
    ExpectArrayRoundTrip<double>(*dict, "dbl");

    // The code follows the width, not the sign.
    dict->SetArray("signed", std::vector<int16_t>{-1, 2});
    std::vector<uint16_t> asUnsigned;
    ASSERT_TRUE(dict->GetArray("signed", &asUnsigned));
    // -1 in 16 bits has all bits set, which reads as 0xFFFF without a sign; 2 is the same either
    // way.
    EXPECT_EQ(asUnsigned, (std::vector<uint16_t>{0xFFFF, 2}));
}

// One read that has to fail. The function returns true when something went wrong, that is when the
// read succeeded or, where the case checks it, the target changed. Its lambdas capture nothing, so
// they convert to a plain function pointer and get the dictionary as an argument.
struct WrongReadCase {
    const char* what;
    bool (*read)(EkmDict&);
};

// A read with another code or shape reports false and leaves the caller's
// container as it was.
TEST_F(EkmDictTest, ReadsWithAnotherCodeOrShapeFailAndTouchNothing)
{
    // One entry of each shape: flat numbers, a text, rows of numbers and a list of texts.
    dict->SetArray("i32", std::vector<int>{7, 8});
    dict->SetString("text", "abc");
    dict->Set2D("rows", std::vector<std::vector<int>>{{1}});
    dict->Set2D("list", std::vector<std::string>{"x"});
    const WrongReadCase cases[] = {
        {"int32 read as int16", [](EkmDict& d) {
             std::vector<short> out{42};
             return d.GetArray("i32", &out) || out != std::vector<short>{42};
         }},
        {"int32 read as text", [](EkmDict& d) {
             std::string out = "keep";
             return d.GetString("i32", &out) || out != "keep";
         }},
        {"text read as bytes", [](EkmDict& d) {
             // A text has a code of its own, so it does not pass for an array of char although
             // both hold bytes.
             std::vector<char> out;
             return d.GetArray("text", &out);
         }},
        {"rows read flat", [](EkmDict& d) {
             std::vector<int> out;
             return d.GetArray("rows", &out);
         }},
        {"flat read as rows", [](EkmDict& d) {
             std::vector<std::vector<int>> out{{3}};
             return d.Get2D("i32", &out) || out.size() != 1;
         }},
        {"text read as list", [](EkmDict& d) {
             std::vector<std::string> out;
             return d.Get2D("text", &out);
         }},
        {"list read as text", [](EkmDict& d) {
             std::string out;
             return d.GetString("list", &out);
         }},
        {"missing key", [](EkmDict& d) {
             std::vector<int> out{1};
             return d.GetArray("none", &out) || out.size() != 1;
         }},
        {"empty key", [](EkmDict& d) { return d.SetString("", "x"); }},
    };
    // EXPECT keeps the loop going, so one run reports each failing case by its description.
    for (const WrongReadCase& c : cases)
        EXPECT_FALSE(c.read(*dict)) << c.what;
}

TEST_F(EkmDictTest, TextsAndListsOfTextsKeepEveryByte)
{
    // The length is given because the text holds a zero byte; without it the string would end
    // after "a". The six bytes are a, zero, b and one three-byte UTF-8 character.
    const std::string text("a\0b\xe4\xb8\xad", 6);
    ASSERT_TRUE(dict->SetString("t", text));
    std::string back;
    ASSERT_TRUE(dict->GetString("t", &back));
    EXPECT_EQ(back, text);
    EXPECT_TRUE(dict->IsString("t"));

    // An empty text is a stored value and not a missing key: the read succeeds and overwrites the
    // "x".
    ASSERT_TRUE(dict->SetString("empty", ""));
    back = "x";
    ASSERT_TRUE(dict->GetString("empty", &back));
    EXPECT_EQ(back, "");

    // The empty text in the middle must keep its place, and the four old entries must shrink to
    // three.
    const std::vector<std::string> list{"first", "", text};
    ASSERT_TRUE(dict->Set2D("list", list));
    std::vector<std::string> listBack{"a", "b", "c", "d"};
    ASSERT_TRUE(dict->Get2D("list", &listBack));
    EXPECT_EQ(listBack, list);
}

TEST_F(EkmDictTest, ScalarsTravelAsOneElementArrays)
{
    // The braces fix the element type at 32 bits, which the reads of "n" below depend on.
    ASSERT_TRUE(dict->SetValue("n", int32_t{-12}));
    // Bit 40 lies outside 32 bits, so a value cut to that width would come back as 0.
    ASSERT_TRUE(dict->SetValue("big", uint64_t{1} << 40));
    int32_t n = 0;
    EXPECT_TRUE(IEkModDict::GetValue(dict->Get(), "n", &n));
    EXPECT_EQ(n, -12);
    std::vector<uint64_t> big;
    ASSERT_TRUE(dict->GetArray("big", &big));
    EXPECT_EQ(big, std::vector<uint64_t>{uint64_t{1} << 40});
    // GetDouble converts the stored integer, unlike GetArray and GetValue, which want the matching
    // width.
    EXPECT_EQ(dict->GetDouble("n"), -12.0);

    // A 16-bit read of a 32-bit value fails and leaves the target alone.
    int16_t narrow = 77;
    EXPECT_FALSE(IEkModDict::GetValue(dict->Get(), "n", &narrow));
    EXPECT_EQ(narrow, 77);

    // An array without elements exists but has no first value: the scalar read fails and keeps 5,
    // while the array read succeeds and empties its target.
    dict->SetArray("none", std::vector<int32_t>{});
    n = 5;
    EXPECT_FALSE(IEkModDict::GetValue(dict->Get(), "none", &n));
    EXPECT_EQ(n, 5);
    std::vector<int32_t> empty{1, 2};
    EXPECT_TRUE(dict->GetArray("none", &empty));
    EXPECT_TRUE(empty.empty());

    // One stored element fills the first place and the rest is set to zero, so {9, 9} becomes
    // {-12, 0}.
    int32_t pair[2] = {9, 9};
    EXPECT_TRUE(IEkModDict::GetValues(dict->Get(), "n", pair));
    EXPECT_EQ(pair[0], -12);
    EXPECT_EQ(pair[1], 0);
}

TEST_F(EkmDictTest, PointersAreStoredAsValuesOnly)
{
    int target = 0;
    // Only the address is stored, so the object behind it has to outlive any use of the pointer
    // that is read back.
    ASSERT_TRUE(dict->SetPointer("p", &target));
    EXPECT_EQ(dict->GetPointer("p"), &target);
    EXPECT_EQ(dict->GetPointer("missing"), nullptr);
    EXPECT_TRUE(dict->Exists("p"));
    EXPECT_FALSE(dict->IsString("p"));
    // A pointer is not turned into a number; the result is plain 0.0.
    EXPECT_EQ(dict->GetDouble("p"), 0.0);
}

TEST_F(EkmDictTest, CopiesBetweenInstancesAndFindingByName)
{
    // A local handle is gone before TearDown runs, so this instance too is released while the core
    // is still bound.
    std::shared_ptr<EkmDict> other = EkmDict::Create("");
    ASSERT_NE(other, nullptr);
    other->SetString("a", "from other");
    other->SetValue("b", 2);
    dict->SetValue("b", 1);
    dict->SetValue("c", 3);

    // Only the named key is copied: "b" stays 1 here although the other dictionary holds 2.
    dict->CopyKey(other, "a");
    std::string a;
    ASSERT_TRUE(dict->GetString("a", &a));
    EXPECT_EQ(a, "from other");
    EXPECT_EQ(dict->GetDouble("b"), 1.0);
    // Copying everything merges: "b" is overwritten with 2, and "c", which the source lacks, stays
    // 3.
    dict->CopyFrom(other);
    EXPECT_EQ(dict->GetDouble("b"), 2.0);
    EXPECT_EQ(dict->GetDouble("c"), 3.0);
    dict->CopyFrom(std::shared_ptr<EkmDict>());  // skipped
    // The cast picks the raw pointer overload; the line above covers the one for shared handles.
    dict->CopyFrom(static_cast<const IEkModDict*>(nullptr));

    std::vector<std::string> keys;
    IEkModDict::ReadStringD2 reader(&keys);
    ASSERT_TRUE(dict->Get()->Keys(&reader));
    // The keys arrive in name order, not in the order of insertion, which was b, c, a.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));

    // A handle by name shares the instance; the instance lives while either
    // handle does.
    const std::string name = static_cast<IEkModuleInterface*>(other->Get())->Name();
    // A name that is not empty looks up a living instance, where the empty one makes a new
    // instance.
    std::shared_ptr<EkmDict> byName = EkmDict::Create(name);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->Get(), other->Get());
    other.reset();
    std::string kept;
    EXPECT_TRUE(byName->GetString("a", &kept));
    byName.reset();
    // With the last handle gone the name is unknown, and Create does not make a new instance for
    // it.
    EXPECT_EQ(EkmDict::Create(name), nullptr);

    // An instance that is no dictionary gives no handle.
    std::shared_ptr<IEkModuleInterface> event = EkModuleCoreClient::CreateInterface("core.event");
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(EkmDict::Create(event->Name()), nullptr);

    dict->Clear();
    EXPECT_FALSE(dict->Exists("a"));
}

// The buffers work on the caller's containers alone, so this test needs no bound core and no
// fixture.
TEST(DictBufferTest, BuffersCopyWholeElementsAndRefuseRowsPastTheEnd)
{
    std::vector<int> ints;
    IEkModDict::Resizer<int> resizer(&ints);
    const unsigned char six[6] = {1, 0, 0, 0, 2, 0};
    // Six bytes hold one whole int of four bytes, read little-endian as 1; the two left over are
    // dropped.
    ASSERT_TRUE(resizer.Assign(six, sizeof six));
    EXPECT_EQ(ints, std::vector<int>{1});

    std::vector<std::vector<short>> rows;
    IEkModDict::ReadBufferD2<short> reader(&rows);
    // One row makes 0 the only valid index, so SetRow for row 1 is refused below.
    ASSERT_TRUE(reader.Resize(1));
    EXPECT_FALSE(reader.SetRow(1, six, 2));
    // Five bytes make two shorts, 1 and 0, and the fifth byte is dropped.
    EXPECT_TRUE(reader.SetRow(0, six, 5));
    EXPECT_EQ(rows, (std::vector<std::vector<short>>{{1, 0}}));

    const std::vector<std::vector<short>> source{{4}};
    IEkModDict::WriteBufferD2<short> writer(&source);
    const void* data = nullptr;
    size_t bytes = 0;
    EXPECT_EQ(writer.Rows(), 1u);
    volatile size_t pastTheEnd = 1;  // not a constant the optimiser could follow
    EXPECT_FALSE(writer.GetRow(pastTheEnd, &data, &bytes));
    ASSERT_TRUE(writer.GetRow(0, &data, &bytes));
    EXPECT_EQ(bytes, sizeof(short));
}

} // namespace
