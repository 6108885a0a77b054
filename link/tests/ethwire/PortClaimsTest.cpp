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

// The machine store under names of this test process only: the claims are
// real machine-wide objects under the real mutex, but no other process on
// the machine takes the number a test has just given back. `owner` is the
// process whose names these are (a forked child passes its parent's).
class ProcessClaimStore : public ClaimStore {
public:
    explicit ProcessClaimStore(pid_t owner = ::getpid()) : m_prefix("VantrelTest" + std::to_string(owner) + ".") {}

    bool exists(const std::string& name) override { return m_machine->exists(m_prefix + name); }
    std::unique_ptr<ClaimHandle> create(const std::string& name, int& code, std::string& text) override
    {
        return m_machine->create(m_prefix + name, code, text);
    }
    bool lockMachine() override { return m_machine->lockMachine(); }
    void unlockMachine() override { m_machine->unlockMachine(); }

private:
    std::string m_prefix;
    std::unique_ptr<ClaimStore> m_machine = makeMachineClaimStore();
};

// The process's store with creations that fail on demand, as when the
// system refuses a new object.
class RefusingStore : public ProcessClaimStore {
public:
    int refuseNextCreations = 0;
    std::vector<std::string> refused;

    std::unique_ptr<ClaimHandle> create(const std::string& name, int& code, std::string& text) override
    {
        if (refuseNextCreations > 0) {
            --refuseNextCreations;
            refused.push_back(name);
            code = 28;
            text = "No space left on device";
            return nullptr;
        }
        return ProcessClaimStore::create(name, code, text);
    }
};

class PortClaimsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The claims only hand their messages out; a box shown from in here
        // would be shown under the machine-wide mutex.
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            shown.push_back(title + ": " + text);
        });
    }
    void TearDown() override
    {
        plat::setMessageBoxSink({});
        EXPECT_TRUE(shown.empty()) << shown.front();
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> out;
        for (const plat::UserMessage& m : told.all())
            out.push_back(m.title + ": " + m.text);
        return out;
    }

    // A board of this test run only, so parallel runs do not meet.
    static std::uint64_t boardMac(int n)
    {
        return 0x020000000000ull | (std::uint64_t(::getpid() & 0xFFFFFF) << 8) | std::uint64_t(n);
    }

    ProcessClaimStore store;
    UserMessages told;
    std::vector<std::string> shown;
};

TEST_F(PortClaimsTest, LinksOfOneProcessNeverShareANumber)
{
    PortClaims a(&store), b(&store), c(&store);
    ASSERT_TRUE(a.ClaimLocalPort(told));
    ASSERT_TRUE(b.ClaimLocalPort(told));
    ASSERT_TRUE(c.ClaimLocalPort(told));
    EXPECT_EQ(std::set<std::uint32_t>({a.portNumber(), b.portNumber(), c.portNumber()}).size(), 3u);

    const std::uint32_t freed = b.portNumber();
    b.ReleaseLocalPort();
    EXPECT_EQ(b.portNumber(), 0u);
    EXPECT_FALSE(store.exists(localPortClaimName(freed)));
    EXPECT_TRUE(store.exists(localPortClaimName(a.portNumber())));
    EXPECT_TRUE(messages().empty());
}

// Only the machine's own names are in the real namespace: links of this
// and other processes on the machine never share one.
TEST_F(PortClaimsTest, MachineNamesAreNeverSharedEither)
{
    PortClaims a, b;
    ASSERT_TRUE(a.ClaimLocalPort(told));
    ASSERT_TRUE(b.ClaimLocalPort(told));
    EXPECT_NE(a.portNumber(), b.portNumber());
    auto machine = makeMachineClaimStore();
    EXPECT_TRUE(machine->exists(localPortClaimName(a.portNumber())));
    EXPECT_TRUE(machine->exists(localPortClaimName(b.portNumber())));
    EXPECT_TRUE(messages().empty());
}

TEST_F(PortClaimsTest, AFailedCreationIsReportedAndItsNumberCountsAsTaken)
{
    RefusingStore refusing;
    refusing.refuseNextCreations = 1;
    PortClaims first(&refusing);
    ASSERT_TRUE(first.ClaimLocalPort(told));
    ASSERT_EQ(refusing.refused.size(), 1u);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Error: CreateFileMapping failed with error 28: No space left on device");
    EXPECT_NE(localPortClaimName(first.portNumber()), refusing.refused[0]);

    // The number whose creation failed holds no claim; whoever takes it
    // next must not be the link that was told about it.
    PortClaims second(&store);
    ASSERT_TRUE(second.ClaimLocalPort(told));
    EXPECT_NE(second.portNumber(), first.portNumber());
}

TEST_F(PortClaimsTest, AStoreThatRefusesEverythingTellsOnceAndFails)
{
    RefusingStore refusing;
    refusing.refuseNextCreations = 1 << 30;
    PortClaims claims(&refusing);
    EXPECT_FALSE(claims.ClaimLocalPort(told));
    EXPECT_EQ(claims.portNumber(), 0u);
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[1], "Error: The number of connections exceeds the upper limit");
}

// The capture link fails quietly when every number is taken; a creation the
// system refused is still told.
TEST_F(PortClaimsTest, ACaptureLinkIsNotToldThatEveryNumberIsTaken)
{
    RefusingStore refusing;
    refusing.refuseNextCreations = 1 << 30;
    PortClaims claims(&refusing);
    EXPECT_FALSE(claims.ClaimLocalPort(told, /*tellWhenFull=*/false));
    EXPECT_EQ(claims.portNumber(), 0u);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0], "Error: CreateFileMapping failed with error 28: No space left on device");
}

TEST_F(PortClaimsTest, BoardClaimsFollowTheBoard)
{
    PortClaims a(&store), b(&store);
    ASSERT_TRUE(a.ClaimLocalPort(told));
    ASSERT_TRUE(b.ClaimLocalPort(told));
    const std::uint64_t mac = boardMac(1);
    ASSERT_TRUE(a.ClaimBoardPort(mac, told));
    ASSERT_TRUE(b.ClaimBoardPort(mac, told));
    const std::uint32_t portA = a.portNumber();
    EXPECT_GE(portA, 1u);
    EXPECT_LE(portA, 254u);
    EXPECT_NE(portA, b.portNumber());

    // The same board again keeps the claim; another board exchanges it.
    ASSERT_TRUE(a.ClaimBoardPort(mac, told));
    EXPECT_EQ(a.portNumber(), portA);
    EXPECT_TRUE(store.exists(boardPortClaimName(portA, mac)));
    ASSERT_TRUE(a.ClaimBoardPort(boardMac(2), told));
    EXPECT_FALSE(store.exists(boardPortClaimName(portA, mac)));
    EXPECT_TRUE(store.exists(boardPortClaimName(a.portNumber(), boardMac(2))));
    EXPECT_EQ(a.claimedBoardMac(), boardMac(2));
    EXPECT_TRUE(messages().empty());
}

TEST_F(PortClaimsTest, ReleasingTheLocalPortAlsoFreesItsBoardClaim)
{
    PortClaims claims(&store);
    ASSERT_TRUE(claims.ClaimLocalPort(told));
    const std::uint32_t local = claims.portNumber();
    const std::uint64_t mac = boardMac(4);
    ASSERT_TRUE(claims.ClaimBoardPort(mac, told));
    const std::uint32_t board = claims.portNumber();
    ASSERT_TRUE(store.exists(boardPortClaimName(board, mac)));

    claims.ReleaseLocalPort();
    EXPECT_FALSE(store.exists(localPortClaimName(local)));
    EXPECT_FALSE(store.exists(boardPortClaimName(board, mac)));
    EXPECT_FALSE(claims.hasLocalClaim());
    EXPECT_FALSE(claims.hasBoardClaim());
    EXPECT_EQ(claims.claimedBoardMac(), 0u);
    EXPECT_EQ(claims.portNumber(), 0u);

    // Another link may now take the board under that port.
    PortClaims next(&store);
    ASSERT_TRUE(next.ClaimLocalPort(told));
    ASSERT_TRUE(next.ClaimBoardPort(mac, told));
    EXPECT_TRUE(store.exists(boardPortClaimName(next.portNumber(), mac)));
}

TEST_F(PortClaimsTest, AnotherProcessGetsOtherNumbersAndItsClaimsDieWithIt)
{
    const std::uint64_t mac = boardMac(3);
    PortClaims mine(&store);
    ASSERT_TRUE(mine.ClaimLocalPort(told));
    ASSERT_TRUE(mine.ClaimBoardPort(mac, told));

    int report[2];
    int hold[2];
    ASSERT_EQ(::pipe(report), 0);
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::close(hold[1]);
        ProcessClaimStore parents(::getppid());
        PortClaims theirs(&parents);
        UserMessages theirMessages;
        std::uint32_t numbers[2] = {0, 0};
        if (theirs.ClaimLocalPort(theirMessages)) {
            numbers[0] = theirs.portNumber();
            if (theirs.ClaimBoardPort(mac, theirMessages))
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

    EXPECT_TRUE(store.exists(localPortClaimName(theirs[0])));
    EXPECT_TRUE(store.exists(boardPortClaimName(theirs[1], mac)));

    // A process that dies without letting go leaves nothing behind.
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(hold[1]);
    EXPECT_FALSE(store.exists(localPortClaimName(theirs[0])));
    EXPECT_FALSE(store.exists(boardPortClaimName(theirs[1], mac)));
}

} // namespace
