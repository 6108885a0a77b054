#pragma once

// Private networks for tests: network namespaces joined by veth pairs through
// bridges, so that hosts and boards exchange real datagrams (broadcasts, raw
// IPv4, TCP) without any of it reaching the machine's own network. Nothing is
// created in the machine's namespace; every interface is made inside a lab
// namespace, and no lab namespace has a path out.
//
// Every name carries a prefix with the owner's pid ("vtl<pid>x<n>-"). The lab
// removes its namespaces when it is destroyed; a watcher process removes them
// when the owner dies without doing so (a crash, a kill by a test timeout);
// and a new lab removes the leftovers of owners that no longer run.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

// Empty when this process can build labs (root, `ip netns` works); otherwise
// the reason, for GTEST_SKIP.
std::string netnsUnavailableReason();

// One interface of a lab namespace, as a test sees it.
struct LabAdapter {
    std::string netns;       // namespace holding the interface
    std::string ifname;      // its name there
    std::uint32_t ip = 0;    // IPv4, network byte order
    int prefixLength = 0;
    std::uint64_t mac = 0;   // the six wire bytes in the low bytes, first byte lowest
    std::uint32_t mtu = 0;
    int segment = 0;         // the bridge it is plugged into
    std::string ipText() const;
    std::string cidr() const; // "a.b.c.d/p"
};

struct AdapterPlan {
    std::string cidr;          // "196.12.0.150/24"; empty: no address
    int segment = 0;           // adapters on one segment share a broadcast domain
    std::uint64_t mac = 0;     // 0: a fixed locally administered MAC chosen by the lab
    std::uint32_t mtu = 0;     // 0: the veth default (1500)
    // A default route through this adapter inside its own namespace, for code
    // that sends a broadcast from an unbound socket (Linux refuses that without
    // a route). It cannot lead anywhere: the namespace has no way out.
    bool defaultRoute = false;
};

class NetnsLab {
public:
    NetnsLab();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    const std::string& prefix() const { return m_prefix; }

    // "<prefix><role>" with its loopback up; empty on failure (see error()).
    std::string addNamespace(const std::string& role);
    // A new broadcast domain (a bridge in the lab's switch namespace); -1 on failure.
    int addSegment();
    // A veth interface `ifname` in `netns`, plugged into the plan's segment
    // (made on demand), with the plan's address, MAC and MTU, up.
    bool addAdapter(const std::string& netns, const std::string& ifname, const AdapterPlan& plan,
                    LabAdapter* out = nullptr);

    // Waits until every interface the lab made (adapters, their switch ports
    // and the bridges) carries traffic. The kernel turns a new link's carrier
    // on a moment after it was set up, up to a second later on a busy machine,
    // and drops what is sent before; a test that sends at once would lose its
    // first frames. False (see error()) when one is not running by `limit`.
    bool waitUntilLinksRun(std::chrono::milliseconds limit);

    // Runs a program inside a namespace (`ip netns exec`), argv as given, no
    // shell. Its exit status, or -1 when it could not start.
    int run(const std::string& netns, const std::vector<std::string>& argv) const;
    // Runs `fn` on a new thread that has entered the namespace, and waits for
    // it. Threads that `fn` starts stay in that namespace; so do the sockets
    // it opens, whichever thread uses them later. False when the namespace
    // could not be entered (fn did not run).
    bool runIn(const std::string& netns, const std::function<void()>& fn) const;
    // A socket of the namespace, usable from any thread; -1 on failure.
    int openSocket(const std::string& netns, int domain, int type, int protocol) const;

    std::vector<std::string> namespaces() const { return m_namespaces; }
    // Removes every namespace of the lab (with them their interfaces and
    // bridges). Also done by the destructor.
    void removeAll();

private:
    std::string ensureSwitch();
    bool ip(const std::vector<std::string>& args);
    void startWatcher();

    std::string m_prefix;
    std::string m_error;
    std::string m_switchNs;
    std::vector<std::string> m_namespaces;
    struct Link {
        std::string netns;
        std::string ifname;
    };
    std::vector<Link> m_links; // every interface made, in order
    int m_segments = 0;
    int m_ports = 0;
    int m_watcherPipe = -1;
    int m_watcherPid = -1;
};

// Enters a namespace on the calling thread and returns to the previous one
// when it goes out of scope.
class NetnsScope {
public:
    explicit NetnsScope(const std::string& netns);
    ~NetnsScope();
    NetnsScope(const NetnsScope&) = delete;
    NetnsScope& operator=(const NetnsScope&) = delete;
    bool ok() const { return m_entered; }

private:
    int m_previous = -1;
    bool m_entered = false;
};

// Namespaces of the machine whose name starts with `prefix`.
std::vector<std::string> listNamespaces(const std::string& prefix);

// Removes lab namespaces whose owner no longer runs. Called by every new lab.
void removeStaleNamespaces();

// The host's default address lies in the host range of the boards' factory
// network (196.12.0.128 to .200): the printer search gives up every host
// address of the boards' range before it looks, so a host there would be
// left without an address and find nothing.
constexpr const char* kDefaultHostCidr = "196.12.0.150/24";

// The usual picture: one host namespace ("host") with one or more adapters
// ("adp0", "adp1", ...) and one namespace per board ("board0", ...), each with
// one interface "eth0". Defaults: host 196.12.0.150/24, one board 196.12.0.10/24,
// all on segment 0.
struct BoardLanPlan {
    std::vector<AdapterPlan> hostAdapters{AdapterPlan{kDefaultHostCidr}};
    std::vector<AdapterPlan> boards{AdapterPlan{"196.12.0.10/24"}};
};

struct BoardLan {
    std::unique_ptr<NetnsLab> lab;
    std::string hostNs;
    std::vector<LabAdapter> host;   // host adapters
    std::vector<LabAdapter> boards; // one per board namespace
};

// Builds the picture and waits until its links run; on failure `lab->ok()`
// is false and `lab->error()` says why.
BoardLan makeBoardLan(const BoardLanPlan& plan = BoardLanPlan());

// "a.b.c.d" of a network-order address, and back (0 when not an address).
std::string ipv4Text(std::uint32_t ip);
std::uint32_t ipv4FromText(const std::string& text);
std::string macText(std::uint64_t mac);

} // namespace testkit
