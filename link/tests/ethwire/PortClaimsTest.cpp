#include "ethwire/PortClaims.h"

#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace ethwire;

// The machine store with creations that fail on demand, as when the system
// refuses a new object.
class RefusingStore : public ClaimStore {
public:
    int refuseNextCreations = 0;
    std::vector<std::string> refused;

    bool exists(const std::string& name) override { return m_machine->exists(name); }
    std::unique_ptr<ClaimHandle> create(const std::string& name, int& code, std::string& text) override
    {
        if (refuseNextCreations > 0) {
            --refuseNextCreations;
            refused.push_back(name);
            code = 28;
            text = "No space left on device";
            return nullptr;
        }
        return m_machine->create(name, code, text);
    }
    bool lockMachine() override { return m_machine->lockMachine(); }
    void unlockMachine() override { m_machine->unlockMachine(); }

private:
    std::unique_ptr<ClaimStore> m_machine = makeMachineClaimStore();
};

class PortClaimsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            messages.push_back(title + ": " + text);
        });
    }
    void TearDown() override { plat::setMessageBoxSink({}); }

    // A board of this test run only, so parallel runs do not meet.
    static std::uint64_t boardMac(int n)
    {
        return 0x020000000000ull | (std::uint64_t(::getpid() & 0xFFFFFF) << 8) | std::uint64_t(n);
    }

    std::vector<std::string> messages;
};

TEST_F(PortClaimsTest, LinksOfOneProcessNeverShareANumber)
{
    PortClaims a, b, c;
    ASSERT_TRUE(a.ClaimLocalPort());
    ASSERT_TRUE(b.ClaimLocalPort());
    ASSERT_TRUE(c.ClaimLocalPort());
    EXPECT_EQ(std::set<std::uint32_t>({a.portNumber(), b.portNumber(), c.portNumber()}).size(), 3u);

    const std::uint32_t freed = b.portNumber();
    b.ReleaseLocalPort();
    EXPECT_EQ(b.portNumber(), 0u);
    auto store = makeMachineClaimStore();
    EXPECT_FALSE(store->exists(localPortClaimName(freed)));
    EXPECT_TRUE(store->exists(localPortClaimName(a.portNumber())));
    EXPECT_TRUE(messages.empty());
}

TEST_F(PortClaimsTest, AFailedCreationIsReportedAndItsNumberCountsAsTaken)
{
    RefusingStore refusing;
    refusing.refuseNextCreations = 1;
    PortClaims first(&refusing);
    ASSERT_TRUE(first.ClaimLocalPort());
    ASSERT_EQ(refusing.refused.size(), 1u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Error: CreateFileMapping failed with error 28: No space left on device");
    EXPECT_NE(localPortClaimName(first.portNumber()), refusing.refused[0]);

    // The number whose creation failed holds no claim; whoever takes it
    // next must not be the link that was told about it.
    PortClaims second;
    ASSERT_TRUE(second.ClaimLocalPort());
    EXPECT_NE(second.portNumber(), first.portNumber());
}

TEST_F(PortClaimsTest, AStoreThatRefusesEverythingTellsOnceAndFails)
{
    RefusingStore refusing;
    refusing.refuseNextCreations = 1 << 30;
    PortClaims claims(&refusing);
    EXPECT_FALSE(claims.ClaimLocalPort());
    EXPECT_EQ(claims.portNumber(), 0u);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], "Error: The number of connections exceeds the upper limit");
}

TEST_F(PortClaimsTest, BoardClaimsFollowTheBoard)
{
    PortClaims a, b;
    ASSERT_TRUE(a.ClaimLocalPort());
    ASSERT_TRUE(b.ClaimLocalPort());
    const std::uint64_t mac = boardMac(1);
    ASSERT_TRUE(a.ClaimBoardPort(mac));
    ASSERT_TRUE(b.ClaimBoardPort(mac));
    const std::uint32_t portA = a.portNumber();
    EXPECT_GE(portA, 1u);
    EXPECT_LE(portA, 254u);
    EXPECT_NE(portA, b.portNumber());

    // The same board again keeps the claim; another board exchanges it.
    ASSERT_TRUE(a.ClaimBoardPort(mac));
    EXPECT_EQ(a.portNumber(), portA);
    auto store = makeMachineClaimStore();
    EXPECT_TRUE(store->exists(boardPortClaimName(portA, mac)));
    ASSERT_TRUE(a.ClaimBoardPort(boardMac(2)));
    EXPECT_FALSE(store->exists(boardPortClaimName(portA, mac)));
    EXPECT_TRUE(store->exists(boardPortClaimName(a.portNumber(), boardMac(2))));
    EXPECT_EQ(a.claimedBoardMac(), boardMac(2));
}

TEST_F(PortClaimsTest, AnotherProcessGetsOtherNumbersAndItsClaimsDieWithIt)
{
    const std::uint64_t mac = boardMac(3);
    PortClaims mine;
    ASSERT_TRUE(mine.ClaimLocalPort());
    ASSERT_TRUE(mine.ClaimBoardPort(mac));

    int report[2];
    int hold[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        PortClaims theirs;
        std::uint32_t numbers[2] = {0, 0};
        if (theirs.ClaimLocalPort()) {
            numbers[0] = theirs.portNumber();
            if (theirs.ClaimBoardPort(mac))
                numbers[1] = theirs.portNumber();
        }
        [[maybe_unused]] ssize_t w = ::write(report[1], numbers, sizeof numbers);
        char c;
        [[maybe_unused]] ssize_t r = ::read(hold[0], &c, 1); // until the parent lets go
        ::_exit(0);
    }
    ::close(report[1]);
    ::close(hold[0]);
    std::uint32_t theirs[2] = {0, 0};
    const ssize_t got = ::read(report[0], theirs, sizeof theirs);
    ::close(report[0]);
    ASSERT_EQ(got, ssize_t(sizeof theirs));
    ASSERT_NE(theirs[0], 0u);
    ASSERT_NE(theirs[1], 0u);
    EXPECT_NE(theirs[1], mine.portNumber()) << "two processes talk to one board under one port";

    auto store = makeMachineClaimStore();
    EXPECT_TRUE(store->exists(localPortClaimName(theirs[0])));
    EXPECT_TRUE(store->exists(boardPortClaimName(theirs[1], mac)));

    // A process that dies without letting go leaves nothing behind.
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(hold[1]);
    EXPECT_FALSE(store->exists(localPortClaimName(theirs[0])));
    EXPECT_FALSE(store->exists(boardPortClaimName(theirs[1], mac)));
}

} // namespace
