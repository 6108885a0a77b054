// Enter presses OK: every dialog of the program that has an OK button makes
// it the default, so a press of Enter (after ticking heads, say) never lands
// on the first button of the form ("全选", a title bar's minimise button, a
// file chooser).
#include "AddTaskDlg.h"
#include "ChooseHeadDlg.h"
#include "LanguageDlg.h"
#include "MessageDlg.h"
#include "SelectHeadDlg.h"
#include "SingleCheckDialog.h"
#include "groupCheckDialog.h"

#include "EkParamAccess.h"
#include "testsupport/WorkFolder.h"

#include <QApplication>
#include <QPushButton>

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

} // namespace
