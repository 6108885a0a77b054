#pragma once

// framecap's printer search: below the IP stack on every capture device (an
// ARP request with a search trailer, answered by the boards with their board
// information), and beside it on its own thread framecap's own copy of the
// raw-socket search. The two result sets are merged by the exports.

#include "framecap/CaptureAdapters.h"
#include "framecap/CaptureFrames.h"

#include "ethwire/LinkMessages.h"
#include "ethwire/LinkThreads.h"
#include "ethwire/MyLock.h"
#include "ethwire/PrinterSearch.h"

#include <cstdint>
#include <map>

namespace framecap {

// Keyed by board MAC; the first answer for a MAC stays.
using CaptureResultMap = std::map<std::uint64_t, CaptureResult>;

class PcapSearch {
public:
    // The library's own search state.
    static PcapSearch& Library();

    // Searches every capture device for max(minimumTimeMs, 400) ms; the map
    // stays valid until the next search. The option has no effect.
    const CaptureResultMap& PcapSearchPrinters(std::uint16_t option, int minimumTimeMs);
    // The worker of one device.
    void PcapSearchDevice(const CaptureDevice& device);

    int SearchTimeMs() const { return m_searchMs; }

private:
    int m_searchMs = kMinimumPcapSearchMs;
    MyLock m_resultLock;
    CaptureResultMap m_results;
};

// Runs framecap's copy of the raw-socket search for the search thread.
class PrinterSearcher2 {
public:
    virtual ~PrinterSearcher2();
    const ethwire::SearchResultMap& SearchPrinters(std::uint16_t option, int minimumTimeMs);
};

// Both searches at once, as the search exports run them. What the operator
// is to be told (the raw-socket search thread did not start) goes into
// `messages`, for the caller to show once it holds the search lock no more.
// `startThread` starts that thread; a test makes it fail.
struct MergedSearch {
    ethwire::SearchResultMap raw;
    bool rawRan = false; // false: the raw-socket search thread could not start
    CaptureResultMap capture;
};
MergedSearch searchBoth(std::uint16_t option, int minimumTimeMs, ethwire::UserMessages& messages,
                        const ethwire::ThreadStarter& startThread = ethwire::startSystemThread);

// Record lists of a merged search: the raw-socket records first, then the
// packet-capture records of boards the raw-socket search did not find (by
// MAC; for groups by board IPv4).
EkPrinterRecord* mergedRecordList(const MergedSearch& s);
EkPrinterGroup* mergedGroupList(const MergedSearch& s);

// The search exports: both searches under the library's search lock
// (PrinterSearch::LibraryLock()) and the merged list of their results; the
// messages of the search are shown after the lock is released, before the
// list is returned.
EkPrinterRecord* searchRecordList(std::uint16_t option, int minimumTimeMs,
                                  const ethwire::ThreadStarter& startThread = ethwire::startSystemThread);
EkPrinterGroup* searchGroupList(std::uint16_t option, int minimumTimeMs,
                                const ethwire::ThreadStarter& startThread = ethwire::startSystemThread);

// Throughput of a capture device: `repetitions` transmissions of a full send
// queue of zero frames. The number of short transmissions, or -1 when the
// device cannot be opened or the queue not allocated.
int TestAdapter(const char* device, int repetitions);

} // namespace framecap
