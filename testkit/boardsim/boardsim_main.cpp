// boardsim: one simulated board on an interface, steered through standard
// input. Meant to run inside a lab namespace (scripts/lab.sh, netns-run.sh,
// `ip netns exec`). `boardsim --help` lists the options and the commands.
//
// --model printer answers the board command frames as a printer board does
// (PrinterBoardModel); its parameter commands follow the command tables that
// the console ships, by default the program folder's "serialize_net.db".
// Several boards make one machine when each is told the machine's board
// count and its own place in it (--boards, --order).

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "netns/NetnsLab.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

using namespace testkit;

namespace {

std::string hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The board table of the console holds 16 boards.
constexpr unsigned long long kMaxBoards = 16;

bool parseRatio(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' && out >= 0.0 && out <= 1.0;
}

bool parseUnsigned(const std::string& text, unsigned long long& out)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

const char kHelp[] =
    "usage: boardsim --if IFNAME [options]\n"
    "\n"
    "One simulated board on the interface IFNAME, steered through standard input.\n"
    "\n"
    "Options:\n"
    "  --if IFNAME           the board's interface (required)\n"
    "  --netns NAME          run the board inside this network namespace\n"
    "  --model echo|printer  echo: link only (default); printer: a printer board\n"
    "  --boards N            printer: the machine has N boards (1-16, default 1)\n"
    "  --order I             printer: this board's place in the machine (0 to N-1, default 0)\n"
    "  --program-dir DIR     printer: the console's program folder, whose command\n"
    "                        tables json/params/serialize_net.db are read\n"
    "                        (default " VANTREL_DIST_DEFAULT ")\n"
    "  --tables FILE         printer: read these command tables instead\n"
    "                        (serialize_net.db or serialize_net.json)\n"
    "  --caps N              open-answer capability bits (0-255)\n"
    "  --mtu M               reply fragments carry M - 28 bytes (default 1500)\n"
    "  --maker TEXT          maker name in discovery answers\n"
    "  --help                this text\n"
    "\n"
    "It prints \"ready ip=... mac=...\" once it runs. Commands, one per line; each\n"
    "answer ends with a line \"ok\" or \"error: ...\":\n"
    "  drop-in RATIO [SEED]      drop this share of incoming link datagrams\n"
    "  drop-out RATIO [SEED]     drop this share of outgoing link datagrams\n"
    "  delay MS                  every answer leaves MS later\n"
    "  silent on|off             take and answer nothing\n"
    "  gvcp on|off               answer discovery or not\n"
    "  swath-status accepted|busy|refused|rejected|none\n"
    "  expect-data BYTES         echo model: data expected behind a swath\n"
    "  reply echo|none           echo model: echo commands or stay silent\n"
    "  restart [CIDR [DOWNTIME_MS]]   power cycle, optionally to a new address\n"
    "  notice 65|68              send a notice on the oldest connection\n"
    "  stats | messages | transfers | tcp | acks | violations | clear | quit\n"
    "Printer model only:\n"
    "  board                     job state, positions, counts of requests\n"
    "  swaths                    the swaths received\n"
    "  silent-next N             the next N requests get no reply\n"
    "  result INDEX CODE         reply to command INDEX with result CODE (0 clears)\n"
    "  delay-reply INDEX MS      reply to command INDEX MS later\n"
    "End of input stops the board.\n";

int usage()
{
    std::cerr << "usage: boardsim --if IFNAME [--netns NAME] [--model echo|printer] [--boards N] [--order I]"
                 " [--program-dir DIR] [--tables FILE] [--caps N] [--mtu M] [--maker TEXT] (--help: more)\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    BoardConfig config;
    config.ifname.clear();
    std::string modelName = "echo";
    std::string tables;
    std::string programDir = VANTREL_DIST_DEFAULT;
    unsigned long long boards = 1;
    unsigned long long order = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string v = argv[++i];
        unsigned long long n = 0;
        if (a == "--if")
            config.ifname = v;
        else if (a == "--netns")
            config.netns = v;
        else if (a == "--maker")
            config.maker = v;
        else if (a == "--model" && (v == "echo" || v == "printer"))
            modelName = v;
        else if (a == "--tables")
            tables = v;
        else if (a == "--program-dir")
            programDir = v;
        else if (a == "--boards" && parseUnsigned(v, n) && n >= 1 && n <= kMaxBoards)
            boards = n;
        else if (a == "--order" && parseUnsigned(v, n) && n < kMaxBoards)
            order = n;
        else if (a == "--caps" && parseUnsigned(v, n) && n <= 255)
            config.capabilities = std::uint8_t(n);
        else if (a == "--mtu" && parseUnsigned(v, n) && n <= 65535)
            config.mtu = std::uint32_t(n);
        else
            return usage();
    }
    if (config.ifname.empty())
        return usage();
    if (order >= boards) {
        std::cerr << "boardsim: --order " << order << " is no place in a machine of " << boards << " boards\n";
        return 2;
    }
    if (tables.empty())
        tables = programDir + "/json/params/serialize_net.db";

    auto model = std::make_shared<EchoBoardModel>();
    std::shared_ptr<PrinterBoardModel> printer;
    config.model = model;
    if (modelName == "printer") {
        printer = std::make_shared<PrinterBoardModel>();
        std::string why;
        if (!printer->loadParamTables(tables, &why)) {
            std::cerr << "boardsim: the command tables " << tables << " cannot be read (" << why
                      << "); build the program folder or name them with --tables\n";
            return 1;
        }
        SimMachineInfo info = printer->machineInfo();
        info.groupBoardAmount = std::uint16_t(boards);
        info.boardOrder = std::uint16_t(order);
        printer->setMachineInfo(info);
        config.model = printer;
    }
    BoardSim sim(config);
    if (!sim.start()) {
        std::cerr << "boardsim: " << sim.error() << "\n";
        return 1;
    }
    if (printer) {
        SimMachineInfo info = printer->machineInfo();
        info.ip = sim.ip();
        info.mac = sim.mac();
        printer->setMachineInfo(info);
    }
    std::cout << "ready ip=" << ipv4Text(sim.ip()) << " mac=" << macText(sim.mac());
    if (printer)
        std::cout << " board=" << order << " of " << boards << " tables=" << tables;
    std::cout << std::endl;

    SimFaults faults;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd, a1, a2;
        in >> cmd >> a1 >> a2;
        if (cmd.empty())
            continue;
        std::string error;
        double ratio = 0;
        unsigned long long n = 0;
        unsigned long long m = 0;
        const SimRecord rec = sim.snapshot();
        if (cmd == "quit") {
            std::cout << "ok" << std::endl;
            break;
        } else if ((cmd == "drop-in" || cmd == "drop-out") && parseRatio(a1, ratio)) {
            (cmd == "drop-in" ? faults.dropInRatio : faults.dropOutRatio) = ratio;
            if (!a2.empty() && parseUnsigned(a2, n))
                faults.seed = std::uint32_t(n);
            sim.setFaults(faults);
        } else if (cmd == "delay" && parseUnsigned(a1, n)) {
            faults.delayMs = std::uint32_t(n);
            sim.setFaults(faults);
        } else if ((cmd == "silent" || cmd == "gvcp") && (a1 == "on" || a1 == "off")) {
            (cmd == "silent" ? faults.silent : faults.answerGvcp) = a1 == "on";
            sim.setFaults(faults);
        } else if (cmd == "swath-status") {
            static const std::pair<const char*, ethwire::SwathAckStatus> names[] = {
                {"accepted", ethwire::SwathAckStatus::Accepted},
                {"busy", ethwire::SwathAckStatus::Busy},
                {"refused", ethwire::SwathAckStatus::Refused},
                {"rejected", ethwire::SwathAckStatus::Rejected}};
            bool found = a1 == "none";
            if (found) {
                model->setSwathStatus(std::nullopt);
                if (printer)
                    printer->setSwathAck(std::nullopt);
            }
            for (const auto& [name, status] : names) {
                if (a1 == name) {
                    model->setSwathStatus(status);
                    if (printer)
                        printer->setSwathAck(status);
                    found = true;
                }
            }
            if (!found)
                error = "unknown status " + a1;
        } else if (cmd == "expect-data" && parseUnsigned(a1, n)) {
            model->setExpectedDataLength(n);
        } else if (cmd == "reply" && (a1 == "echo" || a1 == "none")) {
            if (a1 == "none")
                model->setResponder([](const SimMessage&) { return std::vector<std::uint8_t>(); });
            else
                model->setResponder(nullptr);
        } else if (cmd == "restart") {
            if (!sim.restart(a1, a2.empty() ? 0 : std::uint32_t(std::strtoul(a2.c_str(), nullptr, 10))))
                error = "restart failed";
        } else if (cmd == "notice" && parseUnsigned(a1, n)) {
            if (!sim.sendNotice(std::uint8_t(n)))
                error = "no open connection, or not a notice kind (65 or 68)";
        } else if (cmd == "stats") {
            const SimCounters& c = rec.counters;
            std::cout << "ip=" << ipv4Text(rec.ip) << " connections=" << rec.connections.size()
                      << " in=" << c.datagramsIn << " dropped-in=" << c.droppedIn
                      << " dropped-out=" << c.droppedOut << " out=" << c.datagramsOut
                      << " opens=" << c.opens << " closes=" << c.closes
                      << " messages=" << rec.messages.size() << " transfers=" << rec.transfers.size()
                      << " resend-requests=" << c.resendRequests << " gvcp=" << rec.gvcp.size()
                      << " violations=" << rec.violations.size() << " restarts=" << rec.restarts
                      << std::endl;
        } else if (cmd == "messages") {
            for (const auto& m : rec.messages)
                std::cout << (m.swath ? "swath" : "command") << " seq=" << unsigned(m.sequence)
                          << " id=" << m.commandId << " port=" << unsigned(m.port) << " "
                          << hex(m.bytes) << std::endl;
        } else if (cmd == "transfers") {
            for (const auto& t : rec.transfers)
                std::cout << "data seq=" << unsigned(t.sequence) << " complete=" << t.complete
                          << " fragments=" << t.fragments << " " << hex(t.bytes) << std::endl;
        } else if (cmd == "tcp") {
            for (const auto& t : rec.tcpStreams)
                std::cout << "tcp port=" << unsigned(t.port) << " closed=" << t.closed << " "
                          << hex(t.bytes) << std::endl;
        } else if (cmd == "acks") {
            for (const auto& a : rec.acks) {
                std::uint8_t raw[8];
                ethwire::storeTransportHeader(raw, a.header);
                std::cout << ethwire::dumpTransportHeader(raw, sizeof raw) << std::endl;
            }
        } else if (cmd == "violations") {
            for (const auto& v : rec.violations)
                std::cout << v << std::endl;
        } else if (printer && cmd == "board") {
            const SimPositions p = printer->positions();
            std::cout << "job-state=" << unsigned(printer->jobState()) << " session=" << printer->session()
                      << " x=" << p.x << " y=" << p.y << " y2=" << p.y2 << " z=" << p.z
                      << " swaths=" << printer->swaths().size() << " violations=" << printer->violations().size()
                      << std::endl;
            for (const auto& [index, n] : printer->counts())
                std::cout << "index " << index << ": " << n << std::endl;
            for (const auto& v : printer->violations())
                std::cout << "violation: " << v << std::endl;
        } else if (printer && cmd == "swaths") {
            for (const auto& s : printer->swaths())
                std::cout << "swath counter=" << s.counter() << " buffer-length=" << s.bufferLength()
                          << " ack=" << ethwire::toString(s.ack) << " complete=" << s.dataComplete
                          << " bytes=" << s.data.size() << std::endl;
        } else if (printer && cmd == "silent-next" && parseUnsigned(a1, n)) {
            SimCommandFaults f;
            f.silentCount = unsigned(n);
            printer->setFaults(PrinterBoardModel::kEveryIndex, f);
        } else if (printer && (cmd == "result" || cmd == "delay-reply") && parseUnsigned(a1, n)
                   && parseUnsigned(a2, m) && n <= 0xFFFF) {
            SimCommandFaults f;
            if (cmd == "result" && m != 0)
                f.result = std::uint16_t(m);
            if (cmd == "delay-reply")
                f.delayMs = std::uint32_t(m);
            printer->setFaults(std::uint16_t(n), f);
        } else if (cmd == "clear") {
            sim.clearRecord();
        } else {
            error = "unknown command or bad argument: " + line;
        }
        std::cout << (error.empty() ? std::string("ok") : "error: " + error) << std::endl;
    }
    sim.stop();
    return 0;
}
