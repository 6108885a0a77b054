// The printer search against simulated boards in private labs of network
// namespaces. The search runs on a thread inside the lab's host namespace, so
// every address, neighbour and route it changes is the lab's.
//
// The search listens for answers only for its own short windows; a board
// simulator that the machine starves answers too late and is missed. So every
// board is seen answering before the search starts, the searches that are not
// about timing get a longer minimum time, and these tests hold the CPU lock
// of ctest (netlab_cpu) against other hungry labs.

#include "ethwire/BoardInfoProbe.h"
#include "platform/ByteOrder.h"
#include "ethwire/DirectLinkSetup.h"
#include "ethwire/GvcpDiscovery.h"
#include "ethwire/HostNetwork.h"
#include "ethwire/MyTimer.h"
#include "ethwire/PrinterSearch.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace {

using namespace ethwire;
using testkit::AdapterPlan;

// Passes of 1000 ms leave a loaded machine's simulators time to answer.
constexpr int kSearchMs = 2000;
constexpr std::uint32_t kReadyLimitMs = 10000;
constexpr std::uint16_t kTestServicePort = 7002;

class PrinterSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "raw sockets and network namespaces need root: " << why;
        plat::setMessageBoxSink([](const std::string& title, const std::string& text, plat::MessageIcon) {
            ADD_FAILURE() << "message box " << title << ": " << text;
        });
    }

    void TearDown() override
    {
        leaveLab();
        plat::setMessageBoxSink({});
    }

    void leaveLab()
    {
        for (auto& b : m_boards)
            b->stop();
        m_boards.clear();
        m_models.clear();
        m_quiet.clear();
        m_hostScope.reset();
        m_lan = testkit::BoardLan();
    }

    void build(const testkit::BoardLanPlan& plan)
    {
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
    }

    // Board i with its own board information.
    testkit::BoardSim& startBoard(std::size_t i, std::uint8_t probeValue, std::uint8_t marker = 0,
                                  std::uint64_t key = 0, bool answerGvcp = true, std::uint8_t caps = 0)
    {
        auto model = std::make_shared<testkit::EchoBoardModel>();
        BoardInfo info;
        info.probeValue = probeValue;
        info.bytesA[0] = probeValue;
        info.bytesB[3] = std::uint8_t(i);
        info.groupMarker = marker;
        info.groupKey = key;
        model->setBoardInfo(info);
        m_models.push_back(model);
        testkit::BoardConfig config;
        config.netns = m_lan.boards[i].netns;
        config.model = model;
        config.capabilities = caps;
        config.testServicePort = kTestServicePort;
        m_boards.push_back(std::make_unique<testkit::BoardSim>(config));
        EXPECT_TRUE(m_boards.back()->start()) << m_boards.back()->error();
        if (!answerGvcp) {
            testkit::SimFaults faults;
            faults.answerGvcp = false;
            m_boards.back()->setFaults(faults);
            m_quiet.push_back(i);
        }
        return *m_boards.back();
    }

    // A lab with one board, answering.
    testkit::BoardSim& oneBoardLab(std::vector<AdapterPlan> hostAdapters, const AdapterPlan& boardPlan,
                                   std::uint8_t probeValue, std::uint8_t caps = 0)
    {
        testkit::BoardLanPlan plan;
        plan.hostAdapters = std::move(hostAdapters);
        plan.boards = {boardPlan};
        build(plan);
        testkit::BoardSim& board = startBoard(0, probeValue, 0, 0, true, caps);
        waitUntilBoardsAnswer();
        return board;
    }

    // Waits until a discovery from the host lists every board that answers
    // GVCP, then forgets what the boards took in, so that each test reads only
    // what its search sent.
    void waitUntilBoardsAnswer()
    {
        std::vector<std::uint64_t> expected;
        for (std::size_t i = 0; i < m_boards.size(); ++i)
            if (std::find(m_quiet.begin(), m_quiet.end(), i) == m_quiet.end())
                expected.push_back(m_boards[i]->mac());
        std::sort(expected.begin(), expected.end());
        MyTimer limit(kReadyLimitMs);
        std::vector<std::uint64_t> seen;
        while (seen != expected && !limit.Expired()) {
            seen.clear();
            EkPrinterRecord* list = DiscoverBoards();
            for (EkPrinterRecord* r = list; r != nullptr; r = r->next)
                seen.push_back(r->boardMac);
            releaseRecordList(list);
            std::sort(seen.begin(), seen.end());
        }
        ASSERT_EQ(seen, expected) << "the simulated boards did not answer within " << kReadyLimitMs << " ms";
        for (auto& b : m_boards)
            b->clearRecord();
    }

    // Commands that were board-information queries, in arrival order.
    static std::vector<testkit::SimMessage> queriesOf(const testkit::SimRecord& rec)
    {
        std::vector<testkit::SimMessage> queries;
        for (const auto& m : rec.messages)
            if (!m.swath && isBoardInfoQuery(m.bytes.data(), m.bytes.size()))
                queries.push_back(m);
        return queries;
    }

    const SearchResult* resultFor(const SearchResultMap& results, std::uint64_t mac)
    {
        const auto it = results.find(mac);
        return it == results.end() ? nullptr : &it->second;
    }

    static std::uint32_t mask24() { return plat::netIpv4(255, 255, 255, 0); }

    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::vector<std::shared_ptr<testkit::EchoBoardModel>> m_models;
    std::vector<std::unique_ptr<testkit::BoardSim>> m_boards;
    std::vector<std::size_t> m_quiet; // boards that do not answer GVCP
};

TEST_F(PrinterSearchTest, FindsOneBoardProvesItByTheProbeAndLeavesTheLinkClosed)
{
    testkit::BoardSim& board = oneBoardLab({AdapterPlan{"196.12.0.130/24"}}, AdapterPlan{"196.12.0.10/24"}, 17);

    PrinterSearch search;
    MyTimer took(0);
    const SearchResultMap& results = search.SearchPrinters(0, 300);
    // Two discovery passes of at least 400 ms each.
    EXPECT_GE(took.Elapsed(), 800u);
    ASSERT_EQ(results.size(), 1u);
    const SearchResult* r = resultFor(results, board.mac());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->record.boardIp, m_lan.boards[0].ip);
    EXPECT_EQ(r->record.localIp, m_lan.host[0].ip);
    EXPECT_EQ(r->record.boardMac, m_lan.boards[0].mac);
    EXPECT_EQ(r->record.localMac, m_lan.host[0].mac);
    EXPECT_EQ(r->record.answered, 1);
    EXPECT_EQ(r->record.probeValue, 17u);
    EXPECT_EQ(r->record.probeBytesA[0], 17);
    EXPECT_EQ(r->record.next, nullptr);
    EXPECT_EQ(r->grouped, 0);
    EXPECT_EQ(r->interfaceIndex, std::uint32_t(interfaceOfAddress(m_lan.host[0].ip)));
    EXPECT_EQ(search.DiscoveryRuns(), 1);
    EXPECT_FALSE(search.SweepRan());
    EXPECT_TRUE(search.Routes().empty());

    const auto rec = board.snapshot();
    EXPECT_TRUE(rec.violations.empty()) << rec.violations.front();
    // Each probe sent the query twice as a command over its link and closed
    // the link again; nobody moved the board.
    const int probes = search.ProbesStarted();
    EXPECT_GE(probes, 1);
    EXPECT_EQ(queriesOf(rec).size(), std::size_t(2 * probes));
    EXPECT_FALSE(std::any_of(rec.gvcp.begin(), rec.gvcp.end(), [](const testkit::SimGvcpRequest& g) {
        return g.command.command == GvcpCommand::ForceIpCmd;
    }));
    EXPECT_EQ(rec.counters.closes, std::uint64_t(probes));
    EXPECT_TRUE(board.waitUntil([](const testkit::SimRecord& x) { return x.connections.empty(); }, 2000));
}

// The board answers every request of the second pass, and every copy of an
// answer the wire duplicates: each accepted answer gets its own probe, and
// the board is still listed once.
TEST_F(PrinterSearchTest, EveryAcceptedAnswerOfTheSecondPassIsProbed)
{
    testkit::BoardSim& board = oneBoardLab({AdapterPlan{"196.12.0.130/24"}}, AdapterPlan{"196.12.0.10/24"}, 6);
    testkit::SimFaults faults;
    faults.gvcpAnswerCopies = 2;
    board.setFaults(faults);

    PrinterSearch search;
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->second.record.probeValue, 6u);

    const auto rec = board.snapshot();
    // The second pass is the last run of discovery requests, all with one id.
    ASSERT_FALSE(rec.gvcp.empty());
    const std::uint16_t secondPass = rec.gvcp.back().command.requestId;
    const auto secondPassRequests = std::count_if(rec.gvcp.begin(), rec.gvcp.end(), [&](const testkit::SimGvcpRequest& g) {
        return g.command.command == GvcpCommand::DiscoveryCmd && g.command.requestId == secondPass;
    });
    const int probes = search.ProbesStarted();
    EXPECT_GE(probes, 2) << "one probe for a board that answered twice";
    EXPECT_LE(probes, 2 * secondPassRequests);
    EXPECT_EQ(queriesOf(rec).size(), std::size_t(2 * probes));
    EXPECT_EQ(rec.counters.closes, std::uint64_t(probes));
}

TEST_F(PrinterSearchTest, MovesABoardOutsideItsAdaptersSubnetToTwentyFiveAndProbesItThere)
{
    testkit::BoardSim& board = oneBoardLab({AdapterPlan{"196.12.0.130/24"}}, AdapterPlan{"10.0.0.5/24"}, 3);

    PrinterSearch search;
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    ASSERT_EQ(results.size(), 1u);
    const SearchResult* r = resultFor(results, board.mac());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->record.boardIp, plat::netIpv4(196, 12, 0, 25));
    EXPECT_EQ(board.ip(), plat::netIpv4(196, 12, 0, 25));
    EXPECT_EQ(board.snapshot().mask, mask24());
    EXPECT_FALSE(search.SweepRan());
    const auto book = search.Book();
    EXPECT_NE(std::find(book.begin(), book.end(), std::make_pair(plat::netIpv4(196, 12, 0, 25), board.mac())), book.end());
}

// Both boards claim one address: each answer examined while the book holds
// it for the other makes that board contested, so both are moved apart.
TEST_F(PrinterSearchTest, TwoBoardsOnOneAdapterAreEachFoundOnceEvenWithOneAddressBetweenThem)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {AdapterPlan{"196.12.0.10/24"}, AdapterPlan{"196.12.0.10/24"}};
    build(plan);
    testkit::BoardSim& b0 = startBoard(0, 1);
    testkit::BoardSim& b1 = startBoard(1, 2);
    waitUntilBoardsAnswer();

    PrinterSearch search;
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    ASSERT_EQ(results.size(), 2u);
    const SearchResult* r0 = resultFor(results, b0.mac());
    const SearchResult* r1 = resultFor(results, b1.mac());
    ASSERT_TRUE(r0 && r1);
    EXPECT_EQ(r0->record.probeValue, 1u);
    EXPECT_EQ(r1->record.probeValue, 2u);
    EXPECT_NE(r0->record.boardIp, r1->record.boardIp);
    EXPECT_EQ(r0->record.boardIp, b0.ip());
    EXPECT_EQ(r1->record.boardIp, b1.ip());
    for (const auto* r : {r0, r1}) {
        EXPECT_FALSE(boardNeedsAddress(r->record.boardIp, m_lan.host[0].ip, mask24()));
        EXPECT_EQ(r->record.localIp, m_lan.host[0].ip);
    }
}

TEST_F(PrinterSearchTest, TwoAdaptersEachKeepTheirOwnBoard)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24", 0}, AdapterPlan{"196.12.1.130/24", 1}};
    plan.boards = {AdapterPlan{"196.12.0.10/24", 0}, AdapterPlan{"10.1.1.7/24", 1}};
    build(plan);
    testkit::BoardSim& b0 = startBoard(0, 10);
    testkit::BoardSim& b1 = startBoard(1, 11);
    waitUntilBoardsAnswer();

    PrinterSearch search;
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    ASSERT_EQ(results.size(), 2u);
    const SearchResult* r0 = resultFor(results, b0.mac());
    const SearchResult* r1 = resultFor(results, b1.mac());
    ASSERT_TRUE(r0 && r1);
    EXPECT_EQ(r0->record.localIp, m_lan.host[0].ip);
    EXPECT_EQ(r0->record.boardIp, plat::netIpv4(196, 12, 0, 10));
    EXPECT_EQ(r1->record.localIp, m_lan.host[1].ip);
    EXPECT_EQ(r1->record.localMac, m_lan.host[1].mac);
    EXPECT_EQ(r1->record.boardIp, plat::netIpv4(196, 12, 1, 25));
    EXPECT_EQ(b1.ip(), plat::netIpv4(196, 12, 1, 25));
    EXPECT_NE(r0->interfaceIndex, r1->interfaceIndex);
}

// One board on a segment that two adapters share: it is kept by one adapter
// only, moved into that adapter's subnet when it lies outside, and probed
// through that adapter alone.
TEST_F(PrinterSearchTest, ABoardSeenThroughTwoAdaptersIsListedOnceWithTheAdapterThatKeptIt)
{
    testkit::BoardSim& board = oneBoardLab({AdapterPlan{"196.12.0.130/24", 0}, AdapterPlan{"192.168.7.130/24", 0}},
                                           AdapterPlan{"196.12.0.10/24", 0}, 5);

    PrinterSearch search;
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    ASSERT_EQ(results.size(), 1u);
    const SearchResult& r = results.begin()->second;
    EXPECT_TRUE(r.record.localIp == m_lan.host[0].ip || r.record.localIp == m_lan.host[1].ip);
    EXPECT_FALSE(boardNeedsAddress(r.record.boardIp, r.record.localIp, mask24()));
    EXPECT_EQ(r.record.boardIp, board.ip());
    const auto queries = queriesOf(board.snapshot());
    EXPECT_EQ(queries.size(), std::size_t(2 * search.ProbesStarted()));
    for (const auto& q : queries)
        EXPECT_EQ(q.hostIp, r.record.localIp) << "probed through more than one adapter";
}

TEST_F(PrinterSearchTest, ABoardSendingDataOverTcpGetsAHostRouteThroughItsAdapter)
{
    oneBoardLab({AdapterPlan{"196.12.0.130/24"}}, AdapterPlan{"196.12.0.10/24"}, 1, kCapDataOverTcp);

    PrinterSearch search;
    ASSERT_EQ(search.SearchPrinters(0, kSearchMs).size(), 1u);
    const auto routes = search.Routes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].boardIp, m_lan.boards[0].ip);
    EXPECT_EQ(routes[0].adapterIp, m_lan.host[0].ip);
    // A second route to the same board replaces the first rather than failing.
    EXPECT_TRUE(replaceHostRoute(m_lan.boards[0].ip, m_lan.host[0].ip));
}

// Every address the host held in the board range goes for good: the board
// range is the boards'. An adapter that held nothing else is left without an
// address (and the search reaches nothing through it); a host-range address
// behind a board-range one, which the kernel takes away with it, is put back.
// A board the search found answers at the address it was found at.
struct FreedAddressCase {
    const char* name;
    std::vector<AdapterPlan> hostAdapters;
    const char* secondOnAdp0; // added to adp0 after the plan's address; null: none
    AdapterPlan board;
    bool boardAnswersProbe;
    bool found;
    bool sweepRuns;
    std::vector<std::string> hostAddressesAfter; // every non-loopback address of the host
};

void PrintTo(const FreedAddressCase& c, std::ostream* os)
{
    *os << c.name;
}

class PrinterSearchFreedAddressTest : public PrinterSearchTest,
                                      public ::testing::WithParamInterface<FreedAddressCase> {};

TEST_P(PrinterSearchFreedAddressTest, BoardRangeAddressesGoAndEverythingElseStays)
{
    const FreedAddressCase& c = GetParam();
    testkit::BoardLanPlan plan;
    plan.hostAdapters = c.hostAdapters;
    plan.boards = {c.board};
    build(plan);
    if (c.secondOnAdp0) {
        ASSERT_EQ(m_lan.lab->run(m_lan.hostNs, {"ip", "addr", "add", c.secondOnAdp0, "dev", m_lan.host[0].ifname}),
                  0);
    }
    testkit::BoardSim& board = startBoard(0, 4);
    if (!c.boardAnswersProbe)
        m_models.back()->setBoardInfo(std::nullopt);
    waitUntilBoardsAnswer();

    PrinterSearch search;
    search.SetArpWindow(std::chrono::milliseconds(300));
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    EXPECT_EQ(search.SweepRan(), c.sweepRuns);
    if (c.found) {
        ASSERT_EQ(results.size(), 1u);
        const EkPrinterRecord& r = results.begin()->second.record;
        EXPECT_EQ(r.boardMac, board.mac());
        EXPECT_TRUE(ProbeBoardTcp(0, r.boardIp, 0, r.localIp, kTestServicePort))
            << "the board does not answer at " << testkit::ipv4Text(r.boardIp);
    } else {
        EXPECT_TRUE(results.empty());
    }

    std::vector<std::string> after;
    for (const auto& e : allInterfaceAddresses()) {
        if (lastOctet(e.address.ip) == 1 && (e.address.ip & plat::netIpv4(255, 0, 0, 0)) == plat::netIpv4(127, 0, 0, 0))
            continue;
        EXPECT_TRUE(e.address.permanent) << testkit::ipv4Text(e.address.ip);
        after.push_back(testkit::ipv4Text(e.address.ip) + "/" + std::to_string(e.address.prefixLength));
    }
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.hostAddressesAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterSearchFreedAddressTest,
    ::testing::Values(
        // Nothing is left to reach the board through, whether or not it would
        // answer; adp1 has no address at all and stays so.
        FreedAddressCase{"OnlyABoardAddressAndTheBoardWouldAnswer",
                         {AdapterPlan{"196.12.0.100/24"}, AdapterPlan{""}},
                         nullptr,
                         AdapterPlan{"196.12.0.10/24"},
                         true,
                         false,
                         true,
                         {}},
        FreedAddressCase{"OnlyABoardAddressAndNoBoardAnswers",
                         {AdapterPlan{"196.12.0.100/24"}, AdapterPlan{""}},
                         nullptr,
                         AdapterPlan{"196.12.0.10/24"},
                         false,
                         false,
                         true,
                         {}},
        FreedAddressCase{"AHostAddressBehindTheBoardAddressStays",
                         {AdapterPlan{"196.12.0.100/24"}},
                         "196.12.0.150/24",
                         AdapterPlan{"196.12.0.10/24"},
                         true,
                         true,
                         false,
                         {"196.12.0.150/24"}},
        FreedAddressCase{"ABoardFoundThroughAnotherAdapter",
                         {AdapterPlan{"196.12.0.100/24", 1}, AdapterPlan{"192.168.5.130/24", 0}},
                         nullptr,
                         AdapterPlan{"192.168.5.10/24", 0},
                         true,
                         true,
                         false,
                         {"192.168.5.130/24"}}),
    [](const ::testing::TestParamInfo<FreedAddressCase>& info) { return std::string(info.param.name); });

// The lab as tests and the lab script build it by default: its host address
// must survive the search, which gives up every host address of the boards'
// range, and lead to the board.
TEST_F(PrinterSearchTest, TheDefaultLabsHostKeepsItsAddressAndFindsItsBoard)
{
    build(testkit::BoardLanPlan());
    if (HasFatalFailure())
        return;
    testkit::BoardSim& board = startBoard(0, 5);
    waitUntilBoardsAnswer();
    const int ifindex = interfaceOfAddress(m_lan.host[0].ip);
    ASSERT_NE(ifindex, 0);

    PrinterSearch search;
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    EXPECT_TRUE(adapterShowsAddress(ifindex, m_lan.host[0].ip))
        << "the search gave up the default host address " << m_lan.host[0].ipText();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->second.record.boardMac, board.mac());
    EXPECT_EQ(results.begin()->second.record.localIp, m_lan.host[0].ip);
}

// Every adapter the search leaves out is named in the log with the reason;
// an address of the boards' range it gives up is named too.
TEST_F(PrinterSearchTest, AdaptersLeftOutAreLoggedWithTheirReasons)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24", 0}, AdapterPlan{"196.12.0.100/24", 1}, AdapterPlan{"", 2},
                         AdapterPlan{"192.168.9.130/24", 3}, AdapterPlan{"196.12.0.130/24", 4}};
    plan.boards = {AdapterPlan{"196.12.0.10/24", 0}};
    build(plan);
    if (HasFatalFailure())
        return;
    startBoard(0, 7);
    waitUntilBoardsAnswer();
    ASSERT_EQ(m_lan.lab->run(m_lan.hostNs, {"ip", "link", "set", m_lan.host[3].ifname, "down"}), 0);

    PrinterSearch search;
    search.SetArpWindow(std::chrono::milliseconds(300));
    ::testing::internal::CaptureStdout();
    search.SearchPrinters(0, kSearchMs);
    const std::string log = ::testing::internal::GetCapturedStdout();

    const std::string& a0 = m_lan.host[0].ifname;
    const std::string& a1 = m_lan.host[1].ifname;
    const std::string& a2 = m_lan.host[2].ifname;
    const std::string& a3 = m_lan.host[3].ifname;
    const std::string& a4 = m_lan.host[4].ifname;
    const std::string expected[] = {
        "printer search gives up the host address 196.12.0.100/24 of adapter " + a1 + ": it lies in the boards' range",
        "printer search skips adapter " + a1 + ": no IPv4 address\n",
        "printer search skips adapter " + a2 + ": no IPv4 address\n",
        "printer search skips adapter " + a3 + ": adapter is down\n",
        "printer search skips adapter " + a4 + ": address 196.12.0.130 already taken by adapter " + a0 + "\n",
    };
    for (const std::string& line : expected)
        EXPECT_NE(log.find(line), std::string::npos) << "missing: " << line << "\nlog:\n" << log;
    EXPECT_EQ(log.find("skips adapter " + a0 + ":"), std::string::npos) << log;
}

// The board is moved to 196.12.0.25 because another adapter's address there
// is given up: the host must not take that address back, or it would route
// the board's address to itself and cut the board off.
TEST_F(PrinterSearchTest, ABoardMovedOntoAnAddressAnAdapterGaveUpStaysReachableThere)
{
    testkit::BoardSim& board = oneBoardLab({AdapterPlan{"196.12.0.130/24", 0}, AdapterPlan{"196.12.0.25/24", 1}},
                                           AdapterPlan{"10.0.0.5/24", 0}, 9);
    const int adp1 = interfaceOfAddress(m_lan.host[1].ip);
    ASSERT_NE(adp1, 0);

    PrinterSearch search;
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    const std::uint32_t moved = plat::netIpv4(196, 12, 0, 25);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->second.record.boardIp, moved);
    EXPECT_EQ(board.ip(), moved);
    EXPECT_FALSE(search.SweepRan());

    EXPECT_FALSE(adapterShowsAddress(adp1, moved));
    EXPECT_TRUE(interfaceAddresses(adp1).empty());
    const auto before = board.snapshot().counters.testAnswers;
    EXPECT_TRUE(ProbeBoardTcp(0, moved, 0, m_lan.host[0].ip, kTestServicePort));
    EXPECT_TRUE(board.waitUntil([&](const testkit::SimRecord& x) { return x.counters.testAnswers > before; }, 5000))
        << "the test request did not reach the board";
}

// An adapter that is down still takes part: the system does not drop it from
// the search, and its broadcasts, which cannot leave, count as failed
// sendings that repeat the discovery phase. The board behind the other
// adapter is found all the same.
// An interface set down is a disabled adapter, which the host's adapter list
// does not hold: it takes no part, so its failing sends cannot make every
// search repeat its discovery.
TEST_F(PrinterSearchTest, AnAdapterThatIsDownTakesNoPart)
{
    testkit::BoardSim& board = oneBoardLab({AdapterPlan{"196.12.0.130/24", 0}, AdapterPlan{"192.168.9.130/24", 1}},
                                           AdapterPlan{"196.12.0.10/24", 0}, 2);
    ASSERT_EQ(m_lan.lab->run(m_lan.hostNs, {"ip", "link", "set", m_lan.host[1].ifname, "down"}), 0);

    PrinterSearch search;
    const SearchResultMap& results = search.SearchPrinters(0, kSearchMs);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->second.record.boardMac, board.mac());
    EXPECT_EQ(search.DiscoveryRuns(), 1);
    const auto book = search.Book();
    EXPECT_EQ(std::find(book.begin(), book.end(), std::make_pair(m_lan.host[1].ip, std::uint64_t(0))), book.end())
        << "the adapter that is down took part";
}

// Without GVCP answers the search sweeps the factory network by ARP: the
// adapter that sees the board gets the first host-range address and keeps it
// when the board answers the probe, and gets its own address back otherwise.
TEST_F(PrinterSearchTest, AddressSweepSetsAHostAddressAndRestoresAnAdapterThatLedNowhere)
{
    for (const bool boardAnswers : {true, false}) {
        SCOPED_TRACE(boardAnswers ? "board answers the probe" : "board stays quiet");
        leaveLab();
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {AdapterPlan{"192.168.1.10/24"}};
        plan.boards = {AdapterPlan{"196.12.0.5/24"}};
        build(plan);
        testkit::BoardSim& board = startBoard(0, 8, 0, 0, /*answerGvcp=*/false);
        if (!boardAnswers)
            m_models.back()->setBoardInfo(std::nullopt);
        const int ifindex = interfaceOfAddress(m_lan.host[0].ip);
        ASSERT_NE(ifindex, 0);

        PrinterSearch search;
        search.SetArpWindow(std::chrono::milliseconds(300));
        const SearchResultMap& results = search.SearchPrinters(0, 800);
        EXPECT_TRUE(search.SweepRan());
        const auto addresses = interfaceAddresses(ifindex);
        ASSERT_EQ(addresses.size(), 1u);
        if (boardAnswers) {
            ASSERT_EQ(results.size(), 1u);
            const SearchResult& r = results.begin()->second;
            EXPECT_EQ(r.record.boardIp, plat::netIpv4(196, 12, 0, 5));
            EXPECT_EQ(r.record.boardMac, board.mac());
            EXPECT_EQ(r.record.localIp, plat::netIpv4(196, 12, 0, 128));
            EXPECT_EQ(r.record.localMac, 0u);
            EXPECT_EQ(r.interfaceIndex, std::uint32_t(ifindex));
            EXPECT_EQ(addresses[0].ip, plat::netIpv4(196, 12, 0, 128));
            EXPECT_EQ(addresses[0].prefixLength, 24);
        } else {
            EXPECT_TRUE(results.empty());
            EXPECT_EQ(addresses[0].ip, m_lan.host[0].ip);
            EXPECT_EQ(addresses[0].prefixLength, 24);
            EXPECT_TRUE(addresses[0].permanent);
        }
        // No GVCP forcing happened: the board kept its address.
        EXPECT_EQ(board.ip(), plat::netIpv4(196, 12, 0, 5));
    }
}

} // namespace
