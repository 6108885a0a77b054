/*
 * Checks that a directly cabled board answers over TCP and, when it does not at the given address,
 * searches the factory network for it. DirectLinkSetup validates the two addresses, tries
 * ProbeBoardTcp on them as they stand, then walks a merged neighbour table and probes each fitting
 * entry through the adapter it was seen on. An adapter without a factory host address is given one
 * for the probe and restored if the probe fails; a success keeps it and reports the pair that
 * worked. Calls block for seconds and may show messages to the user.
 */
#include "ethwire/DirectLinkSetup.h"

#include "ethwire/BoardInfoProbe.h"
#include "platform/ByteOrder.h"
#include "ethwire/LinkSockets.h"

#include "platform/MessageBox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace ethwire {

namespace {

using std::chrono::milliseconds;

constexpr unsigned kDirectLinkMtu = 1500;
constexpr int kSendTimeLimitMs = 5000;
constexpr int kConnectLimitMs = 6000;
// The board answers at once; a service that took the request and never
// answers must not hold the caller for ever.
constexpr int kAnswerLimitMs = 5000;
constexpr int kSendTries = 100;
constexpr std::size_t kAnswerCapacity = 1500;
constexpr milliseconds kArpWindow(1000);
constexpr milliseconds kAfterNeighbourCleanup(500);

// The socket errors of the connection test, in the system's own words.
void tellFormatted(const char* format, long value)
{
    // Holds 49 characters and the terminator; snprintf cuts anything longer.
    char text[50];
    std::snprintf(text, sizeof text, format, value);
    plat::UserMessage{"Error", text}.show();
}

// Writes no bound check: out must have room for the longest dotted address, 15 characters and the
// terminator.
void writeDotted(char* out, std::uint32_t ip)
{
    const std::string text = ipText(ip);
    std::memcpy(out, text.c_str(), text.size() + 1);
}

// Waits for a pending connect to finish. Writable alone is not success, since a refused connect
// also wakes the poll; SO_ERROR holds the real result.
bool waitWritable(int fd, int ms)
{
    pollfd p{fd, POLLOUT, 0};
    for (;;) {
        const int n = ::poll(&p, 1, ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

// Changes only O_NONBLOCK and keeps the descriptor's other status flags, which is why they are
// read first.
bool setBlocking(int fd, bool blocking)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        return false;
    return ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

// Adapters are matched by the address they hold, not by index, because the first probe of
// DirectLinkSetup passes index 0. One already at 1500 is left alone.
void fixHostMtu(std::uint32_t hostIp)
{
    for (const auto& a : listIpv4Adapters()) {
        const bool holds = std::find(a.addresses.begin(), a.addresses.end(), hostIp) != a.addresses.end();
        if (holds && a.mtu != kDirectLinkMtu)
            setAdapterMtu(a.name, kDirectLinkMtu);
    }
}

} // namespace

const char* toString(DirectLinkInput r)
{
    switch (r) {
    case DirectLinkInput::Ok: return "Ok";
    case DirectLinkInput::SameAddress: return "SameAddress";
    case DirectLinkInput::DifferentSubnet: return "DifferentSubnet";
    case DirectLinkInput::BoardNumberNotAllowed: return "BoardNumberNotAllowed";
    }
    return "?";
}

// Both addresses are in network byte order. Equality is tested first, as equal addresses would
// also pass the subnet test. The subnet is the first three bytes whatever the adapter's mask:
// hosts 10 and 201 on one such network pass if 201 is in the allowed list, while 10 and 10 give
// SameAddress.
DirectLinkInput checkDirectLinkAddresses(std::uint32_t hostIp, std::uint32_t boardIp)
{
    if (hostIp == boardIp)
        return DirectLinkInput::SameAddress;
    std::uint8_t h[4];
    std::uint8_t b[4];
    plat::storeNetIpv4(h, hostIp);
    plat::storeNetIpv4(b, boardIp);
    if (std::memcmp(h, b, 3) != 0)
        return DirectLinkInput::DifferentSubnet;
    for (const std::uint8_t allowed : kDirectLinkBoardNumbers)
        if (b[3] == allowed)
            return DirectLinkInput::Ok;
    return DirectLinkInput::BoardNumberNotAllowed;
}

void CheckHostRights()
{
    // One check per process: only the call that runs the lambda can fill the message, so a refusal
    // is not reported again later.
    static std::once_flag once;
    // Told after the once-flag is let go: threads that wait on it must not
    // wait for the operator too.
    plat::UserMessage refused;
    std::call_once(once, [&refused] {
        int error = 0;
        Socket probe = openRawLinkSocket(233, INADDR_ANY, error);
        // Only a refusal for lack of rights is reported; a raw socket that fails for another
        // reason passes silently here.
        if (probe.valid() || (error != EACCES && error != EPERM))
            return;
        refused = plat::bilingualMessage("Permission denied.Please run it as administrator!",
                                         PLAT_TRANSLATE_NOOP("UserMessage", "权限不足，请以管理员身份运行程序!"),
                                         plat::MessageKind::Error, /*mainlandOnly=*/true);
    });
    refused.show();
}

bool ProbeBoardTcp(std::uint32_t ifindex, std::uint32_t boardIp, std::uint64_t boardMac, std::uint32_t hostIp,
                   std::uint16_t port)
{
    // A known MAC is pinned before connecting, so the connect needs no ARP answer. Zero means the
    // MAC is unknown and resolution is left to the system.
    if (boardMac != 0)
        addStaticNeighbour(int(ifindex), boardIp, boardMac);

    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) {
        tellFormatted("WSA Error: %ld\n", long(errno));
        return false;
    }
    const int noBuffer = 0;
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDBUF, &noBuffer, sizeof noBuffer);
    // The division keeps whole seconds only: 5000 gives 5 s, but 1500 would give 1 s.
    const timeval sendLimit{kSendTimeLimitMs / 1000, 0};
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    const timeval answerLimit{kAnswerLimitMs / 1000, 0};
    ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &answerLimit, sizeof answerLimit);
    // Non-blocking for the connect alone, so that waitWritable bounds it to kConnectLimitMs
    // instead of the system's much longer limit.
    if (!setBlocking(s.get(), false)) {
        tellFormatted("ioctl error: %ld\n", -1L);
        return false;
    }
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(port);
    board.sin_addr.s_addr = boardIp;
    const int rc = ::connect(s.get(), reinterpret_cast<const sockaddr*>(&board), sizeof board);
    if (rc != 0 && errno != EINPROGRESS)
        return false;
    if (rc != 0 && !waitWritable(s.get(), kConnectLimitMs))
        return false;
    // The send and receive time limits set above work only on a blocking socket; left
    // non-blocking, recv would return at once, before the board could answer.
    if (!setBlocking(s.get(), true)) {
        tellFormatted("ioctl error: %ld\n", -1L);
        return false;
    }

    std::uint8_t request[kDirectLinkTestRequestSize];
    const std::size_t size = buildDirectLinkTestRequest(request, sizeof request);
    bool sent = false;
    for (int i = 0; i < kSendTries && !sent; ++i) {
        sent = ::send(s.get(), request, size, MSG_NOSIGNAL) == ssize_t(size);
        if (!sent)
            std::this_thread::sleep_for(milliseconds(1));
    }
    std::uint8_t answer[kAnswerCapacity];
    const ssize_t n = ::recv(s.get(), answer, sizeof answer, 0);
    s.reset();
    // Covers a timeout (-1), a closed connection (0) and an answer that is too short. The cast
    // keeps the comparison signed, so -1 counts as less.
    if (n < ssize_t(kDirectLinkTestMinAnswer))
        return false;
    fixHostMtu(hostIp);
    return true;
}

bool DirectLinkSetup(const char* hostText, const char* boardText, std::uint16_t port, char* hostOut,
                     char* boardOut)
{
    if (hostText == nullptr || boardText == nullptr || hostOut == nullptr || boardOut == nullptr)
        return false;
    const std::uint32_t host = ::inet_addr(hostText);
    const std::uint32_t board = ::inet_addr(boardText);
    // The outputs start as copies of the inputs, so a failed setup hands back what was entered.
    // memmove allows an output to be the same buffer as its input.
    std::memmove(hostOut, hostText, std::strlen(hostText) + 1);
    std::memmove(boardOut, boardText, std::strlen(boardText) + 1);

    switch (checkDirectLinkAddresses(host, board)) {
    case DirectLinkInput::SameAddress:
        plat::tellUser("Printer IP and local IP should not be the same !",
                       PLAT_TRANSLATE_NOOP("UserMessage", "打印机IP和本地IP不可以相同！"));
        return false;
    case DirectLinkInput::DifferentSubnet:
        plat::tellUser("Printer IP and local IP should have the same subnet(the left 3 part should be the same)!",
                       PLAT_TRANSLATE_NOOP("UserMessage", "打印机IP和本地IP必须处于同一个子网下(前三段必须相同)！"));
        return false;
    case DirectLinkInput::BoardNumberNotAllowed:
        plat::tellUser(
            "The last part of printer IP should be the value below！\n25\n201\n202\n203\n204\n206\n208\n212\n216\n",
            PLAT_TRANSLATE_NOOP("UserMessage",
                                "打印机IP最后一段必须是以下某个值！\n25\n201\n202\n203\n204\n206\n208\n212\n216\n"));
        return false;
    case DirectLinkInput::Ok:
        break;
    }

    // First try without index or MAC: if the board answers, the neighbour and address changes
    // below are skipped.
    if (ProbeBoardTcp(0, board, 0, host, port)) {
        writeDotted(hostOut, host);
        writeDotted(boardOut, board);
        return true;
    }

    deleteStaticNeighbours();
    std::this_thread::sleep_for(kAfterNeighbourCleanup);
    const auto table = mergeNeighbours(readNeighbourTable(), sweepFactoryNetwork(kArpWindow));

    const std::uint8_t boardNumber = lastOctet(board);
    std::uint32_t foundHost = 0;
    std::uint32_t foundBoard = 0;
    // Pass 1 probes only entries with the requested last octet, pass 2 any allowed one. Asked for
    // 201 with 202 and 201 in the table, 201 is tried first; if it fails, pass 2 tries 202 and
    // then 201 again. Both passes use the same table snapshot.
    for (int pass = 1; pass <= 2 && foundBoard == 0; ++pass) {
        for (const auto& entry : table) {
            if (entry.mac == 0 || !isFactoryAddress(entry.ip))
                continue;
            const std::uint8_t y = lastOctet(entry.ip);
            const bool wanted = pass == 1
                ? y == boardNumber
                : std::find(std::begin(kDirectLinkBoardNumbers), std::end(kDirectLinkBoardNumbers), y)
                    != std::end(kDirectLinkBoardNumbers);
            if (!wanted)
                continue;
            // Taken before any address change, because restoreAdapterAddress needs this state to
            // undo it.
            const AdapterState before = getAdapterState(entry.ifindex);
            if (!before.usable || before.ip == 0)
                continue;

            std::uint32_t hostIp = 0;
            for (const auto& a : before.addresses)
                if (isFactoryHostAddress(a.ip))
                    hostIp = a.ip;
            if (hostIp == 0) {
                CheckHostRights();
                setStaticAddress(entry.ifindex, host);
                // What counts is the address the adapter then shows. If the requested one did not
                // take, another factory host address is claimed; zero means none was had, and the
                // entry is given up.
                hostIp = adapterShowsAddress(entry.ifindex, host) ? host : claimFactoryHostAddress(entry.ifindex);
                if (hostIp == 0) {
                    restoreAdapterAddress(entry.ifindex, before);
                    continue;
                }
            }
            if (ProbeBoardTcp(std::uint32_t(entry.ifindex), entry.ip, entry.mac, hostIp, port)) {
                foundHost = hostIp;
                foundBoard = entry.ip;
                break;
            }
            // Undone before the next entry, so that a later entry on this adapter starts from its
            // former address.
            restoreAdapterAddress(entry.ifindex, before);
        }
    }

    if (foundBoard != 0) {
        // These may differ from the requested addresses, so the caller must go on with the
        // outputs.
        writeDotted(hostOut, foundHost);
        writeDotted(boardOut, foundBoard);
        return true;
    }
    plat::tellUser("Test connection failed！\n\nThe reason might be:\n1.Printer IP and actual printer IP are inconsistent\n "
                   "Solution：\n  Enter the menu of printer-》enter device information-》use the IP information of last "
                   "line. Apply and reconnect\n2.The net port is occupied by other program\n3.Cable dose not connect or "
                   "hardware error",
                   PLAT_TRANSLATE_NOOP("UserMessage",
                                       "连接失败！\n\n原因有可能是:\n1.校准工具打印机IP和实际打印机IP不一致\n 解决方案：\n  "
                                       "在打印机屏幕待机界面下-》进入功能菜单-》进入设备信息-》将最后一行的IP信息输入到"
                                       "校准工具的打印机IP。 接受然后重新联机\n2.应用程序端口被其他程序占用\n3.网络电缆未"
                                       "连接或者硬件故障"),
                   plat::MessageKind::Warning);
    return false;
}

} // namespace ethwire
