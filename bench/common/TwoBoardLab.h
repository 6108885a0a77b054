#pragma once

// The private lab of the benchmarks that print to boards: one host adapter
// and two simulated boards of one machine, found and connected by the
// sender's own search, their links paced by the link's own limiter. Every
// step reports on stderr under the benchmark's name and fails the set-up.

#include "EkCmdSender.h"
#include "EkNetworkLibrary.h"

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "ethwire/LinkFragments.h"
#include "ethwire/LinkPacing.h"
#include "netns/NetnsLab.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace benchlab {

struct TwoBoardLab {
    testkit::BoardLan lan;
    std::vector<std::unique_ptr<testkit::BoardSim>> sims;
};

// Builds the LAN and starts one simulator per model (two models), each
// answering as board b of a two-board machine. maxDataBytes: the largest
// swath a board takes.
template <class Model>
bool startTwoBoards(const char* name, const std::vector<std::shared_ptr<Model>>& models, std::size_t maxDataBytes,
                    TwoBoardLab& lab)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {testkit::AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {testkit::AdapterPlan{"196.12.0.10/24"}, testkit::AdapterPlan{"196.12.0.11/24"}};
    lab.lan = testkit::makeBoardLan(plan);
    if (!lab.lan.lab || !lab.lan.lab->ok()) {
        std::fprintf(stderr, "%s: no lab: %s\n", name, lab.lan.lab ? lab.lan.lab->error().c_str() : "not built");
        return false;
    }
    for (std::size_t b = 0; b < models.size() && b < lab.lan.boards.size(); ++b) {
        testkit::BoardConfig config;
        config.netns = lab.lan.boards[b].netns;
        config.capabilities = ethwire::kCapDataAcknowledged;
        config.maxDataBytes = maxDataBytes;
        config.model = models[b];
        lab.sims.push_back(std::make_unique<testkit::BoardSim>(config));
        if (!lab.sims.back()->start()) {
            std::fprintf(stderr, "%s: a simulator did not start: %s\n", name, lab.sims.back()->error().c_str());
            return false;
        }
        testkit::SimMachineInfo info;
        info.groupBoardAmount = 2;
        info.boardOrder = std::uint16_t(b);
        info.ip = lab.sims.back()->ip();
        info.mac = lab.sims.back()->mac();
        models[b]->setMachineInfo(info);
    }
    return true;
}

// From inside the host namespace: searches until both boards are connected,
// clears the abort flag and paces both links at speedMbit.
inline bool connectPaced(const char* name, unsigned long speedMbit)
{
    bool found = false;
    for (int attempt = 0; attempt < 10 && !found; ++attempt)
        found = EkCmdSender::SearchMultiPrinter();
    if (!found) {
        std::fprintf(stderr, "%s: the search did not connect both boards\n", name);
        return false;
    }
    EkCmdSender::ClearShutAllSendCmd();
    for (int b = 0; b < 2; ++b) {
        void* link = nullptr;
        E_NetError err = E_NetErrNone;
        if (!EkCmdSender::FindDefaultLink(b, link)
            || !Net_IOCtl(link, &err, E_NetIOLimitSendSpeed, 1, int(speedMbit), 0, int(speedMbit))) {
            std::fprintf(stderr, "%s: board %d: the link's speed cannot be set (%d)\n", name, b, int(err));
            return false;
        }
    }
    return true;
}

// What the pacing allows one link: its MTU, the payload of one fragment and
// the payload rate in bytes per second.
struct Pacing {
    std::uint32_t mtu = 0;
    std::uint32_t payload = 0;
    double paced = 0;
};

inline Pacing pacingOf(const TwoBoardLab& lab, unsigned long speedMbit)
{
    Pacing p;
    p.mtu = lab.lan.host[0].mtu != 0 ? lab.lan.host[0].mtu : 1500;
    p.payload = ethwire::fragmentPayloadForMtu(p.mtu);
    const std::uint64_t nanos = ethwire::SendSpeedLimiter::nanosPerFragment(int(speedMbit), p.mtu);
    p.paced = double(p.payload) * 1e9 / double(nanos);
    return p;
}

} // namespace benchlab
