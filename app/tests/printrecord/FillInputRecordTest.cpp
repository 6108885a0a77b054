// Filling the pass/format input record: settings in, record fields out.
#include "RecordFixture.h"

#include "platform/MessageBox.h"
#include "testsupport/MessageCapture.h"

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

namespace recordtest {
namespace {

// Copies the first n values of a record array into a vector, so that one EXPECT_EQ compares them
// together and prints both lists on a mismatch. It takes a bare pointer and knows no length: n
// must stay within the array. Many checks ask for one value more than the case fills, to see that
// the next place is still 0.
std::vector<int64_t> Row(const int64_t* values, int n)
{
    return std::vector<int64_t>(values, values + n);
}

using I = std::vector<int64_t>;

// ---- derivation table --------------------------------------------------------

struct DerivationCase {
    // One row of a derivation table: the starting state is bent by arrange, turned into a record
    // by Fill, and judged by check. The name goes into the failure trace, which is what tells the
    // rows of a table apart when one of them fails.
    const char* name;
    // Handed to Fill as it stands: false fills an image job (imageJob comes out as 1), true a
    // pattern job (imageJob 0).
    bool pattern;
    // Runs before Fill and may change the fixture's header, mode, para and sources as well as the
    // global parameters. What it leaves alone keeps the value SetUp gave it.
    std::function<void(RecordTest&)> arrange;
    std::function<void(const Filled&)> check;
};

// Adds the shared arrange, fill and check sequence to the fixture, so that the table of ordinary
// settings and the table of oversized lists go through the same steps.
class Derivation : public RecordTest {
public:
    // The filled result is a local that lives until check returns, so the step-table pointers a
    // check follows stay valid. An ASSERT in here, or in a check, leaves just that function; the
    // loop that calls Run has to ask HasFatalFailure to stop as well.
    void Run(const DerivationCase& c)
    {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        const Filled f = Fill(c.pattern);
        ASSERT_TRUE(f.ok);
        c.check(f);
    }
};

// The first row arranges nothing and so pins down what the fixture's own settings give. The rows
// after it change a few inputs and check the fields those inputs move, so a changed fixture
// default shows up in the first row and can shift the worked numbers of the others.
const DerivationCase kDerivationCases[] = {
    {"plain image job copies the mode and the header", false, [](RecordTest&) {},
     [](const Filled& f) {
         const auto& r = f.r();
         EXPECT_EQ(r.passDivideTimes, 1);
         EXPECT_EQ(r.inkGroupsSum, 8);
         // The mode has eight ink groups; the ninth value read here must be 0, which shows that
         // the copy stops at the end of the mode's list.
         EXPECT_EQ(Row(r.inkGroupPrnColor, 9), (I{3, 2, 1, 0, 3, 2, 1, 0, 0}));
         EXPECT_EQ(r.inkGroupYCoverRange, 1280);
         EXPECT_EQ(r.headsSum, 2);
         EXPECT_EQ(r.headColors, 4);
         EXPECT_EQ(r.passXDPI, 720);
         EXPECT_EQ(r.prnXDPI, 720);
         EXPECT_EQ(r.prnYDPI, 600);
         EXPECT_EQ(r.prnColors, 4);
         EXPECT_EQ(r.prnWidth, 1000);
         EXPECT_EQ(r.prnBytesPerLine, 250);
         EXPECT_EQ(r.prnBits, 1); // 250 bytes hold 1000 two-bit pixels
         EXPECT_EQ(r.passBits, 2);
         EXPECT_EQ(r.prnEndianMode, 1);
         EXPECT_EQ(r.boardsSum, 1);
         EXPECT_EQ(r.formatDown, 1);
         EXPECT_EQ(Row(r.boardHeadOrder[0], 5), (I{0, 1, 2, 3, 0}));
         EXPECT_EQ(r.formatSetting[2], 2); // low byte of 258
         EXPECT_EQ(r.reserveSlices, 5);
         EXPECT_EQ(EkPrintPro::s_reserveSlices, 5);
         EXPECT_EQ(EkPrintPro::s_passXDPI, 720);
         EXPECT_EQ(EkPrintPro::s_passYDPI, 600);
         EXPECT_EQ(r.zeroXOffsetRasterPos, 3);
         EXPECT_EQ(r.rasterPosAlignment, 4);
         EXPECT_EQ(r.softenDots, 7);
         EXPECT_EQ(r.softenTempBytes, 560);
         EXPECT_EQ(r.headOverlapZoneSoftenDots[0][1], 2);
         EXPECT_EQ(r.bidiXAlign, 5);
         EXPECT_EQ(r.stripMarker, 1);
         EXPECT_EQ(r.jumpMarker, 1);
         EXPECT_EQ(r.imageJob, 1);
         EXPECT_EQ(r.jumpEmpty, 1);
         EXPECT_EQ(r.jumpEmptyX, 0);
         EXPECT_EQ(r.printColors, 4);
         EXPECT_EQ(Row(r.printColorMap, 5), (I{0, 1, 2, 3, 0}));
         EXPECT_EQ(r.openMultiPassLayer, 0);
         EXPECT_EQ(r.pTopSoftenTemp, nullptr); // soft level 3: no templates
         // Configuration 3 with two heads and no head selection: row 0 takes
         // the ink orders 0-3, later rows 4-7 plus 4.
         EXPECT_EQ(Row(r.headColorInkGroupOrder[0], 4), (I{0, 1, 2, 3}));
         EXPECT_EQ(Row(r.headColorInkGroupOrder[1], 4), (I{4, 5, 6, 7}));
     }},
    {"header with BytesPerLine below Width / 4 is not two-bit", false,
     [](RecordTest& t) { t.header.BytesPerLine = 125; }, [](const Filled& f) { EXPECT_EQ(f.r().prnBits, 0); }},
    {"two heads, configuration 1: white pair split over channels 4 and 5", false,
     [](RecordTest&) {
         DefineParam("print.config", 1);
         // Code 8 stands in slots 2, 3, 6 and 7 and comes out as channel 5 there, while the colour
         // codes pass through unchanged: 3 2 8 8 1 0 8 8 becomes 3 2 5 5 1 0 5 5. The ink-group
         // orders still count 0 to 7.
         DefineParam("adv.ink.orders", Bytes({3, 2, 8, 8, 1, 0, 8, 8}));
     },
     [](const Filled& f) {
         EXPECT_EQ(Row(f.r().headColorInkGroupOrder[0], 4), (I{0, 1, 2, 3}));
         EXPECT_EQ(Row(f.r().headColorInkGroupOrder[1], 4), (I{4, 5, 6, 7}));
         EXPECT_EQ(Row(f.r().inkGroupPrnColor, 8), (I{3, 2, 5, 5, 1, 0, 5, 5}));
     }},
    {"two heads, head 1 selected: every row takes the first four orders", false,
     [](RecordTest&) {
         DefineParam("print.head.sel", 1);
         // The two halves of this list differ, so the result shows which half a row took: both
         // rows must hold 6 5 4 3, and the second half, 2 1 0 7, must appear in neither.
         DefineParam("adv.ink.orders", Bytes({6, 5, 4, 3, 2, 1, 0, 7}));
     },
     [](const Filled& f) {
         EXPECT_EQ(Row(f.r().headColorInkGroupOrder[0], 4), (I{6, 5, 4, 3}));
         EXPECT_EQ(Row(f.r().headColorInkGroupOrder[1], 4), (I{6, 5, 4, 3}));
         EXPECT_EQ(Row(f.r().inkGroupPrnColor, 4), (I{3, 2, 1, 0})); // the mode's
     }},
    {"more than two heads, configuration 7, eight colours: channels 8/9 mapped, whites and glosses shared out",
     false,
     [](RecordTest& t) {
         DefineParam("curr.board.head.count", 3);
         DefineParam("print.config", 7);
         // Eight colours leave two planes for white and further ones for gloss. The first 8
         // becomes channel 4 and the second 8 channel 5, while both 9s become 6; 0, 1, 2 and 3
         // stay. Compare the six-plane file further down, where white and varnish fold onto planes
         // 4 and 5.
         DefineParam("adv.ink.orders", Bytes({8, 9, 0, 1, 8, 9, 2, 3}));
         t.header.Colors = 8;
     },
     [](const Filled& f) {
         EXPECT_EQ(Row(f.r().headColorInkGroupOrder[1], 4), (I{4, 5, 6, 7})); // the mode's
         EXPECT_EQ(Row(f.r().inkGroupPrnColor, 8), (I{4, 6, 0, 1, 5, 6, 2, 3}));
     }},
    {"more than two heads, configuration 12, nine colours", false,
     [](RecordTest& t) {
         DefineParam("curr.board.head.count", 3);
         DefineParam("print.config", 12);
         // Every special code occurs once, so each mapping can be read off the result: 9 gives 8,
         // 10 gives 4, 11 gives 7, 12 gives 6 and 13 gives 5, while 1, 2 and 3 pass through.
         // Channel 8 is the ninth plane, which is why the header has nine colours.
         DefineParam("adv.ink.orders", Bytes({9, 10, 11, 12, 13, 1, 2, 3}));
         t.header.Colors = 9;
     },
     [](const Filled& f) { EXPECT_EQ(Row(f.r().inkGroupPrnColor, 8), (I{8, 4, 7, 6, 5, 1, 2, 3})); }},
    {"an overridden print configuration numbers orders and channels in turn", false,
     [](RecordTest&) {
         SetTempParamValue("tmp.override.print.config", QString("16C"));
         // Every slot holds the same code, 7, so the expected run 0 to 7 cannot have come from
         // this parameter: with the override set, the orders and channels are simply counted up.
         DefineParam("adv.ink.orders", Bytes({7, 7, 7, 7, 7, 7, 7, 7}));
     },
     [](const Filled& f) {
         EXPECT_EQ(Row(f.r().headColorInkGroupOrder[1], 4), (I{4, 5, 6, 7}));
         EXPECT_EQ(Row(f.r().inkGroupPrnColor, 8), (I{0, 1, 2, 3, 4, 5, 6, 7}));
     }},
    {"ink slot code 14 marks an order -1", false,
     [](RecordTest&) { DefineParam("adv.ink.orders", Bytes({0, 1, 2, 3, 0, 14, 2, 3})); },
     [](const Filled& f) { EXPECT_EQ(Row(f.r().headColorInkGroupOrder[1], 4), (I{4, -1, 6, 7})); }},
    {"ink-group Y offsets: head vertical space on head type 18", false,
     [](RecordTest& t) {
         SetTempParamValue("tmp.board.head.type", 18);
         // Entry 1 is the space of head 1, so it reaches ink groups 4 to 7 of a machine with four
         // colours a head; groups 0 to 3 take entry 0.
         DefineParam("align.vert.space", Int16Bytes({0, 600}));
         t.sources.inkGroupYOffsetMM = std::vector<double>(8, 2.54);
     },
     [](const Filled& f) {
         // 2.54 mm at 600 dpi is 60 dots; head 1 adds 600 pass dots at 600 dpi.
         EXPECT_EQ(Row(f.r().inkGroupYOffset, 9), (I{60, 60, 60, 60, 660, 660, 660, 660, 0}));
     }},
    {"ink-group Y offsets vanish with overlapping heads", false,
     [](RecordTest& t) {
         RecordTest::UseOverlappingHeads();
         // Without the overlap these four values would give 60 dots each, as in the case above.
         // The zeros expected below therefore mean that the offsets were dropped, not that none
         // were supplied.
         t.sources.inkGroupYOffsetMM = std::vector<double>(4, 2.54);
     },
     [](const Filled& f) { EXPECT_EQ(Row(f.r().inkGroupYOffset, 4), (I{0, 0, 0, 0})); }},
    {"head X offsets in pass dots", false,
     [](RecordTest& t) { t.sources.headXOffsetMM = {2.54, 0.0, -1.0}; },
     [](const Filled& f) { EXPECT_EQ(Row(f.r().headXOffset, 4), (I{72, 0, -27, 0})); }},
    {"UV window from the head offsets and the horizontal spaces", false,
     [](RecordTest& t) {
         DefineParam("format.uv.enable", 1);
         DefineParam("format.uv.minYStep", 2.54);
         DefineParam("format.uv.xOffset.left", 10);
         DefineParam("format.uv.xOffset.right", 20);
         // Nine entries, so that index 8 is filled: its 144 dots at 720 dpi are 5.08 mm and go
         // into the right side. The 72 dots at index 0 appear in neither expected sum.
         DefineParam("align.hori.space", Int16Bytes({72, 0, 0, 0, 0, 0, 0, 0, 144}));
         t.sources.headXOffsetMM = {1.0, 2.0};
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().openUVFunction, 1);
         EXPECT_DOUBLE_EQ(f.r().UVMinYStepInch, 0.1);
         // In numbers: the left side is 10 + 2.0 = 12 mm, about 0.472 inch; the right side below
         // is 20 + 1.0 + 5.08 = 26.08 mm, about 1.027 inch. The parameters are in millimetres and
         // the record in inches.
         EXPECT_DOUBLE_EQ(f.r().UVLeftXOffsetInch, (10 + 2.0) / 25.4);
         EXPECT_DOUBLE_EQ(f.r().UVRightXOffsetInch, (20 + 1.0 + 144.0 / 720 * 25.4) / 25.4);
     }},
    {"a minimum UV step alone turns the UV window on without offsets", false,
     [](RecordTest& t) {
         // format.uv.enable is not set here. The step alone opens the function, but the left
         // offset of 10 mm and the head offset of 1 mm must not leak into the window, which stays
         // at 0.
         DefineParam("format.uv.minYStep", 2.54);
         DefineParam("format.uv.xOffset.left", 10);
         t.sources.headXOffsetMM = {1.0};
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().openUVFunction, 1);
         EXPECT_EQ(f.r().UVLeftXOffsetInch, 0.0);
     }},
    {"closed nozzles and a switched-off head of configuration 1", false,
     [](RecordTest& t) {
         QJsonObject yAlign;
         // Rows are heads and columns are colours. Head 0 loses 10 nozzles on its first colour,
         // 1280 - 10 = 1270; the 2000 of its second colour exceeds the head's 1280 and leaves the
         // range whole instead of making it negative.
         yAlign["CloseChanNozzles"] = Rows({{10, 2000, 0, 0}, {0, 5, 0, 0}});
         t.para["YAlign"] = yAlign;
         DefineParam("print.config", 1);
         // A true value here switches the head off. The h numbers count from 1, so h2 is row 1 of
         // the record, and its whole row becomes 0, whatever its closed nozzles say.
         DefineParam("print.head.h2", true);
     },
     [](const Filled& f) {
         EXPECT_EQ(Row(f.r().headColorEffectYCoverRange[0], 4), (I{1270, 1280, 1280, 1280}));
         EXPECT_EQ(Row(f.r().headColorEffectYCoverRange[1], 4), (I{0, 0, 0, 0}));
     }},
    {"round-bottle split 2 over a cover of 1280", false,
     [](RecordTest& t) {
         DefineParam("round.bottle.split", 2);
         DefineParam("align.vert.space", Int16Bytes({0, 60}));
         t.sources.inkGroupYOffsetMM = std::vector<double>(8, 50.8);
     },
     [](const Filled& f) {
         const auto& r = f.r();
         // The cover shrinks to a quarter, 1280 / 4 = 320. Head 0 then works with its last 320
         // nozzles, which start at 1280 - 320 = 960, and head 1 with its first 320, which start at
         // 0.
         EXPECT_EQ(Row(r.headColorStartY[0], 4), (I{960, 960, 960, 960}));
         EXPECT_EQ(Row(r.headColorStartY[1], 4), (I{0, 0, 0, 0}));
         EXPECT_EQ(r.inkGroupYCoverRange, 320);
         EXPECT_EQ(Row(r.headColorEffectYCoverRange[1], 4), (I{320, 320, 320, 320}));
         // Two groups a row: the first two sit at 0, the next two move up by
         // (960 - 60) dots; the rest keep their plain offsets (1200).
         EXPECT_EQ(Row(r.inkGroupYOffset, 8), (I{0, 0, 300, 300, 1200, 1200, 1200, 1200}));
         // The step follows the reduced cover: 320 - 10 - 1 = 309, times the ratio of print to
         // pass resolution (600 / 600 = 1), plus 1, gives 310. The case with 1200 dpi further down
         // uses the same form with a ratio of 2.
         EXPECT_EQ(r.stepTable->startYStep, (320 - 10 - 1) * 1 + 1);
     }},
    {"round bottle without a second head row keeps the cover", false,
     [](RecordTest& t) {
         DefineParam("round.bottle.split", 1);
         // One row of cover ranges instead of two: there is no second head row to share the split
         // with, so the cover must stay at 1280.
         t.mode["headColorEffectYCoverRange"] = Rows({{1280, 1280, 1280, 1280}});
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().inkGroupYCoverRange, 1280);
         EXPECT_EQ(f.r().headColorStartY[1][0], 1280);
     }},
    {"channel alignment on head type 18: a sixth of the channel value plus the head space", false,
     [](RecordTest&) {
         SetTempParamValue("tmp.board.head.type", 18);
         // Four values a head. On this head type each is divided by 6 before the head's space is
         // added: 12, -6, 0, 30 become 2, -1, 0, 5, and with space 1 they give 3, 0, 1, 6. Head 1
         // has 6 / 6 + 2 = 3 on its four channels.
         DefineParam("align.head.chro", Bytes({12, -6, 0, 30, 6, 6, 6, 6}));
         DefineParam("align.hori.space", Int16Bytes({1, 2}));
     },
     [](const Filled& f) {
         const auto& r = f.r();
         EXPECT_EQ(Row(r.headChanXAlignL_to_R[0], 5), (I{3, 0, 1, 6, 1}));
         // The head space reaches 24 channels, also those without a value of their own, so channel
         // 23 holds the bare space of 1 and channel 24 is the first that stays 0.
         EXPECT_EQ(r.headChanXAlignL_to_R[0][23], 1);
         EXPECT_EQ(r.headChanXAlignL_to_R[0][24], 0);
         EXPECT_EQ(Row(r.headChanXAlignL_to_R[1], 4), (I{3, 3, 3, 3}));
         // No right-to-left values and no space for heads 8 and 9: 0.
         EXPECT_EQ(r.headChanXAlignR_to_L[0][0], 0);
         EXPECT_EQ(r.headChanXAlignR_to_L[1][23], 0);
     }},
    {"channel alignment on head type 6 adds the head space to four channels", false,
     [](RecordTest&) {
         SetTempParamValue("tmp.board.head.type", 6);
         // The right-to-left values start 64 places after the left-to-right ones, again with four
         // a head. Index 64 + 4 is therefore the first channel of head 1 in the right-to-left
         // direction, and the list needs 72 entries to cover it.
         std::vector<int> chro(64 + 8, 0);
         chro[0] = 5;
         chro[64 + 4] = -2;
         DefineParam("align.head.chro", Bytes(chro));
         // Entries 0 and 1 are the left-to-right spaces of heads 0 and 1, entries 8 and 9 their
         // right-to-left ones. Nothing is divided by 6 on this head type: 5 + 1 = 6 one way, -2 +
         // 40 = 38 the other way.
         DefineParam("align.hori.space", Int16Bytes({1, 2, 0, 0, 0, 0, 0, 0, 30, 40}));
     },
     [](const Filled& f) {
         const auto& r = f.r();
         EXPECT_EQ(Row(r.headChanXAlignL_to_R[0], 5), (I{6, 1, 1, 1, 0}));
         EXPECT_EQ(Row(r.headChanXAlignR_to_L[1], 5), (I{38, 40, 40, 40, 0}));
     }},
    {"head selection 5 on an image job: heads 0 and 2 print in turn", false,
     [](RecordTest&) { DefineParam("print.head.sel", 5); },
     [](const Filled& f) {
         const auto& r = f.r();
         // The selection is a bit mask: 5 is binary 101, so slots 0 and 2 keep their head and the
         // slots between them become -1.
         EXPECT_EQ(Row(r.boardHeadOrder[0], 4), (I{0, -1, 2, -1}));
         // Each head owns four ink groups. The groups of heads left out get 99, and the remaining
         // heads are numbered in the order they print, 0 and then 1, which makes the two divided
         // passes checked below.
         EXPECT_EQ(Row(r.inkGroupPassOrder, 16), (I{0, 0, 0, 0, 99, 99, 99, 99, 1, 1, 1, 1, 99, 99, 99, 99}));
         EXPECT_EQ(r.passDivideTimes, 2);
     }},
    {"head selection 5 with overlapping heads keeps the passes; the cover comes from the selected heads", false,
     [](RecordTest& t) {
         DefineParam("print.head.sel", 5);
         RecordTest::UseOverlappingHeads();
         SetTempParamValue("tmp.board.head.count", 4);
         DefineParam("head.cover.dots", Int16Bytes({100, 200, 300}));
         // Row 1 starts at 1280 here, directly after a full head. The start has to move when the
         // overlap is taken off, see the last check of this case.
         t.mode["headColorStartYInInkGroup"] = Rows({{0, 0, 0, 0}, {1280, 1280, 1280, 1280}});
     },
     [](const Filled& f) {
         const auto& r = f.r();
         // Print start names heads 0 and 2 to the board: the others get no data.
         EXPECT_EQ(Row(r.boardHeadOrder[0], 4), (I{0, -1, 2, -1}));
         EXPECT_EQ(Row(r.inkGroupPassOrder, 8), (I{0, 1, 2, 3, 4, 5, 6, 7})) << "the mode's";
         EXPECT_EQ(r.passDivideTimes, 1);
         // Heads 0 and 2 are the selected ones, so entries 0 and 2 of head.cover.dots count: 1180
         // + 980 = 2160. Entry 1 does not enter this sum.
         EXPECT_EQ(r.inkGroupYCoverRange, (1280 - 100) + (1280 - 300));
         EXPECT_EQ(Row(r.headColorEffectYCoverRange[0], 2), (I{1180, 1180}));
         // The rows of the effective range take the cover entries by row number: row 0 has 1280 -
         // 100 = 1180 and row 1 has 1280 - 200 = 1080. Row 1 then starts at 1180, where row 0
         // ends.
         EXPECT_EQ(Row(r.headColorEffectYCoverRange[1], 2), (I{1080, 1080}));
         EXPECT_EQ(Row(r.headColorStartYInInkGroup[1], 2), (I{1180, 1180}));
     }},
    {"head 2 chosen on a mode of two heads: head 1 gets no data and no pass", false,
     [](RecordTest& t) {
         // Bit value 2 selects the second head, slot 1 of the record. The case name counts heads
         // from 1, the record from 0.
         DefineParam("print.head.sel", 2);
         DefineParam("curr.board.head.count", 4);
         t.mode["boardHeads"] = QJsonArray{2};
         t.mode["boardHeadOrder"] = Rows({{0, 1}});
     },
     [](const Filled& f) {
         const auto& r = f.r();
         // The third value lies past the mode's two heads and is an untouched 0, not a head
         // number.
         EXPECT_EQ(Row(r.boardHeadOrder[0], 3), (I{-1, 1, 0}));
         // The passes are renumbered over the heads that remain: the second head's groups move to
         // pass 0, so the job needs a single pass instead of an empty one followed by a printing
         // one.
         EXPECT_EQ(Row(r.inkGroupPassOrder, 8), (I{99, 99, 99, 99, 0, 0, 0, 0}));
         EXPECT_EQ(r.passDivideTimes, 1);
     }},
    {"head 2 chosen on a mode of one head: that head is the chosen one and prints", false,
     [](RecordTest& t) {
         DefineParam("print.head.sel", 2);
         // With one head in the mode, slot 0 stands for whichever head was chosen. Matching the
         // mask against slot numbers would clear the single slot, because bit 1 does not belong to
         // slot 0, and nothing would print.
         t.mode["boardHeads"] = QJsonArray{1};
         t.mode["boardHeadOrder"] = Rows({{0}});
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().boardHeadOrder[0][0], 0);
         EXPECT_EQ(f.r().passDivideTimes, 1);
     }},
    {"configuration 7 leaves out the heads picked by select.head", false,
     [](RecordTest&) {
         DefineParam("print.config", 7);
         // These parameters leave heads out, the opposite of print.head.sel. One is a bool and the
         // other the text "true"; both forms must count, so slots 1 and 3 become -1.
         DefineParam("select.head.h2", true);
         DefineParam("select.head.h4", "true");
     },
     [](const Filled& f) { EXPECT_EQ(Row(f.r().boardHeadOrder[0], 4), (I{0, -1, 2, -1})); }},
    {"Y resolution twice the pass resolution: small and large steps alternate", false,
     [](RecordTest& t) {
         t.header.YDPI = 1200;
         DefineParam("print.soft.level", 0);
         DefineParam("print.soft.type", 3); // soft zone off: percent 0
     },
     [](const Filled& f) {
         ASSERT_EQ(f.tables.size(), 1u);
         // The record refers to the table through a pointer, while the table itself is reached
         // through the list in the fill result. The next check compares addresses: the record must
         // point at this very table, not at an equal one.
         const BandweaveStepTable& t = *f.tables[0];
         EXPECT_EQ(f.r().stepTable, &t);
         // Worked out: 1280 - 256 - 20 - 1 = 1003, times the ratio 1200 / 600 = 2, plus 1, is
         // 2007. Together with the small step of 21 a pair feeds 2028 rows, which is 2 × (1280 -
         // 256 - 10).
         const int64_t large = (1280 - 256 - 10 * 2 - 1) * 2 + 1;
         EXPECT_EQ(t.startYStep, large);
         EXPECT_EQ(Row(t.stepDots, 4), (I{21, large, 21, large}));
         // The last of the 256 steps of the period. An odd index holds the large step, so this
         // shows that the alternation runs to the end of the period and not just over the first
         // few entries.
         EXPECT_EQ(t.stepDots[255], large);
         EXPECT_EQ(t.periodPasses, 256);
         EXPECT_EQ(t.periodCount, -1);
         EXPECT_EQ(t.stepDir[0], 0);
     }},
    {"bidirectional printing alternates the step directions", false,
     [](RecordTest&) { DefineParam("print.dir", 1); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().bidiPrint, 1);
         // 0 and 1 are the two travel directions. With print.dir 1 they alternate from 0; the case
         // after this one starts with 1 and is not alternating, as its entry 7 is still 1.
         EXPECT_EQ(std::vector<int>(f.tables[0]->stepDir, f.tables[0]->stepDir + 3), (std::vector<int>{0, 1, 0}));
     }},
    {"print.dir 2 starts the other way", false, [](RecordTest&) { DefineParam("print.dir", 2); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().startDir, 1u);
         EXPECT_EQ(f.tables[0]->stepDir[7], 1);
     }},
    {"colour strip: a part switched off in the document, the rest from the parameters", false,
     [](RecordTest& t) {
         QJsonObject p = t.para["PrintPara"].toObject();
         // A negative width in the document switches the part off and wins over the parameter: the
         // 9.0 set below must not come back.
         p["stripLWidthMM"] = -1;
         t.para["PrintPara"] = p;
         DefineParam("print.strip.lwidth", 9.0);
         DefineParam("print.strip.rwidth", "2.5");
         DefineParam("print.strip.lspace", 1.75);
         // Text that is no number counts as 0, whereas "2.5" and "40" are read as numbers although
         // they arrive as text.
         DefineParam("print.strip.rspace", "not a number");
         DefineParam("color.strip.percent", "40");
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().stripLWidthMM, 0.0);
         EXPECT_EQ(f.r().stripRWidthMM, 2.5);
         EXPECT_EQ(f.r().stripLSpacingMM, 1.75);
         EXPECT_EQ(f.r().stripRSpacingMM, 0.0);
         // The parts add up to 0 + 2.5 + 1.75 + 0 = 4.25 mm, and the static total holds whole
         // millimetres: 4.
         EXPECT_EQ(EkPrintPro::s_colorStripTotalMM, 4);
         EXPECT_EQ(f.r().colorStripPercent, 40);
     }},
    {"print edge offset moves the origin", false, [](RecordTest&) { DefineParam("print.edge.xOffset", "25.4"); },
     [](const Filled& f) { EXPECT_EQ(f.r().zeroXOffsetRasterPos, 720 + 3); }},
    {"broken pins: one entry per line, by head and colour", false,
     [](RecordTest& t) {
         QJsonObject pins;
         // Row number = head × 4 + colour, so the last row, 5, is head 1, colour 1. Lines are
         // counted from 1 here and from 0 in the record: 3 becomes 2 and 7 becomes 6. A 0 means no
         // pin and adds no entry, which leaves three entries from six rows.
         pins["ColorsLines"] = Rows({{3}, {0}, {}, {}, {}, {5, 7}});
         t.para["BrokenPins"] = pins;
     },
     [](const Filled& f) {
         const auto& r = f.r();
         ASSERT_EQ(r.brokenPins, 3u);
         EXPECT_EQ((std::vector<int>{r.brokenPinHead[0], r.brokenPinColor[0], r.brokenPinLine[0]}),
                   (std::vector<int>{0, 0, 2}));
         EXPECT_EQ((std::vector<int>{r.brokenPinHead[2], r.brokenPinColor[2], r.brokenPinLine[2]}),
                   (std::vector<int>{1, 1, 6}));
     }},
    {"pass layers of an eight-colour job", false,
     [](RecordTest& t) {
         t.header.Colors = 8;
         t.mode["inkGroupPrnColor"] = List({4, 5, 6, 7, 0});
         // A configuration whose 高级设置 shows the white and varnish rows.
         DefineParam("print.config", 15);
         // A fraction is cut off, not rounded: 3.9 gives three white passes, the number of layers
         // expected below.
         DefineParam("print.white.ink.count", 3.9);
         DefineParam("gloss.oil.pass.count", 2);
         DefineParam("white.color.order", 2);
     },
     [](const Filled& f) {
         const auto& r = f.r();
         EXPECT_EQ(r.reversePrint, 1);
         EXPECT_EQ(r.openMultiPassLayer, 1);
         EXPECT_EQ(r.passLayerNumber, 3u);
         auto layers = [&](int g) { return std::vector<int>(r.openInkGroupPassLayer[g], r.openInkGroupPassLayer[g] + 4); };
         // A group prints in its last layers: white (planes 4 and 5) in three of three, plane 6 in
         // the last two, plane 7 and the colour plane 0 in the last one. A group with fewer passes
         // than the layer count is thus idle first and prints at the end. Group 5 does not exist
         // and stays 0.
         EXPECT_EQ(layers(0), (std::vector<int>{1, 1, 1, 0}));
         EXPECT_EQ(layers(1), (std::vector<int>{1, 1, 1, 0}));
         EXPECT_EQ(layers(2), (std::vector<int>{0, 1, 1, 0}));
         EXPECT_EQ(layers(3), (std::vector<int>{0, 0, 1, 0}));
         EXPECT_EQ(layers(4), (std::vector<int>{0, 0, 1, 0}));
         EXPECT_EQ(layers(5), (std::vector<int>{0, 0, 0, 0}));
     }},
    {"pattern job: no image fields, strip off on head type 20", true,
     [](RecordTest& t) {
         SetTempParamValue("tmp.board.head.type", 20);
         DefineParam("print.strip.rwidth", 5);
         DefineParam("white.color.order", 1);
         DefineParam("format.uv.enable", 1);
         // The settings in this case are ones a pattern must not take over: these offsets would
         // give 60 dots each on an image job, and the start rows of 5 below would be copied. Both
         // are expected as 0.
         t.sources.inkGroupYOffsetMM = std::vector<double>(4, 2.54);
         t.mode["headColorStartYInInkGroup"] = Rows({{5, 5, 5, 5}, {5, 5, 5, 5}});
     },
     [](const Filled& f) {
         const auto& r = f.r();
         EXPECT_EQ(r.imageJob, 0);
         EXPECT_EQ(r.jumpEmpty, 0);
         EXPECT_EQ(r.jumpEmptyX, 0);
         EXPECT_EQ(r.jumpMarker, 1);
         EXPECT_EQ(r.reversePrint, 0);
         EXPECT_EQ(r.openUVFunction, 0);
         EXPECT_EQ(r.stripRWidthMM, 0.0);
         EXPECT_EQ(EkPrintPro::s_colorStripTotalMM, 0);
         EXPECT_EQ(r.inkGroupYCoverRange, 1280); // the head height
         EXPECT_EQ(r.inkGroupYOffset[0], 0);
         EXPECT_EQ(r.headColorStartYInInkGroup[0][0], 0);
         EXPECT_EQ(Row(r.headColorInkGroupOrder[1], 4), (I{4, 5, 6, 7}));
         EXPECT_EQ(r.stepTable, nullptr);
     }},
    {"pattern job whose swath directions match its passes gets its own step table", true,
     [](RecordTest& t) {
         t.mode["headHeight"] = 100;
         // 1150 rows at 100 a pass are 11.5, rounded up to 12. The number of swath directions must
         // equal this count for the pattern's own table to be used.
         t.header.Height = 1150; // 12 passes of 100
         std::vector<bool> dirs(12, false);
         dirs[1] = dirs[4] = true;
         EkPrintPro::SetPatternSwathDirections(dirs);
         DefineParam("print.dir", 1);
     },
     [](const Filled& f) {
         // The ordinary table is still made first, so the pattern's own one is the second in the
         // list and the record must point at that one.
         ASSERT_EQ(f.tables.size(), 2u);
         const BandweaveStepTable& t = *f.tables[1];
         EXPECT_EQ(f.r().stepTable, &t);
         // print.dir 1 alone would set bidiPrint. The pattern's own table carries a direction for
         // every pass, so the flag is expected off.
         EXPECT_EQ(f.r().bidiPrint, 0);
         EXPECT_EQ(t.periodPasses, 12);
         EXPECT_EQ(t.periodCount, 1);
         EXPECT_EQ(t.startYStep, 100);
         // The thirteenth value shows that nothing is written past the twelve passes.
         EXPECT_EQ(Row(t.stepDots, 13), (I{100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 0}));
         // The stored direction is the reverse of the pattern's flag: flags 0 1 0 0 1 0 become 1 0
         // 1 1 0 1.
         EXPECT_EQ(std::vector<int>(t.stepDir, t.stepDir + 6), (std::vector<int>{1, 0, 1, 1, 0, 1}));
     }},
    {"pattern of 10 passes over a height needing 12: no step table", true,
     [](RecordTest& t) {
         t.mode["headHeight"] = 100;
         t.header.Height = 1150;
         // Ten directions against the twelve passes that 1150 rows need. A table that is too short
         // is not stretched or padded; the pattern goes without one.
         EkPrintPro::SetPatternSwathDirections(std::vector<bool>(10, true));
     },
     [](const Filled& f) { EXPECT_EQ(f.r().stepTable, nullptr); }},
    {"head pattern 1001 on heads 0 and 2 leaves the others out", true,
     [](RecordTest&) {
         EkPrintPro::SetPatternKind(1001);
         DefineParam("print.head.sel", 5);
     },
     [](const Filled& f) {
         EXPECT_EQ(Row(f.r().boardHeadOrder[0], 4), (I{0, -1, 2, -1}));
         // The image job with the same selection divides into two passes. This pattern clears the
         // same slots but keeps its single pass, so the two rules have to stay separate.
         EXPECT_EQ(f.r().passDivideTimes, 1);
     }},
    {"head pattern 1001 for head 2 on a mode of one head prints that head", true,
     [](RecordTest& t) {
         EkPrintPro::SetPatternKind(1001);
         DefineParam("print.head.sel", 2);
         t.mode["boardHeads"] = QJsonArray{1};
         t.mode["boardHeadOrder"] = Rows({{0}});
     },
     [](const Filled& f) { EXPECT_EQ(f.r().boardHeadOrder[0][0], 0); }},
    {"pattern 3003 prints both ways whatever print.dir says", true,
     [](RecordTest&) {
         EkPrintPro::SetPatternKind(3003);
         DefineParam("print.dir", 2);
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().bidiPrint, 1);
         EXPECT_EQ(f.r().startDir, 1u);
         EXPECT_EQ(std::vector<int>(f.tables[0]->stepDir, f.tables[0]->stepDir + 3), (std::vector<int>{0, 1, 0}));
     }},
    {"pattern 3001 starts forward even with print.dir 2", true,
     [](RecordTest&) {
         EkPrintPro::SetPatternKind(3001);
         DefineParam("print.dir", 2);
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().bidiPrint, 0);
         // On an image job print.dir 2 gives startDir 1; here the pattern kind overrides it.
         // Pattern 3003 above keeps 1 but turns on both directions.
         EXPECT_EQ(f.r().startDir, 0u);
     }},
    {"pattern 3002 on head type 11: starts reversed and feeds less by each pair's overlap", true,
     [](RecordTest& t) {
         EkPrintPro::SetPatternKind(3002);
         SetTempParamValue("tmp.board.head.type", 11);
         t.mode["headCount"] = 4;
         // Distinct values show which entry shortens which step: the first step loses entry 2 (100
         // - 3 = 97), the second loses entry 1 (100 - 9 = 91), and the third stays at 100. The
         // fill changes the pattern's step list in place, so the check reads it back from
         // EkPrintPro.
         const int cover[] = {5, 9, 3, 1};
         std::copy(std::begin(cover), std::end(cover), EkPrintPro::s_headCoverDots);
         EkPrintPro::SetPatternStepDots({100, 100, 100});
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().startDir, 1u);
         EXPECT_EQ(EkPrintPro::PatternStepDots(), (std::vector<uint32_t>{97, 91, 100}));
     }},
};

// Runs the whole table inside one test. The framework has already called SetUp once; it is called
// again for each row so that a row does not inherit the settings of the row before.
TEST_F(Derivation, SettingsGiveRecordFields)
{
    for (const DerivationCase& c : kDerivationCases) {
        SetUp();
        Run(c);
        // Stops the table after a failed ASSERT, since those return from the inner function only.
        // Failed EXPECTs let the remaining rows run, so one run can report several broken
        // settings.
        if (HasFatalFailure())
            return;
    }
}

// ---- refusals ------------------------------------------------------------------

struct RefusalCase {
    const char* name;
    std::function<void(RecordTest&)> arrange;
    // For a refused job this is the critical log line that must have been written, with the
    // offending values in it.
    const char* logLine; // null: the job goes ahead
};

// Several rows sit right at a limit. The X quotient is a whole-number division: 3 × 720 / 720 = 3
// is refused, while 2159 / 720 = 2 prints. A missing pass resolution reads as -1, a stored 0 stays
// 0, and both are refused. 1281 is one row more than the head's 1280. An offset of 1e300 mm
// becomes 1e300 / 25.4 × 720 = 2.83465e+301 dots, too large for an integer position.
const RefusalCase kRefusalCases[] = {
    {"print.dir 3", [](RecordTest&) { DefineParam("print.dir", 3); }, "ERRO--print.dir=3"},
    {"print.dir -1", [](RecordTest&) { DefineParam("print.dir", -1); }, "ERRO--1-print.dir=-1"},
    {"no step direction for the speed", [](RecordTest&) { DefineParam("print.speed", 2); }, "ERRO bidiValues=2 2"},
    {"X resolution quotient 3", [](RecordTest& t) { t.header.XDPI = 3 * 720; }, "X resolution is incorrect!!!"},
    {"X resolution quotient 2 prints", [](RecordTest& t) { t.header.XDPI = 3 * 720 - 1; }, nullptr},
    {"pass X resolution 0", [](RecordTest& t) { t.mode["passXDPI"] = 0; }, "ERRO--passXDPI=0 passYDPI=600"},
    {"pass Y resolution missing", [](RecordTest& t) { t.mode.remove("passYDPI"); },
     "ERRO--passXDPI=720 passYDPI=-1"},
    {"no colours a head", [](RecordTest& t) {
         t.mode["headColors"] = 0;
         t.sources.inkGroupYOffsetMM = {1.0};
     },
     "ERRO--headColors=0"},
    {"header Y resolution below the pass resolution", [](RecordTest& t) { t.header.YDPI = 300; },
     "ERRO--prnYDPI=300 passYDPI=600"},
    {"more colour planes than the record maps", [](RecordTest& t) { t.header.Colors = 2000; },
     "ERRO--prnColors=2000"},
    {"more print colours than the record maps", [](RecordTest&) { SetTempParamValue("tmp.print.colors", 2000); },
     "ERRO--printColors=2000"},
    {"an empty print mode", [](RecordTest& t) { t.mode = QJsonObject(); }, "ERRO--passXDPI=-1 passYDPI=-1"},
    {"an ink group taller than its head", [](RecordTest& t) { t.mode["inkGroupYCoverRange"] = 1281; },
     "ERRO--inkGroupYCoverRange=1281 headHeight=1280"},
    {"an edge offset no position holds", [](RecordTest&) { DefineParam("print.edge.xOffset", "1e300"); },
     "ERRO--zeroXOffsetRasterPos=2.83465e+301"},
};

TEST_F(RecordTest, JobsThatCannotPrintAreRefusedWithTheirReason)
{
    for (const RefusalCase& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.arrange(*this);
        // Begins after SetUp and arrange, so the lines it holds come from Fill. It is made anew
        // for each row; a line from an earlier refusal can therefore not satisfy a later one.
        testsupport::MessageCapture log;
        const Filled f = Fill();
        if (c.logLine == nullptr) {
            EXPECT_TRUE(f.ok);
        } else {
            EXPECT_FALSE(f.ok);
            EXPECT_TRUE(log.Has(QtCriticalMsg, c.logLine));
        }
    }
}

// What a row of 高级设置 holds acts only under a print configuration that
// shows the row: the white order (先白后彩, which prints the file backwards)
// and the white passes show where white prints (5, 7, 11, 12, 13, 15), the
// varnish passes where the configuration has varnish (7, 13, 15). Every
// configuration here holds white order 1, two white passes and three
// varnish passes; an eight-plane file has white planes 4 and 5, varnish
// 6 and varnish 2 on 7. The print reads a hidden row as its neutral value:
// colour first, one pass.
TEST_F(RecordTest, WhatAHiddenRowHoldsDoesNotAct)
{
    const struct {
        int printConfig;
        int reversePrint;
        // The layer count is the largest pass count among the rows that show. Configuration 5
        // shows white but no varnish: 2. Configuration 7 shows both: the larger of 2 and 3.
        // Configuration 3 shows neither, and one pass each needs no layers.
        uint32_t passLayers; // 0: one pass each, no layers
    } cases[] = {
        {0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 1, 2}, {7, 1, 3}, {11, 1, 2}, {12, 1, 2}, {13, 1, 3}, {15, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("print.config " + std::to_string(c.printConfig));
        SetUp();
        header.Colors = 8;
        mode["inkGroupPrnColor"] = List({4, 5, 6, 7, 0});
        DefineParam("print.config", c.printConfig);
        DefineParam("white.color.order", 1);
        DefineParam("print.white.ink.count", 2);
        DefineParam("gloss.oil.pass.count", 3);
        DefineParam("gloss2.oil.pass.count", 3);
        const Filled f = Fill();
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.r().reversePrint, c.reversePrint);
        // No layers and one layer must not be confused: with one pass for every group the function
        // is off and the number is 0, not 1.
        EXPECT_EQ(f.r().openMultiPassLayer, c.passLayers != 0 ? 1 : 0);
        EXPECT_EQ(f.r().passLayerNumber, c.passLayers);
    }
}

// The shipped white modes on the shipped machine (four heads a board; the
// white head's slots hold the ink codes W, W, V, V). Configuration 5 takes
// each slot's ink code as the plane it prints, so its 彩色+白 mode prints
// white and varnish from planes 8 and 9, where a file of ink-code planes
// carries them (a six-plane file has none: its white head prints nothing);
// configuration 7 folds white and varnish onto planes 4 and 5 of a six-plane
// file.
TEST_F(RecordTest, TheShippedWhiteModesPrintWhiteAndVarnishFromThePlanesTheirConfigurationGives)
{
    const struct {
        const char* file;
        int config;
        std::uint16_t colors;
        // What the test works out at its end and compares: for each colour row of the white head,
        // the file plane it finally prints.
        std::vector<int64_t> whiteHeadPlanes; // the planes of head 1's four colour rows
    } cases[] = {
        {"cmykw.json", 5, 10, {8, 8, 9, 9}},
        {"cmykwv.json", 7, 6, {4, 4, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        SetUp();
        // Reads the mode from the source tree, so an edit to the shipped JSON is tested too. The
        // ASSERTs matter: a file that fails to open or parse would otherwise leave an empty object
        // and produce misleading failures further down.
        QFile shipped(QString::fromStdString(std::string(VANTREL_SOURCE_DIR) + "/app/distfiles/json/printmode/720/" +
                                             c.file));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        mode = QJsonDocument::fromJson(shipped.readAll()).object();
        ASSERT_FALSE(mode.isEmpty());
        DefineParam("print.config", c.config);
        DefineParam("curr.board.head.count", 4);
        // The same head count is set in both places that hold one: the current parameter and the
        // temporary board value.
        SetTempParamValue("tmp.board.head.count", 4);
        // Y M C K: 0 1 2 3; W 8, V 9 (the ink codes).
        DefineParam("adv.ink.orders", Bytes({3, 2, 1, 0, 8, 8, 9, 9, 8, 8, 9, 9}));
        header.Colors = c.colors;
        const Filled f = Fill();
        ASSERT_TRUE(f.ok);
        const BandweaveInputParams& r = f.r();
        std::vector<int64_t> planes;
        // The plane is found in two steps: the head's colour row gives an ink group, and the group
        // gives the plane. Checking the end of the chain leaves the numbering of the groups free.
        // For configuration 7 the codes 8 8 9 9 must end at planes 4 4 5 5.
        for (int k = 0; k < 4; ++k)
            planes.push_back(r.inkGroupPrnColor[r.headColorInkGroupOrder[1][k]]);
        EXPECT_EQ(planes, c.whiteHeadPlanes);
        // The colour head's slots are 3 2 1 0, so colour row 0 prints plane 3 and row 3 plane 0.
        // This guards the colour head against the mapping meant for the white one.
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(r.inkGroupPrnColor[r.headColorInkGroupOrder[0][k]], 3 - k) << "colour row " << k;
    }
}

namespace {

// Bytes of this process's memory in RAM.
int64_t ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

// The step table is 26 MB, nearly all of it reserved bytes that must reach
// the library as zeros. Writing those zeros would fault in every page of it
// (on a virtual machine a large part of a job's start); the table comes
// zeroed without that, and only the pages of its written fields are touched.
TEST_F(RecordTest, TheStepTableTouchesOnlyThePagesOfItsFields)
{
    // Taken directly around Fill, and the result is held in a local, so the memory of its tables
    // is still there for the second reading. The difference covers everything Fill leaves
    // resident, not the table alone.
    const int64_t before = ResidentBytes();
    const Filled f = Fill();
    const int64_t grown = ResidentBytes() - before;
    ASSERT_TRUE(f.ok);
    ASSERT_FALSE(f.tables.empty());
    // The bound is a quarter of the table, about 6.5 MB of 26: roomy enough for the record and
    // other small allocations, yet far below what writing the whole table would add.
    EXPECT_LT(grown, int64_t(sizeof(BandweaveStepTable) / 4)) << "resident memory grew by " << grown << " bytes";
    const BandweaveStepTable& t = *f.tables[0];
    const auto zero = [](uint8_t b) { return b == 0; };
    // The zeros are inspected after the measurement on purpose: reading through the reserved bytes
    // touches their pages and would spoil the number if it came first.
    EXPECT_TRUE(std::all_of(std::begin(t.custNozzleRangeReserved), std::end(t.custNozzleRangeReserved), zero));
    EXPECT_TRUE(std::all_of(std::begin(t.custSoftenReserved), std::end(t.custSoftenReserved), zero));
}

TEST_F(RecordTest, LogLinesOfTheDerivation)
{
    DefineParam("round.bottle.split", 1);
    DefineParam("align.hori.space", Int16Bytes({3}));
    // One row against the two rows of the other lists. The round-bottle split finds the sizes
    // unequal and logs an error, but the job still goes ahead, as the ASSERT on Fill shows.
    mode["headColorStartY"] = Rows({{0, 0, 0, 0}});
    QJsonObject pins;
    pins["ColorsLines"] = Rows({{0}, {4}});
    para["BrokenPins"] = pins;
    sources.inkGroupYOffsetMM = {2.54};
    testsupport::MessageCapture log;
    ASSERT_TRUE(Fill().ok);
    EXPECT_TRUE(log.Has(QtCriticalMsg, "head num error, headModEffectY.size=2, "
                                       "modHeadColorStartYInInkGroup.size=2,modHeadColorStartY.size=1"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "inkGroupYOffset[0] = 60   inkGroup = 0  HeadVertspace(0) = 0"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "align.hori.space [0]: 3"));
    // One space was given, yet index 9 is logged as 0: the log covers entries the parameter does
    // not have. Note that the line for index 0 has a blank before the bracket and this one has
    // none; the texts have to match exactly.
    EXPECT_TRUE(log.Has(QtDebugMsg, "align.hori.space[9]: 0"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "formatSetting[2]:2\n"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "brokenPins = 1"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "pin[0], h:0, c:1, line_no:3"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "11pInputParams-> headColorInkGroupOrder[1][0-3] = 4  5  6  7"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "openUVFunction: 0, UVLeftXOffsetInch: 0.000000, UVRightXOffsetInch: "
                                    "0.000000, UVMinYStepInch: 0.000000"));
}

// ---- lists larger than the record ------------------------------------------------

std::vector<int> Repeat(int n, int v)
{
    return std::vector<int>(static_cast<size_t>(n), v);
}

// A table of equal rows. Cases pass more rows and more columns than the field has, so that both
// limits are exercised at once.
Table Block(int rows, int columns, int v)
{
    return Table(static_cast<size_t>(rows), Repeat(columns, v));
}

// Each case gives one list more elements than the record holds. The last
// place of the field is filled, and a place just past it, which nothing else
// writes in that case, keeps 0: an unclipped copy would have run into it.
const DerivationCase kOversizedCases[] = {
    {"ink-group pass orders", false, [](RecordTest& t) { t.mode["inkGroupPassOrder"] = List(Repeat(600, 7)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().inkGroupPassOrder[511], 7);
         EXPECT_EQ(f.r().inkGroupPrnColor[88], 0);
     }},
    {"ink-group channels", false, [](RecordTest& t) { t.mode["inkGroupPrnColor"] = List(Repeat(600, 3)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().inkGroupPrnColor[511], 3);
         EXPECT_EQ(f.r().inkGroupYOffset[5], 0);
     }},
    {"ink-group Y offsets", false,
     [](RecordTest& t) { t.sources.inkGroupYOffsetMM = std::vector<double>(600, 2.54); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().inkGroupYOffset[511], 60);
         EXPECT_EQ(f.r().headInkSacColor[2][0], 0);
     }},
    {"ink sac colours", false, [](RecordTest& t) { t.mode["headInkSacColor"] = Rows(Block(300, 40, 9)); },
     [](const Filled& f) {
         // 300 rows of 40 meet a field of 256 by 32, and each direction needs its own clip. The
         // rows of an array lie back to back, so an unclipped column 32 would land in column 0 of
         // the next row.
         EXPECT_EQ(f.r().headInkSacColor[255][31], 9);
         EXPECT_EQ(f.r().headColorInkGroupOrder[0][5], 0);
     }},
    {"head colour start rows", false, [](RecordTest& t) { t.mode["headColorStartY"] = Rows(Block(300, 40, 11)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().headColorStartY[255][31], 11);
         EXPECT_EQ(f.r().headColorStartYInInkGroup[0][5], 0);
     }},
    {"start rows in the ink group", false,
     [](RecordTest& t) { t.mode["headColorStartYInInkGroup"] = Rows(Block(300, 40, 12)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().headColorStartYInInkGroup[255][31], 12);
         EXPECT_EQ(f.r().headColorEffectYCoverRange[0][5], 0);
     }},
    {"effective cover ranges", false,
     [](RecordTest& t) { t.mode["headColorEffectYCoverRange"] = Rows(Block(300, 40, 1280)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().headColorEffectYCoverRange[255][31], 1280);
         EXPECT_EQ(f.r().headXOffset[5], 0);
     }},
    {"ink-group orders", false, [](RecordTest& t) { t.mode["headColorInkGroupOrder"] = Rows(Block(300, 40, 1)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().headColorInkGroupOrder[255][31], 0 + 4); // no ink order there: 0, plus 4 on later rows
         EXPECT_EQ(f.r().headColorStartY[0][5], 0);
     }},
    {"head X offsets", false, [](RecordTest& t) { t.sources.headXOffsetMM = std::vector<double>(300, 2.54); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().headXOffset[255], 72);
         // The neighbouring field has no source values in this case and must stay 0. The offsets
         // themselves are 2.54 mm at 720 dpi, 72 dots.
         EXPECT_EQ(f.r().headChanXAlignL_to_R[0][5], 0);
     }},
    {"heads of the channel alignment", false,
     [](RecordTest& t) {
         t.mode["headCount"] = 300;
         std::vector<int> chro(2000);
         for (size_t i = 0; i < chro.size(); ++i)
             chro[i] = static_cast<int>(i % 100);
         DefineParam("align.head.chro", Bytes(chro));
     },
     [](const Filled& f) {
         // Head 255, channel 3 is entry 255 × 4 + 3 = 1023, whose value is 23. The right-to-left
         // entry lies 64 further on, at 1087, with value 87.
         EXPECT_EQ(f.r().headChanXAlignL_to_R[255][3], (255 * 4 + 3) % 100);
         EXPECT_EQ(f.r().headChanXAlignR_to_L[0][0], 64);
         EXPECT_EQ(f.r().headChanXAlignR_to_L[255][3], (64 + 255 * 4 + 3) % 100);
     }},
    {"board heads", false, [](RecordTest& t) { t.mode["boardHeads"] = List(Repeat(100, 4)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().boardHeads[63], 4);
         EXPECT_EQ(f.r().boardHeadOrder[0][5], 0);
     }},
    {"board head orders", false, [](RecordTest& t) { t.mode["boardHeadOrder"] = Rows(Block(70, 300, 2)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().boardHeadOrder[63][255], 2);
         EXPECT_EQ(f.r().formatSetting[10], 0);
     }},
    {"format settings", false, [](RecordTest& t) { t.mode["formatSetting"] = List(Repeat(200, 1)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().formatSetting[127], 1);
         // Pointer fields follow here. An overrun by the ones of the list would show up as a
         // pointer that is not null, which the code using the record could then follow.
         EXPECT_EQ(f.r().pTopSoftenTemp, nullptr);
         EXPECT_EQ(f.r().pHeadTopSoftenTemp[2], nullptr);
     }},
    {"head top soften dots", false, [](RecordTest& t) { t.mode["headTopSoftenDots"] = List(Repeat(300, 6)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().headTopSoftenDots[255], 6);
         EXPECT_EQ(f.r().headTopSoftenTempBytes[5], 0);
     }},
    {"overlap zone soften dots", false,
     [](RecordTest& t) { t.mode["headOverlapZoneSoftenDots"] = Rows(Block(300, 10, 8)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().headOverlapZoneSoftenDots[255][7], 8);
         EXPECT_EQ(f.r().headOverlapZoneSoftenTempBytes[0][5], 0);
     }},
    {"overlap zone template sizes", false,
     [](RecordTest& t) { t.mode["headOverlapZoneSoftenTempBytes"] = Rows(Block(300, 10, 8)); },
     [](const Filled& f) {
         EXPECT_EQ(f.r().headOverlapZoneSoftenTempBytes[255][7], 8);
         EXPECT_EQ(f.r().stripLSpacingMM, 0.0);
     }},
    {"broken pins", false,
     [](RecordTest& t) {
         QJsonObject pins;
         // All 12,000 entries stand in row 0, so they belong to one head and one colour: the limit
         // is on the total number of pins, not on the pins of a row.
         pins["ColorsLines"] = Rows({Repeat(12000, 3)});
         t.para["BrokenPins"] = pins;
     },
     [](const Filled& f) {
         // The count has to be clipped together with the arrays. Left at 12,000 it would send a
         // reader past the last stored pin.
         EXPECT_EQ(f.r().brokenPins, 10000u);
         EXPECT_EQ(f.r().brokenPinLine[9999], 2);
         EXPECT_EQ(f.r().imageJob, 1);
         EXPECT_EQ(f.r().openUVFunction, 0);
     }},
    {"closed ink slots", false, [](RecordTest&) { DefineParam("adv.ink.orders", Bytes(Repeat(1000, 14))); },
     [](const Filled& f) {
         // 1000 slots would reach 250 heads of four, but closing stops with ink group 511, and 512
         // / 4 = 128 rows. Row 128 is the first that keeps its 0.
         EXPECT_EQ(f.r().headColorInkGroupOrder[127][3], -1);
         EXPECT_EQ(f.r().headColorInkGroupOrder[128][0], 0);
     }},
    {"pass layers: more ink groups and layers than the record holds", false,
     [](RecordTest& t) {
         t.header.Colors = 8;
         t.mode["inkGroupPrnColor"] = List(Repeat(1100, 4)); // white
         DefineParam("print.config", 15);
         // One billion passes against a field of 256 layers. White must then be marked in every
         // layer kept, from 0 to 255.
         DefineParam("print.white.ink.count", 1e9);
     },
     [](const Filled& f) {
         EXPECT_EQ(f.r().passLayerNumber, 256u);
         // The layer field has room for 1024 groups, twice what inkGroupPrnColor holds, so group
         // 1023 is checked here although the record has no plane stored for it.
         EXPECT_EQ(f.r().openInkGroupPassLayer[1023][0], 1);
         EXPECT_EQ(f.r().openInkGroupPassLayer[1023][255], 1);
         // The reserved bytes at the record's end must stay 0, which a layer or group loop running
         // too far would disturb.
         for (uint8_t b : f.r().tailReserved)
             ASSERT_EQ(b, 0);
     }},
};

// Goes through the same loop as the ordinary settings, with a fresh SetUp for each list; otherwise
// one oversized list would still be there in the next case and disturb the neighbouring field it
// expects to be 0.
TEST_F(Derivation, OversizedListsAreClippedToTheRecord)
{
    for (const DerivationCase& c : kOversizedCases) {
        SetUp();
        Run(c);
        if (HasFatalFailure())
            return;
    }
}

TEST(RecordHelpers, ChannelMapsAndDivision)
{
    // The map functions are held as plain function pointers, so one list can test several of them.
    // Each map also gets a code it does not translate (3, 8 and 9), which must come back
    // unchanged.
    struct Map {
        int (*map)(int);
        int in;
        int out;
    };
    const Map maps[] = {
        {EkPrintPro::MapInkChannel89, 8, 4},        {EkPrintPro::MapInkChannel89, 9, 5},
        {EkPrintPro::MapInkChannel89, 3, 3},        {EkPrintPro::MapInkChannel9To8, 9, 8},
        {EkPrintPro::MapInkChannel9To8, 8, 8},      {EkPrintPro::MapInkChannelConfig12, 10, 4},
        {EkPrintPro::MapInkChannelConfig12, 11, 7}, {EkPrintPro::MapInkChannelConfig12, 12, 6},
        {EkPrintPro::MapInkChannelConfig12, 13, 5}, {EkPrintPro::MapInkChannelConfig12, 9, 9},
    };
    for (const Map& m : maps)
        EXPECT_EQ(m.map(m.in), m.out) << m.in;
    // The division is done in floating point: 150 / 100 keeps its half, and -25 / 100 gives -0.25
    // where whole numbers would give 0.
    EXPECT_EQ(EkPrintPro::DivideToDoubles({150, -25, 0}, 100), (std::vector<double>{1.5, -0.25, 0.0}));
}

// A head carries one column of swath data a pass column: its colour rows of
// the record's cover range of nozzles at the pass's bits, packed one after
// another, must fit the column of the board's head type (the console's
// column table: 0 holds 360 bytes, 2 holds 800, 13 420, 18 708; the types it
// leaves out hold the formatter's natural column: 15 and 10000 800, 21 1,660,
// 19 708, 17 2; 1 and 16 have none). The shipped modes' heads, four rows of
// 800 nozzles at 2 bits, need 800.
TEST(RecordCheck, TheHeadTypesColumnMustHoldTheModesHeadData)
{
    const char* const kTooSmall = "打印模式 %1 每个喷头每列需要 %2 字节数据，板卡的喷头类型 %3 每列只能装 %4 字节，无法打印";
    const char* const kNoColumn = "打印模式 %1 每个喷头每列需要 %2 字节数据，板卡的喷头类型 %3 没有已知的每列字节数，无法打印";
    struct Case {
        int headType, colors, nozzles, passBits;
        // Rows × nozzles × bits, divided by 8 and rounded up: 4 × 801 × 2 / 8 = 801, and 3 × 3 × 2
        // = 18 bits take 3 bytes.
        int64_t needed;
        // Besides the two markers, a positive number is the size of the column that is too small,
        // and it must appear in the message and in the log.
        int carried; // -1: prints; 0: the type has no column size
    };
    const Case cases[] = {
        {0, 4, 24, 2, 24, -1},
        {2, 4, 800, 2, 800, -1},    // the shipped modes on their heads
        {18, 3, 800, 2, 600, -1},
        {0, 4, 800, 2, 800, 360},   // the shipped modes on head type 0
        {2, 4, 801, 2, 801, 800},   // one nozzle more than the type has
        {2, 4, 1024, 2, 1024, 800}, // four rows of 1,024 nozzles
        {0, 4, 1024, 1, 512, 360},  // one bit a nozzle halves the need
        {13, 4, 800, 2, 800, 420},
        {1, 4, 24, 2, 24, 0},
        {1, 3, 3, 2, 3, 0},         // 18 bits take three bytes
        {16, 4, 24, 2, 24, 0},      // a number the formatter lists but has no head for
        {15, 4, 800, 2, 800, -1},   // the shipped modes on the formatter's heads
        {10000, 4, 800, 2, 800, -1},
        {21, 4, 800, 2, 800, -1},
        {15, 4, 801, 2, 801, 800},
        {19, 4, 800, 2, 800, 708},
        {17, 1, 8, 2, 2, -1},       // eight nozzles of one row fill its two bytes
        {17, 4, 800, 2, 800, 2},
    };
    // Kept on the heap because the record is large: its layer field alone has 1024 × 256 entries.
    auto record = std::make_unique<BandweaveInputParams>();
    for (const Case& c : cases) {
        SCOPED_TRACE("head type " + std::to_string(c.headType) + ", " + std::to_string(c.colors) + " rows of " +
                     std::to_string(c.nozzles) + " at " + std::to_string(c.passBits) + " bits");
        // Clears what the row before left. It also sets every ink-group order to 0, a valid group
        // among the eight declared below, so the check on colour rows cannot refuse the record and
        // hide the verdict on the head type.
        std::memset(record.get(), 0, sizeof(BandweaveInputParams));
        record->headType = c.headType;
        record->headsSum = 2;
        record->headColors = c.colors;
        record->inkGroupYCoverRange = c.nozzles;
        record->passBits = c.passBits;
        record->inkGroupsSum = 8;
        EXPECT_EQ(HeadColumnBytesNeeded(*record), c.needed);
        testsupport::MessageCapture log;
        plat::UserMessage message;
        const bool printable = CheckRecordPrintable(*record, {}, "json\\printmode\\360\\cmyk_all.json", true, &message);
        // A need equal to the column size still prints, as 800 on type 2 and 2 on type 17 do; one
        // byte more, 801, is refused.
        EXPECT_EQ(printable, c.carried < 0);
        // The two refusals have different texts: a known column that is too small names its size,
        // an unknown one cannot. A record that prints must leave the message empty, so that a
        // caller can rely on it.
        if (c.carried > 0) {
            EXPECT_EQ(message.text, QString(kTooSmall)
                                        .arg("json\\printmode\\360\\cmyk_all.json")
                                        .arg(c.needed)
                                        .arg(c.headType)
                                        .arg(c.carried)
                                        .toStdString());
            EXPECT_TRUE(log.Has(QtCriticalMsg, "print mode json\\printmode\\360\\cmyk_all.json needs " +
                                                   std::to_string(c.needed) + " bytes a head column; head type " +
                                                   std::to_string(c.headType) + " carries " +
                                                   std::to_string(c.carried) + ": the job cannot print"));
        } else if (c.carried == 0) {
            EXPECT_EQ(message.text, QString(kNoColumn)
                                        .arg("json\\printmode\\360\\cmyk_all.json")
                                        .arg(c.needed)
                                        .arg(c.headType)
                                        .toStdString());
        } else {
            EXPECT_TRUE(message.empty());
        }
        if (c.carried >= 0)
            EXPECT_EQ(message.title, "提醒");
        // Without boards nothing is sent: the head type is not judged.
        EXPECT_TRUE(CheckRecordPrintable(*record, {}, "m", false, nullptr));
    }
}

// The ink group of every colour row the library reads (headsSum heads of
// headColors rows) is one of the mode's or -1; rows past those are not read
// and not judged.
TEST(RecordCheck, OnlyTheColourRowsTheLibraryReadsAreJudged)
{
    auto record = std::make_unique<BandweaveInputParams>();
    std::memset(record.get(), 0, sizeof(BandweaveInputParams));
    // Two heads of four rows make rows [0][0] to [1][3] the ones that are read. The rest of the
    // array is deliberately given bad values below.
    record->headsSum = 2;
    record->headColors = 4;
    record->inkGroupsSum = 8;
    record->headColorInkGroupOrder[1][3] = -1;
    record->headColorInkGroupOrder[1][4] = 99; // colour row 4 of a four-colour head
    record->headColorInkGroupOrder[2][0] = 99; // a third head of a two-head mode
    EXPECT_TRUE(CheckRecordPrintable(*record, {}, "m", false, nullptr));
    // The first number past the groups 0 to 7, now inside the rows that are read. The same record
    // passed one line earlier, so this entry alone causes the refusal, and the message must name
    // its position [1][2].
    record->headColorInkGroupOrder[1][2] = 8;
    plat::UserMessage message;
    EXPECT_FALSE(CheckRecordPrintable(*record, {{0, 1, 2, 3}, {4, 5, 8, 7}}, "m", false, &message));
    EXPECT_EQ(message.text, "打印模式的 headColorInkGroupOrder[1][2] 为 8，不是它的 8 个墨组之一，无法打印");
}

// A job is refused only where the heads left to it put no ink down: a file
// without lines, and a pattern (which carries the planes its heads print),
// are not judged on the file's planes. The record: one board of two
// four-colour heads, head 1's colours reading planes 4 and 5.
TEST_F(RecordTest, HeadsThatPutNoInkDownAreRefused)
{
    auto record = std::make_unique<BandweaveInputParams>();
    std::memset(record.get(), 0, sizeof(BandweaveInputParams));
    record->boardsSum = 1;
    record->boardHeads[0] = 2;
    record->headsSum = 2;
    record->headColors = 4;
    record->inkGroupsSum = 8;
    record->prnColors = 4;
    record->imageJob = 1;
    // The file has four planes, 0 to 3. Groups 4 to 7 belong to the second head and read planes 4
    // and 5, which the file lacks: that head alone would put no ink down.
    const int planes[8] = {0, 1, 2, 3, 4, 4, 5, 5};
    for (int g = 0; g < 8; ++g) {
        // Group 6, for example, goes to head 1, colour 2 and reads plane 5.
        record->headColorInkGroupOrder[g / 4][g % 4] = g;
        record->inkGroupPrnColor[g] = planes[g];
    }
    const std::string none = "没有选择喷头：打印模式 m 的喷头都被排除了，打印不会出墨，无法打印";
    const std::string noPlane = "打印模式 m 所选的喷头不打印文件的任何颜色平面（文件有 4 个），打印不会出墨，无法打印";
    const struct {
        const char* what;
        int headSel;
        // What the board is told for its two heads: the head's number, or -1 for one left out. The
        // selection and these slots are set independently, so each reason for a refusal can be
        // tested alone.
        int64_t slot0, slot1;
        int64_t lines;
        bool image;
        const char* refusal; // null: printed
    } cases[] = {
        {"both heads", 0, 0, 1, 12, true, nullptr},
        {"head 1 left out", 2, -1, 1, 12, true, noPlane.c_str()},
        {"head 2 left out", 1, 0, -1, 12, true, nullptr},
        {"both left out", 0, -1, -1, 12, true, none.c_str()},
        {"both left out, a file without lines", 0, -1, -1, 0, true, nullptr},
        {"head 2 alone in a pattern", 0, -1, 1, 12, false, nullptr},
        {"both left out in a pattern", 0, -1, -1, 12, false, none.c_str()},
        {"a choice of head 3", 4, 0, 1, 12, true, "选择喷头选了喷头3，打印模式 m 只有 2 个喷头，无法打印"},
        {"a choice of head 3 and 1", 5, 0, 1, 12, true, "选择喷头选了喷头3，打印模式 m 只有 2 个喷头，无法打印"},
        {"a pattern's choice of head 3 is the pattern's", 4, 0, 1, 12, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The check gets the record but no selection; it reads that from the parameters, so it
        // must be set before each call. The value is a mask: 4 is the third head, 5 the first and
        // third. Either is refused on a mode of two heads, even with both slots filled.
        DefineParam("print.head.sel", c.headSel);
        record->boardHeadOrder[0][0] = c.slot0;
        record->boardHeadOrder[0][1] = c.slot1;
        record->imageJob = c.image ? 1 : 0;
        // Fresh for every case, because the text is compared with an empty one when the job
        // prints.
        plat::UserMessage message;
        EXPECT_EQ(CheckHeadsPrint(*record, c.lines, "m", &message), c.refusal == nullptr);
        EXPECT_EQ(message.text, c.refusal == nullptr ? std::string() : std::string(c.refusal));
        if (c.refusal != nullptr)
            EXPECT_EQ(message.title, "提醒");
    }
    // A mode of no board prints without boards: nothing is sent to judge.
    record->boardsSum = 0;
    // Takes back the choice the last case left behind; its third head does not exist in this mode,
    // so the result below then depends on the missing board alone.
    DefineParam("print.head.sel", 0);
    EXPECT_TRUE(CheckHeadsPrint(*record, 12, "m", nullptr));
}

} // namespace
} // namespace recordtest
