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

// Posted from the GUI thread itself, inside a timer's slot as a poll posts
// its message: the call returns at once, the box opens from the event loop,
// and the timer goes on firing while the box is open.
TEST(MessageBoxGui, APostedBoxOnTheGuiThreadLetsItsTimerGoOn)
{
    int ticks = 0;
    bool returned = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (++ticks == 1) {
            plat::postMessageBox("提醒", "板卡2没有建立打印任务", plat::MessageIcon::Warning);
            returned = true;
        }
    });
    poll.start(20);

    // Watches for the box; closes it once the timer has fired five times
    // more while it was open, or after ten seconds.
    bool seen = false;
    bool returnedBeforeTheBox = false;
    int ticksAtOpen = 0;
    int ticksWhileOpen = 0;
    QEventLoop loop;
    QTimer watch;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        if (!seen) {
            seen = true;
            returnedBeforeTheBox = returned;
            ticksAtOpen = ticks;
            QTimer::singleShot(10000, box, &QMessageBox::accept);
        }
        ticksWhileOpen = ticks - ticksAtOpen;
        if (ticksWhileOpen >= 5) {
            EXPECT_EQ(box->text(), QString::fromUtf8("板卡2没有建立打印任务"));
            box->accept();
            loop.quit();
        }
    });
    watch.start(5);
    loop.exec();
    poll.stop();

    ASSERT_TRUE(seen) << "no box opened";
    EXPECT_TRUE(returnedBeforeTheBox) << "the caller waited for the box";
    EXPECT_GE(ticksWhileOpen, 5) << "the timer stood still while the box was open";
}

} // namespace
