// Data transfers of CLinkwell2: over the TCP side channel when the board
// asked for it at open, otherwise as paced data fragments whose losses the
// board reports through resend requests.

#include "ethwire/CLinkwell2.h"

#include "ethwire/LinkFragments.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

using namespace ethwire;
using std::chrono::milliseconds;

namespace {

// Fragments sent in one system call at most: enough to make up a long
// sleep's delay at full speed without holding off a resend request for long.
constexpr std::size_t kSendBatch = 16;
// A paced sender sleeps until this much sending is due and sends it in one
// call: a wake-up per fragment costs the sender (and the board's receiver)
// more than the fragment, and a sleep shorter than the system's timer slack
// comes late anyway.
constexpr std::uint64_t kPacingBurstNs = 200000;

} // namespace

bool CLinkwell2::SendSwathData(const void* data, std::uint64_t length)
{
    return sendBulk(data, length, /*swath=*/true);
}

bool CLinkwell2::SendData(const void* data, std::uint64_t length)
{
    return sendBulk(data, length, /*swath=*/false);
}

void CLinkwell2::CancelData()
{
    {
        // Taken so that a data send between its look at the flag and its
        // wait cannot miss the wake-up.
        std::lock_guard<std::mutex> guard(m_resendMutex);
        m_dataCancelled = true;
    }
    m_resendArrived.notify_all();
}

bool CLinkwell2::sendBulk(const void* data, std::uint64_t length, bool swath)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    UserMessages told;
    bool renewSideChannel = false;
    bool sent = false;
    {
        std::unique_lock<MyLock> send(m_sendLock);
        m_dataLeftWhole = false;
        if (!m_open.load() || length > kMaxDataLength || (length > 0 && data == nullptr))
            return false;
        // Cancelled: whatever the transfer would carry is no longer wanted.
        if (m_dataCancelled.load())
            return false;
        m_receiver.Drop(Reader::Resend);
        if (m_dataOverTcp.load()) {
            sent = sendDataOverTcp(bytes, length, told);
            m_dataLeftWhole = sent;
            renewSideChannel = !sent;
        } else {
            // Swath data belongs to the last swath command; bulk data
            // follows the last command of any kind.
            if (swath && m_lastSwathSequence == 0)
                return false;
            sent = sendDataDatagrams(bytes, length,
                                     swath ? m_lastSwathSequence : std::uint8_t(m_sequences.last()));
        }
    }
    told.show();
    // A side channel that gave up is replaced by a fresh unconnected socket,
    // so that the next data send connects again.
    if (renewSideChannel)
        OpenTCP(false);
    return sent;
}

bool CLinkwell2::sendDataOverTcp(const std::uint8_t* data, std::uint64_t length, UserMessages& told)
{
    bool ok = false;
    if (m_tcp.valid() || makeTcpSocket(told)) {
        if (!m_tcpConnected)
            connectTcp();
        MyTimer limit(kSideChannelSendLimitMs);
        std::uint64_t sent = 0;
        while (sent < length) {
            const std::size_t chunk = std::size_t(std::min<std::uint64_t>(length - sent, 1u << 30));
            const ssize_t n = ::send(m_tcp.get(), data + sent, chunk, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::uint64_t(n);
                continue;
            }
            const int error = errno;
            if (limit.Expired())
                break;
            // A lost connection does not come back by sending again on it.
            if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS)
                break;
            if (error == ENOBUFS)
                std::this_thread::sleep_for(milliseconds(1));
        }
        ok = sent == length;
    }
    if (!ok)
        ++m_tcpSendFailures;
    return ok;
}

bool CLinkwell2::sendDataDatagrams(const std::uint8_t* data, std::uint64_t length,
                                   std::uint8_t sequence)
{
    using Clock = std::chrono::steady_clock;
    const std::uint32_t mtu = CurrentMtu();
    FragmentPlan plan;
    if (planData(length, fragmentPayloadForMtu(mtu), plan) != FragmentError::None)
        return false;
    MessageHeader header;
    header.connectionId = m_connectionId.load();
    header.sequence = sequence;
    header.port = portByte();
    {
        std::lock_guard<std::mutex> guard(m_resendMutex);
        m_resendRequested = false;
        m_confirmedWords = 0;
        m_resendPlan = plan;
        m_outsideResendTold = false;
    }
    const auto stopped = [this] { return m_closing.load() || m_dataCancelled.load(); };
    if (stopped())
        return false;

    const bool acknowledged = m_dataAcknowledged.load();
    const SendSpeedLimiter::Pacing pacing = m_limiter.pacing();
    const std::uint64_t nanosPerFragment =
        pacing.limitOn ? SendSpeedLimiter::nanosPerFragment(pacing.speedMbit, mtu) : 0;
    const auto started = Clock::now();
    std::uint64_t fragmentsSent = 0;

    // The send buffer holds as many fragments as fit, at most kSendBatch.
    const std::size_t slot = kTransportHeaderSize
        + std::max(plan.wireLengthAt(0), plan.wireLengthAt(plan.count - 1));
    const std::uint64_t batchSlots = std::max<std::size_t>(1, std::min(kSendBatch, m_sendBuffer.size() / slot));
    const std::uint8_t* batchData[kSendBatch];
    std::size_t batchLengths[kSendBatch];

    DataSendCursor cursor(plan);
    // Progress is what the board gets further: a fragment that goes out for
    // the first time (not the last one, which only asks for the board's
    // word), or a resend request for an offset past every one it asked for
    // before. Fragments sent again on a request are no progress: a board
    // that keeps asking for one offset would otherwise be served for ever.
    // The limit is long enough for a board that goes quiet in the middle of
    // the data and then asks for the rest.
    MyTimer progress(m_options.dataStallLimitMs);
    std::uint32_t firstUnsent = 0; // every fragment below it went out at least once
    std::uint32_t confirmedWords = 0;
    MyTimer afterLast(std::uint32_t(std::max(0, m_dataWaitMs.load())));
    bool lastSent = false;
    bool confirmed = false; // the board said it has everything

    const PacedSchedule schedule(nanosPerFragment, kPacingBurstNs, batchSlots);

    for (;;) {
        // A stop or a close is looked at before every batch, so it ends the
        // transfer within one batch also while requests keep it sending.
        if (stopped())
            return false;
        const bool waitForBoard = acknowledged && cursor.atEnd() && lastSent;
        // Between fragments a resend request is only looked for; the mutex
        // is taken when one came or when there is nothing left to send.
        if (waitForBoard || (acknowledged && m_resendRequested.load())) {
            std::unique_lock<std::mutex> guard(m_resendMutex);
            if (waitForBoard) {
                const std::uint32_t left = std::min(afterLast.Remaining(), progress.Remaining());
                m_resendArrived.wait_for(guard, milliseconds(left) + milliseconds(1),
                                         [&] { return m_resendRequested.load() || stopped(); });
                if (stopped())
                    return false;
            }
            if (m_resendRequested.load()) {
                m_resendRequested = false;
                const std::uint32_t offset = m_resendOffset;
                if (m_confirmedWords > confirmedWords) {
                    confirmedWords = m_confirmedWords;
                    progress.Start();
                }
                guard.unlock();
                // The board cannot have it all before the last fragment went
                // out: an early "complete" belongs to an older transfer.
                if (offset == kTransferComplete) {
                    if (lastSent) {
                        confirmed = true;
                        break;
                    }
                } else {
                    // One outside the data never gets here (noteResendRequest
                    // passed it over); the cursor would leave it alone anyway.
                    cursor.onResendRequest(offset);
                }
                continue;
            }
        }
        if (cursor.atEnd()) {
            if (!acknowledged || afterLast.Expired())
                break;
            if (progress.Expired())
                return false;
            continue;
        }
        if (progress.Expired())
            return false;
        const std::uint32_t first = cursor.next();
        // Every fragment whose time has come goes out, several in one system
        // call (see PacedSchedule).
        std::uint64_t due = batchSlots;
        if (nanosPerFragment != 0) {
            const auto burstDue = started + std::chrono::nanoseconds(schedule.burstDueAt(fragmentsSent, plan.count - first));
            auto now = Clock::now();
            if (now < burstDue) {
                std::this_thread::sleep_until(burstDue);
                now = Clock::now();
            }
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count();
            due = schedule.dueBy(std::uint64_t(std::max<std::int64_t>(0, elapsed)), fragmentsSent);
        }
        const int batch = int(std::min<std::uint64_t>({due, batchSlots, plan.count - first}));
        for (int i = 0; i < batch; ++i) {
            const std::size_t at = std::size_t(i) * slot;
            batchData[i] = m_sendBuffer.data() + at;
            batchLengths[i] = buildDataFragment(m_sendBuffer.data() + at, m_sendBuffer.size() - at, header, plan,
                                                first + std::uint32_t(i), data);
            if (batchLengths[i] == 0)
                return false;
        }
        const int sent = sendDatagrams(batchData, batchLengths, batch);
        if (sent > 0) {
            fragmentsSent += std::uint64_t(sent);
            const std::uint32_t end = first + std::uint32_t(sent);
            // One clock reading for the whole call: its fragments went out
            // together.
            if (std::min(end, plan.count - 1) > firstUnsent)
                progress.Start();
            firstUnsent = std::max(firstUnsent, end);
            if (end == plan.count) {
                lastSent = true;
                m_dataLeftWhole = true;
                afterLast.Start();
            }
            for (int i = 0; i < sent; ++i)
                cursor.advance();
        }
        if (sent < batch)
            pauseAfterFailedSend();
    }

    // Only a transfer the board confirmed says how fast it can take data: a
    // silent end includes the whole data wait, and without acknowledgements
    // there are no resend requests to learn from.
    if (confirmed && pacing.limitOn && pacing.adaptive) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (seconds > 0)
            m_limiter.OnTransferComplete(double(mtu + 14) * plan.count * 8 / seconds,
                                         cursor.resendRequests());
    }
    return true;
}
