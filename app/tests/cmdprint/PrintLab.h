#pragma once

// A private lab for the print and maintenance commands: one host adapter and
// one to two simulated boards running the printer board model, found and
// connected by the sender's own search. The test thread works inside the
// lab's host namespace, and so does every thread started with inHost().

#include "EkCmdSender.h"
#include "EkNetworkLibrary.h"
#include "LabNetwork.h"

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "netns/NetnsLab.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace printlab {

using Clock = std::chrono::steady_clock;

// The simulator's printer board, made findable by the sender's search (the
// command sender's lab tests keep it).
using LabBoardModel = testkit::PrinterBoardModel;

// The clock of a board's silence, moved on by hand so that a give-up after
// half a minute comes without waiting for it.
inline std::atomic<long long> g_silenceAheadMs{0};
inline BoardSilence::Clock::time_point SilenceClock()
{
    return BoardSilence::Clock::now() + std::chrono::milliseconds(g_silenceAheadMs.load());
}

// The silence clock in use while it lives, starting where the real one is.
struct SilenceClockInUse {
    SilenceClockInUse()
    {
        g_silenceAheadMs = 0;
        BoardSilence::SetClock(&SilenceClock);
    }
    ~SilenceClockInUse() { BoardSilence::SetClock(nullptr); }
    SilenceClockInUse(const SilenceClockInUse&) = delete;
    SilenceClockInUse& operator=(const SilenceClockInUse&) = delete;
};

// Waits until `pred` holds, at most `limit`.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(15000))
{
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Swath data of `n` bytes that differ from seed to seed.
inline std::vector<std::uint8_t> swathData(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = 0x9E3779B9u ^ seed;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x);
    }
    return v;
}

inline EkCmdSender::Swath_info swathOf(std::uint32_t counter, const std::vector<std::uint8_t>& data)
{
    EkCmdSender::Swath_info s;
    const std::uint8_t device[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(s.deviceId, device, 6);
    s.swathCounter = counter;
    s.dataLength = data.size();
    s.bufferLength = data.size();
    s.data = data.data();
    s.printSpeed = 3;
    s.startpos = 100 + counter;
    s.stepDots = 0x12345; // value 22 takes the low 16 bits
    s.extra.XDPI = 0x10258; // the key-3 item takes the low 16 bits
    return s;
}

inline EkCmdSender::Start_info startOf(const char* name)
{
    EkCmdSender::Start_info s;
    const std::uint8_t device[6] = {0, 1, 2, 3, 4, 5};
    std::memcpy(s.deviceId, device, 6);
    s.session = std::uint32_t(EkCmdSender::GetSessionRandom());
    s.passXDPI = 720;
    s.passYDPI = 600;
    s.jobName = name;
    return s;
}

class PrintLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = labnet::bindNetworkLibrary(NETWORK_LIBRARY);
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(IsNetworkLibraryBound());
        ASSERT_FALSE(m_drives.path().empty());
        m_drivesEnv.set(m_drives.path().c_str());
        std::filesystem::create_directories(m_drives / "c/ekconfig");
    }

    void TearDown() override
    {
        if (m_hostScope) {
            EkCmdSender::ReleaseAllAdapt();
            EkCmdSender::ClearShutAllSendCmd();
        }
        for (auto& board : m_boards)
            board->stop();
        m_boards.clear();
        m_models.clear();
        m_hostScope.reset();
    }

    // Starts `count` boards of one machine, searches and connects them, and
    // leaves the abort flag clear.
    void connectBoards(int count)
    {
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {testkit::AdapterPlan{"196.12.0.130/24"}};
        plan.boards.clear();
        for (int i = 0; i < count; ++i)
            plan.boards.push_back(testkit::AdapterPlan{"196.12.0." + std::to_string(10 + i) + "/24"});
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        for (int i = 0; i < count; ++i) {
            auto model = std::make_shared<LabBoardModel>();
            testkit::BoardConfig config;
            config.netns = m_lan.boards[std::size_t(i)].netns;
            config.model = model;
            // The board tells when a swath's data is complete, as a board
            // that takes large swaths does.
            config.capabilities = ethwire::kCapDataAcknowledged;
            m_models.push_back(model);
            m_boards.push_back(std::make_unique<testkit::BoardSim>(config));
            ASSERT_TRUE(m_boards.back()->start()) << m_boards.back()->error();
            testkit::SimMachineInfo info;
            info.groupBoardAmount = std::uint16_t(count);
            info.boardOrder = std::uint16_t(i);
            info.ip = m_boards.back()->ip();
            info.mac = m_boards.back()->mac();
            model->setMachineInfo(info);
        }
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        // Boards need a moment before they answer the first search.
        ASSERT_TRUE(waitFor([&] { return EkCmdSender::SearchMultiPrinter(); }));
        EkCmdSender::ClearShutAllSendCmd();
    }

    // How long the board's link waits for one reply, the print commands'
    // own wait included; the search sets 7 s, which would make tests of
    // silent boards slow.
    static void setReadTimeout(int boardOrder, const char* name, int ms)
    {
        ASSERT_TRUE(EkCmdSender::SetCommandReadTimeout(boardOrder, name, ms));
    }

    // Paces the data board `b`'s link sends at 1 Mbit/s (about 12 ms a
    // fragment), or lets it go at full speed again: a board's ask for data
    // is then back long before the link gets much further.
    static void limitSendSpeed(int b, bool on)
    {
        void* link = nullptr;
        ASSERT_TRUE(EkCmdSender::FindLink(b, link, "default"));
        E_NetError err = E_NetErrNone;
        EXPECT_TRUE(Net_IOCtl(link, &err, E_NetIOLimitSendSpeed, on ? 1 : 0, on ? 1 : 1000, 0, on ? 1 : 1000));
    }

    // Waits until the host's link on which board `b` last took a command of
    // `index` has taken in everything the board sent it so far (a late reply
    // above all): the board sends a notice on that link, and the host
    // acknowledges a notice only after its link stored what came before it.
    // What the board has sent may still be on its way; once this returns it
    // waits on the link, where the next command meets it.
    bool hostHasTakenIn(int b, std::uint16_t index)
    {
        testkit::BoardSim& sim = *m_boards[std::size_t(b)];
        std::optional<std::uint8_t> port;
        for (const testkit::SimMessage& m : sim.summary().messages)
            if (m.bytes.size() >= 4 && (m.bytes[2] | m.bytes[3] << 8) == index)
                port = m.port;
        if (!port)
            return false;
        const auto acks = [&](const testkit::SimRecord& r) {
            return std::count_if(r.acks.begin(), r.acks.end(), [&](const testkit::SimHostAck& a) {
                return a.header.type == std::uint8_t(ethwire::HostPacketType::Notice41Ack)
                    && a.header.portFromHost() == *port;
            });
        };
        const auto before = acks(sim.summary());
        return sim.sendNoticeOn(*port, ethwire::kNotice41TypeValue)
            && sim.waitUntil([&](const testkit::SimRecord& r) { return acks(r) > before; }, 15000);
    }

    // Runs `fn` on a new thread inside the host namespace.
    std::thread inHost(std::function<void()> fn) const
    {
        const std::string ns = m_lan.hostNs;
        return std::thread([ns, fn] {
            testkit::NetnsScope scope(ns);
            if (scope.ok())
                fn();
        });
    }

    testkit::PrinterBoardModel& board(int i) { return *m_models[std::size_t(i)]; }

    testsupport::TempFolder m_drives{"cmdprint-drives"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::vector<std::shared_ptr<LabBoardModel>> m_models;
    std::vector<std::unique_ptr<testkit::BoardSim>> m_boards;
};

} // namespace printlab
