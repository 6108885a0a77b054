#pragma once
// Waits in GoogleTest cases that fail the case when their deadline passes.
//
// QtTest's own waiting and comparing macros report to QtTest, which a
// GoogleTest program never reads: a wait that timed out returned from the
// case, and the case was reported as passing. These report to GoogleTest,
// naming the condition, and process events while they wait
// (QTest::qWaitFor).
//
//   ASSERT_WAIT_FOR(tabs->count() == 10, 30000);
//   EXPECT_WAIT_FOR(tip->isHidden(), 5000) << "more text";
//   ASSERT_WAIT_EQ(Text("labelStatus"), std::string("待机"), 10000);
//
// The _EQ forms give the last value seen when the deadline passes.
// A user links Qt5::Test.
#include <QTest>

#include <gtest/gtest.h>

namespace testsupport {

template <typename Condition>
::testing::AssertionResult WaitFor(Condition&& condition, int timeoutMs, const char* text)
{
    if (QTest::qWaitFor(condition, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Still false after " << timeoutMs << " ms: " << text;
}

template <typename Actual, typename Expected>
::testing::AssertionResult WaitForEqual(Actual&& actual, const Expected& expected, int timeoutMs,
                                        const char* actualText, const char* expectedText)
{
    if (QTest::qWaitFor([&] { return actual() == expected; }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actualText << " did not become " << expectedText << " within "
                                         << timeoutMs << " ms\n  last value: " << ::testing::PrintToString(actual())
                                         << "\n    expected: " << ::testing::PrintToString(expected);
}

} // namespace testsupport

// The switch keeps a caller's "if (...) ASSERT_WAIT_FOR(...); else ..." from
// binding its else to the if inside, as GoogleTest's own macros do.
#define TESTSUPPORT_WAIT_(result, failure)                                                                   \
    switch (0)                                                                                               \
    case 0:                                                                                                  \
    default:                                                                                                 \
        if (const ::testing::AssertionResult testsupport_waited_ = (result))                                 \
            ;                                                                                                \
        else                                                                                                 \
            failure << testsupport_waited_.message()

#define ASSERT_WAIT_FOR(condition, timeoutMs)                                                                \
    TESTSUPPORT_WAIT_(::testsupport::WaitFor([&] { return bool(condition); }, (timeoutMs), #condition), FAIL())
#define EXPECT_WAIT_FOR(condition, timeoutMs)                                                                \
    TESTSUPPORT_WAIT_(::testsupport::WaitFor([&] { return bool(condition); }, (timeoutMs), #condition),      \
                      ADD_FAILURE())
#define ASSERT_WAIT_EQ(actual, expected, timeoutMs)                                                          \
    TESTSUPPORT_WAIT_(::testsupport::WaitForEqual([&] { return (actual); }, (expected), (timeoutMs), #actual, \
                                                  #expected),                                                \
                      FAIL())
#define EXPECT_WAIT_EQ(actual, expected, timeoutMs)                                                          \
    TESTSUPPORT_WAIT_(::testsupport::WaitForEqual([&] { return (actual); }, (expected), (timeoutMs), #actual, \
                                                  #expected),                                                \
                      ADD_FAILURE())
