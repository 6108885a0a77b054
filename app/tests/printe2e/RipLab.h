#pragma once

// The lab of E2eLab with the RIP receiver listening on loopback inside the
// lab's host namespace (threads inherit the namespace of the thread that
// starts them).

#include "E2eLab.h"

#include "RipDataThread.h"
#include "RipTestPeer.h"

#include <QObject>

#include <memory>
#include <string>

namespace printe2e {

class RipPrintLab : public E2eLab {
protected:
    void startReceiver()
    {
        m_receiver = std::make_unique<RipDataThread>();
        // The print control page would check the resolution; every one is
        // taken here.
        QObject::connect(
            m_receiver.get(), &RipDataThread::CheckPrnDpi, m_receiver.get(), [](int, int) { return true; },
            Qt::DirectConnection);
        m_receiver->SetPort(0);
        m_receiver->start();
        ASSERT_TRUE(WaitFor([&] { return m_receiver->ListeningPort() != 0; }));
    }

    void TearDown() override
    {
        if (m_receiver) {
            EXPECT_TRUE(m_receiver->StopAndWait(30000));
            m_receiver.reset();
        }
        E2eLab::TearDown();
    }

    // Sends one stream, ends it and waits until the receiver has served it
    // to the end, its print process ended.
    void serve(const std::string& bytes)
    {
        riptest::RipPeer peer;
        ASSERT_TRUE(peer.Connect(m_receiver->ListeningPort()));
        ASSERT_TRUE(peer.Send(bytes));
        peer.Finish();
        ASSERT_TRUE(WaitFor([&] { return peer.ClosedByReceiver(); }, std::chrono::seconds(120)));
        ASSERT_TRUE(WaitFor([&] { return !m_receiver->IsWorking(); }, std::chrono::seconds(60)));
    }

    std::unique_ptr<RipDataThread> m_receiver;
};

} // namespace printe2e
