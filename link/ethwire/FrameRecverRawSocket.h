#pragma once

// The receiving side of one raw-socket link: a thread takes the board's
// datagrams off the raw socket into a ring, and four readers (control,
// resend, message, notice) each walk the ring at their own position. A
// reader that falls a whole ring behind loses its oldest datagram; the
// receiver never waits for a reader. A reader may name the packet kinds it
// looks at: it passes over the others and is woken only for its own, so a
// reply does not wake the threads that wait for resend requests or notices.

#include "ethwire/LinkSockets.h"
#include "ethwire/LinkThreads.h"
#include "ethwire/LinkVocabulary.h"
#include "ethwire/MyLock.h"
#include "ethwire/MyTimer.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class FrameRecverRawSocket {
public:
    enum class Reader : std::uint8_t { Control, Resend, Message, Notice };
    static constexpr int kReaderCount = 4;
    static constexpr std::size_t kRingSlots = 1111;
    static constexpr std::uint32_t kSlotLifetimeMs = 100000;
    static constexpr std::uint32_t kPollMs = 5;
    // The thread's poll while no reader reads directly: a datagram or the
    // stop wakes it, and the tick it leaves for Silence() is at most this
    // old, well within a silence that counts (kSilenceLimitMs).
    static constexpr std::uint32_t kIdlePollMs = 100;
    static constexpr std::uint32_t kReadWaitMs = 20;
    // A reader with an abort flag is woken by WakeReaders when the flag is
    // raised, so it need not come back every kReadWaitMs to look at it: a
    // thread that waits all the time for the board's packets would
    // otherwise wake fifty times a second per link for nothing.
    static constexpr std::uint32_t kAbortableReadWaitMs = 1000;

    explicit FrameRecverRawSocket(ethwire::ThreadStarter startThread = ethwire::startSystemThread);
    virtual ~FrameRecverRawSocket();

    FrameRecverRawSocket(const FrameRecverRawSocket&) = delete;
    FrameRecverRawSocket& operator=(const FrameRecverRawSocket&) = delete;

    // Stops a running thread, empties the ring and starts receiving from
    // `rawSocket` (which stays the caller's). False when the thread did not
    // start.
    bool Start(int rawSocket, std::uint32_t localIp, std::uint32_t boardIp, std::uint16_t port);
    // Stops and joins the thread; the socket is no longer touched afterwards.
    void Stop();
    bool Running() const { return m_thread.joinable(); }

    // Copies the reader's next datagram (IPv4 header included) and returns
    // its length. Returns 0 after up to `waitMs` (at most kReadWaitMs, or
    // kAbortableReadWaitMs with an `abort` flag) without one, at once when
    // `abort` is raised and WakeReaders is called. A datagram longer than
    // `capacity` is passed over.
    std::size_t Read(Reader reader, std::uint8_t* out, std::size_t capacity,
                     const std::atomic<bool>* abort = nullptr, std::uint32_t waitMs = kReadWaitMs);
    // As Read, for a reader whose thread waits for an answer: while nothing
    // of its kinds is in the ring it takes the board's datagrams off the
    // socket itself (into the ring, for every reader), so an answer wakes
    // only the thread that waits for it, not the receiver and then it. The
    // receiver thread stands aside meanwhile. A datagram that was on the
    // socket when the time ran out is still taken, however late the
    // reader's thread ran. Not for a reader that waits all the time (it
    // would take the socket from the receiver for good).
    std::size_t ReadDirect(Reader reader, std::uint8_t* out, std::size_t capacity,
                           std::uint32_t waitMs = kReadWaitMs);
    // Direct reads that waited on the socket until their time ran out while
    // the datagram they then returned sat in the ring: taken off the socket
    // by the receiver thread as the read began, it was never looked for
    // there. Counted since the receiver was made.
    std::uint32_t DirectReadsThatMissedTheRing() const { return m_missedRing.load(); }
    // Has a receiver thread that stood aside for direct readers look at the
    // socket again now rather than at its next poll (up to kPollMs later):
    // for when the board's packets for the other readers follow at once.
    void TakeSocketBack();
    // Whether the receiver thread is standing aside now, and how long it
    // then waits before it looks at the socket by itself (kPollMs; tests
    // lengthen it to see that TakeSocketBack, not the poll, brought it back).
    bool StandsAside() const { return m_asideForReaders.load(); }
    void SetAsidePollMs(std::uint32_t ms) { m_asidePollMs = ms; }
    // Forgets everything the reader has not read yet.
    void Drop(Reader reader);
    // The board packet kinds (kindBit values) the reader looks at; every
    // datagram until this is set. A datagram too short to carry a transport
    // header reaches every reader.
    void SetInterest(Reader reader, std::uint32_t kinds);
    // Wakes every waiting reader so that it can look at its abort flag.
    void WakeReaders();

    // Milliseconds between the thread's last poll and the last datagram from
    // the board heard since this receiver started; 0 when a datagram came
    // after the poll or before the first poll, UINT32_MAX when nothing came
    // since the start. A link's socket only gets its own port's datagrams,
    // but the board counts as heard whichever port it talks to: that of
    // another link of this process or of another program on this host.
    std::uint32_t Silence() const;
    std::uint32_t LastDatagramTick() const;
    // Datagrams this receiver took into its ring since it was made.
    std::uint32_t DatagramsTaken() const { return m_taken.load(); }

    // When the board was last heard, shared by every receiver of one board
    // (seen from one local address in one network namespace) in the process.
    struct Hearing {
        std::atomic<std::uint32_t> tick{0};
        std::atomic<std::uint32_t> count{0}; // datagrams heard, wrapping
        // Gets a header of each of the board's datagrams, whatever port it
        // names, without anyone waiting on it; invalid when it could not be
        // made (then only the links' own datagrams count).
        ethwire::Socket listener;
        // Counts what the listener got since the last look as heard now.
        void listen();
    };

private:
    // The slots' bytes lie apart from them (m_bytes), left untouched until a
    // datagram fills them: a link that is made and soon closed again (a
    // search's probe) does not write to every page of a ring of megabytes.
    struct FrameSlot {
        FrameSlot* next = nullptr;
        std::uint8_t* data = nullptr; // kMaxDatagramSize bytes
        int length = 0;
        std::uint32_t kinds = 0; // what the datagram may be, from its type byte
        MyTimer age{kSlotLifetimeMs};
    };

    void run();
    // Takes every waiting datagram off the socket into the ring; the
    // receiver thread leaves them to a reader reading directly.
    void drain(int fd, bool receiverThread);
    void publish();
    // The reader's next datagram of its kinds, copied; 0 when the ring holds
    // none. The ring lock is held (shared) by the caller.
    std::size_t takeNext(int reader, std::uint8_t* out, std::size_t capacity);

    ethwire::ThreadStarter m_startThread;
    std::atomic<int> m_socket{-1};
    std::uint16_t m_port = 0;
    std::uint32_t m_localIp = 0;
    std::uint32_t m_boardIp = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    ethwire::WakeEvent m_wake;
    MyLock m_ringLock;
    // One per reader, so that a datagram wakes only the readers it concerns.
    std::condition_variable_any m_arrived[kReaderCount];
    std::atomic<std::uint32_t> m_interest[kReaderCount];
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::unique_ptr<FrameSlot[]> m_ring;
    FrameSlot* m_write = nullptr;
    FrameSlot* m_read[kReaderCount] = {};
    std::shared_ptr<Hearing> m_hearing;
    std::uint32_t m_heardAtStart = 0;
    std::atomic<std::uint32_t> m_taken{0};
    std::atomic<std::uint32_t> m_missedRing{0};
    std::atomic<std::uint32_t> m_lastPoll{0};
    std::atomic<bool> m_polled{false};
    // One thread at a time takes datagrams off the socket and fills the slot
    // at the write position.
    std::mutex m_drainLock;
    // Readers taking datagrams off the socket themselves, and whether the
    // receiver thread stands aside for them.
    std::atomic<int> m_directReaders{0};
    std::atomic<bool> m_asideForReaders{false};
    std::atomic<std::uint32_t> m_asidePollMs{kPollMs};
};
