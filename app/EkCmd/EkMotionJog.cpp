#include "EkMotionJog.h"

#include "EkCmdSender.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <QtGlobal>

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
    // One per press handler: set by the press, taken by its release or by
    // a job that ends the hold. A press refused under a job never reaches
    // the jog, and its release must not stop an axis that a printing board
    // drives.
    std::atomic<bool> carLeftHeld{false};
    std::atomic<bool> carRightHeld{false};
    std::atomic<bool> yUpHeld{false};
    std::atomic<bool> yDownHeld{false};
    std::atomic<bool> zUpHeld{false};
    std::atomic<bool> zDownHeld{false};

    // Presses, releases and the end of a hold for a job change the held
    // flags and the states under this lock, each in one step with the job
    // test: a press either sees the job or is ended by it.
    std::mutex stateLock;
    // Held by the worker for a whole pass, from reading the states to its
    // last move; the stops of a release or of a job take it, so that no move
    // of a pass that read the old state reaches the board after its stop.
    std::mutex passLock;

    std::mutex listenersLock;
    std::map<int, std::function<void()>> listeners;
    int nextListener = 1;

    std::mutex wakeLock;
    std::condition_variable wake;
    std::mutex threadLock; // start and stop
    std::thread thread;
};

JogState s_jog;

constexpr auto relaxed = std::memory_order_relaxed;

// Constant-initialised, so that an installer running in any static
// initialiser finds it ready.
std::atomic<EkMotionJog::JobTest> s_jobTest{nullptr};

bool JobHoldsTheMachine()
{
    const EkMotionJog::JobTest test = s_jobTest.load();
    return test != nullptr && test();
}

// A press: refused while a job holds the machine; else the hold is taken.
bool TakeHold(std::atomic<bool>& held, std::atomic<int>& state, int direction, int distance)
{
    std::lock_guard<std::mutex> guard(s_jog.stateLock);
    if (JobHoldsTheMachine())
        return false;
    held.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    state.store(direction, relaxed);
    return true;
}

// A release: gives up its own hold; false when there was none (its press
// was refused, or a job ended it).
bool GiveUpHold(std::atomic<bool>& held, std::atomic<int>& state)
{
    std::lock_guard<std::mutex> guard(s_jog.stateLock);
    if (!held.exchange(false))
        return false;
    state.store(0, relaxed);
    return true;
}

// Started before main() runs and stopped after it returns, ahead of the
// release of the sender's links.
struct JogThreadOwner {
    JogThreadOwner() { EkMotionJog::StartThread(); }
    ~JogThreadOwner() { EkMotionJog::StopThread(); }
};

JogThreadOwner s_jogOwner;

} // namespace

bool EkMotionJog::PressCarLeft(int distance)
{
    return TakeHold(s_jog.carLeftHeld, s_jog.carriageState, 1, distance);
}

bool EkMotionJog::ReleaseCarLeft()
{
    if (!GiveUpHold(s_jog.carLeftHeld, s_jog.carriageState))
        return false;
    std::lock_guard<std::mutex> pass(s_jog.passLock);
    EkCmdSender::CarMoveEnd();
    return true;
}

bool EkMotionJog::PressCarRight(int distance)
{
    return TakeHold(s_jog.carRightHeld, s_jog.carriageState, 2, distance);
}

bool EkMotionJog::ReleaseCarRight()
{
    if (!GiveUpHold(s_jog.carRightHeld, s_jog.carriageState))
        return false;
    std::lock_guard<std::mutex> pass(s_jog.passLock);
    EkCmdSender::CarMoveEnd();
    return true;
}

bool EkMotionJog::PressYUp(int distance, std::uint8_t flatbed)
{
    std::lock_guard<std::mutex> guard(s_jog.stateLock);
    if (JobHoldsTheMachine())
        return false;
    s_jog.yUpHeld.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    s_jog.yState.store(1, relaxed);
    s_jog.yFlatbed.store(flatbed, relaxed);
    return true;
}

bool EkMotionJog::ReleaseYUp()
{
    if (!GiveUpHold(s_jog.yUpHeld, s_jog.yState))
        return false;
    std::lock_guard<std::mutex> pass(s_jog.passLock);
    EkCmdSender::YMotorStop(s_jog.lastYFlatbed.load(relaxed));
    return true;
}

bool EkMotionJog::PressYDown(int distance, std::uint8_t flatbed)
{
    std::lock_guard<std::mutex> guard(s_jog.stateLock);
    if (JobHoldsTheMachine())
        return false;
    s_jog.yDownHeld.store(true);
    s_jog.jogDistance.store(distance, relaxed);
    s_jog.yState.store(2, relaxed);
    s_jog.yFlatbed.store(flatbed, relaxed);
    return true;
}

bool EkMotionJog::ReleaseYDown()
{
    if (!GiveUpHold(s_jog.yDownHeld, s_jog.yState))
        return false;
    std::lock_guard<std::mutex> pass(s_jog.passLock);
    EkCmdSender::YMotorStop(s_jog.lastYFlatbed.load(relaxed));
    return true;
}

bool EkMotionJog::PressZUp(int distance)
{
    return TakeHold(s_jog.zUpHeld, s_jog.zState, 1, distance);
}

bool EkMotionJog::ReleaseZUp()
{
    if (!GiveUpHold(s_jog.zUpHeld, s_jog.zState))
        return false;
    std::lock_guard<std::mutex> pass(s_jog.passLock);
    EkCmdSender::ZMotorStop();
    return true;
}

bool EkMotionJog::PressZDown(int distance)
{
    return TakeHold(s_jog.zDownHeld, s_jog.zState, 2, distance);
}

bool EkMotionJog::ReleaseZDown()
{
    if (!GiveUpHold(s_jog.zDownHeld, s_jog.zState))
        return false;
    std::lock_guard<std::mutex> pass(s_jog.passLock);
    EkCmdSender::ZMotorStop();
    return true;
}

bool EkMotionJog::Home(int speed)
{
    {
        std::lock_guard<std::mutex> guard(s_jog.stateLock);
        if (JobHoldsTheMachine())
            return false;
        s_jog.jogDistance.store(speed, relaxed);
    }
    return EkCmdSender::Home(static_cast<unsigned>(speed));
}

void EkMotionJog::SetJobTest(JobTest test)
{
    s_jobTest.store(test);
}

bool EkMotionJog::EndHeldForJob()
{
    bool carriage = false;
    bool y = false;
    bool z = false;
    {
        std::lock_guard<std::mutex> guard(s_jog.stateLock);
        // Both flags of an axis are taken: either press of it went out.
        carriage = s_jog.carLeftHeld.exchange(false) | s_jog.carRightHeld.exchange(false);
        y = s_jog.yUpHeld.exchange(false) | s_jog.yDownHeld.exchange(false);
        z = s_jog.zUpHeld.exchange(false) | s_jog.zDownHeld.exchange(false);
        s_jog.carriageState.store(0, relaxed);
        s_jog.yState.store(0, relaxed);
        s_jog.zState.store(0, relaxed);
    }
    if (!carriage && !y && !z)
        return false;
    {
        // A pass that read a held state before the lines above finishes
        // its moves first; every later pass finds the axes idle.
        std::lock_guard<std::mutex> pass(s_jog.passLock);
        qInfo("a job takes the machine: the held jog ends (carriage %d, Y %d, Z %d)", int(carriage), int(y),
              int(z));
        if (carriage)
            EkCmdSender::CarMoveEnd();
        if (y)
            EkCmdSender::YMotorStop(s_jog.lastYFlatbed.load(relaxed));
        if (z)
            EkCmdSender::ZMotorStop();
    }
    std::lock_guard<std::mutex> guard(s_jog.listenersLock);
    for (const auto& entry : s_jog.listeners)
        entry.second();
    return true;
}

int EkMotionJog::AddHeldEndedListener(std::function<void()> listener)
{
    std::lock_guard<std::mutex> guard(s_jog.listenersLock);
    const int id = s_jog.nextListener++;
    s_jog.listeners.emplace(id, std::move(listener));
    return id;
}

void EkMotionJog::RemoveHeldEndedListener(int id)
{
    // Under the lock that a call of the listeners holds: once this returns,
    // the listener is not running and will not run.
    std::lock_guard<std::mutex> guard(s_jog.listenersLock);
    s_jog.listeners.erase(id);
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
        std::unique_lock<std::mutex> pass(s_jog.passLock);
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
        pass.unlock();
        std::unique_lock<std::mutex> lock(s_jog.wakeLock);
        if (s_jog.wake.wait_for(lock, kPassInterval, [] { return s_jog.stopFlag.load() != 0; }))
            return;
    }
}
