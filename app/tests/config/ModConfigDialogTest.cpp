// The print configuration dialog: its form, what its controls are bound to,
// what it shows for which print configuration and machine, what a page
// change reads from the board, its keys, its closing and its fit in each
// language.
#include "modConfigDialog.h"

#include "ConfigTestUtil.h"
#include "EkJobGate.h"
#include "MyQTranslator.h"
#include "UvLampDialog.h"
#include "testsupport/WaitFor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTranslator>
#include <QTest>

namespace {

using namespace configtest;

// Extends the shared fixture with two lookups, so each test starts with the shipped parameters, a
// private folder and a fake board with no recorded requests. The parameter model behind it is
// global and outlives a dialog, so a test that loops over several dialogs must reset by hand what
// one round leaves to the next.
class ConfigDialogTest : public ConfigTest {
protected:
    // Child records a failure for a missing widget but still returns null, so a tab widget renamed
    // in the form must be renamed here too.
    QTabWidget* Tabs(modConfigDialog& dialog) { return Child<QTabWidget>(dialog, "advanceTableWidget"); }
    // Reads the widget's own hidden flag instead of isVisible(), which is false for anything in a
    // dialog not yet shown or on a page that is not current. This lets tests check a row without
    // opening the dialog.
    bool Shown(modConfigDialog& dialog, const char* name) { return !Child<QWidget>(dialog, name)->isHidden(); }
};

// The dialog is built but not shown, and no translator is installed, so the texts are the form's
// own Chinese ones. The title is still the form's "Dialog"; a show replaces it, as the closing
// test checks.
TEST_F(ConfigDialogTest, FormPagesAndTexts)
{
    // Stands before the dialog so that it is destroyed after it: a modal box would otherwise hold
    // the test in its own event loop. An empty list at the end means that no box was caught.
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    EXPECT_EQ(dialog.objectName(), "modConfigDialog");
    EXPECT_EQ(dialog.size(), QSize(1057, 547));
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);

    QTabWidget* tabs = Tabs(dialog);
    // The order matters beyond this test: other tests address pages by number, 2 for the head
    // types, 4 for the sockets, 5 for the head X offsets and 7 for the data format. A page
    // inserted or moved here shifts those numbers.
    const std::vector<std::pair<const char*, const char*>> pages = {
        {"tab_9", "基础配置"}, {"tab", "喷头墨序"},   {"tab_10", "喷头类型"},    {"tabUvLamp", "UV灯"},
        {"tab_5", "插座配置"}, {"tab_8", "喷头X偏移"}, {"tab_3", "墨水组Y偏移"}, {"tab_7", "数据格式"},
    };
    // Must stop the test on a mismatch, since the loop below runs to the tab count and indexes the
    // expected pages with it.
    ASSERT_EQ(tabs->count(), int(pages.size()));
    for (int i = 0; i < tabs->count(); ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName().toStdString(), pages[size_t(i)].first);
        EXPECT_EQ(tabs->tabText(i).toStdString(), pages[size_t(i)].second);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_FALSE(tabs->isTabEnabled(4)) << "socket configuration";
    EXPECT_FALSE(tabs->isTabEnabled(7)) << "data format";

    // Blanks in front of some texts belong to them.
    const std::vector<std::pair<const char*, const char*>> texts = {
        {"whiteInkOrderLabel", " 倒打"}, {"glossInkLabel", "  光油墨量"}, {"label_13", " 喷头重叠"},
        {"label_5", " 分辨率"},          {"glossInkLabel_2", "  光油2墨量"}, {"lbColorWhitePercent", " 白墨墨量"},
        {"label_17", "空打距离mm"},      {"lbOneButtonPrint", "一键打印"},   {"lbFlatbedMode", "台板模式"},
    };
    // Looked up on the basic page: the UV lamp page reuses some names.
    QWidget* basic = Child<QWidget>(dialog, "tab_9");
    for (const auto& t : texts)
        EXPECT_EQ(Child<QLabel>(*basic, t.first)->text().toStdString(), t.second) << t.first;
    EXPECT_EQ(Child<QPushButton>(dialog, "saveBtn")->text().toStdString(), " 保存");
    EXPECT_EQ(Child<QPushButton>(dialog, "undoBtn")->text().toStdString(), "撤销");
    EXPECT_EQ(Child<QPushButton>(dialog, "headXOffsetUndoBtn")->text().toStdString(), "撤消");

    // Row 3 pairs the right-strip texts with the "L" editors, as the form has
    // always done.
    auto* grid = basic->findChild<QGridLayout*>("gridLayout_4");
    ASSERT_NE(grid, nullptr);
    const std::vector<std::tuple<int, const char*, const char*>> row3 = {
        {1, "右彩条间隔mm", "stripLSpacingMMDoubleSpinBox"},
        {3, "右彩条宽度mm", "stripLWidthMMDoubleSpinBox"},
        {5, "左彩条间隔mm", "stripRSpacingMMDoubleSpinBox"},
        {7, "左彩条宽度mm", "stripRWidthMMdoubleSpinBox"},
    };
    // The column is the editor's, and its label sits one cell to the left: for column 5 the text
    // comes from cell 4 and stripRSpacingMMDoubleSpinBox from cell 5.
    for (const auto& [column, label, editor] : row3) {
        auto* text = qobject_cast<QLabel*>(grid->itemAtPosition(3, column - 1)->widget());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdString(), label);
        EXPECT_EQ(grid->itemAtPosition(3, column)->widget()->objectName().toStdString(), editor);
    }

    for (const char* name : {"undoBtn", "saveBtn", "headColorInkGroupOrderBtn", "headColorInkGroupOrderUndoBtn",
                             "boardHeadsBtn", "headXOffsetBtn", "headXOffsetUndoBtn", "inkGroupYOffsetBtn",
                             "formatSettingBtn"})
        EXPECT_TRUE(Child<QPushButton>(dialog, name)->property("defaultStyle_normal").toBool()) << name;
    // A dynamic property that was not set gives an invalid QVariant. Testing isValid() instead of
    // toBool() tells "not set at all" from "set to false".
    EXPECT_FALSE(Child<QPushButton>(dialog, "headTypeReadButton")->property("defaultStyle_normal").isValid());

    // The UV lamp page is a child of its tab, not a window.
    auto* uvPage = dialog.findChild<UvLampDialog*>();
    // The page is found by its type, which needs no object name. isAncestorOf then accepts it at
    // any depth below the tab.
    ASSERT_NE(uvPage, nullptr);
    EXPECT_FALSE(uvPage->isWindow());
    EXPECT_TRUE(Child<QWidget>(dialog, "tabUvLamp")->isAncestorOf(uvPage));
    EXPECT_TRUE(boxes.shown.empty());
}

// Every editor of the basic and head-type pages writes the parameter it
// stands for.
TEST_F(ConfigDialogTest, EachControlWritesItsOwnParameter)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    const std::vector<std::pair<const char*, const char*>> combos = {
        {"printConfigcomboBox", "print.config"},
        {"cbColorWhitePercent", "print.inkPercent.white"},
        {"printStartResetCombox", "print.start.reset"},
        {"whiteColorCombox", "white.color.order"},
        {"glossOilCombox", "print.inkPercent.gloss.oil"},
        {"glossOilCombox_2", "print.inkPercent.gloss2.oil"},
        {"jumpEmptyCombox", "print.jump.empty"},
        {"jumpEmptyXCombox", "print.jump.empty.x"},
        {"headOverlapSoftCombox", "head.overlap.soft"},
        {"headOverlapModeCombox", "head.overlap.mode"},
        {"resolutionCombox", "print.resolution"},
        {"roundBottleModeCombox", "adv.cylinder"},
        {"nozzleTypeCombox_0", "nozzle.type.h1"},
        {"nozzleTypeCombox_1", "nozzle.type.h2"},
        {"nozzleTypeCombox_2", "nozzle.type.h3"},
        {"nozzleTypeCombox_3", "nozzle.type.h4"},
        {"cbFlatbedMode", "flatbed.mode"},
        {"cbOneButtonPrint", "one.button.print"},
    };
    // Goes through both directions of the binding. The last option is chosen and the parameter
    // must hold that option's data, not its index; then the parameter is set to the first option's
    // data and the combo must move to index 0. With fewer than two options the first and last
    // would be the same, and the way back would prove nothing.
    for (const auto& [name, uid] : combos) {
        auto* combo = Child<QComboBox>(dialog, name);
        ASSERT_GE(combo->count(), 2) << name << ": the parameter's options";
        combo->setCurrentIndex(combo->count() - 1);
        EXPECT_EQ(GetParamValue(uid).toInt(), combo->itemData(combo->count() - 1).toInt()) << name;
        // ... and shows a change of it.
        SetParamValue(uid, combo->itemData(0));
        EXPECT_EQ(combo->currentIndex(), 0) << name;
    }

    const std::vector<std::pair<const char*, const char*>> numbers = {
        {"stripLSpacingMMDoubleSpinBox", "print.strip.lspace"},
        {"stripLWidthMMDoubleSpinBox", "print.strip.lwidth"},
        {"stripRSpacingMMDoubleSpinBox", "print.strip.rspace"},
        {"stripRWidthMMdoubleSpinBox", "print.strip.rwidth"},
        {"glossOilValueCombox", "gloss.oil.pass.count"},
        {"glossOilValueCombox_2", "gloss2.oil.pass.count"},
        {"whiteInkDegreeCombox", "print.white.ink.count"},
        {"colorStripPercentSpinBox", "color.strip.percent"},
        {"emptyPrintDistSpinBox", "format.uv.minYStep"},
    };
    // Two above the minimum is a value that differs from the field's lower end: the pass counts
    // start at 1, so they are set to 3. setValue clamps to the field's range, so a range too short
    // for this value shows up as a mismatch with the parameter.
    for (const auto& [name, uid] : numbers) {
        auto* spin = Child<QDoubleSpinBox>(dialog, name);
        const double value = spin->minimum() + 2;
        spin->setValue(value);
        EXPECT_DOUBLE_EQ(GetParamValue(uid).toDouble(), value) << name;
    }

    // Checks that a click flips the parameter, whichever way; the direction is inverted and has
    // its own test below. click() also works on a hidden box, which matters because the head boxes
    // show in configuration 7 and not in the others tested, but it does nothing on a disabled one.
    for (int h = 1; h <= 4; ++h) {
        const std::string name = "selectHeadCheckBox_" + std::to_string(h);
        const std::string uid = "select.head.h" + std::to_string(h);
        auto* check = Child<QCheckBox>(dialog, name.c_str());
        const bool before = GetParamValue(uid.c_str()).toBool();
        check->click();
        EXPECT_NE(GetParamValue(uid.c_str()).toBool(), before) << name;
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// Each configuration shows the rows its print reads: the white amount where
// the print task has white channels to reduce (7, 11, 12, 13, 15), the white
// order and passes where white prints (those and 5, 彩色+白), the varnish
// rows where it has varnish channels (7, 13, 15); 3 prints as 0 and shows
// none of them.
TEST_F(ConfigDialogTest, WhiteGlossAndHeadControlsFollowThePrintConfiguration)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    const char* whiteAmount[] = {"cbColorWhitePercent", "lbColorWhitePercent"};
    const char* whitePrint[] = {"whiteColorCombox", "whiteInkOrderLabel", "whiteInkDegreeCombox",
                                "whiteInkDegreeLabel", "whiteInkUintLabel"};
    const char* gloss[] = {"glossInkLabel",   "glossOilCombox",   "glossInkCountLabel",   "glossOilValueCombox",
                           "glossyInkUintLabel", "glossInkLabel_2", "glossOilCombox_2", "glossInkCountLabel_2",
                           "glossOilValueCombox_2", "glossyInkUintLabel_2"};
    // One configuration and whether each group of controls shows for it; heads stands for the four
    // head boxes together.
    struct Case {
        int printConfig;
        bool whiteAmount, whitePrint, gloss, heads;
    };
    // The order makes rows go as well as come, all on the same dialog. 7 shows every group, 11
    // must then hide the varnish rows and head boxes, 13 brings the varnish back, and 3 after 15
    // must clear everything. 5 is the case that separates the two white groups: order and passes
    // show, the amount does not.
    const Case cases[] = {
        {0, false, false, false, false}, {1, false, false, false, false}, {5, false, true, false, false},
        {7, true, true, true, true},     {11, true, true, false, false},  {12, true, true, false, false},
        {13, true, true, true, false},   {15, true, true, true, false},   {3, false, false, false, false},
        {0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printConfig);
        // The operator's edit: the change handler refreshes the page.
        ASSERT_TRUE(SetParamValue("print.config", c.printConfig));
        for (const char* name : whiteAmount)
            EXPECT_EQ(Shown(dialog, name), c.whiteAmount) << name;
        for (const char* name : whitePrint)
            EXPECT_EQ(Shown(dialog, name), c.whitePrint) << name;
        for (const char* name : gloss)
            EXPECT_EQ(Shown(dialog, name), c.gloss) << name;
        // Configuration 7 alone among these cases offers the choice of heads; 13 and 15 have the
        // same white and varnish rows without it.
        for (int h = 1; h <= 4; ++h)
            EXPECT_EQ(Shown(dialog, ("selectHeadCheckBox_" + std::to_string(h)).c_str()), c.heads);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// 彩色+白+光油 ships with every head printing: each head box shows ticked,
// and its parameter, which leaves its head out of the print when true,
// ships false. Unticking a box leaves its head out.
TEST_F(ConfigDialogTest, TheHeadBoxesShipTickedWithEveryHeadPrinting)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    // Configuration 7 is the one that shows the head boxes.
    ASSERT_TRUE(SetParamValue("print.config", 7));
    for (int h = 1; h <= 4; ++h) {
        const std::string name = "selectHeadCheckBox_" + std::to_string(h);
        const std::string uid = "select.head.h" + std::to_string(h);
        // Box and parameter are opposites: ticked goes with select.head.h1 false, and after the
        // click the box is unticked and the parameter true. Code that reads the parameter as "head
        // selected" would get it backwards.
        auto* check = Child<QCheckBox>(dialog, name.c_str());
        EXPECT_TRUE(check->isChecked()) << name;
        EXPECT_FALSE(GetParamValue(uid.c_str()).toBool()) << uid << ": the head prints";
        check->click();
        EXPECT_TRUE(GetParamValue(uid.c_str()).toBool()) << uid << ": unticked, the head is left out";
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// The pass counts print at least once (the record reads 0 as 1): their
// fields start at 1 and end at the definitions' 10.
TEST_F(ConfigDialogTest, PassCountsOfferOneToTen)
{
    modConfigDialog dialog(nullptr);
    for (const char* name : {"whiteInkDegreeCombox", "glossOilValueCombox", "glossOilValueCombox_2"}) {
        // These are spin boxes although their names end in "Combox", so a lookup by the type the
        // name suggests would find nothing. Both limits are whole numbers that a double holds
        // exactly, so plain equality is enough.
        auto* spin = Child<QDoubleSpinBox>(dialog, name);
        EXPECT_EQ(spin->minimum(), 1.0) << name;
        EXPECT_EQ(spin->maximum(), 10.0) << name;
    }
}

TEST_F(ConfigDialogTest, OneButtonPrintForcesThePlatformResetOff)
{
    BoxWatcher boxes;
    // Set before the dialog is built, so that it belongs to the state that undo returns to and not
    // to the pending edits. The save button, which shows while edits are pending, is therefore
    // still hidden below.
    ASSERT_TRUE(SetParamValue("print.start.reset", 1));
    modConfigDialog dialog(nullptr);
    // Installed before the edit under test, since a spy counts from its creation on; the reset
    // value set above is not among the signals it sees.
    QSignalSpy changed(&dialog, &modConfigDialog::configChanged);
    auto* reset = Child<QComboBox>(dialog, "printStartResetCombox");
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dialog, "saveBtn")->isHidden());

    // A single edit sets off a second one inside the dialog: one.button.print goes to 1, and the
    // dialog answers by writing 0 to print.start.reset and disabling its combo. That makes the two
    // configChanged signals expected below.
    ASSERT_TRUE(SetParamValue("one.button.print", 1));
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(GetParamInt("print.start.reset"), 0);
    EXPECT_EQ(reset->currentData().toInt(), 0);
    EXPECT_EQ(changed.count(), 2) << "the forced reset is a print-settings edit of its own";

    // Undo brings both back, and the reset choice is offered again.
    EXPECT_FALSE(Child<QPushButton>(dialog, "saveBtn")->isHidden());
    // One click must take back both edits, the operator's and the forced one: one.button.print
    // returns to 0 and print.start.reset to 1, its value before the dialog opened.
    Child<QPushButton>(dialog, "undoBtn")->click();
    EXPECT_EQ(GetParamInt("one.button.print"), 0);
    EXPECT_EQ(GetParamInt("print.start.reset"), 1);
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(dialog, "saveBtn")->isHidden());
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ConfigDialogTest, MachineTypeDecidesFlatbedOneButtonRoundBottleAndUvLampControls)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    QTabWidget* tabs = Tabs(dialog);
    const char* roundBottle[] = {"roundBottleModeLabel", "roundBottleModeCombox", "roundBottleSplitLabel",
                                 "roundBottleSplitCombox"};
    // One machine type and print type with what a show must leave visible or enabled.
    struct Case {
        int machine;
        int printType;
        bool flatbed;
        bool oneButton;
        bool roundBottleStays; // no rule: keeps what it showed before
        bool uvLamp;
    };
    // Type 3 is the special one: it has the flat-bed choice, hides the round-bottle rows and
    // disables the UV lamp tab. Its one-button choice also depends on the print type, offered with
    // 0 and withdrawn with 1. Types 2 and 4 offer one-button printing without the flat bed.
    const Case cases[] = {
        {0, 0, false, false, true, true}, {1, 0, false, false, true, true}, {2, 0, false, true, true, true},
        {3, 0, true, true, false, false}, {3, 1, true, false, false, false}, {4, 0, false, true, true, true},
    };
    for (const Case& c : cases) {
        // Running with the rows shown and then hidden beforehand tells "left alone" from "set by a
        // rule". On machine 0 the rows come out shown and then hidden, just as they were put; on
        // machine 3 they are hidden both times.
        for (bool before : {true, false}) {
            SCOPED_TRACE(testing::Message() << "machine " << c.machine << " print type " << c.printType
                                            << " round bottle shown before " << before);
            SetTempParamValue("tmp.machine.type", c.machine);
            SetTempParamValue("tmp.PrintType", c.printType);
            for (const char* name : roundBottle)
                Child<QWidget>(dialog, name)->setVisible(before);
            // The machine rules are checked as a show leaves them, so the temporary values and the
            // rows' starting state must be in place first. The hide at the end of the round is
            // needed too: showing a dialog that is already visible would not run them again.
            dialog.show();
            for (const char* name : {"cbFlatbedMode", "lbFlatbedMode"})
                EXPECT_EQ(Shown(dialog, name), c.flatbed) << name;
            for (const char* name : {"cbOneButtonPrint", "lbOneButtonPrint"})
                EXPECT_EQ(Shown(dialog, name), c.oneButton) << name;
            for (const char* name : roundBottle)
                EXPECT_EQ(Shown(dialog, name), c.roundBottleStays && before) << name;
            EXPECT_EQ(tabs->isTabEnabled(tabs->indexOf(Child<QWidget>(dialog, "tabUvLamp"))), c.uvLamp);
            // Disabled tabs are given no width or height, so they disappear from the bar instead
            // of staying there greyed out.
            EXPECT_TRUE(tabs->styleSheet().contains("QTabBar::tab::disabled {width: 0; height: 0;"));
            dialog.hide();
        }
    }
    // Showing the UV lamp page reads the lamp configuration; nothing else is
    // sent on a show.
    for (const std::string& uid : board->sent)
        EXPECT_EQ(uid, "UvLamp.ReadConfig.Send");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ConfigDialogTest, TheHeadTypePageReadsTheHeadTypesEachTimeItBecomesCurrent)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    dialog.show();
    QTabWidget* tabs = Tabs(dialog);
    // Changes the board's copy alone; the console's parameters learn of it through a read. The
    // combos below count from 0 and the parameters from 1, so nozzle.type.h2 appears in
    // nozzleTypeCombox_1 and h4 in nozzleTypeCombox_3.
    board->Set("nozzle.type.h2", 2);
    board->Set("nozzle.type.h4", 3);
    // Cleared after the show, so that what follows is due to the page change alone.
    board->sent.clear();

    tabs->setCurrentIndex(2);
    EXPECT_EQ(board->sent, std::vector<std::string>{"Nozzle.Type.Read.Send"});
    EXPECT_EQ(Child<QComboBox>(dialog, "nozzleTypeCombox_1")->currentData().toInt(), 2);
    EXPECT_EQ(Child<QComboBox>(dialog, "nozzleTypeCombox_3")->currentData().toInt(), 3);
    EXPECT_TRUE(Child<QPushButton>(dialog, "saveBtn")->isHidden()) << "a read is no edit";

    // Leaving the page first is necessary: selecting the page that is already current sends no
    // change signal, and so no second read would be made.
    tabs->setCurrentIndex(0);
    // A silent command is still recorded before the board refuses it, which is why two requests
    // are counted although the second fails.
    board->silent.insert("Nozzle.Type.Read.Send");
    tabs->setCurrentIndex(2);
    EXPECT_EQ(board->sent.size(), 2u);
    // The warning is modal, so setCurrentIndex returned after the watcher had closed it and the
    // list can be checked at once. It must hold an entry before its first one is read.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "读取失败");
    EXPECT_EQ(boxes.shown[0].title, "警告");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(HoldsItsTitle(boxes.shown[0])) << boxes.shown[0].width;
    EXPECT_EQ(boxes.shown[0].parent, &dialog);
    // Both reads went to box 0. This list was not cleared along with sent, so two entries also
    // show that building and showing the dialog sent nothing.
    EXPECT_EQ(board->boxes, (std::vector<int>{0, 0}));
}

TEST_F(ConfigDialogTest, TheUvLampTabReadsTheLampSwitchesOnMachineTypesTwoAndThree)
{
    // 0 stands for a machine without the lamp switch read, 2 and 3 for those that have it. Type 3
    // disables this tab, but setCurrentWidget still switches to it from code.
    for (int machine : {0, 2, 3}) {
        SCOPED_TRACE(machine);
        BoxWatcher boxes;
        SetTempParamValue("tmp.machine.type", machine);
        // The previous round silenced two commands on the same board, and they must answer again
        // before this dialog reads anything.
        board->silent.clear();
        modConfigDialog dialog(nullptr);
        dialog.show();
        board->sent.clear();
        // The board says true while the console still holds false, so the console's value
        // afterwards tells whether a read took place: false stays on machine 0, true arrives on 2
        // and 3.
        board->Set("uvlamp.enable.GLR", true);
        QTabWidget* tabs = Tabs(dialog);
        tabs->setCurrentWidget(Child<QWidget>(dialog, "tabUvLamp"));
        const bool reads = machine == 2 || machine == 3;
        // Counts the switch request by name, because entering the page may send the lamp
        // configuration request as well.
        EXPECT_EQ(std::count(board->sent.begin(), board->sent.end(), "UvLamp.Get.Pos"), reads ? 1 : 0);
        EXPECT_EQ(GetParamValue("uvlamp.enable.GLR").toBool(), reads);

        tabs->setCurrentIndex(0);
        // With both reads unanswered, the page may report more than one failure. Counting the one
        // text that belongs to the switch read keeps other boxes from affecting the result.
        board->silent.insert("UvLamp.Get.Pos");
        board->silent.insert("UvLamp.ReadConfig.Send");
        boxes.Clear();
        tabs->setCurrentWidget(Child<QWidget>(dialog, "tabUvLamp"));
        const auto texts = boxes.Texts();
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "读取参数失败"), reads ? 1 : 0);
        // The console's parameter outlives this dialog. Without the reset, the true read on
        // machine 2 would let machine 3 pass even if it read nothing.
        SetParamValue("uvlamp.enable.GLR", false);
    }
}

TEST_F(ConfigDialogTest, ControlUTogglesTheLockedEditorsAndNoKeyClosesTheDialog)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    dialog.show();
    QTabWidget* tabs = Tabs(dialog);
    auto* xOffsets = Child<QTableView>(dialog, "headXOffsetTableView");
    auto* yOffsets = Child<QTableView>(dialog, "inkGroupYOffsetTableView");
    // The starting state after a show: both offset tables and the data format page are locked.
    EXPECT_FALSE(xOffsets->isEnabled());
    EXPECT_FALSE(yOffsets->isEnabled());
    EXPECT_FALSE(tabs->isTabEnabled(7));

    // Other modifiers with the letter, and the letter alone, do nothing.
    QTest::keyClick(&dialog, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&dialog, Qt::Key_U);
    EXPECT_FALSE(xOffsets->isEnabled());

    QTest::keyClick(&dialog, Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(xOffsets->isEnabled());
    EXPECT_TRUE(yOffsets->isEnabled());
    EXPECT_TRUE(tabs->isTabEnabled(7));
    EXPECT_FALSE(tabs->isTabEnabled(4)) << "nothing enables the socket page";

    QTest::keyClick(&dialog, Qt::Key_U, Qt::ControlModifier);
    EXPECT_FALSE(xOffsets->isEnabled());
    EXPECT_FALSE(yOffsets->isEnabled());
    EXPECT_FALSE(tabs->isTabEnabled(7));

    // QDialog by default rejects on Escape and presses its default button on Return. Visibility
    // and result are both checked because a reject also leaves the result at 0, while an accept
    // would make it 1.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);

    // A show locks them again.
    QTest::keyClick(&dialog, Qt::Key_U, Qt::ControlModifier);
    // Unlocked just above, the dialog is hidden first so that the next call is a real show; on a
    // visible dialog show() would change nothing.
    dialog.hide();
    dialog.show();
    EXPECT_FALSE(xOffsets->isEnabled());
    EXPECT_TRUE(boxes.shown.empty());
}

// The dialog's editors change the parameters at once: a job that starts while
// it is open (a RIP stream) locks its pages until the job is over, and the
// pages the dialog keeps disabled stay so afterwards.
TEST_F(ConfigDialogTest, AJobThatStartsWhileTheDialogIsOpenLocksItsPages)
{
    BoxWatcher boxes;
    bool printing = false;
    // The gate keeps a reference to the local flag, so the test function must be taken out before
    // the flag goes. Uninstall does this in its destructor, which also runs when an ASSERT leaves
    // the test early. Declared between flag and dialog, it acts after the dialog is gone and while
    // the flag still exists.
    EkJobGate::SetActiveTest([&printing] { return printing; });
    struct Uninstall {
        ~Uninstall() { EkJobGate::SetActiveTest({}); }
    } uninstall;
    modConfigDialog dialog(nullptr);
    dialog.show();
    QTabWidget* tabs = Tabs(dialog);
    auto* resolution = Child<QComboBox>(dialog, "resolutionCombox");
    ASSERT_TRUE(resolution->isEnabled());
    ASSERT_FALSE(tabs->widget(4)->isEnabled()) << "socket configuration";

    printing = true;
    // Flipping the flag sends no signal, so the dialog has to notice by itself and the test waits
    // for it. isEnabled() is false as well when a parent is disabled, so the combo can stand for
    // its whole page.
    ASSERT_WAIT_FOR(!resolution->isEnabled(), 10000);
    for (int i = 0; i < tabs->count(); ++i)
        EXPECT_FALSE(tabs->widget(i)->isEnabled()) << tabs->widget(i)->objectName().toStdString();
    // The lock disables the page's contents and leaves the tab enabled. Disabling the tab would
    // make it vanish from the bar, since the style sheet gives disabled tabs no size.
    EXPECT_TRUE(tabs->isTabEnabled(0)) << "the tab itself stays";

    printing = false;
    ASSERT_WAIT_FOR(resolution->isEnabled(), 10000);
    // Unlocking must not simply enable all pages: the head types come back, while the socket and
    // data format pages return to the disabled state they had before the job.
    EXPECT_TRUE(Child<QWidget>(dialog, "tab_10")->isEnabled());
    EXPECT_FALSE(tabs->widget(4)->isEnabled()) << "socket configuration";
    EXPECT_FALSE(tabs->widget(7)->isEnabled()) << "data format";
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ConfigDialogTest, ClosingReturnsToTheFirstPageAndKeepsPendingEdits)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "高级设置");
    // Left unsaved on purpose: this is the pending edit that has to survive the close.
    ASSERT_TRUE(SetParamValue("print.jump.empty", 1));
    QTabWidget* tabs = Tabs(dialog);
    tabs->setCurrentIndex(5);
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Refreshes before showing, as the main window does when it opens the dialog again. Neither
    // step may take the edited value as the new saved state: the save button still shows, and undo
    // still goes back to 0.
    dialog.RefreshConfigWidgets();
    dialog.show();
    EXPECT_FALSE(Child<QPushButton>(dialog, "saveBtn")->isHidden());
    Child<QPushButton>(dialog, "undoBtn")->click();
    EXPECT_EQ(GetParamInt("print.jump.empty"), 0);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ConfigDialogTest, APrintModeHeadTypeStandsInUntilABoardReportsOne)
{
    BoxWatcher boxes;
    // A value of 0 in tmp.board.head.type means that no board has reported a type yet. The print
    // mode's 5 then fills in when the dialog is built.
    const int modeHeadType = 5;
    EditPrintMode({{"headType", modeHeadType}});
    SetTempParamValue("tmp.board.head.type", 0);
    {
        modConfigDialog dialog(nullptr);
        EXPECT_EQ(GetTempParamInt("tmp.board.head.type"), modeHeadType);
    }
    // 12 stands for a reported type. It differs from the print mode's 5, so a dialog that
    // overwrote it would be caught.
    SetTempParamValue("tmp.board.head.type", modeHeadType + 7);
    {
        modConfigDialog dialog(nullptr);
        EXPECT_EQ(GetTempParamInt("tmp.board.head.type"), modeHeadType + 7);
    }
    // A print mode without a head type has none to give.
    EditPrintMode({}, {"headType"});
    SetTempParamValue("tmp.board.head.type", 0);
    modConfigDialog dialog(nullptr);
    EXPECT_EQ(GetTempParamInt("tmp.board.head.type"), 0);
}

// The ink amounts and the round-bottle split are parameter titles too,
// named by the term file: the form's labels, padded with blanks, read the
// same name; the pass counts' unit reads as a word of each language. Simplified Chinese first: a
// language's terms stay loaded for the life of the process.
TEST_F(ConfigDialogTest, InkAmountsAndPassUnitsReadTheSameInEachLanguage)
{
    const struct {
        const char* language;
        const char* gloss;
        const char* gloss2;
        const char* white;
        const char* passes;
        const char* split; // the round-bottle split, named as its parameter
    } cases[] = {
        {"zh_cn", "  光油墨量", "  光油2墨量", " 白墨墨量", "遍", "圆瓶分段"},
        {"en_us", "  Varnish amount", "  Varnish 2 amount", " White ink amount", "passes", "Round bottle split"},
        {"zh_hk", "  光油墨量", "  光油2墨量", " 白墨墨量", "遍", "圓瓶分段"},
    };
    // The steps depend on their order: the language is set, its translation and the term file are
    // loaded, the translator is installed, and then the dialog is built, so that its texts are
    // looked up in that language.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        MyQTranslator& translator = MyQTranslator::GetInstance();
        translator.SetLang(c.language);
        ASSERT_TRUE(translator.load(QStringLiteral(":/%1.qm").arg(QLatin1String(c.language))));
        translator.LoadLangFile(VANTREL_SOURCE_DIR "/app/distfiles/json/params/all_params_lang.json");
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        {
            // The inner block ends the dialog's life before the translator is removed, so the
            // language change that Qt announces on removal does not reach it.
            modConfigDialog dialog(nullptr);
            QWidget* basic = Child<QWidget>(dialog, "tab_9");
            const std::vector<std::pair<const char*, const char*>> texts = {
                {"glossInkLabel", c.gloss},          {"glossInkLabel_2", c.gloss2},
                {"lbColorWhitePercent", c.white},    {"glossyInkUintLabel", c.passes},
                {"glossyInkUintLabel_2", c.passes},  {"whiteInkUintLabel", c.passes},
                {"roundBottleSplitLabel", c.split},
            };
            // Compares the whole text with its leading blanks: the English varnish label must read
            // "  Varnish amount", so a term put in without the form's two blanks fails.
            for (const auto& [name, text] : texts)
                EXPECT_EQ(Child<QLabel>(*basic, name)->text().toStdString(), text) << name;
        }
        // The translator is a single shared object that outlives the test. Removing it and
        // clearing its language lets later tests see the form's own texts again.
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }
}

} // namespace

// In English and Traditional Chinese, with the parameter terms over the
// translations as at start-up, the dialog fits a 1366-pixel screen and its
// first page shows every label whole.
TEST_F(ConfigDialogTest, EachLanguageFitsASmallScreenWithEveryLabelWhole)
{
    for (const char* language : {"en_us", "zh_hk"}) {
        SCOPED_TRACE(language);
        MyQTranslator& translator = MyQTranslator::GetInstance();
        translator.SetLang(language);
        ASSERT_TRUE(translator.load(QStringLiteral(":/%1.qm").arg(QLatin1String(language))));
        ASSERT_TRUE(translator.LoadLangFile(VANTREL_SOURCE_DIR "/app/distfiles/json/params/all_params_lang.json"));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        {
            modConfigDialog dialog(nullptr);
            dialog.show();
            // Lets the pending layout work of the show run, so that the widths measured below are
            // the final ones.
            QApplication::processEvents();
            // The minimum size hint is the narrowest the layout allows. Above 1366 the window
            // could not be made to fit, whatever size it was given.
            EXPECT_LE(dialog.minimumSizeHint().width(), 1366);
            // A label narrower than its own minimum hint would have its text cut. Labels hidden by
            // the current configuration are skipped, because the layout gives them no meaningful
            // width.
            for (QLabel* label : Child<QWidget>(dialog, "tab_9")->findChildren<QLabel*>())
                if (label->isVisibleTo(&dialog))
                    EXPECT_GE(label->width(), label->minimumSizeHint().width())
                        << label->objectName().toStdString() << ": " << label->text().toStdString();
        }
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }
}
