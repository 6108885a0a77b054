#pragma once

// One packet-capture link to one board. It builds every Ethernet frame itself
// (Ethernet II, IPv4 with the reserved bit, the transport header of the link
// with this link's type values, payload), sends handshakes and commands one
// frame at a time, hands bulk data to the bulk sender's queues, and reads the
// board's frames from a capture receiver filtered on the board's MAC. It needs
// no IPv4 set-up on the host: the addresses it writes are the caller's.
//
// Locks: the link lock before the receive lock. Sends and MTU changes take
// the link lock, Receive and CleanRecvBuffer the receive lock, Open and Close
// both.

#include "framecap/CaptureFrames.h"
#include "framecap/FrameReceiver.h"
#include "framecap/FrameSenders.h"

#include "ethwire/LinkSequences.h"
#include "ethwire/MyLock.h"
#include "ethwire/PortClaims.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CLinkwell {
public:
    static constexpr std::size_t kBufferSize = 32767;

    // Null: the machine-wide claims.
    explicit CLinkwell(ethwire::ClaimStore* claimStore = nullptr);
    virtual ~CLinkwell();
    CLinkwell(const CLinkwell&) = delete;
    CLinkwell& operator=(const CLinkwell&) = delete;

    bool ClaimLocalPort();
    void ReleaseLocalPort();

    bool Open(const char* adapterName, std::uint64_t localMac, std::uint64_t boardMac, std::uint32_t localIp,
              std::uint32_t boardIp);
    // May be called while another thread waits for the board: that wait
    // ends at once and reports nothing received.
    void Close();

    bool SendCMD(const void* data, int length, bool resend);
    // 1 accepted, 0 no acknowledgement in time (or not sent), -1 refused,
    // -2 rejected, -3 busy.
    int SendSwathCMD(const void* data, int length, bool resend);
    // Both hand the data to the bulk sender and return when the last
    // fragment is queued; nothing from the board is awaited.
    bool SendSwathData(const void* data, std::uint64_t length);
    bool SendData(const void* data, std::uint64_t length);

    // One complete reply message, or 0 when none came in time. A reply that
    // does not fit the buffer is dropped (0): only whole messages count.
    int Receive(void* buffer, int size, std::uint8_t* flag, int timeoutMs);
    void CleanRecvBuffer();

    // Process-wide: every capture link fragments with the new MTU (limited to
    // 1..8192; at 28 or less every send is refused, as no payload fits).
    void ResetMTU(unsigned mtu);

    void OpenSwathResend(bool on) { m_bigSender.SetResend(on); }
    void ResetSendSpeed(bool synchronised, int microsPerFrame) { m_bigSender.SetSendSpeed(synchronised, microsPerFrame); }

    bool IsOpen() const { return m_open.load(); }
    std::uint16_t PortNumber() const { return m_port; }
    std::uint8_t ConnectionId() const { return m_connectionId; }
    const framecap::FrameBigSender& BigSender() const { return m_bigSender; }

    static std::uint32_t CurrentMtu();
    static std::size_t MaxMessageLength();

private:
    std::uint8_t portByte() const { return std::uint8_t(m_port); }
    ethwire::BoardFilter boardFilter() const;
    bool sendFrame(std::size_t length);
    void stopEngines();
    // Reads `reader` until a frame of `kind` from the board passes `filter`
    // (true, in `got`), `until` runs out or `abort` is raised; `betweenReads`
    // runs after each read that brought nothing wanted.
    bool awaitBoardFrame(framecap::FrameReceiver::Reader reader, std::vector<std::uint8_t>& buffer,
                         ethwire::BoardPacketKind kind, const ethwire::BoardFilter& filter, const MyTimer& until,
                         framecap::BoardFrame& got, const std::function<void()>& betweenReads = {},
                         const std::atomic<bool>* abort = nullptr);
    // The path of every command and swath command: 1 sent (a command) or the
    // swath command's acknowledgement result, 0 when nothing went out.
    int exchangeMessage(ethwire::HostPacketType type, const void* data, int length, bool resend);
    bool sendMessage(ethwire::HostPacketType type, const ethwire::MessageNumbers& numbers, const std::uint8_t* data,
                     std::size_t length, MyTimer& lastSuccess);
    bool queueData(const std::uint8_t* data, std::uint64_t length, std::uint8_t sequence);

    std::string m_adapterName;
    std::uint32_t m_localIp = 0;
    std::uint16_t m_port = 0;
    std::uint64_t m_boardMac = 0;
    std::uint64_t m_localMac = 0;
    ethwire::PortClaims m_claims;

    MyLock m_linkLock;
    MyLock m_receiveLock;

    std::vector<std::uint8_t> m_sendFrame;
    std::vector<std::uint8_t> m_messageReceive;
    std::vector<std::uint8_t> m_controlReceive;

    std::atomic<bool> m_open{false};
    // Raised by Close for as long as it runs: a reply or swath
    // acknowledgement still awaited from a quiet board gives up at once, so
    // Close takes its locks without sitting out the caller's time limit.
    std::atomic<bool> m_closing{false};

    framecap::FrameBigSender m_bigSender;
    framecap::FrameSmallSender m_smallSender;
    framecap::FrameReceiver m_receiver;

    ethwire::SequenceAllocator m_sequences;
    ethwire::CommandIdAllocator m_commandIds;
    std::uint8_t m_lastSwathSequence = 0;
    std::uint8_t m_connectionId = 0;
};
