// Runs under a QApplication: messages become modal boxes on the GUI thread.
#include "platform/Language.h"
#include "platform/MessageBox.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QThread>
#include <QFontMetrics>
#include <QTimer>
#include <QTranslator>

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
    int width = 0;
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
                seen.width = box->width();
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

// A short text under a long title: the box is as wide as the title and
// room for the title bar's icon and buttons, so the title shows whole
// (sized to its text, the box cut the title to "…"), shown or posted.
TEST(MessageBoxGui, ABoxIsWideEnoughForItsTitle)
{
    const std::string title = "Vantrel 1.0.0 (720XDPI) [two-board manual flatbed]";
    const QFontMetrics titleFont(QApplication::font("QMdiSubWindowTitleBar"));
    const int least = titleFont.horizontalAdvance(QString::fromStdString(title)) + 150;
    for (const bool posted : {false, true}) {
        SCOPED_TRACE(posted ? "posted" : "shown");
        SeenBox seen;
        if (posted) {
            plat::postMessageBox(title, "OK", plat::MessageIcon::Information);
            closeNextBox(seen, [] { return true; }, nullptr);
        } else {
            QTimer::singleShot(0, [&] { closeNextBox(seen, [] { return true; }, nullptr); });
            plat::showMessageBox(title, "OK", plat::MessageIcon::Information);
        }
        ASSERT_TRUE(seen.found);
        EXPECT_GE(seen.width, least);
    }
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

// A translation that knows one message and the warning title, as the
// Traditional console's does.
class TraditionalTexts : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) != plat::kUserMessageContext)
            return QString();
        if (QByteArray(source) == "正在打印，请先结束打印再联机。")
            return QStringLiteral("正在打印，請先結束打印再聯機。");
        if (QByteArray(source) == "警告")
            return QStringLiteral("警告");
        return QString();
    }
};

// A message follows the console's language, not the locale: the told
// language picks English or Chinese, and the console's translation turns a
// Chinese text it knows into its own language.
TEST(BilingualMessage, FollowsTheConsolesLanguageAndItsTranslation)
{
    testsupport::EnvGuard language("LANGUAGE"), lcAll("LC_ALL"), lcMessages("LC_MESSAGES"), lang("LANG");
    language.set(nullptr);
    lcAll.set(nullptr);
    lcMessages.set(nullptr);
    const char* english = "A print is running. End it before connecting again.";
    const char* chinese = "正在打印，请先结束打印再联机。";
    const struct {
        const char* locale;
        int told;
        bool translated;
        const char* title;
        const char* text;
    } cases[] = {
        {"zh_CN.UTF-8", plat::kLangEnglish, false, "Warning", english},
        {"en_US.UTF-8", plat::kLangSimplifiedChinese, false, "警告", chinese},
        {"en_US.UTF-8", plat::kLangTraditionalChineseHongKong, true, "警告", "正在打印，請先結束打印再聯機。"},
        {"zh_CN.UTF-8", plat::kLangTraditionalChineseHongKong, true, "警告", "正在打印，請先結束打印再聯機。"},
        // A text the translation does not know stays as the language id chose it.
        {"en_US.UTF-8", plat::kLangTraditionalChineseHongKong, false, "警告", chinese},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " told " + std::to_string(c.told));
        lang.set(c.locale);
        plat::setConsoleUiLanguageId(c.told);
        TraditionalTexts texts;
        if (c.translated)
            QCoreApplication::installTranslator(&texts);
        const plat::UserMessage m = plat::bilingualMessage(english, chinese, plat::MessageKind::Warning);
        QCoreApplication::removeTranslator(&texts);
        EXPECT_EQ(m.title, c.title);
        EXPECT_EQ(m.text, c.text);
    }
    plat::setConsoleUiLanguageId(0);
}

} // namespace
