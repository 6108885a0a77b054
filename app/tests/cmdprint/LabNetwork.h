#pragma once

// What every lab test of the console needs before it builds its LAN: root
// for raw sockets and namespaces, and the real network library (with the
// raw-socket library beside it) bound as the console binds it.

#include "EkMotionJog.h"
#include "EkNetworkLibrary.h"

#include "netns/NetnsLab.h"

#include <filesystem>
#include <string>
#include <thread>

namespace labnet {

// Binds the network library at `networkLibrary`; returns why the lab cannot
// run here, empty when it can. A library that is found but does not bind is
// not a reason to skip: the caller checks IsNetworkLibraryBound().
inline std::string bindNetworkLibrary(const char* networkLibrary)
{
    const std::string why = testkit::netnsUnavailableReason();
    if (!why.empty())
        return "raw sockets and network namespaces need root: " + why;
    const std::filesystem::path network(networkLibrary);
    if (!std::filesystem::exists(network.parent_path() / "ethwire.120.x64.so"))
        return "the raw-socket library is not built beside network";
    const std::string path = network.string();
    const std::wstring wide(path.begin(), path.end());
    InitNetworkLibrary(wide.c_str());
    return {};
}

// Starts the jog worker from a thread inside the namespace `ns`, so that
// its moves go to the lab's boards; false when it does not run.
inline bool startJogWorkerIn(const std::string& ns)
{
    EkMotionJog::StopThread();
    std::thread([ns] {
        testkit::NetnsScope scope(ns);
        if (scope.ok())
            EkMotionJog::StartThread();
    }).join();
    return EkMotionJog::IsThreadRunning();
}

} // namespace labnet
