// The operator's hand for the console's own program (app/main.cpp, linked
// beside this file into `console_driven`): once the main window is up it
// presses 联机 and closes the boxes that follow, says "connected" on its
// standard output when the boards are connected (pressing 联机 again after
// a search that missed them), and on the line "close"
// from its standard input says "closing" and presses the window's × button.
// Everything else (start-up, the event loop, the window's end, main's end
// and the tear-down after it) is the program's own.
#include "MainDialog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

void Say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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
            }
        }
    }

    bool m_connectPressed = false;
    QElapsedTimer m_sincePress;
    bool m_saidConnected = false;
    bool m_closing = false;
    std::string m_input;
};

void InstallConsoleDriver()
{
    // Made once the event loop's machinery exists.
    QTimer::singleShot(0, qApp, [] { new ConsoleDriver(qApp); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallConsoleDriver)
