// A box the link shows waits for the operator, and a waiting box must not
// hold a lock: not the machine-wide claims mutex (every link of every
// process waits on it) and not the link's own locks (the GUI thread may be
// waiting on them while the box waits for the GUI thread). The message sink
// below holds each box open as a modal box holds its caller; while it does,
// other threads must get the locks.

#include "ethwire/CLinkwell2.h"

#include "platform/MessageBox.h"
#include "testsupport/LinkTestKit.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace ethwire;
using namespace std::chrono_literals;

// Long enough for a starved machine; a lock held by a box is held until the
// box goes, which here is far later.
constexpr auto kLockDeadline = 5s;

using linktest::HeldBoxes;

// Claims under names of this process only, with faults on demand.
class FaultyStore : public ClaimStore {
public:
    std::atomic<int> refuseNextCreations{0};
    std::atomic<bool> everyNameTaken{false};

    bool exists(const std::string& name) override { return everyNameTaken || m_machine->exists(m_prefix + name); }
    std::unique_ptr<ClaimHandle> create(const std::string& name, int& code, std::string& text) override
    {
        if (refuseNextCreations > 0) {
            --refuseNextCreations;
            code = 28;
            text = "No space left on device";
            return nullptr;
        }
        return m_machine->create(m_prefix + name, code, text);
    }
    bool lockMachine() override { return m_machine->lockMachine(); }
    void unlockMachine() override { m_machine->unlockMachine(); }

private:
    std::string m_prefix = "VantrelTest" + std::to_string(::getpid()) + ".";
    std::unique_ptr<ClaimStore> m_machine = makeMachineClaimStore();
};

bool returned(std::future<void>& f)
{
    return f.wait_for(kLockDeadline) == std::future_status::ready;
}

TEST(MessagesOutsideLocks, AClaimBoxLeavesTheMachineWideMutexFree)
{
    FaultyStore store;
    store.refuseNextCreations = 1;
    LinkOptions options;
    options.claimStore = &store;
    HeldBoxes boxes([](const std::string& box) { return box.find("CreateFileMapping failed") != std::string::npos; });

    auto creating = std::async(std::launch::async, [&] { return std::unique_ptr<CLinkwell2>(CLinkwell2::Create(options)); });
    ASSERT_TRUE(boxes.waitUntilHeld()) << "no box came";

    // Another link of the machine claims its number meanwhile.
    auto other = makeMachineClaimStore();
    auto claiming = std::async(std::launch::async, [&] {
        if (other->lockMachine())
            other->unlockMachine();
    });
    EXPECT_TRUE(returned(claiming)) << "the claims mutex is held while the box waits for the operator";

    boxes.release();
    const auto link = creating.get();
    ASSERT_NE(link, nullptr);
    EXPECT_NE(link->PortNumber(), 0);
    EXPECT_EQ(boxes.shown().back(), "Error: CreateFileMapping failed with error 28: No space left on device");
}

TEST(MessagesOutsideLocks, AnOpenBoxLeavesTheLinksLocksFree)
{
    enum class Fault { BoardNamesTaken, ThreadsRefused };
    const struct {
        const char* name;
        Fault fault;
        std::vector<std::string> boxes; // one of these is shown
    } cases[] = {
        {"every port towards the board taken", Fault::BoardNamesTaken,
         {"Error: The number of board socket connections exceeds the upper limit"}},
        // Without raw-socket rights the socket fails before the receiver.
        {"the receiver does not start", Fault::ThreadsRefused, {"Error: Open thread failed", "Error: NetworkError: 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FaultyStore store;
        LinkOptions options;
        options.claimStore = &store;
        std::atomic<bool> refuseThreads{false};
        options.startThread = [&refuseThreads](std::thread& thread, ThreadBody body) {
            return !refuseThreads && startSystemThread(thread, std::move(body));
        };
        std::unique_ptr<CLinkwell2> link(CLinkwell2::Create(options));
        ASSERT_NE(link, nullptr);
        store.everyNameTaken = c.fault == Fault::BoardNamesTaken;
        refuseThreads = c.fault == Fault::ThreadsRefused;

        const auto expected = c.boxes;
        HeldBoxes boxes([&expected](const std::string& box) {
            return std::find(expected.begin(), expected.end(), box) != expected.end();
        });
        // Loopback only: the open fails before anything is sent.
        auto opening = std::async(std::launch::async, [&] {
            return link->Open(0, 0x020000000000ull | std::uint64_t(::getpid() & 0xFFFFFF), plat::netIpv4(127, 0, 0, 1),
                              plat::netIpv4(127, 0, 0, 2), kOpenTimeLimitMs);
        });
        ASSERT_TRUE(boxes.waitUntilHeld()) << "no box came";

        // A sender (send lock) and a receiver (control lock) of the same
        // link carry on while the operator reads the box.
        auto sending = std::async(std::launch::async, [&] { link->LastSequence(); });
        auto receiving = std::async(std::launch::async, [&] {
            std::uint8_t buffer[64];
            std::uint8_t flag = 0;
            link->Receive(buffer, int(sizeof buffer), &flag, 0);
        });
        EXPECT_TRUE(returned(sending)) << "the send lock is held while the box waits for the operator";
        EXPECT_TRUE(returned(receiving)) << "the control lock is held while the box waits for the operator";

        boxes.release();
        EXPECT_FALSE(opening.get());
        EXPECT_FALSE(link->IsOpen());
    }
}

} // namespace
