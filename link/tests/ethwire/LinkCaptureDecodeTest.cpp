// A link's open and close as a decoder that shares no code with ours reads
// them: the frames on the host adapter are captured to a file with libpcap
// and tshark decodes the file. What tshark sees is what the wire carried,
// IPv4 header included, so a fault both in our builders and in our parsers
// (which would agree with each other) still shows here.

#include "ethwire/CLinkwell2.h"
#include "ethwire/LinkVocabulary.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::error_code ec;
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / program;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

std::string hex(std::uint8_t b)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02x", b);
    return text;
}

// Frames of IP protocol 233 on one interface, written to a pcap file as they
// are read. Opened before the link so that nothing it sends is missed.
class Capture {
public:
    bool open(const std::string& ifname, const fs::path& file, std::string& error)
    {
        char err[PCAP_ERRBUF_SIZE] = {};
        m_pcap = pcap_create(ifname.c_str(), err);
        if (m_pcap == nullptr) {
            error = err;
            return false;
        }
        pcap_set_snaplen(m_pcap, 65535);
        pcap_set_immediate_mode(m_pcap, 1);
        pcap_set_timeout(m_pcap, 10);
        if (pcap_activate(m_pcap) < 0) {
            error = pcap_geterr(m_pcap);
            return false;
        }
        bpf_program filter{};
        if (pcap_compile(m_pcap, &filter, "ip proto 233", 1, PCAP_NETMASK_UNKNOWN) != 0
            || pcap_setfilter(m_pcap, &filter) != 0) {
            error = pcap_geterr(m_pcap);
            pcap_freecode(&filter);
            return false;
        }
        pcap_freecode(&filter);
        if (pcap_setnonblock(m_pcap, 1, err) != 0) {
            error = err;
            return false;
        }
        m_dumper = pcap_dump_open(m_pcap, file.c_str());
        if (m_dumper == nullptr) {
            error = pcap_geterr(m_pcap);
            return false;
        }
        return true;
    }

    // Writes what arrives until `wanted` frames are in and no more came for
    // a moment, or the deadline passes. The number of frames written.
    int drain(int wanted, std::chrono::milliseconds deadline)
    {
        const auto end = Clock::now() + deadline;
        auto lastFrame = Clock::now();
        const int fd = pcap_get_selectable_fd(m_pcap);
        while (Clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            const int n = pcap_dispatch(m_pcap, -1, &Capture::write, reinterpret_cast<u_char*>(this));
            if (n > 0)
                lastFrame = Clock::now();
            if (m_frames >= wanted && Clock::now() - lastFrame > std::chrono::milliseconds(200))
                break;
        }
        pcap_dump_flush(m_dumper);
        return m_frames;
    }

    ~Capture()
    {
        if (m_dumper)
            pcap_dump_close(m_dumper);
        if (m_pcap)
            pcap_close(m_pcap);
    }

private:
    static void write(u_char* self, const pcap_pkthdr* header, const u_char* bytes)
    {
        auto* c = reinterpret_cast<Capture*>(self);
        pcap_dump(reinterpret_cast<u_char*>(c->m_dumper), header, bytes);
        ++c->m_frames;
    }

    pcap_t* m_pcap = nullptr;
    pcap_dumper_t* m_dumper = nullptr;
    int m_frames = 0;
};

// Runs a program with its standard output going to `out`. The platform's
// runner hands the child our descriptors as they are, so standard output is
// pointed at the file for the length of the run.
int runToFile(const std::vector<std::string>& argv, const fs::path& out)
{
    const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        return -1;
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ::dup2(file, STDOUT_FILENO);
    const int status = plat::runProgram(argv);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    return status;
}

struct DecodedPacket {
    std::string proto;
    std::string length;
    std::string source;
    std::string destination;
    std::string data; // hex, as tshark prints it
};

std::vector<DecodedPacket> readFields(const fs::path& file)
{
    std::vector<DecodedPacket> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '\t'))
            f.push_back(cell);
        f.resize(5);
        out.push_back(DecodedPacket{f[0], f[1], f[2], f[3], f[4]});
    }
    return out;
}

class LinkCaptureDecodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "capturing a link needs root and network namespaces: " << why;
        if (!onPath("tshark"))
            GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it)";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path()
            / ("vantrel-capture-" + std::to_string(::getpid()) + "-" + info->name());
        fs::remove_all(m_dir);
        ASSERT_TRUE(fs::create_directories(m_dir));
    }

    void TearDown() override
    {
        if (!m_dir.empty())
            fs::remove_all(m_dir);
    }

    fs::path m_dir;
};

TEST_F(LinkCaptureDecodeTest, TsharkReadsTheHandshakesAsSent)
{
    testkit::BoardLan lan = testkit::makeBoardLan();
    ASSERT_TRUE(lan.lab && lan.lab->ok()) << (lan.lab ? lan.lab->error() : "no lab");
    testkit::NetnsScope hostScope(lan.hostNs);
    ASSERT_TRUE(hostScope.ok());
    const testkit::LabAdapter& host = lan.host[0];
    const testkit::LabAdapter& board = lan.boards[0];

    testkit::BoardConfig config;
    config.netns = board.netns;
    testkit::BoardSim sim(config);
    ASSERT_TRUE(sim.start()) << sim.error();

    const fs::path pcapFile = m_dir / "handshake.pcap";
    std::optional<Capture> capture(std::in_place);
    std::string error;
    ASSERT_TRUE(capture->open(host.ifname, pcapFile, error)) << error;

    std::unique_ptr<CLinkwell2> link(CLinkwell2::Create());
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->Open(host.mac, board.mac, host.ip, board.ip, ethwire::kOpenTimeLimitMs));
    const std::uint8_t port = std::uint8_t(link->PortNumber());
    const std::uint8_t connectionId = link->ConnectionId();
    link->Close();

    // Open request, open answer, close request, close answer.
    EXPECT_GE(capture->drain(4, std::chrono::milliseconds(3000)), 4);
    capture.reset();
    sim.stop();

    const fs::path fields = m_dir / "fields.tsv";
    ASSERT_EQ(runToFile({"tshark", "-n", "-r", pcapFile.string(), "-T", "fields", "-e", "ip.proto", "-e",
                         "ip.len", "-e", "ip.src", "-e", "ip.dst", "-e", "data"},
                        fields),
              0);
    const std::vector<DecodedPacket> packets = readFields(fields);
    ASSERT_GE(packets.size(), 4u);

    const std::string hostIp = host.ipText();
    const std::string boardIp = board.ipText();
    const std::string zeros(2 * ethwire::kMinPayload, '0');
    // type, connection id 0, sequence 0, port, a first open's zero byte 4,
    // count 1, zero, open flag; then 18 zero bytes.
    const std::string openRequest = "e4" "00" "00" + hex(port) + "00" "01" "00" "02" + zeros;

    const DecodedPacket& first = packets.front();
    EXPECT_EQ(first.proto, "233");
    EXPECT_EQ(first.length, "46") << "20 bytes of IPv4 header and 26 of transport";
    EXPECT_EQ(first.source, hostIp);
    EXPECT_EQ(first.destination, boardIp);
    EXPECT_EQ(first.data, openRequest);

    bool answered = false;
    bool closeSeen = false;
    for (const DecodedPacket& p : packets) {
        SCOPED_TRACE(p.source + " -> " + p.destination + " " + p.data);
        EXPECT_EQ(p.proto, "233");
        if (p.source == boardIp) {
            EXPECT_EQ(p.destination, hostIp);
            answered = true;
            continue;
        }
        ASSERT_EQ(p.source, hostIp);
        EXPECT_EQ(p.destination, boardIp);
        EXPECT_EQ(p.length, "46");
        ASSERT_EQ(p.data.size(), 2 * ethwire::kControlPacketSize);
        if (p.data.compare(0, 6, "e4" + hex(connectionId) + "ff") == 0) {
            // Byte 4 of a close request carries no field.
            EXPECT_EQ(p.data.substr(6, 2), hex(port));
            EXPECT_EQ(p.data.substr(10, 6), "01" "00" "01");
            closeSeen = true;
        } else {
            EXPECT_EQ(p.data, openRequest) << "only open and close requests were sent";
        }
    }
    EXPECT_TRUE(answered) << "no datagram of the board was captured";
    EXPECT_TRUE(closeSeen) << "no close request was captured";
}

} // namespace
