// framecap as network sees it: the shared library from the program folder,
// loaded by its system name and driven only through its Lwl entry points, in
// a private lab of network namespaces. Captures and searches run only on the
// lab's adapters. Needs root; the entry points that need no link are
// tried without root in FramecapExportsTest.cpp.

#include "ethwire/BoardInfoProbe.h"
#include "platform/ByteOrder.h"
#include "ethwire/Lwl.h"

#include "FramecapLibraryLoaded.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"
#include "platform/Library.h"
#include "platform/MessageBox.h"

#include "testsupport/LinkTestKit.h"
#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <optional>
#include <string>

namespace {

using namespace ethwire;
using testkit::AdapterPlan;
using wiretest::Bytes;
using wiretest::pattern;

// Drives the shared library through its function table t against three simulated boards on two
// network segments. Each test enters the lab first, then searches or opens links and compares the
// result with what the boards recorded. Board 0 answers both kinds of search, the other two only
// the capture search, so merging, grouping and the choice of link can be told apart. Lists and
// groups belong to the library: tests copy what they need, hand them back through the release
// calls and check that the memory is gone.
class FramecapLibrary : public framecaptest::FramecapLibraryLoaded {
protected:
    void TearDown() override
    {
        // The boards stop before the host's namespace is left, and the lab itself goes last, when
        // the fixture's members are destroyed.
        for (auto& b : m_boards)
            b->stop();
        m_boards.clear();
        m_hostScope.reset();
        plat::setMessageBoxSink({});
    }

    // host: adp0 196.12.0.130/24 on segment 0, adp1 without an address on
    // segment 1. board0 (196.12.0.10, segment 0) answers everything; board1
    // (196.12.7.20, segment 0) and board2 (196.12.0.10 again, segment 1)
    // keep quiet on GVCP, so only the capture search finds them.
    bool enterLab()
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty()) {
            m_skipReason = "packet capture and network namespaces need root: " + why;
            return false;
        }
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {AdapterPlan{"196.12.0.130/24", 0}, AdapterPlan{"", 1}};
        plan.boards = {AdapterPlan{"196.12.0.10/24", 0}, AdapterPlan{"196.12.7.20/24", 0},
                       AdapterPlan{"196.12.0.10/24", 1}};
        m_lan = testkit::makeBoardLan(plan);
        if (!m_lan.lab || !m_lan.lab->ok()) {
            ADD_FAILURE() << (m_lan.lab ? m_lan.lab->error() : "no lab");
            return false;
        }
        m_hostScope.emplace(m_lan.hostNs);
        if (!m_hostScope->ok())
            return false;
        // Boards 0 and 1 share kind 0 and key 7 and so form one group, while board 2 stands alone
        // with kind 1 and key 9. The probe values 0x10, 0x11 and 0x12 tell the records apart.
        const std::uint8_t markers[] = {kGroupMarkerKind0, kGroupMarkerKind0, kGroupMarkerKind1};
        const std::uint64_t keys[] = {7, 7, 9};
        for (std::size_t i = 0; i < 3; ++i) {
            auto model = std::make_shared<testkit::EchoBoardModel>();
            BoardInfo info;
            info.probeValue = std::uint8_t(0x10 + i);
            info.groupMarker = markers[i];
            info.groupKey = keys[i];
            model->setBoardInfo(info);
            testkit::BoardConfig config;
            config.netns = m_lan.boards[i].netns;
            config.model = model;
            m_boards.push_back(std::make_unique<testkit::BoardSim>(config));
            if (!m_boards.back()->start()) {
                ADD_FAILURE() << m_boards.back()->error();
                return false;
            }
            if (i > 0) {
                testkit::SimFaults quiet;
                quiet.answerGvcp = false;
                m_boards.back()->setFaults(quiet);
            }
        }
        return true;
    }

    // Clears leftover replies, sends one command and waits up to a second. An empty result stands
    // for a refused send as well as for no reply.
    Bytes exchange(LwlHandle h, const Bytes& command)
    {
        t.cleanRecvBuffer(h);
        if (!t.sendCmd(h, reinterpret_cast<const char*>(command.data()), int(command.size()), false))
            return {};
        Bytes reply(8192);
        std::uint8_t flag = 9;
        const int n = t.receive(h, reinterpret_cast<char*>(reply.data()), int(reply.size()), &flag, 1000);
        reply.resize(std::size_t(std::max(n, 0)));
        return reply;
    }

    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::vector<std::unique_ptr<testkit::BoardSim>> m_boards;
    std::string m_skipReason;
};

// A macro and not a function, because both the skip and the plain return have to leave the test
// body itself.
#define ENTER_LAB_OR_SKIP()                                                                                           \
    do {                                                                                                              \
        if (!enterLab()) {                                                                                            \
            if (!m_skipReason.empty())                                                                                \
                GTEST_SKIP() << m_skipReason;                                                                         \
            return;                                                                                                   \
        }                                                                                                             \
    } while (false)

TEST_F(FramecapLibrary, SearchMergesBothSearchesAndTheRecordsOpenTheRightLink)
{
    ENTER_LAB_OR_SKIP();
    const auto& adp0 = m_lan.host[0];
    EkPrinterRecord* list = t.searchList(0, 0);
    std::map<std::uint64_t, std::vector<EkPrinterRecord>> byMac;
    std::vector<std::uint64_t> order;
    std::vector<const void*> nodes;
    for (EkPrinterRecord* r = list; r != nullptr; r = r->next) {
        // Records are copied while the list is alive, since they are used long after the release.
        // The next pointers in the copies must not be followed then.
        byMac[r->boardMac].push_back(*r);
        order.push_back(r->boardMac);
        // Only the addresses are kept, to ask after the release whether each record was freed.
        nodes.push_back(r);
    }
    t.releaseList(list);
    for (const void* node : nodes)
        linktest::expectFreed(node, "a released record");

    const auto& b0 = m_lan.boards[0];
    const auto& b1 = m_lan.boards[1];
    const auto& b2 = m_lan.boards[2];
    ASSERT_EQ(byMac[b0.mac].size(), 1u) << "found by both searches, listed once";
    // Of the two finds the raw-socket one is kept, recognisable by its empty adapter name; the
    // same empty name later selects the raw-socket link in open.
    EXPECT_STREQ(byMac[b0.mac][0].adapterName, "") << "as the raw-socket record";
    EXPECT_EQ(order.front(), b0.mac) << "raw-socket records come first";

    ASSERT_EQ(byMac[b1.mac].size(), 1u);
    const EkPrinterRecord r1 = byMac[b1.mac][0];
    EXPECT_STREQ(r1.adapterName, "adp0");
    EXPECT_EQ(r1.localMac, adp0.mac);
    EXPECT_EQ(r1.localIp, adp0.ip);
    EXPECT_EQ(r1.boardIp, b1.ip);
    EXPECT_EQ(r1.probeValue, 0x11u);
    EXPECT_EQ(r1.answered, 1);
    EXPECT_GT(r1.linkSpeed, 0) << "the veth adapter reports its speed";

    ASSERT_EQ(byMac[b2.mac].size(), 1u);
    const EkPrinterRecord r2 = byMac[b2.mac][0];
    EXPECT_STREQ(r2.adapterName, "adp1");
    EXPECT_EQ(r2.localIp, plat::netIpv4(196, 12, 0, 199)) << "a device without an address asks from 196.12.0.199";
    EXPECT_EQ(r2.linkSpeed, -1);
    EXPECT_NE(r2.localMac, m_lan.host[1].mac) << "no adapter matched: a made-up MAC";
    // The mask holds bit 0 of the first and of the last byte on the wire, the two bits
    // fallbackSourceMac clears.
    EXPECT_EQ(r2.localMac & 0x010000000001ull, 0u) << "neither group bit set";
    // Looking up a missing MAC above would have added an empty entry, so the size rules out a
    // fourth board rather than proving the three present.
    EXPECT_EQ(byMac.size(), 3u);

    // Minimum time 0: the capture search lasts 400 ms and asks at about 0,
    // 133 and 266 ms on each device.
    const auto requests = m_boards[1]->snapshot().searchRequests;
    std::vector<std::uint32_t> ticks;
    for (const auto& q : requests)
        if (q.sourceMac == adp0.mac) {
            ticks.push_back(q.arrivalTick);
            EXPECT_EQ(q.hostIp, adp0.ip);
        }
    ASSERT_EQ(ticks.size(), 3u);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        // The difference is unsigned, so it stays right when the tick counter wraps. Requests are
        // due 133 ms apart, a third of 400, and the lower limit allows a little jitter.
        EXPECT_GE(ticks[i] - ticks[i - 1], 125u);
        EXPECT_LE(ticks[i] - ticks[i - 1], 300u) << "with room for a loaded machine";
    }
    const auto fromAdp1 = m_boards[2]->snapshot().searchRequests;
    ASSERT_FALSE(fromAdp1.empty());
    // The made-up MAC in the record is the one board 2 saw on the wire, so the record names the
    // address the search really used.
    EXPECT_EQ(fromAdp1[0].sourceMac, r2.localMac);

    // The capture-only board through the capture link, the other through
    // framecap's raw-socket link, on one handle.
    const std::set<std::string> claims = linktest::heldPortClaims();
    LwlHandle h = t.create();
    ASSERT_NE(h, nullptr);
    // The record's fields go into open unchanged; its adapter name makes this a capture link.
    ASSERT_TRUE(t.open(h, r1.adapterName, r1.localMac, r1.boardMac, r1.localIp, r1.boardIp));
    const Bytes command = pattern(100, 3);
    Bytes reply = exchange(h, command);
    ASSERT_GE(reply.size(), command.size());
    EXPECT_TRUE(std::equal(command.begin(), command.end(), reply.begin()));
    auto rec1 = m_boards[1]->snapshot();
    ASSERT_EQ(rec1.connections.size(), 1u);
    EXPECT_TRUE(rec1.connections[0].capture);

    ASSERT_TRUE(t.open(h, "", adp0.mac, b0.mac, adp0.ip, b0.ip)) << "no name: the raw-socket link";
    // Nobody closed the first link explicitly, so the board losing its connection shows that the
    // second open did. The wait allows for the board's own pace.
    EXPECT_TRUE(m_boards[1]->waitUntil([](const testkit::SimRecord& r) { return r.connections.empty(); }, 2000))
        << "the capture link was closed when the handle changed kinds";
    reply = exchange(h, command);
    ASSERT_GE(reply.size(), command.size());
    auto rec0 = m_boards[0]->snapshot();
    ASSERT_FALSE(rec0.connections.empty());
    EXPECT_FALSE(rec0.connections.back().capture);
    t.close(h);
    // Closing the handle keeps the capture link's port claim; only destroying the handle brings
    // the claims back to the baseline.
    EXPECT_GT(linktest::heldPortClaims().size(), claims.size()) << "the raw-socket link holds no port claim";
    t.destroy(h);
    EXPECT_EQ(linktest::heldPortClaims(), claims) << "the deleted handle's link kept its port claims";
    linktest::expectFreed(h, "the deleted handle");
}

TEST_F(FramecapLibrary, GroupsLeaveOutCaptureBoardsAtAnAddressTheRawSearchFound)
{
    ENTER_LAB_OR_SKIP();
    EkPrinterGroup* groups = t.searchGroup(0, 0);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->next, nullptr) << "board2 (kind 1) shares board0's address";
    EXPECT_EQ(groups->kind, 0);
    EXPECT_EQ(groups->key, 7u);
    // Board 1 was found only by the capture search and still joins board 0's group through the
    // equal kind and key, behind the raw-socket record.
    ASSERT_EQ(groups->count, 2);
    EXPECT_EQ(groups->records->boardMac, m_lan.boards[0].mac);
    EXPECT_EQ(groups->records->next->boardMac, m_lan.boards[1].mac);
    // The addresses are collected before the release, because the links between the nodes cannot
    // be read afterwards.
    const std::vector<const void*> nodes = {groups, groups->records, groups->records->next};
    t.releaseGroup(groups);
    for (const void* node : nodes)
        linktest::expectFreed(node, "a released group or its record");
}

TEST_F(FramecapLibrary, TestAdapterCountsNoShortTransmissionOnAnAdapterThatKeepsUp)
{
    ENTER_LAB_OR_SKIP();
    for (auto& b : m_boards)
        b->stop(); // nobody needs to read the zero frames
    // The result counts short transmissions, so 0 means the adapter kept up; -1 is kept for a
    // device that cannot be opened.
    EXPECT_EQ(t.testAdapter("adp0", 2), 0);
    EXPECT_EQ(t.testAdapter("vtlnosuch0", 2), -1);
}

} // namespace
