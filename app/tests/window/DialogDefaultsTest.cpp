// Enter presses OK: every dialog of the program that has an OK button makes
// it the default, so a press of Enter (after ticking heads, say) never lands
// on the first button of the form ("全选", a title bar's minimise button, a
// file chooser). Under the console's rule for Return, no other button takes
// it, in those dialogs or in a window whose buttons act and stay open.
#include "AddTaskDlg.h"
#include "ChooseHeadDlg.h"
#include "LanguageDlg.h"
#include "MessageDlg.h"
#include "SelectHeadDlg.h"
#include "SingleCheckDialog.h"
#include "groupCheckDialog.h"

#include "ButtonReturnKeys.h"
#include "EkParamAccess.h"
#include "testsupport/WorkFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct DialogCase {
    const char* name;
    const char* okButton;
    std::function<std::unique_ptr<QDialog>()> make;
};

class DialogDefaults : public testsupport::WorkFolderTest {};

TEST_F(DialogDefaults, OkIsTheOneDefaultButtonOfEveryDialogWithAnOk)
{
    SetTempParamValue("tmp.board.id", QVariant(0));
    int heads = 0;
    PrintTaskItem task;
    const std::vector<DialogCase> dialogs = {
        {"ChooseHeadDlg", "OKBtn", [&] { return std::make_unique<ChooseHeadDlg>(&heads, 4u, nullptr); }},
        {"SelectHeadDlg", "OKBtn", [] { return std::make_unique<SelectHeadDlg>(); }},
        {"SingleCheckDialog", "OkBtn", [] { return std::make_unique<SingleCheckDialog>(QStringLiteral("板卡")); }},
        {"groupCheckDialog", "okBtn",
         [] { return std::make_unique<groupCheckDialog>(QStringLiteral("通道"), 4u, QStringLiteral("通道%1")); }},
        {"MessageDlg", "OKBtn", [] { return std::make_unique<MessageDlg>(QByteArray("确认执行？")); }},
        {"AddTaskDlg", "OKBtn", [&] { return std::make_unique<AddTaskDlg>(&task); }},
        {"LanguageDlg", "OKBtn", [] { return std::make_unique<LanguageDlg>(); }},
    };
    for (const DialogCase& c : dialogs) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog = c.make();
        dialog->show();
        QApplication::processEvents();
        auto* ok = dialog->findChild<QPushButton*>(c.okButton);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(ok->isDefault()) << "Enter would not press " << ok->text().toStdString();
        for (QPushButton* other : dialog->findChildren<QPushButton*>())
            if (other != ok)
                EXPECT_FALSE(other->isDefault()) << "Enter would press " << other->objectName().toStdString();
        dialog->hide();
    }
}

// Under the console's rule for Return (the main window puts it in place):
// a chooser's push button that has the focus lets Return and keypad Enter
// go nowhere; from anywhere else in the chooser they press OK. A Return
// after 全选 took every head back off and left the chooser open; passed on
// to OK, a Return on 取消 reached with Tab would answer OK (for 自动清洗, a
// cleaning started).
TEST_F(DialogDefaults, ReturnOnAFocusedButtonPressesNothingAndElsewherePressesOk)
{
    KeepReturnOffButtons();
    SetTempParamValue("tmp.board.id", QVariant(0));
    // A box the chooser opens ("choose at least one head") is closed and kept.
    std::vector<std::string> boxes;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            box->done(0);
        }
    });
    closer.start(5);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key == Qt::Key_Return ? "Return" : "keypad Enter");
        int heads = 0;
        ChooseHeadDlg dialog(&heads, 4u, nullptr);
        int cancels = 0;
        auto* cancel = dialog.findChild<QPushButton*>("CancelBtn");
        ASSERT_NE(cancel, nullptr);
        QObject::connect(cancel, &QPushButton::clicked, [&cancels] { ++cancels; });
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // One head taken off, then all chosen again.
        auto* head2 = dialog.findChild<QCheckBox*>("head2CheckBox");
        auto* all = dialog.findChild<QPushButton*>("selectAllBtn");
        ASSERT_NE(head2, nullptr);
        ASSERT_NE(all, nullptr);
        QTest::mouseClick(head2, Qt::LeftButton);
        ASSERT_FALSE(head2->isChecked());
        QTest::mouseClick(all, Qt::LeftButton);
        ASSERT_TRUE(head2->isChecked());
        ASSERT_EQ(QApplication::focusWidget(), all);
        QTest::keyClick(all, k.key, k.modifiers);
        EXPECT_TRUE(dialog.isVisible()) << "the key on 全选 answered the chooser";
        EXPECT_TRUE(head2->isChecked()) << "the key on 全选 pressed it again";
        // 取消 reached from the keyboard: the key neither answers OK nor
        // cancels (Space or Escape do that).
        cancel->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), cancel);
        QTest::keyClick(cancel, k.key, k.modifiers);
        EXPECT_TRUE(dialog.isVisible()) << "the key on 取消 answered the chooser";
        EXPECT_EQ(heads, 0) << "the key on 取消 took the heads";
        EXPECT_EQ(cancels, 0);
        // From a head's box, the key is the chooser's OK.
        head2->setFocus(Qt::TabFocusReason);
        QTest::keyClick(head2, k.key, k.modifiers);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(heads, 0xF) << "every head, as 全选 chose them";
        EXPECT_EQ(boxes, std::vector<std::string>{});
    }
}

// A window whose buttons act and stay open: a button made while it was
// hidden, on a part of it that is not on screen, takes no Return once the
// window is shown again (a dialog's show makes the first auto-default
// button of its focus chain its default, hidden ones too).
TEST_F(DialogDefaults, AButtonMadeWhileItsWindowWasHiddenTakesNoReturn)
{
    KeepReturnOffButtons();
    QDialog dialog;
    auto* shown = new QWidget(&dialog);
    auto* later = new QWidget(&dialog);
    later->hide();
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.hide();

    auto* button = new QPushButton(QStringLiteral("保存"), later);
    int presses = 0;
    QObject::connect(button, &QPushButton::clicked, [&presses] { ++presses; });
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    later->show();
    shown->setFocus();
    QTest::keyClick(shown, Qt::Key_Return);
    QTest::keyClick(shown, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(button->autoDefault());
    EXPECT_FALSE(button->isDefault());
    EXPECT_EQ(presses, 0);
}

} // namespace
