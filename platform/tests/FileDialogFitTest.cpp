// The watches of the one file-dialog fitting, under a QApplication (what
// they fit is held by the console's and the plug-ins' dialog tests): the
// application is watched once however often it is asked, since every
// library's copy of the layer may ask, and again once its watch went; a
// dialog's own watch goes with the dialog, so nothing of a library that may
// be unloaded stays behind.
#include "platform/FileDialogFit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

namespace {

QList<QObject*> ApplicationWatches()
{
    return qApp->findChildren<QObject*>(QStringLiteral("vantrelFileDialogWatch"), Qt::FindDirectChildrenOnly);
}

TEST(FileDialogFit, TheApplicationIsWatchedOnceAndADialogsOwnWatchGoesWithIt)
{
    qDeleteAll(ApplicationWatches());
    plat::fitEveryFileDialog();
    plat::fitEveryFileDialog();
    ASSERT_EQ(ApplicationWatches().size(), 1);
    delete ApplicationWatches().front();
    plat::fitEveryFileDialog();
    EXPECT_EQ(ApplicationWatches().size(), 1) << "a watch that went is set again";
    qDeleteAll(ApplicationWatches());

    QPointer<QObject> own;
    {
        QFileDialog dialog;
        const QObjectList before = dialog.children();
        plat::fitFileDialogWhenShown(dialog);
        for (QObject* child : dialog.children())
            if (!before.contains(child))
                own = child;
        ASSERT_FALSE(own.isNull()) << "the watch is the dialog's own";
    }
    EXPECT_TRUE(own.isNull());
    EXPECT_TRUE(ApplicationWatches().isEmpty()) << "a dialog's watch is not the application's";
}

} // namespace
