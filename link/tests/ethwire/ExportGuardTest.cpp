#include "ethwire/ExportGuard.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

using ethwire::guardedCall;

// Whatever is thrown, the export answers with its failure result and the
// process goes on; without a throw the body's own result comes back.
TEST(ExportGuard, AThrowBecomesTheExportsFailureResult)
{
    EXPECT_EQ(guardedCall(-1, [] { return 7; }), 7);
    EXPECT_EQ(guardedCall(-1, []() -> int { throw std::runtime_error("link gone"); }), -1);
    EXPECT_EQ(guardedCall(0, []() -> int { throw 42; }), 0);
    EXPECT_EQ(guardedCall(nullptr, []() -> int* { throw std::bad_alloc(); }), nullptr);
    EXPECT_TRUE(guardedCall(true, []() -> bool { throw std::logic_error("delete"); }));

    bool reached = false;
    guardedCall([&] {
        reached = true;
        throw std::runtime_error("close");
    });
    EXPECT_TRUE(reached);

    const auto throwing = []() -> int { throw std::runtime_error("any"); };
    static_assert(noexcept(guardedCall(0, throwing)), "the guard itself never throws");
}

// An export that also reports through an out-parameter does so only when
// the body threw.
TEST(ExportGuard, TheFailureActionRunsOnlyOnAThrow)
{
    int error = 0;
    const auto fail = [&] { error = 2; };
    EXPECT_TRUE(guardedCall(false, [] { return true; }, fail));
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(guardedCall(false, []() -> bool { throw std::runtime_error("open"); }, fail));
    EXPECT_EQ(error, 2);
}

} // namespace
