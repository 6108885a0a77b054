#include "EkMotionJog.h"

#include "EkCmdSender.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr auto kPassInterval = std::chrono::milliseconds(200);

// Written by the GUI thread, read by the worker once a pass; a pass that
// misses a change acts on it at the next one, so relaxed order serves.
struct JogState {
    std::atomic<int> jogDistance{0};
    std::atomic<int> carriageState{0}; // 0 idle, 1 left, 2 right
    std::atomic<int> yState{0};        // 0 idle, 1 up, 2 down
    std::atomic<int> zState{0};        // 0 idle, 1 up, 2 down
    std::atomic<std::uint8_t> yFlatbed{0};
    std::atomic<std::uint8_t> lastYFlatbed{0};
    std::atomic<int> stopFlag{0};
    // One per press handler: set by the press, taken by its release. A
    // press refused under a job never reaches the jog, and its release
    // must not stop an axis that a printing board drives.
    std::atomic<bool> carLeftHeld{false};
    std::atomic<bool> carRightHeld{false};
    std::atomic<bool> yUpHeld{false};
    std::atomic<bool> yDownHeld{false};
    std::atomic<bool> zUpHeld{false};
    std::atomic<bool> zDownHeld{false};

    std::mutex wakeLock;
    std::condition_variable wake;
    std::mutex threadLock; // start and stop
    std::thread thread;
};

JogState s_jog;

constexpr auto relaxed = std::memory_order_relaxed;

// Started before main() runs and stopped after it returns, ahead of the
// release of the sender's links.
struct JogThreadOwner {
    JogThreadOwner() { EkMotionJog::StartThread(); }
    ~JogThreadOwner() { EkMotionJog::StopThread(); }
};

JogThreadOwner s_jogOwner;

} // namespace

void EkMotionJog::PressCarLeft(int distance)
{
    s_jog.carLeftHeld.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    s_jog.carriageState.store(1, relaxed);
}

bool EkMotionJog::ReleaseCarLeft()
{
    if (!s_jog.carLeftHeld.exchange(false))
        return false;
    s_jog.carriageState.store(0, relaxed);
    EkCmdSender::CarMoveEnd();
    return true;
}

void EkMotionJog::PressCarRight(int distance)
{
    s_jog.carRightHeld.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    s_jog.carriageState.store(2, relaxed);
}

bool EkMotionJog::ReleaseCarRight()
{
    if (!s_jog.carRightHeld.exchange(false))
        return false;
    s_jog.carriageState.store(0, relaxed);
    EkCmdSender::CarMoveEnd();
    return true;
}

void EkMotionJog::PressYUp(int distance, std::uint8_t flatbed)
{
    s_jog.yUpHeld.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    s_jog.yState.store(1, relaxed);
    s_jog.yFlatbed.store(flatbed, relaxed);
}

bool EkMotionJog::ReleaseYUp()
{
    if (!s_jog.yUpHeld.exchange(false))
        return false;
    s_jog.yState.store(0, relaxed);
    EkCmdSender::YMotorStop(s_jog.lastYFlatbed.load(relaxed));
    return true;
}

void EkMotionJog::PressYDown(int distance, std::uint8_t flatbed)
{
    s_jog.yDownHeld.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    s_jog.yState.store(2, relaxed);
    s_jog.yFlatbed.store(flatbed, relaxed);
}

bool EkMotionJog::ReleaseYDown()
{
    if (!s_jog.yDownHeld.exchange(false))
        return false;
    s_jog.yState.store(0, relaxed);
    EkCmdSender::YMotorStop(s_jog.lastYFlatbed.load(relaxed));
    return true;
}

void EkMotionJog::PressZUp(int distance)
{
    s_jog.zUpHeld.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    s_jog.zState.store(1, relaxed);
}

bool EkMotionJog::ReleaseZUp()
{
    if (!s_jog.zUpHeld.exchange(false))
        return false;
    s_jog.zState.store(0, relaxed);
    EkCmdSender::ZMotorStop();
    return true;
}

void EkMotionJog::PressZDown(int distance)
{
    s_jog.zDownHeld.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    s_jog.zState.store(2, relaxed);
}

bool EkMotionJog::ReleaseZDown()
{
    if (!s_jog.zDownHeld.exchange(false))
        return false;
    s_jog.zState.store(0, relaxed);
    EkCmdSender::ZMotorStop();
    return true;
}

void EkMotionJog::Home(int speed)
{
    s_jog.jogDistance.store(speed, relaxed);
    EkCmdSender::Home(static_cast<unsigned>(speed));
}

bool EkMotionJog::CarLeftOnce()
{
    return EkCmdSender::CarMoveLeft(static_cast<unsigned>(s_jog.jogDistance.load(relaxed)));
}

bool EkMotionJog::CarRightOnce()
{
    return EkCmdSender::CarMoveRight(static_cast<unsigned>(s_jog.jogDistance.load(relaxed)));
}

bool EkMotionJog::CarStopOnce()
{
    return EkCmdSender::CarMoveEnd();
}

bool EkMotionJog::HomeOnce()
{
    return EkCmdSender::Home(static_cast<unsigned>(s_jog.jogDistance.load(relaxed)));
}

bool EkMotionJog::YUpOnce()
{
    return EkCmdSender::YMotorUp(static_cast<unsigned>(s_jog.jogDistance.load(relaxed)), 0);
}

bool EkMotionJog::YDownOnce()
{
    return EkCmdSender::YMotorDown(static_cast<unsigned>(s_jog.jogDistance.load(relaxed)), 0);
}

bool EkMotionJog::YStopOnce()
{
    return EkCmdSender::YMotorStop(0);
}

void EkMotionJog::StartThread()
{
    std::lock_guard<std::mutex> guard(s_jog.threadLock);
    if (s_jog.thread.joinable())
        return;
    s_jog.stopFlag.store(0);
    s_jog.thread = std::thread(&EkMotionJog::ThreadProc);
}

void EkMotionJog::StopThread()
{
    std::lock_guard<std::mutex> guard(s_jog.threadLock);
    if (!s_jog.thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> wakeGuard(s_jog.wakeLock);
        s_jog.stopFlag.store(1);
    }
    s_jog.wake.notify_all();
    s_jog.thread.join();
}

bool EkMotionJog::IsThreadRunning()
{
    std::lock_guard<std::mutex> guard(s_jog.threadLock);
    return s_jog.thread.joinable();
}

void EkMotionJog::ThreadProc()
{
    for (;;) {
        const int distance = s_jog.jogDistance.load(relaxed);
        switch (s_jog.carriageState.load(relaxed)) {
        case 1: EkCmdSender::CarMoveLeft(static_cast<unsigned>(distance)); break;
        case 2: EkCmdSender::CarMoveRight(static_cast<unsigned>(distance)); break;
        default: break;
        }
        const int y = s_jog.yState.load(relaxed);
        if (y == 1 || y == 2) {
            const std::uint8_t flatbed = s_jog.yFlatbed.load(relaxed);
            s_jog.lastYFlatbed.store(flatbed, relaxed);
            if (y == 1)
                EkCmdSender::YMotorUp(static_cast<unsigned>(distance), flatbed);
            else
                EkCmdSender::YMotorDown(static_cast<unsigned>(distance), flatbed);
        }
        switch (s_jog.zState.load(relaxed)) {
        case 1: EkCmdSender::ZMotorUp(static_cast<unsigned>(distance)); break;
        case 2: EkCmdSender::ZMotorDown(static_cast<unsigned>(distance)); break;
        default: break;
        }
        std::unique_lock<std::mutex> lock(s_jog.wakeLock);
        if (s_jog.wake.wait_for(lock, kPassInterval, [] { return s_jog.stopFlag.load() != 0; }))
            return;
    }
}
