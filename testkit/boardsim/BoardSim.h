#pragma once

// One simulated printer board on one interface: it answers GVCP discovery and
// address forcing on UDP 3956 (and really moves to a forced address), and
// speaks the link transport of IP protocol 233 over a raw socket plus the TCP
// side channel; on a packet socket it speaks the same link in whole Ethernet
// frames as the packet-capture link sends them, and answers the ARP search
// frames of the packet-capture search. It answers from the protocol only; what a message means is
// the device model's (BoardModel). Everything it receives is kept in a
// SimRecord for the test to read; of data transfers, the bytes of the newest
// ones only (BoardConfig::keepTransfers), a length and digest of every one.
//
// One thread runs the board: it enters the configured network namespace
// first, so a test can keep host and board in one process, each in its own
// namespace. Control calls may come from any thread.

#include "boardsim/BoardModel.h"
#include "boardsim/BoardRecord.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

struct BoardConfig {
    std::string netns;            // namespace to run in; empty: the caller's
    std::string ifname = "eth0";  // the board's interface there
    // Open-answer capability bits: ethwire::kCapDataAcknowledged (resend
    // requests and completion of data transfers), ethwire::kCapDataOverTcp.
    std::uint8_t capabilities = 0;
    std::uint32_t mtu = 1500;     // reply fragments carry mtu - 28 bytes
    std::string maker;            // maker in discovery answers; empty: ethwire::gvcpMakerName()
    std::uint8_t firstConnectionId = 1; // handed out again after every restart
    // A data transfer that stops short of its expected length is asked for
    // again after this much silence.
    std::uint32_t dataStallMs = 50;
    std::size_t maxDataBytes = 64u << 20; // a transfer beyond this is refused
    // The record keeps the bytes of at most the newest `keepTransfers` data
    // transfers, and of older ones only while all kept bytes stay within
    // `keepTransferBytes`; the bytes of the rest are released (their length
    // and digest stay). A transfer still coming in is never released. A test
    // that checks the bytes of many transfers raises these.
    std::size_t keepTransfers = std::size_t(-1);
    std::uint64_t keepTransferBytes = std::uint64_t(256) << 20;
    // TCP port of the board's connection-test service (a 64-byte request
    // answered with the model's board-information reply); 0: none.
    std::uint16_t testServicePort = 0;
    std::shared_ptr<BoardModel> model;    // null: an EchoBoardModel
    // Also speak the packet-capture flavour: link packets in whole Ethernet
    // frames with the capture type values, answered by frames the board
    // builds itself, and the ARP search frames of the capture search.
    bool speakCapture = true;
};

struct SimFaults {
    double dropInRatio = 0.0;  // share of incoming link datagrams dropped at random
    double dropOutRatio = 0.0; // share of outgoing link datagrams dropped at random
    std::uint32_t seed = 1;    // of the random drops; setFaults restarts the sequence
    std::uint32_t delayMs = 0; // every answer (link and GVCP) leaves this much later
    bool silent = false;       // the board takes and answers nothing on the link or GVCP
    bool answerGvcp = true;
    // Every GVCP answer leaves this many times, as from a network that
    // duplicates datagrams (the host must take each copy as an answer).
    unsigned gvcpAnswerCopies = 1;
    bool answerSearch = true;  // answer the ARP search requests of the capture search
    // IPv4 flags byte of the frames the board builds for the capture link;
    // a byte without the reserved bit (0x80) must be ignored by the host.
    std::uint8_t captureFlagsByte = 0xC0;
    // The board takes no data fragment that reaches past this byte offset
    // of a transfer (as if each were lost) and asks for the offset again
    // every time such a fragment comes or the data stops, with no limit on
    // its asks: a board that never gets past one place. After
    // `holdDataAsks` such asks in a transfer (0: never) it takes the data
    // again. The default never holds.
    std::uint64_t holdDataAt = std::uint64_t(-1);
    unsigned holdDataAsks = 0;
    // Once a transfer has this many bytes in a row, the board asks once for
    // the byte offset ten times the transfer's expected length (the last
    // word offset there is when it expects none): a request for data that
    // is not there, as a corrupted one would be. The default never asks so.
    std::uint64_t askPastDataAt = std::uint64_t(-1);
    // So many fragments in a row from that place on each bring one such ask.
    unsigned askPastDataTimes = 1;
    // While holdDataAt holds a transfer that has not asked past the data
    // yet, the board asks once, this long after the first fragment it would
    // not take, for that same offset past the data: a request for data that
    // is not there in the middle of a stall. The default never asks so.
    std::uint32_t askPastDataHeldMs = std::uint32_t(-1);
    // The board's word that a transfer's data is complete leaves this much
    // later; the swath's answer does not wait for it (a board whose reply
    // overtakes its acknowledgement of the data).
    std::uint32_t completionDelayMs = 0;
    // Asked for every incoming link datagram before the random drop; true
    // drops it. Runs on the board's thread; must not call the simulator.
    std::function<bool(const ethwire::LinkwellTransportHeader&, std::size_t payloadLength)> dropIf;
};

class BoardSim {
public:
    explicit BoardSim(BoardConfig config);
    ~BoardSim();
    BoardSim(const BoardSim&) = delete;
    BoardSim& operator=(const BoardSim&) = delete;

    // Starts the board's thread: enter the namespace, read the interface's
    // address and MAC, open the sockets. False (see error()) when any fails.
    bool start();
    // Stops and joins the thread and closes every socket; the record stays.
    void stop();
    bool running() const { return m_running.load(); }
    std::string error() const;

    void setFaults(const SimFaults& faults);
    void setModel(std::shared_ptr<BoardModel> model);
    std::shared_ptr<BoardModel> model() const;

    // Forgets every connection and half-received message, like a power cycle;
    // moves to `newCidr` ("a.b.c.d/p") when given, and stays silent for
    // `downtimeMs`. What was received stays in the record.
    bool restart(const std::string& newCidr = "", std::uint32_t downtimeMs = 0);
    // Sends a notice of kind 0x41 or 0x44 on the oldest open connection.
    bool sendNotice(std::uint8_t kind, const std::vector<std::uint8_t>& payload = {});
    // The same on the connection of the host's link port `port`; false when
    // no connection has it. The host acknowledges a notice only once its
    // link has taken in everything the board sent before it.
    bool sendNoticeOn(std::uint8_t port, std::uint8_t kind);
    // Sends transport bytes as they are to a host: for tests of the host's
    // filters.
    bool sendTransport(std::uint32_t hostIp, const std::vector<std::uint8_t>& transport);

    SimRecord snapshot() const;
    // The record without any data bytes: transfers and TCP streams keep
    // their lengths, digests and flags, their `bytes` stay empty. Cheap
    // while the record holds swaths of megabytes.
    SimRecord summary() const;
    // Data bytes (of transfers and TCP streams) copied out of the record by
    // snapshot() so far.
    std::uint64_t copiedDataBytes() const;
    // Waits until `pred` holds for the record, at most `timeoutMs`.
    bool waitUntil(const std::function<bool(const SimRecord&)>& pred, std::uint32_t timeoutMs) const;
    // Empties the lists of received things and the counters; connections,
    // address and restarts stay.
    void clearRecord();

    std::uint32_t ip() const;  // network byte order
    std::uint64_t mac() const;

private:
    struct Loop;
    bool post(std::function<void()> task);
    void threadMain();

    BoardConfig m_config;
    mutable std::mutex m_recMutex;
    mutable std::condition_variable m_recChanged;
    SimRecord m_rec;
    mutable std::uint64_t m_copiedDataBytes = 0; // under m_recMutex

    mutable std::mutex m_ctlMutex;
    std::string m_error;
    std::shared_ptr<BoardModel> m_model;

    std::unique_ptr<Loop> m_loop;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stop{false};
    int m_wakeFd = -1;
};

} // namespace testkit
