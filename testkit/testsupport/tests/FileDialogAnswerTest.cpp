// The file dialog answerer: a dialog takes its answer whether or not its
// file name field has the focus yet, and a dialog that refuses the answer is
// closed and described instead of being left open.
#include "testsupport/FileDialogAnswer.h"
#include "testsupport/WorkFolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

namespace {

struct Answered {
    QString chosen;
    std::string refused;
    bool fieldHadFocus = false;
};

// Opens a widget file dialog as getOpenFileName does and answers it from a
// timer; when `focused`, only once its file name field has the focus,
// otherwise with the focus off it.
Answered OpenAndAnswer(const QString& folder, const QString& answer, bool focused)
{
    Answered out;
    QFileDialog dialog(nullptr, "选择文件", folder, "Wave(*.wav)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!dialog.isVisible())
            return;
        auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
        if (focused) {
            // The focus arrives when the dialog's window becomes active.
            QApplication::setActiveWindow(&dialog);
            field->setFocus();
            if (!field->hasFocus())
                return;
        } else {
            // As before the window became active (it may have by now).
            field->clearFocus();
        }
        out.fieldHadFocus = field->hasFocus();
        timer.stop();
        out.refused = testsupport::AnswerFileDialog(&dialog, QStringList{answer});
    });
    timer.start(5);
    // A dialog left open ends the wait, so no case can hang here.
    QTimer::singleShot(20000, &dialog, [&dialog] { dialog.reject(); });
    if (dialog.exec() == QDialog::Accepted)
        out.chosen = dialog.selectedFiles().value(0);
    return out;
}

TEST(FileDialogAnswer, TheDialogTakesTheNameWithOrWithoutTheFocusOnItsField)
{
    testsupport::TempFolder folder("filedialog");
    const std::string file = folder / "set.wav";
    testsupport::WriteFile(file, "x");
    for (bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "field focused" : "field not focused yet");
        const Answered a = OpenAndAnswer(QString::fromStdString(folder.path()), QString::fromStdString(file), focused);
        EXPECT_EQ(a.fieldHadFocus, focused);
        EXPECT_EQ(a.refused, "");
        EXPECT_EQ(a.chosen.toStdString(), file);
    }
}

TEST(FileDialogAnswer, ADialogThatRefusesTheNameIsClosedAndSaysWhatItHeld)
{
    testsupport::TempFolder folder("filedialog");
    // The dialog warns of a missing file in a box of its own: answer it.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && qobject_cast<QFileDialog*>(modal) == nullptr)
            QMetaObject::invokeMethod(modal, "accept");
    });
    boxes.start(5);
    const std::string missing = folder / "missing.wav";
    const Answered a = OpenAndAnswer(QString::fromStdString(folder.path()), QString::fromStdString(missing), false);
    EXPECT_TRUE(a.chosen.isEmpty()) << "closed without a file";
    EXPECT_NE(a.refused.find("did not take " + missing), std::string::npos) << a.refused;
    EXPECT_NE(a.refused.find("its field holds"), std::string::npos) << a.refused;
}

} // namespace
