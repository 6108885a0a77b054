// boardsim: one simulated board on an interface, steered through standard
// input. Meant to run inside a lab namespace (netns-run.sh, `ip netns exec`).
//
//   boardsim --if IFNAME [--netns NAME] [--caps N] [--mtu M] [--maker TEXT]
//            [--model echo|printer] [--tables FILE]
//
// --model printer answers the board command frames as a printer board does
// (PrinterBoardModel); --tables names the parameter commands' tables it
// reads ("serialize_net.db" of the program folder, or "serialize_net.json").
//
// Commands, one per line; each answer ends with a line "ok" or "error: ...":
//   drop-in RATIO [SEED]     drop-out RATIO [SEED]     delay MS
//   silent on|off            gvcp on|off
//   swath-status accepted|busy|refused|rejected|none
//   expect-data BYTES        reply echo|none
//   restart [CIDR [DOWNTIME_MS]]    notice 65|68
//   stats | messages | transfers | tcp | acks | violations | clear | quit
// With the printer model also:
//   board (job state, positions, counts)   swaths   silent-next N
//   result INDEX CODE    (CODE 0 clears)   delay-reply INDEX MS
// End of input stops the board.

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

int usage()
{
    std::cerr << "usage: boardsim --if IFNAME [--netns NAME] [--caps N] [--mtu M] [--maker TEXT]"
                 " [--model echo|printer] [--tables FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    BoardConfig config;
    config.ifname.clear();
    std::string modelName = "echo";
    std::string tables;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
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
        else if (a == "--caps" && parseUnsigned(v, n) && n <= 255)
            config.capabilities = std::uint8_t(n);
        else if (a == "--mtu" && parseUnsigned(v, n) && n <= 65535)
            config.mtu = std::uint32_t(n);
        else
            return usage();
    }
    if (config.ifname.empty())
        return usage();

    auto model = std::make_shared<EchoBoardModel>();
    std::shared_ptr<PrinterBoardModel> printer;
    config.model = model;
    if (modelName == "printer") {
        printer = std::make_shared<PrinterBoardModel>();
        std::string why;
        if (!tables.empty() && !printer->loadParamTables(tables, &why)) {
            std::cerr << "boardsim: " << why << "\n";
            return 1;
        }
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
    std::cout << "ready ip=" << ipv4Text(sim.ip()) << " mac=" << macText(sim.mac()) << std::endl;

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
