// The watchdog of CLinkwell2: when the board has been silent for five
// seconds it sends the open request again, and if the board stays silent it
// finds the board by GVCP, puts its address back and reopens the raw
// endpoint. The connection id stays: the board kept it.

#include "ethwire/CLinkwell2.h"

#include "ethwire/GvcpDiscovery.h"
#include "ethwire/GvcpPackets.h"

#include <chrono>

using namespace ethwire;

void CLinkwell2::watchdogThread()
{
    raiseThreadPriority();
    MyTimer sinceActed(kKeepAliveIntervalMs);
    bool acted = false;
    while (!waitForStop(100)) {
        if (m_receiver.Silence() <= kSilenceLimitMs)
            continue;
        if (acted && !sinceActed.Expired())
            continue;
        acted = true;
        sinceActed.Start();
        recover();
    }
}

void CLinkwell2::recover()
{
    {
        std::unique_lock<MyLock> send(m_sendLock);
        sendControl(m_openRequest.data(), m_openRequestLength, 100, true);
    }
    if (waitForStop(100))
        return;
    // The board answered the keep-alive: nothing to mend.
    if (m_receiver.Silence() <= kSilenceLimitMs)
        return;

    DiscoveryOptions options;
    options.cancel = &m_stop;
    EkPrinterRecord* boards = DiscoverBoards(options);
    for (EkPrinterRecord* r = boards; r && !m_stop.load(); r = r->next)
        if (r->boardMac == m_boardMac)
            ForceBoardIp(m_boardMac, m_boardIp, forceIpDefaultMask(), r->localIp);
    releaseRecordList(boards);
    if (m_stop.load())
        return;

    bool hadTcp = false;
    UserMessages told;
    {
        std::unique_lock<MyLock> send(m_sendLock);
        std::unique_lock<MyLock> control(m_controlLock);
        if (m_stop.load())
            return;
        closeRawEndpoint();
        openRawEndpoint(told);
        hadTcp = m_tcp.valid();
    }
    // Told once the locks are free again, and posted rather than shown: the
    // GUI thread may be closing this link and joining this very thread.
    told.post();
    if (hadTcp)
        OpenTCP(false);
    ++m_recoveries;
}
