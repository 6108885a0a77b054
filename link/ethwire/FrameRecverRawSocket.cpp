#include "ethwire/FrameRecverRawSocket.h"

#include "ethwire/LinkPackets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <tuple>

using namespace ethwire;

namespace {

constexpr std::uint32_t kAllKinds = ~0u;

// One record per board address, local address and network namespace for the
// whole process; a board's links share it while any of them holds it. Its
// listener is made in the calling thread's namespace, as the links' sockets
// are.
std::shared_ptr<FrameRecverRawSocket::Hearing> hearingOf(std::uint32_t localIp, std::uint32_t boardIp)
{
    using Key = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>;
    static std::mutex lock;
    static std::map<Key, std::weak_ptr<FrameRecverRawSocket::Hearing>> boards;
    std::lock_guard<std::mutex> guard(lock);
    std::weak_ptr<FrameRecverRawSocket::Hearing>& slot = boards[Key(currentNetworkNamespace(), localIp, boardIp)];
    std::shared_ptr<FrameRecverRawSocket::Hearing> hearing = slot.lock();
    if (!hearing) {
        hearing = std::make_shared<FrameRecverRawSocket::Hearing>();
        int error = 0;
        hearing->listener = openBoardHearingSocket(kLinkIpProtocol, localIp, boardIp, error);
        slot = hearing;
    }
    return hearing;
}

} // namespace

void FrameRecverRawSocket::Hearing::listen()
{
    if (!listener.valid())
        return;
    // The socket's small buffer holds only a few; the bound is for a board
    // that talks faster than this loop reads.
    constexpr int kMostPerLook = 64;
    std::uint8_t head[kDatagramOverhead];
    std::uint32_t heard = 0;
    std::uint32_t source = 0;
    while (heard < kMostPerLook && receiveRawDatagram(listener.get(), head, sizeof head, source) >= 0)
        ++heard;
    if (heard == 0)
        return;
    tick.store(MyTimer::Now());
    count.fetch_add(heard);
}

FrameRecverRawSocket::FrameRecverRawSocket(ThreadStarter startThread)
    : m_startThread(std::move(startThread)),
      m_bytes(new std::uint8_t[kRingSlots * kMaxDatagramSize]),
      m_ring(new FrameSlot[kRingSlots])
{
    for (std::size_t i = 0; i < kRingSlots; ++i) {
        m_ring[i].next = &m_ring[(i + 1) % kRingSlots];
        m_ring[i].data = &m_bytes[i * kMaxDatagramSize];
    }
    m_write = &m_ring[0];
    for (auto& r : m_read)
        r = m_write;
    for (auto& i : m_interest)
        i = kAllKinds;
}

FrameRecverRawSocket::~FrameRecverRawSocket()
{
    Stop();
}

bool FrameRecverRawSocket::Start(int rawSocket, std::uint32_t localIp, std::uint32_t boardIp,
                                 std::uint16_t port)
{
    Stop();
    {
        std::unique_lock<MyLock> ring(m_ringLock);
        m_write = &m_ring[0];
        for (auto& r : m_read)
            r = m_write;
    }
    m_hearing = hearingOf(localIp, boardIp);
    // What the listener holds came before this start.
    m_hearing->listen();
    m_heardAtStart = m_hearing->count.load();
    m_lastPoll = 0;
    m_polled = false;
    m_socket = rawSocket;
    m_localIp = localIp;
    m_boardIp = boardIp;
    m_port = port;
    m_stop = false;
    m_wake.clear();
    if (!m_startThread(m_thread, [this] { run(); })) {
        m_socket = -1;
        return false;
    }
    return true;
}

void FrameRecverRawSocket::Stop()
{
    m_stop = true;
    m_wake.signal();
    if (m_thread.joinable())
        m_thread.join();
    m_socket = -1;
}

void FrameRecverRawSocket::run()
{
    raiseThreadPriority();
    while (!m_stop.load()) {
        m_lastPoll = MyTimer::Now();
        m_polled = true;
        const int fd = m_socket.load();
        if (m_directReaders.load() > 0) {
            // A waiting reader takes the datagrams itself; polling the
            // socket as well would wake this thread for each of them. The
            // reader does not wake it when it is done (callers exchange
            // back to back, and that would be one more wake-up on both
            // sides per answer): it looks at the socket again at its next
            // poll, or at once after TakeSocketBack.
            m_asideForReaders = true;
            if (m_directReaders.load() > 0 && waitReadable(-1, &m_wake, std::chrono::milliseconds(m_asidePollMs.load()))
                    == WaitResult::Woken)
                m_wake.clear();
            m_asideForReaders = false;
            continue;
        }
        const WaitResult w = waitReadable(fd, &m_wake, std::chrono::milliseconds(kIdlePollMs));
        if (w == WaitResult::Woken)
            m_wake.clear();
        if (w == WaitResult::Readable)
            drain(fd, true);
    }
}

void FrameRecverRawSocket::drain(int fd, bool receiverThread)
{
    std::lock_guard<std::mutex> draining(m_drainLock);
    // A reader that came in since the receiver's poll takes the datagrams
    // itself. It registers under this lock, so either the receiver sees it
    // here or the reader looks at the ring only after this drain published.
    if (receiverThread && m_directReaders.load() > 0)
        return;
    // Take everything that is waiting before polling again.
    for (;;) {
        std::uint32_t source = 0;
        const long n = receiveRawDatagram(fd, m_write->data, kMaxDatagramSize, source);
        if (n < 0)
            break;
        if (std::size_t(n) < kIpv4HeaderSize || source != m_boardIp
            || m_write->data[kIpv4ProtocolOffset] != kLinkIpProtocol)
            continue;
        const std::uint32_t now = MyTimer::Now();
        m_write->length = int(n);
        m_write->kinds = std::size_t(n) >= kDatagramOverhead
            ? boardKindsOfType(m_write->data[kIpv4HeaderSize])
            : kAllKinds;
        m_write->age.StartAt(now);
        m_hearing->tick.store(now);
        m_hearing->count.fetch_add(1);
        m_taken.fetch_add(1);
        publish();
    }
}

void FrameRecverRawSocket::publish()
{
    const std::uint32_t kinds = m_write->kinds;
    {
        std::unique_lock<MyLock> ring(m_ringLock);
        m_write = m_write->next;
        for (auto& r : m_read)
            if (r == m_write)
                r = r->next;
    }
    for (int r = 0; r < kReaderCount; ++r)
        if ((m_interest[r].load(std::memory_order_relaxed) & kinds) != 0)
            m_arrived[r].notify_all();
}

std::size_t FrameRecverRawSocket::takeNext(int reader, std::uint8_t* out, std::size_t capacity)
{
    FrameSlot*& position = m_read[reader];
    const std::uint32_t interest = m_interest[reader].load(std::memory_order_relaxed);
    while (position != m_write) {
        FrameSlot* slot = position;
        position = slot->next;
        if ((slot->kinds & interest) == 0 || slot->age.Expired())
            continue;
        const std::size_t length = std::size_t(slot->length);
        if (length > capacity)
            continue;
        std::memcpy(out, slot->data, length);
        return length;
    }
    return 0;
}

std::size_t FrameRecverRawSocket::Read(Reader reader, std::uint8_t* out, std::size_t capacity,
                                       const std::atomic<bool>* abort, std::uint32_t waitMs)
{
    const std::uint32_t longest = abort != nullptr ? kAbortableReadWaitMs : kReadWaitMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(waitMs, longest));
    const int r = int(reader);
    FrameSlot*& position = m_read[r];
    std::shared_lock<MyLock> ring(m_ringLock);
    const auto aborted = [abort] { return abort && abort->load(); };
    for (;;) {
        if (aborted())
            return 0;
        if (const std::size_t n = takeNext(r, out, capacity))
            return n;
        // Woken only for datagrams of the reader's kinds; others that came
        // meanwhile are passed over by takeNext.
        m_arrived[r].wait_until(ring, deadline, [&] { return position != m_write || aborted(); });
        if (position == m_write || aborted())
            return 0;
    }
}

std::size_t FrameRecverRawSocket::ReadDirect(Reader reader, std::uint8_t* out, std::size_t capacity,
                                             std::uint32_t waitMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::min(waitMs, kReadWaitMs));
    const int r = int(reader);
    {
        std::lock_guard<std::mutex> draining(m_drainLock);
        ++m_directReaders;
    }
    const auto leave = [this] { --m_directReaders; };
    bool waitedOut = false;
    bool lookedLast = false;
    for (;;) {
        {
            std::shared_lock<MyLock> ring(m_ringLock);
            if (const std::size_t n = takeNext(r, out, capacity)) {
                ring.unlock();
                leave();
                if (waitedOut)
                    m_missedRing.fetch_add(1);
                return n;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const int fd = m_socket.load();
        if (left.count() <= 0) {
            // What the socket holds now came in time: a reader whose thread
            // ran late (it lost its processor) takes it rather than
            // reporting nothing.
            if (fd >= 0 && !lookedLast) {
                lookedLast = true;
                waitedOut = false;
                drain(fd, false);
                continue;
            }
            leave();
            return 0;
        }
        if (fd < 0) {
            // Stopped: nothing comes; wait out the time as Read does.
            leave();
            return Read(reader, out, capacity, nullptr, std::uint32_t(left.count()));
        }
        const WaitResult w = waitReadable(fd, nullptr, left + std::chrono::milliseconds(1));
        if (w == WaitResult::Readable)
            drain(fd, false);
        else if (w == WaitResult::TimedOut && Clock::now() >= deadline)
            waitedOut = true;
    }
}

void FrameRecverRawSocket::TakeSocketBack()
{
    if (m_asideForReaders.load())
        m_wake.signal();
}

void FrameRecverRawSocket::Drop(Reader reader)
{
    std::unique_lock<MyLock> ring(m_ringLock);
    m_read[int(reader)] = m_write;
}

void FrameRecverRawSocket::SetInterest(Reader reader, std::uint32_t kinds)
{
    m_interest[int(reader)] = kinds;
}

void FrameRecverRawSocket::WakeReaders()
{
    {
        // Taken so that a reader between its flag check and its wait cannot
        // miss the notification.
        std::unique_lock<MyLock> ring(m_ringLock);
    }
    for (auto& arrived : m_arrived)
        arrived.notify_all();
}

std::uint32_t FrameRecverRawSocket::Silence() const
{
    if (!m_polled.load())
        return 0;
    if (m_hearing)
        m_hearing->listen();
    // Nothing heard since the start counts as silence without end, so a
    // restarted receiver is checked on again at once.
    if (!m_hearing || m_hearing->count.load() == m_heardAtStart)
        return UINT32_MAX;
    // The datagram may have come after the poll tick was taken.
    const std::int32_t gap = std::int32_t(m_lastPoll.load() - m_hearing->tick.load());
    return gap > 0 ? std::uint32_t(gap) : 0;
}

std::uint32_t FrameRecverRawSocket::LastDatagramTick() const
{
    return m_hearing ? m_hearing->tick.load() : 0;
}
