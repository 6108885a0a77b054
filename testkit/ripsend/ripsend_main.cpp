// ripsend: plays a RIP for the console. It sends a PRN file as it is, head
// and raster, over one TCP connection to the RIP port (9100), which is what
// the console's RIP receiver reads: the 48-byte job header (with its
// extension or JSON text where the head's kind has one), then Height rows of
// Colors lines of BytesPerLine bytes. It also makes small PRN files with a
// plain head to send or to queue as tasks.
//
// `ripsend --help` tells the options. Exit status: 0 done, 1 the file could
// not be read or sent whole, 2 a usage error.

#include "EkPrintJobProperty.h"
#include "RipSendPrn.h"
#include "netns/NetnsLab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The defaults named in this text are set elsewhere, in main, PrnPlan and JobLayout, so a change
// there has to be repeated here.
const char kHelp[] =
    "usage: ripsend [--host ADDR] [--port N] [--netns NAME] [--connect-timeout S] [--wait S]\n"
    "               [LAYOUT] FILE\n"
    "       ripsend --make-prn OUT --width W --height H [--colors C] [--bits 1|2]\n"
    "               [--xdpi X] [--ydpi Y] [LAYOUT]\n"
    "\n"
    "Sending: FILE, a PRN file (head and raster), goes as it is over one TCP\n"
    "connection, as a RIP sends it; then the sending side is closed.\n"
    "  --host ADDR            the console's IPv4 address (default 127.0.0.1)\n"
    "  --port N               its RIP port (default 9100)\n"
    "  --netns NAME           connect from inside this network namespace (the\n"
    "                         lab's host namespace, where the console runs)\n"
    "  --connect-timeout S    keep trying to connect this long (default 10)\n"
    "  --wait S               then wait this long for the console to close the\n"
    "                         connection, which it does once the stream is\n"
    "                         printed or refused (default 0: do not wait)\n"
    "Prints \"sent BYTES bytes\" and, with --wait, \"closed by the receiver\" or\n"
    "\"still open\".\n"
    "\n"
    "Making: OUT becomes a PRN file with a plain 48-byte head (signature 0x5555)\n"
    "and a raster of W x H pixels in C colour planes of 1 or 2 bits per pixel:\n"
    "diagonal bands of 32-pixel squares, each square full of ink in one plane,\n"
    "the planes taking turns.\n"
    "Defaults: 4 colours, 2 bits, 720 x 600 dpi (multiples of the console's\n"
    "default resolution of 360 x 300).\n"
    "\n"
    "LAYOUT: where the job lands and how many copies print, written as the JSON\n"
    "text of the head (signature 0x74667988), which the console reads from a\n"
    "RIP stream (a queued file's JSON text is not applied). When sending, the\n"
    "file's plain or JSON head is replaced by one with this text.\n"
    "  --x-offset MM, --y-offset MM   added to the printer's edge offsets\n"
    "  --copies N             N copies, each a job of its own (default 1)\n"
    "  --one-job              the copies one after another in one job\n"
    "  --gap MM               with --one-job: the space between copies\n";

// Returns the exit status for a usage error, so callers can write `return usage(...)` and leave in
// one step.
int usage(const std::string& why)
{
    std::cerr << "ripsend: " << why << "\n(ripsend --help tells the options)\n";
    return 2;
}

// A decimal number of millimetres, within the console's job offset limit.
bool parseMillimetres(const std::string& text, double& out)
{
    // strtod alone would also take leading blanks, exponents, hexadecimal, inf and nan; the
    // character filter refuses them, so 1e3 is no valid value here.
    if (text.empty() || text.size() > 16 || text.find_first_not_of("+-.0123456789") != std::string::npos)
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The whole text must have been used, which refuses forms the filter lets through, such as
    // 1.2.3 or a lone minus. `out` may have been changed even when the result is false.
    return end == text.c_str() + text.size() && out >= -10000.0 && out <= 10000.0;
}

// Reads an unsigned decimal number of at most `limit`. `out` is also set when the number is over
// the limit, so it counts only when the result is true.
bool parseNumber(const std::string& text, unsigned long long limit, unsigned long long& out)
{
    // 19 digits fit into 64 bits whatever they are, so strtoull cannot overflow. Signs are refused
    // because strtoull would turn -1 into a huge number.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return out <= limit;
}

// Owns a descriptor and closes it on every way out of the scope. A negative value means there is
// nothing to close.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // A copy would close the same number twice, the second time perhaps hitting a descriptor
    // opened in between.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Connects, trying again while nothing listens yet (the console starts its
// receiver only after its first connection to the boards).
int connectUntil(std::uint32_t ip, std::uint16_t port, Clock::time_point deadline, std::string& why)
{
    // Returns a connected socket that the caller must close, or -1 with the last error in `why`.
    // The address comes in network byte order, the port in host order.
    for (;;) {
        // Each attempt gets a new socket, since the state of a socket after a failed connect is
        // not specified.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Failing to create a socket has nothing to do with the receiver not being up yet, so it
        // is not tried again.
        if (s < 0) {
            why = std::string("socket: ") + std::strerror(errno);
            return -1;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = ip;
        if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
            return s;
        // The text is taken before the socket is closed, because close may change errno.
        why = std::string("connect: ") + std::strerror(errno);
        ::close(s);
        // The clock is looked at only after a failed attempt, so even a timeout of 0 tries once.
        // Between attempts the poll without descriptors serves as a 100 ms pause.
        if (Clock::now() >= deadline)
            return -1;
        ::poll(nullptr, 0, 100);
    }
}

// Sends the whole block or returns false, with errno telling the reason when send failed.
bool sendAll(int s, const char* data, std::size_t length)
{
    while (length > 0) {
        // Without MSG_NOSIGNAL, a receiver that has closed the connection would end this process
        // by SIGPIPE; this way the call fails with EPIPE and can be reported.
        const ssize_t n = ::send(s, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // send may take only part of the block, so the loop goes on with the remainder.
        data += n;
        length -= std::size_t(n);
    }
    return true;
}

// True when the peer closed the connection before the deadline; what it
// sends meanwhile is read and dropped.
bool waitForClose(int s, Clock::time_point deadline)
{
    char scratch[4096];
    for (;;) {
        // Worked out anew in each round, so data that keeps arriving cannot extend the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{s, POLLIN, 0};
        // Waits in slices of at most a second, which also keeps the value within an int. A slice
        // without an event, or one cut short by a signal, leads back to the deadline check.
        const int ready = ::poll(&p, 1, int(std::min<long long>(left, 1000)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        const ssize_t n = ::recv(s, scratch, sizeof scratch, 0);
        // Zero bytes mean an orderly close. A reset or another hard error counts as closed too;
        // received data leads to another round.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
            return true;
    }
}

// Returns the exit status: 2 for a bad address, 1 for any failure to read, connect or send, 0 once
// everything is sent. The file and its head are checked before connecting, so a bad file never
// opens a connection. A null `layout` sends the file unchanged.
int sendFile(const std::string& path, const std::string& host, std::uint16_t port, const std::string& netns,
             unsigned connectSeconds, unsigned waitSeconds, const ripsend::JobLayout* layout)
{
    // Only numeric IPv4 addresses are accepted; no host name is looked up.
    in_addr address{};
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1)
        return usage("--host wants an IPv4 address, not " + host);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "ripsend: cannot open " << path << "\n";
        return 1;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff total = in.tellg();
    in.seekg(0);
    // This also catches a file whose size cannot be told, as tellg then gives -1.
    if (total < std::streamoff(ripsend::kPlainHeadSize)) {
        std::cerr << "ripsend: " << path << " is shorter than a PRN head (" << total << " bytes)\n";
        return 1;
    }

    // With a layout the head goes out first, made anew, and the file's own
    // head is skipped.
    std::string head;
    if (layout) {
        // The size is capped by the file's length, so a short file does not put the stream into a
        // failed state by being read past its end.
        std::string old(std::size_t(std::min<std::streamoff>(total, kPrnJsonBufferSize + kPrnJsonHeadSize)), '\0');
        in.read(old.data(), std::streamsize(old.size()));
        std::size_t oldSize = 0;
        std::string why;
        // A failed read is tested first and leaves `why` empty; that is the case for which the
        // message has its own text.
        if (!in || !ripsend::withLayout(old, *layout, head, oldSize, &why)) {
            std::cerr << "ripsend: " << path << ": " << (why.empty() ? "cannot read its head" : why) << "\n";
            return 1;
        }
        // Moves back from the end of the block just read to the first raster byte, which follows
        // the old head.
        in.seekg(std::streamoff(oldSize));
    }
    // What is left of the file plus the new head. A file of 10048 bytes with a plain head and a
    // new head of 200 bytes gives 10048 - 48 + 200 = 10200. Without a layout the position is 0 and
    // the head empty, which gives the file's size.
    const std::uint64_t expected = std::uint64_t(total) - std::uint64_t(in.tellg()) + head.size();

    // The namespace must be entered before the socket is made, because a socket belongs to the
    // namespace it was created in. The scope is declared before the socket's owner, so on return
    // the socket is closed first and the scope ends after it.
    std::optional<testkit::NetnsScope> inside;
    if (!netns.empty()) {
        inside.emplace(netns);
        if (!inside->ok()) {
            std::cerr << "ripsend: cannot enter the network namespace " << netns << " (needs root; see ip netns list)\n";
            return 1;
        }
    }
    std::string why;
    Fd s(connectUntil(address.s_addr, port, Clock::now() + std::chrono::seconds(connectSeconds), why));
    if (s.fd < 0) {
        std::cerr << "ripsend: no RIP receiver at " << host << ":" << port << ": " << why << "\n";
        return 1;
    }

    std::vector<char> chunk(1 << 16);
    std::uint64_t sent = 0;
    if (!head.empty()) {
        if (!sendAll(s.fd, head.data(), head.size())) {
            std::cerr << "ripsend: the receiver closed the connection in the head (" << std::strerror(errno) << ")\n";
            return 1;
        }
        sent = head.size();
    }
    // The last block usually comes up short and puts the stream into a failed state, but gcount
    // still tells how much arrived. If the data ends exactly on a chunk boundary, one more read
    // yields 0 and ends the loop.
    while (in) {
        in.read(chunk.data(), std::streamsize(chunk.size()));
        const std::size_t n = std::size_t(in.gcount());
        if (n == 0)
            break;
        if (!sendAll(s.fd, chunk.data(), n)) {
            std::cerr << "ripsend: the receiver closed the connection after " << sent << " of " << expected
                      << " bytes (" << std::strerror(errno) << ")\n";
            return 1;
        }
        sent += n;
    }
    // Differs when reading broke off or the file changed its length meanwhile. The count of bytes
    // sent includes the new head, as `expected` does.
    if (sent != expected) {
        std::cerr << "ripsend: read only " << sent << " of " << expected << " bytes of " << path << "\n";
        return 1;
    }
    ::shutdown(s.fd, SHUT_WR);
    // endl flushes, so a program reading this output sees the line before the wait begins.
    std::cout << "sent " << sent << " bytes" << std::endl;
    // Only the sending direction has been shut: the receiver sees the end of the stream, while
    // this side can still notice it closing. The outcome is printed but does not change the exit
    // status.
    if (waitSeconds > 0) {
        const bool closed = waitForClose(s.fd, Clock::now() + std::chrono::seconds(waitSeconds));
        std::cout << (closed ? "closed by the receiver" : "still open") << std::endl;
    }
    return 0;
}

} // namespace

// Reads all options first and checks their combinations afterwards, so their order on the command
// line does not matter. Then it either makes a file or sends one, never both.
int main(int argc, char** argv)
{
    std::string file, makePrn, host = "127.0.0.1", netns;
    unsigned long long port = 9100, connectSeconds = 10, waitSeconds = 0;
    ripsend::PrnPlan plan;
    bool widthGiven = false, heightGiven = false;
    ripsend::JobLayout layout;
    bool layoutGiven = false, gapGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        }
        // Options without a value have to be handled before the code below, which takes the next
        // argument as the value.
        if (a == "--one-job") {
            layout.oneJob = true;
            layoutGiven = true;
            continue;
        }
        // Whatever does not begin with two dashes is the file, so a name with a single leading
        // dash is accepted, apart from -h.
        if (a.rfind("--", 0) != 0) {
            if (!file.empty())
                return usage("one file at a time");
            file = a;
            continue;
        }
        if (i + 1 >= argc)
            return usage(a + " wants a value");
        // The next argument is taken whatever it looks like, even if it begins with dashes itself.
        const std::string v = argv[++i];
        // Each branch below tests the option's name together with its value. A known option with a
        // bad value therefore matches no branch and ends in the same message as an unknown option.
        unsigned long long n = 0;
        if (a == "--host")
            host = v;
        else if (a == "--netns")
            netns = v;
        else if (a == "--make-prn")
            makePrn = v;
        else if (a == "--port" && parseNumber(v, 65535, n) && n > 0)
            port = n;
        else if (a == "--connect-timeout" && parseNumber(v, 3600, n))
            connectSeconds = n;
        else if (a == "--wait" && parseNumber(v, 86400, n))
            waitSeconds = n;
        else if (a == "--width" && parseNumber(v, ripsend::kMaxSide, n) && n > 0)
            plan.width = std::uint32_t(n), widthGiven = true;
        else if (a == "--height" && parseNumber(v, ripsend::kMaxSide, n) && n > 0)
            plan.height = std::uint32_t(n), heightGiven = true;
        else if (a == "--colors" && parseNumber(v, ripsend::kMaxColors, n) && n > 0)
            plan.colors = std::uint16_t(n);
        else if (a == "--bits" && parseNumber(v, 2, n) && n > 0)
            plan.bits = unsigned(n);
        else if (a == "--xdpi" && parseNumber(v, 100000, n) && n > 0)
            plan.xdpi = std::uint32_t(n);
        else if (a == "--ydpi" && parseNumber(v, 100000, n) && n > 0)
            plan.ydpi = std::uint32_t(n);
        else if (a == "--x-offset" && parseMillimetres(v, layout.xOffsetMm))
            layoutGiven = true;
        else if (a == "--y-offset" && parseMillimetres(v, layout.yOffsetMm))
            layoutGiven = true;
        else if (a == "--copies" && parseNumber(v, 10000, n) && n > 0)
            layout.copies = std::uint32_t(n), layoutGiven = true;
        else if (a == "--gap" && parseMillimetres(v, layout.gapMm) && layout.gapMm >= 0)
            gapGiven = layoutGiven = true;
        else
            return usage("bad option or value: " + a + " " + v);
    }

    // Without --one-job the copies are separate jobs, so there is nothing for a gap to lie
    // between.
    if (gapGiven && !layout.oneJob)
        return usage("--gap is the space between copies of one job: give --one-job too");
    // Null when no layout option was given, which is different from a layout of defaults: null
    // leaves the head as it is, while a default layout would still write a JSON text.
    const ripsend::JobLayout* asked = layoutGiven ? &layout : nullptr;

    if (!makePrn.empty()) {
        if (!file.empty())
            return usage("--make-prn makes a file; it sends none");
        // Width and height have no usable default, so both must have been given; the other values
        // of the plan have one.
        if (!widthGiven || !heightGiven)
            return usage("--make-prn needs --width and --height");
        std::string why;
        if (!ripsend::writePrn(makePrn, plan, &why, asked)) {
            std::cerr << "ripsend: " << why << "\n";
            return 1;
        }
        std::cout << "made " << makePrn << ": " << plan.width << " x " << plan.height << " pixels, " << plan.colors
                  << " colours, " << plan.bits << " bits, " << plan.xdpi << " x " << plan.ydpi << " dpi, "
                  << ripsend::bytesPerLine(plan) << " bytes per line" << std::endl;
        if (asked)
            std::cout << "head text " << ripsend::layoutJson(layout) << std::endl;
        return 0;
    }
    if (file.empty())
        return usage("no file to send");
    // The casts lose nothing, as parsing has limited the port to 65535 and the two times to 3600
    // and 86400 seconds.
    return sendFile(file, host, std::uint16_t(port), netns, unsigned(connectSeconds), unsigned(waitSeconds), asked);
}
