// ethwire as network sees it: the shared library from the program folder,
// loaded by its system name, driven only through its Lwl entry points, over
// a private lab of network namespaces (root). The entry points that need no
// link are tried without root in LwlExportsTest.cpp.

#include "ethwire/BoardInfoProbe.h"
#include "platform/ByteOrder.h"
#include "ethwire/Lwl.h"

#include "LwlLibraryLoaded.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"

#include "testsupport/LinkTestKit.h"
#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

#include <optional>
#include <map>
#include <set>

namespace {

using namespace ethwire;
using testkit::AdapterPlan;
using wiretest::Bytes;
using wiretest::pattern;

// Adds a private lab to the loaded library: a host namespace in which the test thread calls the
// entry points, and simulated boards in namespaces of their own. A test calls enterLab first,
// because startBoard takes its namespace from the lab that call made.
class LwlLibrary : public lwltest::LwlLibraryLoaded {
protected:
    // GoogleTest also runs this after a skipped or failed body, so it has to cope with no boards
    // and no scope.
    void TearDown() override
    {
        // The boards stop, and are then destroyed, before the host scope is left; the lab itself
        // lives until the fixture is destroyed.
        for (auto& b : m_boards)
            b->stop();
        m_boards.clear();
        m_hostScope.reset();
        plat::setMessageBoxSink({});
    }

    // Labs only from here on: a search or a link never runs in the machine's
    // own namespace.
    bool enterLab(const testkit::BoardLanPlan& plan)
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty()) {
            // A filled m_skipReason tells the caller to skip. A lab that could not be built leaves
            // it empty and is recorded as a failure instead.
            m_skipReason = "raw sockets and network namespaces need root: " + why;
            return false;
        }
        m_lan = testkit::makeBoardLan(plan);
        if (!m_lan.lab || !m_lan.lab->ok()) {
            ADD_FAILURE() << (m_lan.lab ? m_lan.lab->error() : "no lab");
            return false;
        }
        // The scope is optional because it can only be made once the lab has a host namespace to
        // name.
        m_hostScope.emplace(m_lan.hostNs);
        return m_hostScope->ok();
    }

    // i is the position of the board in the plan. The returned reference stays valid when more
    // boards are started, since the vector holds pointers and only these move when it grows.
    testkit::BoardSim& startBoard(std::size_t i, std::uint8_t marker, std::uint64_t key)
    {
        auto model = std::make_shared<testkit::EchoBoardModel>();
        BoardInfo info;
        // Differs from board to board, starting at 1.
        info.probeValue = std::uint8_t(i + 1);
        info.groupMarker = marker;
        info.groupKey = key;
        model->setBoardInfo(info);
        testkit::BoardConfig config;
        config.netns = m_lan.boards[i].netns;
        config.model = model;
        m_boards.push_back(std::make_unique<testkit::BoardSim>(config));
        // ASSERT macros need a function returning void, so a board that fails to start is recorded
        // here and the test goes on.
        EXPECT_TRUE(m_boards.back()->start()) << m_boards.back()->error();
        return *m_boards.back();
    }

    // Declared ahead of the scope and the boards, so it is destroyed after both of them.
    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::vector<std::unique_ptr<testkit::BoardSim>> m_boards;
    std::string m_skipReason;
};

TEST_F(LwlLibrary, DrivesALinkToTheSimulatedBoard)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {AdapterPlan{"196.12.0.10/24"}};
    if (!enterLab(plan)) {
        if (!m_skipReason.empty())
            GTEST_SKIP() << m_skipReason;
        return;
    }
    testkit::BoardSim& board = startBoard(0, 0, 0);
    // Taken before the link exists, as the baseline for the two claim checks at the end.
    const std::set<std::string> claims = linktest::heldPortClaims();
    LwlHandle h = t.create();
    ASSERT_NE(h, nullptr);

    // A closed link neither receives nor sends.
    char reply[4096];
    // A value other than the 0 expected after the echo, so that the check there proves receive
    // wrote the flag. It is set again before that call.
    std::uint8_t flag = 7;
    EXPECT_EQ(t.receive(h, reply, sizeof reply, &flag, 10), 0);
    EXPECT_EQ(t.sendSwathCmd(h, reply, 32, false), 0);

    const auto& host = m_lan.host[0];
    const auto& b = m_lan.boards[0];
    ASSERT_TRUE(t.open(h, "ignored", host.mac, b.mac, host.ip, b.ip));
    const Bytes command = pattern(1000, 4);
    // Stays ahead of sendCmd so that it cannot touch the echo of this command.
    t.cleanRecvBuffer(h);
    ASSERT_TRUE(t.sendCmd(h, reinterpret_cast<const char*>(command.data()), int(command.size()), false));
    flag = 7;
    const int n = t.receive(h, reply, sizeof reply, &flag, 2000);
    EXPECT_EQ(n, 1000);
    EXPECT_EQ(flag, 0);
    // The max keeps the range valid if receive returned a negative number; the comparison then
    // fails cleanly on an empty reply.
    EXPECT_EQ(Bytes(reply, reply + std::max(n, 0)), command);
    EXPECT_EQ(t.sendSwathCmd(h, reinterpret_cast<const char*>(command.data()), 64, false), 1);
    EXPECT_EQ(t.limitSendSpeed(h, true, 500, false, 300), 0);
    t.resetDataWait(h, 2000);
    t.close(h);
    EXPECT_EQ(t.receive(h, reply, sizeof reply, &flag, 10), 0);
    // The board learns of the close on its own side, so the test polls its record for up to two
    // seconds.
    EXPECT_TRUE(board.waitUntil([](const testkit::SimRecord& r) { return r.connections.empty(); }, 2000));
    // Closing keeps the claims; only destroy below returns the set to the baseline.
    EXPECT_GT(linktest::heldPortClaims().size(), claims.size()) << "the link holds no port claim";
    t.destroy(h);
    EXPECT_EQ(linktest::heldPortClaims(), claims) << "the deleted link kept its port claims";
    linktest::expectFreed(h, "the deleted link");
    // Looks back over the whole conversation, including the close.
    EXPECT_TRUE(board.snapshot().violations.empty());
}

TEST_F(LwlLibrary, SearchListsEveryBoardAndGroupsThoseThatSaySo)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {AdapterPlan{"196.12.0.10/24"}, AdapterPlan{"196.12.0.11/24"}, AdapterPlan{"196.12.0.12/24"},
                   AdapterPlan{"196.12.0.13/24"}};
    if (!enterLab(plan)) {
        if (!m_skipReason.empty())
            GTEST_SKIP() << m_skipReason;
        return;
    }
    const std::uint64_t machineA = 0x1111222233334444ull;
    const std::uint64_t machineB = 0x5555ull;
    const std::uint64_t m0 = startBoard(0, kGroupMarkerKind0, machineA).mac();
    const std::uint64_t m1 = startBoard(1, kGroupMarkerKind1, machineB).mac();
    // Shares its key with boards 0 and 3 but has no group marker, so a search that grouped by key
    // alone would wrongly take it in.
    const std::uint64_t m2 = startBoard(2, 0x00, machineA).mac(); // not grouped
    const std::uint64_t m3 = startBoard(3, kGroupMarkerKind0, machineA).mac();

    EkPrinterRecord* list = t.searchList(0, 0);
    ASSERT_NE(list, nullptr);
    // Counts instead of a set, so that a board listed twice shows up as 2.
    std::map<std::uint64_t, int> seen;
    for (const EkPrinterRecord* r = list; r; r = r->next) {
        ++seen[r->boardMac];
        EXPECT_EQ(r->answered, 1);
        EXPECT_EQ(r->localIp, m_lan.host[0].ip);
    }
    EXPECT_EQ(seen, (std::map<std::uint64_t, int>{{m0, 1}, {m1, 1}, {m2, 1}, {m3, 1}}));
    // The addresses are noted before the release, because afterwards the next pointers may no
    // longer be followed.
    std::vector<const void*> nodes;
    for (const EkPrinterRecord* r = list; r; r = r->next)
        nodes.push_back(r);
    t.releaseList(list);
    for (const void* node : nodes)
        linktest::expectFreed(node, "a released record");

    EkPrinterGroup* groups = t.searchGroup(0, 0);
    ASSERT_NE(groups, nullptr);
    // Keyed by kind and key together, the pair that tells one group from another.
    std::map<std::pair<int, std::uint64_t>, std::set<std::uint64_t>> byGroup;
    int groupCount = 0;
    for (const EkPrinterGroup* g = groups; g; g = g->next) {
        ++groupCount;
        int records = 0;
        for (const EkPrinterRecord* r = g->records; r; r = r->next) {
            ++records;
            byGroup[{g->kind, g->key}].insert(r->boardMac);
        }
        // The stored count has to agree with the length of the chain.
        EXPECT_EQ(records, g->count);
    }
    EXPECT_EQ(groupCount, 2);
    // Indexing creates an empty set for a missing group, so its absence appears as a readable
    // mismatch.
    EXPECT_EQ(byGroup[std::make_pair(0, machineA)], (std::set<std::uint64_t>{m0, m3}));
    EXPECT_EQ(byGroup[std::make_pair(1, machineB)], (std::set<std::uint64_t>{m1}));
    nodes.clear();
    // Releasing the groups must free the records hanging from them as well, so both sorts of node
    // are noted.
    for (const EkPrinterGroup* g = groups; g; g = g->next) {
        nodes.push_back(g);
        for (const EkPrinterRecord* r = g->records; r; r = r->next)
            nodes.push_back(r);
    }
    t.releaseGroup(groups);
    for (const void* node : nodes)
        linktest::expectFreed(node, "a released group or its record");
}

TEST_F(LwlLibrary, GroupSearchWithOnlyUngroupedBoardsIsNull)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {AdapterPlan{"196.12.0.10/24"}};
    if (!enterLab(plan)) {
        if (!m_skipReason.empty())
            GTEST_SKIP() << m_skipReason;
        return;
    }
    startBoard(0, 0x00, 99);
    // The result is null and not an empty group. The list search that follows finds the same
    // board, which shows that null did not come from a board that stayed silent.
    EXPECT_EQ(t.searchGroup(0, 0), nullptr);
    EkPrinterRecord* list = t.searchList(0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    t.releaseList(list);
    linktest::expectFreed(list, "the released record");
}

} // namespace
