/*
 * Finds boards on the host's networks and gathers what they report, in one blocking call.
 * SearchPrinters runs discovery, repeats it after an error, sets routes for boards reached over
 * TCP and returns results keyed by board MAC. In discovery one worker per adapter asks, meets the
 * others while duplicates are removed, readdresses boards that need it, asks again and starts
 * probe threads. The workers and probes share the book, candidates, routes and results under
 * m_lock, which must not be held while joining a probe, since probes take it too.
 */
#include "ethwire/PrinterSearch.h"

#include "platform/ByteOrder.h"
#include "ethwire/CLinkwell2.h"
#include "ethwire/GvcpPackets.h"
#include "ethwire/GvcpSettings.h"
#include "ethwire/LinkThreads.h"
#include "ethwire/LinkVocabulary.h"
#include "ethwire/MyTimer.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <shared_mutex>

namespace ethwire {

namespace {

using std::chrono::milliseconds;

std::uint32_t hostBits(std::uint32_t mask)
{
    return ~mask;
}

std::uint32_t seedValue()
{
    std::random_device device;
    return device();
}

// What the search leaves out and why goes to the log: an operator whose
// adapter takes no part must be able to see the reason.
void logSkippedAdapter(const std::string& name, const std::string& reason)
{
    std::printf("printer search skips adapter %s: %s\n", name.c_str(), reason.c_str());
    std::fflush(stdout);
}

// Interfaces that are up and hold no IPv4 address: the adapter list leaves
// them out, so the search would pass them over without a word.
std::vector<std::string> upInterfacesWithoutIpv4()
{
    std::vector<std::string> names;
    ifaddrs* list = nullptr;
    // A failure gives an empty list, which costs only the log lines; the search itself goes on.
    if (::getifaddrs(&list) != 0)
        return names;
    // The list holds a separate entry for each address of an interface, so the names with IPv4
    // must be complete before any interface can be said to lack it.
    std::vector<std::string> withIpv4;
    for (ifaddrs* a = list; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET)
            withIpv4.push_back(a->ifa_name);
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface has a link-level entry even without an IP address, which is how one without
        // IPv4 can be found here.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET)
            continue;
        if ((a->ifa_flags & IFF_LOOPBACK) != 0 || (a->ifa_flags & IFF_UP) == 0)
            continue;
        const std::string name = a->ifa_name;
        if (std::find(withIpv4.begin(), withIpv4.end(), name) == withIpv4.end()
            && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    ::freeifaddrs(list);
    return names;
}

// Every factory-network address outside the host range, its broadcast
// address included.
bool freedForBoards(std::uint32_t ip)
{
    return isFactoryAddress(ip) && !isFactoryHostAddress(ip);
}

// The board range is the boards': a host adapter holding an address of it
// would answer in a board's place. Those addresses go for good (an adapter
// left with none takes no part in the search), but the kernel takes the
// secondaries of a subnet away with their primary, so a host-range address
// behind a board-range one is put back at once.
void freeBoardRange()
{
    for (const auto& a : listIpv4Adapters()) {
        if (a.loopback)
            continue;
        // The loop below walks this snapshot, which stays unchanged while addresses are being
        // deleted. It also records the addresses that may have to be put back.
        const AdapterState before = getAdapterState(a.index);
        bool freed = false;
        for (const auto& address : before.addresses) {
            if (freedForBoards(address.ip)) {
                std::printf("printer search gives up the host address %s/%d of adapter %s: it lies in the "
                            "boards' range of 196.12.0.x (a host belongs in .128 to .200)\n",
                            ipText(address.ip).c_str(), address.prefixLength, a.name.c_str());
                std::fflush(stdout);
                deleteAddress(a.index, address.ip, address.prefixLength);
                freed = true;
                std::this_thread::sleep_for(milliseconds(1));
            }
        }
        if (!freed)
            continue;
        // Copying the whole state and filtering only the addresses leaves everything else as it
        // was before the deletions.
        AdapterState kept = before;
        kept.addresses.clear();
        for (const auto& address : before.addresses)
            if (!freedForBoards(address.ip))
                kept.addresses.push_back(address);
        // The adapter is asked again, because the addresses may have survived. With no address
        // left to keep this is false and nothing is restored.
        const bool lostOthers =
            std::any_of(kept.addresses.begin(), kept.addresses.end(),
                        [&](const InterfaceAddress& x) { return !adapterShowsAddress(a.index, x.ip); });
        if (lostOthers)
            restoreAdapterAddress(a.index, kept);
    }
}

} // namespace

// ---- Pure decisions ------------------------------------------------------------

bool boardNeedsAddress(std::uint32_t boardIp, std::uint32_t adapterIp, std::uint32_t mask)
{
    const std::uint32_t host = boardIp & hostBits(mask);
    return (boardIp & mask) != (adapterIp & mask) || host == 0 || host == hostBits(mask);
}

std::uint32_t chooseBoardAddress(std::uint32_t adapterIp, std::uint32_t mask, std::uint64_t boardMac,
                                 std::uint32_t currentIp, const AddressBook& book,
                                 const std::function<std::uint32_t()>& random15)
{
    // The first try is host number 25, and the later ones are random. The number of tries is
    // bounded, so a crowded subnet cannot hold the search up for ever.
    for (int attempt = 0; attempt < kAddressTries; ++attempt) {
        std::uint32_t host;
        if (attempt == 0) {
            host = plat::netIpv4(0, 0, 0, 25);
        } else {
            const std::uint32_t r = random15() & 0x7FFF;
            host = plat::netIpv4(0, 0, std::uint8_t(r & 0xFF), std::uint8_t(r >> 8));
        }
        host &= hostBits(mask);
        std::uint8_t b[4];
        plat::storeNetIpv4(b, host);
        const bool restZero = b[0] == 0 && b[1] == 0 && b[2] == 0;
        if (host == 0 || host == hostBits(mask) || (b[3] >= 128 && b[3] <= 199) || (b[3] == 200 && restZero))
            continue;
        const std::uint32_t candidate = (adapterIp & mask) | host;
        // An entry under the board's own MAC is no conflict. The host's adapter addresses stand in
        // the book with MAC 0, so they count as taken for every board with a real MAC.
        const bool taken = std::any_of(book.begin(), book.end(), [&](const auto& pair) {
            return pair.first == candidate && pair.second != boardMac;
        });
        if (!taken)
            return candidate;
    }
    // When no try succeeds the board's current address is returned, so the caller cannot tell from
    // the value alone that the choice failed.
    return currentIp;
}

SearchResult probeResult(std::uint32_t boardIp, std::uint32_t localIp, std::uint64_t boardMac,
                         std::uint64_t localMac, std::uint32_t interfaceIndex, const BoardInfo& info)
{
    SearchResult r;
    // Starting from zero leaves next, adapterName and linkSpeed at zero, as none of them is filled
    // in here.
    r.record = zeroRecord();
    r.record.boardIp = boardIp;
    r.record.localIp = localIp;
    r.record.boardMac = boardMac;
    r.record.localMac = localMac;
    r.record.probeValue = info.probeValue;
    r.record.answered = 1;
    std::memcpy(r.record.probeBytesA, info.bytesA, 4);
    std::memcpy(r.record.probeBytesB, info.bytesB, 4);
    // The grouping data travels beside the record, because the record's layout is fixed and has no
    // room for it.
    r.grouped = info.grouped ? 1 : 0;
    r.groupKind = info.groupKind;
    r.groupKey = info.groupKey;
    r.interfaceIndex = interfaceIndex;
    return r;
}

// ---- State -----------------------------------------------------------------------

struct PrinterSearch::AdapterContext {
    Socket socket;
    std::uint32_t ip = 0;
    std::uint32_t mask = 0;
    int interfaceIndex = 0;
    std::string name;
    std::uint64_t mac = 0;
    // Counts the answers noted through this adapter, less the duplicates removed. It changes under
    // m_lock and decides which adapter keeps a board that several have seen.
    int answerCount = 0;
    std::thread worker;
};

// One probe thread and its input. The thread works on a reference to this object, so the job must
// stay alive until the thread has been joined.
struct PrinterSearch::ProbeJob {
    std::thread thread;
    std::uint32_t adapterIp = 0;
    std::uint64_t adapterMac = 0;
    std::uint32_t boardIp = 0;
    std::uint64_t boardMac = 0;
    std::uint32_t openLimitMs = kSearchOpenTimeLimitMs;
    // Lets a worker pick out its own probes when it joins them.
    std::uint32_t interfaceIndex = 0;
};

// Where the adapter workers wait for each other after the first pass: the
// last to arrive removes duplicate candidates while the others wait.
struct PrinterSearch::Meeting {
    std::mutex mutex;
    std::condition_variable released;
    int participants = 0;
    int arrived = 0;
    bool done = false;

    void arrive(const std::function<void()>& lastDoes)
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++arrived;
        finishIfAll(lock, lastDoes);
        // Waiting on done copes with spurious wake-ups and lets the last to arrive pass straight
        // through.
        released.wait(lock, [this] { return done; });
    }

    // A worker that never started.
    void leave(const std::function<void()>& lastDoes)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Without this the others would wait for good. With three participants, two arrived and
        // the third never started, the count drops to two and the meeting ends here, in the
        // calling thread.
        --participants;
        finishIfAll(lock, lastDoes);
    }

private:
    void finishIfAll(std::unique_lock<std::mutex>&, const std::function<void()>& lastDoes)
    {
        // The mutex must be held. Testing done keeps the work from running twice, and with nobody
        // arrived there is no one to release.
        if (done || arrived < participants || arrived == 0)
            return;
        // This runs with the meeting's mutex held and takes m_lock inside, so no thread may come
        // to the meeting while it holds m_lock.
        lastDoes();
        done = true;
        released.notify_all();
    }
};

PrinterSearch::PrinterSearch() = default;

PrinterSearch::~PrinterSearch()
{
    // Probe threads use this object, so they must end before its members are destroyed.
    JoinProbes([](const ProbeJob&) { return true; });
}

PrinterSearch& PrinterSearch::Library()
{
    // Created at the first use and shared by all callers, who must hold LibraryLock for the search
    // and for as long as they read its results.
    static PrinterSearch search;
    return search;
}

std::mutex& PrinterSearch::LibraryLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<HostRoute> PrinterSearch::Routes() const
{
    // A copy is returned so that the caller can work through it without holding the lock.
    std::shared_lock<MyLock> guard(m_lock);
    return m_routes;
}

AddressBook PrinterSearch::Book() const
{
    std::shared_lock<MyLock> guard(m_lock);
    return m_book;
}

bool PrinterSearch::contested(std::uint32_t ip, std::uint64_t mac) const
{
    // The caller must already hold m_lock; taking it here as well would lock a non-recursive mutex
    // twice. A board that uses an address of the host is contested too, because that address is
    // booked under MAC 0.
    return std::any_of(m_book.begin(), m_book.end(),
                       [&](const auto& pair) { return pair.first == ip && pair.second != mac; });
}

// ---- The search ------------------------------------------------------------------

const SearchResultMap& PrinterSearch::SearchPrinters(std::uint16_t, int minimumTimeMs)
{
    // The time asked for is raised to the lower limit if needed. The unnamed option parameter has
    // no influence on the search.
    m_minimumMs = std::max(minimumTimeMs, kMinimumSearchMs);
    m_discoveryRuns = 0;
    m_sweepRan = false;
    m_probesStarted.store(0);
    RunDiscoveryPhase();
    // Each further run starts by clearing the tables and the error flag, so only the last run's
    // findings count and the loop stops after the first run without an error.
    for (int retry = 0; retry < kSearchDiscoveryRetries && m_error.load(); ++retry)
        RunDiscoveryPhase();
    RunBatchCommands();
    {
        std::shared_lock<MyLock> guard(m_lock);
        // The reference stays good after the lock is released, but the next search empties the map
        // behind it. The address sweep is reached only when discovery found nothing.
        if (!m_results.empty())
            return m_results;
    }
    RunAddressSweep();
    return m_results;
}

void PrinterSearch::RunDiscoveryPhase()
{
    ++m_discoveryRuns;
    // A probe left from an earlier run could otherwise write its result into the freshly cleared
    // tables.
    JoinProbes([](const ProbeJob&) { return true; });
    {
        std::unique_lock<MyLock> guard(m_lock);
        m_routes.clear();
        m_results.clear();
        m_book.clear();
        m_adapters.clear();
        m_candidates.clear();
    }
    m_error.store(false);

    AddressBook book;
    // Static neighbour entries with a real MAC go into the book first, so that their addresses are
    // not given to a different board.
    for (const auto& e : readNeighbourTable())
        if (e.isStatic && e.mac != 0)
            book.emplace_back(e.ip, e.mac);
    // This has to come before OpenAdapters, which would otherwise open sockets on addresses that
    // are about to be deleted.
    freeBoardRange();
    OpenAdapters(book);
    {
        std::unique_lock<MyLock> guard(m_lock);
        m_book = std::move(book);
    }

    // The contexts stay in the table, unchanged in number, until the
    // workers have ended.
    std::vector<AdapterContext*> adapters;
    {
        std::shared_lock<MyLock> guard(m_lock);
        for (auto& entry : m_adapters)
            adapters.push_back(entry.second.get());
    }
    Meeting meeting;
    // The full number is set before the first thread starts; a quick worker could otherwise find
    // itself alone and end the meeting early. The meeting lives on this stack, so all workers are
    // joined before the function returns.
    meeting.participants = int(adapters.size());
    for (AdapterContext* adapter : adapters) {
        if (!startSystemThread(adapter->worker, [this, adapter, &meeting] { VerifyAdapterBoards(*adapter, meeting); }))
            meeting.leave([this] { RemoveDuplicateCandidates(); });
    }
    for (AdapterContext* adapter : adapters)
        if (adapter->worker.joinable())
            adapter->worker.join();
    std::unique_lock<MyLock> guard(m_lock);
    m_adapters.clear();
}

// Every adapter with an address takes part; one is dropped only when its
// socket cannot be made or bound, and a second adapter with an address
// already taken is not used. Neither the loopback interface nor an interface
// set down is an adapter of the host's adapter list (a disabled adapter is
// not listed at all), so neither takes part.
void PrinterSearch::OpenAdapters(AddressBook& book)
{
    for (const std::string& name : upInterfacesWithoutIpv4())
        logSkippedAdapter(name, "no IPv4 address");
    std::map<std::uint32_t, std::unique_ptr<AdapterContext>> opened;
    for (const auto& a : listIpv4Adapters()) {
        if (a.loopback)
            continue;
        if (!a.up) {
            logSkippedAdapter(a.name, "adapter is down");
            continue;
        }
        if (a.ip == 0 || a.ip == INADDR_NONE) {
            logSkippedAdapter(a.name, "no usable IPv4 address (" + ipText(a.ip) + ")");
            continue;
        }
        // Booked before the socket is tried, so the address stays reserved even if the adapter is
        // then left out.
        book.emplace_back(a.ip, 0);
        std::string reason;
        Socket s = openGvcpAdapterSocket(a, reason);
        if (!s.valid()) {
            logSkippedAdapter(a.name, "no discovery socket, " + reason);
            // Only a reason that begins with "bind" sets the error flag and so leads to another
            // discovery run; other socket failures just leave the adapter out.
            if (reason.rfind("bind", 0) == 0)
                m_error.store(true);
            continue;
        }
        // Adapters are keyed by address, here and when a candidate is traced back to its adapter,
        // so the first one with an address wins.
        if (opened.count(a.ip)) {
            logSkippedAdapter(a.name, "address " + ipText(a.ip) + " already taken by adapter " + opened[a.ip]->name);
            continue;
        }
        auto context = std::make_unique<AdapterContext>();
        context->socket = std::move(s);
        context->ip = a.ip;
        context->mask = a.mask;
        context->interfaceIndex = a.index;
        context->name = a.name;
        context->mac = a.mac;
        opened.emplace(a.ip, std::move(context));
    }
    std::unique_lock<MyLock> guard(m_lock);
    m_adapters = std::move(opened);
}

DiscoveryPassResult PrinterSearch::RunPass(const AdapterContext& a, std::uint16_t requestId) const
{
    const std::string maker = gvcpMakerName();
    DiscoveryPassSettings pass;
    pass.requestId = requestId;
    // Each worker makes two passes, so half the minimum for each adds up to the whole: 3000 ms
    // gives two windows of 1500.
    pass.windowMs = std::uint32_t(m_minimumMs / 2);
    pass.maker = maker;
    pass.printSendFailures = true;
    return runDiscoveryPass(a.socket.get(), pass);
}

void PrinterSearch::VerifyAdapterBoards(AdapterContext& a, Meeting& meeting)
{
    raiseThreadPriority();
    // Each worker has a generator of its own, so no random state is shared between threads.
    std::mt19937 random(seedValue());
    std::uint16_t c = gvcpRequestId(random());

    for (const auto& answer : RunPass(a, c).accepted)
        NoteFirstPassAnswer(a, answer);

    // After this returns each board has a single candidate left, so no two adapters will try to
    // readdress the same board.
    meeting.arrive([this] { RemoveDuplicateCandidates(); });

    std::vector<EkPrinterRecord> candidates;
    {
        std::shared_lock<MyLock> guard(m_lock);
        // Working on a copy keeps m_lock free during the sends and waits that follow.
        candidates = m_candidates;
    }
    for (const auto& candidate : candidates) {
        // The number advances for candidates of other adapters too, which does no harm: it only
        // has to differ from one request to the next.
        c = nextGvcpRequestId(c);
        if (candidate.localIp == a.ip && boardNeedsAddress(candidate.boardIp, a.ip, a.mask))
            ForceCandidateAddress(a, candidate, c, random);
    }

    c = nextGvcpRequestId(c);
    // The second pass shows the boards under their new addresses, and only its answers lead to
    // probes.
    const DiscoveryPassResult second = RunPass(a, c);
    // Every accepted answer is probed, a board's repeated ones included; the
    // first probe to record the board keeps its entry.
    for (const auto& answer : second.accepted)
        if (NoteSecondPassAnswer(a, answer))
            StartProbe(a.ip, a.mac, answer.boardIp, answer.boardMac, std::uint32_t(a.interfaceIndex));

    const std::uint32_t index = std::uint32_t(a.interfaceIndex);
    // A worker waits for the probes of its own interface before it ends, so the results are
    // complete once RunDiscoveryPhase has joined the workers.
    JoinProbes([index](const ProbeJob& job) { return job.interfaceIndex == index; });
    if (second.lastSendFailed)
        m_error.store(true);
}

void PrinterSearch::NoteFirstPassAnswer(AdapterContext& a, const GvcpDiscoveryAnswer& answer)
{
    const std::uint32_t b = answer.boardIp;
    const std::uint64_t m = answer.boardMac;
    // A hand-made entry for the board would send its traffic elsewhere once it
    // moves; removed before the bookkeeping, outside the lock.
    deleteStaticNeighbours(m);

    std::unique_lock<MyLock> guard(m_lock);
    // What the book held for this MAC is out of date, whether from an earlier answer or a static
    // entry. Blanking it frees the old address for other boards.
    for (auto& pair : m_book)
        if (pair.second == m)
            pair = {0, 0};
    const bool isContested = contested(b, m);
    m_book.emplace_back(b, m);
    ++a.answerCount;
    bool owned = false;
    for (auto& candidate : m_candidates) {
        if (candidate.boardMac != m)
            continue;
        // Candidates for this board from every adapter are updated. Address 0 marks a contested
        // one: boardNeedsAddress then sees an empty host part and the board is given a new
        // address.
        candidate.boardIp = isContested ? 0 : b;
        owned = owned || candidate.localIp == a.ip;
    }
    // Repeated answers through one adapter add no second candidate, though each of them raises
    // answerCount.
    if (!owned) {
        EkPrinterRecord candidate = zeroRecord();
        candidate.boardIp = isContested ? 0 : b;
        candidate.localIp = a.ip;
        candidate.boardMac = m;
        candidate.localMac = a.mac;
        // The candidate borrows this field for the adapter's address, from which
        // RemoveDuplicateCandidates finds the adapter again.
        plat::storeNetIpv4(candidate.probeBytesB, a.ip);
        m_candidates.push_back(candidate);
    }
}

void PrinterSearch::ForceCandidateAddress(const AdapterContext& a, const EkPrinterRecord& candidate,
                                          std::uint16_t requestId, std::mt19937& random)
{
    std::uint32_t newIp;
    {
        // Choosing and booking happen under one exclusive lock, so two workers cannot pick the
        // same address for different boards.
        std::unique_lock<MyLock> guard(m_lock);
        newIp = chooseBoardAddress(a.ip, a.mask, candidate.boardMac, candidate.boardIp, m_book,
                                   [&random] { return std::uint32_t(random()) & 0x7FFF; });
        m_book.emplace_back(newIp, candidate.boardMac);
    }
    std::uint8_t request[kForceIpCmdSize];
    const std::size_t size = buildForceIpCmd(request, sizeof request, requestId, candidate.boardMac, newIp, a.mask, 0);
    // The same command, with the same request number, is sent twice. A failed send sets the error
    // flag but does not stop the second try.
    for (int i = 0; i < 2; ++i) {
        if (!sendGvcpBroadcast(a.socket.get(), request, size)) {
            std::printf("send wsaerror %d\n", errno);
            std::fflush(stdout);
            m_error.store(true);
        }
        // The confirmation is read only to take it out of the way.
        if (waitReadable(a.socket.get(), nullptr, milliseconds(kForceAnswerWaitMs)) == WaitResult::Readable) {
            std::uint8_t answer[kAnswerSlotSize];
            std::uint32_t source = 0;
            receiveGvcpDatagram(a.socket.get(), answer, sizeof answer, source);
        }
    }
}

// Whether the answer leads to a probe: the board's address is its own, the
// board stayed with this adapter and lies in its subnet.
bool PrinterSearch::NoteSecondPassAnswer(AdapterContext& a, const GvcpDiscoveryAnswer& answer)
{
    const std::uint32_t b = answer.boardIp;
    const std::uint64_t m = answer.boardMac;
    std::unique_lock<MyLock> guard(m_lock);
    const bool isContested = contested(b, m);
    // A pair already booked by the first pass or by ForceCandidateAddress is not counted again;
    // only a new pairing of address and MAC is.
    if (std::find(m_book.begin(), m_book.end(), std::make_pair(b, m)) == m_book.end()) {
        m_book.emplace_back(b, m);
        ++a.answerCount;
    }
    const bool owned = std::any_of(m_candidates.begin(), m_candidates.end(), [&](const EkPrinterRecord& x) {
        return x.boardMac == m && x.localIp == a.ip;
    });
    return !isContested && owned && (b & a.mask) == (a.ip & a.mask);
}

void PrinterSearch::RemoveDuplicateCandidates()
{
    std::unique_lock<MyLock> guard(m_lock);
    const auto adapterOf = [this](const EkPrinterRecord& c) -> AdapterContext* {
        const auto it = m_adapters.find(plat::loadNetIpv4(c.probeBytesB));
        return it == m_adapters.end() ? nullptr : it->second.get();
    };
    const auto answers = [&](const EkPrinterRecord& c) {
        const AdapterContext* a = adapterOf(c);
        // A candidate whose adapter is not in the table counts as having no answers.
        return a ? a->answerCount : 0;
    };
    std::vector<std::uint64_t> macs;
    for (const auto& c : m_candidates)
        if (std::find(macs.begin(), macs.end(), c.boardMac) == macs.end())
            macs.push_back(c.boardMac);
    // The adapter with the fewest answers keeps the board, and the earlier candidate wins a tie.
    // If A has 3 answers and B has 1, a board seen by both stays with B and A drops to 2, which
    // already counts when the next board is decided.
    for (const std::uint64_t mac : macs) {
        // The size of the list is no valid index and stands for "none chosen yet".
        std::size_t keep = m_candidates.size();
        for (std::size_t i = 0; i < m_candidates.size(); ++i) {
            if (m_candidates[i].boardMac != mac)
                continue;
            if (keep == m_candidates.size() || answers(m_candidates[i]) < answers(m_candidates[keep]))
                keep = i;
        }
        std::vector<EkPrinterRecord> kept;
        for (std::size_t i = 0; i < m_candidates.size(); ++i) {
            if (m_candidates[i].boardMac == mac && i != keep) {
                if (AdapterContext* a = adapterOf(m_candidates[i]))
                    --a->answerCount;
                continue;
            }
            kept.push_back(m_candidates[i]);
        }
        m_candidates = std::move(kept);
    }
}

void PrinterSearch::StartProbe(std::uint32_t adapterIp, std::uint64_t adapterMac, std::uint32_t boardIp,
                               std::uint64_t boardMac, std::uint32_t interfaceIndex)
{
    auto job = std::make_unique<ProbeJob>();
    job->adapterIp = adapterIp;
    job->adapterMac = adapterMac;
    job->boardIp = boardIp;
    job->boardMac = boardMac;
    job->interfaceIndex = interfaceIndex;
    // The job is on the heap, so this pointer stays valid when the owner moves into m_probes, even
    // if the thread is already running by then. If the thread does not start, the job is freed and
    // the board is not probed.
    ProbeJob* raw = job.get();
    if (!startSystemThread(raw->thread, [this, raw] { ProbeBoard(*raw); }))
        return;
    m_probesStarted.fetch_add(1);
    std::unique_lock<MyLock> guard(m_lock);
    m_probes.push_back(std::move(job));
}

void PrinterSearch::JoinProbes(const std::function<bool(const ProbeJob&)>& which)
{
    // Jobs are moved out under the lock and joined after it is released. A probe needs m_lock to
    // store its result, so joining under the lock would deadlock.
    std::vector<std::unique_ptr<ProbeJob>> jobs;
    {
        std::unique_lock<MyLock> guard(m_lock);
        for (auto it = m_probes.begin(); it != m_probes.end();) {
            if (which(**it)) {
                jobs.push_back(std::move(*it));
                it = m_probes.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : jobs)
        if (job->thread.joinable())
            job->thread.join();
}

void PrinterSearch::ProbeBoard(const ProbeJob& job)
{
    std::unique_ptr<CLinkwell2> link(CLinkwell2::Create());
    if (!link)
        return;
    if (!link->Open(job.adapterMac, job.boardMac, job.adapterIp, job.boardIp, job.openLimitMs)) {
        link->ReleaseLocalPort();
        return;
    }
    // Asked while the link is open and kept for later, because a route is recorded only for boards
    // whose data goes over TCP.
    const bool overTcp = link->DataOverTcp();
    std::uint8_t query[kBoardInfoQuerySize];
    const std::size_t size = buildBoardInfoQuery(query, sizeof query);
    // The query goes out twice, so one lost command need not cost the result; the reply to the
    // second is read and dropped further down.
    link->SendCMD(query, int(size), false);
    link->SendCMD(query, int(size), false);

    std::vector<std::uint8_t> reply(kProbeReplyCapacity);
    std::uint8_t flag = 0;
    const int n = link->Receive(reply.data(), int(reply.size()), &flag, int(kProbeReplyLimitMs));
    BoardInfo info;
    // No reply, or one that cannot be parsed, leaves the board out of the results without setting
    // the error flag.
    if (n > 0 && parseBoardInfoReply(reply.data(), std::size_t(n), info) == BoardInfoError::None) {
        std::unique_lock<MyLock> guard(m_lock);
        // Every probe of the board finds the same route; it is set once.
        const bool routeKnown = std::any_of(m_routes.begin(), m_routes.end(), [&](const HostRoute& r) {
            return r.boardIp == job.boardIp && r.adapterIp == job.adapterIp;
        });
        if (overTcp && !routeKnown)
            m_routes.push_back(HostRoute{job.boardIp, job.adapterIp});
        m_results.emplace(job.boardMac, probeResult(job.boardIp, job.adapterIp, job.boardMac, job.adapterMac,
                                                    job.interfaceIndex, info));
    }
    // The answer to the second query.
    link->Receive(reply.data(), int(reply.size()), &flag, 1);
    link->Close();
    link->ReleaseLocalPort();
}

void PrinterSearch::RunBatchCommands()
{
    // Runs after discovery has joined its probes, so the list is complete. Routes() gives a copy,
    // and m_lock is not held while the system's routes are changed.
    for (const auto& r : Routes())
        replaceHostRoute(r.boardIp, r.adapterIp);
}

} // namespace ethwire
