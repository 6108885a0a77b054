// The operator's hand for the console's own program (app/main.cpp, linked
// beside this file into `console_driven`): once the main window is up it
// presses 联机 and closes the boxes that follow, says "connected" when the
// boards are connected (pressing 联机 again after a search that missed
// them), and on the line "close" from its standard input says "closing" and
// presses the window's × button. On the line "hold" a RIP stream's
// resolution question is answered only when the program ends (the stream
// stays held at it, its receiver busy): it says "asked" when one is. Should
// the program's tear-down after main begin while the window's RIP receiver
// still runs, it says "torn down beside a running RIP receiver": what that
// receiver works on is being destroyed under it.
// Everything else (start-up, the event loop, the window's end, main's end
// and the tear-down after it) is the program's own.
//
// What it says goes, a whole line a write, to the file named by
// VANTREL_DRIVER_SAYS (standard output without it): the program prints to
// its standard output from other threads (the RIP receiver does), and a
// line of its own there could split one of these.
#include "MainDialog.h"
#include "RipDataThread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

void Say(const char* line)
{
    static const int channel = [] {
        const char* path = std::getenv("VANTREL_DRIVER_SAYS");
        return path != nullptr && *path != '\0' ? ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)
                                                 : STDOUT_FILENO;
    }();
    const std::string whole = std::string(line) + '\n';
    if (channel >= 0 && ::write(channel, whole.data(), whole.size()) != ssize_t(whole.size()))
        std::perror("console driver");
}

// RIP receivers of the window running now.
std::atomic<int> s_receiversRunning{0};

// Holds every RIP stream at its resolution question for good: the thread
// that asks waits here until the process ends (on objects never destroyed,
// whatever the program's end tears down).
bool HoldAtQuestion(int, int)
{
    static auto* const lock = new std::mutex;
    static auto* const never = new std::condition_variable;
    Say("asked");
    std::unique_lock<std::mutex> guard(*lock);
    never->wait(guard, [] { return false; });
    return false;
}

class ConsoleDriver : public QObject {
public:
    explicit ConsoleDriver(QObject* parent) : QObject(parent)
    {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input, &QSocketNotifier::activated, this, [this, input] { ReadInput(input); });
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { Poll(); });
        poll->start(50);
    }

private:
    MainDialog* Window() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<MainDialog*>(widget))
                return window;
        }
        return nullptr;
    }

    // Presses a button of the window from the event loop, so that a box the
    // press opens runs its loop there and not inside this driver.
    void Press(const char* name)
    {
        MainDialog* window = Window();
        QPushButton* button = window != nullptr ? window->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
        if (button != nullptr)
            QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
    }

    void Poll()
    {
        if (m_closing)
            return;
        MainDialog* window = Window();
        if (window == nullptr || !window->isVisible())
            return;
        if (!m_watchingReceiver) {
            m_watchingReceiver = true;
            // Told on the receiver's own thread, so a receiver the window
            // lets go is followed to its end.
            if (RipDataThread* receiver = window->findChild<RipDataThread*>()) {
                connect(receiver, &QThread::started, receiver, [] { ++s_receiversRunning; }, Qt::DirectConnection);
                connect(receiver, &QThread::finished, receiver, [] { --s_receiversRunning; }, Qt::DirectConnection);
            }
        }
        // The connect's boxes (网络配置成功 and the like) are taken as read.
        if (QWidget* box = QApplication::activeModalWidget(); box != nullptr && box != window)
            box->close();
        // A search that missed the board (on a loaded machine a link's open
        // handshake may go unanswered in time) is tried again, as an
        // operator would, once the last press has had time to start one.
        const bool missed = m_connectPressed && !window->IsConnected() && !window->IsConnecting()
                            && QApplication::activeModalWidget() == nullptr && m_sincePress.elapsed() > 3000;
        if (!m_connectPressed || missed) {
            m_connectPressed = true;
            m_sincePress.start();
            Press("connectButton");
        } else if (!m_saidConnected && window->IsConnected() && QApplication::activeModalWidget() == nullptr) {
            m_saidConnected = true;
            Say("connected");
        }
    }

    void ReadInput(QSocketNotifier* input)
    {
        char bytes[256];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        m_input.append(bytes, static_cast<std::size_t>(n));
        for (std::size_t end; (end = m_input.find('\n')) != std::string::npos;) {
            const std::string line = m_input.substr(0, end);
            m_input.erase(0, end + 1);
            if (line == "close" && !m_closing) {
                m_closing = true;
                Say("closing");
                Press("closeButton");
            } else if (line == "hold") {
                // After the window's own answer, on the asking thread.
                MainDialog* window = Window();
                RipDataThread* receiver = window != nullptr ? window->findChild<RipDataThread*>() : nullptr;
                if (receiver != nullptr)
                    connect(receiver, &RipDataThread::CheckPrnDpi, receiver, &HoldAtQuestion, Qt::DirectConnection);
                Say(receiver != nullptr ? "holding" : "no receiver");
            }
        }
    }

    bool m_connectPressed = false;
    QElapsedTimer m_sincePress;
    bool m_saidConnected = false;
    bool m_closing = false;
    bool m_watchingReceiver = false;
    std::string m_input;
};

void InstallConsoleDriver()
{
    // Made once the event loop's machinery exists.
    QTimer::singleShot(0, qApp, [] { new ConsoleDriver(qApp); });
    // Registered after every process-wide table was built, so it runs before
    // any of them is destroyed; a program that leaves without that
    // tear-down does not run it.
    std::atexit([] {
        if (s_receiversRunning.load() > 0)
            Say("torn down beside a running RIP receiver");
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallConsoleDriver)
