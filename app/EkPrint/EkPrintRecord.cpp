// Filling the pass/format input record: how each field comes from the print
// mode, the parameters, the print-parameter document, the job header and the
// class-wide state of the print engine.
//
// The rules run in a fixed order on a record that starts all zero, and a
// later rule may overwrite what an earlier one wrote. The print mode and the
// parameters are edited by hand on the machine, so every list is read as it
// comes: copies stop at the end of the source and at the end of the record's
// array, a missing element reads 0, and a value that would make a rule
// divide by zero refuses the job with a log line.
#include "EkPrintPro.h"

#include "EkBandweaveParams.h"
#include "EkConfigRows.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPrintMod.h"
#include "EkPrintRecord.h"
#include "EkSoftTemplate.h"
#include "EkSwathThread.h"
#include "EkInkTable.h"
#include "EkJobRefusal.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

using Table = std::vector<std::vector<int>>;

// The refusal of the job, in the operator's words; the log line beside it
// keeps the values as the rule met them.
void Refuse(const QString& reason)
{
    // Refuse only reports the refusal. The rule that calls it must still return false itself, or
    // FillInputRecord would go on filling the record of a job already refused.
    EkPrintPro::RefuseJob(JobRefusalReason(reason));
}

// Bytes for one dot row of an overlap template. FillOverlapTemplates sizes its buffers with it and
// hands the same number to MakeSoftenTemplatePair, so the two must agree: an overlap of 20 dots
// takes 20 * 80 = 1600 bytes.
constexpr int kSoftenBytesPerRow = 80;
// The ink table's codes of white and varnish.
constexpr uint8_t kWhiteInk = 8;
constexpr uint8_t kVarnishInk = 9;
constexpr int kPatternKindHeadSelect = 1001;
constexpr int kPatternKindOverlapCover = 4003;

// Element i of a list, 0 past either end.
template <typename T>
T At(const std::vector<T>& values, long long i)
{
    // The index is a signed 64-bit value so that a computed index below zero reads as missing
    // instead of wrapping to a huge unsigned one.
    return i >= 0 && i < static_cast<long long>(values.size()) ? values[static_cast<size_t>(i)] : T{};
}

// A missing row reads like a missing column: 0. Callers can look up a head and colour in a
// hand-edited table without testing its shape first.
int AtRow(const Table& table, long long row, long long column)
{
    return row >= 0 && row < static_cast<long long>(table.size()) ? At(table[static_cast<size_t>(row)], column) : 0;
}

// Copies as many values as both sides hold. Elements past the source's end are not cleared: they
// keep what an earlier rule wrote, or the zero the record started with. N comes from the array
// itself, so the bound follows the record's declaration.
template <size_t N>
void CopyList(int64_t (&field)[N], const std::vector<int>& values)
{
    const size_t n = std::min(values.size(), N);
    for (size_t i = 0; i < n; ++i)
        field[i] = values[i];
}

// Rows may differ in length, as each row is cut or left short on its own by CopyList. Rows the
// source lacks stay as they were.
template <size_t R, size_t C>
void CopyTable(int64_t (&field)[R][C], const Table& rows)
{
    const size_t n = std::min(rows.size(), R);
    for (size_t i = 0; i < n; ++i)
        CopyList(field[i], rows[i]);
}

// Writes outside the array are dropped without a word. The ink group indexes given here are
// computed from head and colour (4 * j + k, say) and can pass the end of the record's list when a
// mode has many heads.
template <size_t N>
void SetIfInside(int64_t (&field)[N], long long i, int64_t value)
{
    if (i >= 0 && i < static_cast<long long>(N))
        field[i] = value;
}

template <size_t N>
int64_t GetIfInside(const int64_t (&field)[N], long long i)
{
    return i >= 0 && i < static_cast<long long>(N) ? field[i] : 0;
}

// trunc(x + 0.5), the rounding the library's offsets are given in.
int64_t Round(double x)
{
    // The cast cuts toward zero after the half is added, so negative values do not mirror positive
    // ones: 2.6 becomes 3, while -2.6 becomes -2.
    return static_cast<int64_t>(x + 0.5);
}

// Reads each byte as a signed number, so 0xFF becomes -1 and 200 becomes -56. The horizontal
// alignment values and the ink orders pass through here before the rules use them as ints.
std::vector<int> SignedBytes(const std::vector<uint8_t>& bytes)
{
    std::vector<int> values;
    values.reserve(bytes.size());
    for (uint8_t b : bytes)
        values.push_back(static_cast<int8_t>(b));
    return values;
}

// The parameter lists come as 16-bit values; At and the arithmetic of the rules work on int lists.
std::vector<int> Widen(const std::vector<int16_t>& values)
{
    return std::vector<int>(values.begin(), values.end());
}

// Head type 20 is a variant of 18 and is treated as it.
bool IsSameHeadType(int headType, int wanted)
{
    // Only the machine's type is folded, not the wanted one. Ask for 18 to match both 18 and 20;
    // asking for 20 matches nothing.
    const int type = headType == 20 ? 18 : headType;
    return type == wanted;
}

bool IsOneOf(int value, std::initializer_list<int> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

// Everything the rules share, read once.
struct Inputs {
    // Borrowed from s_currentJob, not owned. FillInputRecord refuses a null header before the
    // first rule runs, so the rules read it without a test.
    const EkMTPrintJobProperty* header = nullptr;
    bool pattern = false;
    int patternKind = 0;
    int passX = 0;
    int passY = 0;
    int headColors = 0;
    int headType = 0;
    // 1 means overlapping heads to most rules here; FillHeadSelection treats every value but 0
    // that way.
    int overlay = 0;
    int printConfig = 0;
    int boardHeadCount = 0;    // "curr.board.head.count"
    std::string overrideConfig; // "tmp.override.print.config"
    // Entry n is the overlap in dots of head n with head n + 1. It is filled for image jobs only
    // and stays zero for a pattern, so code that needs a pattern's overlap must take it from
    // elsewhere, as FillDirections does.
    std::array<int, kBandweaveMaxHeads> headCoverDots{};
    // In millimetres, one per ink group, in the order head by head: group i belongs to head i /
    // headColors.
    std::vector<double> yOffsets;
    std::vector<int> inkOrders;
    // Share of the cover range that prints. Below 1 it makes FillInputRecord run FillRoundBottle
    // for an image job whose heads do not overlap.
    double ratio = 1.0;
};

// Rule: with an 8-colour header on configurations 7, 11 and 13, the
// white ink groups alternate between the two white planes and the gloss
// groups are shared out over the two gloss planes.
void SplitEightColourGroups(BandweaveInputParams& r, const Inputs& in, size_t groups)
{
    // Runs at the end of FillInkOrders, when ink codes 8 and 9 have already become planes 4 and 5
    // through MapInkChannel89. Run earlier, it would not find the groups that those codes turn
    // into.
    if (in.header->Colors != 8 || !IsOneOf(in.printConfig, {7, 11, 13}))
        return;
    int whites = 0;
    int glosses = 0;
    const size_t n = std::min<size_t>(groups, kBandweaveMaxInkGroups);
    for (size_t g = 0; g < n; ++g) {
        int64_t& channel = r.inkGroupPrnColor[g];
        if (channel == 4) {
            // The first white group keeps plane 4, the second goes to 5, the third keeps 4 again.
            // The else below keeps a white group just moved to 5 from being counted as gloss.
            if (++whites % 2 == 0)
                channel = 5;
        } else if (channel == 5) {
            ++glosses;
            // The count runs in cycles of twelve: gloss groups 1 to 4 go to plane 6, 5 to 11 to
            // plane 7, 12 to 16 to plane 6 again, since 12 % 12 is 0.
            channel = glosses % 12 > 4 ? 7 : 6;
        }
    }
}

// Sets the strip's widths and spacings and the plane map. The total is taken last, once the parts
// switched off or dropped for a pattern are zero, because it is shared outside the record through
// s_colorStripTotalMM.
void FillColourStrip(BandweaveInputParams& r, const Inputs& in)
{
    EkParaSetter* para = EkParaSetter::GetInstance();
    // The print-parameter document switches a strip part off with -1.
    auto part = [](double documentValue, const char* uid) {
        // The document's value is used as a switch alone. Unless it is exactly -1, the width comes
        // from the parameter, whatever other number the document holds.
        return documentValue == -1.0 ? 0.0 : GetParamAsDouble(uid);
    };
    r.stripLWidthMM = part(para->GetStripLWidthMM(), "print.strip.lwidth");
    r.stripRWidthMM = part(para->GetStripRWidthMM(), "print.strip.rwidth");
    r.stripLSpacingMM = part(para->GetStripLSpacingMM(), "print.strip.lspace");
    r.stripRSpacingMM = part(para->GetStripRSpacingMM(), "print.strip.rspace");
    // IsSameHeadType folds 20 into 18, so patterns on head type 20 lose the strip as well.
    if (in.pattern
        && (IsSameHeadType(in.headType, 11) || IsSameHeadType(in.headType, 13) || IsSameHeadType(in.headType, 18))) {
        r.stripLWidthMM = r.stripRWidthMM = r.stripLSpacingMM = r.stripRSpacingMM = 0.0;
    }
    // The sum is cut to whole millimetres: parts of 2.5, 2.5, 1.2 and 1.2 give 7, not 7.4.
    EkPrintPro::s_colorStripTotalMM =
        static_cast<int>(r.stripLWidthMM + r.stripRWidthMM + r.stripLSpacingMM + r.stripRSpacingMM);

    r.colorStripPercent = GetParamAsInt64("color.strip.percent");
    r.printColors = GetTempParamInt("tmp.print.colors");
    // FillInputRecord has already refused a count above the maximum. The clamp also turns a
    // negative count into 0, which leaves the map empty instead of looping over a wrong range.
    const int64_t mapped = std::clamp<int64_t>(r.printColors, 0, kBandweaveMaxPrintColors);
    for (int64_t i = 0; i < mapped; ++i)
        r.printColorMap[i] = i;
    r.stripMarker = 1;
}

// An image group's offset is the mode's millimetres plus the vertical spacing of its head, turned
// into file lines. Patterns and overlapping heads get 0. FillRoundBottle may write over the result
// later.
void FillInkGroupYOffsets(BandweaveInputParams& r, const Inputs& in)
{
    std::vector<int> vertSpace = Widen(GetParamInt16Array("align.vert.space"));
    if (ActingWhiteOrder() == 1) {
        // With this white order only the spacing of the first two heads counts; the rest is
        // dropped before any offset is built from it.
        for (size_t i = 2; i < vertSpace.size(); ++i)
            vertSpace[i] = 0;
    }
    // Other head types still have their spacing logged below, but it is not added to the offset.
    const bool vertSpaceCounts = IsOneOf(in.headType, {13, 18, 20});
    const size_t n = std::min<size_t>(in.yOffsets.size(), kBandweaveMaxInkGroups);
    for (size_t i = 0; i < n; ++i) {
        // With 4 colours a head, group 5 belongs to head 1. The division relies on FillInputRecord
        // having refused a headColors of 0 or less whenever there are offsets to loop over.
        const int head = static_cast<int>(i) / in.headColors;
        const int v = At(vertSpace, head);
        int64_t offset = 0;
        if (!in.pattern) {
            double mm = in.yOffsets[i];
            // The spacing counts pass dots, so it is turned into millimetres first: 3 dots at 300
            // passYDPI are 0.254 mm. In a 600 dpi file that becomes 600 * 0.254 / 25.4 = 6 lines.
            if (vertSpaceCounts && v != 0)
                mm += v * 25.4 / in.passY;
            offset = in.overlay == 1 ? 0 : static_cast<int64_t>(in.header->YDPI * mm / 25.4 + 0.5);
        }
        r.inkGroupYOffset[i] = offset;
        qDebug("inkGroupYOffset[%d] = %d   inkGroup = %d  HeadVertspace(%d) = %d", static_cast<int>(i),
               static_cast<int>(offset), static_cast<int>(i), head, v);
    }
}

// Decides for each head colour which ink group it prints and, in some cases, which file plane that
// group reads. The branches are tried from top to bottom and the first match wins, so their order
// is part of the rule. It must run after the mode's inkGroupPrnColor has been copied, as it
// changes single entries of that list.
void FillInkOrders(BandweaveInputParams& r, const Inputs& in, EkPrintMod* mod)
{
    const Table modeOrder = mod->GetHeadColorInkGroupOrder();
    const int headSelect = GetParamInt("print.head.sel");
    const size_t rows = std::min<size_t>(modeOrder.size(), kBandweaveMaxHeads);
    for (size_t j = 0; j < rows; ++j) {
        const size_t columns = std::min<size_t>(modeOrder[j].size(), kBandweaveMaxColorsPerHead);
        for (size_t k = 0; k < columns; ++k) {
            int64_t& order = r.headColorInkGroupOrder[j][k];
            // The position counts four colours a head whatever headColors says: head 1, colour 2
            // is position 6. FillClosedInkOrders splits positions the same way, so both have to
            // change together.
            const int p = static_cast<int>(4 * j + k);
            if (in.pattern) {
                order = p;
            } else if (!in.overrideConfig.empty()) {
                // Under the override each position is its own ink group and reads the plane of the
                // same number, so the machine's ink orders play no part.
                order = p;
                SetIfInside(r.inkGroupPrnColor, p, p);
            } else if (in.boardHeadCount > 2) {
                // With more than two heads on the board the groups stay the mode's. The machine's
                // ink order only chooses the plane each group reads, after the configuration's own
                // mapping of the codes.
                int channel = At(in.inkOrders, p);
                qDebug("inkOrders[%d] = %d", p, channel);
                order = modeOrder[j][k];
                if (IsOneOf(in.printConfig, {7, 11, 13, 15})) {
                    channel = EkPrintPro::MapInkChannel89(channel);
                } else if (in.printConfig == 12) {
                    if (in.header->Colors == 9)
                        channel = EkPrintPro::MapInkChannel9To8(channel);
                    channel = EkPrintPro::MapInkChannelConfig12(channel);
                }
                SetIfInside(r.inkGroupPrnColor, p, channel);
            } else if (headSelect == 1) {
                // With this choice every row gets the same first four ink orders; choice 2 below
                // uses the four after them. Neither depends on the head j.
                order = At(in.inkOrders, static_cast<long long>(k));
            } else if (headSelect == 2) {
                order = At(in.inkOrders, static_cast<long long>(k + 4));
            } else if (headSelect != 0) {
                // Another head selection keeps the order as it stands.
            } else if (in.printConfig == 1) {
                // Every row after the first uses positions 4 and up, so row 2 would repeat row 1.
                // The rule counts on two heads at most.
                const int idx = static_cast<int>(j == 0 ? k : k + 4);
                int channel = At(in.inkOrders, idx);
                // Ink code 8 is spread over two planes: colours 0 and 1 read plane 4, colours 2
                // and 3 read plane 5.
                if (channel == 8)
                    channel = 4 + (k >= 2 ? 1 : 0);
                order = idx;
                SetIfInside(r.inkGroupPrnColor, idx, channel);
            } else if (in.printConfig == 5) {
                order = p;
                SetIfInside(r.inkGroupPrnColor, p, At(in.inkOrders, p));
            } else {
                // The second head's orders count from 0 within that head, so 4 is added to reach
                // its own ink groups: an order of 1 at position 5 becomes group 5.
                order = j == 0 ? At(in.inkOrders, static_cast<long long>(k))
                               : At(in.inkOrders, static_cast<long long>(k + 4)) + 4;
            }
        }
    }
    // The group count comes from the mode's list; the record holds no count of entries in use,
    // only a fixed array.
    SplitEightColourGroups(r, in, mod->GetInkGroupPrnColor().size());
}

// Called for image jobs only. The window is widened by the outermost heads, so that its left edge
// follows the leftmost head and its right edge the rightmost one. Lengths come in millimetres and
// leave in inches.
void FillUvWindow(BandweaveInputParams& r, const Inputs& in, const std::vector<double>& headXOffsetMM)
{
    r.openUVFunction = GetParamInt("format.uv.enable") != 0 ? 1 : 0;
    r.UVMinYStepInch = GetParamDouble("format.uv.minYStep") / 25.4;
    if (r.openUVFunction) {
        const std::vector<int> hs = Widen(GetParamInt16Array("align.hori.space"));
        double lo = 0.0;
        double hi = 0.0;
        for (size_t i = 0; i < headXOffsetMM.size(); ++i) {
            // Entries 0 to 7 and 8 up are the spacings of the two print directions, as in
            // FillChannelAlign. The larger of a head's two values is used for both edges.
            const int space = std::max(At(hs, static_cast<long long>(i)), At(hs, static_cast<long long>(i + 8)));
            // Spacing dots become millimetres: 72 dots at 720 passXDPI add 2.54 mm to the head's
            // offset.
            const double adj = headXOffsetMM[i] + static_cast<double>(space) / in.passX * 25.4;
            // The first head seeds both ends. Starting from the 0.0 above would keep 0 inside the
            // range even when all heads lie to one side of it. With no heads listed, both ends
            // stay 0.
            lo = i == 0 ? adj : std::min(lo, adj);
            hi = i == 0 ? adj : std::max(hi, adj);
        }
        r.UVLeftXOffsetInch = (GetParamInt("format.uv.xOffset.left") + lo) / 25.4;
        r.UVRightXOffsetInch = (GetParamInt("format.uv.xOffset.right") + hi) / 25.4;
    } else if (r.UVMinYStepInch > 0) {
        // A minimum Y step alone still needs the library's UV handling.
        r.openUVFunction = 1;
    }
    qDebug("openUVFunction: %d, UVLeftXOffsetInch: %f, UVRightXOffsetInch: %f, UVMinYStepInch: %f",
           static_cast<int>(r.openUVFunction), r.UVLeftXOffsetInch, r.UVRightXOffsetInch, r.UVMinYStepInch);
}

// Sets how many dots of each head colour print. Image jobs lose switched-off heads and closed
// nozzles; with overlapping heads the ranges are then written anew from the mode's table, and the
// start rows and the group's range are shortened by the overlaps. FillRoundBottle and
// FillStepTable build on the results.
void FillCoverRanges(BandweaveInputParams& r, const Inputs& in, const EkRecordSources& sources, EkPrintMod* mod)
{
    EkParaSetter* para = EkParaSetter::GetInstance();
    Table closed;
    // A pattern gets no list of closed nozzles, and AtRow would read 0 for it. A job from given
    // files is looked up by its mode path, any other image job by the current settings.
    if (!in.pattern) {
        closed = sources.modeFromFiles ? para->GetPatternCloseChanNozzles(sources.modePath)
                                       : para->GetCloseChanNozzles();
    }
    const bool h1 = GetParamAsBool("print.head.h1");
    const bool h2 = GetParamAsBool("print.head.h2");
    const Table effect = mod->GetHeadColorEffectYCoverRange();
    for (size_t i = 0; i < effect.size() && i < kBandweaveMaxHeads; ++i) {
        for (size_t k = 0; k < effect[i].size() && k < kBandweaveMaxColorsPerHead; ++k) {
            int v = effect[i][k];
            if (!in.pattern) {
                // Configuration 1 can switch either of its two heads off.
                if (in.printConfig == 1 && ((h1 && i == 0) || (h2 && i == 1)))
                    v = 0;
                const int shut = AtRow(closed, static_cast<long long>(i), static_cast<long long>(k));
                // Subtracted only where the result stays at 0 or above: 300 dots with 20 shut
                // leave 280, while a head switched off just above stays at 0 instead of going to
                // -20.
                if (v >= shut)
                    v -= shut;
            }
            r.headColorEffectYCoverRange[i][k] = v;
        }
    }

    if (in.overlay != 1)
        return;
    // Overlapping heads: the dots two heads share belong to one of them only.
    const bool wholeRange =
        (in.pattern && in.patternKind != kPatternKindOverlapCover) || GetParamInt("head.overlap.soft") > 0;
    // The shared dots are taken off the upper head of each pair: a range of 300 with an overlap of
    // 20 prints 280. With soft overlap both heads keep the whole range, because the templates of
    // FillOverlapTemplates thin out the shared zone.
    for (size_t i = 0; i < effect.size() && i < kBandweaveMaxHeads; ++i) {
        for (size_t k = 0; k < effect[i].size() && k < kBandweaveMaxColorsPerHead; ++k)
            r.headColorEffectYCoverRange[i][k] =
                wholeRange ? effect[i][k] : static_cast<int64_t>(effect[i][k]) - in.headCoverDots[i];
    }
    const Table startInGroup = mod->GetHeadColorStartYInInkGroup();
    // Sum of the overlaps before head i. With overlaps of 20 and 20, head 0 keeps its start, head
    // 1 moves by 20 and head 2 by 40.
    int64_t above = 0;
    for (size_t i = 0; i < startInGroup.size() && i < kBandweaveMaxHeads; ++i) {
        for (size_t k = 0; k < startInGroup[i].size() && k < kBandweaveMaxColorsPerHead; ++k)
            r.headColorStartYInInkGroup[i][k] = startInGroup[i][k] - above;
        above += in.headCoverDots[i];
    }
    // Reads the mode's zones and not in.headCoverDots, which is zero for a pattern, so a pattern's
    // range shrinks here as well. The range must already be set in the record.
    for (const std::vector<int>& zone : mod->GetHeadCoverDots())
        r.inkGroupYCoverRange -= At(zone, 0);
}

// Round bottles print with part of the heads only: the cover range shrinks
// to its share and the second half of the ink groups is moved up to meet it.
void FillRoundBottle(BandweaveInputParams& r, const Inputs& in, EkPrintMod* mod)
{
    const Table effect = mod->GetHeadColorEffectYCoverRange();
    const Table startInGroup = mod->GetHeadColorStartYInInkGroup();
    const Table startY = mod->GetHeadColorStartY();
    // Rows 0 and 1 are indexed directly below, so a mode with fewer rows leaves here. The record
    // then keeps what the earlier rules wrote.
    if (effect.size() < 2 || startInGroup.size() < 2 || startY.size() < 2) {
        qCritical("head num error, headModEffectY.size=%d, modHeadColorStartYInInkGroup.size=%d,modHeadColorStartY.size=%d",
                  static_cast<int>(effect.size()), static_cast<int>(startInGroup.size()),
                  static_cast<int>(startY.size()));
        return;
    }
    const int cover = mod->GetInkGroupYCoverRange();
    const double ratio = in.ratio;
    // With a ratio of 0.5 and a cover range of 400, head 0 starts at dot 200 and head 1 at 0.
    for (size_t k = 0; k < startY[0].size() && k < kBandweaveMaxColorsPerHead; ++k)
        r.headColorStartY[0][k] = static_cast<int64_t>((1 - ratio) * cover);
    for (size_t k = 0; k < startY[1].size() && k < kBandweaveMaxColorsPerHead; ++k)
        r.headColorStartY[1][k] = 0;
    for (int row = 0; row < 2; ++row) {
        for (size_t k = 0; k < startInGroup[row].size() && k < kBandweaveMaxColorsPerHead; ++k)
            r.headColorStartYInInkGroup[row][k] = 0;
        // Scales what FillCoverRanges left in the record, not the mode's own numbers, so
        // switched-off heads and closed nozzles still count. It therefore has to run after that
        // rule, and once only.
        for (size_t k = 0; k < kBandweaveMaxColorsPerHead; ++k)
            r.headColorEffectYCoverRange[row][k] =
                static_cast<int64_t>(static_cast<double>(r.headColorEffectYCoverRange[row][k]) * ratio);
    }
    r.inkGroupYCoverRange = static_cast<int64_t>(ratio * cover);

    const size_t perRow = startInGroup[0].size();
    const size_t n = perRow == 0 ? 0 : in.yOffsets.size() / perRow;
    const std::vector<int> vertSpace = Widen(GetParamInt16Array("align.vert.space"));
    // The shift turns pass dots into file lines. With a ratio of 0.5, a cover of 400, no vertical
    // spacing, a 600 dpi file and 300 passYDPI it is 200 * 600 / 300 = 400 lines.
    const int32_t shift =
        static_cast<int32_t>(((1 - ratio) * cover - At(vertSpace, 1)) * in.header->YDPI / in.passY);
    for (size_t i = 0; i < n && i < kBandweaveMaxInkGroups; ++i)
        r.inkGroupYOffset[i] = 0;
    for (size_t k = 0; k < n && n + k < in.yOffsets.size(); ++k) {
        const double offset = in.header->YDPI * in.yOffsets[n + k] / 25.4 + 0.5 - shift;
        SetIfInside(r.inkGroupYOffset, static_cast<long long>(n + k), static_cast<int64_t>(offset));
    }
}

// Builds each head's horizontal correction for both print directions from the per-colour values
// and the head's spacing. How the two combine depends on the head type; types not named in the
// lambda get the per-colour values alone.
void FillChannelAlign(BandweaveInputParams& r, const Inputs& in, EkPrintMod* mod)
{
    const std::vector<int> chro = SignedBytes(GetParamByteArray("align.head.chro"));
    const std::vector<int> hs = Widen(GetParamInt16Array("align.hori.space"));
    // Limited to the heads the record has rows for, since h indexes its arrays directly.
    const int heads = std::min(mod->GetHeadCount(), kBandweaveMaxHeads);
    const int colors = std::max(in.headColors, 0);
    for (int h = 0; h < heads; ++h) {
        // Left-to-right rows start at 0, right-to-left rows at 64.
        std::vector<int> leftRow;
        std::vector<int> rightRow;
        for (int c = 0; c < colors; ++c) {
            // With 4 colours a head, head 1 colour 2 reads byte 6 for left to right and byte 70
            // for right to left. A short parameter only makes the row end early, and the record
            // keeps its zeros there.
            const long long left = static_cast<long long>(h) * colors + c;
            if (left < static_cast<long long>(chro.size()))
                leftRow.push_back(chro[static_cast<size_t>(left)]);
            if (64 + left < static_cast<long long>(chro.size()))
                rightRow.push_back(chro[static_cast<size_t>(64 + left)]);
        }
        const int leftSpace = At(hs, h);
        const int rightSpace = At(hs, h + 8);

        auto fill = [&](int64_t(&row)[kBandweaveMaxChannelsPerHead], const std::vector<int>& values, int space) {
            CopyList(row, values);
            // Type 6 adds the spacing to its first four channels, on top of the values just
            // copied.
            if (in.headType == 6) {
                for (int k = 0; k < 4; ++k)
                    row[k] += space;
            } else if (IsOneOf(in.headType, {18, 20, 13})) {
                // These types replace the copied values by a sixth of them plus the spacing. The
                // division cuts toward zero, so 13 gives 2 and -5 gives 0. Channels past the end
                // of the row read 0 and get the spacing alone.
                for (int k = 0; k < 24; ++k)
                    row[k] = At(values, k) / 6 + space;
            }
        };
        qDebug("align.hori.space [%d]: %d", h, leftSpace);
        fill(r.headChanXAlignL_to_R[h], leftRow, leftSpace);
        qDebug("align.hori.space[%d]: %d", h + 8, rightSpace);
        fill(r.headChanXAlignR_to_L[h], rightRow, rightSpace);
    }
}

// Copies the fields that need little or no rule of their own. It must run before
// FillHeadSelection, which marks boardHeadOrder, and before FillDirections, which reads headsSum.
// The only failure is a start position out of range.
bool FillCopies(BandweaveInputParams& r, const Inputs& in, const EkRecordSources& sources, EkPrintMod* mod)
{
    r.passBits = mod->GetPassBits();
    r.prnEndianMode = mod->GetPrnEndianMode();
    CopyList(r.boardHeads, mod->GetBoardHeads());
    CopyTable(r.boardHeadOrder, mod->GetBoardHeadOrder());
    r.formatDown = mod->GetFormatDown() ? 1 : 0;
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    // The offsets come from a parameter and from a RIP's job text: a
    // position no int holds is no place on the bed.
    const double zeroX = in.passX * ((GetParamAsDouble("print.edge.xOffset") + base.XOffset) / 25.4) + 0.5
                         + mod->GetZeroXOffsetRasterPos();
    // Tested before the cast, because converting a double that the integer type cannot hold is
    // undefined in C++, and so is converting a NaN. An offset of 12.7 mm at 720 passXDPI adds 360
    // dots and passes easily.
    if (!std::isfinite(zeroX) || std::fabs(zeroX) >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        qCritical("ERRO--zeroXOffsetRasterPos=%g", zeroX);
        Refuse(QCoreApplication::translate("EkPrintPro", "打印位置超出范围"));
        return false;
    }
    r.zeroXOffsetRasterPos = static_cast<int64_t>(zeroX);
    r.rasterPosAlignment = mod->GetRasterPosAlignment();
    r.reserveSlices = mod->GetReserveSlices();
    // A copy for code that no longer has the record: DoProceess drops it as soon as the library
    // has started.
    EkPrintPro::s_reserveSlices = r.reserveSlices;
    const size_t settings = std::min<size_t>(sources.formatSetting.size(), kBandweaveFormatSettings);
    for (size_t i = 0; i < settings; ++i) {
        // Only the low byte of each setting is kept: 300 would arrive as 44.
        r.formatSetting[i] = static_cast<uint8_t>(sources.formatSetting[i] & 0xff);
        qDebug("formatSetting[%d]:%d\n", static_cast<int>(i), static_cast<int>(r.formatSetting[i]));
    }
    r.softenDots = mod->GetSoftenDots();
    r.softenTempBytes = mod->GetSoftenTempBytes();
    // These are the mode's own template sizes. FillOverlapTemplates later replaces the entries of
    // each pair of heads it makes a template for.
    CopyList(r.headTopSoftenDots, mod->GetHeadTopSoftenDots());
    CopyList(r.headTopSoftenTempBytes, mod->GetHeadTopSoftenTempBytes());
    CopyList(r.headBottomSoftenDots, mod->GetHeadBottomSoftenDots());
    CopyList(r.headBottomSoftenTempBytes, mod->GetHeadBottomSoftenTempBytes());
    CopyTable(r.headOverlapZoneSoftenDots, mod->GetHeadOverlapZoneSoftenDots());
    CopyTable(r.headOverlapZoneSoftenTempBytes, mod->GetHeadOverlapZoneSoftenTempBytes());
    r.boardsSum = mod->GetBoardCount();

    const EkMTPrintJobProperty& h = *in.header;
    r.prnXDPI = h.XDPI;
    r.prnYDPI = h.YDPI;
    r.prnColors = h.Colors;
    r.prnWidth = h.Width;
    r.prnBytesPerLine = h.BytesPerLine;
    // Judged from the line length, not from a header field: 1 means at least two bits a pixel. A
    // width of 1000 gives 1 from 250 bytes a line up, and 0 for a one-bit line of 125 bytes.
    r.prnBits = h.BytesPerLine >= h.Width / 4 ? 1 : 0;
    r.headColors = in.headColors;
    r.headsSum = mod->GetHeadCount();
    r.passXDPI = in.passX;
    r.headType = in.headType;
    return true;
}

// Marks the heads "print.head.sel" leaves out; an image job also gives the
// selected heads' ink groups consecutive passes and the rest pass 99.
// Print start names the chosen heads to the board, so an image job's data
// must leave every other head blank whatever the mode: overlapping heads
// too (their cover range already follows the choice), and modes of two or
// three heads. A mode of one head is the chosen head itself (the
// configuration picked it for the choice), and is left whole, for patterns
// too: marking it out would print nothing.
void FillHeadSelection(BandweaveInputParams& r, const Inputs& in, EkPrintMod* mod)
{
    // Bit i stands for head i, so a choice of 5 prints heads 0 and 2.
    const unsigned mask = static_cast<unsigned>(GetParamInt("print.head.sel"));
    const Table order = mod->GetBoardHeadOrder();
    const size_t rowLength = order.empty() ? 0 : order[0].size();
    // The limit of 32 matters beyond the array: shifting a 32-bit mask by 32 or more is undefined.
    const int heads = static_cast<int>(std::min<size_t>({rowLength, 32, kBandweaveMaxHeadsPerBoard}));
    auto selected = [&](int i) { return ((mask >> i) & 1u) != 0; };
    // A choice of 0 or less means that nothing was chosen, and all heads print. Without this test
    // every head would be marked out.
    if (rowLength < 2 || static_cast<int>(mask) <= 0)
        return;

    if (in.pattern) {
        if (IsOneOf(in.patternKind, {kPatternKindHeadSelect, 5001, 5002})) {
            for (int i = 0; i < heads; ++i) {
                // -1 means no head at this place on the board; CheckHeadsPrint skips such entries
                // when it looks for a head that still prints.
                if (!selected(i))
                    r.boardHeadOrder[0][i] = -1;
            }
        }
        return;
    }
    // The choice is read on the first board's heads: a mode of several
    // boards is marked only where that board carries four heads or more.
    if (rowLength < 4 && mod->GetBoardCount() > 1)
        return;
    for (int i = 0; i < heads; ++i) {
        if (!selected(i))
            r.boardHeadOrder[0][i] = -1;
    }
    // Overlapping heads print one window together: their passes stay the
    // mode's.
    if (in.overlay != 0)
        return;
    // Counts the chosen heads met so far, which is the pass of the next one. With choice 5, four
    // heads and 4 colours, groups 0 to 3 get pass 0, groups 8 to 11 pass 1, the others 99, and
    // passDivideTimes ends at 2. This writes over the pass order and count taken from the mode
    // earlier.
    int before = 0;
    for (int i = 0; i < heads; ++i) {
        for (int c = 0; c < in.headColors; ++c)
            SetIfInside(r.inkGroupPassOrder, static_cast<long long>(i) * in.headColors + c, selected(i) ? before : 99);
        if (selected(i))
            ++before;
    }
    r.passDivideTimes = before;
}

// Sets the two-way alignment, whether the job prints both ways and in which direction it starts.
// The checks of speed and direction apply to patterns too, though a pattern's kind then decides
// most of the outcome. FillStepTable reads bidiPrint and startDir, so this comes first.
bool FillDirections(BandweaveInputParams& r, const Inputs& in)
{
    const std::vector<int16_t> stepDir = GetParamInt16Array("align.step.dir");
    const int speed = GetParamInt("print.speed");
    // The speed is the index into the alignment list, so a list of three values serves speeds 0, 1
    // and 2. A speed without a value refuses the job instead of printing with an alignment of 0.
    if (speed < 0 || speed >= static_cast<int>(stepDir.size())) {
        qCritical("ERRO bidiValues=%d %d", static_cast<int>(stepDir.size()), speed);
        Refuse(QCoreApplication::translate("EkPrintPro", "打印速度档位 %1 没有双向对齐值（align.step.dir 只有 %2 个值）").arg(speed).arg(stepDir.size()));
        return false;
    }
    r.bidiXAlign = stepDir[static_cast<size_t>(speed)];

    const int printDir = GetParamInt("print.dir");
    if (printDir == -1) {
        qCritical("ERRO--1-print.dir=%d", printDir);
        Refuse(QCoreApplication::translate("EkPrintPro", "打印方向 %1 无效").arg(printDir));
        return false;
    }
    // 0 and 2 both print one way and differ in startDir below, where only 2 starts with 1. Both
    // ways is 1.
    if (printDir == 0 || printDir == 2) {
        r.bidiPrint = 0;
    } else if (printDir == 1) {
        r.bidiPrint = 1;
    } else {
        qCritical("ERRO--print.dir=%d", printDir);
        Refuse(QCoreApplication::translate("EkPrintPro", "打印方向 %1 无效").arg(printDir));
        return false;
    }
    if (in.pattern) {
        // For a pattern the operator's direction gives way to the pattern's kind: only these two
        // kinds print both ways.
        r.bidiPrint = IsOneOf(in.patternKind, {3003, 5001}) ? 1 : 0;
        qDebug("bidiPrint:%d\n", static_cast<int>(r.bidiPrint));
    }
    r.startDir = printDir == 2 ? 1 : 0;

    // These kinds test one direction each, so they fix the start direction whatever print.dir
    // says. Other kinds keep the value set above.
    if (in.pattern || !in.overrideConfig.empty()) {
        if (in.patternKind == 3001 || in.patternKind == 3004)
            r.startDir = 0;
        else if (in.patternKind == 3002 || in.patternKind == 3005)
            r.startDir = 1;
        if ((in.patternKind == 3001 || in.patternKind == 3002) && in.headType == 11) {
            // The pattern's feeds were laid out for heads that do not
            // overlap; take each pair's overlap off its feed.
            std::vector<uint32_t>& steps = EkPrintPro::PatternStepDots();
            const int m = static_cast<int>(r.headsSum / 2);
            for (int k = 0; k < m; ++k) {
                // Feeds are stored in the reverse order of the pairs: with four heads, pair 0
                // changes steps[1] and pair 1 steps[0]. The larger overlap of a pair's two heads
                // is taken off. The list belongs to the print engine and is changed in place, not
                // copied.
                const size_t idx = static_cast<size_t>(m - 1 - k);
                const int a = 2 * k < EkPrintPro::kHeadCoverDotsCount ? EkPrintPro::s_headCoverDots[2 * k] : 0;
                const int b = 2 * k + 1 < EkPrintPro::kHeadCoverDotsCount ? EkPrintPro::s_headCoverDots[2 * k + 1] : 0;
                if (idx < steps.size())
                    steps[idx] -= static_cast<uint32_t>(std::max(a, b));
            }
        }
    }
    return true;
}

// Lays out a cycle of small feeds with a large one at every yr-th pass, where yr is the number of
// file lines to one pass line. Needs the final cover range and the directions in the record. Fails
// only when the file's Y resolution is below the mode's.
bool FillStepTable(BandweaveInputParams& r, const Inputs& in,
                   std::vector<std::unique_ptr<BandweaveStepTable>>& tables)
{
    EkParaSetter* para = EkParaSetter::GetInstance();
    static const int kReserve[] = {256, 128, 64};
    const int level = GetParamInt("print.soft.level");
    // The dots held back from the large step: 256, 128 or 64 for levels 0 to 2, and none for any
    // other level.
    const int reserve = level >= 0 && level <= 2 ? kReserve[level] : 0;
    // Integer division: a 600 dpi file at 300 passYDPI gives 2. A file below the pass resolution
    // gives 0, which is refused here because the loop further down takes k + 1 modulo yr.
    const uint32_t yr = in.header->YDPI / static_cast<uint32_t>(in.passY);
    if (yr == 0) {
        qCritical("ERRO--prnYDPI=%d passYDPI=%d", static_cast<int>(in.header->YDPI), in.passY);
        Refuse(QCoreApplication::translate("EkPrintPro", "文件的Y分辨率 %1 低于打印模式的Y分辨率 %2，这个打印配置不能打印此文件")
                   .arg(in.header->YDPI)
                   .arg(in.passY));
        return false;
    }
    const int small = para->GetSmallStepLength();
    // The library takes the large step as the 32-bit result, zero-extended.
    const uint32_t startYStep =
        (static_cast<uint32_t>(r.inkGroupYCoverRange) - static_cast<uint32_t>(reserve)
         - static_cast<uint32_t>(small) * yr - 1u) * yr
        + 1u;
    // With a small step of 3 and yr 2 this is 7. The large step above, for a cover of 400 and a
    // reserve of 64, is (400 - 64 - 6 - 1) * 2 + 1 = 659.
    const int64_t smallStep = static_cast<int64_t>(small) * yr + 1;

    // The caller's list owns the table and the record only points to it. Each table has its own
    // allocation, so a second one added by FillPatternStepTable does not move this one.
    tables.push_back(bandweaveZeroed<BandweaveStepTable>());
    BandweaveStepTable& t = *tables.back();
    t.periodPasses = kBandweavePeriodPasses;
    t.periodCount = -1;
    t.startYStep = startYStep;
    const int printDir = para->GetPrintDir();
    for (int k = 0; k < kBandweavePeriodPasses; ++k) {
        // With yr 2, passes 1, 3, 5 and so on take the large step. One cycle of yr passes moves
        // (cover - reserve - small) * yr lines: in the example above 7 + 659 = 666 = 333 * 2.
        t.stepDots[k] = (static_cast<uint32_t>(k) + 1) % yr == 0 ? static_cast<int64_t>(startYStep) : smallStep;
        t.stepReserved[k] = 0;
        // One-way jobs give every pass the start direction. Two-way jobs alternate, 0 1 0 1 when
        // the document's direction is 0, otherwise 1 0 1 0.
        if (r.bidiPrint == 0)
            t.stepDir[k] = static_cast<int32_t>(r.startDir);
        else
            t.stepDir[k] = printDir == 0 ? k % 2 : 1 - k % 2;
    }
    t.useCustNozzleRange = 0;
    t.useCustSoften = 0;
    // The library gets the table only for an image job with small steps switched on. In the other
    // cases the pointer is null, yet the table stays in the list, where DoProceess still finds it
    // for the log.
    r.stepTable = !in.pattern && para->GetSmallStepPrint() == 1 ? &t : nullptr;
    return true;
}

// A pattern prints with the feeds and directions its generator laid out, as
// long as they describe exactly the passes the pattern needs.
void FillPatternStepTable(BandweaveInputParams& r, std::vector<std::unique_ptr<BandweaveStepTable>>& tables,
                          const Inputs& in)
{
    // At least 1, as it is the divisor below. The pass count rounds up: 1000 lines over a range of
    // 300 need 4 passes.
    const int64_t c = r.inkGroupYCoverRange < 2 ? 1 : r.inkGroupYCoverRange;
    const uint64_t passes = (static_cast<uint64_t>(in.header->Height) + static_cast<uint64_t>(c) - 1)
                            / static_cast<uint64_t>(c);
    const std::vector<bool> directions = EkPrintPro::GetPatternSwathDirections();
    // When the counts differ the laid-out directions belong to some other layout, so the record
    // keeps the null step table that FillStepTable set for a pattern.
    if (directions.size() != passes)
        return;
    // The table's arrays hold kBandweavePeriodPasses entries. A longer pattern prints without a
    // table instead of writing past them.
    if (passes > static_cast<uint64_t>(kBandweavePeriodPasses)) {
        qWarning("pattern passes %d exceed the step table", static_cast<int>(passes));
        return;
    }
    tables.push_back(bandweaveZeroed<BandweaveStepTable>());
    BandweaveStepTable& t = *tables.back();
    t.periodPasses = static_cast<int64_t>(passes);
    t.periodCount = 1;
    t.startYStep = c;
    for (size_t i = 0; i < passes; ++i) {
        // Every pass feeds by the whole range; only the direction differs. A true entry becomes 0
        // and a false one 1.
        t.stepDots[i] = c;
        t.stepDir[i] = directions[i] ? 0 : 1;
    }
    r.stepTable = &t;
    // The table now carries a direction for each pass, so the two-way flag FillDirections may have
    // set for this kind is cleared.
    r.bidiPrint = 0;
}

// Turns the table of broken nozzles into flat lists of head, colour and line. Without such a table
// the record keeps a count of 0.
void FillBrokenPins(BandweaveInputParams& r, const Inputs& in)
{
    Table rows;
    if (!EkParaSetter::GetInstance()->GetBrokenPins(rows))
        return;
    // A row stands for one colour of one head: with 4 colours, row 6 is head 1, colour 2. The
    // lower limit of 1 keeps the division valid for a mode without head colours.
    const int d = in.headColors < 2 ? 1 : in.headColors;
    uint32_t count = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        for (int v : rows[row]) {
            // Nozzles are numbered from 1 in the table and from 0 in the record, so 0 and negative
            // entries name no nozzle and are skipped.
            if (v <= 0)
                continue;
            // The record holds a fixed number of entries; the rest cannot go.
            if (count >= static_cast<uint32_t>(kBandweaveMaxBrokenPins))
                break;
            r.brokenPinHead[count] = static_cast<int32_t>(row / static_cast<size_t>(d));
            r.brokenPinColor[count] = static_cast<int32_t>(row % static_cast<size_t>(d));
            r.brokenPinLine[count] = v - 1;
            ++count;
        }
    }
    r.brokenPins = count;
    if (count == 0)
        return;
    qDebug("=========================================================================");
    qDebug("brokenPins = %d", static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        qDebug("pin[%d], h:%d, c:%d, line_no:%d", static_cast<int>(i), r.brokenPinHead[i], r.brokenPinColor[i],
               r.brokenPinLine[i]);
    }
    qDebug("=========================================================================");
}

// Must run after FillInkOrders, whose group it replaces with -1, the value CheckRecordPrintable
// accepts as no ink. It applies to patterns and image jobs alike.
void FillClosedInkOrders(BandweaveInputParams& r, EkPrintMod* mod)
{
    // Channel code 14 marks an ink slot with nothing behind it.
    const std::vector<uint8_t> orders = GetParamByteArray("adv.ink.orders");
    const size_t n = std::min<size_t>(orders.size(), 512);
    for (size_t p = 0; p < n; ++p) {
        // Position 6 is head 1, colour 2, the same split as in FillInkOrders. The bytes are
        // compared as they come here, without the signed reading the other rules use.
        if (orders[p] == 14)
            r.headColorInkGroupOrder[p / 4][p % 4] = -1;
    }
    const size_t rows = std::min<size_t>(mod->GetHeadColorInkGroupOrder().size(), kBandweaveMaxHeads);
    for (size_t j = 0; j < rows; ++j) {
        const int64_t* row = r.headColorInkGroupOrder[j];
        qDebug("11pInputParams-> headColorInkGroupOrder[%d][0-3] = %d  %d  %d  %d", static_cast<int>(j),
               static_cast<int>(row[0]), static_cast<int>(row[1]), static_cast<int>(row[2]), static_cast<int>(row[3]));
    }
}

// Makes a pair of soft-edge templates for each two neighbouring heads that overlap. A pattern gets
// none, because its headCoverDots are zero. Running out of memory here is caught at the end of
// FillInputRecord.
void FillOverlapTemplates(BandweaveInputParams& r, std::vector<std::unique_ptr<uint8_t[]>>& buffers, const Inputs& in)
{
    if (in.overlay != 1 || GetParamInt("head.overlap.soft") <= 0)
        return;
    qDebug("head soft is opened...");
    const int heads = GetTempParamInt("tmp.board.head.count");
    // Goes over pairs, not heads: four heads give the pairs 0-1, 1-2 and 2-3. Both limits test n +
    // 1, since the lower half of the pair is written to that entry.
    for (int n = 0; n + 1 < heads && n + 1 < kBandweaveMaxHeads; ++n) {
        const int dots = in.headCoverDots[static_cast<size_t>(n)];
        if (dots <= 0)
            continue; // heads that do not overlap need no template
        const int64_t bytes = static_cast<int64_t>(dots) * kSoftenBytesPerRow;
        // The trailing parentheses zero the buffer. The caller's list owns it; when the list grows
        // only the owning pointers move, so the raw addresses put in the record stay valid until
        // DoProceess clears the list.
        buffers.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(bytes)]()));
        uint8_t* top = buffers.back().get();
        buffers.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(bytes)]()));
        uint8_t* bottom = buffers.back().get();
        MakeSoftenTemplatePair(dots, kSoftenBytesPerRow, top, bottom, 0, 100, true);
        // The pair is split over two heads: head n gets the top template and head n + 1 the bottom
        // one, both with the same size. A middle head therefore ends up with one of each.
        r.pHeadTopSoftenTemp[n] = top;
        r.headTopSoftenDots[n] = dots;
        r.headTopSoftenTempBytes[n] = bytes;
        r.pHeadBottomSoftenTemp[n + 1] = bottom;
        r.headBottomSoftenDots[n + 1] = dots;
        r.headBottomSoftenTempBytes[n + 1] = bytes;
    }
}

} // namespace

// The divisor is a double, so nothing is cut off: 254 divided by 100 gives 2.54.
std::vector<double> EkPrintPro::DivideToDoubles(const std::vector<int>& values, double divisor)
{
    std::vector<double> out;
    out.reserve(values.size());
    for (int v : values)
        out.push_back(v / divisor);
    return out;
}

// Moves the ink codes of white (8) and varnish (9) to file planes 4 and 5. With an eight-colour
// file SplitEightColourGroups then shares these groups out over planes 4 to 7.
int EkPrintPro::MapInkChannel89(int channel)
{
    if (channel == 8)
        return 4;
    if (channel == 9)
        return 5;
    return channel;
}

// Used for files of nine planes, which are numbered 0 to 8, so code 9 has to read the last of
// them.
int EkPrintPro::MapInkChannel9To8(int channel)
{
    return channel == 9 ? 8 : channel;
}

int EkPrintPro::MapInkChannelConfig12(int channel)
{
    switch (channel) {
    case 10:
        return 4;
    case 11:
        return 7;
    case 12:
        return 6;
    case 13:
        return 5;
    default:
        return channel;
    }
}

// A parameter that is true takes its head out, in spite of the names. Only the first four places
// of the first board are touched, and marks set earlier by FillHeadSelection stay.
bool EkPrintPro::SetSelectedHeads(BandweaveInputParams& record)
{
    static const char* const kSelect[] = {"select.head.h1", "select.head.h2", "select.head.h3", "select.head.h4"};
    for (int i = 0; i < 4; ++i) {
        if (GetParamAsBool(kSelect[i]))
            record.boardHeadOrder[0][i] = -1;
    }
    return true;
}

namespace {

// A pass count from a double parameter: at least 1, and no more layers than
// the record has room for. A count 高级设置 hides for the configuration
// prints once.
int LayerCount(const char* uid)
{
    const double value = ActingPassCount(uid);
    // Written as a negated test so that a NaN, which compares false with everything, lands in this
    // branch too and prints once. Too large a count is cut to the layers the record has.
    if (!(value < kBandweavePassLayers))
        return std::isnan(value) ? 1 : kBandweavePassLayers;
    // Fractions are dropped and the result is at least 1: 2.7 gives 2, and 0 or a negative count
    // gives 1.
    return std::max(static_cast<int>(value), 1);
}

} // namespace

// Spreads the passes of white and the two glosses over layers. It reads the planes from the record
// after FillInkOrders has remapped them, so a group counts as white by what it really prints and
// not by the mode's list.
bool EkPrintPro::SetPassLayers(BandweaveInputParams& record)
{
    const int white = LayerCount("print.white.ink.count");
    const int gloss = LayerCount("gloss.oil.pass.count");
    const int gloss2 = LayerCount("gloss2.oil.pass.count");
    // When all three print once no layers are needed, and the layer table keeps its zeros.
    if (white == 1 && gloss == 1 && gloss2 == 1) {
        record.openMultiPassLayer = 0;
        record.passLayerNumber = 0;
        return true;
    }
    // The largest count sets the number of layers. With white at 2 and both glosses at 1 there are
    // two: white groups print in layers 0 and 1, all others in layer 1 only.
    const int layers = std::max({white, gloss, gloss2});
    record.openMultiPassLayer = 1;
    record.passLayerNumber = static_cast<uint32_t>(layers);

    const std::vector<int> groups = EkPrintMod::GetInstance()->GetInkGroupPrnColor();
    const size_t rows = std::min<size_t>(groups.size(), kBandweaveMaxPassLayerRows);
    for (size_t g = 0; g < rows; ++g) {
        // Groups past the record's own list can still have a layer row; for those the mode's list
        // is read instead.
        const int channel = g < static_cast<size_t>(kBandweaveMaxInkGroups)
                                ? static_cast<int>(record.inkGroupPrnColor[g])
                                : groups[g];
        int printing = 1;
        if (IsWhiteChannel(channel))
            printing = white;
        else if (IsGlossChannel(channel))
            printing = gloss;
        else if (IsGloss2Channel(channel))
            printing = gloss2;
        // The top layers print; a plain colour prints in the last one only.
        for (int layer = layers - 1, visited = 0; layer >= 0; --layer, ++visited)
            record.openInkGroupPassLayer[g][layer] = visited < printing ? 1 : 0;
    }
    return true;
}

// The templates and step tables grow with the print mode's cover range; a
// range no memory can hold refuses the job instead of ending the program.
bool EkPrintPro::FillInputRecord(BandweaveInputParams& r, std::vector<std::unique_ptr<BandweaveStepTable>>& tables,
                                 std::vector<std::unique_ptr<uint8_t[]>>& buffers, const EkRecordSources& sources)
try {
    // False means that the refusal has already been reported, so DoProceess returns without
    // another message. The checks come first, then the rules, in an order that matters: later ones
    // read or write over what earlier ones left in the record.
    EkPrintMod* mod = EkPrintMod::GetInstance();

    Inputs in;
    in.header = s_currentJob;
    if (in.header == nullptr) {
        qCritical("ERRO--no job header");
        Refuse(QCoreApplication::translate("EkPrintPro", "打印数据没有文件头"));
        return false;
    }
    // The record's plane map has room for this many planes. The separate parameter count is tested
    // against the same limit further down.
    if (in.header->Colors > kBandweaveMaxPrintColors) {
        qCritical("ERRO--prnColors=%d", static_cast<int>(in.header->Colors));
        Refuse(QCoreApplication::translate("EkPrintPro", "文件有 %1 个颜色平面，超过可打印的 %2 个").arg(in.header->Colors).arg(kBandweaveMaxPrintColors));
        return false;
    }
    in.pattern = sources.pattern;
    in.patternKind = GetPatternKind();
    in.passX = mod->GetPassXDPI();
    in.passY = mod->GetPassYDPI();
    in.headColors = mod->GetHeadColors();
    in.headType = GetTempParamInt("tmp.board.head.type");
    in.overlay = GetTempParamInt("tmp.head.overlay");
    in.printConfig = GetParamInt("print.config");
    in.boardHeadCount = GetParamInt("curr.board.head.count");
    in.overrideConfig = GetTempParamString("tmp.override.print.config");
    if (!in.pattern) {
        const Table zones = mod->GetHeadCoverDots();
        for (size_t i = 0; i < zones.size() && i < in.headCoverDots.size(); ++i)
            in.headCoverDots[i] = At(zones[i], 0);
    }
    in.yOffsets = sources.inkGroupYOffsetMM;
    in.inkOrders = SignedBytes(GetParamByteArray("adv.ink.orders"));
    in.ratio = GetRoundBottleSplitFactor();

    // Every rule below divides by the pass resolutions.
    if (in.passX <= 0 || in.passY <= 0) {
        qCritical("ERRO--passXDPI=%d passYDPI=%d", in.passX, in.passY);
        Refuse(QCoreApplication::translate("EkPrintPro", "打印模式的 passXDPI 为 %1，passYDPI 为 %2，无法打印").arg(in.passX).arg(in.passY));
        return false;
    }
    // headColors is a divisor only in the loop over the offsets, so a mode without offsets gets
    // past this test.
    if (in.headColors <= 0 && !in.yOffsets.empty()) {
        qCritical("ERRO--headColors=%d", in.headColors);
        Refuse(QCoreApplication::translate("EkPrintPro", "打印模式的 headColors 为 %1，无法打印").arg(in.headColors));
        return false;
    }
    const int printColors = GetTempParamInt("tmp.print.colors");
    if (printColors > kBandweaveMaxPrintColors) {
        qCritical("ERRO--printColors=%d", printColors);
        Refuse(QCoreApplication::translate("EkPrintPro", "打印颜色数 %1 超过 %2，无法打印").arg(printColors).arg(kBandweaveMaxPrintColors));
        return false;
    }

    // An image job prints its ink groups over the mode's cover range (a
    // pattern job over the head's height).
    if (!in.pattern && !mod->CheckInkGroupYCoverRange()) {
        Refuse(QCoreApplication::translate("EkPrintPro", "打印模式的 inkGroupYCoverRange 为 %1，大于喷头高度 headHeight %2，无法打印")
                   .arg(mod->GetInkGroupYCoverRange())
                   .arg(mod->GetHeadHeight()));
        return false;
    }

    FillColourStrip(r, in);

    // Kept for the whole print engine, since the record is dropped once the library has started.
    s_passXDPI = in.passX;
    s_passYDPI = in.passY;
    r.passDivideTimes = mod->GetPassDivideTimes();
    r.inkGroupsSum = mod->GetInkGroupsSum();
    CopyList(r.inkGroupPassOrder, mod->GetInkGroupPassOrder());
    CopyList(r.inkGroupPrnColor, mod->GetInkGroupPrnColor());
    // The starting value for the rules that follow: FillCoverRanges takes overlaps off it,
    // FillRoundBottle replaces it, and the step tables divide the job by it. It cannot be set
    // later than this.
    r.inkGroupYCoverRange = in.pattern ? mod->GetHeadHeight() : mod->GetInkGroupYCoverRange();

    FillInkGroupYOffsets(r, in);
    CopyTable(r.headInkSacColor, mod->GetHeadInkSacColor());
    FillInkOrders(r, in, mod);

    // A board with a single head has nothing to be offset against, so its offset is 0. Otherwise
    // millimetres become pass dots: 25.4 mm at 720 passXDPI is 720.
    const int boardHeads = GetParamInt("curr.board.head.count");
    const size_t offsets = std::min<size_t>(sources.headXOffsetMM.size(), kBandweaveMaxHeads);
    for (size_t i = 0; i < offsets; ++i)
        r.headXOffset[i] = boardHeads == 1 ? 0 : Round(in.passX * sources.headXOffsetMM[i] / 25.4);
    if (!in.pattern)
        FillUvWindow(r, in, sources.headXOffsetMM);

    CopyTable(r.headColorStartY, mod->GetHeadColorStartY());
    if (!in.pattern)
        CopyTable(r.headColorStartYInInkGroup, mod->GetHeadColorStartYInInkGroup());
    FillCoverRanges(r, in, sources, mod);
    // Both this rule and the overlap part of FillCoverRanges rewrite start rows and ranges, so
    // only one of them runs for a job.
    if (!in.pattern && in.overlay != 1 && in.ratio < 1)
        FillRoundBottle(r, in, mod);
    FillChannelAlign(r, in, mod);
    if (!FillCopies(r, in, sources, mod))
        return false;
    FillHeadSelection(r, in, mod);
    if (!FillDirections(r, in))
        return false;
    if (!in.pattern)
        SetSoftTempletDots(r, buffers, in.headCoverDots.data());
    // The quotient is cut to a whole number: at 360 passXDPI a file of 1079 dpi gives 2 and
    // passes, one of 1080 gives 3 and is refused.
    if (in.header->XDPI / static_cast<uint32_t>(in.passX) > 2) {
        qCritical("X resolution is incorrect!!!");
        Refuse(QCoreApplication::translate("EkPrintPro", "文件的X分辨率 %1 高于打印模式X分辨率 %2 的两倍，这个打印配置不能打印此文件")
                   .arg(in.header->XDPI)
                   .arg(in.passX));
        return false;
    }
    if (!FillStepTable(r, in, tables))
        return false;

    r.jumpMarker = 1;
    if (!in.pattern) {
        // The parameters are turned round: 0 switches the jump over empty parts on, any other
        // value switches it off. Patterns never jump.
        r.jumpEmpty = GetParamInt("print.jump.empty") == 0 ? 1 : 0;
        r.jumpEmptyX = GetParamInt("print.jump.empty.x") == 0 ? 1 : 0;
        r.imageJob = 1;
    } else {
        r.jumpEmpty = 0;
        r.jumpEmptyX = 0;
        r.imageJob = 0;
        // Comes after FillStepTable, which has set the pattern's table pointer to null; placed
        // before it, the pattern's own table would be lost.
        FillPatternStepTable(r, tables, in);
    }

    FillBrokenPins(r, in);
    if (!in.pattern) {
        r.reversePrint = ActingWhiteOrder() != 0 ? 1 : 0;
        SetPassLayers(r);
    }
    FillClosedInkOrders(r, mod);
    if (in.printConfig == 7)
        SetSelectedHeads(r);
    FillOverlapTemplates(r, buffers, in);
    return true;
} catch (const std::bad_alloc&) {
    // The tables and buffers made so far still belong to the caller's lists and are freed there.
    // The half-filled record must not be used, and false makes DoProceess drop it.
    qCritical("ERRO--no memory for the soft templates or step tables");
    Refuse(QCoreApplication::translate("EkPrintPro", "内存不足，无法打印"));
    return false;
}

// Writes the finished record to the log before the library starts. The table may be one the
// library does not get: when the record points to none, DoProceess passes the first table that was
// built. It can also be null.
void LogInputRecord(const BandweaveInputParams& r, const BandweaveStepTable* table, std::size_t inkGroups)
{
    static const char kSeparator[] = "=========================================================================";
    // The %d format takes an int, so 64-bit fields are narrowed for the log; a very large value
    // shows wrongly there but is unchanged in the record.
    auto d = [](int64_t v) { return static_cast<int>(v); };
    qDebug("%s", kSeparator);
    qDebug("passDivideTimes = %d", d(r.passDivideTimes));
    qDebug("inkGroupsSum = %d,", d(r.inkGroupsSum));
    qDebug("inkGroupYCoverRange = %d", d(r.inkGroupYCoverRange));
    qDebug("headType = %d", d(r.headType));
    qDebug("headsSum = %d", d(r.headsSum));
    qDebug("headColors = %d", d(r.headColors));
    qDebug("prnXDPI = %d", d(r.prnXDPI));
    qDebug("passXDPI = %d", d(r.passXDPI));
    qDebug("prnYDPI = %d", d(r.prnYDPI));
    qDebug("prnBits = %d", d(r.prnBits));
    qDebug("passBits = %d", d(r.passBits));
    qDebug("prnColors = %d", d(r.prnColors));
    qDebug("prnWidth = %d", d(r.prnWidth));
    qDebug("prnBytesPerLine = %d", d(r.prnBytesPerLine));
    qDebug("prnEndianMode = %d", d(r.prnEndianMode));
    qDebug("boardsSum = %d", d(r.boardsSum));
    qDebug("jumpEmpty = %d", d(r.jumpEmpty));
    qDebug("jumpEmptyX = %d", d(r.jumpEmptyX));
    qDebug("bidiPrint = %d", d(r.bidiPrint));
    qDebug("startDir = %d", d(r.startDir));
    qDebug("formatDown = %d", d(r.formatDown));
    qDebug("zeroXOffsetRasterPos = %d", d(r.zeroXOffsetRasterPos));
    qDebug("rasterPosAlignment = %d", d(r.rasterPosAlignment));
    qDebug("reserveSlices = %d", d(r.reserveSlices));
    qDebug("bidiXAlign = %d", d(r.bidiXAlign));
    qDebug("softenDots = %d", d(r.softenDots));
    qDebug("softenTempBytes = %d", d(r.softenTempBytes));
    qDebug("reversePrint = %d", d(r.reversePrint));
    if (table != nullptr) {
        qDebug("periodPasses = %d", d(table->periodPasses));
        qDebug("periodCount = %d", d(table->periodCount));
        qDebug("startYStep = %d", d(table->startYStep));
        qDebug("useCustNozzleRange = %d", d(table->useCustNozzleRange));
        qDebug("useCustSoften = %d", d(table->useCustSoften));
    }
    qDebug("openMultiPassLayer = %d", d(r.openMultiPassLayer));
    qDebug("passLayerNumber = %d", d(r.passLayerNumber));
    qDebug("%s", kSeparator);
    if (r.openMultiPassLayer) {
        // The count comes from the mode's list and may exceed the record's rows, so it is cut
        // before it is used as an index.
        const std::size_t rows = std::min<std::size_t>(inkGroups, kBandweaveMaxPassLayerRows);
        const std::size_t layers = std::min<std::size_t>(r.passLayerNumber, kBandweavePassLayers);
        for (std::size_t g = 0; g < rows; ++g) {
            QString line = QString("openInkGroupPassLayer[%1]").arg(g);
            for (std::size_t layer = 0; layer < layers; ++layer)
                line += QString(" %1").arg(r.openInkGroupPassLayer[g][layer]);
            qDebug("%s", qPrintable(line));
        }
        qDebug("%s", kSeparator);
    }
    const std::size_t groups = std::min<std::size_t>(inkGroups, kBandweaveMaxInkGroups);
    for (std::size_t g = 0; g < groups; ++g)
        qDebug("inkGroupPrnColor[%d] = %d", static_cast<int>(g), d(r.inkGroupPrnColor[g]));
    qDebug("%s", kSeparator);
    for (std::size_t g = 0; g < groups; ++g)
        qDebug("inkGroupYOffset[%d] = %d", static_cast<int>(g), d(r.inkGroupYOffset[g]));
    qDebug("%s", kSeparator);
}

// ---- whether the finished record prints ------------------------------------

namespace {

// The colour rows the library reads: headsSum heads of headColors rows, as
// far as the record holds them.
int RecordHeads(const BandweaveInputParams& r)
{
    return static_cast<int>(std::clamp<int64_t>(r.headsSum, 0, kBandweaveMaxHeads));
}

int RecordHeadColors(const BandweaveInputParams& r)
{
    // The result is used as a loop bound over headColorInkGroupOrder, so a negative or oversized
    // count must not get through.
    return static_cast<int>(std::clamp<int64_t>(r.headColors, 0, kBandweaveMaxColorsPerHead));
}

} // namespace

// Bytes one head needs for one column, rounded up. Four colours over 300 dots at one bit are 1200
// bits or 150 bytes; any passBits other than 1 counts as two bits and gives 300.
int64_t HeadColumnBytesNeeded(const BandweaveInputParams& r)
{
    const int64_t bits = r.passBits == 1 ? 1 : 2;
    const int64_t nozzles = std::max<int64_t>(r.inkGroupYCoverRange, 0);
    return (RecordHeadColors(r) * nozzles * bits + 7) / 8;
}

// Checks that each head colour names an existing ink group and then that the board's head type can
// carry a column. The first fault found ends the check and fills the message; on success the
// message is left untouched.
bool CheckRecordPrintable(const BandweaveInputParams& r, const Table& modeOrder, const std::string& modeName,
                          bool checkHeadType, plat::UserMessage* message)
{
    // Returns false so that a caller can fill the message and leave in one statement. A null
    // message is allowed, and then only the log tells the reason.
    auto refuse = [message](const QString& text) {
        if (message != nullptr) {
            message->title = QCoreApplication::translate("EkPrintPro", "提醒").toStdString();
            message->text = text.toStdString();
        }
        return false;
    };
    const int64_t groups = r.inkGroupsSum;
    for (int h = 0; h < RecordHeads(r); ++h) {
        for (int c = 0; c < RecordHeadColors(r); ++c) {
            const int64_t group = r.headColorInkGroupOrder[h][c];
            if (group == -1 || (group >= 0 && group < groups))
                continue;
            // Decides whom the operator is told to correct. If the mode's table holds the same
            // number at this place the mode is named, otherwise the ink orders that replaced it.
            const bool fromMode = h < static_cast<int>(modeOrder.size()) &&
                                  c < static_cast<int>(modeOrder[static_cast<size_t>(h)].size()) &&
                                  modeOrder[static_cast<size_t>(h)][static_cast<size_t>(c)] == group;
            if (fromMode) {
                const std::string field = "headColorInkGroupOrder[" + std::to_string(h) + "][" + std::to_string(c) + "]";
                qCritical("print mode %s %d is not one of its %d ink groups (0 to %d, or -1 for none): the mode "
                          "cannot print",
                          field.c_str(), static_cast<int>(group), static_cast<int>(groups), static_cast<int>(groups - 1));
                return refuse(QCoreApplication::translate("EkPrintMod", "打印模式的 %1 为 %2，不是它的 %3 个墨组之一，无法打印")
                                  .arg(QString::fromStdString(field))
                                  .arg(group)
                                  .arg(groups));
            }
            // The machine's ink slots ("adv.ink.orders") gave this head
            // colour its group.
            qCritical("the ink orders give head %d colour %d ink group %d, not one of the print mode's %d ink groups "
                      "(0 to %d, or -1 for none): the job cannot print",
                      h, c, static_cast<int>(group), static_cast<int>(groups), static_cast<int>(groups - 1));
            return refuse(QCoreApplication::translate("EkPrintPro", "墨水顺序使喷头%1的第%2个颜色使用墨组 %3，不是打印模式的 %4 个墨组之一，无法打印")
                              .arg(h + 1)
                              .arg(c + 1)
                              .arg(group)
                              .arg(groups));
        }
    }
    // The groups are checked even without boards; the column size matters only when a board will
    // receive the data.
    if (!checkHeadType)
        return true;
    const int64_t needed = HeadColumnBytesNeeded(r);
    const int headType = static_cast<int>(r.headType);
    const int carried = GetHeadTypeColumnBytes(headType);
    // A head type without a known column size is refused, not let through, as nothing could then
    // show whether the data fits.
    if (carried <= 0) {
        qCritical("print mode %s needs %lld bytes a head column; head type %d has no column size: the job cannot "
                  "print",
                  modeName.c_str(), static_cast<long long>(needed), headType);
        return refuse(QCoreApplication::translate("EkPrintPro", "打印模式 %1 每个喷头每列需要 %2 字节数据，板卡的喷头类型 %3 没有已知的每列字节数，无法打印")
                          .arg(QString::fromStdString(modeName))
                          .arg(needed)
                          .arg(headType));
    }
    if (needed > carried) {
        qCritical("print mode %s needs %lld bytes a head column; head type %d carries %d: the job cannot print",
                  modeName.c_str(), static_cast<long long>(needed), headType, carried);
        return refuse(QCoreApplication::translate("EkPrintPro", "打印模式 %1 每个喷头每列需要 %2 字节数据，板卡的喷头类型 %3 每列只能装 %4 字节，无法打印")
                          .arg(QString::fromStdString(modeName))
                          .arg(needed)
                          .arg(headType)
                          .arg(carried));
    }
    return true;
}

// Tells which planes the heads would read but the file does not have. An empty result means none
// is lacking; DoProceess shows the message otherwise and prints on.
plat::UserMessage MissingPlanesNotice(const BandweaveInputParams& r)
{
    plat::UserMessage notice;
    // A set, because many head colours can read the same plane and it should be named once. Its
    // order also makes the last element the highest plane, which is used below.
    std::set<int64_t> missing;
    for (int h = 0; h < RecordHeads(r); ++h) {
        for (int c = 0; c < RecordHeadColors(r); ++c) {
            const int64_t group = r.headColorInkGroupOrder[h][c];
            // Unused colours (-1) are skipped. The group count is only applied when it is above 0;
            // the array's own size always is.
            if (group < 0 || group >= kBandweaveMaxInkGroups || (r.inkGroupsSum > 0 && group >= r.inkGroupsSum))
                continue;
            const int64_t plane = r.inkGroupPrnColor[group];
            // A file of 4 planes has planes 0 to 3, so plane 4 is the first one lacking.
            if (plane < 0 || plane >= r.prnColors)
                missing.insert(plane);
        }
    }
    if (missing.empty())
        return notice;
    // A plane is named by the ink the configuration prints from it: its
    // white and varnish planes sit where the ink table's default order has
    // other inks (plane 4 is Lc there, white under 彩色+白+光油).
    std::vector<int> white, varnish;
    // The count passed is one more than the highest missing plane, so that this plane itself is
    // covered.
    ConfigChannels(GetParamInt("print.config"), static_cast<int>(*missing.rbegin()) + 1, white, varnish);
    auto inkOf = [&](int64_t plane) -> std::string {
        if (std::find(white.begin(), white.end(), plane) != white.end())
            return GetInkName(kWhiteInk);
        if (std::find(varnish.begin(), varnish.end(), plane) != varnish.end())
            return GetInkName(kVarnishInk);
        // The range is tested before the cast to a byte: plane 256 would otherwise wrap to 0 and
        // be given that ink's name. A plane without a name is shown by its number.
        return plane >= 0 && plane <= 255 ? GetInkName(static_cast<uint8_t>(plane)) : std::string();
    };
    QStringList shown;
    std::string logged;
    for (const int64_t plane : missing) {
        const std::string name = inkOf(plane);
        shown << (name.empty() ? QCoreApplication::translate("EkPrintPro", "颜色平面 %1").arg(plane)
                               : QCoreApplication::translate("EkPrintPro", "%1（颜色平面 %2）").arg(QString::fromStdString(name)).arg(plane));
        logged += (logged.empty() ? "" : ", ") + std::to_string(plane) + (name.empty() ? "" : " (" + name + ")");
    }
    qWarning("the file has %d colour planes; head colours that read planes it lacks print nothing: %s",
             static_cast<int>(r.prnColors), logged.c_str());
    notice.title = QCoreApplication::translate("EkPrintPro", "提示").toStdString();
    notice.text = QCoreApplication::translate("EkPrintPro", "打印文件只有 %1 个颜色平面，以下颜色没有数据，不会打印：%2")
                      .arg(r.prnColors)
                      .arg(shown.join(QCoreApplication::translate("EkPrintPro", "、")))
                      .toStdString();
    return notice;
}

// ---- whether the chosen heads put ink on a board ---------------------------

bool CheckHeadsPrint(const BandweaveInputParams& r, int64_t fileLines, const std::string& modeName,
                     plat::UserMessage* message)
{
    auto refuse = [message](const QString& text) {
        if (message != nullptr) {
            message->title = QCoreApplication::translate("EkPrintPro", "提醒").toStdString();
            message->text = text.toStdString();
        }
        return false;
    };
    const int heads = RecordHeads(r);
    const int boards = static_cast<int>(std::clamp<int64_t>(r.boardsSum, 0, kBandweaveMaxBoards));
    // A record without heads is judged where it is read; a mode of no board
    // prints without boards, sending nothing.
    if (heads <= 0 || boards == 0)
        return true;
    // The head choice names heads of a mode of one board. Print start names
    // the chosen heads to the board: one the mode has no head for would be
    // told to print and get nothing, while the mode's own heads stayed
    // blank.
    const int firstBoardHeads =
        boards > 0 ? static_cast<int>(std::clamp<int64_t>(r.boardHeads[0], 0, kBandweaveMaxHeadsPerBoard)) : 0;
    // Modes of one head are passed over: FillHeadSelection leaves them whole, and the choice then
    // names the head on the machine and not a place in the mode.
    if (r.imageJob != 0 && boards == 1 && firstBoardHeads >= 2) {
        const unsigned mask = static_cast<unsigned>(GetParamInt("print.head.sel"));
        // Starts at the first bit the mode has no head for. Choice 5 with a mode of two heads has
        // bit 2 set, so head 3 is reported and the job refused.
        for (int i = firstBoardHeads; i < 32; ++i) {
            if (((mask >> i) & 1u) == 0)
                continue;
            qCritical("the head choice %u names head %d; print mode %s has %d heads: the job cannot print", mask, i + 1,
                      modeName.c_str(), firstBoardHeads);
            return refuse(QCoreApplication::translate("EkPrintPro", "选择喷头选了喷头%1，打印模式 %2 只有 %3 个喷头，无法打印")
                              .arg(i + 1)
                              .arg(QString::fromStdString(modeName))
                              .arg(firstBoardHeads));
        }
    }
    // A file without lines prints nothing whatever is chosen.
    if (fileLines <= 0)
        return true;
    bool anyHead = false;
    bool anyPlane = false;
    for (int b = 0; b < boards; ++b) {
        const int onBoard = static_cast<int>(std::clamp<int64_t>(r.boardHeads[b], 0, kBandweaveMaxHeadsPerBoard));
        for (int j = 0; j < onBoard; ++j) {
            const int64_t head = r.boardHeadOrder[b][j];
            // Skips places marked -1 and places that name a head the record does not describe.
            if (head < 0 || head >= heads)
                continue;
            // Set before the planes are looked at, so that the two refusals below can tell no head
            // left from heads that find nothing to print.
            anyHead = true;
            for (int c = 0; c < RecordHeadColors(r); ++c) {
                const int64_t group = r.headColorInkGroupOrder[head][c];
                // The group is used as an index on the next line, so both the array's size and the
                // mode's count have to bound it.
                if (group < 0 || group >= kBandweaveMaxInkGroups || group >= r.inkGroupsSum)
                    continue;
                const int64_t plane = r.inkGroupPrnColor[group];
                // A pattern carries the planes its heads print.
                if (r.imageJob == 0 || (plane >= 0 && plane < r.prnColors))
                    anyPlane = true;
            }
        }
    }
    if (!anyHead) {
        qCritical("no board carries a head of print mode %s: every head is left out, the job would put no ink down",
                  modeName.c_str());
        return refuse(QCoreApplication::translate("EkPrintPro", "没有选择喷头：打印模式 %1 的喷头都被排除了，打印不会出墨，无法打印")
                          .arg(QString::fromStdString(modeName)));
    }
    // One plane the file really has is enough for the job to go on; planes lacking for other
    // colours are only announced, by MissingPlanesNotice.
    if (!anyPlane) {
        qCritical("the heads left to print of print mode %s print none of the file's %d colour planes: the job would "
                  "put no ink down",
                  modeName.c_str(), static_cast<int>(r.prnColors));
        return refuse(QCoreApplication::translate("EkPrintPro", "打印模式 %1 所选的喷头不打印文件的任何颜色平面（文件有 %2 个），打印不会出墨，无法打印")
                          .arg(QString::fromStdString(modeName))
                          .arg(r.prnColors));
    }
    return true;
}
