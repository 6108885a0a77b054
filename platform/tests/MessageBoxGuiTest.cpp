// Runs under a QApplication: messages become modal boxes on the GUI thread.
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct SeenBox {
    bool found = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool onGuiThread = false;
    bool callerStillWaiting = false;
};

// Watches for the modal box, notes what it shows and closes it; `done`
// says when the loop may end.
void closeNextBox(SeenBox& seen, const std::function<bool()>& done, const std::atomic<bool>* callerReturned)
{
    QEventLoop loop;
    QTimer poll;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!seen.found) {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen.found = true;
                seen.title = box->windowTitle();
                seen.text = box->text();
                seen.icon = box->icon();
                seen.onGuiThread = box->thread() == qApp->thread();
                seen.callerStillWaiting = callerReturned && !*callerReturned;
                box->accept();
            }
        }
        if (seen.found && done())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
}

TEST(MessageBoxGui, FromTheGuiThreadShowsAModalBox)
{
    SeenBox seen;
    bool returned = false;
    QTimer::singleShot(0, [&] { closeNextBox(seen, [] { return true; }, nullptr); });
    plat::showMessageBox("警告", "板卡未连接", plat::MessageIcon::Warning);
    returned = true;

    EXPECT_TRUE(returned);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, QString::fromUtf8("警告"));
    EXPECT_EQ(seen.text, QString::fromUtf8("板卡未连接"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
}

TEST(MessageBoxGui, FromAWorkerThreadWaitsForTheBoxOnTheGuiThread)
{
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        plat::showMessageBox("Error", "The number of connections exceeds the upper limit", plat::MessageIcon::Critical);
        returned = true;
    });

    SeenBox seen;
    closeNextBox(seen, [&] { return returned.load(); }, &returned);
    worker.join();

    ASSERT_TRUE(seen.found);
    EXPECT_TRUE(seen.onGuiThread);
    EXPECT_TRUE(seen.callerStillWaiting);
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.text, "The number of connections exceeds the upper limit");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_TRUE(returned);
}

// A worker the GUI thread is joining posts a box: the worker ends at once and
// the box shows when the GUI thread runs its events again.
TEST(MessageBoxGui, APostedBoxDoesNotWaitForTheGuiThread)
{
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        plat::postMessageBox("Error", "NetworkError", plat::MessageIcon::Warning);
        returned = true;
    });
    worker.join(); // would never return if the worker waited for this thread
    EXPECT_TRUE(returned);

    SeenBox seen;
    closeNextBox(seen, [] { return true; }, nullptr);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.title, QString("Error"));
    EXPECT_EQ(seen.text, QString("NetworkError"));
}

} // namespace
