#pragma once

// One raw-socket link to one board: IPv4 datagrams of protocol 233 with the
// link's transport header, and a TCP side channel for bulk data when the
// board asks for it. The link claims a machine-wide port number, opens and
// closes with handshakes, sends commands, swath commands and data in
// fragments, reassembles replies, answers the board's resend requests and
// notices on two acknowledgement threads, and watches the board: after five
// seconds of silence it finds the board again by GVCP and puts its address
// back.
//
// Locks: the send lock is always taken before the control lock. Sends take
// the send lock only and Receive the control lock only, so one thread can
// wait for a reply while another sends. No box is shown under a lock: the
// code under the locks gathers what the operator is to be told, and the
// public operation (or the watchdog) shows it once the locks are released.
// Every piece of state lives in the object (the MTU and the raw-socket
// check are per process, kept in the source file), so another library may
// compile this code again with its own.
//
// The class is split by concern: CLinkwell2.cpp (life cycle, handshakes,
// side channel), CLinkwell2Exchange.cpp (the one receive loop, commands,
// replies, acknowledgement threads), CLinkwell2Data.cpp (data transfers)
// and CLinkwell2Watchdog.cpp.

#include "ethwire/FrameRecverRawSocket.h"
#include "ethwire/LinkFragments.h"
#include "ethwire/LinkMessages.h"
#include "ethwire/LinkPackets.h"
#include "ethwire/LinkPacing.h"
#include "ethwire/LinkSequences.h"
#include "ethwire/LinkSockets.h"
#include "ethwire/LinkThreads.h"
#include "ethwire/MyLock.h"
#include "ethwire/MyTimer.h"
#include "ethwire/PortClaims.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct LinkOptions {
    // Starts the receiver, watchdog and acknowledgement threads.
    ethwire::ThreadStarter startThread = ethwire::startSystemThread;
    // Where port claims live; null: the machine-wide named objects.
    ethwire::ClaimStore* claimStore = nullptr;
    // A datagram data transfer is given up when this long passes without
    // progress: no fragment sent for the first time and no growth of the
    // offset the board has confirmed. Tests shorten it.
    std::uint32_t dataStallLimitMs = ethwire::kDataTransferLimitMs;
};

class CLinkwell2 {
public:
    static constexpr std::size_t kBufferSize = 32767;
    static constexpr std::uint8_t kProtocol = 233;

    explicit CLinkwell2(const LinkOptions& options = LinkOptions());
    virtual ~CLinkwell2();

    CLinkwell2(const CLinkwell2&) = delete;
    CLinkwell2& operator=(const CLinkwell2&) = delete;

    // Constructs a link and claims its port number; null when either fails.
    static CLinkwell2* Create(const LinkOptions& options = LinkOptions());

    bool Open(std::uint64_t localMac, std::uint64_t boardMac, std::uint32_t localIp,
              std::uint32_t boardIp, std::uint32_t timeLimitMs);
    // May be called while another thread waits for the board: that wait
    // ends at once and reports nothing received.
    void Close();

    bool OpenTCP(bool connect);
    void CloseTCP();

    bool SendCMD(const void* data, int length, bool resend);
    // 1 accepted, 0 no acknowledgement in time (or not sent), -1 refused,
    // -2 rejected, -3 busy.
    int SendSwathCMD(const void* data, int length, bool resend);
    bool SendSwathData(const void* data, std::uint64_t length);
    bool SendData(const void* data, std::uint64_t length);
    // The data of the last command is no longer wanted (the job was
    // stopped): a datagram data send in progress ends at once and reports
    // failure, and a data send that starts before the next command or swath
    // command is refused. (A send on the side channel already under way
    // runs to its end.) Takes no lock the sends hold, so any thread may call
    // it while another sends.
    void CancelData();
    // True when the last data send put its last byte on the wire: every
    // byte went out at least once, also where it then failed (cancelled or
    // closed while waiting for the board's word that it has them all).
    // False when it stopped short of that or was refused before it began.
    // Read by the thread that sent, after its send.
    bool LastDataLeftWhole() const { return m_dataLeftWhole.load(); }

    // One complete reply message into `buffer`: its length, or 0 when none
    // came in time. A reply that does not fit is dropped (0): only messages
    // copied whole are reported.
    int Receive(void* buffer, int size, std::uint8_t* flag, int timeoutMs);
    void CleanRecvBuffer();

    // Process-wide: every link of the process fragments with the new MTU.
    void ResetMTU(unsigned mtu);
    void LimitSendSpeed(bool limitOn, int maximumMbit, bool adaptive, int initialMbit);
    void ResetSwathDataWaitTimeout(int ms);

    bool ClaimLocalPort();
    void ReleaseLocalPort();

    // State for the library interface, the printer search and tests.
    bool IsOpen() const { return m_open.load(); }
    std::uint16_t PortNumber() const { return std::uint16_t(m_claims.portNumber()); }
    std::uint8_t ConnectionId() const { return m_connectionId.load(); }
    bool DataAcknowledged() const { return m_dataAcknowledged.load(); }
    bool DataOverTcp() const { return m_dataOverTcp.load(); }
    int TcpSendFailures() const { return m_tcpSendFailures.load(); }
    std::uint32_t WatchdogRecoveries() const { return m_recoveries.load(); }
    // Datagrams the link's receiver took off its socket since the link was made.
    std::uint32_t DatagramsTaken() const { return m_receiver.DatagramsTaken(); }
    const ethwire::SendSpeedLimiter& SpeedLimiter() const { return m_limiter; }
    std::uint16_t LastCommandId() const;
    std::uint8_t LastSequence() const;

    static std::uint32_t CurrentMtu();
    static std::size_t MaxMessageLength();

private:
    struct RawEndpoint {
        int protocol = kProtocol;
        std::uint32_t localIp = 0;
        std::uint32_t boardIp = 0;
        std::uint64_t localMac = 0;
        std::uint64_t boardMac = 0;
        std::uint16_t port = 0;
        ethwire::Socket raw;
    };

    using Reader = FrameRecverRawSocket::Reader;

    // What one wait for the board expects: the reader it reads, the buffer
    // it reads into, the packet kinds it accepts (kindBit values) and the
    // filter they are tested with. It ends when `until` runs out (null: no
    // limit) or `abort` is raised; `beforeRead`, when set, runs before each
    // read (the open handshake resends its request from there).
    struct PacketWait {
        PacketWait(Reader reader_, std::vector<std::uint8_t>& buffer_, std::uint32_t kinds_,
                   const ethwire::BoardFilter& filter_, const MyTimer* until_,
                   const std::atomic<bool>* abort_ = nullptr)
            : reader(reader_), buffer(buffer_), kinds(kinds_), filter(filter_), until(until_), abort(abort_)
        {
        }
        Reader reader;
        std::vector<std::uint8_t>& buffer;
        std::uint32_t kinds;
        ethwire::BoardFilter filter;
        const MyTimer* until;
        const std::atomic<bool>* abort;
        std::function<void()> beforeRead;
    };
    struct BoardPacket {
        ethwire::LinkDatagram datagram;
        ethwire::BoardPacketKind kind = ethwire::BoardPacketKind::OpenAnswer;
    };

    // What differs between the two acknowledgement threads.
    struct AckDuty {
        Reader reader;
        std::uint32_t kinds;
        std::vector<std::uint8_t>* receive;
        std::vector<std::uint8_t>* send;
    };

    enum class Outcome : std::uint8_t { Sent, Stalled };

    // CLinkwell2.cpp: life cycle, endpoint, handshakes, side channel.
    bool openLocked(std::uint32_t timeLimitMs, ethwire::UserMessages& told);
    bool openRawEndpoint(ethwire::UserMessages& told);
    void closeRawEndpoint();
    bool sendDatagram(const std::uint8_t* data, std::size_t length);
    int sendDatagrams(const std::uint8_t* const* data, const std::size_t* lengths, int count);
    std::uint8_t portByte() const { return std::uint8_t(m_endpoint.port); }
    ethwire::BoardFilter boardFilter() const;

    bool handshakeOpen(std::uint32_t timeLimitMs);
    void handshakeClose();
    bool startLinkThreads();
    void stopLinkThreads();
    bool waitForStop(std::uint32_t ms);
    bool makeTcpSocket(ethwire::UserMessages& told);
    void connectTcp();
    bool sendControl(const std::uint8_t* packet, std::size_t length, std::uint32_t retryMs,
                     bool stoppable);
    static void pauseAfterFailedSend();

    // CLinkwell2Exchange.cpp: every wait for the board, commands, replies,
    // acknowledgements.
    bool awaitBoardPacket(const PacketWait& wait, BoardPacket& got);
    // The path of every command and swath command: 1 sent (a command) or the
    // swath command's acknowledgement result, 0 when nothing went out.
    int exchangeMessage(ethwire::HostPacketType type, const void* data, int length, bool resend);
    Outcome sendMessage(ethwire::HostPacketType type, const ethwire::MessageNumbers& numbers,
                        const std::uint8_t* data, std::size_t length, MyTimer& lastSuccess);
    int awaitSwathAck(std::uint8_t sequence, const MyTimer& lastSuccess);
    void acknowledgementThread(const AckDuty& duty);
    void noteResendRequest(std::uint32_t offset);

    // CLinkwell2Data.cpp: data transfers.
    bool sendBulk(const void* data, std::uint64_t length, bool swath);
    bool sendDataDatagrams(const std::uint8_t* data, std::uint64_t length, std::uint8_t sequence);
    bool sendDataOverTcp(const std::uint8_t* data, std::uint64_t length, ethwire::UserMessages& told);

    // CLinkwell2Watchdog.cpp.
    void watchdogThread();
    void recover();

    LinkOptions m_options;
    RawEndpoint m_endpoint;
    // Guards the raw socket against the watchdog's reopen for the
    // acknowledgement threads, which send without the send lock.
    mutable MyLock m_endpointLock;
    ethwire::Socket m_tcp;
    // Close clears it before it takes the locks, while a send may be on.
    std::atomic<bool> m_tcpConnected{false};
    std::atomic<int> m_tcpSendFailures{0};
    std::atomic<bool> m_open{false};

    std::uint32_t m_localIp = 0;
    std::uint32_t m_boardIp = 0;
    std::uint64_t m_boardMac = 0;
    std::uint64_t m_localMac = 0;
    ethwire::PortClaims m_claims;

    MyLock m_sendLock;
    MyLock m_controlLock;

    std::vector<std::uint8_t> m_sendBuffer;
    std::vector<std::uint8_t> m_secondAckBuffer;
    std::vector<std::uint8_t> m_firstAckBuffer;
    std::vector<std::uint8_t> m_openRequest;
    std::vector<std::uint8_t> m_messageReceive;
    std::vector<std::uint8_t> m_secondAckReceive;
    std::vector<std::uint8_t> m_controlReceive;
    std::vector<std::uint8_t> m_firstAckReceive;
    std::size_t m_openRequestLength = 0;

    FrameRecverRawSocket m_receiver;
    ethwire::SendSpeedLimiter m_limiter;
    MyTimer m_receiveTimer{1000};

    ethwire::SequenceAllocator m_sequences;
    ethwire::CommandIdAllocator m_commandIds;
    std::uint8_t m_lastSwathSequence = 0;
    std::atomic<std::uint8_t> m_connectionId{0};

    std::atomic<bool> m_dataAcknowledged{false};
    std::atomic<bool> m_dataOverTcp{false};
    std::atomic<int> m_dataWaitMs{10000};

    std::atomic<bool> m_stop{false};
    // Raised by Close for as long as it runs. A reply, swath acknowledgement
    // or data confirmation still awaited from a quiet board gives up at
    // once, so Close takes its locks without sitting out the caller's time
    // limit (up to ten seconds after a swath's data).
    std::atomic<bool> m_closing{false};
    std::mutex m_stopMutex;
    std::condition_variable m_stopWake;

    // Written by the first acknowledgement thread, awaited by data sends.
    // The flag is changed under the mutex but may be looked at without it,
    // so that a transfer takes the mutex only when a request came.
    std::mutex m_resendMutex;
    std::condition_variable m_resendArrived;
    std::atomic<bool> m_resendRequested{false};
    std::uint32_t m_resendOffset = 0;
    // The highest offset (in words) the board has asked for in the current
    // transfer: it holds everything below it. Under m_resendMutex.
    std::uint32_t m_confirmedWords = 0;
    // The fragments of the current (or last) datagram transfer: a request
    // for an offset they do not carry is passed over. Under m_resendMutex.
    ethwire::FragmentPlan m_resendPlan;
    // The current transfer has logged a request outside its data; further
    // ones are passed over quietly. Under m_resendMutex.
    bool m_outsideResendTold = false;
    // Raised by CancelData (under m_resendMutex, so a waiting data send
    // cannot miss it), lowered by the next command or swath command.
    std::atomic<bool> m_dataCancelled{false};
    // See LastDataLeftWhole.
    std::atomic<bool> m_dataLeftWhole{false};

    std::atomic<std::uint32_t> m_recoveries{0};

    std::thread m_firstAckThread;
    std::thread m_secondAckThread;
    std::thread m_watchdog;
};
