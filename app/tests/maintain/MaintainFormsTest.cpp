// The forms of the maintenance area as the operator meets them: which
// controls exist, show and take input, their ranges and items, and that every
// slot finds its control.

#include "ControlDialog.h"
#include "EngineerDlg.h"
#include "MaintenanceDlg.h"
#include "makeupDialog.h"
#include "spitDialog.h"

#include "ChooseHeadDlg.h"
#include "MessageDlg.h"
#include "SelectHeadDlg.h"
#include "SingleCheckDialog.h"
#include "groupCheckDialog.h"

#include "MaintainTestUtil.h"
#include "testsupport/MessageCapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace maintaintest;

namespace {

// Finds a child of the given type by object name at any depth. T may be a layout as well as a
// widget, as with horizontalLayout_5. The failure is recorded but does not end the test, so a
// caller that wants to go on after a miss has to check for null, as ExpectSpins does.
template <class T>
T* Child(QObject* parent, const char* name)
{
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Gives the texts in index order, so that one comparison covers the number of items, their wording
// and their order.
QStringList Items(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// A slot whose name does not match a child and signal is never connected;
// Qt says so while the form is set up.
TEST(MaintainForms, EverySlotFindsItsControl)
{
    // The table holds factories, not finished forms, because each form has to be built while its
    // own message capture is active. The name beside each factory is also the object name the form
    // must carry.
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<QWidget>()>>> forms = {
        {"MaintenanceDlg", [] { return std::make_unique<MaintenanceDlg>(); }},
        {"ControlDialog", [] { return std::make_unique<ControlDialog>(); }},
        {"spitDialog", [] { return std::make_unique<spitDialog>(); }},
        {"EngineerDlg", [] { return std::make_unique<EngineerDlg>(); }},
        {"makeupDialog", [] { return std::make_unique<makeupDialog>(); }},
        {"MessageDlg", [] { return std::make_unique<MessageDlg>(QByteArray("x")); }},
        {"SelectHeadDlg", [] { return std::make_unique<SelectHeadDlg>(); }},
        {"SingleCheckDialog", [] { return std::make_unique<SingleCheckDialog>("t"); }},
        {"groupCheckDialog", [] { return std::make_unique<groupCheckDialog>("t", 2, "l"); }},
        {"ChooseHeadDlg", [] {
             // The dialog keeps a pointer to the mask and outlives this lambda, so the int needs
             // static storage; a plain local would be gone by the time the form is returned.
             static int mask = 0;
             return std::make_unique<ChooseHeadDlg>(&mask, 4u);
         }},
    };
    for (const auto& [name, make] : forms) {
        // Declared before the form is made, since the warnings come from inside its constructor. A
        // new capture for each form ties every message to the right name.
        testsupport::MessageCapture log;
        std::unique_ptr<QWidget> form = make();
        EXPECT_EQ(form->objectName(), QString(name));
        // Only the warnings of Qt's automatic slot connection count here; they contain the name of
        // the function that issues them. Other messages raised while the form is built are let
        // through.
        for (const auto& m : log.Messages())
            EXPECT_EQ(m.second.find("connectSlotsByName"), std::string::npos) << name << ": " << m.second;
    }
}

TEST(MaintainForms, MaintenancePageShowsSevenButtonsAndTheMotionTab)
{
    MaintenanceDlg page;
    // isVisible() is true only when the widget and all its ancestors are shown, so the page has to
    // be shown before the buttons are checked.
    page.show();
    auto* tabs = Child<QTabWidget>(&page, "tabWidget");
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabText(0), QString("设备维护"));
    EXPECT_EQ(tabs->tabText(1), QString("运动控制"));

    // Searched by type alone, since the motion tab is a form of its own placed inside this page.
    auto* control = page.findChild<ControlDialog*>();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->parent(), Child<QWidget>(&page, "widget"));
    // indexOf() gives -1 for a widget the layout does not manage, so 0 or more proves that the tab
    // is laid out and not merely a child of the same widget.
    EXPECT_GE(Child<QHBoxLayout>(&page, "horizontalLayout_5")->indexOf(control), 0);

    // Texts are checked for the hidden buttons as well as the shown ones, so a control that is
    // only hidden keeps its wording. A button that changes sides has to move between the two
    // lists, and the total of seven below changes with it.
    const std::vector<std::pair<const char*, const char*>> visible = {
        {"AutoCleanStartBtn", "自动清洗"},      {"CapStartBtn", "封头"},
        {"ManualPressPumpStartBtn", "手动压墨"}, {"ManualPressPumpEndBtn", "结束手动压墨"},
        {"ManualSpitStartBtn", "手动闪喷"},      {"ManualSpitEndBtn", "结束手动闪喷"},
        {"WipeStartBtn", "刮嘴"}};
    const std::vector<std::pair<const char*, const char*>> hidden = {
        {"ManualSpitPauseBtn", "暂停手动闪喷"},       {"FlashStartBtn", "闪喷"},
        {"ManualSpitContinueBtn", "继续手动闪喷"},    {"ManualPressPumpContinueBtn", "继续手动压墨"},
        {"ManualPressPumpPauseBtn", "暂停手动压墨"}};
    for (const auto& [name, text] : visible) {
        auto* b = Child<QPushButton>(&page, name);
        EXPECT_TRUE(b->isVisible()) << name;
        EXPECT_EQ(b->text(), QString(text)) << name;
    }
    for (const auto& [name, text] : hidden) {
        auto* b = Child<QPushButton>(&page, name);
        // isHidden() means the button itself is hidden. A mere !isVisible() would also pass for a
        // button whose tab or page is not showing.
        EXPECT_TRUE(b->isHidden()) << name;
        EXPECT_EQ(b->text(), QString(text)) << name;
    }
    // The lists only cover the buttons they name. Counting every visible button of the first tab
    // also catches an extra one that neither list mentions.
    int shownButtons = 0;
    for (QPushButton* b : Child<QWidget>(&page, "tab")->findChildren<QPushButton*>())
        shownButtons += b->isVisible() ? 1 : 0;
    EXPECT_EQ(shownButtons, 7);
}

// One expected spin box: its object name, the inclusive ends of its range and the value it holds
// right after the form is built.
struct SpinCase {
    const char* name;
    int minimum;
    int maximum;
    int value;
};

// Checks range and start value together because they are linked: a spin box pulls its value into
// its range, so with a maximum of 30 an initial 50 would be held as 30.
void ExpectSpins(QWidget* form, const std::vector<SpinCase>& cases)
{
    for (const SpinCase& c : cases) {
        auto* spin = Child<QSpinBox>(form, c.name);
        // Child has already recorded the missing box; skipping it avoids the null pointer and lets
        // the remaining rows be checked.
        if (spin == nullptr)
            continue;
        EXPECT_EQ(spin->minimum(), c.minimum) << c.name;
        EXPECT_EQ(spin->maximum(), c.maximum) << c.name;
        EXPECT_EQ(spin->value(), c.value) << c.name;
    }
}

TEST(MaintainForms, MotionTabOffersOnlyTheCarriageGroup)
{
    ControlDialog tab;
    tab.show();
    EXPECT_TRUE(Child<QGroupBox>(&tab, "groupBox_car")->isEnabled());
    // Disabling a group box disables everything inside it, so the controls of these four groups
    // can be seen but take no input.
    for (const char* name : {"groupBox_ink", "groupBox_toPosition", "groupBox_startPosition", "groupBox_getPosition"})
        EXPECT_FALSE(Child<QGroupBox>(&tab, name)->isEnabled()) << name;
    EXPECT_TRUE(Child<QPushButton>(&tab, "setStatStartPosBtn")->isHidden());
    for (const char* name : {"homeBtn", "leftMoveButton", "rightMoveButton", "moveUpButton", "moveDomnButton",
                             "setPrintStartPosBtn"}) {
        // isEnabled() also reflects the ancestors, so this fails as well if one of the buttons is
        // moved into a disabled group.
        auto* b = Child<QPushButton>(&tab, name);
        EXPECT_TRUE(b->isVisible() && b->isEnabled()) << name;
    }
    EXPECT_EQ(Child<QPushButton>(&tab, "moveUpButton")->text(), QString("退纸"));
    EXPECT_EQ(Child<QPushButton>(&tab, "moveDomnButton")->text(), QString("进纸"));
    EXPECT_EQ(Child<QPushButton>(&tab, "homeBtn")->text(), QString("回仓"));
    EXPECT_EQ(Child<QPushButton>(&tab, "setPrintStartPosBtn")->text(), QString("设为打印起点"));
    // An unset property reads as an invalid QVariant, which converts to false, so any button added
    // to the tab without this property fails here by name.
    for (QPushButton* b : tab.findChildren<QPushButton*>())
        EXPECT_TRUE(b->property("defaultStyle_normal").toBool()) << b->objectName().toStdString();

    // The names have to match the object names letter for letter, including spellings such as
    // Spinbox and Sart, because the lookup is exact and case-sensitive. Boxes in the disabled
    // groups are listed too, as their ranges hold whether or not they take input.
    ExpectSpins(&tab, {{"xSpeedSpinBox", 0, 30, 10},
                       {"ySpeedSpinBox", 0, 30, 10},
                       {"capSpeedSpinbox", 0, 100000, 0},
                       {"capMoveToPosSpinBox", 0, 100000, 0},
                       {"xMoveSpeedSpinBox", 0, 100000, 10},
                       {"xMovePosSpinBox", 0, 100000, 0},
                       {"yMoveSpeedSpinBox", 0, 100000, 10},
                       {"yMovePosSpinBox", 0, 100000, 0},
                       {"xPrintSartPosValueSpinBox", 0, 100000, 0},
                       {"yPrintSartPosValueSpinBox", 0, 100000, 0},
                       {"xGetPrintStartPosValueSpinBox", 0, 100000, 0},
                       {"yGetPrintStartPosValueSpinBox", 0, 100000, 0},
                       {"xGetCurPosValueSpinBox", 0, 100000, 0},
                       {"yGetCurPosValueSpinBox", 0, 100000, 0},
                       {"xPrintMinDistanceSpinBox", 0, 100000, 0},
                       {"xPrintMaxDistanceSpinBox", 0, 100000, 0}});
}

TEST(MaintainForms, SpitDialogStartsFromTheUsualRun)
{
    spitDialog dialog;
    EXPECT_EQ(dialog.size(), QSize(318, 591));
    // These are the values the dialog opens with when nothing has been loaded into it. Times and
    // spacing start inside their ranges, while spitTimesspinBox starts at its upper end, 255.
    ExpectSpins(&dialog, {{"spitFreqspinBox", 0, 65535, 3500},
                          {"spitTimesspinBox", 0, 255, 255},
                          {"nullSpitTimesspinBox", 0, 255, 200},
                          {"loopSpacingspinBox", 0, 5000, 200},
                          {"loopTimesspinBox", 0, 20, 2},
                          {"startNozzlespinBox", 0, 2000, 0},
                          {"stopNozzlespinBox", 0, 100, 0}});
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "spitModecomboBox")), QStringList({"标准模式"}));
    // The order fixes the indexes: 0 is large, 1 medium and 2 small.
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "dotSizecomboBox")), QStringList({"大", "中", "小"}));
    // The labels exist but stay blank after construction.
    for (const char* name : {"boardlabel", "headlabel", "chanlabel"})
        EXPECT_TRUE(Child<QLabel>(&dialog, name)->text().isEmpty()) << name;
}

TEST(MaintainForms, EngineerFormHoldsItsGroups)
{
    EngineerDlg dialog;
    EXPECT_EQ(dialog.size(), QSize(1053, 617));
    EXPECT_EQ(Child<QGroupBox>(&dialog, "groupBox_2")->title(), QString("高级设置"));
    EXPECT_EQ(Child<QGroupBox>(&dialog, "groupBox_3")->title(), QString("UV灯控制"));
    EXPECT_EQ(Child<QGroupBox>(&dialog, "groupBox_4")->title(), QString("UV灯开关"));
    EXPECT_EQ(Child<QGroupBox>(&dialog, "groupBox")->styleSheet(), QString("background-color: rgb(241, 241, 241);"));

    // 100% comes first, so the index is not simply a tenth of the percentage: index 0 is 100%,
    // index 1 is 10% and index 9 is 90%. In the pass list, index n stands for n + 1 passes.
    const QStringList percents{"100%", "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%"};
    const QStringList passes{"1Pass", "2Pass", "3Pass", "4Pass", "5Pass"};
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "perWCBX")), percents);
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "perVCBX")), percents);
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "mulPassWCBX")), passes);
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "mulPassVCBX")), passes);
    // On comes before off in both boxes, so index 0 means on and index 1 means off.
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "YHomeCBX")), QStringList({"开启", "关闭"}));
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "stripBlankCBX")), QStringList({"开启", "关闭"}));
    // The only combo box in this test that is expected to be empty, so its current index is -1.
    EXPECT_EQ(Child<QComboBox>(&dialog, "voltageTypeCBX")->count(), 0);

    // voltageAdjSpinBox cannot hold 0 as the others do, because its range begins at 450; it
    // therefore opens at that lower end. The five lamp boxes have ranges that are symmetric around
    // 0 and accept negative offsets.
    ExpectSpins(&dialog, {{"PrintMorespinBox", 0, 255, 0},
                          {"voltageAdjSpinBox", 450, 600, 450},
                          {"L2R_on_spinBox", -20000, 20000, 0},
                          {"L2R_off_spinBox", -20000, 20000, 0},
                          {"LampDis_spinBox", -20000, 20000, 0},
                          {"R2L_on_spinBox", -20000, 20000, 0},
                          {"R2L_off_spinBox", -20000, 20000, 0},
                          {"flatWidthSpinBox", 0, 65535, 0},
                          {"fastPaperDisSpinBox", 0, 255, 0},
                          {"fastPaperSpeedSpinBox", 0, 100, 0}});
    EXPECT_EQ(Child<QCheckBox>(&dialog, "VLampL2RCBX")->text(), QString("光油左到右关"));
    EXPECT_EQ(Child<QPushButton>(&dialog, "LampDis_pushButton")->text(), QString("左到右整体偏移"));
    // Goes through every nested widget instead of a list of names, so a control added later is
    // held to the same font. QAbstractButton covers both push buttons and check boxes; group boxes
    // are not among the types tested.
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // The form's own controls; the parts Qt builds inside them are named "qt_...".
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QSpinBox*>(w)
            || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w);
        // The line edit inside a spin box, for example, would match the type test but is not named
        // by the form.
        if (control && !w->objectName().startsWith("qt_")) {
            // family() returns the family that was asked for, not the one the system found, so
            // this holds on a machine without that font too.
            EXPECT_EQ(w->font().family(), QString("宋体")) << w->objectName().toStdString();
            EXPECT_EQ(w->font().pointSize(), 10) << w->objectName().toStdString();
        }
    }
}

// The engineer form is a form only: whatever the operator does, nothing is
// sent (a send without boards would log), no box shows, and the refresh
// signal carries 0.
TEST(MaintainForms, EngineerFormDoesNothingWhenUsed)
{
    // The recorder and the capture come before the dialog, so anything it shows or logs while
    // being built counts as well.
    BoxRecorder boxes;
    testsupport::MessageCapture log;
    EngineerDlg dialog;
    dialog.show();
    // Attached after construction and before the first input. Since exactly one signal is expected
    // at the end, none of the clicks and changes below may emit a refresh; only the direct call
    // does.
    QSignalSpy refresh(&dialog, &EngineerDlg::refreshSignal);
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        b->click();
    for (QCheckBox* c : dialog.findChildren<QCheckBox*>())
        c->toggle();
    // valueChanged fires only on a real change. The boxes listed in the previous test all start
    // below their maximum, so this jump changes each of them.
    for (QSpinBox* s : dialog.findChildren<QSpinBox*>())
        s->setValue(s->maximum());
    // For the empty voltageTypeCBX this works out as 0 - 1 = -1, which Qt takes as no selection,
    // so the call leaves it as it was.
    for (QComboBox* c : dialog.findChildren<QComboBox*>())
        c->setCurrentIndex(c->count() - 1);
    // The search reaches nested children, so the editors inside the spin boxes receive these
    // letters too, not just the form's own text fields.
    for (QLineEdit* e : dialog.findChildren<QLineEdit*>())
        e->setText("KCMY");
    dialog.emitRefresh();
    // Lets events that are already posted run before the results are read, so that an action a
    // slot has queued is noticed too.
    QCoreApplication::processEvents();
    ASSERT_EQ(refresh.count(), 1);
    // First index the emission, second its argument.
    EXPECT_EQ(refresh.at(0).at(0).toInt(), 0);
    for (const auto& m : log.Messages()) {
        // The offscreen platform's own remark about window sizes is no action.
        if (m.second.find("propagateSizeHints") == std::string::npos)
            ADD_FAILURE() << m.second;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(MaintainForms, MissingNozzleFormOffersFourColours)
{
    makeupDialog form;
    EXPECT_EQ(form.windowTitle(), QString("Form"));
    EXPECT_EQ(form.size(), QSize(660, 457));
    // The order fixes the indexes, with Y at 0 and K at 3, and runs opposite to the KCMY order
    // typed in the engineer test.
    EXPECT_EQ(Items(Child<QComboBox>(&form, "colorCBX")), QStringList({"Y", "M", "C", "K"}));
    EXPECT_EQ(Child<QPushButton>(&form, "addBtn")->text(), QString("添加"));
    EXPECT_EQ(Child<QPushButton>(&form, "deleteBtn")->text(), QString("删除"));
    EXPECT_EQ(Child<QPushButton>(&form, "nozzleCheckBtn")->text(), QString("喷嘴检测"));
    EXPECT_EQ(Child<QLabel>(&form, "label_4")->text(), QString("断孔列表："));
    EXPECT_NE(Child<QListWidget>(&form, "NozzlelistWidget"), nullptr);
    EXPECT_NE(Child<QLineEdit>(&form, "NozzlelineEdit"), nullptr);
}

} // namespace
