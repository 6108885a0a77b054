// boardsim: one simulated board on an interface, steered through standard
// input. Meant to run inside a lab namespace (scripts/lab.sh, netns-run.sh,
// `ip netns exec`). `boardsim --help` lists the options and the commands
// (BoardSimConsole).
//
// --model printer answers the board command frames as a printer board does
// (PrinterBoardModel); its parameter commands follow the command tables that
// the console ships, by default the program folder's "serialize_net.db".
// Several boards make one machine when each is told the machine's board
// count and its own place in it (--boards, --order).

#include "boardsim/BoardSimConsole.h"
#include "netns/NetnsLab.h"

#include <iostream>
#include <string>
#include <vector>

using namespace testkit;

int main(int argc, char** argv)
{
    BoardSimOptions options;
    options.programDir = VANTREL_DIST_DEFAULT;
    std::string why;
    switch (parseBoardSimArgs(std::vector<std::string>(argv + 1, argv + argc), options, &why)) {
    case BoardSimArgs::Help:
        std::cout << boardSimHelp(VANTREL_DIST_DEFAULT);
        return 0;
    case BoardSimArgs::Usage:
        std::cerr << "boardsim: " << why << "\n"
                  << "usage: boardsim --if IFNAME [--netns NAME] [--model echo|printer] [--boards N] [--order I]"
                     " [--program-dir DIR] [--tables FILE] [--z-axis] [--machine-type N] [--head-type N]"
                     " [--keep-swaths N]"
                     " [--swath-print-ms MS]"
                     " [--caps N] [--mtu M]"
                     " [--maker TEXT] (--help: more)\n";
        return 2;
    case BoardSimArgs::Run:
        break;
    }

    auto model = std::make_shared<EchoBoardModel>();
    std::shared_ptr<PrinterBoardModel> printer;
    BoardConfig config = options.config;
    config.model = model;
    if (options.model == "printer") {
        printer = std::make_shared<PrinterBoardModel>();
        std::string error;
        if (!printer->loadParamTables(options.tables, &error)) {
            std::cerr << "boardsim: the command tables " << options.tables << " cannot be read (" << error
                      << "); build the program folder or name them with --tables\n";
            return 1;
        }
        applyPrinterOptions(options, *printer);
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
        std::cout << " board=" << options.order << " of " << options.boards << " machine-type=" << options.machineType
                  << " caps=" << unsigned(config.capabilities) << " tables=" << options.tables;
    std::cout << std::endl;

    BoardSimConsole console(sim, model, printer);
    std::string line;
    while (std::getline(std::cin, line))
        if (!console.handle(line, std::cout))
            break;
    sim.stop();
    return 0;
}
