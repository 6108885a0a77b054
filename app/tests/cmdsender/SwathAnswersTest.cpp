// Which swath an acknowledgement answers, on a clock the test moves by hand:
// the sequence number a board puts back, the time each copy owes its answer,
// and the word that names a swath.

#include "EkSwathAnswers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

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
    a.requestSent(snOf(counter));
    a.copySent(snOf(counter), counter, at(ms + kRead));
    EXPECT_EQ(a.judge(snOf(counter), counter, replySn, word, at(answeredMs)), Verdict::Own)
        << "swath " << counter << "'s own answer";
    a.taken(snOf(counter), counter, replySn, word, at(answeredMs));
}

// A job whose swaths 1 to 3 were answered under their own numbers (the
// board has shown that it puts the number back), swath 4's first copy out.
void swathFourAfterNumberedSwaths(SwathAnswers& a)
{
    a.newJob(at(0));
    a.requestSent(51);
    for (std::uint32_t k = 1; k <= 3; ++k)
        printSwath(a, k, 0, snOf(k), int(k) * 1000, int(k) * 1000 + 100);
    ASSERT_TRUE(a.echoesNumbers());
    a.requestSent(snOf(4));
    a.copySent(snOf(4), 4, at(4000 + kRead));
}

TEST(SwathAnswers, ABoardThatPutsTheNumberBackHasItsAnswersMatchedByIt)
{
    SwathAnswers a;
    a.newJob(at(0));
    // The connection's first request: what a board putting back the number
    // of the request before would carry is not known, so its answer shows
    // nothing yet. Swath 1's number met by swath 2 with a word that names
    // nothing is its duplicate or swath 2's own answer from a board putting
    // back the number before: passed over once, so that no swath is lost.
    printSwath(a, 1, 0, snOf(1), 0, 100);
    a.requestSent(snOf(2));
    a.copySent(snOf(2), 2, at(200 + kRead));
    EXPECT_FALSE(a.echoesNumbers());
    EXPECT_EQ(a.judge(snOf(2), 2, snOf(1), 0, at(300)), Verdict::OtherNumber);
    EXPECT_EQ(a.judge(snOf(2), 2, snOf(2), 0, at(400)), Verdict::Own);
    a.taken(snOf(2), 2, snOf(2), 0, at(400));
    EXPECT_TRUE(a.echoesNumbers());
    // Whatever it carries, and in the next job too, another number is another
    // swath's answer.
    a.newJob(at(1000));
    a.requestSent(snOf(7));
    a.copySent(snOf(7), 1, at(1000 + kRead));
    EXPECT_EQ(a.judge(snOf(7), 1, snOf(2), 1, at(1100)), Verdict::OtherNumber);
    EXPECT_EQ(a.judge(snOf(7), 1, snOf(7), 99, at(1200)), Verdict::Own);
}

// The job create and the print start go out before a job's first swath:
// swath 1's answer under its own number, where a board putting back the
// number of the request before would have put the print start's, shows it,
// so the first job is matched by number from swath 2 on. Swath 1 answered
// twice, swath 2's first copy lost: the duplicate is passed over.
TEST(SwathAnswers, AFirstJobIsMatchedByNumberFromItsSecondSwath)
{
    SwathAnswers a;
    a.newJob(at(0));
    a.requestSent(50); // the job create's parts, under one number
    a.requestSent(50);
    a.requestSent(51); // the print start
    printSwath(a, 1, 0, snOf(1), 0, 100);
    EXPECT_TRUE(a.echoesNumbers());
    a.requestSent(snOf(2));
    a.copySent(snOf(2), 2, at(200 + kRead));
    EXPECT_EQ(a.judge(snOf(2), 2, snOf(1), 0, at(600)), Verdict::OtherNumber) << "swath 1's duplicate";
    // The first copy lost: swath 2 goes again, and its own answer comes.
    a.requestSent(snOf(2));
    a.copySent(snOf(2), 2, at(200 + 2 * kRead));
    EXPECT_EQ(a.judge(snOf(2), 2, snOf(2), 0, at(kRead + 300)), Verdict::Own);
    a.taken(snOf(2), 2, snOf(2), 0, at(kRead + 300));
    // One swath meeting the number before it is a duplicate's cell, not a
    // board that changed: the trust holds.
    printSwath(a, 3, 0, snOf(3), kRead + 400, kRead + 500);
    EXPECT_TRUE(a.echoesNumbers());
}

// A board that puts back the number of the request before in its swath
// answers: the job create's later parts and a swath sent again come after a
// request under the same number, so their answers carry the request's own
// number, which shows nothing, whatever the job's commands carry. Swath 1's
// first answer lost: one copy again; swath 2, meeting swath 1's number on a
// board that has shown nothing, once more (a word naming no swath cannot
// tell it from swath 1's late answer), and so does swath 3 (two answers
// past their reads with swath 3's copy lost send the same); every later
// swath of a long job is judged by time, once each (were the trust earned,
// each would pass the answer under the number before over as still owed,
// and go out twice).
TEST(SwathAnswers, AnAnswerUnderItsOwnNumberWhereTheNumberBeforeIsTheSameShowsNothing)
{
    struct Case {
        const char* name;
        bool commandsNumbered;  // the job create and print start put their own number back
        bool numbersMet;        // the print start drew the job create's number
        bool afterEndedTrust;   // a job before ended the trust in the number
    };
    const Case cases[] = {
        {"the job's commands under the number before too", false, false, false},
        {"the job's commands under their own numbers", true, false, false},
        {"the same, the print start drew the job create's number", true, true, false},
        {"the same, in a later job after one that ended the trust", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwathAnswers a;
        int t = 0;
        if (c.afterEndedTrust) {
            ASSERT_NO_FATAL_FAILURE(swathFourAfterNumberedSwaths(a));
            a.taken(snOf(4), 4, 7, 0, at(4100));
            ASSERT_FALSE(a.echoesNumbers());
            t = 5000;
        }
        a.newJob(at(t));
        // Swath numbers of this job, apart from those of the job before.
        const auto sn = [&](std::uint32_t k) { return std::uint16_t(snOf(k) + (c.afterEndedTrust ? 100 : 0)); };
        a.requestSent(40); // a command before the job (the cancel, say)
        const std::uint16_t jobCreate = 50;
        const std::uint16_t printStart = c.numbersMet ? jobCreate : std::uint16_t(jobCreate + 1);
        // What the commands carry: their own number, or the one before.
        const auto command = [&](std::uint16_t number, std::uint16_t before, SwathAnswers::Command kind) {
            a.requestSent(number);
            a.commandAnswered(number, c.commandsNumbered ? number : before, kind);
        };
        command(jobCreate, 40, SwathAnswers::Command::JobCreate);
        command(jobCreate, jobCreate, SwathAnswers::Command::JobCreate);
        command(printStart, jobCreate, SwathAnswers::Command::PrintStart);
        a.requestSent(sn(1));
        a.copySent(sn(1), 1, at(t + kRead));
        // Its answer (under the print start's number) lost; the copy sent
        // again is answered under the copy before's number, its own.
        a.requestSent(sn(1));
        a.copySent(sn(1), 1, at(t + kRead + 300 + kRead));
        ASSERT_EQ(a.judge(sn(1), 1, sn(1), 0, at(t + kRead + 400)), Verdict::Own);
        EXPECT_FALSE(a.taken(sn(1), 1, sn(1), 0, at(t + kRead + 400))) << "earned again";
        EXPECT_FALSE(a.echoesNumbers());
        // On a board that has shown nothing of its numbers yet (its job
        // commands' answers under their own numbers), swath 2 meeting swath
        // 1's number is also what a board putting its own numbers back
        // sends when swath 1's first copy was answered past its read and
        // swath 2's first copy was lost: with a word that names no swath,
        // nothing tells the two apart, and swath 2 goes out again, its copy
        // answered under its own number (the copy before's). So does swath
        // 3; the third swath in a row and those after it take the number
        // before them at once. Job commands answered under the number
        // before show the board's numbering.
        int ms = t + 2000 + kRead;
        a.requestSent(sn(2));
        a.copySent(sn(2), 2, at(ms + kRead));
        if (c.commandsNumbered && !c.afterEndedTrust) {
            EXPECT_EQ(a.judge(sn(2), 2, sn(1), 0, at(ms + 100)), Verdict::OtherNumber) << "swath 2's first copy";
            ms += kRead;
            a.requestSent(sn(2));
            a.copySent(sn(2), 2, at(ms + kRead));
            ASSERT_EQ(a.judge(sn(2), 2, sn(2), 0, at(ms + 100)), Verdict::Own);
            a.taken(sn(2), 2, sn(2), 0, at(ms + 100));
        } else {
            EXPECT_EQ(a.judge(sn(2), 2, sn(1), 0, at(ms + 100)), Verdict::Own);
            a.taken(sn(2), 2, sn(1), 0, at(ms + 100));
        }
        EXPECT_FALSE(a.echoesNumbers());
        for (std::uint32_t k = 3; k <= 40; ++k) {
            ms = t + int(k) * 1000 + 3 * kRead;
            a.requestSent(sn(k));
            a.copySent(sn(k), k, at(ms + kRead));
            if (k == 3 && c.commandsNumbered && !c.afterEndedTrust) {
                EXPECT_EQ(a.judge(sn(3), 3, sn(2), 0, at(ms + 100)), Verdict::OtherNumber) << "swath 3's first copy";
                ms += kRead;
                a.requestSent(sn(3));
                a.copySent(sn(3), 3, at(ms + kRead));
                ASSERT_EQ(a.judge(sn(3), 3, sn(3), 0, at(ms + 100)), Verdict::Own);
                a.taken(sn(3), 3, sn(3), 0, at(ms + 100));
                continue;
            }
            EXPECT_EQ(a.judge(sn(k), k, sn(k - 1), 0, at(ms + 100)), Verdict::Own) << "swath " << k;
            a.taken(sn(k), k, sn(k - 1), 0, at(ms + 100));
            EXPECT_FALSE(a.echoesNumbers());
        }
    }
}

// A board that has shown the number, then answers without it: the answers
// are the swaths' all the same, and the trust in the number ends. Without
// a number of any swath (0) at once; under the number of the request before
// the swath (which a duplicate also carries) once two swaths in a row met it
// (three where one of them met a number still owed).
TEST(SwathAnswers, AnswersThatStopCarryingTheNumberEndItsTrust)
{
    {
        SCOPED_TRACE("number 0");
        SwathAnswers a;
        ASSERT_NO_FATAL_FAILURE(swathFourAfterNumberedSwaths(a));
        EXPECT_EQ(a.judge(snOf(4), 4, 0, 0, at(4100)), Verdict::Own);
        EXPECT_FALSE(a.echoesNumbers());
    }
    {
        SCOPED_TRACE("one behind");
        SwathAnswers a;
        ASSERT_NO_FATAL_FAILURE(swathFourAfterNumberedSwaths(a));
        EXPECT_EQ(a.judge(snOf(4), 4, snOf(3), 0, at(4100)), Verdict::OtherNumber)
            << "once, as swath 3's duplicate would be";
        a.requestSent(snOf(4));
        a.copySent(snOf(4), 4, at(4000 + 2 * kRead));
        EXPECT_EQ(a.judge(snOf(4), 4, snOf(4), 0, at(4000 + kRead + 100)), Verdict::Own);
        a.taken(snOf(4), 4, snOf(4), 0, at(4000 + kRead + 100));
        a.requestSent(snOf(5));
        a.copySent(snOf(5), 5, at(20000 + kRead));
        EXPECT_EQ(a.judge(snOf(5), 5, snOf(4), 0, at(20100)), Verdict::Own) << "the second swath in a row";
        EXPECT_FALSE(a.echoesNumbers());
    }
}

// A board that puts its own number in every answer: swath 1's first copy
// unanswered within its read, its copy sent again answered at once; swath
// 2's first copy lost in the board, and swath 1's first copy answered 1 s
// past its read while swath 2 waits. Swath 1's number is that late answer,
// not swath 2's: passed over, swath 2 goes again and takes its own. In a
// connection's first job the board has shown nothing of its numbers yet
// (swath 1, sent twice, shows nothing), whatever its word; in a later job
// its number is trusted.
TEST(SwathAnswers, ALateAnswerUnderAnEarlierSwathsNumberIsNotTheNextSwathsWhoseCopyWasLost)
{
    struct Case {
        const char* name;
        bool counterWord; // the word is the swath's counter, else 0
        bool firstJob;
    };
    const Case cases[] = {
        {"word 0, a connection's first job", false, true},
        {"counter word, a connection's first job", true, true},
        {"word 0, a later job", false, false},
        {"counter word, a later job", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwathAnswers a;
        const auto word = [&](std::uint32_t k) { return c.counterWord ? k : 0u; };
        int t = 0;
        if (!c.firstJob) {
            a.newJob(at(0));
            a.requestSent(40);
            for (std::uint32_t k = 1; k <= 3; ++k)
                printSwath(a, k, word(k), snOf(k), int(k) * 1000, int(k) * 1000 + 100);
            ASSERT_TRUE(a.echoesNumbers());
            t = 5000;
        }
        const auto sn = [&](std::uint32_t k) { return std::uint16_t(snOf(k) + (c.firstJob ? 0 : 100)); };
        a.newJob(at(t));
        a.requestSent(50);
        a.commandAnswered(50, 50, SwathAnswers::Command::JobCreate);
        a.requestSent(51);
        a.commandAnswered(51, 51, SwathAnswers::Command::PrintStart);
        a.requestSent(sn(1));
        a.copySent(sn(1), 1, at(t + kRead));
        a.requestSent(sn(1));
        a.copySent(sn(1), 1, at(t + 2 * kRead));
        ASSERT_EQ(a.judge(sn(1), 1, sn(1), word(1), at(t + kRead + 100)), Verdict::Own);
        a.taken(sn(1), 1, sn(1), word(1), at(t + kRead + 100));
        a.requestSent(sn(2));
        a.copySent(sn(2), 2, at(t + 2 * kRead + 200));
        EXPECT_NE(a.judge(sn(2), 2, sn(1), word(1), at(t + kRead + 1000)), Verdict::Own)
            << "swath 1's late answer taken by swath 2, which the board lacks";
        a.requestSent(sn(2));
        a.copySent(sn(2), 2, at(t + 3 * kRead + 200));
        EXPECT_EQ(a.judge(sn(2), 2, sn(2), word(2), at(t + 2 * kRead + 300)), Verdict::Own);
        a.taken(sn(2), 2, sn(2), word(2), at(t + 2 * kRead + 300));
        a.requestSent(sn(3));
        a.copySent(sn(3), 3, at(t + 3 * kRead + 400));
        EXPECT_EQ(a.judge(sn(3), 3, sn(3), word(3), at(t + 2 * kRead + 500)), Verdict::Own);
        a.taken(sn(3), 3, sn(3), word(3), at(t + 2 * kRead + 500));
        EXPECT_TRUE(a.echoesNumbers()) << "swath 3, sent once under its own number, shows it";
    }
}

// A board trusted with the number loses swath 4's answer and from its copy
// sent again on puts back the number of the request before: that copy's
// answer carries its own number (the copy before's), and each later swath's
// the number of the swath before. Swath 4 goes again for its lost answer;
// swath 5 meets swath 4's number, still owed (swath 4's first answer may
// come late, and swath 5's first copy may be lost), and goes again; so does
// swath 6 (two answers past their reads, swath 6's copy lost, send the
// same); swath 7 meeting the number before it too, the trust ends, and no
// later swath of the job of 12 goes out twice.
TEST(SwathAnswers, ALostAnswerThenTheNumberBeforeSendsNoSwathPastTheSecondTwice)
{
    SwathAnswers a;
    ASSERT_NO_FATAL_FAILURE(swathFourAfterNumberedSwaths(a));
    int ms = 4000 + kRead;
    a.requestSent(snOf(4));
    a.copySent(snOf(4), 4, at(ms + kRead));
    ASSERT_EQ(a.judge(snOf(4), 4, snOf(4), 0, at(ms + 100)), Verdict::Own);
    a.taken(snOf(4), 4, snOf(4), 0, at(ms + 100));
    std::set<std::uint32_t> again;
    for (std::uint32_t k = 5; k <= 12; ++k) {
        ms += 1000;
        a.requestSent(snOf(k));
        a.copySent(snOf(k), k, at(ms + kRead));
        if (a.judge(snOf(k), k, snOf(k - 1), 0, at(ms + 100)) == Verdict::Own) {
            a.taken(snOf(k), k, snOf(k - 1), 0, at(ms + 100));
            continue;
        }
        again.insert(k);
        ms += kRead;
        a.requestSent(snOf(k));
        a.copySent(snOf(k), k, at(ms + kRead));
        EXPECT_EQ(a.judge(snOf(k), k, snOf(k), 0, at(ms + 100)), Verdict::Own) << "swath " << k << " again";
        a.taken(snOf(k), k, snOf(k), 0, at(ms + 100));
    }
    EXPECT_EQ(again, (std::set<std::uint32_t>{5, 6})) << "the swaths that went out again after swath 4";
    EXPECT_FALSE(a.echoesNumbers());
}

// A stopped job's copy whose answer another command drops or passes over
// (the cancel, the next job's first commands): paid, the next job's first
// swath waits for nothing. Only a copy left unanswered makes it wait.
TEST(SwathAnswers, AnAnswerPassedOverAfterAStopPaysTheStoppedCopy)
{
    {
        SCOPED_TRACE("passed over before the next job");
        SwathAnswers a;
        a.newJob(at(0));
        printSwath(a, 1, 0, 0, 0, 100);
        a.copySent(snOf(2), 2, at(200 + kRead));
        a.passedOver(at(300));
        a.newJob(at(400));
        EXPECT_FALSE(a.owedBeforeJob(at(500)));
    }
    {
        SCOPED_TRACE("dropped by the next job's first hold");
        SwathAnswers a;
        a.newJob(at(0));
        a.copySent(snOf(1), 1, at(kRead));
        a.copySent(snOf(1), 1, at(300 + kRead)); // the stopped swath went out twice
        a.newJob(at(400));
        a.passedOver(at(500));
        ASSERT_TRUE(a.owedBeforeJob(at(500))) << "the second copy still owes its answer";
        EXPECT_EQ(*a.owedBeforeJob(at(500)), at(300 + kRead));
        a.passedOver(at(600));
        EXPECT_FALSE(a.owedBeforeJob(at(600)));
        a.passedOver(at(700)); // nothing owed: nothing to pay
        EXPECT_EQ(a.owed(at(700)), 0);
    }
}

// A counter board whose first job took a harmless duplicate (its word broke
// the relation): two swaths of the next job that fit it show it again, and
// from then on its word names the swaths.
TEST(SwathAnswers, AWordBrokenInAJobBeforeIsShownAgainByTwoSwaths)
{
    SwathAnswers a;
    a.newJob(at(0));
    printSwath(a, 1, 1, 0, 0, 100);
    printSwath(a, 2, 1, 0, 200, 300); // swath 1's duplicate taken
    printSwath(a, 3, 2, 0, 400, 500); // swath 2's own answer, late
    a.newJob(at(1000));
    printSwath(a, 1, 1, 0, 1000, 1100);
    a.copySent(snOf(2), 2, at(1200 + kRead));
    EXPECT_EQ(a.judge(snOf(2), 2, 0, 1, at(1300)), Verdict::Own) << "not shown again yet: judged as before";
    a.taken(snOf(2), 2, 0, 2, at(1300));
    a.copySent(snOf(3), 3, at(1400 + kRead));
    EXPECT_EQ(a.judge(snOf(3), 3, 0, 2, at(1500)), Verdict::OtherSwathWord) << "swath 2's word";
    EXPECT_EQ(a.judge(snOf(3), 3, 0, 3, at(1600)), Verdict::Own);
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

// A board whose word is the swath it took before, lacking swath 2 (the
// next job's swath 2 took a stopped job's answer): every copy of swath 3 is
// answered with swath 1's word. Passed over once, then taken from the copy
// sent again: one read, one copy, not a copy for every answer.
TEST(SwathAnswers, TheSameEarlierWordForACopySentAgainIsItsAnswer)
{
    SwathAnswers a;
    a.newJob(at(0));
    printSwath(a, 1, 0, 0, 0, 100);
    printSwath(a, 2, 1, 0, 200, 300);
    a.newJob(at(1000));
    printSwath(a, 1, 0, 0, 1000, 1100);
    printSwath(a, 2, 1, 0, 1200, 1300); // the stopped swath 2's answer
    a.copySent(snOf(3), 3, at(1400 + kRead));
    EXPECT_EQ(a.judge(snOf(3), 3, 0, 1, at(1500)), Verdict::OtherSwathWord);
    EXPECT_EQ(a.judge(snOf(3), 3, 0, 1, at(1600)), Verdict::OtherSwathWord) << "no copy went out since";
    a.copySent(snOf(3), 3, at(1400 + 2 * kRead));
    EXPECT_EQ(a.judge(snOf(3), 3, 0, 1, at(kRead + 1500)), Verdict::Own);
}

// A board that has shown the number. An answer under the number of an
// earlier swath of the connection is that swath's (late, or sent again)
// however many swaths ago it went out: passed over, the trust kept, and the
// waiting swath's own answer taken once it comes.
TEST(SwathAnswers, AnAnswerUnderAnyEarlierSwathsNumberIsThatSwaths)
{
    struct Row {
        const char* name;
        std::uint16_t firstSn; // the first job's swath 1
        bool stopped;          // the first job is stopped at its swath 3
        std::uint32_t waiting; // the swath of the second job that meets it
    };
    const Row rows[] = {
        {"swath 3 of the job before, 140 swaths on", 100, false, 140},
        {"a stopped job's swath 3, 140 swaths on", 100, true, 140},
        {"the counter went round between them", 65500, false, 140},
        {"a stopped job's swath, the counter went round", 65530, true, 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SwathAnswers a;
        std::uint16_t sn = r.firstSn;
        int ms = 0;
        const auto swath = [&](std::uint32_t counter, bool answered) {
            ++sn;
            a.requestSent(sn);
            a.copySent(sn, counter, at(ms + kRead));
            if (answered) {
                EXPECT_EQ(a.judge(sn, counter, sn, 1, at(ms + 50)), Verdict::Own) << "swath " << counter;
                a.taken(sn, counter, sn, 1, at(ms + 50));
            }
            ms += 100;
        };
        a.requestSent(sn); // the print start
        a.newJob(at(0));
        for (std::uint32_t k = 1; k <= 3; ++k)
            swath(k, !r.stopped || k < 3);
        const std::uint16_t early = sn; // swath 3's number
        ASSERT_TRUE(a.echoesNumbers());
        a.newJob(at(ms));
        ++sn; // the print start
        a.requestSent(sn);
        for (std::uint32_t k = 1; k < r.waiting; ++k)
            swath(k, true);
        swath(r.waiting, false);
        EXPECT_EQ(a.judge(sn, r.waiting, early, 1, at(ms)), Verdict::OtherNumber) << "swath 3's answer";
        EXPECT_TRUE(a.echoesNumbers()) << "the trust ended";
        EXPECT_EQ(a.judge(sn, r.waiting, sn, 1, at(ms + 10)), Verdict::Own);
    }
}

// The numbers go round at 65536: one that an earlier swath carried is known
// as its only until the counter gives it to another request. An answer
// under a number no swath of the connection carries now ends the trust.
TEST(SwathAnswers, ANumberDrawnAgainForAnotherRequestIsNoLongerAnEarlierSwaths)
{
    SwathAnswers a;
    a.newJob(at(0));
    a.requestSent(9);
    std::uint16_t sn = 9;
    int ms = 0;
    // Swaths under 10 to 12, then the counter goes once round for other
    // requests (another board's), up to 10; this link's next swath draws 11.
    for (std::uint32_t k = 1; k <= 3; ++k) {
        ++sn;
        ms += 100;
        a.requestSent(sn);
        a.copySent(sn, k, at(ms + kRead));
        a.taken(sn, k, sn, 1, at(ms + 50));
    }
    ASSERT_TRUE(a.echoesNumbers());
    a.requestSent(11);
    a.copySent(11, 4, at(ms + kRead));
    EXPECT_EQ(a.judge(11, 4, 12, 1, at(ms + 50)), Verdict::OtherNumber) << "swath 3's, a round ago";
    EXPECT_TRUE(a.echoesNumbers());
    EXPECT_EQ(a.judge(11, 4, 10, 1, at(ms + 60)), Verdict::Own)
        << "10 went to another request since: under no swath's number";
    EXPECT_FALSE(a.echoesNumbers());
}

// 0 as a swath's number: once the counter went round and a swath drew it,
// an answer under 0 is that swath's while it is an earlier swath of the
// connection, as any other number is (its late answer, or one sent twice).
// Under any other circumstance 0 is no number and ends the trust at once.
TEST(SwathAnswers, AnAnswerUnderZeroIsTheSwathsThatDrewItAndNoNumberOtherwise)
{
    struct Row {
        const char* name;
        bool zeroDrawn;       // a swath of the connection drew 0
        bool zeroGivenAgain;  // then the counter gave 0 to another request
        bool swathWentTwice;  // that swath went out again, its first answer late
        Verdict expected;     // of an answer under 0 while the swath under 3 waits
        bool trustKept;
    };
    const Row rows[] = {
        {"answered twice", true, false, false, Verdict::OtherNumber, true},
        {"answered past its read", true, false, true, Verdict::OtherNumber, true},
        {"no swath drew 0", false, false, false, Verdict::Own, false},
        {"0 given to another request since", true, true, false, Verdict::Own, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SwathAnswers a;
        a.newJob(at(0));
        const std::uint16_t first = r.zeroDrawn ? 65534 : 10;
        a.requestSent(std::uint16_t(first - 1));
        std::uint32_t counter = 0;
        int ms = 0;
        for (std::uint16_t sn = first; sn != std::uint16_t(first + 3); ++sn) {
            ++counter;
            ms += 100;
            a.requestSent(sn);
            a.copySent(sn, counter, at(ms + kRead));
            if (sn == 0 && r.swathWentTwice) {
                // Its read ran out; the copy sent again took the answer.
                ms += kRead + 100;
                a.requestSent(sn);
                a.copySent(sn, counter, at(ms + kRead));
            }
            a.taken(sn, counter, sn, 1, at(ms + 50));
        }
        ASSERT_TRUE(a.echoesNumbers());
        std::uint16_t waiting = std::uint16_t(first + 3);
        if (r.zeroGivenAgain) {
            // The counter goes once round, this link's swaths drawing 30000
            // on the way, and past 0 for other requests: its next swath
            // draws 3.
            for (std::uint16_t sn : {std::uint16_t(30000), std::uint16_t(2)}) {
                a.requestSent(sn);
                a.copySent(sn, ++counter, at(ms + kRead));
                a.taken(sn, counter, sn, 1, at(ms + 50));
            }
            waiting = 3;
        }
        a.requestSent(waiting);
        a.copySent(waiting, ++counter, at(ms + 200 + kRead));
        EXPECT_EQ(a.judge(waiting, counter, 0, 1, at(ms + 300)), r.expected);
        EXPECT_EQ(a.echoesNumbers(), r.trustKept);
        if (r.trustKept)
            EXPECT_EQ(a.judge(waiting, counter, waiting, 1, at(ms + 400)), Verdict::Own);
    }
}

// A swath that draws the number an older swath carried before the counter
// went round is judged by its own request before it: two swaths in a row
// meeting the number before them end the trust, as anywhere else.
TEST(SwathAnswers, ASwathUnderANumberDrawnAgainHasItsOwnNumberBefore)
{
    SwathAnswers a;
    a.newJob(at(0));
    std::uint32_t counter = 0;
    int ms = 0;
    const auto swath = [&](std::uint16_t sn) {
        ++counter;
        ms += 100;
        a.requestSent(sn);
        a.copySent(sn, counter, at(ms + kRead));
    };
    a.requestSent(8);
    swath(10);
    a.taken(10, counter, 10, 1, at(ms));
    swath(11);
    a.taken(11, counter, 11, 1, at(ms));
    ASSERT_TRUE(a.echoesNumbers());
    // Round once: this link's next swaths draw 9, then 10 again.
    swath(9);
    a.taken(9, counter, 9, 1, at(ms));
    swath(10);
    EXPECT_EQ(a.judge(10, counter, 9, 1, at(ms + 10)), Verdict::OtherNumber) << "the number before it, once";
    a.requestSent(10);
    a.copySent(10, counter, at(ms + 2 * kRead));
    a.taken(10, counter, 10, 1, at(ms + kRead));
    swath(12);
    EXPECT_EQ(a.judge(12, counter, 10, 1, at(ms + kRead + 10)), Verdict::Own) << "the second swath in a row";
    EXPECT_FALSE(a.echoesNumbers());
}

// A board that has shown the number, whose number then stops changing:
// every answer under the number of swath 4. The first copy of the swath
// that meets it passes it over (an earlier swath's late answer looks the
// same); the same number met again by a copy sent after it is this swath's
// answer, and the trust ends: one read and one copy, for this job and the
// next.
TEST(SwathAnswers, ANumberThatStopsChangingCostsOneCopy)
{
    SwathAnswers a;
    ASSERT_NO_FATAL_FAILURE(swathFourAfterNumberedSwaths(a));
    a.taken(snOf(4), 4, snOf(4), 0, at(4100));
    const std::uint16_t frozen = snOf(4);
    a.requestSent(snOf(5));
    a.copySent(snOf(5), 5, at(5000 + kRead));
    EXPECT_EQ(a.judge(snOf(5), 5, frozen, 0, at(5100)), Verdict::OtherNumber);
    EXPECT_EQ(a.judge(snOf(5), 5, frozen, 0, at(5200)), Verdict::OtherNumber) << "no copy went out since";
    a.requestSent(snOf(5));
    a.copySent(snOf(5), 5, at(5000 + 2 * kRead));
    EXPECT_EQ(a.judge(snOf(5), 5, frozen, 0, at(5000 + kRead + 100)), Verdict::Own) << "the copy sent again";
    a.taken(snOf(5), 5, frozen, 0, at(5000 + kRead + 100));
    EXPECT_FALSE(a.echoesNumbers());
    // The next job: the commands and every swath answered under it.
    a.newJob(at(30000));
    a.requestSent(300);
    a.commandAnswered(300, frozen, SwathAnswers::Command::JobCreate);
    a.requestSent(301);
    a.commandAnswered(301, frozen, SwathAnswers::Command::PrintStart);
    for (std::uint32_t k = 1; k <= 3; ++k) {
        const std::uint16_t sn = std::uint16_t(301 + k);
        a.requestSent(sn);
        a.copySent(sn, k, at(30000 + int(k) * 100 + kRead));
        EXPECT_EQ(a.judge(sn, k, frozen, 0, at(30000 + int(k) * 100 + 50)), Verdict::Own) << "swath " << k;
        a.taken(sn, k, frozen, 0, at(30000 + int(k) * 100 + 50));
    }
}

// A command found the board's number stopped (the print end, cancel,
// pause or resume met its own answer under the number of the last answer
// again): the swaths stop trusting the number at once, so that the next
// swath takes its answer under that number at its first copy instead of
// passing it over for a read.
TEST(SwathAnswers, ANumberAStoppedCommandFoundEndsTheTrustAtOnce)
{
    SwathAnswers a;
    ASSERT_NO_FATAL_FAILURE(swathFourAfterNumberedSwaths(a));
    a.taken(snOf(4), 4, snOf(4), 0, at(4100));
    const std::uint16_t frozen = snOf(4);
    a.requestSent(400); // the pause, answered under `frozen` at its second copy
    a.numberStopped();
    EXPECT_FALSE(a.echoesNumbers());
    a.requestSent(snOf(5));
    a.copySent(snOf(5), 5, at(6000 + kRead));
    EXPECT_EQ(a.judge(snOf(5), 5, frozen, 0, at(6100)), Verdict::Own) << "the first copy's answer";
}

// The same for a number stuck at an older swath than the one before (the
// next job's first swath meets the number of the job before's last one).
TEST(SwathAnswers, ANumberStuckAtAnOlderSwathCostsOneCopy)
{
    SwathAnswers a;
    ASSERT_NO_FATAL_FAILURE(swathFourAfterNumberedSwaths(a));
    a.taken(snOf(4), 4, snOf(4), 0, at(4100));
    const std::uint16_t frozen = snOf(2);
    a.newJob(at(5000));
    a.requestSent(200);
    a.requestSent(201);
    a.requestSent(202);
    a.copySent(202, 1, at(5000 + kRead));
    EXPECT_EQ(a.judge(202, 1, frozen, 0, at(5100)), Verdict::OtherNumber);
    a.requestSent(202);
    a.copySent(202, 1, at(5000 + 2 * kRead));
    EXPECT_EQ(a.judge(202, 1, frozen, 0, at(5000 + kRead + 100)), Verdict::Own);
    EXPECT_FALSE(a.echoesNumbers());
}

// A trust that ended is earned again by the same proof in a later job,
// counted from that job's start: its job create and print start answered
// under their numbers and a swath under its own, or one swath answer that
// shows it. Not in the job that ended it, nor in a job one of whose swath
// answers was taken under another number; and a number that stays frozen
// never earns it.
TEST(SwathAnswers, ATrustThatEndedIsEarnedAgainByTheSameProofInALaterJob)
{
    const auto brokenAtSwathFour = [](SwathAnswers& a) {
        swathFourAfterNumberedSwaths(a);
        // An answer under no swath's number: the trust ends.
        EXPECT_EQ(a.judge(snOf(4), 4, 7, 0, at(4100)), Verdict::Own);
        a.taken(snOf(4), 4, 7, 0, at(4100));
        ASSERT_FALSE(a.echoesNumbers());
        // A sign in the same job does not bring it back.
        a.requestSent(snOf(5));
        a.copySent(snOf(5), 5, at(5000 + kRead));
        EXPECT_FALSE(a.taken(snOf(5), 5, snOf(5), 0, at(5100)));
        EXPECT_FALSE(a.echoesNumbers()) << "earned again in the job that ended it";
    };
    // A later job's commands and swaths, under `reply(sn)`; the number of
    // the first swath after which the trust is back, 0 for never.
    const auto laterJob = [](SwathAnswers& a, std::uint16_t base, const std::function<std::uint16_t(std::uint16_t)>& reply) {
        a.newJob(at(20000));
        a.requestSent(base);
        a.commandAnswered(base, reply(base), SwathAnswers::Command::JobCreate);
        a.requestSent(std::uint16_t(base + 1));
        a.commandAnswered(std::uint16_t(base + 1), reply(std::uint16_t(base + 1)), SwathAnswers::Command::PrintStart);
        std::uint32_t backAt = 0;
        for (std::uint32_t k = 1; k <= 3; ++k) {
            const std::uint16_t sn = std::uint16_t(base + 1 + k);
            a.requestSent(sn);
            a.copySent(sn, k, at(20000 + int(k) * 100 + kRead));
            EXPECT_FALSE(backAt == 0 && a.echoesNumbers()) << "back before a swath showed it";
            const bool earned = a.taken(sn, k, reply(sn), 0, at(20000 + int(k) * 100 + 50));
            if (earned) {
                EXPECT_EQ(backAt, 0u) << "earned twice";
                backAt = k;
            }
        }
        return backAt;
    };
    {
        SCOPED_TRACE("a clean job");
        SwathAnswers a;
        ASSERT_NO_FATAL_FAILURE(brokenAtSwathFour(a));
        EXPECT_EQ(laterJob(a, 300, [](std::uint16_t sn) { return sn; }), 1u);
        EXPECT_TRUE(a.echoesNumbers());
        // Matched by number again: swath 1's late answer is passed over by the
        // next job's swath, and a stopped copy is not waited for.
        a.newJob(at(30000));
        a.requestSent(400);
        a.copySent(400, 1, at(30000 + kRead));
        EXPECT_EQ(a.judge(400, 1, 302, 0, at(30100)), Verdict::OtherNumber);
        a.newJob(at(30200));
        EXPECT_FALSE(a.owedBeforeJob(at(30300)));
    }
    {
        SCOPED_TRACE("a job whose swath answer was taken under another number");
        SwathAnswers a;
        ASSERT_NO_FATAL_FAILURE(brokenAtSwathFour(a));
        EXPECT_EQ(laterJob(a, 300, [](std::uint16_t sn) { return sn == 302 ? std::uint16_t(0) : sn; }), 0u);
        EXPECT_FALSE(a.echoesNumbers());
    }
    {
        SCOPED_TRACE("a board that now puts back the number before");
        SwathAnswers a;
        ASSERT_NO_FATAL_FAILURE(brokenAtSwathFour(a));
        EXPECT_EQ(laterJob(a, 300, [](std::uint16_t sn) { return std::uint16_t(sn - 1); }), 0u);
        EXPECT_FALSE(a.echoesNumbers());
    }
    {
        SCOPED_TRACE("a frozen number");
        SwathAnswers a;
        ASSERT_NO_FATAL_FAILURE(brokenAtSwathFour(a));
        EXPECT_EQ(laterJob(a, 300, [](std::uint16_t) { return snOf(5); }), 0u);
        EXPECT_FALSE(a.echoesNumbers());
    }
}

// Swath 1 answered past its read (its copy went out again), the second
// copy's answer sent twice, swath 2's first copy lost. Swath 1's copies owe
// two answers: the one that comes while swath 2's first copy waits is owed,
// and the repeat, met by swath 2's copy sent again, is met for the first
// time: passed over, the trust kept, and swath 2 takes its own answer. A
// number that stops changing is still met again (ANumberThatStopsChanging...).
TEST(SwathAnswers, AnAnswerItsSwathsCopiesStillOweIsNoNumberMetAgain)
{
    SwathAnswers a;
    ASSERT_NO_FATAL_FAILURE(swathFourAfterNumberedSwaths(a));
    a.taken(snOf(4), 4, snOf(4), 0, at(4100));
    // Swath 5: its first copy's read runs out, the copy sent again is
    // answered (or the first copy's late answer comes first: the same number).
    const int t5 = 5000;
    a.requestSent(snOf(5));
    a.copySent(snOf(5), 5, at(t5 + kRead));
    a.requestSent(snOf(5));
    a.copySent(snOf(5), 5, at(t5 + kRead + 100 + kRead));
    a.taken(snOf(5), 5, snOf(5), 0, at(t5 + kRead + 200));
    // Swath 6: its first copy lost in the board.
    const int t6 = t5 + kRead + 300;
    a.requestSent(snOf(6));
    a.copySent(snOf(6), 6, at(t6 + kRead));
    EXPECT_EQ(a.judge(snOf(6), 6, snOf(5), 0, at(t6 + 700)), Verdict::OtherNumber) << "swath 5's other answer";
    a.requestSent(snOf(6));
    a.copySent(snOf(6), 6, at(t6 + kRead + 100 + kRead));
    EXPECT_EQ(a.judge(snOf(6), 6, snOf(5), 0, at(t6 + kRead + 150)), Verdict::OtherNumber)
        << "the repeat, met by the copy sent again";
    EXPECT_TRUE(a.echoesNumbers());
    EXPECT_EQ(a.judge(snOf(6), 6, snOf(6), 0, at(t6 + kRead + 200)), Verdict::Own);
    a.taken(snOf(6), 6, snOf(6), 0, at(t6 + kRead + 200));
    // Swath 7, its first copy lost too: its copy sent again takes its own
    // answer, the trust kept.
    const int t7 = t6 + kRead + 300;
    a.requestSent(snOf(7));
    a.copySent(snOf(7), 7, at(t7 + kRead));
    a.requestSent(snOf(7));
    a.copySent(snOf(7), 7, at(t7 + kRead + 100 + kRead));
    EXPECT_EQ(a.judge(snOf(7), 7, snOf(7), 0, at(t7 + kRead + 200)), Verdict::Own);
    a.taken(snOf(7), 7, snOf(7), 0, at(t7 + kRead + 200));
    EXPECT_TRUE(a.echoesNumbers());
}

// A swath without data whose first write the link gave up on (its
// acknowledgement came late) reached the board all the same: the copy sent
// again follows a request under its own number, so its answer under that
// number is what a board putting back the number before sends. It shows
// nothing: in a connection's first job, nor in a later job of a board whose
// answers never carried the number.
TEST(SwathAnswers, ASwathThatWentOutTwiceShowsNothingThoughOneWriteFailed)
{
    const auto datalessSwathOne = [](SwathAnswers& a, std::uint16_t printStart, int ms) {
        a.requestSent(printStart);
        a.copySent(snOf(1), 1, at(ms + kRead)); // the write gave up, the board took it
        a.requestSent(snOf(1));
        a.copySent(snOf(1), 1, at(ms + 100 + kRead));
        return a.taken(snOf(1), 1, snOf(1), 0, at(ms + 200));
    };
    {
        SCOPED_TRACE("a connection's first job");
        SwathAnswers a;
        a.newJob(at(0));
        EXPECT_FALSE(datalessSwathOne(a, 51, 0));
        EXPECT_FALSE(a.echoesNumbers());
    }
    {
        SCOPED_TRACE("a later job");
        SwathAnswers a;
        a.newJob(at(0));
        a.requestSent(50);
        for (std::uint32_t k = 1; k <= 3; ++k)
            printSwath(a, k, 0, std::uint16_t(snOf(k) - 1), int(k) * 1000, int(k) * 1000 + 100);
        a.newJob(at(5000));
        EXPECT_FALSE(datalessSwathOne(a, 60, 5000));
        EXPECT_FALSE(a.echoesNumbers());
    }
}

} // namespace

// On a board that has shown nothing of its numbers (its job commands under
// their own numbers, swath 1 sent twice), swaths 2 and 3 each met the number
// before them once and went again. A third swath meeting the number before
// it takes it (the board puts that number back), but an older swath's
// number is no such answer: it is that swath's answer come twice, and the
// swath that meets it may be one whose copy the board lost.
TEST(SwathAnswers, AfterSwathsInARowMetTheNumberBeforeAnOlderNumberIsStillPassedOver)
{
    SwathAnswers a;
    a.newJob(at(0));
    a.requestSent(40);
    a.requestSent(50);
    a.commandAnswered(50, 50, SwathAnswers::Command::JobCreate);
    a.requestSent(51);
    a.commandAnswered(51, 51, SwathAnswers::Command::PrintStart);
    const auto s = [](std::uint32_t k) { return std::uint16_t(60 + k); };
    int ms = 0;
    for (std::uint32_t k = 1; k <= 3; ++k) {
        ms += 1000;
        a.requestSent(s(k));
        a.copySent(s(k), k, at(ms + kRead));
        if (k > 1)
            EXPECT_EQ(a.judge(s(k), k, s(k - 1), 0, at(ms + 100)), Verdict::OtherNumber) << "swath " << k;
        ms += kRead;
        a.requestSent(s(k));
        a.copySent(s(k), k, at(ms + kRead));
        ASSERT_EQ(a.judge(s(k), k, s(k), 0, at(ms + 100)), Verdict::Own) << "swath " << k << " again";
        a.taken(s(k), k, s(k), 0, at(ms + 100));
    }
    ASSERT_FALSE(a.echoesNumbers());
    ms += 1000;
    a.requestSent(s(4));
    a.copySent(s(4), 4, at(ms + kRead));
    EXPECT_EQ(a.judge(s(4), 4, s(2), 0, at(ms + 100)), Verdict::OtherNumber) << "swath 2's answer sent twice";
    EXPECT_EQ(a.judge(s(4), 4, s(3), 0, at(ms + 200)), Verdict::Own) << "the third swath in a row";
}
