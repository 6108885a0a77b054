/*
 * Steers a simulated board by text, in two stages. At start, parseBoardSimArgs turns the command
 * line into options and applyPrinterOptions puts the printer ones on the model. After that
 * BoardSimConsole::handle takes one command line at a time, changes the simulator or its models,
 * or prints from the record, and closes its answer with "ok" or "error: ...". Both stages share
 * the same name parsers, so an option and the command of the same name accept the same words. Link
 * faults build up in one set the console keeps, which goes to the simulator whole after each
 * change.
 */
#include "boardsim/BoardSimConsole.h"

#include "netns/NetnsLab.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <sstream>

namespace testkit {

namespace {

// Two lowercase digits for each byte, high half first, with nothing between them: the bytes 0x4F
// 0x0A give "4f0a". No bytes give an empty string.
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

// Pads with zeros to 16 digits, so digests have one width and can be compared as text. The 16
// digits and the closing zero take 17 of the 20 chars.
std::string hex64(std::uint64_t v)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

// The board table of the console holds 16 boards.
constexpr unsigned long long kMaxBoards = 16;

// Takes a share from 0 to 1, both ends included. `out` is written even when the answer is false,
// so a caller must not use it then.
bool parseRatio(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // An empty text leaves `end` at its start, where there is also a '\0', so only the first test
    // refuses it. The '\0' test refuses trailing characters such as "0.5x". strtod also reads
    // "nan", which fails both range comparisons and is refused with them.
    return end != text.c_str() && *end == '\0' && out >= 0.0 && out <= 1.0;
}

// Decimal digits only; `out` keeps its old value when the answer is false.
bool parseUnsigned(const std::string& text, unsigned long long& out)
{
    // strtoull alone would skip leading blanks and take a sign, turning "-1" into the largest
    // number there is. Letting nothing but digits through rules that out.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // A number too large for the type comes back as the largest value, which a caller's upper
    // bound then refuses.
    out = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

} // namespace

namespace {

// A behaviour by its name; false for another name.
template <class Value>
bool parseName(const std::string& text, std::initializer_list<std::pair<const char*, Value>> names, Value& out)
{
    // The match is exact, case included, and `out` stays as it was when no name fits. `Value` is
    // deduced from `out` alone, since the nested braces of the callers' lists take no part in
    // deduction.
    for (const auto& [name, value] : names)
        if (text == name) {
            out = value;
            return true;
        }
    return false;
}

} // namespace

// Serves both the --continuation option and the console command of that name. A name added here is
// accepted by both at once, but the help text lists the names by hand and has to follow. The same
// goes for the three parsers below.
bool parseContinuation(const std::string& text, SimContinuation& out)
{
    return parseName(text, {{"counting", SimContinuation::Counting}, {"same", SimContinuation::Same}}, out);
}

bool parseSequenceEcho(const std::string& text, SimSequenceEcho& out)
{
    return parseName(text,
                     {{"echo", SimSequenceEcho::Echo}, {"zero", SimSequenceEcho::Zero},
                      {"one-behind", SimSequenceEcho::OneBehind},
                      {"swaths-only", SimSequenceEcho::SwathsOnly},
                      {"control-zero", SimSequenceEcho::ControlZero},
                      {"control-one-behind", SimSequenceEcho::ControlOneBehind}},
                     out);
}

bool parseSwathAckWord(const std::string& text, SimSwathAckWord& out)
{
    return parseName(
        text,
        {{"counter", SimSwathAckWord::Counter},
         {"zero", SimSwathAckWord::Zero},
         {"tick", SimSwathAckWord::Tick},
         {"previous", SimSwathAckWord::Previous},
         {"count", SimSwathAckWord::Count},
         {"one", SimSwathAckWord::One}},
        out);
}

bool parseJobCreateWord(const std::string& text, SimJobCreateWord& out)
{
    return parseName(
        text,
        {{"session", SimJobCreateWord::Session},
         {"zero", SimJobCreateWord::Zero},
         {"tick", SimJobCreateWord::Tick},
         {"latched", SimJobCreateWord::Latched},
         {"once", SimJobCreateWord::Once}},
        out);
}

// Reads the words from left to right and stops at the first one that settles the result: --help
// gives Help even when required options are absent, and a bad word before it gives Usage instead.
// An option given twice keeps its last value. On Usage, `o` holds whatever was read up to there,
// so it should not be run with. `why` may be null and is written for Usage only.
BoardSimArgs parseBoardSimArgs(const std::vector<std::string>& args, BoardSimOptions& o, std::string* why)
{
    // Lets each refusal be a single return statement that both leaves the reason and gives the
    // result.
    const auto bad = [&](const std::string& text) {
        if (why != nullptr)
            *why = text;
        return BoardSimArgs::Usage;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h")
            return BoardSimArgs::Help;
        // Options without a value have to be handled before the next word is taken, or they would
        // swallow the option behind them.
        if (a == "--z-axis") {
            o.zAxis = true;
            continue;
        }
        // This test comes before the name is looked at, so an unknown option in last place is also
        // reported as lacking its value.
        if (i + 1 >= args.size())
            return bad(a + " without its value");
        // Steps over the value, so the loop goes on at the next option: with "--if eth1 --mtu
        // 900", `i` is 0 for the name, 1 for the value and 2 for "--mtu". A value is taken as it
        // stands, even when it begins with dashes.
        const std::string& v = args[++i];
        unsigned long long n = 0;
        // Each branch tests the name and the value together, so a known option with a bad value
        // falls through to the last else like an unknown one. parseUnsigned has to stand before
        // the range test because it fills `n`: "--boards 17" reads 17, fails the limit of 16 and
        // ends as "bad option or value: --boards 17". The bounds also make the narrowing casts
        // keep the number. In the branches that only continue, the parser in the condition has
        // already stored the value.
        if (a == "--if")
            o.config.ifname = v;
        else if (a == "--netns")
            o.config.netns = v;
        else if (a == "--maker")
            o.config.maker = v;
        else if (a == "--model" && (v == "echo" || v == "printer"))
            o.model = v;
        else if (a == "--tables")
            o.tables = v;
        else if (a == "--program-dir")
            o.programDir = v;
        else if (a == "--boards" && parseUnsigned(v, n) && n >= 1 && n <= kMaxBoards)
            o.boards = unsigned(n);
        else if (a == "--order" && parseUnsigned(v, n) && n < kMaxBoards)
            o.order = unsigned(n);
        else if (a == "--caps" && parseUnsigned(v, n) && n <= 255)
            o.config.capabilities = std::uint8_t(n);
        else if (a == "--mtu" && parseUnsigned(v, n) && n <= 65535)
            o.config.mtu = std::uint32_t(n);
        else if (a == "--keep-swaths" && parseUnsigned(v, n) && n >= 1)
            o.keptSwaths = std::size_t(n);
        else if (a == "--machine-type" && parseUnsigned(v, n) && n <= 255)
            o.machineType = unsigned(n);
        else if (a == "--head-type" && parseUnsigned(v, n) && n <= 255)
            o.headType = unsigned(n);
        else if (a == "--swath-print-ms" && parseUnsigned(v, n) && n <= 3600000)
            o.swathPrintMs = std::uint32_t(n);
        else if (a == "--continuation" && parseContinuation(v, o.continuation))
            continue;
        else if (a == "--swath-ack-word" && parseSwathAckWord(v, o.swathAckWord))
            continue;
        else if (a == "--job-create-word" && parseJobCreateWord(v, o.jobCreateWord))
            continue;
        else if (a == "--sequence-echo" && parseSequenceEcho(v, o.sequenceEcho))
            continue;
        else
            return bad("bad option or value: " + a + " " + v);
    }
    // An empty name given with --if ends here too.
    if (o.config.ifname.empty())
        return bad("no --if");
    // Checked after the loop because --order and --boards may come in either sequence: "--order 1
    // --boards 2" is fine although the order is read first. Places count from 0, so a machine of 2
    // boards has the orders 0 and 1, and 2 is refused.
    if (o.order >= o.boards)
        return bad("--order " + std::to_string(o.order) + " is no place in a machine of "
                   + std::to_string(o.boards) + " boards");
    // Also left until every word is read, so that --program-dir counts wherever it stands. An
    // explicit --tables wins over it.
    if (o.tables.empty())
        o.tables = o.programDir + "/json/params/serialize_net.db";
    // The record of data transfers is held to the same count as the swaths.
    o.config.keepTransfers = o.keptSwaths;
    return BoardSimArgs::Run;
}

// `distDefault` is only shown, as the default of --program-dir; nothing is set from it here. The
// default head type, swath count and print time are put in from their constants and follow them,
// while the ranges, names and the 256 MiB are plain text that must be changed by hand together
// with the parsers and BoardConfig.
std::string boardSimHelp(const std::string& distDefault)
{
    return "usage: boardsim --if IFNAME [options]\n"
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
           "                        (default "
        + distDefault
        + ")\n"
          "  --tables FILE         printer: read these command tables instead\n"
          "                        (serialize_net.db or serialize_net.json)\n"
          "  --z-axis              printer: the machine information reports a Z axis\n"
          "                        (reserved expansion bit 0), so the console shows its\n"
          "                        Z panel; without it the board reports none\n"
          "  --machine-type N      printer: the machine type the machine information reports:\n"
          "                        1 paper-fed (default), 2 flatbed, 3 two flatbeds, 4 one\n"
          "                        flatbed, 7 one-button start on two flatbeds (the heartbeat\n"
          "                        then reads which flatbed is ready; an idle board reports\n"
          "                        flatbed 1 ready)\n"
          "  --head-type N         printer: the head type the machine information reports\n"
          "                        (0-255, default "
        + std::to_string(kSimDefaultHeadType)
        + ", a type of the console's column table that carries\n"
          "                        the shipped print modes);\n"
          "                        a type the table lacks makes the console send swaths\n"
          "                        off their columns\n"
          "  --keep-swaths N       keep the data of the newest N swaths and data transfers\n"
          "                        (at least 1, default "
        + std::to_string(kConsoleKeptSwaths)
        + ", and at most 256 MiB of older ones);\n"
          "                        older ones keep their length and digest\n"
          "  --swath-print-ms MS   printer: the board prints each swath it took in MS\n"
          "                        (default "
        + std::to_string(kConsoleSwathPrintMs)
        + "); after print end its job stays printing\n"
          "                        until the last one is printed (0: at once)\n"
          "  --continuation counting|same\n"
          "                        printer: the continuation words of a job-create reply\n"
          "                        number the next part (counting, default), or stay the\n"
          "                        same while the board keeps its own place (same)\n"
          "  --swath-ack-word counter|zero|tick|previous|count|one\n"
          "                        printer: the swath-create reply's word at item offset 7\n"
          "                        is the swath's counter (default), 0, the board's tick,\n"
          "                        the counter of the swath before, the board's own\n"
          "                        count of acknowledgements in the job (lost ones too),\n"
          "                        or 1 in every one (one)\n"
          "  --job-create-word session|zero|tick|latched|once\n"
          "                        printer: the job-create reply's word at item offset 13\n"
          "                        is the request's session number (default), 0, the\n"
          "                        board's tick, the session of the first job since the\n"
          "                        word was chosen, kept (latched), or the session for\n"
          "                        that first job and 0 after it (once)\n"
          "  --sequence-echo echo|zero|one-behind|swaths-only|control-zero|control-one-behind\n"
          "                        printer: a reply's sequence number is the request's\n"
          "                        (default), 0, or the number of the request before;\n"
          "                        swaths-only: the request's in swath answers, else 0;\n"
          "                        control-zero: the request's, but 0 in the answers of\n"
          "                        print end, pause, resume and cancel;\n"
          "                        control-one-behind: the request's, but the number of\n"
          "                        the request before in those answers\n"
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
          "                            (transfers and tcp list lengths and digests, not bytes)\n"
          "Printer model only:\n"
          "  board                     job state, positions, counts of requests\n"
          "  swaths                    the swaths received (lengths and digests of their data)\n"
          "  silent-next N             the next N requests get no reply\n"
          "  result INDEX CODE         reply to command INDEX with result CODE (0 clears)\n"
          "  head-type N               the head type reported from the next machine\n"
          "                            information query (the console's next connect)\n"
          "  delay-reply INDEX MS [N]  reply to command INDEX MS later (only to the next N\n"
          "                            requests: a board quiet for a while that then\n"
          "                            answers what it was asked meanwhile)\n"
          "  continuation counting|same   as --continuation, from the next job create\n"
          "  swath-ack-word WORD       as --swath-ack-word, from the next swath\n"
          "  job-create-word WORD      as --job-create-word, from the next reply\n"
          "  sequence-echo ECHO        as --sequence-echo, from the next reply\n"
          "  answer-repeats on|off     answer a swath sent again that the board took (on)\n"
          "  lose-answer COUNTER       the next answer to swath COUNTER is lost\n"
          "  answer-twice COUNTER MS   the next answer to swath COUNTER goes twice, MS apart\n"
          "  sequence-freeze COUNTER   from the next answer to swath COUNTER on, every reply\n"
          "                            carries that answer's sequence number (0: changes again)\n"
          "End of input stops the board.\n";
}

// Hands the parsed options to the printer model. It checks no ranges itself: the casts below keep
// their numbers because parseBoardSimArgs holds boards to 16, the order below that, and both types
// to 255. Options filled in another way must keep to the same limits.
void applyPrinterOptions(const BoardSimOptions& options, PrinterBoardModel& printer)
{
    // Starts from the model's present machine information and changes four fields, so the rest of
    // it goes back as it was.
    SimMachineInfo info = printer.machineInfo();
    info.groupBoardAmount = std::uint16_t(options.boards);
    info.boardOrder = std::uint16_t(options.order);
    info.machineType = std::uint8_t(options.machineType);
    info.headType = std::uint8_t(options.headType);
    printer.setMachineInfo(info);
    printer.setZAxis(options.zAxis);
    printer.setKeptSwathData(options.keptSwaths);
    printer.setSwathPrintMs(options.swathPrintMs);
    printer.setJobContinuation(options.continuation);
    printer.setSwathAckWord(options.swathAckWord);
    printer.setJobCreateWord(options.jobCreateWord);
    printer.setSequenceEcho(options.sequenceEcho);
}

namespace {

// Sets a behaviour of the board's answers by its name; false for another
// name.
template <class Value>
bool setByName(const std::string& name, bool (*parse)(const std::string&, Value&), PrinterBoardModel& printer,
               void (PrinterBoardModel::*set)(Value))
{
    // Parsing into a local first means the model is not touched when the name is unknown.
    Value value{};
    if (!parse(name, value))
        return false;
    (printer.*set)(value);
    return true;
}

} // namespace

// `sim` is kept by reference and must outlive the console. `echo` must not be null, since commands
// such as swath-status use it without asking. `printer` may be null, and the printer commands are
// then answered as unknown.
BoardSimConsole::BoardSimConsole(BoardSim& sim, std::shared_ptr<EchoBoardModel> echo,
                                 std::shared_ptr<PrinterBoardModel> printer)
    : m_sim(sim), m_echo(std::move(echo)), m_printer(std::move(printer))
{
}

// False means quit and nothing else; a command that fails is reported in the output and still
// returns true, so the caller goes on reading. The fault set is changed here without a lock, so
// calls must not overlap.
bool BoardSimConsole::handle(const std::string& line, std::ostream& out)
{
    // Splits at blanks into the command and up to three arguments. Missing ones stay empty, which
    // is how the branches below tell that an argument was not given. Words after the fourth are
    // not read.
    std::istringstream in(line);
    std::string cmd, a1, a2, a3;
    in >> cmd >> a1 >> a2 >> a3;
    // A blank line gets no answer at all, not even "ok", so a script that counts answers must not
    // count it.
    if (cmd.empty())
        return true;
    // Empty means success. The branches only fill it in, and the last lines of the function turn
    // it into the closing answer.
    std::string error;
    double ratio = 0;
    unsigned long long n = 0;
    unsigned long long m = 0;
    // setFaults takes a whole set, so the console keeps its own and changes one field at a time:
    // after "drop-in 0.1" and "delay 20" both hold. Each such call also restarts the random drops
    // from the seed, even when only the delay changed.
    SimFaults& faults = m_faults;
    // Null when there is no printer model. Every printer-only branch tests it first.
    PrinterBoardModel* printer = m_printer.get();
    if (cmd == "quit") {
        out << "ok" << std::endl;
        return false;
    } else if ((cmd == "drop-in" || cmd == "drop-out") && parseRatio(a1, ratio)) {
        (cmd == "drop-in" ? faults.dropInRatio : faults.dropOutRatio) = ratio;
        // The two drop commands share one seed, and without a new one the last stays: after
        // "drop-in 0.1 7", "drop-out 0.2" runs with seed 7 as well.
        if (!a2.empty() && parseUnsigned(a2, n))
            faults.seed = std::uint32_t(n);
        m_sim.setFaults(faults);
    } else if (cmd == "delay" && parseUnsigned(a1, n)) {
        faults.delayMs = std::uint32_t(n);
        m_sim.setFaults(faults);
    } else if ((cmd == "silent" || cmd == "gvcp") && (a1 == "on" || a1 == "off")) {
        (cmd == "silent" ? faults.silent : faults.answerGvcp) = a1 == "on";
        m_sim.setFaults(faults);
    } else if (cmd == "swath-status") {
        // "none" is not in this table because it has no status value; it is passed to the models
        // as an empty optional.
        static const std::pair<const char*, ethwire::SwathAckStatus> names[] = {
            {"accepted", ethwire::SwathAckStatus::Accepted},
            {"busy", ethwire::SwathAckStatus::Busy},
            {"refused", ethwire::SwathAckStatus::Refused},
            {"rejected", ethwire::SwathAckStatus::Rejected}};
        bool found = a1 == "none";
        if (found) {
            // The echo model is told every time and the printer model when there is one, so the
            // command need not know which of them the board runs.
            m_echo->setSwathStatus(std::nullopt);
            if (printer)
                printer->setSwathAck(std::nullopt);
        }
        for (const auto& [name, status] : names) {
            if (a1 == name) {
                m_echo->setSwathStatus(status);
                if (printer)
                    printer->setSwathAck(status);
                found = true;
            }
        }
        if (!found)
            error = "unknown status " + a1;
    } else if (cmd == "expect-data" && parseUnsigned(a1, n)) {
        m_echo->setExpectedDataLength(n);
    } else if (cmd == "reply" && (a1 == "echo" || a1 == "none")) {
        // The silence of "none" is a responder that returns no bytes; a null responder brings the
        // echo back.
        if (a1 == "none")
            m_echo->setResponder([](const SimMessage&) { return std::vector<std::uint8_t>(); });
        else
            m_echo->setResponder(nullptr);
    } else if (cmd == "restart") {
        // Arguments go by position, so a downtime can only be given behind an address. Without
        // any, the board keeps its address and has no downtime.
        if (!m_sim.restart(a1, a2.empty() ? 0 : std::uint32_t(std::strtoul(a2.c_str(), nullptr, 10))))
            error = "restart failed";
    } else if (cmd == "notice" && parseUnsigned(a1, n)) {
        // The kind is read as a decimal number, so 0x41 is typed as 65 and 0x44 as 68. sendNotice
        // gives one false for a missing connection and for a wrong kind, hence the message that
        // names both.
        if (!m_sim.sendNotice(std::uint8_t(n)))
            error = "no open connection, or not a notice kind (65 or 68)";
    } else if (cmd == "stats") {
        // summary() rather than snapshot(), since only counts are printed and megabytes of swath
        // data would be copied for nothing. One copy serves the whole line, so its figures belong
        // to the same moment.
        const SimRecord rec = m_sim.summary();
        const SimCounters& c = rec.counters;
        out << "ip=" << ipv4Text(rec.ip) << " connections=" << rec.connections.size() << " in=" << c.datagramsIn
            << " dropped-in=" << c.droppedIn << " dropped-out=" << c.droppedOut << " out=" << c.datagramsOut
            << " opens=" << c.opens << " closes=" << c.closes << " messages=" << rec.messages.size()
            << " transfers=" << rec.transfers.size() << " resend-requests=" << c.resendRequests
            << " gvcp=" << rec.gvcp.size() << " violations=" << rec.violations.size()
            << " restarts=" << rec.restarts << std::endl;
    } else if (cmd == "messages") {
        // Looping over a member of the returned record is valid because binding to the member
        // keeps the whole temporary alive for the loop; an accessor returning a reference would
        // not do that. Message bytes are still there in a summary, which leaves out only those of
        // transfers and TCP streams. unsigned() makes one-byte numbers print as digits instead of
        // characters.
        for (const auto& msg : m_sim.summary().messages)
            out << (msg.swath ? "swath" : "command") << " seq=" << unsigned(msg.sequence) << " id=" << msg.commandId
                << " port=" << unsigned(msg.port) << " " << hex(msg.bytes) << std::endl;
    } else if (cmd == "transfers") {
        // `released` tells that the bytes were let go to keep within the limits; length and digest
        // are valid either way.
        for (const auto& t : m_sim.summary().transfers)
            out << "data seq=" << unsigned(t.sequence) << " complete=" << t.complete << " fragments=" << t.fragments
                << " length=" << t.length << " digest=" << hex64(t.digest) << " released=" << t.released
                << std::endl;
    } else if (cmd == "tcp") {
        for (const auto& t : m_sim.summary().tcpStreams)
            out << "tcp port=" << unsigned(t.port) << " closed=" << t.closed << " length=" << t.length << std::endl;
    } else if (cmd == "acks") {
        // The record holds headers in parsed form while the dump reads wire bytes, so each one is
        // stored back into its 8 bytes first.
        for (const auto& a : m_sim.summary().acks) {
            std::uint8_t raw[8];
            ethwire::storeTransportHeader(raw, a.header);
            out << ethwire::dumpTransportHeader(raw, sizeof raw) << std::endl;
        }
    } else if (cmd == "violations") {
        for (const auto& v : m_sim.summary().violations)
            out << v << std::endl;
    } else if (printer && cmd == "board") {
        // The values come from separate calls, so on a busy board they may be from slightly
        // different moments. The violations are fetched once, which makes the count in the first
        // line agree with the list below.
        const SimPositions p = printer->positions();
        const std::vector<std::string> violations = printer->violations();
        out << "job-state=" << unsigned(printer->jobState()) << " session=" << printer->session() << " x=" << p.x
            << " y=" << p.y << " y2=" << p.y2 << " z=" << p.z << " swaths=" << printer->swaths(false).size()
            << " violations=" << violations.size() << std::endl;
        for (const auto& [index, count] : printer->counts())
            out << "index " << index << ": " << count << std::endl;
        for (const auto& v : violations)
            out << "violation: " << v << std::endl;
    } else if (printer && cmd == "swaths") {
        for (const auto& s : printer->swaths(false))
            out << "swath counter=" << s.counter() << " buffer-length=" << s.bufferLength()
                << " ack=" << ethwire::toString(s.ack) << " complete=" << s.dataComplete << " bytes=" << s.dataLength
                << " digest=" << hex64(s.dataDigest) << " sent-again=" << s.repeats << std::endl;
    } else if (printer && cmd == "head-type" && parseUnsigned(a1, n) && n <= 255) {
        // Read, change one field, write back: the number of boards, the order and the machine type
        // set at start stay.
        SimMachineInfo info = printer->machineInfo();
        info.headType = std::uint8_t(n);
        printer->setMachineInfo(info);
    } else if (printer && cmd == "silent-next" && parseUnsigned(a1, n)) {
        // Set under the index that stands for every command, so the next N requests go unanswered
        // whatever they ask.
        SimCommandFaults f;
        f.silentCount = unsigned(n);
        printer->setFaults(PrinterBoardModel::kEveryIndex, f);
    } else if (printer && (cmd == "result" || cmd == "delay-reply") && parseUnsigned(a1, n) && parseUnsigned(a2, m)
               && n <= 0xFFFF && (a3.empty() || cmd == "delay-reply")) {
        // Built from defaults each time, which is how "result 5 0" clears: `result` is left unset.
        // "delay-reply 12 500 3" gives index 12 a delay of 500 ms and a count of 3. Only
        // delay-reply may have the third word; behind "result" it makes the whole line a bad one.
        SimCommandFaults f;
        unsigned long long count = 0;
        if (cmd == "result" && m != 0)
            f.result = std::uint16_t(m);
        if (cmd == "delay-reply")
            f.delayMs = std::uint32_t(m);
        // The 32-bit limit comes before the cast below, so a larger count is refused and not cut
        // short. With a bad count nothing reaches the model, since the error is tested before
        // setFaults.
        if (!a3.empty() && (!parseUnsigned(a3, count) || count > 0xFFFFFFFFull))
            error = "bad count " + a3;
        f.delayCount = unsigned(count);
        if (error.empty())
            printer->setFaults(std::uint16_t(n), f);
    } else if (printer && cmd == "continuation" && a2.empty()) {
        // An unknown name gets its own message here, while an extra word fails the branch
        // condition and ends in the general error. The other commands that set a behaviour by name
        // work the same way.
        if (!setByName(a1, parseContinuation, *printer, &PrinterBoardModel::setJobContinuation))
            error = "unknown continuation " + a1;
    } else if (printer && cmd == "swath-ack-word" && a2.empty()) {
        if (!setByName(a1, parseSwathAckWord, *printer, &PrinterBoardModel::setSwathAckWord))
            error = "unknown word " + a1;
    } else if (printer && cmd == "job-create-word" && a2.empty()) {
        if (!setByName(a1, parseJobCreateWord, *printer, &PrinterBoardModel::setJobCreateWord))
            error = "unknown word " + a1;
    } else if (printer && cmd == "sequence-echo" && a2.empty()) {
        if (!setByName(a1, parseSequenceEcho, *printer, &PrinterBoardModel::setSequenceEcho))
            error = "unknown echo " + a1;
    } else if (printer && cmd == "answer-repeats" && (a1 == "on" || a1 == "off") && a2.empty()) {
        printer->setAnswerRepeats(a1 == "on");
    } else if (printer && cmd == "lose-answer" && parseUnsigned(a1, n) && n <= 0xFFFFFFFFull && a2.empty()) {
        // The limit in the condition keeps a counter from being cut to 32 bits and hitting another
        // swath: 4294967297 would turn into 1.
        printer->loseSwathAnswer(std::uint32_t(n));
    } else if (printer && cmd == "sequence-freeze" && parseUnsigned(a1, n) && n <= 0xFFFFFFFFull && a2.empty()) {
        // 0 ends the freeze by passing an empty optional, so a swath with counter 0 cannot be
        // chosen.
        printer->freezeSequenceAt(n == 0 ? std::nullopt : std::optional<std::uint32_t>(std::uint32_t(n)));
    } else if (printer && cmd == "answer-twice" && parseUnsigned(a1, n) && n <= 0xFFFFFFFFull
               && parseUnsigned(a2, m) && m <= 600000 && a3.empty()) {
        // The gap is held to 600000 ms, ten minutes; anything above is answered as a bad argument.
        printer->answerSwathTwice(std::uint32_t(n), std::uint32_t(m));
    } else if (cmd == "clear") {
        // Empties the simulator's record only. The console's fault set stays in force, and neither
        // model is called.
        m_sim.clearRecord();
    } else {
        // Reached also by known commands whose argument was refused in the branch condition, and
        // by printer commands without a printer model, so the whole line is repeated in the
        // message.
        error = "unknown command or bad argument: " + line;
    }
    // Comes after any listing, so a reader can take lines until "ok" or "error: ". endl flushes,
    // which lets a program at the other end of a pipe see the answer at once.
    out << (error.empty() ? std::string("ok") : "error: " + error) << std::endl;
    return true;
}

} // namespace testkit
