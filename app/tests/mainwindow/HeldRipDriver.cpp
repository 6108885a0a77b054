// The operator's hand and a RIP for the console's own program (app/main.cpp,
// linked beside this file into `console_held_rip`), for the test of the
// program's end past a RIP receiver that does not end. The program uses the
// plain-text log (EkLog), as any part of it may. Once the main window is up,
// its RIP receiver is started on a port of the system's choosing, a stream
// comes over loopback and is held at its resolution question for good; the
// driver says "held" on its standard output and presses the window's ×. The
// window lets the receiver go; main waits for it a moment and must then leave
// without it. Everything from the press on is the program's own.
#include "EkLog.h"
#include "MainDialog.h"
#include "RipDataThread.h"

#include "../rip/RipTestPeer.h"

#include <QApplication>
#include <QHostAddress>
#include <QPointer>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace {

void Say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The resolution question's answer never comes: the stream's worker waits
// here until the process is gone.
bool HoldForGood(QObject* driver)
{
    Say("held");
    QMetaObject::invokeMethod(driver, "pressClose", Qt::QueuedConnection);
    static std::mutex lock;
    static std::condition_variable never;
    std::unique_lock<std::mutex> guard(lock);
    for (;;)
        never.wait(guard);
}

class HeldRipDriver : public QObject {
    Q_OBJECT
public:
    explicit HeldRipDriver(QObject* parent) : QObject(parent)
    {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this] { Poll(); });
        poll->start(50);
    }

    Q_INVOKABLE void pressClose()
    {
        MainDialog* window = Window();
        QPushButton* button = window != nullptr ? window->findChild<QPushButton*>(QStringLiteral("closeButton")) : nullptr;
        if (button == nullptr) {
            Say("no close button");
            return;
        }
        Say("closing");
        button->click();
    }

private:
    static MainDialog* Window()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<MainDialog*>(widget))
                return window;
        }
        return nullptr;
    }

    void Poll()
    {
        MainDialog* window = Window();
        if (window == nullptr || !window->isVisible() || m_sent)
            return;
        if (QWidget* box = QApplication::activeModalWidget(); box != nullptr && box != window) {
            box->close();
            return;
        }
        RipDataThread* rip = window->findChild<RipDataThread*>();
        if (rip == nullptr)
            return;
        if (!rip->isRunning()) {
            // The window's own answer is replaced by one that never comes.
            QObject::disconnect(rip, &RipDataThread::CheckPrnDpi, nullptr, nullptr);
            QObject::connect(
                rip, &RipDataThread::CheckPrnDpi, rip, [this](int, int) { return HoldForGood(this); },
                Qt::DirectConnection);
            rip->SetPort(0);
            rip->start();
            return;
        }
        if (rip->ListeningPort() == 0)
            return;
        m_sent = true;
        m_rip = new QTcpSocket(this);
        m_rip->connectToHost(QHostAddress::LocalHost, rip->ListeningPort());
        const std::string head = riptest::PlainHead(kPrnSignaturePlain, 720, 600, 16, 8, 64, 4);
        m_rip->write(head.data(), static_cast<qint64>(head.size()));
    }

    bool m_sent = false;
    QPointer<QTcpSocket> m_rip;
};

void InstallHeldRipDriver()
{
    EkLog::GetInstance()->Log("console with a RIP stream held at its resolution question", 2);
    // Made once the event loop's machinery exists.
    QTimer::singleShot(0, qApp, [] { new HeldRipDriver(qApp); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallHeldRipDriver)

#include "HeldRipDriver.moc"
