#pragma once

// How a test program ends: a program whose cases all skipped (no root for
// its network namespaces, no display, a processor without the kernels it
// tests) exits with the code ctest counts as skipped, so a run shows it as
// skipped rather than passed. A program where any case ran passes or fails
// as GoogleTest says; so does a run that selected no case at all (a listing
// of the cases, a filter that matches none).

#include <gtest/gtest.h>

namespace testmain {

// The ctest tests' SKIP_RETURN_CODE, from cmake/Vantrel.cmake.
constexpr int kSkippedExitCode = VANTREL_TEST_SKIPPED_CODE;

inline int exitCode(int gtestResult)
{
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (gtestResult == 0 && run.test_to_run_count() > 0 && run.skipped_test_count() == run.test_to_run_count())
        return kSkippedExitCode;
    return gtestResult;
}

} // namespace testmain
