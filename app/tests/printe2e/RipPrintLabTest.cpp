// RIP streams over loopback TCP to the receiver, printed through the real
// pass/format library to two simulated boards. The receiver and its
// connections run inside the lab's host namespace (threads inherit the
// namespace of the thread that starts them), so loopback is the lab's own.

#include "RipLab.h"

#include "EkCmdItems.h"
#include "EkMotionJog.h"

namespace {

using namespace printe2e;

// The RIP lab with the jog worker running inside it.
class RipJogLab : public RipPrintLab {
protected:
    void TearDown() override
    {
        // A worker started in the lab would send into a lab that is gone.
        if (m_jogInLab) {
            EkMotionJog::ReleaseCarLeft();
            EkMotionJog::StopThread();
        }
        RipPrintLab::TearDown();
    }

    // Runs the jog worker inside the lab: its moves go to the lab's board 0.
    void startJogInLab()
    {
        m_jogInLab = true;
        ASSERT_TRUE(labnet::startJogWorkerIn(m_lan.hostNs));
    }

    bool m_jogInLab = false;
};

// A command frame as board 0 took it: its index and its first item's key.
struct Taken {
    std::uint16_t index;
    std::uint16_t key;
    bool operator==(const Taken& o) const { return index == o.index && key == o.key; }
};
std::vector<Taken> TakenFrames(const testkit::PrinterBoardModel& board, std::size_t from)
{
    std::vector<Taken> out;
    const auto requests = board.requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
        const auto& r = requests[i];
        if (r.size() >= 22)
            out.push_back({std::uint16_t(r[2] | r[3] << 8), std::uint16_t(r[20] | r[21] << 8)});
    }
    return out;
}

TEST_F(RipPrintLab, StreamIsPrintedAsTheLibraryCutsIt)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    startReceiver();
    if (HasFatalFailure())
        return;
    const Prn prn = InkedPrn();
    serve(prn.head() + prn.rasterText());
    if (HasFatalFailure())
        return;

    prn.write("ref.prn");
    const auto want = LoneRun("ref.prn", prn.raster, 2);
    ASSERT_EQ(want.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        ASSERT_GE(want[std::size_t(b)].size(), 10u);
        ExpectSwaths(board(b).swaths(), 0, want[std::size_t(b)], prn.ydpi);
        ExpectPrintEndLast(board(b));
        EXPECT_TRUE(board(b).violations().empty());
    }
}

// Every head kind the receiver reads starts a job that reaches its print end
// on both boards with the swaths of its raster; the JSON head's layout of
// two copies one under the other, with their gap, prints as one job of both.
TEST_F(RipPrintLab, EachHeadKindReachesPrintEndOnBothBoards)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    startReceiver();
    if (HasFatalFailure())
        return;
    const Prn prn = InkedPrn(256, 120);
    const std::string plain = prn.head();
    // Two copies down, 20 lines apart at 600 dpi.
    constexpr std::uint32_t kGap = 20;
    const std::string layout = R"({"Repeat":{"Type":1,"VerticalCount":2,"VerticalSpacingMM":)"
                               + std::to_string((kGap + 0.5) * 25.4 / prn.ydpi) + "}}";

    // The raster the two-copy layout feeds: the copy, the gap, the copy.
    Prn twice = prn;
    twice.height = 2 * prn.height + kGap;
    twice.raster.insert(twice.raster.end(), std::size_t(kGap) * prn.colors * prn.bpl(), 0);
    twice.raster.insert(twice.raster.end(), prn.raster.begin(), prn.raster.end());

    const struct {
        const char* name;
        std::string head;
        int boardId;
        const Prn& fed;
    } cases[] = {
        {"plain", plain, 0, prn},
        {"qwpz", riptest::QwpzHead(prn.xdpi, prn.ydpi, prn.bpl(), prn.height, prn.width, prn.colors),
         kPrnQwpzBoardId, prn},
        {"json with its layout", riptest::JsonHead(plain, layout), 0, twice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetTempParamValue("tmp.board.id", QVariant(c.boardId));
        const std::size_t before[2] = {board(0).swaths().size(), board(1).swaths().size()};
        const unsigned endsBefore[2] = {board(0).count(kPrintEnd), board(1).count(kPrintEnd)};
        serve(c.head + prn.rasterText());
        if (HasFatalFailure())
            return;
        c.fed.write("ref.prn");
        const auto want = LoneRun("ref.prn", c.fed.raster, 2);
        ASSERT_EQ(want.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            EXPECT_EQ(board(b).count(kPrintEnd), endsBefore[b] + 1);
            ExpectSwaths(board(b).swaths(), before[b], want[std::size_t(b)], prn.ydpi);
        }
    }
}

// 小车左移 held when a RIP stream arrives: the stream starts a job without
// any press of the operator. The held jog ends before the job reaches the
// boards: board 0 takes the carriage stop once, before the job create, and
// no carriage move after it; the release that follows sends nothing; and
// the job prints whole on both boards.
TEST_F(RipJogLab, AJogHeldWhenAStreamArrivesEndsBeforeTheJobCreate)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    startReceiver();
    if (HasFatalFailure())
        return;
    startJogInLab();
    if (HasFatalFailure())
        return;
    const Taken move{CMD_CAR_MOVE, 1};
    const Taken stop{CMD_CAR_MOVE, 3};
    const std::size_t from = board(0).requests().size();
    ASSERT_TRUE(EkMotionJog::PressCarLeft(10));
    ASSERT_TRUE(WaitFor([&] {
        const auto frames = TakenFrames(board(0), from);
        return std::count(frames.begin(), frames.end(), move) >= 2;
    })) << "the held jog sent no moves";

    const Prn prn = InkedPrn(256, 120);
    serve(prn.head() + prn.rasterText());
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(EkMotionJog::ReleaseCarLeft()) << "the release after the job sent a second stop";

    const std::vector<Taken> frames = TakenFrames(board(0), from);
    const auto create = std::find_if(frames.begin(), frames.end(), [](const Taken& t) { return t.index == CMD_JOB_CREATE; });
    ASSERT_NE(create, frames.end()) << "board 0 took no job create";
    EXPECT_EQ(std::count(frames.begin(), frames.end(), stop), 1) << "one carriage stop";
    EXPECT_EQ(std::count(frames.begin(), create, stop), 1) << "the stop came after the job create";
    EXPECT_EQ(std::count(create, frames.end(), move), 0) << "carriage moves reached board 0 under the job";
    const auto lastMotion = std::find_if(std::make_reverse_iterator(create), frames.rend(),
                                         [](const Taken& t) { return t.index == CMD_CAR_MOVE; });
    ASSERT_NE(lastMotion, frames.rend());
    EXPECT_TRUE(*lastMotion == stop) << "a move followed the stop";
    for (const Taken& t : TakenFrames(board(1), 0))
        EXPECT_NE(t.index, CMD_CAR_MOVE) << "board 1 took a carriage command";

    prn.write("ref.prn");
    const auto want = LoneRun("ref.prn", prn.raster, 2);
    ASSERT_EQ(want.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        ASSERT_FALSE(want[std::size_t(b)].empty());
        ExpectSwaths(board(b).swaths(), 0, want[std::size_t(b)], prn.ydpi);
        ExpectPrintEndLast(board(b));
        EXPECT_TRUE(board(b).violations().empty()) << board(b).violations().front();
    }
}

} // namespace
