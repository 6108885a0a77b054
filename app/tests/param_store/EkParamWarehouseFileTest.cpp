/*
 * Checks the JSON file store for parameter values by saving boxes, reading the written text back,
 * and loading both saved and handwritten files. Most tests follow one path: fill an EkParamBoxMap,
 * write or save a file, load it, then compare the parameters, the LastLoad() result and the
 * captured log messages. Paths are relative, so the tests depend on the fixture's work folder, and
 * some assert that nothing else appears in it. The last test reaches the file and SQLite stores
 * through EkParamMgr by name.
 */
#include "CJsonObject.hpp"
#include "EkParamMgr.h"
#include "EkParamWarehouse/EkParamWarehouseFile.h"
#include "EkParamWarehouse/EkParamWarehouseSQLite.h"
#include "FileSizeLimit.h"
#include "ParamTestUtil.h"
#include "StoreTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Binary mode keeps the bytes exactly as given, and the stream closes on return, so a load that
// follows sees the whole text.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A file that cannot be opened yields an empty string, which the callers' parse or size assertions
// then catch.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Returns the keys in traversal order, so comparing the result checks order as well as presence.
// The object keeps its own cursor, hence the non-const reference and the reset before the walk.
std::vector<std::string> Keys(neb::CJsonObject& object)
{
    std::vector<std::string> keys;
    std::string key;
    object.ResetTraversing();
    while (object.GetKey(key))
        keys.push_back(key);
    return keys;
}

class FileStoreTest : public WorkFolderTest {
protected:
    EkParamWarehouseFile store;
};

// Full round trip: six parameters in three boxes are saved, the JSON layout is checked, every
// value is changed, and the load must bring all of them back without calling observers or logging.
TEST_F(FileStoreTest, SavedFileRestoresEveryBoxQuietly)
{
    EkParamBoxMap boxes;
    EkParam* count = AddParam(boxes, 0, "print.count", QVariant(2));
    count->Options = {{1, "one", ""}, {2, "two", "r"}};
    EkParam* flag = AddParam(boxes, 0, "print.flag", QVariant(true));
    EkParam* speed = AddParam(boxes, 0, "print.speed", QVariant(1.25));
    EkParam* bytes = AddParam(boxes, 0, "print.bytes", QVariant(QByteArray("\x01\xff\x00", 3)));
    // The same uid as in box 0 but with 7 instead of 2, so a store that mixed up the boxes would
    // restore a wrong value.
    EkParam* copy = AddParam(boxes, 1, "print.count", QVariant(7));
    EkParam* negative = AddParam(boxes, -2, "align.x", QVariant(-3));
    boxes[4]; // a box without parameters gets no group

    // The empty path stands for DefaultPath, and its folder has to exist first because the store
    // does not create folders.
    fs::create_directories("json/params");
    ASSERT_TRUE(store.SaveTo("", boxes));
    ASSERT_TRUE(fs::exists(EkParamWarehouseFile::DefaultPath));

    neb::CJsonObject doc;
    ASSERT_TRUE(doc.Parse(ReadText(EkParamWarehouseFile::DefaultPath)));
    EXPECT_EQ(Keys(doc), (std::vector<std::string>{"App", "Version", "SaveTime", "ParamsGroups"}));
    EXPECT_EQ(doc("App"), "EkParamWarehouseFile 2.0 20240412");
    EXPECT_EQ(doc("Version"), "2.0.0");
    EXPECT_THAT(doc("SaveTime"), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    neb::CJsonObject& groups = doc["ParamsGroups"];
    EXPECT_EQ(Keys(groups), (std::vector<std::string>{"-2", "0", "1"}));
    neb::CJsonObject& box0 = groups["0"];
    ASSERT_EQ(box0.GetArraySize(), 4);
    // uid order, with Title, Type and StringValue; Options only where defined
    const char* const uids[] = {"print.bytes", "print.count", "print.flag", "print.speed"};
    // Type is stored as the numeric QMetaType id, which is why the handwritten files below use 1
    // for a bool and 2 for an int.
    const int types[] = {QMetaType::QByteArray, QMetaType::Int, QMetaType::Bool, QMetaType::Double};
    // Bytes are saved as lowercase hex pairs with blanks between them, and doubles with six
    // decimals, so 1.25 becomes 1.250000.
    const char* const texts[] = {"01 ff 00", "2", "true", "1.250000"};
    for (uint32_t i = 0; i < 4; ++i) {
        neb::CJsonObject& item = box0[i];
        int type = -1;
        EXPECT_EQ(item("Uid"), uids[i]);
        EXPECT_EQ(item("Title"), std::string("title of ") + uids[i]);
        EXPECT_TRUE(item.Get("Type", type));
        EXPECT_EQ(type, types[i]) << uids[i];
        EXPECT_EQ(item("StringValue"), texts[i]) << uids[i];
        EXPECT_EQ(item.KeyExist("Options"), i == 1) << uids[i];
    }
    neb::CJsonObject& options = box0[1]["Options"];
    ASSERT_EQ(options.GetArraySize(), 2);
    int value = 0;
    EXPECT_TRUE(options[1].Get("Value", value));
    EXPECT_EQ(value, 2);
    EXPECT_EQ(options[1]("Title"), "two");
    // The third field of an option, "r" here, is not saved; only its value and title are.
    EXPECT_EQ(Keys(options[1]), (std::vector<std::string>{"Value", "Title"}));

    // Each value is moved away from the saved one, so the checks after the load can pass only if
    // the file supplied it.
    count->SetValueQuiet(0);
    flag->SetValueQuiet(false);
    speed->SetValueQuiet(9.5);
    bytes->SetValueQuiet(QByteArray());
    copy->SetValueQuiet(0);
    negative->SetValueQuiet(0);
    // Attached after the quiet resets and before the load, so the zero count below speaks for the
    // load itself.
    ObserverCount observers;
    for (EkParam* p : {count, flag, speed, bytes, copy, negative})
        p->AddObserver(&observers, &ObserverCount::Observe);
    auto editor = std::make_unique<RecordingEditor>();
    // AddWidget takes over the editor, so a plain pointer is kept to look at what it was shown.
    RecordingEditor* shown = editor.get();
    speed->AddWidget(std::move(editor));

    MessageCapture capture;
    ASSERT_TRUE(store.LoadFrom("", boxes));
    // Four values from box 0 and one each from boxes 1 and -2.
    EXPECT_EQ(store.LastLoad().taken, 6);
    EXPECT_TRUE(store.LastLoad().passedOver.empty());
    EXPECT_EQ(count->GetValue(), QVariant(2));
    EXPECT_EQ(flag->GetValue(), QVariant(true));
    EXPECT_EQ(speed->GetValue(), QVariant(1.25));
    EXPECT_EQ(bytes->GetValue(), QVariant(QByteArray("\x01\xff\x00", 3)));
    EXPECT_EQ(copy->GetValue(), QVariant(7));
    EXPECT_EQ(negative->GetValue(), QVariant(-3));
    EXPECT_EQ(observers.calls, 0);
    // Observers stay silent, yet the attached editor must be refreshed with the restored value.
    // The check for emptiness guards the back() call.
    ASSERT_FALSE(shown->shown.empty());
    EXPECT_EQ(shown->shown.back(), QVariant(1.25));
    EXPECT_TRUE(capture.Messages().empty());
}

// Unknown boxes and uids do not fail the load: they are logged as warnings while the known
// parameter is still set.
TEST_F(FileStoreTest, GroupOfAMissingBoxIsCreatedEmptyAndEachUidReported)
{
    // Box 7 does not exist; "3 rear" is box 3 (text after the number is
    // ignored); "rear" names no box and is passed over.
    WriteText("values.json", R"({
        "ParamsGroups": {
            "7": [ {"Uid": "print.count", "Type": 2, "StringValue": "4"},
                   {"Uid": "print.flag", "Type": 1, "StringValue": "true"} ],
            "3 rear": [ {"Uid": "align.x", "Type": 2, "StringValue": "11"} ],
            "rear": [ {"Uid": "align.x", "Type": 2, "StringValue": "12"} ]
        }
    })");
    EkParamBoxMap boxes;
    EkParam* alignX = AddParam(boxes, 3, "align.x", QVariant(0));

    MessageCapture capture;
    EXPECT_TRUE(store.LoadFrom("values.json", boxes));
    // Counted before boxes[7] is used, because operator[] would itself create the missing box and
    // hide a failure.
    ASSERT_EQ(boxes.count(7), 1u);
    EXPECT_TRUE(boxes[7].empty());
    EXPECT_EQ(alignX->GetValue(), QVariant(11));
    // Boxes 3 and 7 only; the group "rear" must not add one.
    EXPECT_EQ(boxes.size(), 2u);
    std::vector<std::string> warnings;
    for (const auto& message : capture.Messages()) {
        if (message.first == QtWarningMsg)
            warnings.push_back(message.second);
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"Unknown ParamUid 'print.count'", "Unknown ParamUid 'print.flag'",
                                                  "Unknown ParamsGroup 'rear'"}));
}

// A stored value its definition does not take keeps the parameter as it
// was and is counted as passed over; the sound one beside it is taken.
TEST_F(FileStoreTest, ValuesTheirDefinitionsDoNotTakeArePassedOver)
{
    // Each row pairs a parameter's definition with one stored entry that has to be refused. For
    // example, 9 lies inside 0 to 15 but is not among the options 0, 1, 5 and 7, and 4294967296 is
    // 2 to the power 32, too large for a 32-bit int. The nan row has a range because ordered
    // comparisons with nan are false, so a plain check for too low or too high would let it
    // through.
    const struct {
        const char* why;
        QVariant held;       // the parameter's value, which gives its kind
        int low, high;       // its range (0, 0: none)
        std::vector<int> options;
        // With "int32" here, 2.5 is refused although the parameter holds a double and 2.5 lies
        // within 1 to 10.
        const char* dataType;
        // The type id written to the file; it differs from the kind of the held value in the rows
        // that test a type mismatch.
        int type;
        const char* text;
    } cases[] = {
        {"none of the options, inside the range", 0, 0, 15, {0, 1, 5, 7}, "", QMetaType::Int, "9"},
        {"above the range, no options", 50, 0, 100, {}, "", QMetaType::Int, "101"},
        {"below the range, a double", 1.0, 1, 10, {}, "", QMetaType::Double, "0.000000"},
        {"not a number", 0, 0, 1, {}, "", QMetaType::Int, "abc"},
        {"a blank before it", 0, 0, 1, {}, "", QMetaType::Int, " 1"},
        {"a sign before it", 0, 0, 1, {}, "", QMetaType::Int, "+1"},
        {"more after it", 0, 0, 1, {}, "", QMetaType::Int, "1x"},
        {"not finite", 0.0, 0, 1000, {}, "", QMetaType::Double, "nan"},
        {"infinite", 0.0, 0, 0, {}, "", QMetaType::Double, "inf"},
        {"half a pass", 1.0, 1, 10, {}, "int32", QMetaType::Double, "2.500000"},
        {"another type", 0, 0, 1, {}, "", QMetaType::Double, "1.000000"},
        {"an int for a bool", true, 0, 0, {}, "", QMetaType::Int, "0"},
        {"not a 32-bit int", 0, 0, 0, {}, "", QMetaType::Int, "4294967296"},
        {"no hex", QByteArray("\x01", 1), 0, 0, {}, "", QMetaType::QByteArray, "0g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EkParamBoxMap boxes;
        EkParam* bad = AddParam(boxes, 0, "p.bad", c.held);
        // With 0 and 0 the limits stay as AddParam left them, so the infinite value must be
        // refused without the help of a range.
        if (c.low != 0 || c.high != 0) {
            bad->m_minValue = c.low;
            bad->m_maxValue = c.high;
        }
        for (int option : c.options)
            bad->Options.push_back({option, std::to_string(option), ""});
        bad->DataType = c.dataType;
        EkParam* good = AddParam(boxes, 0, "p.good", QVariant(0));
        // The good entry comes after the bad one, so it is reached only if the load goes on past a
        // refusal.
        WriteText("values.json", std::string(R"({"ParamsGroups": {"0": [{"Uid": "p.bad", "Type": )")
                                     + std::to_string(c.type) + R"(, "StringValue": ")" + c.text
                                     + R"("}, {"Uid": "p.good", "Type": 2, "StringValue": "3"}]}})");
        // A refused value does not make LoadFrom return false; callers learn of it through
        // LastLoad().
        ASSERT_TRUE(store.LoadFrom("values.json", boxes));
        EXPECT_EQ(bad->GetValue(), c.held);
        EXPECT_EQ(good->GetValue(), QVariant(3));
        EXPECT_EQ(store.LastLoad().taken, 1);
        ASSERT_EQ(store.LastLoad().passedOver.size(), 1u);
        // Each passed-over entry is named by its box id and uid.
        EXPECT_EQ(store.LastLoad().passedOver[0], std::make_pair(int32_t(0), std::string("p.bad")));
    }
}

// The same texts in their sound forms are taken.
TEST_F(FileStoreTest, SoundValuesAreTaken)
{
    // Counterparts to the refused texts: a leading minus is accepted where a plus is not, and a
    // double may use an exponent, so "1e3" gives 1000.0.
    const struct {
        QVariant held;
        int type;
        const char* text;
        QVariant taken;
    } cases[] = {
        {0, QMetaType::Int, "-12", -12},
        {0.0, QMetaType::Double, "-2.500000", -2.5},
        {0.0, QMetaType::Double, "1e3", 1000.0},
        {false, QMetaType::Bool, "true", true},
        {QByteArray(), QMetaType::QByteArray, "01 ab", QByteArray("\x01\xab", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EkParamBoxMap boxes;
        EkParam* param = AddParam(boxes, 0, "p", c.held);
        WriteText("values.json", std::string(R"({"ParamsGroups": {"0": [{"Uid": "p", "Type": )")
                                     + std::to_string(c.type) + R"(, "StringValue": ")" + c.text + R"("}]}})");
        ASSERT_TRUE(store.LoadFrom("values.json", boxes));
        EXPECT_EQ(param->GetValue(), c.taken);
        EXPECT_EQ(store.LastLoad().taken, 1);
    }
}

TEST_F(FileStoreTest, IncompleteEntriesLeaveTheParameterUnchanged)
{
    // Each entry lacks what a value needs; only the last one is whole.
    WriteText("values.json", R"({ "ParamsGroups": { "0": [
        {"Uid": "p.a", "StringValue": "1"},
        {"Uid": "p.a", "Type": 2},
        {"Uid": "p.a", "Type": "2", "StringValue": "1"},
        {"Uid": "p.a", "Type": 2, "StringValue": 1},
        {"Uid": "", "Type": 2, "StringValue": "1"},
        {"Type": 2, "StringValue": "1"},
        {"Uid": 5, "Type": 2, "StringValue": "1"},
        {"Uid": "p.b", "Type": 2.9, "StringValue": "8"}
    ] } })");
    EkParamBoxMap boxes;
    // 42 differs from the "1" in the incomplete entries, so taking any of the p.a entries would
    // show.
    EkParam* a = AddParam(boxes, 0, "p.a", QVariant(42));
    EkParam* b = AddParam(boxes, 0, "p.b", QVariant(0));

    MessageCapture capture;
    EXPECT_TRUE(store.LoadFrom("values.json", boxes));
    EXPECT_EQ(a->GetValue(), QVariant(42));
    EXPECT_EQ(b->GetValue(), QVariant(8));
    EXPECT_TRUE(capture.Messages().empty());
}

// Saving without parameters succeeds but leaves out the ParamsGroups key altogether. Loading
// requires that key, so a file saved this way is refused with one critical message.
TEST_F(FileStoreTest, NothingToSaveWritesNoGroupsAndSuchAFileDoesNotLoad)
{
    EkParamBoxMap boxes;
    // The box exists but is empty, which must count the same as having nothing to save.
    boxes[0];
    ASSERT_TRUE(store.SaveTo("empty.json", boxes));
    neb::CJsonObject doc;
    ASSERT_TRUE(doc.Parse(ReadText("empty.json")));
    EXPECT_EQ(Keys(doc), (std::vector<std::string>{"App", "Version", "SaveTime"}));

    MessageCapture capture;
    EXPECT_FALSE(store.LoadFrom("empty.json", boxes));
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].first, QtCriticalMsg);
    EXPECT_EQ(capture.Messages()[0].second, "Json key 'ParamsGroups' not found");
}

// Each failing load or save must return false and log exactly one critical message that names the
// path. For an empty path the message names the default path, which fails both ways here because
// json/params does not exist in the work folder.
TEST_F(FileStoreTest, FailuresAreReportedWithThePath)
{
    // The object is closed while its array is still open, so the file can be read but not parsed.
    WriteText("broken.json", "{ \"ParamsGroups\": { \"0\": [ }");
    struct Case {
        bool save;
        std::string path;
        // Only the start of the expected message: for broken JSON the text after "error: " is left
        // unchecked.
        std::string message;
    } const cases[] = {
        {false, "missing.json", "LoadParamsValueFile failed 'missing.json'"},
        {false, "broken.json", "JSON格式错误 'broken.json', error: "},
        {false, "", "LoadParamsValueFile failed 'json/params/all_params_value.json'"},
        // The store does not create folders.
        {true, "no/such/folder/values.json", "SaveParamsValueFile failed 'no/such/folder/values.json'"},
        {true, "", "SaveParamsValueFile failed 'json/params/all_params_value.json'"},
    };
    for (const Case& c : cases) {
        EkParamBoxMap boxes;
        AddParam(boxes, 0, "p.a", QVariant(1));
        MessageCapture capture;
        const bool ok = c.save ? store.SaveTo(c.path, boxes) : store.LoadFrom(c.path, boxes);
        EXPECT_FALSE(ok) << c.path;
        ASSERT_EQ(capture.Messages().size(), 1u) << c.path;
        EXPECT_EQ(capture.Messages()[0].first, QtCriticalMsg);
        EXPECT_THAT(capture.Messages()[0].second, StartsWith(c.message));
    }
    // The failed saves must not have created any part of their target folders.
    EXPECT_FALSE(fs::exists("no"));
    EXPECT_FALSE(fs::exists("json"));
}

// On Linux, writes to /dev/full fail as if the disk had no space left. The save must report this
// as a failure and not return true; machines without the device skip the test.
TEST_F(FileStoreTest, AWriteThatFailsIsNotASave)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this machine";
    EkParamBoxMap boxes;
    AddParam(boxes, 0, "p.a", QVariant(1));
    MessageCapture capture;
    EXPECT_FALSE(store.SaveTo("/dev/full", boxes));
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].second, "SaveParamsValueFile failed '/dev/full'");
}

// A save replaces the file whole: when the new text cannot be written to the
// end (here a size limit, as a full disk would), the file keeps the values
// saved before, byte for byte, and nothing else is left in its folder.
TEST_F(FileStoreTest, ASaveThatFailsPartWayKeepsTheFileSavedBefore)
{
    EkParamBoxMap boxes;
    EkParam* count = AddParam(boxes, 0, "print.count", QVariant(5));
    ASSERT_TRUE(store.SaveTo("values.json", boxes));
    const std::string saved = ReadText("values.json");
    // Makes sure the first save wrote real content, since its size becomes the limit below and its
    // text the reference.
    ASSERT_GT(saved.size(), 100u);

    // The changed value and fifty more parameters make the new text longer than the old file, so a
    // limit of the old size cuts the write off part way.
    count->SetValueQuiet(QVariant(6));
    for (int i = 0; i < 50; ++i)
        AddParam(boxes, 0, "print.more." + std::to_string(i), QVariant(i));
    MessageCapture capture;
    {
        // Held in its own block so that the limit covers this one save and is gone for the checks
        // that follow.
        FileSizeLimit limit(saved.size());
        EXPECT_FALSE(store.SaveTo("values.json", boxes));
    }
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_EQ(capture.Messages()[0].first, QtCriticalMsg);
    EXPECT_EQ(capture.Messages()[0].second, "SaveParamsValueFile failed 'values.json'");
    EXPECT_EQ(ReadText("values.json"), saved);
    std::vector<std::string> names;
    // A leftover temporary or partial file would show up here as a second name.
    for (const auto& entry : fs::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"values.json"});

    // 0 is neither the saved 5 nor the 6 of the failed save, so reading 5 afterwards proves that
    // the old file still loads. The fifty added parameters are absent from it, which does not fail
    // the load.
    count->SetValueQuiet(QVariant(0));
    ASSERT_TRUE(store.LoadFrom("values.json", boxes));
    EXPECT_EQ(count->GetValue(), QVariant(5));
}

// The manager picks a store by the name passed in, and "File" and "SQLite" must match what the two
// classes return from GetName(). The value is zeroed before each load, so each store has to
// restore the 3 by itself.
TEST_F(FileStoreTest, ManagerKeepsBothStoresUnderTheirNames)
{
    EkParamMgr mgr(0);
    EkParam* value = AddDefinedParam(mgr, "print.count", QVariant(3));
    std::string file = "mgr.json";
    std::string mac = "77";
    ASSERT_TRUE(mgr.SaveToWarehouse("File", file));
    ASSERT_TRUE(mgr.SaveToWarehouse("SQLite", mac));
    value->SetValueQuiet(0);
    ASSERT_TRUE(mgr.LoadFromWarehouse("File", file));
    EXPECT_EQ(value->GetValue(), QVariant(3));
    value->SetValueQuiet(0);
    ASSERT_TRUE(mgr.LoadFromWarehouse("SQLite", mac));
    EXPECT_EQ(value->GetValue(), QVariant(3));
    EXPECT_EQ(EkParamWarehouseFile().GetName(), "File");
    EXPECT_EQ(EkParamWarehouseSQLite().GetName(), "SQLite");
}

} // namespace
