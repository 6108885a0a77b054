// Builds a lab, writes its prefix to the file named by argv[1] and waits to
// be killed: the lab tests check that a killed owner leaves nothing behind.
#include "netns/NetnsLab.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    testkit::BoardLan lan = testkit::makeBoardLan();
    if (!lan.lab->ok())
        return 1;
    {
        std::ofstream out(std::string(argv[1]) + ".tmp");
        out << lan.lab->prefix() << "\n";
    }
    // Renamed whole, so the test never reads half a line.
    std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
    for (;;)
        pause();
}
