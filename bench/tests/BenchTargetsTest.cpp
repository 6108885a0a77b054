// The benchmarks' exit rule (common/BenchTargets.h): what a run prints at its
// end and the status it gives, for runs that met their targets, missed one,
// were smoke runs, or failed.
#include "../common/BenchTargets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One run's end: the targets are judged in list order, then `failure` goes to finish(), which must
// return `status` and print exactly `printed`.
struct EndCase {
    const char* name;
    bool smoke;
    std::vector<std::pair<std::string, bool>> targets; // name, met
    int failure;
    int status;
    const char* printed;
};

TEST(BenchTargets, AMissedTargetIsNamedAndJudgedOutsideASmokeRun)
{
    // A failure outranks a miss: "failed and missed" ends with 1, not 3, yet still names its
    // target.
    const EndCase cases[] = {
        {"all met", false, {{"a", true}, {"b", true}}, 0, 0, ""},
        {"one missed", false, {{"a", true}, {"rate at 90 %", false}}, 0, bench::kTargetMissed,
         "missed target: rate at 90 %\n"},
        {"two missed", false, {{"a", false}, {"b", false}}, 0, bench::kTargetMissed,
         "missed target: a\nmissed target: b\n"},
        {"smoke, one missed", true, {{"a", false}}, 0, 0,
         "missed target: a\nsmoke run: targets are shown, not judged\n"},
        {"smoke, all met", true, {{"a", true}}, 0, 0, ""},
        {"failed and missed", false, {{"a", false}}, bench::kFailed, bench::kFailed, "missed target: a\n"},
        {"cannot run", true, {}, bench::kCannotRun, bench::kCannotRun, ""},
        {"no targets", false, {}, 0, 0, ""},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Misses pile up in the object, so each case needs a fresh one.
        bench::Targets targets(c.smoke);
        bool allMet = true;
        for (const auto& [name, met] : c.targets) {
            EXPECT_EQ(targets.judge(name, met), met);
            allMet = allMet && met;
        }
        EXPECT_EQ(targets.allMet(), allMet);
        ::testing::internal::CaptureStdout();
        // finish() flushes stdout before it returns, so the capture holds its whole text.
        const int status = targets.finish(c.failure);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(status, c.status);
    }
}

TEST(BenchTargets, SmokeIsTakenFromAnyPlaceAmongTheArguments)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> left;
        bool smoke;
    } cases[] = {
        {{"bench", "256", "2"}, {"bench", "256", "2"}, false},
        {{"bench", "--smoke", "256", "2"}, {"bench", "256", "2"}, true},
        {{"bench", "256", "2", "--smoke"}, {"bench", "256", "2"}, true},
        {{"bench", "--total-mb", "16", "--smoke", "--swath-kb", "1024"},
         {"bench", "--total-mb", "16", "--swath-kb", "1024"},
         true},
    };
    for (const auto& c : cases) {
        // The constructor reorders the pointers in argv; they point into these copies, which must
        // stay in place until the checks are done.
        std::vector<std::string> storage = c.args;
        std::vector<char*> argv;
        for (std::string& a : storage)
            argv.push_back(a.data());
        // The constructor writes a null at argv[argc]. Without --smoke nothing is taken out, so
        // {"bench", "256", "2"} has it write argv[3], which this slot provides.
        argv.push_back(nullptr);
        int argc = static_cast<int>(c.args.size());
        const bench::Targets targets(argc, argv.data());
        EXPECT_EQ(targets.smoke(), c.smoke);
        // Stops here on a mismatch, as the loop below indexes `left` by argc.
        ASSERT_EQ(argc, static_cast<int>(c.left.size()));
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[std::size_t(i)], c.left[std::size_t(i)]);
        // With --smoke second of four arguments, argc drops to 3 and argv[3], which held "2", must
        // now be null.
        EXPECT_EQ(argv[std::size_t(argc)], nullptr);
    }
}

} // namespace
