// Pending edits of the configuration dialog: what is recorded, how undo
// restores it, what a save sends and reports, and the swap of the
// per-resolution alignment values in "json/align_para.json".
#include "modConfigDialog.h"

#include "ConfigTestUtil.h"
#include "../param_store/FileSizeLimit.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>

#include <filesystem>
#include <memory>

namespace {

using namespace configtest;

// Relative to the working directory. The tests prepare and inspect the file through the same path
// that the dialog uses.
const char* const kAlignFile = "json/align_para.json";

// Used for raw bytes and for 16-bit values spelled low byte first: 10, 11 is written as {10, 0,
// 11, 0}.
QByteArray PendingBytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// The dialogs in these tests are not shown. Visible() therefore asks isHidden(), which tells
// whether the widget itself was hidden; isVisible() would be false for every child of a window
// that is not on screen. isEnabled() needs no such care, but it is also false when a parent is
// disabled.
class PendingTest : public ConfigTest {
protected:
    bool Visible(modConfigDialog& dialog, const char* name) { return !Child<QWidget>(dialog, name)->isHidden(); }
    bool Enabled(modConfigDialog& dialog, const char* name) { return Child<QWidget>(dialog, name)->isEnabled(); }
    void Click(modConfigDialog& dialog, const char* name) { Child<QPushButton>(dialog, name)->click(); }
};

TEST_F(PendingTest, AnEditAndItsReversalLeaveNothingPending)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    // Created after the dialog, so signals sent during construction are not counted.
    QSignalSpy changed(&dialog, &modConfigDialog::configChanged);
    EXPECT_FALSE(Visible(dialog, "saveBtn"));
    EXPECT_FALSE(Visible(dialog, "undoBtn"));
    EXPECT_FALSE(Enabled(dialog, "headXOffsetBtn"));
    EXPECT_FALSE(Enabled(dialog, "headColorInkGroupOrderBtn"));

    auto* jump = Child<QComboBox>(dialog, "jumpEmptyCombox");
    jump->setCurrentIndex(1);
    EXPECT_TRUE(Visible(dialog, "saveBtn"));
    EXPECT_TRUE(Visible(dialog, "undoBtn"));
    // Returning to the starting value has to drop the record: an edit is pending because it
    // differs from the original, not because the control was touched.
    jump->setCurrentIndex(0);
    EXPECT_FALSE(Visible(dialog, "saveBtn"));
    EXPECT_FALSE(Visible(dialog, "undoBtn"));
    // One signal for the edit and one for its reversal. The same count is checked again further
    // down to show that the other two groups do not send it.
    EXPECT_EQ(changed.count(), 2);

    // The other groups have their own buttons and do not touch save/undo.
    ASSERT_TRUE(SetParamValue("align.head.xOffset", PendingBytes({1, 0, 0, 0})));
    EXPECT_TRUE(Enabled(dialog, "headXOffsetBtn"));
    EXPECT_TRUE(Enabled(dialog, "headXOffsetUndoBtn"));
    EXPECT_FALSE(Enabled(dialog, "headColorInkGroupOrderBtn"));
    ASSERT_TRUE(SetParamValue("adv.ink.orders", PendingBytes({3, 2, 1, 0})));
    EXPECT_TRUE(Enabled(dialog, "headColorInkGroupOrderBtn"));
    EXPECT_TRUE(Enabled(dialog, "headColorInkGroupOrderUndoBtn"));
    // The print-settings edit was reversed above, so these buttons stay hidden even with two other
    // groups pending.
    EXPECT_FALSE(Visible(dialog, "saveBtn"));
    EXPECT_EQ(changed.count(), 2);

    // Forgets the records of both remaining groups, which the disabled buttons show, without a box
    // and without a word to the board.
    dialog.ClearPendingChanges();
    EXPECT_FALSE(Enabled(dialog, "headXOffsetBtn"));
    EXPECT_FALSE(Enabled(dialog, "headColorInkGroupOrderUndoBtn"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(board->sent.empty()) << "editing sends nothing";
}

TEST_F(PendingTest, UndoRestoresTheValuesFromBeforeTheFirstEdits)
{
    BoxWatcher boxes;
    // Set before the dialog is built, so these are the values undo has to return to.
    ASSERT_TRUE(SetParamValue("print.strip.lwidth", 1.5));
    ASSERT_TRUE(SetParamValue("head.overlap.mode", 0));
    ASSERT_TRUE(SetParamValue("print.config", 0));
    modConfigDialog dialog(nullptr);
    // Two edits in a row, 1.5 to 2.5 to 3.5. Undo has to give 1.5; a record overwritten by the
    // second edit would give 2.5.
    SetParamValue("print.strip.lwidth", 2.5);
    SetParamValue("print.strip.lwidth", 3.5);
    SetParamValue("head.overlap.mode", 1);
    SetParamValue("print.config", 7);
    // Checked before the undo, so that the box being hidden afterwards is known to be a change.
    EXPECT_TRUE(Visible(dialog, "selectHeadCheckBox_1"));

    Click(dialog, "undoBtn");
    EXPECT_DOUBLE_EQ(GetParamValue("print.strip.lwidth").toDouble(), 1.5);
    EXPECT_EQ(GetParamInt("head.overlap.mode"), 0);
    EXPECT_EQ(GetParamInt("print.config"), 0);
    EXPECT_FALSE(Visible(dialog, "saveBtn"));
    EXPECT_FALSE(Visible(dialog, "selectHeadCheckBox_1")) << "the page follows the restored configuration";

    // The ink order and the head X offsets undo on their own pages only.
    const QByteArray orders = GetParamValue("adv.ink.orders").toByteArray();
    const QByteArray offsets = GetParamValue("align.head.xOffset").toByteArray();
    ASSERT_TRUE(SetParamValue("adv.ink.orders", PendingBytes({9, 9, 9, 9})));
    ASSERT_TRUE(SetParamValue("adv.ink.orders", PendingBytes({8, 8, 8, 8})));
    ASSERT_TRUE(SetParamValue("align.head.xOffset", PendingBytes({7, 0, 0, 0})));
    // Now all three groups are pending at once, so each undo can be seen to leave the other two
    // alone.
    ASSERT_TRUE(SetParamValue("print.jump.empty", 1));
    Click(dialog, "headColorInkGroupOrderUndoBtn");
    EXPECT_EQ(GetParamValue("adv.ink.orders").toByteArray(), orders);
    EXPECT_FALSE(Enabled(dialog, "headColorInkGroupOrderBtn"));
    // The ink order's undo has run, and the offset and the print setting still hold their edited
    // values.
    EXPECT_EQ(GetParamValue("align.head.xOffset").toByteArray(), PendingBytes({7, 0, 0, 0}));
    EXPECT_EQ(GetParamInt("print.jump.empty"), 1);
    Click(dialog, "headXOffsetUndoBtn");
    EXPECT_EQ(GetParamValue("align.head.xOffset").toByteArray(), offsets);
    EXPECT_FALSE(Enabled(dialog, "headXOffsetUndoBtn"));
    // print.jump.empty is still 1 and unsaved, so the general save button has to remain after both
    // page undos.
    EXPECT_TRUE(Visible(dialog, "saveBtn"));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(board->sent.empty()) << "undo sends nothing";
}

TEST_F(PendingTest, ASaveSendsAllThreeBlocksAndForgetsThePendingEdits)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    QSignalSpy dpi(&dialog, &modConfigDialog::xDpiChanged);
    // One print setting and one ink order are edited but no alignment value. The save below sends
    // the alignment block all the same.
    ASSERT_TRUE(SetParamValue("print.strip.lwidth", 4.0));
    ASSERT_TRUE(SetParamValue("adv.ink.orders", PendingBytes({1, 2, 3, 4})));

    Click(dialog, "saveBtn");
    // The order is fixed: print, then alignment, then advanced parameters. The next test relies on
    // it to tell which blocks had gone out before a failure.
    EXPECT_EQ(board->sent, (std::vector<std::string>{"PrintParams.Write.Send", "AlignParams.Write.Send",
                                                     "AdvParams.Write.Send"}));
    EXPECT_EQ(board->boxes, (std::vector<int>{0, 0, 0}));
    EXPECT_DOUBLE_EQ(board->Value("print.strip.lwidth").toDouble(), 4.0) << "the board got the edited value";
    // The signal comes once for a save that worked, even though the resolution is unchanged. After
    // a failed save the next test expects none.
    EXPECT_EQ(dpi.count(), 1);
    EXPECT_FALSE(Visible(dialog, "saveBtn"));
    // The general save clears the ink order's pending state too, not just that of the print
    // settings.
    EXPECT_FALSE(Enabled(dialog, "headColorInkGroupOrderBtn"));
    EXPECT_TRUE(boxes.shown.empty()) << "a save that worked says nothing";
    EXPECT_FALSE(std::filesystem::exists(kAlignFile)) << "the resolution did not change";
}

TEST_F(PendingTest, AFailedBlockStopsTheSaveAndKeepsEverythingPending)
{
    struct Case {
        const char* silent;
        const char* text;
        std::vector<std::string> sent;
    };
    // The text tells which block failed: no suffix for the first, 1 for the second, 2 for the
    // third. The failing request is itself in the sent list, so the list ends with it and nothing
    // follows.
    const Case cases[] = {
        {"PrintParams.Write.Send", "保存参数失败", {"PrintParams.Write.Send"}},
        {"AlignParams.Write.Send", "保存参数失败1", {"PrintParams.Write.Send", "AlignParams.Write.Send"}},
        {"AdvParams.Write.Send", "保存参数失败2",
         {"PrintParams.Write.Send", "AlignParams.Write.Send", "AdvParams.Write.Send"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent);
        BoxWatcher boxes;
        modConfigDialog dialog(nullptr);
        QSignalSpy dpi(&dialog, &modConfigDialog::xDpiChanged);
        // The board belongs to the fixture and is shared by the cases, so the requests of the case
        // before have to be dropped.
        board->sent.clear();
        board->silent = {c.silent};
        // One edit for the general buttons and one for the offset page, so that both kinds of
        // pending state can be seen to survive the failure.
        ASSERT_TRUE(SetParamValue("print.jump.empty.x", 1));
        ASSERT_TRUE(SetParamValue("align.head.xOffset", PendingBytes({5, 0, 0, 0})));

        Click(dialog, "saveBtn");
        EXPECT_EQ(board->sent, c.sent);
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(boxes.shown[0].title, "警告");
        EXPECT_TRUE(HoldsItsTitle(boxes.shown[0])) << boxes.shown[0].width;
        EXPECT_EQ(boxes.shown[0].parent, &dialog);
        EXPECT_EQ(dpi.count(), 0);
        EXPECT_TRUE(Visible(dialog, "saveBtn"));
        EXPECT_TRUE(Enabled(dialog, "headXOffsetUndoBtn"));

        // Puts both parameters back for the next case. If they kept their edited values, the new
        // dialog would start from them, and setting the same values again would be no change and
        // leave nothing pending.
        Click(dialog, "undoBtn");
        Click(dialog, "headXOffsetUndoBtn");
    }
}

// ---- the alignment values of each resolution --------------------------------

class ResolutionSwapTest : public PendingTest {
protected:
    // Starts each test with the chosen resolution and the one in effect both at 0. The swap
    // depends on the two differing, so nothing moves until a test selects another entry.
    void SetUp() override
    {
        PendingTest::SetUp();
        // A failed ASSERT in the base SetUp() returns from that function alone, so it has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SetParamValue("print.resolution", 0));
        SetTempParamValue("cur.print.resolution", 0);
    }

    // Reads the file anew on each call. Text that is no JSON object gives an empty object, so a
    // damaged or empty file shows up as missing members and not as a crash.
    static QJsonObject Stored()
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(kAlignFile))).object();
    }
    // Builds one resolution's entry as the file holds it: an array of three objects with one key
    // each. Group({7}, {8}, {9}) is [{"align.step.dir":[7]}, {"align.hori.space":[8]},
    // {"align.head.chro":[9]}]. JSON arrays compare in order, so the sequence of the three matters
    // when a stored entry is checked.
    static QJsonArray Group(const std::vector<int16_t>& dir, const std::vector<int16_t>& hori,
                            const std::vector<int16_t>& chro)
    {
        auto array = [](const std::vector<int16_t>& v) {
            QJsonArray a;
            for (int16_t x : v)
                a.append(x);
            return a;
        };
        return QJsonArray{QJsonObject{{"align.step.dir", array(dir)}}, QJsonObject{{"align.hori.space", array(hori)}},
                          QJsonObject{{"align.head.chro", array(chro)}}};
    }
    // Sets the values in effect, which a swap files under the resolution being left. The lists may
    // have any length the parameters take; the tests use from one to three numbers.
    static void SetValues(const std::vector<int16_t>& dir, const std::vector<int16_t>& hori,
                          const std::vector<int16_t>& chro)
    {
        ASSERT_TRUE(SetParamInt16Array("align.step.dir", dir));
        ASSERT_TRUE(SetParamInt16Array("align.hori.space", hori));
        ASSERT_TRUE(SetParamInt16Array("align.head.chro", chro));
    }
    // The file names its entries by the selector's texts, so tests ask the selector for the name
    // and do not build it themselves.
    static QString ItemText(modConfigDialog& dialog, int index)
    {
        return Child<QComboBox>(dialog, "resolutionCombox")->itemText(index);
    }
};

TEST_F(ResolutionSwapTest, SavingANewResolutionStoresTheOldValuesAndLoadsTheNewOnes)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    auto* selector = Child<QComboBox>(dialog, "resolutionCombox");
    ASSERT_GE(selector->count(), 2);
    const QString first = ItemText(dialog, 0);
    const QString second = ItemText(dialog, 1);
    // These belong to the first resolution, which is in effect. The file below knows just the
    // second, so the first one's entry can come from nowhere but the save.
    SetValues({1, -2, 300}, {4, 5}, {-6});
    testsupport::WriteFile(kAlignFile, QJsonDocument(QJsonObject{{second, Group({10, 11, 12}, {-13, 14}, {15, 16})}})
                                           .toJson(QJsonDocument::Compact)
                                           .toStdString());

    // Selecting an entry merely makes an edit pending; the values are swapped by the save.
    selector->setCurrentIndex(1);
    Click(dialog, "saveBtn");
    // The old values had to be filed before these were loaded. The other way round, the first
    // resolution's entry checked below would hold 10, 11, 12.
    EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{10, 11, 12}));
    EXPECT_EQ(GetParamInt16Array("align.hori.space"), (std::vector<int16_t>{-13, 14}));
    EXPECT_EQ(GetParamInt16Array("align.head.chro"), (std::vector<int16_t>{15, 16}));
    EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
    EXPECT_EQ(Stored().value(first).toArray(), Group({1, -2, 300}, {4, 5}, {-6}));
    EXPECT_EQ(ReadFile(kAlignFile).find('\n'), std::string::npos) << "written compact";
    // The board got the values of the new resolution.
    EXPECT_EQ(board->Value("align.step.dir").toByteArray().left(6), PendingBytes({10, 0, 11, 0, 12, 0}));

    // Back to the first resolution: its own values return.
    selector->setCurrentIndex(0);
    // The way back relies on what the first save wrote: nothing has put the first resolution's
    // values into the file by hand.
    Click(dialog, "saveBtn");
    EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{1, -2, 300}));
    EXPECT_EQ(GetParamInt16Array("align.head.chro"), (std::vector<int16_t>{-6}));
    EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 0);
    // Leaving the second resolution files its values again. They were not edited, so the entry
    // reads as before.
    EXPECT_EQ(Stored().value(second).toArray(), Group({10, 11, 12}, {-13, 14}, {15, 16}));
    EXPECT_TRUE(boxes.shown.empty());
}

// A file that consoles in several languages wrote: 分辨率1 under two names
// (each holding other values), 分辨率2 only under its Traditional Chinese
// name. Leaving 分辨率1 files its values under both of its names and adds
// none; 分辨率2's are found under 解像度2, and go back there when it is left.
TEST_F(ResolutionSwapTest, MembersNamedInAnyLanguageAreTheResolutionsOwn)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    auto* selector = Child<QComboBox>(dialog, "resolutionCombox");
    // The member names below are written out in full, so the test stops here if the selector's
    // first text is in another language.
    ASSERT_EQ(ItemText(dialog, 0), "分辨率1");
    SetValues({1, -2, 300}, {4, 5}, {-6});
    // The two entries for the first resolution start as 7 and 8, unlike each other and unlike the
    // values in effect, so a name that was not updated would show.
    testsupport::WriteFile(kAlignFile, QJsonDocument(QJsonObject{{"分辨率1", Group({7}, {7}, {7})},
                                                                 {"Resolution 1", Group({8}, {8}, {8})},
                                                                 {"解像度2", Group({10, 11, 12}, {-13, 14}, {15, 16})}})
                                           .toJson(QJsonDocument::Compact)
                                           .toStdString());

    selector->setCurrentIndex(1);
    Click(dialog, "saveBtn");
    EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{10, 11, 12}));
    EXPECT_EQ(GetParamInt16Array("align.head.chro"), (std::vector<int16_t>{15, 16}));
    QJsonObject stored = Stored();
    // Still three members: loading 分辨率2 from 解像度2 has not added an entry under the selector's own
    // text.
    EXPECT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.value("分辨率1").toArray(), Group({1, -2, 300}, {4, 5}, {-6}));
    EXPECT_EQ(stored.value("Resolution 1").toArray(), Group({1, -2, 300}, {4, 5}, {-6}));

    // New values while the second resolution is in effect. With 10, 11, 12 left as they were, the
    // entry would look the same whether or not it had been written.
    SetValues({20}, {21}, {22});
    selector->setCurrentIndex(0);
    Click(dialog, "saveBtn");
    EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{1, -2, 300}));
    stored = Stored();
    // The count catches a second entry for 分辨率2 beside 解像度2, which would leave two sets of values
    // for one resolution.
    EXPECT_EQ(stored.size(), 3);
    EXPECT_EQ(stored.value("解像度2").toArray(), Group({20}, {21}, {22}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ResolutionSwapTest, StoredValuesAreReadAsSixteenBitWholeNumbersAndTheLastGroupWins)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    // The values in effect are 1, 2 and 3, so whatever is not taken from the file can be
    // recognised by its old number.
    SetValues({1}, {2}, {3});
    // Fractions are cut, values past 16 bits wrap; the second object naming
    // align.step.dir is the one taken; an object that is no object is passed
    // over.
    const QJsonArray stored{QJsonObject{{"align.step.dir", QJsonArray{9}}}, QJsonValue(5),
                            QJsonObject{{"align.step.dir", QJsonArray{2.9, -2.9, 65537}}},
                            QJsonObject{{"align.hori.space", QJsonArray{"x", 1}}}};
    testsupport::WriteFile(kAlignFile, QJsonDocument(QJsonObject{{ItemText(dialog, 2), stored}}).toJson().toStdString());

    Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(2);
    // Opened just before the click, so that messages from building the dialog are not counted.
    testsupport::MessageCapture log;
    Click(dialog, "saveBtn");
    int warnings = 0;
    for (const auto& m : log.Messages()) {
        if (m.first == QtWarningMsg && m.second.find("SwitchAlignParaResolution") != std::string::npos) {
            ++warnings;
            EXPECT_NE(m.second.find("'align.hori.space'"), std::string::npos) << m.second;
        }
    }
    // The single warning is for the array with text in it. Neither the bare 5 among the objects
    // nor the missing align.head.chro gives one.
    EXPECT_EQ(warnings, 1);
    // 2.9 is cut to 2 and -2.9 to -2, towards zero and not down; 65537 is 65536 + 1 and wraps to
    // 1. The 9 of the first object is gone, as the later object replaces it.
    EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{2, -2, 1}));
    // The whole array is refused, although its second element is a usable 1. Taking single
    // elements would shift the rest to the wrong places.
    EXPECT_EQ(GetParamInt16Array("align.hori.space"), (std::vector<int16_t>{2})) << "an array with text is not taken";
    EXPECT_EQ(GetParamInt16Array("align.head.chro"), (std::vector<int16_t>{3})) << "nothing stored for it";
    // The switch itself goes through: refused or missing arrays leave their values in effect and
    // do not stop the save.
    EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 2);
}

// Numbers no 64-bit integer holds have no whole value to cut to 16 bits:
// their arrays are passed over like arrays with text in them, while the
// largest whole numbers still wrap.
TEST_F(ResolutionSwapTest, StoredNumbersBeyondSixtyFourBitsAreNotTaken)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    SetValues({1}, {2}, {3});
    // In the first array the 4 is fine, but 1e300 spoils the array as a whole. The last number is
    // 2^63, one more than the largest signed 64-bit integer.
    const QJsonArray stored{QJsonObject{{"align.step.dir", QJsonArray{4, 1e300}}},
                            QJsonObject{{"align.hori.space", QJsonArray{-1e300}}},
                            QJsonObject{{"align.head.chro", QJsonArray{9223372036854775808.0}}}};
    testsupport::WriteFile(kAlignFile, QJsonDocument(QJsonObject{{ItemText(dialog, 2), stored}}).toJson().toStdString());

    Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(2);
    testsupport::MessageCapture log;
    Click(dialog, "saveBtn");
    int warnings = 0;
    for (const auto& m : log.Messages())
        warnings += m.first == QtWarningMsg && m.second.find("SwitchAlignParaResolution") != std::string::npos;
    // One warning for each refused array, unlike the test above, where a single array was refused.
    EXPECT_EQ(warnings, 3);
    EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{1}));
    EXPECT_EQ(GetParamInt16Array("align.hori.space"), (std::vector<int16_t>{2}));
    EXPECT_EQ(GetParamInt16Array("align.head.chro"), (std::vector<int16_t>{3}));
    EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 2);

    // The edges of the 64-bit range still count: -2^63 cuts to 0, and
    // 2^53 + 1 (as a double: 2^53) too.
    SetValues({1}, {2}, {3});
    // The 7 at the end shows that the array was really taken: both large numbers have sixteen zero
    // bits at the bottom and give 0.
    const QJsonArray edges{QJsonObject{{"align.step.dir", QJsonArray{-9223372036854775808.0, 9007199254740993.0, 7}}}};
    testsupport::WriteFile(kAlignFile, QJsonDocument(QJsonObject{{ItemText(dialog, 1), edges}}).toJson().toStdString());
    // The resolution in effect is now 2, so this save swaps from the third entry to the second.
    // The file was written over just above and holds the second one's entry alone.
    Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
    Click(dialog, "saveBtn");
    EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{0, 0, 7}));
}

TEST_F(ResolutionSwapTest, TheFileIsLeftAloneUnlessTheResolutionChanged)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    // Some other pending edit, so that the save has work to do while the chosen resolution equals
    // the one in effect.
    ASSERT_TRUE(SetParamValue("print.jump.empty", 1));
    Click(dialog, "saveBtn");
    EXPECT_FALSE(std::filesystem::exists(kAlignFile));

    // An empty file holds nothing yet: only the resolution left is in it.
    testsupport::WriteFile(kAlignFile, "");
    SetValues({7}, {8}, {9});
    Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
    Click(dialog, "saveBtn");
    EXPECT_TRUE(boxes.shown.empty());
    const QJsonObject stored = Stored();
    // The new resolution gets no entry of its own on being chosen; it would get one when it is
    // left.
    EXPECT_EQ(stored.keys(), QStringList{ItemText(dialog, 0)});
    EXPECT_EQ(stored.value(ItemText(dialog, 0)).toArray(), Group({7}, {8}, {9}));
    // With nothing stored for the new resolution, the values of the old one stay in effect and go
    // on from there.
    EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{7})) << "nothing stored for the new one";
    EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
}

// The file holds the calibration of every resolution ever left. One that
// cannot be read whole is told, naming it, and is neither written over (the
// other resolutions' values would be lost) nor used: the values in effect
// stay, nothing is sent, and the edit stays to be saved. Once the file is
// whole again the same save swaps as ever and keeps every resolution.
TEST_F(ResolutionSwapTest, ADamagedFileIsToldAndNeitherWrittenOverNorUsed)
{
    const struct {
        const char* what;
        bool damaged;
        // Makes the text put into the file from the whole one. The lambdas capture nothing, so
        // they convert to a plain function pointer. Losing 7 bytes takes the closing brackets
        // away, one byte leaves a lone "{", and the array parses well but is not an object. The
        // undamaged case proves that the prepared text itself is good.
        std::string (*cut)(const std::string& whole);
    } cases[] = {
        {"the file whole", false, [](const std::string& whole) { return whole; }},
        {"its last bytes lost", true, [](const std::string& whole) { return whole.substr(0, whole.size() - 7); }},
        {"only its first byte left", true, [](const std::string& whole) { return whole.substr(0, 1); }},
        {"a JSON array, not the file's object", true, [](const std::string&) { return std::string("[1,2,3]"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case ends with resolution 1 in effect, so both values go back to 0. This is done
        // before the dialog is built, so that it starts with nothing pending.
        SetTempParamValue("cur.print.resolution", 0);
        ASSERT_TRUE(SetParamValue("print.resolution", 0));
        modConfigDialog dialog(nullptr);
        board->sent.clear();
        const QString first = ItemText(dialog, 0);
        const QString second = ItemText(dialog, 1);
        const QString third = ItemText(dialog, 2);
        SetValues({1, 2}, {3}, {4});
        // The third resolution takes no part in the swap. It is there to show that rewriting the
        // file keeps entries nobody touched.
        const QJsonObject kept{{second, Group({10, 11}, {12}, {13})}, {third, Group({20}, {21}, {22})}};
        const std::string whole = QJsonDocument(kept).toJson(QJsonDocument::Compact).toStdString();
        testsupport::WriteFile(kAlignFile, c.cut(whole));
        const std::string before = ReadFile(kAlignFile);

        Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
        BoxWatcher boxes;
        Click(dialog, "saveBtn");
        if (!c.damaged) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{10, 11}));
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
            EXPECT_EQ(board->sent.size(), 3u);
            EXPECT_EQ(Stored().value(first).toArray(), Group({1, 2}, {3}, {4}));
            // The file is written as a whole, so the entries of resolutions not involved have to
            // be carried over from what was read.
            EXPECT_EQ(Stored().value(third).toArray(), Group({20}, {21}, {22}));
            continue;
        }
        // The message gives the absolute path, although the file is opened by a relative one.
        const std::string named = std::filesystem::absolute(kAlignFile).string();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"文件" + named + "已损坏或无法读取，分辨率未切换，参数未保存"});
        // The EXPECT before it does not stop the test, so an empty list has to be caught here
        // before the first box is read.
        EXPECT_EQ(boxes.shown.empty() ? std::string() : boxes.shown[0].title, "警告");
        EXPECT_EQ(ReadFile(kAlignFile), before) << "not written over";
        EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{1, 2})) << "the values in effect stay";
        EXPECT_EQ(GetParamInt16Array("align.hori.space"), (std::vector<int16_t>{3}));
        EXPECT_EQ(GetParamInt16Array("align.head.chro"), (std::vector<int16_t>{4}));
        // The resolution in effect has to stay 0 along with its values. If it moved to 1 now, the
        // next save would see no change and skip the swap.
        EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 0);
        EXPECT_TRUE(board->sent.empty()) << "nothing sent as if saved";
        EXPECT_TRUE(Visible(dialog, "saveBtn")) << "the edit stays to be saved";

        // The file put right: the same save swaps, keeping the third
        // resolution's values.
        testsupport::WriteFile(kAlignFile, whole);
        // Nothing is selected again before the second click: the choice made above is still
        // pending and is what this save carries out.
        boxes.Clear();
        Click(dialog, "saveBtn");
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{10, 11}));
        EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
        // The list was not cleared between the two saves, so three requests in all belong to the
        // one that worked.
        EXPECT_EQ(board->sent.size(), 3u);
        EXPECT_EQ(Stored().value(first).toArray(), Group({1, 2}, {3}, {4}));
        EXPECT_EQ(Stored().value(third).toArray(), Group({20}, {21}, {22}));
    }
}

// A swap whose file cannot be replaced (a folder in its place; a full disk,
// which still lets the stored values be read) is told and ends the save: the
// chosen resolution's values are neither loaded nor sent, the file keeps
// what it held, and the next save files the values of the resolution left
// under its own name, not those of the one chosen.
TEST_F(ResolutionSwapTest, ASwapThatCannotBeStoredIsToldAndLoadsNothing)
{
    // None is the control case: it runs the same steps with a file that can be replaced, so the
    // failures below are down to the fault alone.
    enum class Fault { None, Folder, DiskFull };
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {{"the file replaced", Fault::None},
                 {"a folder in the file's place", Fault::Folder},
                 {"a full disk", Fault::DiskFull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file of the case before, and would also clear a folder, so each case starts
        // with nothing at that path.
        std::filesystem::remove_all(kAlignFile);
        SetTempParamValue("cur.print.resolution", 0);
        ASSERT_TRUE(SetParamValue("print.resolution", 0));
        BoxWatcher boxes;
        modConfigDialog dialog(nullptr);
        board->sent.clear();
        const QString first = ItemText(dialog, 0);
        const QString second = ItemText(dialog, 1);
        SetValues({1, 2}, {3}, {4});
        if (c.fault == Fault::Folder) {
            // Takes the place of the file, so in this case there are no stored values for the
            // second resolution at all.
            std::filesystem::create_directories(kAlignFile);
        } else {
            testsupport::WriteFile(kAlignFile, QJsonDocument(QJsonObject{{second, Group({10, 11}, {12}, {13})}})
                                                   .toJson(QJsonDocument::Compact)
                                                   .toStdString());
        }
        // A folder has no text to compare; its case checks further down that the folder is still
        // there.
        const std::string before = c.fault == Fault::Folder ? std::string() : ReadFile(kAlignFile);

        Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
        {
            // The limit is held for the click alone. The file prepared above was written before
            // it, and the second save further down runs after the braces have ended it.
            std::unique_ptr<FileSizeLimit> full;
            // Eight is far less than the JSON text needs, so the new file cannot be completed,
            // while the old one can still be read.
            if (c.fault == Fault::DiskFull)
                full = std::make_unique<FileSizeLimit>(8);
            Click(dialog, "saveBtn");
        }
        if (c.fault == Fault::None) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{10, 11}));
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
            EXPECT_EQ(board->sent.size(), 3u);
            EXPECT_EQ(Stored().value(first).toArray(), Group({1, 2}, {3}, {4}));
            EXPECT_FALSE(Visible(dialog, "saveBtn"));
            continue;
        }
        // The text is the same as for a failed print block. The empty list of sent requests below
        // is what tells the two apart: here the save ended before the first block.
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"保存参数失败"});
        EXPECT_EQ(boxes.shown.empty() ? std::string() : boxes.shown[0].title, "警告");
        EXPECT_EQ(GetParamInt16Array("align.step.dir"), (std::vector<int16_t>{1, 2})) << "nothing loaded";
        EXPECT_EQ(GetParamInt16Array("align.head.chro"), (std::vector<int16_t>{4}));
        // Values and resolution in effect have to stay together. Were this 1 while the values are
        // still 1, 2, a later save would file them under the wrong name.
        EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 0);
        EXPECT_TRUE(board->sent.empty()) << "nothing sent as if saved";
        EXPECT_TRUE(Visible(dialog, "saveBtn")) << "the edit stays to be saved";
        // The selector keeps the user's choice, so the retry below needs no new selection.
        EXPECT_EQ(Child<QComboBox>(dialog, "resolutionCombox")->currentIndex(), 1);
        if (c.fault == Fault::Folder)
            EXPECT_TRUE(std::filesystem::is_directory(kAlignFile));
        else
            EXPECT_EQ(ReadFile(kAlignFile), before);

        // The file can be written again: the next save files the first
        // resolution's own values under its name and loads the second's.
        if (c.fault == Fault::Folder)
            std::filesystem::remove(kAlignFile);
        // For the full disk nothing has to be undone, as its limit ended with the braces above.
        // The loaded step values are not checked below because the cases differ: after the full
        // disk the second resolution's entry is still in the file, after the folder there is no
        // entry to load.
        boxes.Clear();
        Click(dialog, "saveBtn");
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(Stored().value(first).toArray(), Group({1, 2}, {3}, {4}));
        EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
        // Counts both saves together, so three means that the failed one had sent nothing.
        EXPECT_EQ(board->sent.size(), 3u);
    }
}

} // namespace
