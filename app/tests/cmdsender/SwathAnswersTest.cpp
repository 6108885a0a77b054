// Which swath an acknowledgement answers, on a clock the test moves by hand:
// the sequence number a board puts back, the time each copy owes its answer,
// and the word that names a swath.

#include "EkSwathAnswers.h"

#include <gtest/gtest.h>

namespace {

using ekcmd::SwathAnswers;
using Verdict = SwathAnswers::Verdict;
using std::chrono::milliseconds;

const SwathAnswers::Time t0{};
SwathAnswers::Time at(int ms)
{
    return t0 + milliseconds(ms);
}
constexpr int kRead = 10000;

// Sequence numbers of swaths 1, 2, 3 ... of a job.
std::uint16_t snOf(std::uint32_t counter)
{
    return std::uint16_t(100 + counter);
}

// One copy of swath `counter` sent at `ms` and answered with `word` under
// `replySn` at `answeredMs`. The answer is taken whatever the judgement, so
// that a wrong one is told and the test goes on from the state it meant.
void printSwath(SwathAnswers& a, std::uint32_t counter, std::uint32_t word, std::uint16_t replySn, int ms,
                int answeredMs)
{
    a.copySent(snOf(counter), counter, at(ms + kRead));
    EXPECT_EQ(a.judge(snOf(counter), counter, replySn, word, at(answeredMs)), Verdict::Own)
        << "swath " << counter << "'s own answer";
    a.taken(snOf(counter), counter, replySn, word, at(answeredMs));
}

TEST(SwathAnswers, ABoardThatPutsTheNumberBackHasItsAnswersMatchedByIt)
{
    SwathAnswers a;
    a.newJob(at(0));
    printSwath(a, 1, 0, snOf(1), 0, 100);
    // One answer shows nothing yet: another number is judged by the other rules.
    a.copySent(snOf(2), 2, at(200 + kRead));
    EXPECT_FALSE(a.echoesNumbers());
    EXPECT_EQ(a.judge(snOf(2), 2, snOf(1), 0, at(300)), Verdict::Own);
    a.taken(snOf(2), 2, snOf(2), 0, at(300));
    EXPECT_TRUE(a.echoesNumbers());
    // Whatever it carries, and in the next job too, another number is another
    // swath's answer.
    a.newJob(at(1000));
    a.copySent(snOf(7), 1, at(1000 + kRead));
    EXPECT_EQ(a.judge(snOf(7), 1, snOf(2), 1, at(1100)), Verdict::OtherNumber);
    EXPECT_EQ(a.judge(snOf(7), 1, snOf(7), 99, at(1200)), Verdict::Own);
}

// The job create and the print start answer before any swath: with them a
// board shows its numbers by its first swath, but never without a swath
// answer (a board could put the number back only in its other answers).
TEST(SwathAnswers, AJobsFirstCommandsShowTheNumbersWithItsFirstSwath)
{
    SwathAnswers a;
    a.newJob(at(0));
    a.commandAnswered(true);
    a.commandAnswered(true);
    EXPECT_FALSE(a.echoesNumbers());
    printSwath(a, 1, 0, snOf(1), 0, 100);
    EXPECT_TRUE(a.echoesNumbers());
    a.copySent(snOf(2), 2, at(200 + kRead));
    EXPECT_EQ(a.judge(snOf(2), 2, snOf(1), 0, at(300)), Verdict::OtherNumber);

}

// A board that puts the number back into its swath answers only: its job
// create and print start answers carry another one, which says nothing of
// the swaths. Its swath answers earn the trust and keep it.
TEST(SwathAnswers, CommandAnswersWithoutTheNumberDoNotEndTheTrustSwathAnswersEarn)
{
    SwathAnswers a;
    a.newJob(at(0));
    a.commandAnswered(false);
    a.commandAnswered(false);
    printSwath(a, 1, 0, snOf(1), 0, 100);
    EXPECT_FALSE(a.echoesNumbers());
    printSwath(a, 2, 0, snOf(2), 200, 300);
    EXPECT_TRUE(a.echoesNumbers());
    // The next job's commands again without it.
    a.newJob(at(1000));
    a.commandAnswered(false);
    a.commandAnswered(false);
    EXPECT_TRUE(a.echoesNumbers());
    a.copySent(snOf(7), 1, at(1100 + kRead));
    EXPECT_EQ(a.judge(snOf(7), 1, snOf(2), 1, at(1200)), Verdict::OtherNumber);
}

// A board that replies with number 0, and a swath that went out under 0:
// the number matches whatever the answer, which shows nothing. An answer
// still owed is paid by it.
TEST(SwathAnswers, AMatchingNumberBeforeTheBoardShowedItsNumbersIsNoSign)
{
    SwathAnswers a;
    a.newJob(at(0));
    printSwath(a, 1, 0, 0, 0, 100);
    printSwath(a, 2, 0, 0, 200, 300);
    EXPECT_FALSE(a.echoesNumbers());
    // Swath 3 goes out twice, both copies open when it is settled.
    a.copySent(snOf(3), 3, at(400 + kRead));
    a.copySent(snOf(3), 3, at(500 + kRead));
    a.taken(snOf(3), 3, 0, 0, at(600));
    ASSERT_EQ(a.owed(at(700)), 1);
    a.copySent(0, 4, at(700 + kRead));
    EXPECT_EQ(a.judge(0, 4, 0, 0, at(800)), Verdict::OwedAnswer);
    EXPECT_EQ(a.judge(0, 4, 0, 0, at(900)), Verdict::Own);
}

// Before a job's first swath, what a stopped job's copies still owe is
// waited for, until the latest one's time ends; a board whose numbers tell
// the answers apart waits for nothing, nor does a swath after the first.
TEST(SwathAnswers, AJobsFirstSwathWaitsForWhatTheStoppedJobOwes)
{
    SwathAnswers a;
    a.newJob(at(0));
    printSwath(a, 1, 0, 0, 0, 100);
    a.copySent(snOf(2), 2, at(200 + kRead));
    a.copySent(snOf(3), 3, at(300 + kRead));
    EXPECT_FALSE(a.owedBeforeJob(at(400))) << "a job that runs owes nothing to itself";
    a.newJob(at(500));
    ASSERT_TRUE(a.owedBeforeJob(at(600)));
    EXPECT_EQ(*a.owedBeforeJob(at(600)), at(300 + kRead));
    a.stale(at(700));
    EXPECT_EQ(*a.owedBeforeJob(at(700)), at(300 + kRead)) << "the earlier debt is paid first";
    EXPECT_FALSE(a.owedBeforeJob(at(300 + kRead))) << "its time over";
    a.stale(at(800));
    EXPECT_FALSE(a.owedBeforeJob(at(800)));

    SwathAnswers numbered;
    numbered.newJob(at(0));
    printSwath(numbered, 1, 0, snOf(1), 0, 100);
    printSwath(numbered, 2, 0, snOf(2), 200, 300);
    numbered.copySent(snOf(3), 3, at(400 + kRead));
    numbered.newJob(at(500));
    EXPECT_EQ(numbered.owed(at(600)), 1);
    EXPECT_FALSE(numbered.owedBeforeJob(at(600)));
}

TEST(SwathAnswers, OneAnswerUnderAnotherNumberEndsTheTrustInNumbers)
{
    SwathAnswers a;
    a.newJob(at(0));
    for (std::uint32_t k = 1; k <= 3; ++k)
        printSwath(a, k, 0, snOf(k), int(k) * 1000, int(k) * 1000 + 100);
    ASSERT_TRUE(a.echoesNumbers());
    a.copySent(snOf(4), 4, at(4000 + kRead));
    a.taken(snOf(4), 4, 0, 0, at(4100));
    EXPECT_FALSE(a.echoesNumbers());
    a.copySent(snOf(5), 5, at(5000 + kRead));
    EXPECT_EQ(a.judge(snOf(5), 5, snOf(4), 0, at(5100)), Verdict::Own);
}

// Copies of one swath within their read's time at once, and a copy whose
// read ran out: only the first leave an answer owed, and only until the
// copy's own time ends.
TEST(SwathAnswers, OnlyACopyStillWithinItsTimeOwesAnAnswer)
{
    struct Row {
        const char* name;
        int secondCopyMs;   // the swath went out again then
        int settledMs;      // and was answered then
        int nextAnswerMs;   // the next swath's first reply
        Verdict expected;
    };
    const Row rows[] = {
        // The first copy's read ran out before the second went out: its
        // answer is taken as lost, and the next reply is the next swath's.
        {"a copy whose read ran out", kRead + 220, kRead + 300, kRead + 600, Verdict::Own},
        // Both copies within their time when the swath was settled: the
        // other one's answer is still to come.
        {"two copies open", 2000, 2100, 2500, Verdict::OwedAnswer},
        {"two copies open, the debt's time over", 2000, 2100, 2000 + kRead + 1, Verdict::Own},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SwathAnswers a;
        a.newJob(at(0));
        a.copySent(snOf(1), 1, at(kRead));
        a.copySent(snOf(1), 1, at(r.secondCopyMs + kRead));
        a.taken(snOf(1), 1, 0, 0, at(r.settledMs));
        a.copySent(snOf(2), 2, at(r.settledMs + 50 + kRead));
        EXPECT_EQ(a.judge(snOf(2), 2, 0, 0, at(r.nextAnswerMs)), r.expected);
        // A debt is paid once.
        EXPECT_EQ(a.judge(snOf(2), 2, 0, 0, at(r.nextAnswerMs + 1)), Verdict::Own);
    }
}

TEST(SwathAnswers, AnAnswerFoundWaitingBeforeASwathPaysWhatIsOwed)
{
    SwathAnswers a;
    a.newJob(at(0));
    a.copySent(snOf(1), 1, at(kRead));
    a.copySent(snOf(1), 1, at(3000 + kRead));
    a.taken(snOf(1), 1, 0, 1, at(3050));
    EXPECT_EQ(a.owed(at(3100)), 1);
    a.stale(at(3100));
    EXPECT_EQ(a.owed(at(3100)), 0);
    a.copySent(snOf(2), 2, at(3200 + kRead));
    EXPECT_EQ(a.judge(snOf(2), 2, 0, 1, at(3300)), Verdict::Own);
}

TEST(SwathAnswers, ARefusedAnswerAnswersTheOldestCopy)
{
    SwathAnswers a;
    a.newJob(at(0));
    a.copySent(snOf(1), 1, at(kRead));
    a.refused(snOf(1), at(100));
    a.copySent(snOf(1), 1, at(400 + kRead));
    a.taken(snOf(1), 1, 0, 0, at(500));
    EXPECT_EQ(a.owed(at(600)), 0);
}

// A stopped job's swath that waited for its answer: the answer may come in
// the next job, within the copy's time.
TEST(SwathAnswers, TheCopiesOfAStoppedJobKeepTheirTimeIntoTheNextJob)
{
    SwathAnswers a;
    a.newJob(at(0));
    a.copySent(snOf(3), 3, at(2500 + kRead));
    a.copySent(snOf(4), 4, at(-1)); // its time already over
    a.newJob(at(4000));
    EXPECT_EQ(a.owed(at(4000)), 1);
    a.copySent(snOf(11), 1, at(4500 + kRead));
    EXPECT_EQ(a.judge(snOf(11), 1, 0, 1, at(4600)), Verdict::OwedAnswer);
    EXPECT_EQ(a.judge(snOf(11), 1, 0, 1, at(8500)), Verdict::Own);
}

// Words: the counter, the counter of the swath before, or one that names
// nothing. Each board answers swaths 1 and 2 of a job, then a reply with
// `word` comes while swath 3 waits, with nothing owed.
TEST(SwathAnswers, AWordNamesASwathOnlyWhileEveryAnswerNamedOne)
{
    struct Row {
        const char* name;
        std::uint32_t word1, word2; // the answers of swaths 1 and 2
        std::uint32_t word;         // then, while swath 3 waits
        Verdict expected;
    };
    const Row rows[] = {
        {"the counter: swath 1's word", 1, 2, 1, Verdict::OtherSwathWord},
        {"the counter: swath 3's word", 1, 2, 3, Verdict::Own},
        {"the counter: a word ahead", 1, 2, 4, Verdict::Own},
        {"the swath before: swath 2's word", 0, 1, 1, Verdict::OtherSwathWord},
        {"the swath before: swath 3's word", 0, 1, 2, Verdict::Own},
        {"the swath before: a later swath's word", 0, 1, 4, Verdict::OtherSwathWord},
        {"zero", 0, 0, 0, Verdict::Own},
        {"a plain done", 1, 1, 1, Verdict::Own},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SwathAnswers a;
        a.newJob(at(0));
        printSwath(a, 1, r.word1, 0, 0, 100);
        printSwath(a, 2, r.word2, 0, 200, 300);
        a.copySent(snOf(3), 3, at(400 + kRead));
        EXPECT_EQ(a.judge(snOf(3), 3, 0, r.word, at(500)), r.expected);
    }
}

TEST(SwathAnswers, AnAnswerThatNamesNoSwathEndsTheTrustInWords)
{
    SwathAnswers a;
    a.newJob(at(0));
    printSwath(a, 1, 1, 0, 0, 100);
    printSwath(a, 2, 2, 0, 200, 300);
    // A board counting its own answers, one ahead after an answer it lost.
    printSwath(a, 3, 4, 0, 400, 500);
    a.copySent(snOf(4), 4, at(600 + kRead));
    EXPECT_EQ(a.judge(snOf(4), 4, 0, 2, at(700)), Verdict::Own);
}

// A board of word 0 whose jobs have one swath each shows the counter of
// the swath before in every answer, but of one swath only: that names
// nothing.
TEST(SwathAnswers, OneCounterAnsweredInEveryJobNamesNothing)
{
    SwathAnswers a;
    for (int job = 0; job < 3; ++job) {
        a.newJob(at(job * 1000));
        printSwath(a, 1, 0, 0, job * 1000 + 10, job * 1000 + 100);
    }
    a.newJob(at(5000));
    printSwath(a, 1, 0, 0, 5010, 5100);
    a.copySent(snOf(2), 2, at(5200 + kRead));
    EXPECT_EQ(a.judge(snOf(2), 2, 0, 0, at(5300)), Verdict::Own);
}

} // namespace
