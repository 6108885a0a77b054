// RIP streams over loopback TCP to the receiver, printed through the real
// pass/format library to two simulated boards. The receiver and its
// connections run inside the lab's host namespace (threads inherit the
// namespace of the thread that starts them), so loopback is the lab's own.

#include "RipLab.h"

namespace {

using namespace printe2e;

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

} // namespace
