#pragma once

// The program form of the simulated board (boardsim_main.cpp): its command
// line and the run-time commands it takes on standard input, apart from the
// program so that tests can drive them.

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace testkit {

// A board by hand keeps the data of this many swaths (and data transfers)
// unless told otherwise: enough to look at the last ones, and bounded
// through print after print.
constexpr std::size_t kConsoleKeptSwaths = 4;
// A board by hand prints each swath it took in this long, so that its job,
// as the console polls it, lasts until the swaths are printed.
constexpr std::uint32_t kConsoleSwathPrintMs = 500;

struct BoardSimOptions {
    BoardSimOptions() { config.ifname.clear(); } // --if is required
    BoardConfig config;
    std::string model = "echo";
    std::string programDir;   // the default comes from the program
    std::string tables;       // empty: programDir's serialize_net.db
    unsigned boards = 1;
    unsigned order = 0;
    bool zAxis = false;
    // The machine type of the machine information: 1 a paper-fed machine,
    // 2 flatbed, 3 two flatbeds, 4 one flatbed, 7 a one-button machine of
    // two flatbeds.
    unsigned machineType = 1;
    // The head type the machine information reports (the console reads it
    // at its connect).
    unsigned headType = kSimDefaultHeadType;
    std::size_t keptSwaths = kConsoleKeptSwaths;
    std::uint32_t swathPrintMs = kConsoleSwathPrintMs;
    // How the board hands on a transfer's continuation words, what its
    // swath acknowledgements carry at item offset 7, and what its job-create
    // replies carry at item offset 13.
    SimContinuation continuation = SimContinuation::Counting;
    SimSwathAckWord swathAckWord = SimSwathAckWord::Counter;
    SimSequenceEcho sequenceEcho = SimSequenceEcho::Echo;
    SimJobCreateWord jobCreateWord = SimJobCreateWord::Session;
};

// The names of the three behaviours above on the command line and in the
// run-time commands; false for another name.
bool parseContinuation(const std::string& text, SimContinuation& out);
bool parseSwathAckWord(const std::string& text, SimSwathAckWord& out);
bool parseJobCreateWord(const std::string& text, SimJobCreateWord& out);
bool parseSequenceEcho(const std::string& text, SimSequenceEcho& out);

enum class BoardSimArgs { Run, Help, Usage };

// Reads the arguments (without the program name) into `options`, which
// holds the defaults on entry. Usage: `why` tells what is wrong.
BoardSimArgs parseBoardSimArgs(const std::vector<std::string>& args, BoardSimOptions& options, std::string* why);

// The text of --help; `distDefault` is the program folder by default.
std::string boardSimHelp(const std::string& distDefault);

// Applies the options that belong to the device model.
void applyPrinterOptions(const BoardSimOptions& options, PrinterBoardModel& printer);

// The run-time commands. Each answer ends with a line "ok" or "error: ...".
// No command copies the record's data bytes: lists of swaths and transfers
// come from summaries (lengths and digests).
class BoardSimConsole {
public:
    BoardSimConsole(BoardSim& sim, std::shared_ptr<EchoBoardModel> echo, std::shared_ptr<PrinterBoardModel> printer);

    // False after "quit".
    bool handle(const std::string& line, std::ostream& out);

private:
    BoardSim& m_sim;
    std::shared_ptr<EchoBoardModel> m_echo;
    std::shared_ptr<PrinterBoardModel> m_printer;
    SimFaults m_faults;
};

} // namespace testkit
