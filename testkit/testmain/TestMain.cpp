// main() for test programs without a QApplication: GoogleTest's own, with
// the skipped program's exit code (SkipExit.h).
#include "SkipExit.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return testmain::exitCode(RUN_ALL_TESTS());
}
