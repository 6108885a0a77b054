/*
 * Runs four small modal choosers through their real widgets and checks what each shows on opening,
 * what exec() returns and what is left for the caller. A modal run takes two steps in a fixed
 * order: WhenModal is first given a callback that sets boxes and clicks buttons found by object
 * name, then exec() is called and blocks until the dialog closes. The head chooser answers through
 * an int owned by the caller, two others through getters, and SelectHeadDlg only through the
 * result of exec(). Where a warning may come up, a BoxRecorder declared before the dialog keeps
 * its title, text and icon for comparison.
 */
#include "ChooseHeadDlg.h"
#include "SelectHeadDlg.h"
#include "SingleCheckDialog.h"
#include "groupCheckDialog.h"

#include "MaintainTestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace maintaintest;

namespace {

template <class T>
T* Child(QWidget* parent, const char* name)
{
    // findChild matches both type and object name and searches nested children too. A miss is
    // recorded with the name asked for, and the null pointer still goes back to the caller.
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Index i holds the box of head i + 1, whose bit in the mask is 1 << i.
std::array<QCheckBox*, 4> HeadBoxes(QWidget* dialog)
{
    return {Child<QCheckBox>(dialog, "head1CheckBox"), Child<QCheckBox>(dialog, "head2CheckBox"),
            Child<QCheckBox>(dialog, "head3CheckBox"), Child<QCheckBox>(dialog, "head4CheckBox")};
}

void Click(QWidget* dialog, const char* button)
{
    QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
}

// ---- head chooser ----------------------------------------------------------

struct OfferCase {
    unsigned int headCount;
    int shown; // the first `shown` boxes are visible and checked, the rest neither
};

class ChooseHeadOffer : public ::testing::TestWithParam<OfferCase> {};

TEST_P(ChooseHeadOffer, ShowsAndChecksTheFirstHeadsUpToFour)
{
    // The valid masks of four heads run from 0 to 15, so a start value of -1 would betray even a
    // write of an empty choice.
    const OfferCase c = GetParam();
    int mask = -1;
    ChooseHeadDlg dialog(&mask, c.headCount, nullptr);
    const auto boxes = HeadBoxes(&dialog);
    for (int i = 0; i < 4; ++i) {
        // isHidden() rather than isVisible(), because the dialog is never shown here and
        // isVisible() would be false for all four boxes.
        EXPECT_EQ(!boxes[i]->isHidden(), i < c.shown) << "box " << i + 1;
        EXPECT_EQ(boxes[i]->isChecked(), i < c.shown) << "box " << i + 1;
    }
    EXPECT_EQ(mask, -1); // nothing is written before OK
}

// Counts above four are cut to four boxes. The largest unsigned value would turn into -1 if it
// were converted to a 32-bit int before the comparison, and no box would then be offered.
INSTANTIATE_TEST_SUITE_P(HeadCounts, ChooseHeadOffer,
                         ::testing::Values(OfferCase{0, 0}, OfferCase{1, 1}, OfferCase{2, 2}, OfferCase{4, 4},
                                           OfferCase{7, 4}, OfferCase{0xFFFFFFFFu, 4}),
                         [](const ::testing::TestParamInfo<OfferCase>& info) {
                             return "Count" + std::to_string(info.param.headCount);
                         });

// A window of its own: its title says what it asks, not the program's name.
TEST(ChooseHeadDlg, FormIsTitledAndHasNoHelpButton)
{
    int mask = 0;
    ChooseHeadDlg dialog(&mask, 4, nullptr);
    EXPECT_EQ(dialog.objectName(), QString("ChooseHeadDlg"));
    EXPECT_EQ(dialog.windowTitle(), QString("选择喷头"));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dialog.size(), QSize(300, 150));
    EXPECT_EQ(Child<QPushButton>(&dialog, "selectAllBtn")->text(), QString("全选"));
    EXPECT_EQ(Child<QPushButton>(&dialog, "OKBtn")->text(), QString("确认"));
    EXPECT_EQ(Child<QPushButton>(&dialog, "CancelBtn")->text(), QString("取消"));
}

TEST(ChooseHeadDlg, OkWritesTheMaskOfTheCheckedHeadsAndAccepts)
{
    BoxRecorder boxes;
    int mask = 0;
    ChooseHeadDlg dialog(&mask, 4, nullptr);
    // The callback has to be registered before exec(), which does not return until something
    // closes the dialog.
    WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* d) {
        const auto heads = HeadBoxes(d);
        heads[1]->setChecked(false);
        heads[3]->setChecked(false);
        Click(d, "OKBtn");
    });
    EXPECT_EQ(dialog.exec(), 1);
    // Heads 1 and 3 stay checked, which gives bits 0 and 2: 1 + 4 = 5.
    EXPECT_EQ(mask, 5);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// An operator who ticks heads and presses Enter chooses them: Enter presses
// OK, never "全选" (which would untick them all).
TEST(ChooseHeadDlg, EnterKeepsTheTickedHeadsAndAccepts)
{
    BoxRecorder boxes;
    int mask = 0;
    ChooseHeadDlg dialog(&mask, 4, nullptr);
    WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* d) {
        const auto heads = HeadBoxes(d);
        // All four boxes start checked, so these clicks untick heads 2 and 4. The key then goes to
        // a check box, which does not use Enter itself and leaves it to the dialog's default
        // button.
        QTest::mouseClick(heads[1], Qt::LeftButton);
        QTest::mouseClick(heads[3], Qt::LeftButton);
        QTest::keyClick(heads[3], Qt::Key_Return);
        if (d->isVisible()) // Enter pressed something else: close, and fail below
            Click(d, "CancelBtn");
    });
    // The fallback click on Cancel ends exec() with Rejected, so a wrong default button fails here
    // instead of hanging the test.
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(mask, 0b0101);
    for (int i : {0, 2})
        EXPECT_TRUE(HeadBoxes(&dialog)[i]->isChecked()) << "head " << i + 1;
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(ChooseHeadDlg, EmptyChoiceIsRefusedAndOnlyCancelCloses)
{
    BoxRecorder boxes;
    // A value other than 0, so that the write of the empty mask can be seen.
    int mask = 0x55;
    ChooseHeadDlg dialog(&mask, 0, nullptr);
    bool openAfterOk = false;
    WhenModal<ChooseHeadDlg>([&](ChooseHeadDlg* d) {
        Click(d, "OKBtn");
        // Has to be read between the two clicks, since after Cancel the dialog is hidden in either
        // case.
        openAfterOk = d->isVisible();
        Click(d, "CancelBtn");
    });
    EXPECT_EQ(dialog.exec(), 0);
    EXPECT_TRUE(openAfterOk);
    EXPECT_EQ(mask, 0); // OK writes the empty mask before it refuses it
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "提示");
    EXPECT_EQ(boxes.Boxes()[0].text, "最少选择一个喷头");
    EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Warning);
}

TEST(ChooseHeadDlg, CancelWritesNothing)
{
    // Differs both from 0 and from 15, the mask of the four boxes checked at the start, so writing
    // either one would show.
    int mask = 0x0A;
    ChooseHeadDlg dialog(&mask, 4, nullptr);
    WhenModal<ChooseHeadDlg>([](ChooseHeadDlg* d) { Click(d, "CancelBtn"); });
    EXPECT_EQ(dialog.exec(), 0);
    EXPECT_EQ(mask, 0x0A);
}

// Select-all toggles all four boxes, hidden ones too, but the mask only ever
// looks at the heads offered.
TEST(ChooseHeadDlg, SelectAllTogglesEveryBoxButTheMaskKeepsToTheOfferedHeads)
{
    BoxRecorder boxes;
    int mask = 0;
    ChooseHeadDlg dialog(&mask, 2, nullptr);
    // show() returns at once, unlike exec(), so the test can look at the boxes between clicks;
    // result() then takes the place of the return value.
    dialog.show();
    const auto heads = HeadBoxes(&dialog);

    Click(&dialog, "selectAllBtn"); // not all were checked: all four now are
    for (QCheckBox* box : heads)
        EXPECT_TRUE(box->isChecked());
    heads[0]->setChecked(false);
    Click(&dialog, "OKBtn");
    // Boxes 2, 3 and 4 are checked, which would make 2 + 4 + 8 = 14, but with two heads offered
    // only bit 1 counts.
    EXPECT_EQ(mask, 2); // heads 3 and 4 are checked but not offered
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Accepting hid the dialog, so it is shown again for the visibility check below. Boxes 2 to 4
    // are still checked, and ticking head 1 makes the set complete, which turns the next
    // select-all into a clear.
    dialog.show();
    heads[0]->setChecked(true);
    Click(&dialog, "selectAllBtn"); // all four checked: all four cleared
    for (QCheckBox* box : heads)
        EXPECT_FALSE(box->isChecked());
    Click(&dialog, "OKBtn");
    EXPECT_EQ(mask, 0);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "最少选择一个喷头");
}

// ---- numbered check boxes --------------------------------------------------

QList<QCheckBox*> CheckBoxes(QWidget* dialog)
{
    // The tests take list index i as the box numbered i + 1, so they depend on the boxes coming
    // back in that order.
    return dialog->findChildren<QCheckBox*>();
}

TEST(groupCheckDialog, OkKeepsTheCheckedPositionsAndTakesTheBoxesAway)
{
    groupCheckDialog dialog("选择通道", 4, "通道%1", nullptr);
    EXPECT_EQ(dialog.windowTitle(), QString("选择通道"));
    EXPECT_TRUE(dialog.GetCheckedIndexes().isEmpty());
    const QList<QCheckBox*> boxes = CheckBoxes(&dialog);
    ASSERT_EQ(boxes.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(boxes[i]->text(), QString("通道%1").arg(i + 1));
        EXPECT_FALSE(boxes[i]->isChecked());
    }

    WhenModal<groupCheckDialog>([](groupCheckDialog* d) {
        const QList<QCheckBox*> b = CheckBoxes(d);
        // Ticked in reverse, so the expected {1, 3} shows that positions are listed in box order,
        // counted from 0, and not in the order of ticking.
        b[3]->setChecked(true);
        b[1]->setChecked(true);
        Click(d, "okBtn");
    });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(dialog.GetCheckedIndexes(), (QList<int>{1, 3}));
    // Looked up afresh, because the pointers fetched before exec() may no longer be valid once OK
    // has removed the boxes.
    EXPECT_TRUE(CheckBoxes(&dialog).isEmpty());

    // A second run shows no box; cancelling it keeps the earlier positions.
    WhenModal<groupCheckDialog>([](groupCheckDialog* d) { Click(d, "CancelBtn"); });
    EXPECT_EQ(dialog.exec(), 0);
    EXPECT_EQ(dialog.GetCheckedIndexes(), (QList<int>{1, 3}));

    // And an OK on the empty dialog adds nothing.
    WhenModal<groupCheckDialog>([](groupCheckDialog* d) { Click(d, "okBtn"); });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(dialog.GetCheckedIndexes(), (QList<int>{1, 3}));
}

// Unlike the head chooser, this dialog accepts an OK with nothing ticked, so a caller has to
// handle an empty list together with a result of 1.
TEST(groupCheckDialog, EmptyChoiceIsAcceptedWithAnEmptyList)
{
    groupCheckDialog dialog("选择板卡", 16, "板卡%1", nullptr);
    ASSERT_EQ(CheckBoxes(&dialog).size(), 16);
    EXPECT_EQ(CheckBoxes(&dialog).last()->text(), QString("板卡16"));
    WhenModal<groupCheckDialog>([](groupCheckDialog* d) { Click(d, "okBtn"); });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_TRUE(dialog.GetCheckedIndexes().isEmpty());
}

// ---- combo-box choosers ----------------------------------------------------

TEST(SelectHeadDlg, OffersRightThenLeftAndOnlyAnswersYesOrNo)
{
    SelectHeadDlg dialog(nullptr);
    auto* combo = Child<QComboBox>(&dialog, "selectHeadComboBox");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), QString("右头"));
    EXPECT_EQ(combo->itemText(1), QString("左头"));
    EXPECT_EQ(combo->currentIndex(), 0);
    // The items carry no data of their own, only text.
    EXPECT_FALSE(combo->itemData(0).isValid());

    WhenModal<SelectHeadDlg>([](SelectHeadDlg* d) { Click(d, "OKBtn"); });
    EXPECT_EQ(dialog.exec(), 1);
    WhenModal<SelectHeadDlg>([](SelectHeadDlg* d) { Click(d, "CancelBtn"); });
    EXPECT_EQ(dialog.exec(), 0);
}

TEST(SingleCheckDialog, AppendsItemsAndReportsTheCurrentIndex)
{
    SingleCheckDialog dialog("选择分组", nullptr);
    EXPECT_EQ(dialog.windowTitle(), QString("选择分组"));
    // A combo box without items has index -1. It moves to 0 by itself when the first items arrive,
    // and the later append of C leaves it there.
    EXPECT_EQ(dialog.CurrentIndex(), -1);
    dialog.AddItems({"A", "B"});
    dialog.AddItems({"C"});
    auto* combo = Child<QComboBox>(&dialog, "comboBox");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), QString("C"));
    EXPECT_EQ(dialog.CurrentIndex(), 0);

    WhenModal<SingleCheckDialog>([](SingleCheckDialog* d) {
        Child<QComboBox>(d, "comboBox")->setCurrentIndex(2);
        Click(d, "OkBtn");
    });
    EXPECT_EQ(dialog.exec(), 1);
    EXPECT_EQ(dialog.CurrentIndex(), 2);
    WhenModal<SingleCheckDialog>([](SingleCheckDialog* d) { Click(d, "CancelBtn"); });
    EXPECT_EQ(dialog.exec(), 0);
}

} // namespace
