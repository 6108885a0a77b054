// The waits of testsupport/WaitFor.h: a condition that comes in time passes,
// one that never comes fails the case with its text once the deadline has
// passed, and the assertion form ends the case there.
#include "testsupport/WaitFor.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest-spi.h>

#include <string>

namespace {

TEST(WaitFor, SeesAConditionThatTheEventLoopBringsLater)
{
    bool done = false;
    QTimer::singleShot(50, [&] { done = true; });
    ASSERT_FALSE(done);
    ASSERT_WAIT_FOR(done, 20000);

    int count = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { ++count; });
    ticks.start(10);
    EXPECT_WAIT_EQ(count, 3, 20000);
}

// EXPECT_FATAL_FAILURE runs its statement where the case's locals are not
// seen: the state lives here.
bool g_never = false;
bool g_afterTheWait = false;
qint64 g_waitedMs = 0;
int g_value = 0;

void WaitForWhatNeverComes()
{
    g_afterTheWait = false;
    QElapsedTimer clock;
    clock.start();
    struct Stamp {
        QElapsedTimer& clock;
        ~Stamp() { g_waitedMs = clock.elapsed(); }
    } stamp{clock};
    ASSERT_WAIT_FOR(g_never && g_value == 7, 300) << "the flag";
    g_afterTheWait = true;
}

TEST(WaitFor, AConditionThatNeverComesFailsTheCaseAfterTheDeadline)
{
    EXPECT_FATAL_FAILURE(WaitForWhatNeverComes(), "Still false after 300 ms: g_never && g_value == 7");
    EXPECT_GE(g_waitedMs, 300);
    EXPECT_FALSE(g_afterTheWait) << "the assertion ends the case";
    EXPECT_FATAL_FAILURE(WaitForWhatNeverComes(), "the flag");
}

void ExpectAValueThatStays()
{
    g_value = 4;
    g_afterTheWait = false;
    EXPECT_WAIT_EQ(g_value + 1, 6, 100);
    g_afterTheWait = true;
}

void AssertAStringThatStays()
{
    const std::string status = "通信失败";
    ASSERT_WAIT_EQ(status, std::string("待机"), 100);
}

TEST(WaitFor, AnEqualityThatNeverComesNamesTheLastValue)
{
    EXPECT_NONFATAL_FAILURE(ExpectAValueThatStays(), "g_value + 1 did not become 6 within 100 ms\n  last value: 5");
    EXPECT_TRUE(g_afterTheWait) << "the expectation lets the case go on";
    EXPECT_FATAL_FAILURE(AssertAStringThatStays(), "last value: \"\\xE9\\x80\\x9A");
}

} // namespace
