// EkModDictionary: change notification, typed getters over the byte-array
// storage, and copies that own their own table.
#include "EkModDictionary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Holds its own copies of the values, so assertions made after further calls to Set still see what
// each notification carried. The entry is the param's own name, which can differ from the key it
// is stored under.
struct Change {
    void* observer;
    std::string entry;
    EkModValue now;
    EkModValue before;
};

// Records every notification of the observers it installs.
class Recorder {
public:
    void Watch(EkModDictionary& dict, void* userData)
    {
        // The callback captures this, so the recorder has to stay alive and at the same address
        // for as long as the dictionary may notify it.
        dict.Observe(userData, [this](void* user, EkModParam* param, EkModValue previous) {
            // The param is read only during the call. The copy taken here keeps a later Set from
            // altering an earlier record.
            changes.push_back({user, param->name, param->value, std::move(previous)});
        });
    }
    std::vector<Change> changes;
};

TEST(EkModDictionaryTest, SetNotifiesOnlyWhenTheValueChanges)
{
    EkModDictionary dict;
    Recorder rec;
    int user = 0;
    rec.Watch(dict, &user);

    EXPECT_TRUE(dict.Set("n", EkModValue{int64_t{1}}));  // new entry
    EXPECT_TRUE(dict.Set("n", EkModValue{int64_t{1}}));  // same value: quiet
    EXPECT_TRUE(dict.Set("n", EkModValue{1}));           // int 1 is another alternative
    EXPECT_TRUE(dict.Set("n", EkModValue{2}));
    // Three of the four calls notify: the creation, the step from int64 1 to int 1, and the step
    // from int 1 to int 2.
    ASSERT_EQ(rec.changes.size(), 3u);
    EXPECT_EQ(rec.changes[0].observer, &user);
    EXPECT_EQ(rec.changes[0].entry, "n");
    EXPECT_EQ(rec.changes[0].before.index(), 0u);  // created: empty previous value
    EXPECT_EQ(rec.changes[1].before, EkModValue{int64_t{1}});
    EXPECT_EQ(rec.changes[1].now, EkModValue{1});
    EXPECT_EQ(rec.changes[2].before, EkModValue{1});
    EXPECT_EQ(dict.Int("n"), 2);
}

struct SameValueCase {
    const char* what;
    EkModValue first;
    EkModValue second;
    bool notifies;
};

// Two values are the same only if they hold the same alternative and compare equal in it. Shared
// pointers compare by address, not by what they point to.
TEST(EkModDictionaryTest, WhatCountsAsAChange)
{
    auto buffer = std::make_shared<Bytes>(Bytes{1});
    auto object = std::shared_ptr<void>(std::make_shared<int>(1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const SameValueCase cases[] = {
        {"equal doubles", EkModValue{0.5}, EkModValue{0.5}, false},
        {"NaN always differs", EkModValue{nan}, EkModValue{nan}, true},
        {"equal bytes", EkModValue{Bytes{1, 2}}, EkModValue{Bytes{1, 2}}, false},
        {"longer bytes", EkModValue{Bytes{1, 2}}, EkModValue{Bytes{1, 2, 0}}, true},
        {"equal strings", EkModValue{std::string("a")}, EkModValue{std::string("a")}, false},
        {"same buffer pointer", EkModValue{buffer}, EkModValue{buffer}, false},
        {"equal content, other buffer", EkModValue{buffer}, EkModValue{std::make_shared<Bytes>(Bytes{1})}, true},
        {"same object", EkModValue{object}, EkModValue{object}, false},
        {"two empty values", EkModValue{}, EkModValue{}, false},
        {"bool to int", EkModValue{true}, EkModValue{1}, true},
    };
    for (const SameValueCase& c : cases) {
        EkModDictionary dict;
        // The first value goes in before the recorder watches, so its creation isn't recorded and
        // the count of 0 or 1 comes from the second Set alone.
        dict.Set("k", c.first);
        Recorder rec;
        int user = 0;
        rec.Watch(dict, &user);
        dict.Set("k", c.second);
        EXPECT_EQ(rec.changes.size(), c.notifies ? 1u : 0u) << c.what;
    }
}

TEST(EkModDictionaryTest, ObserversAreCalledInAscendingOrderOfTheirUserData)
{
    EkModDictionary dict;
    Recorder rec;
    int users[3] = {};
    // Registered in the order 2, 0, 1. Addresses rise within an array, so the expected order 0, 1,
    // 2 can't come from the order of registration.
    rec.Watch(dict, &users[2]);
    rec.Watch(dict, &users[0]);
    rec.Watch(dict, &users[1]);
    dict.Set("a", "x");
    ASSERT_EQ(rec.changes.size(), 3u);
    EXPECT_EQ(rec.changes[0].observer, &users[0]);
    EXPECT_EQ(rec.changes[1].observer, &users[1]);
    EXPECT_EQ(rec.changes[2].observer, &users[2]);
    // A string literal has to arrive as the string alternative, although a plain pointer could
    // also convert to bool.
    EXPECT_EQ(rec.changes[0].now, EkModValue{std::string("x")});
}

TEST(EkModDictionaryTest, AddParamsAndClearNeverNotify)
{
    EkModDictionary dict;
    Recorder rec;
    int user = 0;
    // Watching starts before the first entry exists, so a notification from either AddParams or
    // Clear would show in the final check.
    rec.Watch(dict, &user);
    std::vector<EkModParam> params{EkModParam(std::string("a"), EkModValue{1}),
                                   EkModParam(std::string("b"), EkModValue{2.0})};
    dict.AddParams(params);
    EXPECT_EQ(dict.Int("a"), 1);
    EXPECT_EQ(dict.Double("b"), 2.0);
    dict.Clear();
    EXPECT_FALSE(dict.Exists("a"));
    EXPECT_TRUE(dict.GetAllParams().empty());
    EXPECT_TRUE(rec.changes.empty());
}

TEST(EkModDictionaryTest, SetParamKeepsTheKeyButTakesTheWholeParam)
{
    EkModDictionary dict;
    dict.Set("slot", EkModValue{1});
    EkModParam other(std::string("elsewhere"), EkModValue{2});
    // One observer on the param itself makes it visible below that the entry takes over the
    // param's observer table along with its value.
    other.observers[1] = [](const EkModParam&) {};
    Recorder rec;
    int user = 0;
    rec.Watch(dict, &user);

    dict.SetParam("slot", other);
    // The lookup still goes by "slot" although the param found there is named "elsewhere": after
    // SetParam an entry's key and its name may differ.
    const EkModParam* entry = dict.GetParam(std::string("slot"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "elsewhere");
    EXPECT_EQ(entry->value, EkModValue{2});
    EXPECT_EQ(entry->observers.size(), 1u);
    ASSERT_EQ(rec.changes.size(), 1u);
    EXPECT_EQ(rec.changes[0].before, EkModValue{1});

    // A missing key stores the param under its own name.
    dict.SetParam("missing", other);
    EXPECT_FALSE(dict.Exists("missing"));
    // Until now "elsewhere" was just the name of the param under "slot", so finding it as a key
    // proves that a second entry was made.
    EXPECT_TRUE(dict.Exists("elsewhere"));
}

TEST(EkModDictionaryTest, CopyTakesOneEntryOfAnotherDictionary)
{
    EkModDictionary from;
    from.Set("x", EkModValue{3});
    EkModDictionary to;
    EXPECT_TRUE(to.Copy(from, "x"));
    EXPECT_EQ(to.Int("x"), 3);
    EXPECT_FALSE(to.Copy(from, "y"));
    // An empty pointer is reported as a failed copy, just like a key the source doesn't have.
    EXPECT_FALSE(to.Copy(std::unique_ptr<EkModDictionary>(), "x"));
    auto owned = EkModDictionary::Create();
    owned->Set("z", "text");
    EXPECT_TRUE(to.Copy(std::move(owned), "z"));
    EXPECT_EQ(to.String("z"), "text");

    EkModDictionary merged;
    merged.CopyParams(to.GetAllParams());
    // The two entries are "x" and "z", so the failed copies of "y" and from the empty pointer left
    // nothing behind.
    EXPECT_EQ(merged.GetAllParams().size(), 2u);
}

// A copied dictionary used to share its entry table with the original, so
// the second destructor freed it again.
TEST(EkModDictionaryTest, CopiesOwnTheirTables)
{
    // Held by pointer so that the original can be destroyed in mid-test while both copies are
    // still in use.
    auto original = std::make_unique<EkModDictionary>();
    original->Set("a", EkModValue{1});
    EkModDictionary copy(*original);
    EkModDictionary assigned;
    // This entry must be gone after the assignment, which replaces the table instead of merging
    // into it.
    assigned.Set("old", EkModValue{0});
    assigned = *original;
    // Self-assignment must not lose the entries; the later check that "a" is still 1 covers it.
    assigned = assigned;

    copy.Set("a", EkModValue{2});
    assigned.Set("b", EkModValue{3});
    EXPECT_EQ(original->Int("a"), 1);
    EXPECT_FALSE(original->Exists("b"));
    EXPECT_FALSE(assigned.Exists("old"));

    original.reset();  // the copies live on with their own entries
    EXPECT_EQ(copy.Int("a"), 2);
    EXPECT_EQ(assigned.Int("a"), 1);
    EXPECT_EQ(assigned.Int("b"), 3);
}

TEST(EkModDictionaryTest, GettersGiveDefaultsForMissingKeysAndThrowOnOtherAlternatives)
{
    EkModDictionary dict;
    EXPECT_FALSE(dict.Bool("none"));
    EXPECT_EQ(dict.Int("none"), 0);
    EXPECT_EQ(dict.Int64("none"), 0);
    EXPECT_EQ(dict.Int64(nullptr), 0);
    EXPECT_EQ(dict.Double("none"), 0.0);
    EXPECT_EQ(dict.String("none"), "");
    EXPECT_TRUE(dict.ArrayInt32("none").empty());
    EXPECT_TRUE(dict.Array2Int32("none").empty());
    EXPECT_EQ(dict.Buffer("none"), nullptr);
    EXPECT_EQ(dict.IModule("none"), nullptr);
    EXPECT_FALSE(dict.Exists(nullptr));
    EXPECT_FALSE(dict.Set(nullptr, EkModValue{1}));

    // A key that exists with another type is not treated like a missing one: 2.5 is neither cut
    // down to 2 nor replaced by a default, the getter throws.
    dict.Set("d", EkModValue{2.5});
    EXPECT_THROW(dict.Int("d"), std::bad_variant_access);
    EXPECT_THROW(dict.ArrayInt8("d"), std::bad_variant_access);
    EXPECT_THROW(dict.String("d"), std::bad_variant_access);
    EXPECT_THROW(dict.Buffer("d"), std::bad_variant_access);
}

TEST(EkModDictionaryTest, NumericArraysAreLittleEndianBytesAndPartialElementsAreIgnored)
{
    EkModDictionary dict;
    dict.Set("i16", std::vector<int16_t>{0x0102, -2});
    dict.Set("i32", std::vector<int32_t>{0x01020304});
    dict.Set("i8", std::vector<int8_t>{-1, 5});
    // The low byte comes first: 0x0102 is stored as 02 01, and -2, which is 0xfffe, as fe ff. The
    // entry is a plain byte array without an element type, so the reader has to pick the width
    // that was written.
    EXPECT_EQ(std::get<Bytes>(dict.GetParam(std::string("i16"))->value), (Bytes{0x02, 0x01, 0xfe, 0xff}));
    EXPECT_EQ(std::get<Bytes>(dict.GetParam(std::string("i32"))->value), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(dict.ArrayInt8("i8"), (std::vector<int8_t>{-1, 5}));

    dict.Set("d", std::vector<double>{1.5, -0.25});
    // The second element needs more than 32 bits, so a getter that narrowed it would fail here.
    dict.Set("l", std::vector<int64_t>{-3, int64_t{1} << 50});
    EXPECT_EQ(dict.ArrayDouble("d"), (std::vector<double>{1.5, -0.25}));
    EXPECT_EQ(dict.ArrayInt64("l"), (std::vector<int64_t>{-3, int64_t{1} << 50}));

    dict.Set("five", EkModValue{Bytes{1, 0, 2, 0, 9}});
    dict.Set("three", EkModValue{Bytes{1, 2, 3}});
    // Five bytes hold two whole 16-bit elements and the trailing 9 is dropped. Three bytes are too
    // few for one 32-bit element and five for one 64-bit element, so those arrays are empty.
    EXPECT_EQ(dict.ArrayInt16("five"), (std::vector<int16_t>{1, 2}));
    EXPECT_TRUE(dict.ArrayInt32("three").empty());
    EXPECT_TRUE(dict.ArrayInt64("five").empty());
}

TEST(EkModDictionaryTest, TwoDimensionalRowsComeBackAsWritten)
{
    EkModDictionary dict;
    // Empty rows in the middle and at the end check that a row without elements still keeps its
    // place.
    const std::vector<std::vector<int>> rows{{1, 2}, {}, {-5}, {}};
    dict.Set("rows", rows);
    EXPECT_EQ(dict.Array2Int32("rows"), rows);

    // A row whose length word promises more than follows is dropped, and a
    // negative length is a huge unsigned one.
    dict.Set("cut", std::vector<int32_t>{1, 7, 3, 8, 9});
    // Length 1 takes the 7 as a row; length 3 then finds only 8 and 9 left, so that row is dropped
    // whole and not shortened.
    EXPECT_EQ(dict.Array2Int32("cut"), (std::vector<std::vector<int>>{{7}}));
    // Length 0 gives one empty row. Read as unsigned, -1 is far more than the two words left, so
    // reading ends there.
    dict.Set("negative", std::vector<int32_t>{0, -1, 4, 4});
    EXPECT_EQ(dict.Array2Int32("negative"), (std::vector<std::vector<int>>{{}}));
}

TEST(EkModDictionaryTest, SharedValuesKeepTheirOwners)
{
    struct Counted {
        explicit Counted(int* gone) : gone(gone) {}
        ~Counted() { ++*gone; }
        int* gone;
    };
    // Declared before the dictionary and so destroyed after it, because the destructor of Counted
    // writes through this pointer.
    int gone = 0;
    EkModDictionary dict;
    auto buffer = std::make_shared<Bytes>(Bytes{4, 5});
    dict.Set("buf", EkModValue{buffer});
    EXPECT_EQ(dict.Buffer("buf"), buffer);
    // The shared pointer to void keeps the deleter it was made with, so ~Counted still runs when
    // the last owner lets go.
    dict.Set("obj", EkModValue{std::shared_ptr<void>(std::make_shared<Counted>(&gone))});
    {
        // What lies behind this pointer is a Counted, so the test only checks it for null and
        // counts its owners, and never calls through it.
        std::shared_ptr<IEkModuleInterface> held = dict.IModule("obj");
        EXPECT_NE(held, nullptr);
        // The two owners are the dictionary's entry and this variable.
        EXPECT_EQ(held.use_count(), 2);
        dict.Clear();
        EXPECT_EQ(gone, 0);
    }
    // Clear gave up the dictionary's share and the end of the block the last one, so the object is
    // destroyed exactly once.
    EXPECT_EQ(gone, 1);
}

} // namespace
