// The UV lamp page: its form and bindings, the command behind each button
// and how its result is reported, the saved tip, and the reads on showing.
#include "UvLampDialog.h"
#include "modConfigDialog.h"

#include "ConfigTestUtil.h"
#include "testsupport/WaitFor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace {

using namespace configtest;

// Helpers that find the page's children by object name. A button's click() runs the connected
// slots before it returns, so a test can check the board's record and the boxes on the very next
// line.
class UvLampTest : public ConfigTest {
protected:
    void Click(UvLampDialog& page, const char* name) { Child<QPushButton>(page, name)->click(); }
    QLabel* Tip(UvLampDialog& page) { return Child<QLabel>(page, "clickTipsLabel"); }
    QTimer* TipTimer(UvLampDialog& page)
    {
        // Looked up by type alone, with no object name, so this relies on the tip's timer being
        // the first QTimer found under the page.
        QTimer* timer = page.findChild<QTimer*>();
        EXPECT_NE(timer, nullptr);
        return timer;
    }
};

TEST_F(UvLampTest, FormTextsAndBindings)
{
    // Declared before the page, so it is destroyed after it and is already watching while the page
    // is being built.
    BoxWatcher boxes;
    UvLampDialog page(nullptr);
    EXPECT_EQ(page.objectName(), "UvLampDialog");
    EXPECT_EQ(page.size(), QSize(1200, 600));
    const std::vector<std::pair<const char*, const char*>> texts = {
        {"label_6", "UV灯功能"}, {"label", "左灯开始位置"}, {"label_5", "UV补偿值"},
        {"btnReadAllParams", "读取灯的位置 "}, {"btnResetParams", "参数重置"}, {"btnCarMoveHome", "回仓"},
        {"btnLeftSaveStart", "保存左灯开始位置"}, {"btnSaveLeftStart", "保存左灯开始位置"},
        {"btnRightBlink", "右灯闪烁"}, {"clickTipsLabel", "已保存"}, {"uvLampEnableCheckbox_GLR", "光油左到右关"},
        {"uvLampEnableCheckbox_RRL", "右灯右到左关"}, {"uvLampEnableSaveButton", "保存"}, {"pushButton", "保存"},
    };
    for (const auto& [name, text] : texts) {
        // Labels, push buttons and check boxes have no common text() in QWidget, but each has a
        // "text" property, so one lookup serves the whole table. The comparison is exact, down to
        // the trailing space in the text of btnReadAllParams.
        QWidget* w = Child<QWidget>(page, name);
        const QVariant value = w->property("text");
        EXPECT_EQ(value.toString().toStdString(), text) << name;
    }

    // The Y distance is edited on the basic page; its editor here is hidden.
    EXPECT_TRUE(Child<QWidget>(page, "label_7")->isHidden());
    // The page is never shown in this test, so isVisible() would be false for every child.
    // isHidden() is true only for a widget that was itself hidden, which is what matters here.
    EXPECT_TRUE(Child<QWidget>(page, "dbUvMinYStep")->isHidden());
    EXPECT_TRUE(Tip(page)->isHidden());
    // The tip keeps its place in the layout while hidden, so the widgets around it do not move
    // when it appears or goes.
    EXPECT_TRUE(Tip(page)->sizePolicy().retainSizeWhenHidden());

    const std::vector<std::pair<const char*, const char*>> spins = {
        {"spinLeftStart", "uvlamp.left.start"}, {"spinLeftEnd", "uvlamp.left.end"},
        {"spinRightStart", "uvlamp.right.start"}, {"spinRightEnd", "uvlamp.right.end"},
        {"spinUvOffset", "uvlamp.offset"},
    };
    // Raised before each use, so the five editors get 12 to 16. With a different number in each,
    // an editor bound to another one's parameter is noticed.
    int value = 11;
    for (const auto& [name, uid] : spins) {
        auto* spin = Child<QSpinBox>(page, name);
        EXPECT_EQ(spin->maximum(), 65535) << name << ": the parameter's range";
        spin->setValue(++value);
        EXPECT_EQ(GetParamInt(uid), value) << name;
    }
    for (const char* suffix : {"RRL", "RLR", "LRL", "LLR", "GRL", "GLR"}) {
        const std::string uid = std::string("uvlamp.enable.") + suffix;
        const std::string name = std::string("uvLampEnableCheckbox_") + suffix;
        // The state before the click is the reference, so the check holds whatever value the
        // switch starts with and whether a ticked box means true or false.
        const bool before = GetParamValue(uid.c_str()).toBool();
        Child<QCheckBox>(page, name.c_str())->click();
        EXPECT_NE(GetParamValue(uid.c_str()).toBool(), before) << name;
    }
    auto* uvEnable = Child<QComboBox>(page, "cbUvFuncEnable");
    EXPECT_EQ(uvEnable->count(), 2);
    uvEnable->setCurrentIndex(0);
    // The parameter holds the entry's item data, not its index; the two need not be equal.
    EXPECT_EQ(GetParamInt("format.uv.enable"), uvEnable->itemData(0).toInt());
    EXPECT_TRUE(board->sent.empty()) << "editing sends nothing";
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(UvLampTest, EachButtonSendsItsCommandForBoxZeroAndReportsAFailure)
{
    struct Case {
        const char* button;
        const char* command;
        bool storesPosition; // success shows the saved tip
    };
    // Two pairs of names are easily confused: btnSaveLeftStart sends UvLamp.Write.Left.Start,
    // while btnLeftSaveStart sends UvLamp.Write.Curr.Left.Start. Only the four Curr commands show
    // the tip on success; the others succeed without any sign.
    const Case cases[] = {
        {"btnSaveLeftStart", "UvLamp.Write.Left.Start", false},
        {"btnSaveLeftEnd", "UvLamp.Write.Left.End", false},
        {"btnSaveRightStart", "UvLamp.Write.Right.Start", false},
        {"btnSaveRightEnd", "UvLamp.Write.Right.End", false},
        {"btnSaveUvOffset", "UvLamp.Write.Offset", false},
        {"btnLeftSaveStart", "UvLamp.Write.Curr.Left.Start", true},
        {"btnLeftSaveEnd", "UvLamp.Write.Curr.Left.End", true},
        {"btnRightSaveStart", "UvLamp.Write.Curr.Right.Start", true},
        {"btnRightSaveEnd", "UvLamp.Write.Curr.Right.End", true},
        {"btnLeftBlink", "UvLamp.Blink.Left", false},
        {"btnRightBlink", "UvLamp.Blink.Right", false},
        {"btnResetParams", "UvLamp.Erase.AllParams", false},
        {"btnReadAllParams", "UvLamp.ReadConfig.Send", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        BoxWatcher boxes;
        UvLampDialog page(nullptr);
        // The board outlives each page, so its records and the command silenced by the previous
        // case are cleared here. The exact comparisons below then see this click alone.
        board->sent.clear();
        board->boxes.clear();
        board->silent.clear();
        Click(page, c.button);
        EXPECT_EQ(board->sent, std::vector<std::string>{c.command});
        EXPECT_EQ(board->boxes, std::vector<int>{0});
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_EQ(!Tip(page)->isHidden(), c.storesPosition);
        // A failure does not hide a tip that is already showing, so the one left by the first
        // click is removed by hand. Otherwise the last check of a Curr case would see the old tip.
        page.findChild<QTimer*>()->stop();
        Tip(page)->hide();

        board->silent = {c.command};
        Click(page, c.button);
        // An assertion that ends the test, because the lines below index the first box.
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].title, "提示");
        EXPECT_EQ(boxes.shown[0].text, "操作失败");
        EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.shown[0].parent, &page);
        EXPECT_TRUE(Tip(page)->isHidden());
    }
}

TEST_F(UvLampTest, TheSavedTipStaysUntilThreeSecondsAfterTheLastStoredPosition)
{
    BoxWatcher boxes;
    UvLampDialog page(nullptr);
    QTimer* timer = TipTimer(page);
    Click(page, "btnLeftSaveStart");
    ASSERT_FALSE(Tip(page)->isHidden());
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 3000);

    // A second success starts the three seconds again: the time left grows.
    ASSERT_WAIT_FOR(timer->remainingTime() < 1000, 30000);
    // Waiting until under a second is left gives the comparison a wide margin: with 900 ms left, a
    // restart brings the timer back to about 3000.
    const int beforeSecond = timer->remainingTime();
    Click(page, "btnRightSaveEnd");
    EXPECT_GT(timer->remainingTime(), beforeSecond);

    // A failure leaves the tip and its timer as they are.
    ASSERT_WAIT_FOR(timer->remainingTime() < 1000, 30000);
    const int beforeFailure = timer->remainingTime();
    board->silent = {"UvLamp.Write.Curr.Left.End"};
    Click(page, "btnLeftSaveEnd");
    // Equal is allowed because the click may take less than a millisecond. A restarted timer would
    // be near 3000 and fail the check.
    EXPECT_LE(timer->remainingTime(), beforeFailure);
    EXPECT_FALSE(Tip(page)->isHidden());
    // The one box comes from the failed save; the two successes showed only the tip.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"操作失败"});

    ASSERT_WAIT_FOR(Tip(page)->isHidden(), 30000);
    EXPECT_FALSE(timer->isActive());
}

// The 保存 of UV灯功能's row: the two blocks, then the switch kept by the
// console (no block carries it); the outcome is told as the page's other
// saves tell theirs.
TEST_F(UvLampTest, TheBasicSaveSendsThePrintBlockThenTheAlignmentBlock)
{
    struct Case {
        const char* silent;
        std::vector<std::string> sent;
        std::vector<std::string> texts;
    };
    // The blocks go out in order and the first failure ends the save: with the print block
    // silenced, the alignment block is never sent. The failure texts differ only by the final 1,
    // which tells the blocks apart.
    const Case cases[] = {
        {"", {"PrintParams.Write.Send", "AlignParams.Write.Send"}, {"保存成功"}},
        {"PrintParams.Write.Send", {"PrintParams.Write.Send"}, {"保存参数失败"}},
        {"AlignParams.Write.Send", {"PrintParams.Write.Send", "AlignParams.Write.Send"}, {"保存参数失败1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silent);
        BoxWatcher boxes;
        UvLampDialog page(nullptr);
        board->sent.clear();
        board->silent = {c.silent};
        Click(page, "pushButton");
        EXPECT_EQ(board->sent, c.sent);
        EXPECT_EQ(boxes.Texts(), c.texts);
        const bool saved = *c.silent == '\0';
        for (const ShownBox& box : boxes.shown) {
            EXPECT_EQ(box.title, saved ? "提示" : "警告");
            // A failure here is a warning titled "警告", unlike the lamp buttons' failures, which
            // are critical boxes titled "提示".
            EXPECT_EQ(box.icon, saved ? QMessageBox::Information : QMessageBox::Warning);
            EXPECT_TRUE(HoldsItsTitle(box)) << box.width;
        }
    }
}

TEST_F(UvLampTest, LampSwitchesAreWrittenAndReadOnTheirOwnButtons)
{
    BoxWatcher boxes;
    UvLampDialog page(nullptr);
    Child<QCheckBox>(page, "uvLampEnableCheckbox_LLR")->click();
    // Taken after the click, so this is the edited value that the save has to carry to the board.
    const bool llr = GetParamValue("uvlamp.enable.LLR").toBool();
    Click(page, "uvLampEnableSaveButton");
    EXPECT_EQ(board->Value("uvlamp.enable.LLR").toBool(), llr);
    // Unchanged values are a success all the same.
    Click(page, "uvLampEnableSaveButton");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"保存成功", "保存成功"}));

    boxes.Clear();
    auto* llrBox = Child<QCheckBox>(page, "uvLampEnableCheckbox_LLR");
    // The box is compared with its own earlier state and not with the parameter, so the test does
    // not depend on which of the two values a tick stands for.
    const bool llrChecked = llrBox->isChecked();
    board->Set("uvlamp.enable.RLR", true);
    // The opposite of what was just saved. With an equal value, a read that did nothing would pass
    // as well.
    board->Set("uvlamp.enable.LLR", !llr);
    Click(page, "uvLampEnableReadButton");
    EXPECT_NE(llrBox->isChecked(), llrChecked) << "the box shows what the board reported";
    EXPECT_TRUE(GetParamValue("uvlamp.enable.RLR").toBool());
    EXPECT_EQ(GetParamValue("uvlamp.enable.LLR").toBool(), !llr);
    EXPECT_TRUE(boxes.shown.empty());

    // Despite the Pos in their names, these are the commands the lamp switches are written and
    // read with.
    board->silent = {"UvLamp.Set.Pos", "UvLamp.Get.Pos"};
    Click(page, "uvLampEnableSaveButton");
    Click(page, "uvLampEnableReadButton");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"保存参数失败", "读取参数失败"}));
}

TEST_F(UvLampTest, EveryShowingReadsTheLampConfiguration)
{
    BoxWatcher boxes;
    UvLampDialog page(nullptr);
    board->Set("uvlamp.left.start", 1234);
    board->Set("uvlamp.offset", 77);
    page.show();
    // The record was not cleared after the page was built, so this also shows that building the
    // page sends nothing; the read belongs to showing it.
    EXPECT_EQ(board->sent, std::vector<std::string>{"UvLamp.ReadConfig.Send"});
    EXPECT_EQ(Child<QSpinBox>(page, "spinLeftStart")->value(), 1234);
    EXPECT_EQ(Child<QSpinBox>(page, "spinUvOffset")->value(), 77);

    // An edit not saved is overwritten by the next showing's read.
    Child<QSpinBox>(page, "spinLeftStart")->setValue(5);
    // Calling show() on a visible widget does nothing, so the page has to be hidden before it can
    // be shown again.
    page.hide();
    board->silent = {"UvLamp.ReadConfig.Send"};
    page.show();
    EXPECT_EQ(Child<QSpinBox>(page, "spinLeftStart")->value(), 5) << "a failed read leaves the values";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"操作失败"});
    page.hide();
    board->silent.clear();
    page.show();
    // The 5 was never sent, so the board still holds 1234 and the next read that succeeds brings
    // it back.
    EXPECT_EQ(Child<QSpinBox>(page, "spinLeftStart")->value(), 1234);
    // One read for each of the three showings; the unanswered one counts too, since the board
    // records a command even when it stays silent.
    EXPECT_EQ(board->sent.size(), 3u);
}

TEST_F(UvLampTest, TheBasicPagesYDistanceEditorAndTheHiddenOneShareTheParameter)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    auto* page = dialog.findChild<UvLampDialog*>();
    ASSERT_NE(page, nullptr);
    // The value is typed into one page's editor and read from the other's, so it can only arrive
    // through what they share. 12.5 has an exact binary form and is not changed by rounding.
    Child<QDoubleSpinBox>(dialog, "emptyPrintDistSpinBox")->setValue(12.5);
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(*page, "dbUvMinYStep")->value(), 12.5);
}

TEST_F(UvLampTest, HeldCarriageMovesReportNothingAndAHomeWithoutABoardIsAFailure)
{
    // No board link: a held move only stops when released, quietly; a home
    // that reached no board leaves the carriage where it was.
    BoxWatcher boxes;
    UvLampDialog page(nullptr);
    for (const char* name : {"btnCarMoveLeft", "btnCarMoveRight"}) {
        // Press and release are sent as separate mouse events because the move lasts as long as
        // the button is held.
        QTest::mousePress(Child<QPushButton>(page, name), Qt::LeftButton);
        QTest::mouseRelease(Child<QPushButton>(page, name), Qt::LeftButton);
    }
    EXPECT_TRUE(boxes.shown.empty());
    Click(page, "btnCarMoveHome");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "提示");
    EXPECT_EQ(boxes.shown[0].text, "操作失败");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    // Sized to "操作失败" alone, the box cut its title to "…".
    EXPECT_TRUE(HoldsItsTitle(boxes.shown[0])) << boxes.shown[0].width;
    EXPECT_TRUE(board->sent.empty()) << "motion is no parameter command";
}

} // namespace
