#include "RipDataThread.h"

#include "XTcp.h"
#include "tcpthread.h"

#include "EkCmdSender.h"
#include "EkPrintPro.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QtDebug>

#include <sys/socket.h>

#include <memory>
#include <thread>
#include <vector>

RipDataThread::RipDataThread(QObject* parent) : QThread(parent) {}

RipDataThread::~RipDataThread()
{
    StopAndWait(-1);
}

void RipDataThread::HoldNewStreams(bool hold)
{
    {
        std::lock_guard<std::mutex> guard(m_holdLock);
        m_held = hold;
    }
    m_holdWake.notify_all();
}

void RipDataThread::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_holdLock);
        m_stopRequested = true;
    }
    m_holdWake.notify_all();
    if (m_busy)
        EkCmdSender::ShutAllSendCmd();
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (m_serverSock >= 0)
        ::shutdown(m_serverSock, SHUT_RDWR);
    if (m_clientSock >= 0)
        ::shutdown(m_clientSock, SHUT_RDWR);
}

bool RipDataThread::StopAndWait(int timeoutMs)
{
    Stop();
    const QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (;;) {
        if (wait(10))
            return true;
        if (deadline.hasExpired())
            return false;
        // A worker may be waiting for this thread to answer its question.
        if (QCoreApplication::instance() != nullptr)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
}

namespace {

std::mutex s_letGoLock;
std::vector<RipDataThread*> s_letGo;

} // namespace

void RipDataThread::LetGo(RipDataThread* receiver)
{
    receiver->setParent(nullptr);
    std::lock_guard<std::mutex> guard(s_letGoLock);
    s_letGo.push_back(receiver);
}

bool RipDataThread::WaitForLetGo(int timeoutMs)
{
    std::vector<RipDataThread*> receivers;
    {
        std::lock_guard<std::mutex> guard(s_letGoLock);
        receivers.swap(s_letGo);
    }
    const QDeadlineTimer deadline(timeoutMs);
    std::vector<RipDataThread*> running;
    for (RipDataThread* receiver : receivers) {
        if (receiver->wait(deadline))
            delete receiver;
        else
            running.push_back(receiver);
    }
    if (running.empty())
        return true;
    std::lock_guard<std::mutex> guard(s_letGoLock);
    s_letGo.insert(s_letGo.end(), running.begin(), running.end());
    return false;
}

void RipDataThread::AttachClientSocket(int sock)
{
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_clientSock = sock;
    }
    // A Stop() that came before the socket was known shuts it down here.
    if (m_stopRequested) {
        std::lock_guard<std::mutex> guard(m_socketLock);
        if (m_clientSock >= 0)
            ::shutdown(m_clientSock, SHUT_RDWR);
    }
}

void RipDataThread::ForgetClientSocket(int sock)
{
    std::lock_guard<std::mutex> guard(m_socketLock);
    if (m_clientSock == sock)
        m_clientSock = -1;
}

void RipDataThread::run()
{
    XTcp server;
    server.CreateSocket();
    if (!server.Bind(m_port)) {
        server.CloseSocket();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_serverSock = server.sock;
    }
    m_listeningPort = server.LocalPort();
    if (m_stopRequested)
        server.Shutdown();

    while (!m_stopRequested) {
        XTcp client = server.Accept();
        if (client.sock < 0)
            continue;
        {
            std::unique_lock<std::mutex> hold(m_holdLock);
            m_holdWake.wait(hold, [this] { return !m_held || m_stopRequested; });
        }
        if (m_stopRequested) {
            client.CloseSocket();
            break;
        }
        // The stream claims the print engine before it touches anything a
        // job runs on (the abort flag, the header, the job base property),
        // in one step with the check that no other job holds it: a pattern
        // or file print started while this stream is still on its way is
        // refused, and a stream that comes while one runs is refused here.
        std::unique_ptr<EkPrintPro> process = EkPrintPro::ClaimNew();
        if (!process) {
            // The last job's cancel or pause still on its way to board 0
            // holds the engine too: a stream started now would be the job it
            // reaches.
            const bool commandOnItsWay = EkPrintPro::IsJobCommandOnItsWay();
            qWarning("RIP connection refused: %s", commandOnItsWay ? "the last job's command is still on its way"
                                                                   : "another print process is running");
            client.CloseSocket();
            ReportRefused(commandOnItsWay ? tr("板卡还没有回应上一个任务的停止或暂停命令")
                                          : tr("另一个打印任务正在进行"));
            continue;
        }
        // Busy from the accept until the connection's print process has
        // ended, so that no task starts while this job still owns the
        // print engine.
        m_busy = true;
        m_progress = 0;
        ++m_streamsServed;
        AttachClientSocket(client.sock);
        // The connection lives and dies on its worker: its print process is
        // started, fed and ended on that one thread, and with it goes the
        // claim.
        std::thread worker([this, client, claimed = std::move(process)]() mutable {
            // This thread is joined while it works, possibly by a thread
            // that the GUI thread waits for: its boxes must not wait.
            plat::PostBoxesOnThisThread postBoxes;
            auto connection = std::make_unique<tcpthread>(client, std::move(claimed));
            connection->Main(this);
        });
        worker.join();
        m_busy = false;
    }

    m_listeningPort = 0;
    {
        std::lock_guard<std::mutex> guard(m_socketLock);
        m_serverSock = -1;
    }
    server.CloseSocket();
}

void RipDataThread::ReportRefused(const QString& why)
{
    emit streamRefused(tr("Rip数据被拒绝：%1").arg(why));
}

void RipDataThread::TellCopiesNotPrinted(int notPrinted)
{
    // Told as the stream ends, while the first copy still prints for a
    // while: the box says what will not print, not what has. Not a tip that
    // fades: the operator who comes back to the table must find the run
    // short and know why.
    plat::postMessageBox(QCoreApplication::translate("ResultBox", "警告").toStdString(),
                         tr("副本数据写入失败：只打印第1份，其余%n份不会打印", nullptr, notPrinted).toStdString(),
                         plat::MessageIcon::Warning);
}
