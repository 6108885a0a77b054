/*
 * Finds printers by sending a request frame on every capture device and gathering the answers, and
 * merges them with those of a raw-socket search. PcapSearchPrinters starts one worker per device;
 * the workers share m_searchMs, set before they start, and m_results, guarded by m_resultLock.
 * searchBoth runs that search on the calling thread and the raw one on a second thread, and the
 * list builders then drop capture results the raw search already has. The exports go through
 * searchedList, which holds the library's search lock from the search until the list is built.
 * TestAdapter stands apart and measures sending on one device.
 */
#include "framecap/PcapSearch.h"

#include "framecap/CLinkwell.h"
#include "framecap/CaptureHandle.h"
#include "framecap/FrameReceiver.h"

#include "ethwire/LinkSockets.h"
#include "ethwire/LinkThreads.h"
#include "ethwire/MyTimer.h"
#include "ethwire/SearchResults.h"
#include "platform/MessageBox.h"
#include "platform/PacketCapture.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace framecap {

using namespace ethwire;

namespace {

// The clock stamp of a search request counts milliseconds since the library
// was loaded, as the C runtime's clock() does on the system this came from.
const std::uint32_t g_loadTick = MyTimer::Now();

// Only the low 16 bits are kept, so the stamp wraps about every 65.5 seconds: 70000 ms after
// loading gives 4464.
std::uint16_t clockStamp()
{
    return std::uint16_t(MyTimer::Now() - g_loadTick);
}

// Closes before opening, so the old handle is gone even on failure. The handle is then null, and a
// caller that gives up has nothing left to close.
bool reopen(CaptureHandle& handle, const char* device)
{
    CloseCaptureHandle(handle);
    handle = OpenCaptureHandle(device, kCaptureTimeoutMs, false, 0);
    return handle != nullptr;
}

} // namespace

PcapSearch& PcapSearch::Library()
{
    static PcapSearch search;
    return search;
}

const CaptureResultMap& PcapSearch::PcapSearchPrinters(std::uint16_t, int minimumTimeMs)
{
    // Written before a worker exists; the workers read it without a lock.
    m_searchMs = std::max(minimumTimeMs, kMinimumPcapSearchMs);
    {
        std::lock_guard<MyLock> lock(m_resultLock);
        m_results.clear();
    }
    // The workers hold references to this local list, so each one that started has to be joined
    // before the function leaves.
    const std::vector<CaptureDevice> devices = listCaptureDevices();
    std::vector<std::thread> workers(devices.size());
    // A device whose worker does not start contributes nothing.
    for (std::size_t i = 0; i < devices.size(); ++i)
        startSystemThread(workers[i], [this, &devices, i] { PcapSearchDevice(devices[i]); });
    for (auto& w : workers)
        if (w.joinable())
            w.join();
    std::lock_guard<MyLock> lock(m_resultLock);
    dropUnanswered(m_results);
    return m_results;
}

void PcapSearch::PcapSearchDevice(const CaptureDevice& device)
{
    // The request carries the device's first nonzero address, or the fallback when it has none.
    std::uint32_t hostIp = fallbackSearchIp();
    for (std::uint32_t a : device.addresses) {
        if (a != 0) {
            hostIp = a;
            break;
        }
    }
    std::srand(unsigned(std::time(nullptr)));
    const int r1 = std::rand();
    const int r2 = std::rand();
    // Stands only until a matching adapter reports its real MAC below.
    std::uint64_t sourceMac = fallbackSourceMac(r1, r2);
    int linkSpeed = -1;

    // An adapter belongs to this device when its IPv4 address is among the device's addresses.
    // With several matches the later known MAC and speed replace the earlier ones; a speed nobody
    // knows stays -1.
    for (const HostAdapter& adapter : listIpv4Adapters()) {
        if (adapter.ip == 0
            || std::find(device.addresses.begin(), device.addresses.end(), adapter.ip) == device.addresses.end())
            continue;
        const AdapterFacts facts = adapterFacts(adapter.name);
        if (facts.macKnown)
            sourceMac = facts.mac;
        if (facts.speedKnown)
            linkSpeed = facts.speedMbit;
        // One matching adapter that is not Ethernet ends the worker before anything is opened, so
        // there is nothing to close here.
        if (!facts.ethernet)
            return;
    }

    const char* name = device.name.c_str();
    CaptureHandle sender = OpenCaptureHandle(name, kCaptureTimeoutMs, false, 0);
    if (sender == nullptr)
        return;
    FrameReceiver receiver;
    if (!receiver.Start(name, 0, false, 0)) {
        CloseCaptureHandle(sender);
        return;
    }

    std::uint8_t request[kSearchRequestSize];
    buildSearchRequest(request, sizeof request, sourceMac, hostIp, clockStamp());
    std::vector<std::uint8_t> frame(kRingSlotBytes);
    // The result of this read is ignored: a frame it delivers ahead of the first request is never
    // parsed.
    receiver.Read(FrameReceiver::Reader::Search, frame.data(), frame.size());
    MyTimer total{std::uint32_t(m_searchMs)};
    // The request is repeated each third of the search time, as one frame may get lost. A 400 ms
    // search repeats it after 133 ms.
    MyTimer sinceSend{std::uint32_t(m_searchMs / 3)};
    ::pcap_sendpacket(sender, request, int(sizeof request));
    while (!total.Expired()) {
        // Asked before the read, whose wait could carry a request past the
        // end of the search.
        if (sinceSend.Expired()) {
            ::pcap_sendpacket(sender, request, int(sizeof request));
            sinceSend.Start();
        }
        const int n = receiver.Read(FrameReceiver::Reader::Search, frame.data(), frame.size());
        SearchAnswer answer;
        // Frames that do not parse as a search answer are passed over, and the loop goes on until
        // the total time is up.
        if (n > 0 && parseSearchAnswer(frame.data(), std::size_t(n), answer) == SearchAnswerError::None) {
            const CaptureResult result = captureResultOf(answer, name, linkSpeed, sourceMac);
            std::lock_guard<MyLock> lock(m_resultLock);
            // emplace leaves an existing entry alone, so a board that answers twice, or on two
            // devices, keeps its first result.
            m_results.emplace(result.record.boardMac, result);
        } else if (n < 0) {
            // A failed read may return at once; the pause keeps the loop from spinning until the
            // time is up.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    receiver.Stop();
    CloseCaptureHandle(sender);
}

PrinterSearcher2::~PrinterSearcher2() = default;

const SearchResultMap& PrinterSearcher2::SearchPrinters(std::uint16_t option, int minimumTimeMs)
{
    return PrinterSearch::Library().SearchPrinters(option, minimumTimeMs);
}

MergedSearch searchBoth(std::uint16_t option, int minimumTimeMs, UserMessages& messages,
                        const ThreadStarter& startThread)
{
    // The raw thread writes merged.raw and this thread writes merged.capture, so the two need no
    // lock between them. Neither may be read before the join.
    MergedSearch merged;
    std::thread rawThread;
    merged.rawRan = startThread(rawThread, [&merged, option, minimumTimeMs] {
        // An exception may not leave a thread (it would end the process):
        // a raw search that fails finds nothing.
        try {
            PrinterSearcher2 searcher;
            merged.raw = searcher.SearchPrinters(option, minimumTimeMs);
        } catch (...) {
            merged.raw.clear();
        }
    });
    if (!merged.rawRan)
        messages.add(plat::bilingualMessage("Open thread failed", PLAT_TRANSLATE_NOOP("UserMessage", "线程开启失败"),
                                            plat::MessageKind::Error, /*mainlandOnly=*/true));
    // The raw search writes into `merged`: it is joined before anything
    // leaves, the capture search's exception included.
    try {
        // Copies the map, so a later search that clears m_results does not touch this result.
        merged.capture = PcapSearch::Library().PcapSearchPrinters(option, minimumTimeMs);
    } catch (...) {
        // Destroying a thread that is still joinable would end the process, so the join comes
        // before the rethrow.
        if (rawThread.joinable())
            rawThread.join();
        throw;
    }
    if (rawThread.joinable())
        rawThread.join();
    return merged;
}

EkPrinterRecord* mergedRecordList(const MergedSearch& s)
{
    // Capture records whose MAC the raw search also reported are left out: raw boards A and B with
    // capture boards B and C give A, B, C. The capture records are not tried when appending the
    // raw ones fails.
    RecordListBuilder list;
    std::set<std::uint64_t> rawMacs;
    for (const auto& entry : s.raw)
        rawMacs.insert(entry.second.record.boardMac);
    if (appendRecords(list, s.raw))
        appendRecords(list, s.capture,
                      [&](const CaptureResult& r) { return rawMacs.count(r.record.boardMac) != 0; });
    return list.take();
}

EkPrinterGroup* mergedGroupList(const MergedSearch& s)
{
    // Here the IPv4 address decides: a capture result is left out when a raw result has the same
    // address, even if their MACs differ.
    GroupListBuilder groups;
    std::set<std::uint32_t> rawIps;
    for (const auto& entry : s.raw)
        rawIps.insert(entry.second.record.boardIp);
    if (addGroups(groups, s.raw))
        addGroups(groups, s.capture, [&](const CaptureResult& r) { return rawIps.count(r.record.boardIp) != 0; });
    return groups.take();
}

namespace {

// Searches under the search lock and makes a list of the results with
// `make`; the messages of the search are shown once the lock is released,
// also when the search throws.
template <class List>
List* searchedList(std::uint16_t option, int minimumTimeMs, const ThreadStarter& startThread,
                   List* (*make)(const MergedSearch&), void (*release)(List*))
{
    UserMessages messages;
    // Owns the list until the return, so it is released if showing the messages throws.
    std::unique_ptr<List, void (*)(List*)> list(nullptr, release);
    try {
        std::lock_guard<std::mutex> guard(PrinterSearch::LibraryLock());
        // The guard ends with this block, on an exception too, so both calls of show() run without
        // the lock.
        list.reset(make(searchBoth(option, minimumTimeMs, messages, startThread)));
    } catch (...) {
        messages.show();
        throw;
    }
    messages.show();
    return list.release();
}

} // namespace

EkPrinterRecord* searchRecordList(std::uint16_t option, int minimumTimeMs, const ThreadStarter& startThread)
{
    return searchedList(option, minimumTimeMs, startThread, &mergedRecordList, &releaseRecordList);
}

EkPrinterGroup* searchGroupList(std::uint16_t option, int minimumTimeMs, const ThreadStarter& startThread)
{
    return searchedList(option, minimumTimeMs, startThread, &mergedGroupList, &releaseGroupList);
}

// Each run sends one small frame first and then the whole queue. With five repetitions of which
// two fall short the result is 2; zero or fewer repetitions give 0 once the device is open and the
// queue allocated.
int TestAdapter(const char* device, int repetitions)
{
    CaptureHandle handle = OpenCaptureHandle(device, kCaptureTimeoutMs, false, 0);
    if (handle == nullptr)
        return -1;
    const std::uint32_t mtu = CLinkwell::CurrentMtu();
    std::unique_ptr<plat::PacketSendQueue> queue(new (std::nothrow) plat::PacketSendQueue(queueSizeForMtu(mtu)));
    // The nothrow new gives null when the object itself cannot be allocated; valid() is asked as
    // well before the queue is used.
    if (!queue || !queue->valid()) {
        CloseCaptureHandle(handle);
        return -1;
    }
    const std::vector<std::uint8_t> frame(frameSizeForMtu(mtu), 0);
    plat::CapturePacketHeader header;
    header.capturedLength = header.length = std::uint32_t(frame.size());
    for (int i = 0; i < kQueueFrames; ++i) {
        // Every queued frame has the same zero bytes; only the time stamp moves on from one to the
        // next.
        queue->queue(header, frame.data());
        header.microseconds += kTestAdapterMicrosPerFrame;
        if (header.microseconds > 1000000u) {
            header.microseconds -= 1000000u;
            ++header.seconds;
        }
    }
    const std::uint8_t zero[60] = {};
    int shortRuns = 0;
    for (int r = 0; r < repetitions; ++r) {
        // A failed single send costs one reopening and is not counted as a short run. Only a
        // failed reopening ends the test.
        if (::pcap_sendpacket(handle, zero, int(sizeof zero)) != 0 && !reopen(handle, device))
            return -1;
        // Fewer bytes sent than the queue holds makes the run short. The device is reopened, and
        // the same queue serves the next run.
        if (queue->transmit(handle, false) < queue->length()) {
            ++shortRuns;
            if (!reopen(handle, device))
                return -1;
        }
    }
    CloseCaptureHandle(handle);
    return shortRuns;
}

} // namespace framecap
