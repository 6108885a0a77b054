/*
 * Exercises the network namespace lab against the real kernel: building it, addressing it, passing
 * datagrams through it and removing it after a failed test, a killed owner or a finished script.
 * Tests that use a lab in this process get it from makeBoardLan or NetnsLab and must see ok()
 * before they use it. Removal is judged by listing namespaces under the lab's name prefix, so a
 * test takes the prefix while the lab still stands. The helpers read interfaces and addresses of
 * whichever namespace the calling thread is in, which lets the same code look at the machine and,
 * through runIn, at the lab.
 */
#include "netns/NetnsLab.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

using namespace testkit;
namespace fs = std::filesystem;

namespace {

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function the test body would carry on. An empty reason means namespaces can be used.
#define SKIP_WITHOUT_NETNS()                                                   \
    do {                                                                       \
        const std::string reason = netnsUnavailableReason();                   \
        if (!reason.empty())                                                   \
            GTEST_SKIP() << "network namespace tests skipped: " << reason;     \
    } while (0)

std::set<std::string> interfaceNames()
{
    std::set<std::string> names;
    // A null list leaves the set empty, so a failed query looks the same as a namespace without
    // interfaces.
    if (struct if_nameindex* list = if_nameindex()) {
        // The array has no count; an entry with index 0 ends it.
        for (auto* p = list; p->if_index != 0; ++p)
            names.insert(p->if_name);
        if_freenameindex(list);
    }
    return names;
}

struct Ipv4Of {
    std::string ifname;
    std::string address;
    int prefix = 0;
};

// IPv4 addresses of the calling thread's namespace.
std::vector<Ipv4Of> ipv4Addresses()
{
    std::vector<Ipv4Of> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return out;
    for (auto* p = list; p != nullptr; p = p->ifa_next) {
        // An interface can be listed without an address, and the list also holds entries of other
        // families. Both are skipped before the casts below, which hold for AF_INET only.
        if (p->ifa_addr == nullptr || p->ifa_addr->sa_family != AF_INET)
            continue;
        Ipv4Of a;
        a.ifname = p->ifa_name;
        a.address = ipv4Text(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask =
            ntohl(reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr);
        a.prefix = __builtin_popcount(mask);
        out.push_back(a);
    }
    freeifaddrs(list);
    return out;
}

// Gives the running test an empty folder of its own. Process id and test name keep parallel runs
// apart, and remove_all clears what an earlier process with the same id left. It must be called
// from inside a test, since there is no current test info elsewhere; the caller removes the
// folder.
fs::path testFolder()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::temp_directory_path()
        / ("netns-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Polls every 10 ms. The condition is tested before the clock, so it runs at least once, and a
// condition that comes true during the last sleep still counts.
bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A UDP socket of `netns` bound to every address on `port`; -1 on failure.
int udpListener(const BoardLan& lan, const std::string& netns, std::uint16_t port)
{
    const int fd = lan.lab->openSocket(netns, AF_INET, SOCK_DGRAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    // A descriptor that could not be opened skips the bind and is returned as it is. On success
    // the caller owns the descriptor and closes it.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Starts a program and returns without waiting for it; the caller has to reap it with waitpid. No
// PATH search is made, so the first argument must be a path. The argument pointers refer to the
// caller's strings, which outlive the call.
pid_t spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 ? pid : -1;
}

} // namespace

TEST(NetnsLab, RemovesItsNamespacesWhenTheTestBodyFails)
{
    SKIP_WITHOUT_NETNS();
    std::string prefix;
    try {
        BoardLan lan = makeBoardLan();
        ASSERT_TRUE(lan.lab->ok()) << lan.lab->error();
        prefix = lan.lab->prefix();
        // host, switch and one board
        EXPECT_EQ(listNamespaces(prefix).size(), 3u);
        // Leaving the try block by exception destroys `lan` before the handler runs, so the checks
        // after it see what the lab's destruction left behind.
        throw std::runtime_error("the test body failed");
    } catch (const std::runtime_error&) {
    }
    // The prefix stays empty if building the lab threw the error itself; the last check would then
    // say nothing about this lab.
    ASSERT_FALSE(prefix.empty());
    EXPECT_TRUE(listNamespaces(prefix).empty());
}

TEST(NetnsLab, WatcherRemovesTheLabOfAKilledOwner)
{
    SKIP_WITHOUT_NETNS();
    const fs::path file = testFolder() / "prefix";
    // The lab has to belong to another process, because its owner is about to be killed. The
    // file's appearance tells this test that the lab stands, and its content gives the prefix.
    const pid_t holder = spawn({VANTREL_LAB_HOLDER, file.string()});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(file); }, 20000)) << "the holder built no lab";
    std::string prefix;
    std::ifstream(file) >> prefix;
    // The owner's process id is part of the prefix: a holder with id 1234 must give one that
    // begins with vtl1234x.
    ASSERT_EQ(prefix.rfind("vtl" + std::to_string(holder) + "x", 0), 0u) << prefix;
    EXPECT_EQ(listNamespaces(prefix).size(), 3u);

    // SIGKILL cannot be caught, so no destructor or handler of the holder runs and the removal has
    // to come from elsewhere.
    kill(holder, SIGKILL);
    // Until it is reaped, a killed child stays in the process table and its id still looks in use.
    waitpid(holder, nullptr, 0);
    // Removal goes on independently of this process, so it is polled for rather than expected at
    // once.
    EXPECT_TRUE(waitFor([&] { return listNamespaces(prefix).empty(); }, 10000))
        << "namespaces of a killed owner remain";
    fs::remove_all(file.parent_path());
}

TEST(NetnsLab, NewLabRemovesLeftoversOfGoneOwnersOnly)
{
    SKIP_WITHOUT_NETNS();
    // A pid that surely ran and ended.
    const pid_t gone = spawn({"/bin/true"});
    ASSERT_GT(gone, 0);
    // Reaping the child is what frees its id, so the name built from it below belongs to no
    // running process.
    waitpid(gone, nullptr, 0);
    const std::string stale = "vtl" + std::to_string(gone) + "x0-host";
    // Carries this process's own id, so its owner is running and the new lab has to leave it
    // alone.
    const std::string alive = "vtl" + std::to_string(getpid()) + "x999-host";
    ASSERT_EQ(plat::runProgram({"ip", "netns", "add", stale}), 0);
    ASSERT_EQ(plat::runProgram({"ip", "netns", "add", alive}), 0);

    // Both namespaces exist before this line, as it is the construction of a lab that clears
    // leftovers.
    NetnsLab lab;
    ASSERT_TRUE(lab.ok()) << lab.error();
    EXPECT_TRUE(listNamespaces(stale).empty());
    EXPECT_EQ(listNamespaces(alive).size(), 1u);
    // The namespace was made by hand and outlives the lab, so it is also removed by hand.
    plat::runProgram({"ip", "netns", "del", alive});
}

TEST(NetnsLab, AdaptersAreAddressedAndTheMachineNamespaceIsUntouched)
{
    SKIP_WITHOUT_NETNS();
    // Taken before the lab is built and compared twice: while it stands, and after the block below
    // has destroyed it.
    const std::set<std::string> before = interfaceNames();
    const auto addressesBefore = ipv4Addresses().size();
    {
        BoardLanPlan plan;
        plan.hostAdapters = {AdapterPlan{"196.12.0.100/24"}, AdapterPlan{"196.12.1.100/24", 1}};
        plan.boards = {AdapterPlan{"196.12.0.10/24"}, AdapterPlan{"196.12.1.11/24", 1}};
        BoardLan lan = makeBoardLan(plan);
        ASSERT_TRUE(lan.lab->ok()) << lan.lab->error();
        ASSERT_EQ(lan.host.size(), 2u);
        ASSERT_EQ(lan.boards.size(), 2u);
        EXPECT_EQ(lan.boards[1].ipText(), "196.12.1.11");
        EXPECT_NE(lan.boards[0].mac, lan.boards[1].mac);

        std::vector<Ipv4Of> host;
        std::string routes;
        // The lambda runs inside the lab's host namespace and only gathers data; the checks follow
        // once runIn has returned.
        ASSERT_TRUE(lan.lab->runIn(lan.hostNs, [&] {
            host = ipv4Addresses();
            // Network namespaces belong to threads. The thread-self path shows the routes of the
            // thread that runs this lambda, whereas /proc/self would show those of the process's
            // main thread.
            std::ifstream in("/proc/thread-self/net/route");
            std::stringstream text;
            text << in.rdbuf();
            routes = text.str();
        }));
        std::set<std::string> seen;
        for (const auto& a : host)
            seen.insert(a.ifname + " " + a.address + "/" + std::to_string(a.prefix));
        // Comparing whole sets also catches a surplus adapter or address, not just a missing one.
        EXPECT_EQ(seen, (std::set<std::string>{"lo 127.0.0.1/8", "adp0 196.12.0.100/24",
                                              "adp1 196.12.1.100/24"}));
        // No default route: nothing can be sent anywhere but the lab.
        std::istringstream lines(routes);
        std::string line;
        std::getline(lines, line); // column titles
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string ifname, destination;
            fields >> ifname >> destination;
            EXPECT_NE(destination, "00000000") << "default route through " << ifname;
        }

        EXPECT_EQ(interfaceNames(), before) << "the machine's namespace changed";
        EXPECT_EQ(ipv4Addresses().size(), addressesBefore);
    }
    EXPECT_EQ(interfaceNames(), before);
}

TEST(NetnsLab, DatagramsReachTheBoardAndNothingLeadsOut)
{
    SKIP_WITHOUT_NETNS();
    BoardLan lan = makeBoardLan();
    ASSERT_TRUE(lan.lab->ok()) << lan.lab->error();
    const int board = udpListener(lan, lan.boards[0].netns, 40000);
    const int host = lan.lab->openSocket(lan.hostNs, AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(board, 0);
    ASSERT_GE(host, 0);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(40000);
    to.sin_addr.s_addr = lan.boards[0].ip;
    const char text[] = "hello board";
    // The size includes the terminating zero, 12 bytes for this text, so the received copy can be
    // compared as a string.
    ASSERT_EQ(sendto(host, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(sizeof text));
    // Waiting with a limit first keeps recvfrom from blocking forever if the datagram is lost.
    pollfd p{board, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char got[64] = {};
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ASSERT_EQ(recvfrom(board, got, sizeof got, 0, reinterpret_cast<sockaddr*>(&from), &len),
              ssize_t(sizeof text));
    EXPECT_STREQ(got, text);
    EXPECT_EQ(from.sin_addr.s_addr, lan.host[0].ip);

    // A route lookup only: connect() on UDP sends nothing.
    sockaddr_in outside{};
    outside.sin_family = AF_INET;
    outside.sin_port = htons(9);
    // An address from a block reserved for documentation; it lies in none of the lab's subnets, so
    // only a default route could lead to it.
    outside.sin_addr.s_addr = ipv4FromText("192.0.2.1");
    EXPECT_NE(connect(host, reinterpret_cast<sockaddr*>(&outside), sizeof outside), 0);
    EXPECT_EQ(errno, ENETUNREACH);
    close(board);
    close(host);
}

// A search broadcasts the moment its lab stands; a broadcast is not repeated
// the way ARP resolution is, so a link that is not running yet loses it.
TEST(NetnsLab, ALabIsReadyForABroadcastTheMomentItStands)
{
    SKIP_WITHOUT_NETNS();
    BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.100/24"}, AdapterPlan{"196.12.1.100/24", 1}};
    plan.boards = {AdapterPlan{"196.12.0.10/24"}, AdapterPlan{"196.12.1.11/24", 1}};
    BoardLan lan = makeBoardLan(plan);
    ASSERT_TRUE(lan.lab->ok()) << lan.lab->error();

    for (const auto* side : {&lan.host, &lan.boards}) {
        for (const LabAdapter& a : *side) {
            SCOPED_TRACE(a.netns + " " + a.ifname);
            const int fd = lan.lab->openSocket(a.netns, AF_INET, SOCK_DGRAM, 0);
            ASSERT_GE(fd, 0);
            ifreq request{};
            // The request is zeroed and at most IFNAMSIZ - 1 characters are copied, so the name
            // stays terminated.
            std::strncpy(request.ifr_name, a.ifname.c_str(), IFNAMSIZ - 1);
            ASSERT_EQ(ioctl(fd, SIOCGIFFLAGS, &request), 0);
            // IFF_RUNNING tells that the link is operational, which is more than being switched on
            // with IFF_UP.
            EXPECT_TRUE(request.ifr_flags & IFF_RUNNING);
            close(fd);
        }
    }

    const int board = udpListener(lan, lan.boards[1].netns, 40001);
    const int host = lan.lab->openSocket(lan.hostNs, AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(board, 0);
    ASSERT_GE(host, 0);
    const int on = 1;
    // Without this option the kernel refuses to send to a broadcast address.
    ASSERT_EQ(setsockopt(host, SOL_SOCKET, SO_BROADCAST, &on, sizeof on), 0);
    ASSERT_EQ(setsockopt(host, SOL_SOCKET, SO_BINDTODEVICE, lan.host[1].ifname.c_str(),
                         socklen_t(lan.host[1].ifname.size() + 1)),
              0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(40001);
    to.sin_addr.s_addr = INADDR_BROADCAST;
    const char text[] = "anyone there";
    ASSERT_EQ(sendto(host, text, sizeof text, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(sizeof text));
    pollfd p{board, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5000), 1) << "the first broadcast was lost";
    close(board);
    close(host);
}

TEST(NetnsRunScript, RunsTheCommandInTheHostNamespaceAndRemovesTheLab)
{
    SKIP_WITHOUT_NETNS();
    const fs::path dir = testFolder();
    const fs::path out = dir / "out.txt";
    // For sh -c, the argument after the command text becomes $0 and the next one $1, so the
    // command writes to the output file. Its exit status 7 must come back through the script,
    // which tells it apart from plain success or a general failure.
    const int rc = plat::runProgram(
        {"bash", VANTREL_NETNS_RUN, "--board", "196.12.0.10/24", "--board", "196.12.0.11/24", "--",
         "/bin/sh", "-c",
         "echo \"$VT_NETNS_PREFIX $VT_BOARD_COUNT $VT_BOARD_IP_1\" > \"$1\"; "
         "ip -o -4 addr show dev adp0 >> \"$1\"; exit 7",
         "sh", out.string()});
    EXPECT_EQ(rc, 7);
    std::ifstream in(out);
    std::string prefix, count, boardIp, rest;
    in >> prefix >> count >> boardIp;
    // Extraction stops before the line break, so the first getline only finishes the first line
    // and the second one reads the address line.
    std::getline(in, rest);
    std::getline(in, rest);
    EXPECT_EQ(prefix.rfind("vts", 0), 0u);
    EXPECT_EQ(count, "2");
    // The variables count boards from 0, so number 1 is the second --board.
    EXPECT_EQ(boardIp, "196.12.0.11");
    EXPECT_NE(rest.find("196.12.0.150/24"), std::string::npos) << rest;
    EXPECT_TRUE(listNamespaces(prefix).empty());
    fs::remove_all(dir);
}
