// The heartbeat: once a second, after a connect, a job on Qt's global thread
// pool reads the printer status, the flatbeds' ready bits and the axis
// positions; the GUI thread shows them when the job has finished. At most
// one job exists at a time: a tick that finds a job still on its way is
// dropped.
//
// The job hands its results over only through m_printStatus and the
// temporary parameters "tmp.boards.flatbeds.readyBits", "tmp.xCurrentPos",
// "tmp.yCurrentPos", "tmp.y2CurrentPos" and "tmp.zCurrentPos"; the parameter
// accessors may be called from any thread.
#include "MainDialog.h"

#include "EkCmdSender.h"
#include "EkParamAccess.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <vector>

bool g_heartBeatIdle = true;

namespace {

// The window whose heartbeat runs; the finished handler reaches it only
// through this, so that a job finishing after the window went shows nothing.
QPointer<MainDialog> g_heartBeatWindow;

constexpr int kMachineTwoFlatbeds = 3;
constexpr int kMachineOneFlatbed = 4;

} // namespace

// Watches the latest job; made on the first tick, for the rest of the run.
static QFutureWatcher<void>* HeartBeatWatcher(bool create)
{
    static QFutureWatcher<void>* g_heartBeatWatcher = nullptr;
    if (g_heartBeatWatcher == nullptr && create)
        g_heartBeatWatcher = new QFutureWatcher<void>();
    return g_heartBeatWatcher;
}

void HeartBeatFinished()
{
    g_heartBeatIdle = true;
    if (g_heartBeatWindow)
        g_heartBeatWindow->onHeartBeatFinished();
}

void MainDialog::onTimerTickOut()
{
    static bool connected = false;
    QFutureWatcher<void>* watcher = HeartBeatWatcher(true);
    if (!connected) {
        QObject::connect(watcher, &QFutureWatcher<void>::finished, watcher, &HeartBeatFinished, Qt::DirectConnection);
        connected = true;
    }
    if (!g_heartBeatIdle)
        return;
    g_heartBeatWindow = this;
    watcher->setFuture(QtConcurrent::run(this, &MainDialog::onTimerTickOut_HeartBeat));
    g_heartBeatIdle = false;
}

void MainDialog::onTimerTickOut_HeartBeat()
{
    const bool multiTask = static_cast<unsigned>(m_printTaskNum.load()) > 1;
    unsigned short status = 0;
    unsigned short v2 = 0;
    unsigned int v3 = 0;
    unsigned int v4 = 0;
    unsigned int v5 = 0;
    unsigned int v6 = 0;
    const bool ok = EkCmdSender::QueryPrinterState(&status, &v2, &v3, &v4, &v5, &v6, nullptr, multiTask ? 1 : 0);
    qDebug() << "printStatus : " << status << v2 << v3 << v4;
    if (!ok) {
        m_printStatus = kStatusCommFailed;
        return;
    }
    m_printStatus = status;

    const int machineType = GetTempParamInt("tmp.machine.type");
    if (machineType == kMachineTwoFlatbeds || machineType == kMachineOneFlatbed)
        QueryFlatbedReadyBits(multiTask);

    unsigned int p[9] = {};
    if (EkCmdSender::GetPrinterPos(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8])) {
        SetTempParamValue("tmp.xCurrentPos", p[3]);
        SetTempParamValue("tmp.yCurrentPos", p[4]);
        SetTempParamValue("tmp.y2CurrentPos", p[8]);
        SetTempParamValue("tmp.zCurrentPos", p[5]);
    }
}

void MainDialog::QueryFlatbedReadyBits(bool multiTask)
{
    std::vector<unsigned char> bits;
    unsigned char position = 0;
    unsigned char ready = 0;
    if (EkCmdSender::QueryFlatbedReady(&position, &ready, multiTask ? 1 : 0)) {
        bits.resize(std::size_t(position) + 1, 0);
        bits[position] = ready;
    }
    // An empty array after a failed query: no flatbed counts as ready.
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", bits);
}

void MainDialog::onHeartBeatFinished()
{
    ShowPrinterStatus(m_printStatus);
    GetBoardReadyStatus();
    RefreshPositionLabels();
}

void MainDialog::StopHeartBeat(bool waitForJob)
{
    m_heartBeatTimer->stop();
    if (g_heartBeatWindow == this)
        g_heartBeatWindow.clear();
    // The job reads and writes this window's members: waited for when the
    // window goes, also one that a connect left to run out. A connect does
    // not wait (its search releases the links, which ends the job's wait
    // for a quiet board); the job then ends unseen.
    if (!waitForJob)
        return;
    if (QFutureWatcher<void>* watcher = HeartBeatWatcher(false))
        watcher->waitForFinished();
}
