// main() for tests that need a QApplication: widgets, event loops, timers.
// The platform plugin comes from QT_QPA_PLATFORM, offscreen by default. A
// program whose cases all skipped exits with the skipped code (SkipExit.h).
#include "SkipExit.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {
// Kept for the life of the process: Qt's offscreen platform never frees its
// screens when the application goes, and a reachable application keeps the
// leak checker quiet about that.
QApplication* g_app = nullptr;
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    g_app = new QApplication(argc, argv);
    return testmain::exitCode(RUN_ALL_TESTS());
}
