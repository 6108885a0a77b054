// A job creation's transfer over a link that brings answers late, twice or
// not at all: the board model splits its records into small parts, and a
// scripted link between the transfer and the board decides what becomes of
// each answer. Whatever the link does, the transfer either completes with
// the board's records or fails; it never completes with other records.

#include "BoardJobBlock.h"
#include "CmdTestFrames.h"
#include "EkCmdItems.h"
#include "EkJobParams.h"

#include "boardsim/PrinterBoardModel.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kAddr[6] = {1, 2, 3, 4, 5, 6};
constexpr std::uint32_t kSession = 0x5EED;
// Small parts: most records span two or more replies, as from a board with
// many records.
constexpr std::size_t kPartBytes = 152;

std::vector<testkit::SimJobRecord> boardRecords()
{
    std::vector<testkit::SimJobRecord> records;
    for (std::uint16_t key = 1; key <= 8; ++key) {
        // Record 6 spans some twenty parts; the others one to four.
        Bytes data(key == 6 ? 3000 : std::size_t(40 + 70 * key));
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = std::uint8_t(key * 31 + i * 7);
        records.push_back({key, data});
    }
    // key 1008: value width 4, one index column of width 1, row (0) -> value
    records.push_back({1008, {4, 1, 1, 0, 0x01, 0xEF, 0xCD, 0xAB}});
    return records;
}

std::unique_ptr<JobParamBlock> zeroBlock()
{
    auto block = std::make_unique<JobParamBlock>();
    std::memset(block.get(), 0, sizeof(JobParamBlock));
    return block;
}

// What becomes of the answer to one request.
struct Fate {
    enum Kind { OnTime, Late, Twice, Lost } kind = OnTime;
    // Late: the answer arrives once this many further requests went out,
    // ahead of the answer to the last of them; the attempt it belongs to has
    // given up by then.
    int after = 1;
};

// The link: a request reaches the board at once; answers that arrived wait
// in order until read. `fates` tells, by request number, what happens to an
// answer (on time when not listed); `stale` puts replies of other commands
// on the wire just before the answer to the request of that number.
struct ScriptedLink {
    explicit ScriptedLink(testkit::PrinterBoardModel& b) : board(b) {}

    testkit::PrinterBoardModel& board;
    std::map<int, Fate> fates;
    std::map<int, Bytes> stale;

    // What the command sender keeps with a link.
    JobAnswerNames names;

    int sent = 0;
    std::deque<Bytes> arrived;
    std::multimap<int, Bytes> held; // by the request number at which they arrive

    void send(const std::uint8_t* request, std::uint32_t length)
    {
        const int n = sent++;
        for (auto it = held.begin(); it != held.end() && it->first <= n;) {
            arrived.push_back(it->second);
            it = held.erase(it);
        }
        if (auto it = stale.find(n); it != stale.end())
            arrived.push_back(it->second);
        const Bytes answer = board.handleFrame(Bytes(request, request + length));
        if (answer.empty())
            return;
        const auto fate = fates.find(n);
        switch (fate == fates.end() ? Fate::OnTime : fate->second.kind) {
        case Fate::OnTime: arrived.push_back(answer); break;
        case Fate::Late: held.emplace(n + fate->second.after, answer); break;
        case Fate::Twice:
            arrived.push_back(answer);
            arrived.push_back(answer);
            break;
        case Fate::Lost: break;
        }
    }

    // The next answer that arrived; empty when the read would time out.
    Bytes read()
    {
        if (arrived.empty())
            return {};
        Bytes r = arrived.front();
        arrived.pop_front();
        return r;
    }
};

enum class Outcome { Created, Failed, Stopped };

Outcome runBuiltTransfer(ScriptedLink& link, JobCreateTransfer& transfer, int stopAt);

// Runs one transfer as the command sender does: ask, read; an answer that
// is not this part's is passed over and the read goes on; nothing in time,
// or a reply rejected with state 0 or 7 (another command's reply), asks for
// the same part again; five attempts in a row without an answer, or any
// other rejection, fail. `stopAt`: Stop comes right after the request of
// that number went out, before its answer is read. `session`: the job's
// session number, the request's first value.
Outcome runTransfer(ScriptedLink& link, JobParamBlock* block, int stopAt = -1, std::uint32_t session = kSession)
{
    JobCreateTransfer transfer(block, link.names);
    E_CMDStateCode state = E_CMDState_NoError;
    if (!transfer.build(&state, 1, 0, kAddr, session, 222))
        return Outcome::Failed;
    const Outcome outcome = runBuiltTransfer(link, transfer, stopAt);
    link.names = transfer.namesAfter();
    return outcome;
}

Outcome runBuiltTransfer(ScriptedLink& link, JobCreateTransfer& transfer, int stopAt)
{
    E_CMDStateCode state = E_CMDState_NoError;
    int unanswered = 0;
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int n = link.sent;
        transfer.asked();
        link.send(transfer.request(), transfer.length());
        if (n == stopAt)
            return Outcome::Stopped;
        bool answered = false;
        for (;;) {
            const Bytes reply = link.read();
            if (reply.empty())
                break;
            const JobCreateTransfer::Take taken = transfer.take(&state, reply.data(), reply.size());
            if (taken == JobCreateTransfer::Take::Earlier)
                continue;
            answered = true;
            if (taken == JobCreateTransfer::Take::Complete)
                return Outcome::Created;
            if (taken == JobCreateTransfer::Take::Rejected && state != E_CMDState_NoError
                && state != E_CMDState_IndexError)
                return Outcome::Failed;
            break;
        }
        unanswered = answered ? 0 : unanswered + 1;
        if (unanswered >= 5)
            return Outcome::Failed;
    }
    return Outcome::Failed;
}

// The number of requests a transfer takes when every answer comes on time.
int requestsOfACleanTransfer(testkit::PrinterBoardModel& board)
{
    ScriptedLink clean(board);
    auto block = std::make_unique<JobParamBlock>();
    EXPECT_EQ(runTransfer(clean, block.get()), Outcome::Created);
    return clean.sent;
}

Bytes printEndReply(testkit::PrinterBoardModel& board)
{
    Bytes frame(CMD_FRAME_SIZE);
    std::uint32_t length = 0;
    EXPECT_TRUE(CMD_PrintCtrl_FillSend(0, nullptr, frame.data(), CMD_FRAME_SIZE, 9, 0, kAddr, kSession, 0, 0, &length));
    frame.resize(length);
    return board.handleFrame(frame);
}

// The answer to the first part of an earlier job creation on the same board.
Bytes earlierJobFirstPart(testkit::PrinterBoardModel& board)
{
    Bytes frame(CMD_FRAME_SIZE);
    std::uint32_t length = 0;
    EXPECT_TRUE(CMD_JobCreate_FillSend(nullptr, nullptr, frame.data(), CMD_FRAME_SIZE, 7, 0, kAddr, kSession - 1, 222,
                                       &length));
    frame.resize(length);
    return board.handleFrame(frame);
}

class JobCreateTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        board.setJobRecords(records);
        board.setJobFragmentBytes(kPartBytes);
    }

    testkit::PrinterBoardModel board;
    const std::vector<testkit::SimJobRecord> records = boardRecords();
    const std::unique_ptr<JobParamBlock> expected = ExpectedJobBlock(records);
};

// A board's records in many parts, whether its continuation words number
// the parts or stay the same for every part.
TEST_F(JobCreateTransferTest, TheRecordsComeInManyParts)
{
    struct Case {
        const char* name;
        std::vector<testkit::SimJobRecord> records;
        std::size_t partBytes;
        int parts;
    };
    const Case cases[] = {
        {"nine records in parts of 152 bytes", records, kPartBytes, 38},
        {"one record in parts of 40, 40 and 20 bytes", {{7, Bytes(84, 0x6B)}}, 40, 3},
    };
    for (const testkit::SimContinuation continuation :
         {testkit::SimContinuation::Counting, testkit::SimContinuation::Same}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (continuation == testkit::SimContinuation::Same ? ", same words" : ""));
            board.setJobRecords(c.records);
            board.setJobFragmentBytes(c.partBytes);
            board.setJobContinuation(continuation);
            ScriptedLink link(board);
            auto block = zeroBlock();
            ASSERT_EQ(runTransfer(link, block.get()), Outcome::Created);
            EXPECT_EQ(link.sent, c.parts);
            EXPECT_EQ(std::memcmp(block.get(), ExpectedJobBlock(c.records).get(), sizeof(JobParamBlock)), 0);
        }
    }
}

// Answers that come late, twice or not at all, and replies of earlier
// commands, inside one transfer: each of these the transfer outlasts, and
// it ends with the board's records. Whatever of its answers is still on
// its way when it ends meets the next job creation on the same link, which
// passes it over and ends with the board's records too.
TEST_F(JobCreateTransferTest, LateDuplicatedAndLostAnswersLeaveTheBoardsRecords)
{
    struct Case {
        const char* name;
        std::map<int, Fate> fates;
        std::map<int, int> stale; // request number -> 0 print end, 1 an earlier job's first part
    };
    const int lastPart = requestsOfACleanTransfer(board) - 1;
    ASSERT_GT(lastPart, 16);
    // Requests 12 to 16 ask for parts inside record 6.
    const Case cases[] = {
        {"three attempts of one part time out and their answers come late",
         {{12, {Fate::Late, 3}}, {13, {Fate::Late, 2}}, {14, {Fate::Late, 1}}},
         {}},
        {"one attempt's answer comes late, during the next part", {{2, {Fate::Late, 1}}, {3, {Fate::Late, 1}}}, {}},
        {"an answer comes twice and the next is lost", {{15, {Fate::Twice}}, {16, {Fate::Lost}}}, {}},
        {"the first part's answer comes twice", {{0, {Fate::Twice}}}, {}},
        // The part is taken from the late answer; the answer to the request
        // sent again is left for the next job creation.
        {"the last part's answer comes late", {{lastPart, {Fate::Late, 1}}}, {}},
        {"the last part's answer comes twice", {{lastPart, {Fate::Twice}}}, {}},
        {"a late print end's replies come in the middle", {}, {{0, 0}, {3, 0}, {4, 0}}},
        {"an earlier job's first part comes at the start and in the middle", {}, {{0, 1}, {5, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link(board);
        link.fates = c.fates;
        for (const auto& [n, what] : c.stale)
            link.stale[n] = what == 0 ? printEndReply(board) : earlierJobFirstPart(board);
        for (const std::uint32_t session : {kSession, kSession + 1}) {
            SCOPED_TRACE(session == kSession ? "the job" : "the next job");
            auto block = zeroBlock();
            if (runTransfer(link, block.get(), -1, session) != Outcome::Created) {
                ADD_FAILURE() << "the job was not created";
                break;
            }
            EXPECT_EQ(std::memcmp(block.get(), expected.get(), sizeof(JobParamBlock)), 0)
                << "the job's records are not the board's";
            EXPECT_EQ(board.session(), session);
        }
    }
}

// A job creation that Stop abandoned leaves an answer on its way, which
// arrives while the next job creation waits for its own: at its first
// part, or once it has some parts. It is not the next one's answer: taken
// as a first part it completes a job with that part's records only, taken
// in the middle it fails the job or completes it with a record missing.
TEST_F(JobCreateTransferTest, AnAbandonedJobCreationsLateAnswerIsNotTheNextOnes)
{
    const int lastPart = requestsOfACleanTransfer(board) - 1;
    ASSERT_GT(lastPart, 16);
    struct Case {
        const char* name;
        int stopAt; // the abandoned creation's request answered late, after which Stop came
        int after;  // its answer arrives with the next creation's request of this number (from 1)
    };
    const Case cases[] = {
        {"the final part, at the next job's first part", lastPart, 1},
        {"a middle part, at the next job's first part", 9, 1},
        {"the final part, once the next job has its first two parts", lastPart, 3},
        {"a middle part, once the next job has its first two parts", 9, 3},
        {"the first part, at the next job's first part", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link(board);
        link.fates[c.stopAt] = Fate{Fate::Late, c.after};
        auto abandoned = zeroBlock();
        ASSERT_EQ(runTransfer(link, abandoned.get(), c.stopAt), Outcome::Stopped);
        auto block = zeroBlock();
        ASSERT_EQ(runTransfer(link, block.get()), Outcome::Created);
        EXPECT_TRUE(link.held.empty()) << "the late answer never arrived";
        EXPECT_EQ(std::memcmp(block.get(), expected.get(), sizeof(JobParamBlock)), 0)
            << "the job's records are not the board's";
    }
}

// A board whose parts each carry one whole record: wherever a transfer
// stands, it stands between two records. A part of a job creation that Stop
// abandoned, answered late, begins a record that the next creation does not
// hold yet, so its fragments cannot tell it from the next creation's own:
// taken, it completes the job with records missing or fails it. Its session
// number tells it, from a board that answered a job creation before with
// the session number in every part: the next creation passes it over and
// ends with the board's records.
TEST_F(JobCreateTransferTest, ALatePartThatBeginsARecordIsKnownByTheSessionItAnswers)
{
    std::vector<testkit::SimJobRecord> whole;
    for (std::uint16_t key = 1; key <= 6; ++key)
        whole.push_back({key, Bytes(100, std::uint8_t(0x20 + key))});
    board.setJobRecords(whole);
    board.setJobFragmentBytes(108);
    const std::unique_ptr<JobParamBlock> expectedWhole = ExpectedJobBlock(whole);
    struct Case {
        const char* name;
        int stopAt; // the abandoned creation's part answered late (from 0)
        int after;  // its answer arrives with the next creation's request of this number (from 1)
    };
    const Case cases[] = {
        {"the fourth part, at the next job's first part", 3, 1},
        {"the last part, at the next job's first part", 5, 1},
        {"the last part, once the next job has two parts", 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link(board);
        auto before = zeroBlock();
        ASSERT_EQ(runTransfer(link, before.get(), -1, kSession), Outcome::Created);
        ASSERT_TRUE(link.names.named) << "the board answered every part with the session number";
        const int stopAt = link.sent + c.stopAt;
        link.fates[stopAt] = Fate{Fate::Late, c.after};
        auto abandoned = zeroBlock();
        ASSERT_EQ(runTransfer(link, abandoned.get(), stopAt, kSession + 1), Outcome::Stopped);
        auto block = zeroBlock();
        ASSERT_EQ(runTransfer(link, block.get(), -1, kSession + 2), Outcome::Created);
        EXPECT_TRUE(link.held.empty()) << "the late answer never arrived";
        EXPECT_EQ(std::memcmp(block.get(), expectedWhole.get(), sizeof(JobParamBlock)), 0)
            << "the job's records are not the board's";
        EXPECT_EQ(board.session(), kSession + 2);
    }
}

// Only a board that answers every part with the request's session number is
// taken to name its answers; one that puts 0 or its clock there is judged by
// the fragments alone, and its jobs are created with its records as ever.
// So is a board that named its answers and then stops (a board of the same
// address that answers otherwise): its first answer naming a number never
// sent ends the trust, and the job is created.
TEST_F(JobCreateTransferTest, OnlyABoardThatAnswersWithTheSessionNumberIsTakenToNameItsAnswers)
{
    using testkit::SimJobCreateWord;
    struct Case {
        const char* name;
        bool namedBefore; // a job creation before, answered with the session number
        SimJobCreateWord word;
        bool names;
    };
    const Case cases[] = {
        {"the session number", false, SimJobCreateWord::Session, true},
        {"zero", false, SimJobCreateWord::Zero, false},
        {"the clock", false, SimJobCreateWord::Tick, false},
        {"the session number, then zero", true, SimJobCreateWord::Zero, false},
        {"the session number, then the clock", true, SimJobCreateWord::Tick, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink link(board);
        if (c.namedBefore) {
            board.setJobCreateWord(SimJobCreateWord::Session);
            auto block = zeroBlock();
            ASSERT_EQ(runTransfer(link, block.get(), -1, kSession - 2), Outcome::Created);
            ASSERT_TRUE(link.names.named);
        }
        board.setJobCreateWord(c.word);
        for (std::uint32_t session : {kSession, kSession + 1}) {
            auto block = zeroBlock();
            ASSERT_EQ(runTransfer(link, block.get(), -1, session), Outcome::Created);
            EXPECT_EQ(std::memcmp(block.get(), expected.get(), sizeof(JobParamBlock)), 0)
                << "the job's records are not the board's";
            EXPECT_EQ(link.names.named, c.names);
        }
    }
    board.setJobCreateWord(SimJobCreateWord::Session);
}

// Boards that answer job creations otherwise than with the session number
// of each: one that keeps the session of the first job it answered (and
// renews it only when idle, which it never is between jobs), one that
// answers the first job with its session and every later one with 0, one
// that answers with its clock. Every job is created, with its own records
// (the board's records change from job to job), and the board that keeps a
// session costs at most one request sent again: the answer naming the
// earlier session, passed over once, comes again to the request sent again.
TEST_F(JobCreateTransferTest, EveryJobIsCreatedWithItsOwnRecordsWhateverSessionTheBoardNames)
{
    using testkit::SimJobCreateWord;
    struct Case {
        const char* name;
        SimJobCreateWord word;
    };
    const Case cases[] = {
        {"a session kept from the first job", SimJobCreateWord::Latched},
        {"the session, then 0", SimJobCreateWord::Once},
        {"the clock", SimJobCreateWord::Tick},
    };
    constexpr int kJobs = 10;
    // Every job's records come in as many parts: only their bytes change.
    const int clean = requestsOfACleanTransfer(board);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board.setJobCreateWord(c.word);
        ScriptedLink link(board);
        for (int job = 0; job < kJobs; ++job) {
            SCOPED_TRACE("job " + std::to_string(job + 1));
            std::vector<testkit::SimJobRecord> own = records;
            for (auto& r : own)
                for (auto& byte : r.data)
                    byte = std::uint8_t(byte + 1 + job);
            board.setJobRecords(own);
            const int before = link.sent;
            auto block = zeroBlock();
            ASSERT_EQ(runTransfer(link, block.get(), -1, kSession + 100 * std::uint32_t(c.word) + job),
                      Outcome::Created);
            EXPECT_EQ(std::memcmp(block.get(), ExpectedJobBlock(own).get(), sizeof(JobParamBlock)), 0)
                << "the job's records are not its own";
            EXPECT_LE(link.sent - before, clean + 1);
            // Only an answer to every part with the job's own session number
            // shows that the board names its answers.
            EXPECT_EQ(link.names.named, job == 0 && c.word != SimJobCreateWord::Tick);
        }
    }
    board.setJobCreateWord(SimJobCreateWord::Session);
}

// A board that names its answers; the next job creation meets first a
// stray reply naming a number never sent, whose fragments are not the next
// ones (a part already held), then a late part of a job creation that Stop
// abandoned, which begins a record where the transfer stands between two
// records. The stray reply is passed over and shows nothing: the late part
// is still known by its session and passed over, and the job holds the
// board's records.
TEST_F(JobCreateTransferTest, AReplyPassedOverLeavesTheBoardNamingItsAnswers)
{
    std::vector<testkit::SimJobRecord> whole;
    for (std::uint16_t key = 1; key <= 6; ++key)
        whole.push_back({key, Bytes(100, std::uint8_t(0x30 + key))});
    board.setJobRecords(whole);
    board.setJobFragmentBytes(108);
    const Bytes stray = [&] {
        Bytes frame(CMD_FRAME_SIZE);
        std::uint32_t length = 0;
        EXPECT_TRUE(CMD_JobCreate_FillSend(nullptr, nullptr, frame.data(), CMD_FRAME_SIZE, 5, 0, kAddr, 0xBAD5EED,
                                           222, &length));
        frame.resize(length);
        return board.handleFrame(frame);
    }();
    ASSERT_FALSE(stray.empty());

    ScriptedLink link(board);
    auto before = zeroBlock();
    ASSERT_EQ(runTransfer(link, before.get(), -1, kSession), Outcome::Created);
    ASSERT_TRUE(link.names.named);
    // Stopped at its last part, whose answer comes with the next
    // creation's third request; the stray reply comes with its second.
    const int stopAt = link.sent + 5;
    link.fates[stopAt] = Fate{Fate::Late, 3};
    link.stale[stopAt + 2] = stray;
    auto abandoned = zeroBlock();
    ASSERT_EQ(runTransfer(link, abandoned.get(), stopAt, kSession + 1), Outcome::Stopped);
    auto block = zeroBlock();
    ASSERT_EQ(runTransfer(link, block.get(), -1, kSession + 2), Outcome::Created);
    EXPECT_TRUE(link.held.empty()) << "the late part never arrived";
    EXPECT_EQ(std::memcmp(block.get(), ExpectedJobBlock(whole).get(), sizeof(JobParamBlock)), 0)
        << "the job's records are not the board's";
    EXPECT_TRUE(link.names.named) << "a reply passed over ended the trust in the board's names";
}

// A reply marked complete must leave every record whole: one that ends
// while a record still waits for bytes (cut short, or the rest of it not
// sent at all) does not complete the job with that record as it stands.
TEST(JobCreateTransferWhole, AReplyMarkedCompleteWithARecordCutOrMissingDoesNotCompleteTheJob)
{
    using cmdtest::Le;
    const auto jobReply = [](bool complete, std::uint16_t continuation, const Bytes* fragments) {
        const Bytes first = Le().u16(0).u16(0).u8(complete ? 1 : 0).u16(continuation).u16(0).u32(kSession).u32(222);
        if (fragments == nullptr)
            return cmdtest::reply(CMD_JOB_CREATE, {cmdtest::answer(1, first)});
        return cmdtest::reply(CMD_JOB_CREATE, {cmdtest::answer(1, first), cmdtest::answer(2, *fragments)});
    };
    const auto fragment = [](std::uint16_t key, std::uint16_t offset, const Bytes& data, std::uint16_t total) {
        return Le().u16(key).u16(offset).u16(std::uint16_t(data.size())).u16(total).raw(data).b;
    };
    // Record 3 whole; record 4 begun: 4 of its 12 bytes.
    const Bytes firstPart = cmdtest::join({fragment(3, 0, Bytes(8, 0x33), 8), fragment(4, 0, Bytes(4, 0x44), 12)});
    const Bytes cut = fragment(4, 4, Bytes(4, 0x44), 12);
    const Bytes rest = fragment(4, 4, Bytes(8, 0x44), 12);
    struct Case {
        const char* name;
        const Bytes* last; // the fragments of the reply marked complete; none: no data item
        bool completes;
    };
    const Case cases[] = {
        {"record 4 cut short", &cut, false},
        {"the rest of record 4 missing", nullptr, false},
        {"record 4 whole", &rest, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = zeroBlock();
        JobCreateTransfer transfer(block.get());
        E_CMDStateCode state = E_CMDState_NoError;
        ASSERT_TRUE(transfer.build(&state, 1, 0, kAddr, kSession, 222));
        transfer.asked();
        const Bytes part1 = jobReply(false, 1, &firstPart);
        ASSERT_EQ(transfer.take(&state, part1.data(), part1.size()), JobCreateTransfer::Take::More);
        transfer.asked();
        const Bytes last = jobReply(true, 0, c.last);
        const JobCreateTransfer::Take taken = transfer.take(&state, last.data(), last.size());
        EXPECT_EQ(taken == JobCreateTransfer::Take::Complete, c.completes);
        const auto expected = c.completes ? ExpectedJobBlock({{3, Bytes(8, 0x33)}, {4, Bytes(12, 0x44)}}) : zeroBlock();
        EXPECT_EQ(std::memcmp(block.get(), expected.get(), sizeof(JobParamBlock)), 0);
    }
}

// Random mixes of the same, with a job creation before that Stop may
// abandon anywhere, on boards whose continuation words number the parts or
// stay the same: a transfer may fail, but one that completes holds the
// board's records.
TEST_F(JobCreateTransferTest, NoMixOfLateDuplicatedAndLostAnswersCompletesWithOtherRecords)
{
    std::mt19937 random(20261215);
    constexpr int kRuns = 150;
    std::map<testkit::SimContinuation, int> runs, created;
    for (int run = 0; run < kRuns; ++run) {
        const auto continuation = run % 3 == 2 ? testkit::SimContinuation::Same : testkit::SimContinuation::Counting;
        board.setJobContinuation(continuation);
        // A board that keeps its own place cannot give a lost part again:
        // its records come in fewer, larger parts here, so that some of its
        // transfers get through the mix.
        board.setJobFragmentBytes(continuation == testkit::SimContinuation::Same ? 700 : kPartBytes);
        ++runs[continuation];
        ScriptedLink link(board);
        // Every other run on a link whose board named its answers in a job
        // creation answered whole before.
        if (run % 2 == 0) {
            auto named = zeroBlock();
            ASSERT_EQ(runTransfer(link, named.get(), -1, kSession + 7), Outcome::Created);
            ASSERT_TRUE(link.names.named);
        }
        const int first = link.sent;
        for (int n = first; n < first + 120; ++n) {
            const unsigned roll = random() % 100;
            if (roll < 12)
                link.fates[n] = Fate{Fate::Late, int(1 + random() % 4)};
            else if (roll < 20)
                link.fates[n] = Fate{Fate::Twice};
            else if (roll < 26)
                link.fates[n] = Fate{Fate::Lost};
            else if (roll < 30)
                link.stale[n] = random() % 2 ? printEndReply(board) : earlierJobFirstPart(board);
        }
        // The creation before: Stop comes at a request of its, or never.
        const int stopAt = random() % 4 == 0 ? -1 : first + int(random() % 45);
        auto before = zeroBlock();
        if (runTransfer(link, before.get(), stopAt, kSession + 1) == Outcome::Created) {
            ASSERT_EQ(std::memcmp(before.get(), expected.get(), sizeof(JobParamBlock)), 0)
                << "run " << run << ": the job before completed with records that are not the board's";
        }
        auto block = zeroBlock();
        if (runTransfer(link, block.get(), -1, kSession + 2) != Outcome::Created)
            continue;
        ++created[continuation];
        ASSERT_EQ(std::memcmp(block.get(), expected.get(), sizeof(JobParamBlock)), 0)
            << "run " << run << " completed with records that are not the board's";
    }
    // Fewer transfers complete with a board that keeps its own place; some
    // still do.
    EXPECT_GT(created[testkit::SimContinuation::Counting], runs[testkit::SimContinuation::Counting] / 2)
        << "too few transfers completed to tell anything";
    EXPECT_GT(created[testkit::SimContinuation::Same], 0) << "no transfer of a board with the same words completed";
}

} // namespace
