// Every dictionary operation from the client side: the library is loaded as
// the module core loads it and its instances are seen through IEkModDict.

#include "EkModule/IEkModDict.h"
#include "ModuleFixtures.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Records what the dictionary hands over.
class RecordingBuffer : public IEkModDict::IReadBuffer {
public:
    // The bytes are copied before the answer is given, so a refused hand-over still shows up in
    // `calls` and `bytes`. An empty value may come as a null pointer with a count of zero: adding
    // zero to null is defined, and the range is then empty.
    bool Assign(const void* data, std::size_t byteCount) override
    {
        ++calls;
        bytes.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + byteCount);
        return answer;
    }
    int calls = 0;
    Bytes bytes;
    // What Assign returns. Set to false, it plays a client that refuses the data.
    bool answer = true;
};

// A two-dimensional buffer whose answers a test chooses.
class ScriptedD2 : public IEkModDict::IReadBufferD2 {
public:
    // The requested count is recorded and the rows are made even when the answer is a refusal, so
    // a test can tell a refused Resize from one that was never called. SetRow needs these rows to
    // exist.
    bool Resize(std::size_t rows) override
    {
        resized.push_back(rows);
        received.assign(rows, {});
        return resizeAnswer;
    }
    // The row index is logged before the refusal is decided, so a refused row is the last entry of
    // `setRowCalls`. A row outside the last Resize makes `at` throw instead of writing out of
    // bounds.
    bool SetRow(std::size_t row, const void* data, std::size_t byteCount) override
    {
        setRowCalls.push_back(row);
        if (row == refuseRow)
            return false;
        received.at(row).assign(static_cast<const char*>(data), byteCount);
        return true;
    }
    std::size_t Rows() override { return rows.size(); }
    // On failure the two outputs are left untouched. On success the pointer leads into `rows`, so
    // it holds only as long as that string is not changed.
    bool GetRow(std::size_t row, const void** data, std::size_t* byteCount) override
    {
        if (row == failGetRow)
            return false;
        *data = rows[row].empty() && nullRowsOnEmpty ? nullptr : rows[row].data();
        *byteCount = rows[row].size();
        return true;
    }

    std::vector<std::string> rows;  // giving side
    // SIZE_MAX serves as "no row fails", since no real index reaches it; `refuseRow` uses the same
    // convention.
    std::size_t failGetRow = SIZE_MAX;
    bool nullRowsOnEmpty = false;
    // One entry for each Resize call, so an empty list means the dictionary did not call back at
    // all, while {0} means it announced zero rows.
    std::vector<std::size_t> resized; // receiving side
    std::vector<std::size_t> setRowCalls;
    std::vector<std::string> received;
    bool resizeAnswer = true;
    std::size_t refuseRow = SIZE_MAX;
};

// Loads the library anew for each test and gives it one ready dictionary, `d`. Every dictionary
// has to come from New, which notes it in `m_made`; TearDown then hands them back through the
// library's own release function. That happens before the fixture's members, `m_lib` among them,
// are destroyed.
class DictionaryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.load(fx::DistLibrary("EkModuleDict"))) << m_lib.errorText();
        m_create = m_lib.function<EkModInterfaceCreateFn>("interface_create");
        m_release = m_lib.function<EkModInterfaceReleaseFn>("interface_release");
        // Both entry points are checked before New calls the first of them. GoogleTest runs
        // TearDown even after a failed SetUp, but `m_made` is then still empty, so a null
        // `m_release` is not called.
        ASSERT_TRUE(m_create && m_release);
        d = New();
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override
    {
        for (IEkModDict* dict : m_made)
            m_release(dict);
    }
    IEkModDict* New()
    {
        // The cast gives null both for a failed creation and for an instance that is no
        // dictionary. Null is not noted, so TearDown releases only real dictionaries, and callers
        // have to check the result.
        auto* dict = dynamic_cast<IEkModDict*>(m_create());
        if (dict != nullptr)
            m_made.push_back(dict);
        return dict;
    }
    std::vector<std::string> Keys(IEkModDict* dict)
    {
        std::vector<std::string> keys;
        IEkModDict::ReadStringD2 reader(&keys);
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a vector does not allow.
        EXPECT_TRUE(dict->Keys(&reader));
        return keys;
    }

    IEkModDict* d = nullptr;

private:
    plat::Library m_lib;
    EkModInterfaceCreateFn m_create = nullptr;
    EkModInterfaceReleaseFn m_release = nullptr;
    std::vector<IEkModDict*> m_made;
};

TEST_F(DictionaryTest, EachCodeStoresWholeElementsAndGivesThemBack)
{
    const Bytes ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const struct {
        IEkModDict::ValueType code;
        std::size_t in;
        std::size_t out;
    } cases[] = {
        {1, 10, 10},
        {2, 10, 10},
        {3, 10, 8}, // two 32-bit elements; the trailing two bytes are dropped
        {4, 10, 8},
        {5, 10, 8},
        {6, 10, 10}, // a string keeps every byte
        {3, 3, 0},   // not one whole element: an empty array
        {6, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << int(c.code) << ", " << c.in << " bytes");
        // Each case stores under the same key, so it also overwrites the value and the code of the
        // case before it.
        ASSERT_TRUE(d->SetArray(c.code, "k", ten.data(), c.in));
        RecordingBuffer out;
        EXPECT_TRUE(d->GetArray(c.code, "k", &out));
        // One call is expected for the empty results too: a stored empty array is handed over with
        // zero bytes, it is not a failed read.
        EXPECT_EQ(out.calls, 1);
        EXPECT_EQ(out.bytes, Bytes(ten.begin(), ten.begin() + c.out));
        EXPECT_EQ(d->IsString("k"), c.code == 6);
    }
}

TEST_F(DictionaryTest, StringsKeepZeroBytesAndNeedNoTerminator)
{
    const char raw[] = {'a', '\0', 'b', 'c'};
    // Only three of the four bytes are passed. The 'c' behind them would show up in the result if
    // the store looked for a terminator instead of using the count.
    ASSERT_TRUE(d->SetArray(IEkModDict::kString, "s", raw, 3));
    std::string back;
    EXPECT_TRUE(IEkModDict::GetString(d, "s", &back));
    // The length has to be given here, because a string built from the literal alone would end at
    // the zero byte and hold just "a".
    EXPECT_EQ(back, std::string("a\0b", 3));
}

TEST_F(DictionaryTest, ReadsWithAnotherCodeOrShapeFailWithoutCallingBack)
{
    ASSERT_TRUE(IEkModDict::SetArray(d, "i16", std::vector<std::int16_t>{1, 2}));
    ASSERT_TRUE(IEkModDict::SetString(d, "str", "text"));
    ASSERT_TRUE(IEkModDict::Set2D(d, "list", std::vector<std::string>{"a", "b"}));
    ASSERT_TRUE(IEkModDict::Set2D(d, "rows", std::vector<std::vector<std::int32_t>>{{1}}));
    ASSERT_TRUE(d->SetPointer("ptr", d));
    // A read has to match both code and shape. "i16" holds a one-dimensional array of code 2, so
    // codes 1 and 3 fail by code, and code 2 read as 2D fails by shape. Codes 0 and 7 lie just
    // outside the valid range of 1 to 6.
    const struct {
        const char* key;
        IEkModDict::ValueType code;
        bool twoD;
    } cases[] = {
        {"i16", 1, false}, {"i16", 3, false}, {"i16", 2, true},  {"str", 1, false}, {"str", 6, true},
        {"list", 6, false}, {"rows", 3, false}, {"rows", 4, true}, {"ptr", 4, false}, {"i16", 0, false},
        {"i16", 7, false},  {"missing", 2, false}, {"missing", 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " code " << int(c.code) << (c.twoD ? " 2D" : " 1D"));
        if (c.twoD) {
            ScriptedD2 target;
            EXPECT_FALSE(d->Get2D(c.code, c.key, &target));
            // Not even Resize may have been called, so a client's container keeps its contents
            // when the read fails.
            EXPECT_TRUE(target.resized.empty());
        } else {
            RecordingBuffer out;
            EXPECT_FALSE(d->GetArray(c.code, c.key, &out));
            EXPECT_EQ(out.calls, 0);
        }
    }
}

TEST_F(DictionaryTest, CodesOutsideTheRangeStoreTheEmptyValue)
{
    const std::int32_t value = 5;
    for (IEkModDict::ValueType code : {0, 7, 200}) {
        SCOPED_TRACE(int(code));
        // Without this, "k" and "k2" from the previous code would still be there and the Exists
        // checks would pass even if nothing had been stored.
        d->Clear();
        EXPECT_TRUE(d->SetArray(code, "k", &value, sizeof value));
        EXPECT_TRUE(d->Exists("k"));
        EXPECT_FALSE(d->IsString("k"));
        EXPECT_EQ(d->GetDouble("k"), 0.0);
        // The store reports success and the key exists, yet none of the six valid codes can read
        // it back.
        for (IEkModDict::ValueType read = 1; read <= 6; ++read) {
            RecordingBuffer out;
            EXPECT_FALSE(d->GetArray(read, "k", &out));
        }
        ScriptedD2 source;
        source.rows = {"abcd"};
        EXPECT_TRUE(d->Set2D(code, "k2", &source));
        EXPECT_TRUE(d->Exists("k2"));
        ScriptedD2 target;
        EXPECT_FALSE(d->Get2D(3, "k2", &target));
    }
}

TEST_F(DictionaryTest, TwoDimensionalValuesRoundTripForEveryElementType)
{
    // The rows differ in length and some are empty, so a store that assumed a rectangular table
    // would fail here.
    const std::vector<std::vector<std::int8_t>> i8{{-1, 2}, {}, {3}};
    const std::vector<std::vector<std::uint16_t>> u16{{65535}, {1, 2, 3}};
    const std::vector<std::vector<std::int32_t>> i32{{}, {-7, 9}};
    const std::vector<std::vector<std::uint64_t>> u64{{1ULL << 63}};
    const std::vector<std::vector<double>> f64{{1.5, -2.25}, {}};
    const std::vector<std::string> strings{"one", "", std::string("z\0z", 3)};
    ASSERT_TRUE(IEkModDict::Set2D(d, "i8", i8));
    ASSERT_TRUE(IEkModDict::Set2D(d, "u16", u16));
    ASSERT_TRUE(IEkModDict::Set2D(d, "i32", i32));
    ASSERT_TRUE(IEkModDict::Set2D(d, "u64", u64));
    ASSERT_TRUE(IEkModDict::Set2D(d, "f64", f64));
    ASSERT_TRUE(IEkModDict::Set2D(d, "str", strings));

    // Targets that already hold more rows end with exactly the stored rows.
    std::vector<std::vector<std::int8_t>> i8Back(5, {9});
    std::vector<std::vector<std::uint16_t>> u16Back;
    std::vector<std::vector<std::int32_t>> i32Back;
    std::vector<std::vector<std::uint64_t>> u64Back;
    std::vector<std::vector<double>> f64Back;
    std::vector<std::string> strBack(7, "x");
    EXPECT_TRUE(IEkModDict::Get2D(d, "i8", &i8Back));
    EXPECT_TRUE(IEkModDict::Get2D(d, "u16", &u16Back));
    EXPECT_TRUE(IEkModDict::Get2D(d, "i32", &i32Back));
    EXPECT_TRUE(IEkModDict::Get2D(d, "u64", &u64Back));
    EXPECT_TRUE(IEkModDict::Get2D(d, "f64", &f64Back));
    EXPECT_TRUE(IEkModDict::Get2D(d, "str", &strBack));
    EXPECT_EQ(i8Back, i8);
    EXPECT_EQ(u16Back, u16);
    EXPECT_EQ(i32Back, i32);
    EXPECT_EQ(u64Back, u64);
    EXPECT_EQ(f64Back, f64);
    EXPECT_EQ(strBack, strings);
    // Signedness is not kept: the same bytes read back with another sign.
    std::vector<std::vector<std::int16_t>> asSigned;
    EXPECT_TRUE(IEkModDict::Get2D(d, "u16", &asSigned));
    // 65535 is stored as the bytes FF FF, which as a signed 16-bit value is -1.
    EXPECT_EQ(asSigned[0], std::vector<std::int16_t>{-1});
}

TEST_F(DictionaryTest, RowsThatCannotBeReadAreStoredEmpty)
{
    ScriptedD2 source;
    // Rows of four bytes fit both stores below: as strings they are kept whole, and as 32-bit
    // integers each is exactly one element, so no bytes are dropped. Row 2 fails to read; row 3 is
    // read, but as a null pointer with zero bytes.
    source.rows = {"aaaa", "bbbb", "cccc", ""};
    source.failGetRow = 2;
    source.nullRowsOnEmpty = true;
    ASSERT_TRUE(d->Set2D(IEkModDict::kString, "s", &source));
    ASSERT_TRUE(d->Set2D(IEkModDict::kInt32, "n", &source));

    std::vector<std::string> strings;
    EXPECT_TRUE(IEkModDict::Get2D(d, "s", &strings));
    // The failed row keeps its place as an empty one, so the rows after it do not move up and the
    // count stays four.
    EXPECT_EQ(strings, (std::vector<std::string>{"aaaa", "bbbb", "", ""}));
    ScriptedD2 target;
    EXPECT_TRUE(d->Get2D(IEkModDict::kInt32, "n", &target));
    EXPECT_EQ(target.received, (std::vector<std::string>{"aaaa", "bbbb", "", ""}));
}

TEST_F(DictionaryTest, AReceiverThatRefusesEndsTheRead)
{
    ASSERT_TRUE(IEkModDict::Set2D(d, "s", std::vector<std::string>{"a", "b", "c"}));
    ScriptedD2 refusesRow1;
    refusesRow1.refuseRow = 1;
    EXPECT_FALSE(d->Get2D(IEkModDict::kString, "s", &refusesRow1));
    // Row 2 is never offered once row 1 has been refused.
    EXPECT_EQ(refusesRow1.setRowCalls, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(refusesRow1.received[0], "a") << "rows delivered before stay delivered";

    ScriptedD2 refusesResize;
    refusesResize.resizeAnswer = false;
    EXPECT_FALSE(d->Get2D(IEkModDict::kString, "s", &refusesResize));
    // Keys delivers through the same kind of receiver, so it has to respect a refused Resize as
    // Get2D does. Reusing the target works because neither call gets as far as SetRow.
    EXPECT_FALSE(d->Keys(&refusesResize));
    EXPECT_TRUE(refusesResize.setRowCalls.empty());

    ScriptedD2 keysRefused;
    keysRefused.refuseRow = 0;
    EXPECT_FALSE(d->Keys(&keysRefused));

    RecordingBuffer refuses;
    refuses.answer = false;
    ASSERT_TRUE(IEkModDict::SetString(d, "t", "x"));
    EXPECT_FALSE(d->GetArray(IEkModDict::kString, "t", &refuses));
    // The refused buffer is called once and not tried again.
    EXPECT_EQ(refuses.calls, 1);
}

TEST_F(DictionaryTest, PointersAreStoredAsValuesOnly)
{
    int target = 0;
    // Text is stored first so that the checks below also show the pointer replacing a value of
    // another kind.
    ASSERT_TRUE(IEkModDict::SetString(d, "p", "text"));
    ASSERT_TRUE(d->SetPointer("p", &target));
    EXPECT_FALSE(d->IsString("p"));
    EXPECT_EQ(d->GetDouble("p"), 0.0);
    EXPECT_EQ(IEkModDict::GetPointer<int>(d, "p"), &target);
    ASSERT_TRUE(d->SetPointer("null", nullptr));
    // Starts as a non-null address, so a stored null that was really written can be told from an
    // output left alone.
    void* out = &target;
    EXPECT_TRUE(d->GetPointer("null", &out));
    EXPECT_EQ(out, nullptr);

    // A key of another kind: no pointer comes out.
    ASSERT_TRUE(IEkModDict::SetString(d, "s", "text"));
    out = &target;
    EXPECT_FALSE(d->GetPointer("s", &out));
    EXPECT_EQ(out, &target);
    // With no place to write to, the call answers true although "s" holds text, so true from this
    // form does not mean that the key holds a pointer.
    EXPECT_TRUE(d->GetPointer("s", nullptr));
    EXPECT_FALSE(d->GetPointer("missing", &out));
    EXPECT_EQ(IEkModDict::GetPointer(d, "missing"), nullptr);
}

TEST_F(DictionaryTest, KeysComeInByteOrder)
{
    ScriptedD2 empty;
    EXPECT_TRUE(d->Keys(&empty));
    // An empty dictionary still announces its zero rows, which lets a receiver drop old contents.
    EXPECT_EQ(empty.resized, std::vector<std::size_t>{0});
    EXPECT_TRUE(empty.setRowCalls.empty());

    for (const char* key : {"b", "B", "a.b", "a", "\xC3\xA9"})
        ASSERT_TRUE(IEkModDict::SetString(d, key, "v"));
    // Bytes compare as unsigned: "B" is 0x42, "a" 0x61, "b" 0x62, and the last key starts with
    // 0xC3. Compared as signed chars, 0xC3 would be -61 and come first. "a" precedes "a.b" because
    // it is its prefix.
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"B", "a", "a.b", "b", "\xC3\xA9"}));
}

TEST_F(DictionaryTest, CopyFromAndCopyKeyTakeEntriesOfAnotherDictionary)
{
    IEkModDict* source = New();
    ASSERT_NE(source, nullptr);
    int marker = 0;
    ASSERT_TRUE(IEkModDict::SetString(source, "a", "from source"));
    ASSERT_TRUE(IEkModDict::SetArray(source, "b", std::vector<std::int32_t>{2}));
    ASSERT_TRUE(source->SetPointer("p", &marker));
    ASSERT_TRUE(IEkModDict::SetString(d, "b", "mine"));
    ASSERT_TRUE(IEkModDict::SetString(d, "c", "mine"));

    // The copy merges: "a" and "p" are added, "b" is overwritten and "c", which the source lacks,
    // stays.
    d->CopyFrom(source);
    EXPECT_EQ(Keys(d), (std::vector<std::string>{"a", "b", "c", "p"}));
    // Shows that "b" was replaced, since the text "mine" would read as 0.0.
    EXPECT_EQ(d->GetDouble("b"), 2.0);
    EXPECT_EQ(IEkModDict::GetPointer<int>(d, "p"), &marker);
    EXPECT_EQ(Keys(source), (std::vector<std::string>{"a", "b", "p"})) << "the source is unchanged";

    IEkModDict* other = New();
    other->CopyKey(source, "a");
    // From here to the self-copy, each call must leave `other` as it is: a missing key, a null
    // source, a null key, and a dictionary copied onto itself, which must not lose its own entry.
    other->CopyKey(source, "missing");
    other->CopyKey(nullptr, "a");
    other->CopyKey(source, nullptr);
    other->CopyFrom(nullptr);
    other->CopyFrom(other);
    EXPECT_EQ(Keys(other), std::vector<std::string>{"a"});
    std::string a;
    EXPECT_TRUE(IEkModDict::GetString(other, "a", &a));
    EXPECT_EQ(a, "from source");
}

TEST_F(DictionaryTest, GetDoubleReadsTheFirstNumberOnly)
{
    ASSERT_TRUE(IEkModDict::SetArray(d, "i32", std::vector<std::int32_t>{-7, 9}));
    // 200 is the byte C8, which as a signed 8-bit value is 200 - 256 = -56.
    ASSERT_TRUE(IEkModDict::SetArray(d, "u8", std::vector<std::uint8_t>{200}));
    ASSERT_TRUE(IEkModDict::SetArray(d, "i64", std::vector<std::int64_t>{-(1LL << 40)}));
    ASSERT_TRUE(IEkModDict::SetArray(d, "f", std::vector<double>{2.5, 1.0}));
    ASSERT_TRUE(IEkModDict::SetArray(d, "emptyf", std::vector<double>{}));
    // Text is not parsed, so "3.5" gives 0.0. A result of 0.0 therefore does not tell a stored
    // zero from a missing key or a value of another kind.
    ASSERT_TRUE(IEkModDict::SetString(d, "text", "3.5"));
    ASSERT_TRUE(IEkModDict::Set2D(d, "rows", std::vector<std::vector<double>>{{4.0}}));
    const struct {
        const char* key;
        double value;
    } cases[] = {
        {"i32", -7.0}, {"u8", -56.0}, // integers are read as signed values
        {"i64", -1099511627776.0}, {"f", 2.5}, {"emptyf", 0.0}, {"text", 0.0}, {"rows", 0.0}, {"missing", 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d->GetDouble(c.key), c.value) << c.key;
}

TEST_F(DictionaryTest, NullAndEmptyKeysAreRefused)
{
    const std::int32_t v = 1;
    // The cast is needed because a braced list in a range-for must have a single element type, and
    // a bare nullptr next to "" has none.
    for (const char* key : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(key == nullptr ? "null" : "empty");
        RecordingBuffer out;
        ScriptedD2 rows;
        // One row is given so that a refusal can only come from the key and not from an empty
        // source.
        rows.rows = {"a"};
        void* p = nullptr;
        EXPECT_FALSE(d->SetArray(IEkModDict::kInt32, key, &v, sizeof v));
        EXPECT_FALSE(d->GetArray(IEkModDict::kInt32, key, &out));
        EXPECT_FALSE(d->Set2D(IEkModDict::kString, key, &rows));
        EXPECT_FALSE(d->Get2D(IEkModDict::kString, key, &rows));
        EXPECT_FALSE(d->SetPointer(key, &p));
        EXPECT_FALSE(d->GetPointer(key, &p));
        EXPECT_FALSE(d->Exists(key));
        EXPECT_FALSE(d->IsString(key));
        EXPECT_EQ(d->GetDouble(key), 0.0);
        // Nothing is checked at this call; the empty key list after the loop shows that it stored
        // nothing.
        d->CopyKey(d, key);
    }
    EXPECT_TRUE(Keys(d).empty());
}

TEST_F(DictionaryTest, AStoreReplacesWhateverTheKeyHeld)
{
    ASSERT_TRUE(IEkModDict::Set2D(d, "k", std::vector<std::string>{"a"}));
    ASSERT_TRUE(IEkModDict::SetArray(d, "k", std::vector<double>{1.25}));
    std::vector<std::string> list;
    // Shape and code are replaced together with the value, so the old list can no longer be read.
    EXPECT_FALSE(IEkModDict::Get2D(d, "k", &list));
    EXPECT_EQ(d->GetDouble("k"), 1.25);
    d->Clear();
    EXPECT_FALSE(d->Exists("k"));
}

TEST_F(DictionaryTest, ClientFormsOfSingleValues)
{
    ASSERT_TRUE(IEkModDict::SetArray(d, "empty", std::vector<std::int32_t>{}));
    ASSERT_TRUE(IEkModDict::SetArray(d, "one", std::vector<std::int32_t>{42}));
    ASSERT_TRUE(IEkModDict::SetArray(d, "short", std::vector<std::int16_t>{-3}));
    // A value other than zero, to show that the failed read below leaves the caller's variable
    // alone.
    std::int32_t value = 7;
    EXPECT_FALSE(IEkModDict::GetValue(d, "empty", &value));
    EXPECT_EQ(value, 7);
    std::vector<std::int32_t> emptyBack{1};
    // An empty array reads well as an array but not as a single value, which needs at least one
    // element.
    EXPECT_TRUE(IEkModDict::GetArray(d, "empty", &emptyBack));
    EXPECT_TRUE(emptyBack.empty());
    EXPECT_TRUE(IEkModDict::GetValue(d, "one", &value));
    EXPECT_EQ(value, 42);
    std::int16_t s = 0;
    EXPECT_TRUE(IEkModDict::GetValue(d, "short", &s));
    EXPECT_EQ(s, -3);
    EXPECT_FALSE(IEkModDict::GetValue(d, "one", &s)) << "a 32-bit value is not read as 16-bit";
    // Both slots start at 9, so the checks show that the one stored element fills the first and
    // that the slot without an element is set to 0, not left as it was.
    std::int32_t two[2] = {9, 9};
    EXPECT_TRUE(IEkModDict::GetValues(d, "one", two));
    EXPECT_EQ(two[0], 42);
    EXPECT_EQ(two[1], 0);

    // A receiver drops bytes that make no whole element.
    std::vector<std::int32_t> ints;
    IEkModDict::Resizer<std::int32_t> resizer(&ints);
    // The first four bytes are the little-endian 32-bit integer 1; the last two are half an
    // element.
    const unsigned char six[6] = {1, 0, 0, 0, 2, 0};
    EXPECT_TRUE(resizer.Assign(six, sizeof six));
    EXPECT_EQ(ints, std::vector<std::int32_t>{1});
    // Row indexes past the caller's container are refused, not written.
    std::vector<std::vector<std::int32_t>> rows(1);
    IEkModDict::ReadBufferD2<std::int32_t> reader(&rows);
    // `rows` holds one row, so index 1 is the first one out of range. The data itself is one whole
    // element, which leaves the index as the reason for the refusal.
    EXPECT_FALSE(reader.SetRow(1, six, 4));
    IEkModDict::WriteBufferD2<std::int32_t> writer(&rows);
    const void* data = nullptr;
    std::size_t count = 0;
    EXPECT_FALSE(writer.GetRow(1, &data, &count));
}

} // namespace
