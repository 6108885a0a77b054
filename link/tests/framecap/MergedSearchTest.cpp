// How the search exports merge the raw-socket and packet-capture results.

#include "framecap/PcapSearch.h"

#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace framecap;
using plat::netIpv4;

// strncpy copies at most one byte less than adapterName holds, so the end of a long name rests on
// the last byte zeroRecord() left there.
EkPrinterRecord record(std::uint64_t mac, std::uint32_t ip, const char* adapter)
{
    EkPrinterRecord r = ethwire::zeroRecord();
    r.boardMac = mac;
    r.boardIp = ip;
    r.answered = 1;
    std::strncpy(r.adapterName, adapter, sizeof r.adapterName - 1);
    return r;
}

// Four boards cover the cases of a merge: 0xA was found by both searches, 0xB by the raw one only,
// 0xC by the capture only but with 0xA's group key 7, and 0xD by the capture only at an address
// that already belongs to 0xA.
MergedSearch sample()
{
    MergedSearch s;
    s.rawRan = true;
    ethwire::SearchResult both;
    both.record = record(0xA, plat::netIpv4(196, 12, 0, 10), "");
    both.grouped = 1;
    both.groupKey = 7;
    s.raw[0xA] = both;
    ethwire::SearchResult rawOnly;
    rawOnly.record = record(0xB, plat::netIpv4(196, 12, 0, 11), "");
    s.raw[0xB] = rawOnly;

    // The two records of 0xA differ in the adapter name, empty from the raw search and "adp0" from
    // the capture, which lets the tests tell whose record was kept.
    CaptureResult seenByBoth;
    seenByBoth.record = record(0xA, plat::netIpv4(196, 12, 0, 10), "adp0");
    seenByBoth.grouped = 1;
    seenByBoth.groupKey = 7;
    s.capture[0xA] = seenByBoth;
    CaptureResult captureOnly;
    captureOnly.record = record(0xC, plat::netIpv4(196, 12, 7, 20), "adp0");
    captureOnly.grouped = 1;
    captureOnly.groupKey = 7;
    s.capture[0xC] = captureOnly;
    // Another MAC at an address the raw-socket search already gave a board.
    CaptureResult sameAddress;
    sameAddress.record = record(0xD, plat::netIpv4(196, 12, 0, 10), "adp1");
    sameAddress.grouped = 1;
    sameAddress.groupKind = 1;
    sameAddress.groupKey = 9;
    s.capture[0xD] = sameAddress;
    return s;
}

TEST(MergedSearch, ListsRawRecordsFirstAndEachBoardOnce)
{
    EkPrinterRecord* list = mergedRecordList(sample());
    std::vector<std::pair<std::uint64_t, std::string>> seen;
    for (EkPrinterRecord* r = list; r != nullptr; r = r->next)
        seen.emplace_back(r->boardMac, r->adapterName);
    // The names were copied into std::string above, so the comparison no longer needs the list
    // once it is released.
    ethwire::releaseRecordList(list);
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {
        {0xA, ""}, {0xB, ""}, {0xC, "adp0"}, {0xD, "adp1"}};
    EXPECT_EQ(seen, expected);
}

TEST(MergedSearch, GroupsLeaveOutCaptureBoardsAtAnAddressTheRawSearchFound)
{
    EkPrinterGroup* groups = mergedGroupList(sample());
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->next, nullptr) << "the kind-1 group of board 0xD is not made";
    EXPECT_EQ(groups->key, 7u);
    // An assertion, not an expectation: the lines below follow records->next, which needs two
    // entries.
    ASSERT_EQ(groups->count, 2);
    EXPECT_EQ(groups->records->boardMac, 0xAu);
    EXPECT_STREQ(groups->records->adapterName, "");
    EXPECT_EQ(groups->records->next->boardMac, 0xCu);
    ethwire::releaseGroupList(groups);
}

TEST(MergedSearch, NothingFoundIsNull)
{
    EXPECT_EQ(mergedRecordList(MergedSearch()), nullptr);
    EXPECT_EQ(mergedGroupList(MergedSearch()), nullptr);
}

} // namespace
