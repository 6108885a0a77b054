/*
 * Builds throwaway networks out of Linux network namespaces, for tests that need several machines
 * on one wire. A lab keeps one switch namespace with a bridge per segment, and each adapter is a
 * veth pair with one end in its own namespace and the other on a bridge. Commands go through the
 * ip program, and a failure is kept in the lab's error text. Cleanup has three layers: the
 * destructor, a watcher process that outlives a killed owner, and a sweep of dead owners'
 * namespaces when a new lab starts. makeBoardLan puts a host and its boards together from these
 * steps.
 */
#include "netns/NetnsLab.h"

#include "platform/Process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

extern char** environ;

namespace testkit {
namespace {

constexpr const char* kLabTag = "vtl";    // labs of this library
constexpr const char* kScriptTag = "vts"; // labs of netns-run.sh
constexpr const char* kNetnsDir = "/run/netns";
// Links of a new lab normally run within a second; a starved machine gets
// more time.
constexpr std::chrono::milliseconds kLinksRunLimit(10000);

// Tells apart the labs of one process; the pid in the prefix tells apart the processes.
std::atomic<unsigned> g_labCounter{0};

// Removes the lab's namespaces once its owner closes the other end of the
// watcher's standard input, which the kernel does when the owner dies. $1 is
// the lab's prefix, which this library made itself.
constexpr const char* kWatcherScript =
    "cat >/dev/null 2>&1\n"
    "for path in /run/netns/\"$1\"*; do\n"
    "  [ -e \"$path\" ] || continue\n"
    "  ip netns del \"${path##*/}\" 2>/dev/null\n"
    "done\n";

bool parseCidr(const std::string& cidr, std::uint32_t& ip, int& prefix)
{
    const auto slash = cidr.find('/');
    const std::string addr = cidr.substr(0, slash);
    in_addr a{};
    if (inet_pton(AF_INET, addr.c_str(), &a) != 1)
        return false;
    ip = a.s_addr;
    prefix = 32;
    if (slash != std::string::npos) {
        const std::string p = cidr.substr(slash + 1);
        // At most two digits, all checked, so stoi can neither throw nor overflow.
        if (p.empty() || p.size() > 2 || p.find_first_not_of("0123456789") != std::string::npos)
            return false;
        prefix = std::stoi(p);
        if (prefix > 32)
            return false;
    }
    return true;
}

// pid of the owner encoded in a lab namespace name, or 0 when the name is
// not one of ours.
long ownerOf(const std::string& name)
{
    std::string rest;
    if (name.rfind(kLabTag, 0) == 0)
        rest = name.substr(std::strlen(kLabTag));
    else if (name.rfind(kScriptTag, 0) == 0)
        rest = name.substr(std::strlen(kScriptTag));
    else
        return 0;
    std::size_t digits = 0;
    // Stopping at nine digits keeps stol in range; a tenth digit then fails the separator check
    // below.
    while (digits < rest.size() && digits < 9 && rest[digits] >= '0' && rest[digits] <= '9')
        ++digits;
    if (digits == 0 || digits >= rest.size() || (rest[digits] != 'x' && rest[digits] != '-'))
        return 0;
    return std::stol(rest.substr(0, digits));
}

} // namespace

std::string ipv4Text(std::uint32_t ip)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = ip;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

std::uint32_t ipv4FromText(const std::string& text)
{
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1 ? a.s_addr : 0;
}

// The first byte on the wire is the lowest byte of the number: 0x030100545602 becomes
// "02:56:54:00:01:03". That is 17 characters and the terminator, which fills the buffer exactly.
std::string macText(std::uint64_t mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(mac & 0xFF),
                  unsigned((mac >> 8) & 0xFF), unsigned((mac >> 16) & 0xFF),
                  unsigned((mac >> 24) & 0xFF), unsigned((mac >> 32) & 0xFF),
                  unsigned((mac >> 40) & 0xFF));
    return text;
}

std::string LabAdapter::ipText() const
{
    return ipv4Text(ip);
}

std::string LabAdapter::cidr() const
{
    return ipText() + "/" + std::to_string(prefixLength);
}

std::vector<std::string> listNamespaces(const std::string& prefix)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a missing directory gives an empty list instead of an exception; it
    // does not exist until a namespace has been made.
    for (const auto& entry : std::filesystem::directory_iterator(kNetnsDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    return names;
}

void removeStaleNamespaces()
{
    for (const std::string& name : listNamespaces("")) {
        const long owner = ownerOf(name);
        if (owner <= 0)
            continue;
        // Signal 0 delivers nothing and only asks whether the pid exists. Any error but ESRCH,
        // such as EPERM, means that the owner may be alive, so its namespaces stay.
        if (kill(pid_t(owner), 0) == 0 || errno != ESRCH)
            continue;
        plat::runProgram({"ip", "netns", "del", name});
    }
}

// Finds out by making a namespace and deleting it again. The answer is worked out once per process
// and then repeated, so a later change of privileges is not noticed.
std::string netnsUnavailableReason()
{
    static std::once_flag once;
    static std::string reason;
    std::call_once(once, [] {
        if (geteuid() != 0) {
            reason = "needs root: network namespaces, veth pairs and raw sockets";
            return;
        }
        // The name has the form that ownerOf understands, so a probe left by a killed process is
        // swept up by removeStaleNamespaces.
        const std::string probe = std::string(kLabTag) + std::to_string(getpid()) + "xprobe";
        const int rc = plat::runProgram({"ip", "netns", "add", probe});
        if (rc != 0) {
            reason = rc < 0 || rc == 127 ? "the `ip` program (iproute2) is missing"
                                         : "`ip netns add` failed (no namespace support here)";
            return;
        }
        plat::runProgram({"ip", "netns", "del", probe});
    });
    return reason;
}

// ---- NetnsScope ------------------------------------------------------------

NetnsScope::NetnsScope(const std::string& netns)
{
    // A network namespace belongs to a thread, so the link of this thread is opened and not the
    // one of the process. The descriptor is the only way back for the destructor, hence nothing is
    // entered without it.
    m_previous = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_previous < 0)
        return;
    // A slash would let the name point outside the namespace directory.
    if (netns.empty() || netns.find('/') != std::string::npos)
        return;
    const std::string path = std::string(kNetnsDir) + "/" + netns;
    const int target = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0)
        return;
    // Once entered, the thread itself holds the namespace and the descriptor is no longer needed.
    m_entered = setns(target, CLONE_NEWNET) == 0;
    close(target);
}

// Must run on the thread that made the scope, because setns moves only its caller.
NetnsScope::~NetnsScope()
{
    if (m_entered)
        setns(m_previous, CLONE_NEWNET);
    if (m_previous >= 0)
        close(m_previous);
}

// ---- NetnsLab --------------------------------------------------------------

NetnsLab::NetnsLab()
{
    // Gives, for example, "vtl1234x0-". The closing dash matters to the watcher, which deletes by
    // prefix: without it, lab 1 would also match the namespaces of lab 10.
    m_prefix = std::string(kLabTag) + std::to_string(getpid()) + "x"
        + std::to_string(g_labCounter.fetch_add(1)) + "-";
    m_error = netnsUnavailableReason();
    if (!ok())
        return;
    removeStaleNamespaces();
    startWatcher();
}

NetnsLab::~NetnsLab()
{
    // The order counts: the namespaces go first, then closing the pipe ends the watcher's cat, and
    // only then is there a process to wait for. Waiting before the close would run into the
    // deadline.
    removeAll();
    if (m_watcherPipe >= 0)
        close(m_watcherPipe);
    if (m_watcherPid > 0) {
        // The watcher finds nothing left and ends at once; do not hang on it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (waitpid(m_watcherPid, nullptr, WNOHANG) == 0
               && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void NetnsLab::startWatcher()
{
    int fds[2];
    // Close-on-exec keeps the write end out of every program started later. A child holding a copy
    // would keep the pipe open after the owner's death, and the watcher would never wake. The dup2
    // onto descriptor 0 clears the flag for the one end the watcher needs.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session, so a signal to the test's process group spares it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::string name = "vantrel-netns-watch";
    std::string script = kWatcherScript;
    std::string prefix = m_prefix;
    // After -c and the script, the next argument becomes $0 and the one after it $1, so the prefix
    // reaches the script as data and not as shell text.
    char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), script.data(),
                    name.data(), prefix.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, environ) == 0)
        m_watcherPid = pid;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // Only the watcher reads. The write end stays open in this process for the life of the lab,
    // and its closing is the signal.
    close(fds[0]);
    m_watcherPipe = fds[1];
}

bool NetnsLab::ip(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int rc = plat::runProgram(argv);
    if (rc == 0)
        return true;
    // Keeps the first failure, since later ones are often just its consequences.
    if (m_error.empty()) {
        std::string line = "ip";
        for (const auto& a : args)
            line += " " + a;
        m_error = "`" + line + "` failed with status " + std::to_string(rc);
    }
    return false;
}

std::string NetnsLab::addNamespace(const std::string& role)
{
    if (!ok())
        return {};
    const std::string name = m_prefix + role;
    if (!ip({"netns", "add", name}))
        return {};
    // Recorded before the loopback is brought up, so that removeAll deletes the namespace even
    // when that next step fails.
    m_namespaces.push_back(name);
    if (!ip({"-n", name, "link", "set", "lo", "up"}))
        return {};
    return name;
}

// Made on first use; after a failure the name stays empty and callers see that as the error.
std::string NetnsLab::ensureSwitch()
{
    if (m_switchNs.empty())
        m_switchNs = addNamespace("switch");
    return m_switchNs;
}

int NetnsLab::addSegment()
{
    const std::string sw = ensureSwitch();
    if (sw.empty())
        return -1;
    const std::string bridge = "br" + std::to_string(m_segments);
    if (!ip({"-n", sw, "link", "add", bridge, "type", "bridge"})
        || !ip({"-n", sw, "link", "set", bridge, "up"}))
        return -1;
    m_links.push_back({sw, bridge});
    // The number advances only when the bridge is up, so the segments 0 to m_segments - 1 are
    // complete.
    return m_segments++;
}

bool NetnsLab::addAdapter(const std::string& netns, const std::string& ifname,
                          const AdapterPlan& plan, LabAdapter* out)
{
    if (!ok())
        return false;
    // Linux interface names hold at most 15 characters beside the terminator.
    if (ifname.empty() || ifname.size() > 15 || plan.segment < 0) {
        m_error = "bad adapter name or segment";
        return false;
    }
    LabAdapter a;
    a.netns = netns;
    a.ifname = ifname;
    a.segment = plan.segment;
    if (!plan.cidr.empty() && !parseCidr(plan.cidr, a.ip, a.prefixLength)) {
        m_error = "bad address " + plan.cidr;
        return false;
    }
    // Fills in the lower segments too: asking a new lab for segment 2 makes br0, br1 and br2.
    while (m_segments <= plan.segment) {
        if (addSegment() < 0)
            return false;
    }
    // Counts over the whole lab, so the peer names "p0", "p1" do not collide in the shared switch
    // namespace.
    const int port = m_ports++;
    a.mac = plan.mac;
    if (a.mac == 0) {
        // 02:56:54:00:<segment>:<port>, locally administered.
        const std::uint8_t wire[6] = {0x02, 0x56, 0x54, 0x00, std::uint8_t(plan.segment),
                                      std::uint8_t(port + 1)};
        // Goes from the last byte to the first, which leaves the first wire byte lowest, as
        // macText expects. Segment 1 and port 2 give 02:56:54:00:01:03.
        for (int i = 5; i >= 0; --i)
            a.mac = (a.mac << 8) | wire[i];
    }
    a.mtu = plan.mtu != 0 ? plan.mtu : 1500;

    const std::string sw = m_switchNs;
    const std::string peer = "p" + std::to_string(port);
    const std::string bridge = "br" + std::to_string(plan.segment);
    const std::string mtu = std::to_string(a.mtu);
    // The far end is created directly in the adapter's namespace, so several boards can each have
    // an "eth0" without a clash in the switch. Both ends get the same MTU.
    if (!ip({"-n", sw, "link", "add", peer, "mtu", mtu, "type", "veth", "peer", "name", ifname,
             "netns", netns})
        || !ip({"-n", sw, "link", "set", peer, "master", bridge})
        || !ip({"-n", sw, "link", "set", peer, "up"})
        || !ip({"-n", netns, "link", "set", ifname, "address", macText(a.mac), "mtu", mtu}))
        return false;
    m_links.push_back({sw, peer});
    // An address of 0 means that the plan gave none, and the adapter comes up without one.
    if (a.ip != 0 && !ip({"-n", netns, "addr", "add", a.cidr(), "dev", ifname}))
        return false;
    if (!ip({"-n", netns, "link", "set", ifname, "up"}))
        return false;
    m_links.push_back({netns, ifname});
    // Comes after the link is up, because the kernel refuses a route over a device that is down.
    if (plan.defaultRoute && !ip({"-n", netns, "route", "add", "default", "dev", ifname}))
        return false;
    if (out != nullptr)
        *out = a;
    return true;
}

bool NetnsLab::waitUntilLinksRun(std::chrono::milliseconds limit)
{
    if (!ok())
        return false;
    // One deadline for all links together, not one for each. A link reached after it has passed is
    // still looked at once.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (const Link& link : m_links) {
        // A socket stays in the namespace it was made in, so the ioctl below asks about that
        // namespace although this thread never enters it.
        const int fd = openSocket(link.netns, AF_INET, SOCK_DGRAM, 0);
        if (fd < 0) {
            m_error = "no socket in " + link.netns + " to watch " + link.ifname;
            return false;
        }
        bool running = false;
        for (;;) {
            ifreq request{};
            std::strncpy(request.ifr_name, link.ifname.c_str(), IFNAMSIZ - 1);
            // IFF_UP only says that the link was switched on; IFF_RUNNING says that it is ready to
            // carry traffic.
            running = ioctl(fd, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP)
                && (request.ifr_flags & IFF_RUNNING);
            if (running || std::chrono::steady_clock::now() >= deadline)
                break;
            // The kernel announces the change on its own schedule; polling
            // the flags is the plain way to see it.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(fd);
        if (!running) {
            m_error = link.ifname + " in " + link.netns + " is not running after "
                + std::to_string(limit.count()) + " ms";
            return false;
        }
    }
    return true;
}

int NetnsLab::run(const std::string& netns, const std::vector<std::string>& argv) const
{
    if (argv.empty())
        return -1;
    std::vector<std::string> full{"ip", "netns", "exec", netns};
    full.insert(full.end(), argv.begin(), argv.end());
    return plat::runProgram(full);
}

// Uses a thread of its own, so the caller's namespace does not change even if returning from the
// other one fails. The join keeps the captured references valid. fn is skipped when the namespace
// cannot be entered, and it must not throw, since an exception leaving the thread ends the
// process.
bool NetnsLab::runIn(const std::string& netns, const std::function<void()>& fn) const
{
    bool entered = false;
    std::thread worker([&] {
        NetnsScope scope(netns);
        entered = scope.ok();
        if (entered)
            fn();
    });
    worker.join();
    return entered;
}

// Returns -1 both when the namespace cannot be entered and when socket fails. The caller closes
// the descriptor.
int NetnsLab::openSocket(const std::string& netns, int domain, int type, int protocol) const
{
    int fd = -1;
    runIn(netns, [&] { fd = socket(domain, type | SOCK_CLOEXEC, protocol); });
    return fd;
}

void NetnsLab::removeAll()
{
    // Bridges first would not matter: deleting a namespace deletes the veth
    // ends in it and with them their peers.
    for (auto it = m_namespaces.rbegin(); it != m_namespaces.rend(); ++it)
        plat::runProgram({"ip", "netns", "del", *it});
    m_namespaces.clear();
    m_links.clear();
    m_switchNs.clear();
    m_segments = 0;
}

// ---- BoardLan ----------------------------------------------------------------

BoardLan makeBoardLan(const BoardLanPlan& plan)
{
    BoardLan lan;
    lan.lab = std::make_unique<NetnsLab>();
    NetnsLab& lab = *lan.lab;
    if (!lab.ok())
        return lan;
    lan.hostNs = lab.addNamespace("host");
    if (lan.hostNs.empty())
        return lan;
    for (std::size_t i = 0; i < plan.hostAdapters.size(); ++i) {
        LabAdapter a;
        if (!lab.addAdapter(lan.hostNs, "adp" + std::to_string(i), plan.hostAdapters[i], &a))
            return lan;
        lan.host.push_back(a);
    }
    for (std::size_t i = 0; i < plan.boards.size(); ++i) {
        const std::string ns = lab.addNamespace("board" + std::to_string(i));
        LabAdapter a;
        if (ns.empty() || !lab.addAdapter(ns, "eth0", plan.boards[i], &a))
            return lan;
        lan.boards.push_back(a);
    }
    // The result is not needed here: a link that does not come up leaves its error in the lab.
    lab.waitUntilLinksRun(kLinksRunLimit);
    return lan;
}

} // namespace testkit
