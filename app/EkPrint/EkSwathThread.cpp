// The board threads of a print and the rules they apply to every swath.
#include "EkSwathThread.h"

#include "EkBandweave.h"
#include "EkCmdSender.h"
#include "EkConfigRows.h"
#include "EkJobRefusal.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkPrintMod.h"
#include "EkPrintPro.h"
#include "EkSwathThreadInfo.h"
#include "Format/HeadColumns.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr int64_t kMarginColumns = 128;
constexpr int64_t kSwathRoundBytes = 320;

// ---- head-type column table ------------------------------------------------

std::once_flag s_columnTableOnce;
std::map<int, int> s_columnTable;

// ---- a job that a board gave up --------------------------------------------------

struct BoardFailureRecord {
    std::mutex lock;
    bool held = false;
    int board = 0;
    EkPrintPro::BoardFailure step = EkPrintPro::BoardFailure::JobCreate;
};
BoardFailureRecord s_boardFailure;

// ---- the view the print process hands over -----------------------------------

EkSwathJob s_swathJob;

double At(const std::vector<double>& v, std::size_t i)
{
    return i < v.size() ? v[i] : 0.0;
}

// Y offset of the selected heads; nullopt (with the reason) when the print
// mode or "align.vert.space" cannot give it.
std::optional<double> YoffsetWhenSelectHead(const EkSwathModeView& mode, std::string& why)
{
    const int sel = GetParamInt("print.head.sel");
    qDebug("  headSel value=%d ", sel);
    if (sel == 0)
        return 0.0;
    const int heads = mode.headCount;
    if (heads <= 0 || mode.passYDPI <= 0) {
        why = "print mode headCount " + std::to_string(heads) + ", passYDPI " + std::to_string(mode.passYDPI);
        return std::nullopt;
    }
    const std::vector<double>& off = mode.inkGroupYOffset;
    const std::size_t stride = off.size() / static_cast<std::size_t>(heads);
    const std::vector<int16_t> vs = GetParamInt16Array("align.vert.space");
    const double passY = mode.passYDPI;
    bool any = false;
    double lo = 0.0, hi = 0.0;
    for (int i = 0; i < heads && i < 32; ++i) {
        if (((static_cast<unsigned>(sel) >> i) & 1u) == 0)
            continue;
        qDebug(" select headSel[%d] ", i);
        if (static_cast<std::size_t>(i) >= vs.size()) {
            why = "align.vert.space holds " + std::to_string(vs.size()) + " values, head " + std::to_string(i)
                  + " is selected";
            return std::nullopt;
        }
        const double value = vs[std::size_t(i)] * 25.4 / passY + At(off, std::size_t(i) * stride);
        if (!any) {
            lo = hi = value;
            any = true;
        } else {
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
    }
    qDebug("max=%f  min=%f", hi, lo);
    return any ? lo : 0.0;
}

std::optional<double> WhiteOrderYSpan(const EkSwathModeView& mode, std::string& why)
{
    const std::vector<int16_t> vs = GetParamInt16Array("align.vert.space");
    if (mode.headCount <= 0 || mode.passYDPI <= 0 || vs.size() < 2) {
        why = "print mode headCount " + std::to_string(mode.headCount) + ", passYDPI "
              + std::to_string(mode.passYDPI) + ", align.vert.space holds " + std::to_string(vs.size())
              + " values";
        return std::nullopt;
    }
    const double p = mode.passYDPI;
    const double r = mode.inkGroupYCoverRange;
    const std::vector<double>& off = mode.inkGroupYOffset;
    const std::size_t stride = off.size() / static_cast<std::size_t>(mode.headCount);
    auto firstOfRow = [&](std::size_t row) {
        const auto& rows = mode.headCoverDots;
        return row < rows.size() && !rows[row].empty() ? rows[row][0] : 0;
    };
    const double e0 = vs[0] * 25.4 / p + At(off, 0);
    const double e1 = (r - firstOfRow(0)) * 25.4 / p + e0;
    const double g0 = vs[1] * 25.4 / p + At(off, stride);
    const double g1 = (r - firstOfRow(1)) * 25.4 / p + g0;
    const double hi = std::max({e0, e1, g0, g1});
    const double lo = std::min({e0, e1, g0, g1});
    return hi - lo;
}

// The list part of the pattern step rule.
unsigned PatternListStep(unsigned order, int alignStep, uint32_t ydpi, unsigned& stepDots)
{
    const std::vector<uint32_t>& list = EkPrintPro::PatternStepDots();
    if (order == 0 || order > list.size() || ydpi == 0)
        return 0;
    stepDots = list[order - 1];
    const double v = std::trunc(static_cast<double>(stepDots) * alignStep / ydpi + 0.5);
    const unsigned step = v < 0 ? 0u : static_cast<unsigned>(v);
    qDebug("swathorder = %d, newstep = %d,  newStepDots = %d", order, step, stepDots);
    return step;
}

// The print speed of a swath; nullopt when "print.speed" lies outside the
// speed list of the current resolution.
std::optional<uint16_t> SwathPrintSpeed(std::string& why)
{
    EkParaSetter* para = EkParaSetter::GetInstance();
    const std::vector<int> values = para->GetPrintSpeedValues();
    const int p = GetParamInt("print.speed");
    if (p < 0 || static_cast<std::size_t>(p) >= values.size()) {
        why = "print.speed " + std::to_string(p) + " outside the " + std::to_string(values.size())
              + " print speed values";
        return std::nullopt;
    }
    const auto speed = static_cast<uint16_t>(static_cast<uint16_t>(values[std::size_t(p)]) * 600);
    const int own = para->GetPrintSpeed();
    const int ownValue = own >= 0 && static_cast<std::size_t>(own) < values.size() ? values[std::size_t(own)] : 0;
    qDebug("sw.printSpeed:%d,%d", speed, ownValue);
    return speed;
}

// A job whose print mode or header cannot print ends like a failed send
// (EkPrintPro::EndJob): a job its board opened is ended there with a print
// end, beside the job's end; before that no board heard of the job.
void EndMalformedJob(int board, const std::string& why, bool jobOpen, bool noBoard)
{
    qWarning("ReadSwathProc %d: the job cannot print: %s", board, why.c_str());
    EkPrintPro::EndJob(jobOpen && !noBoard ? EkPrintPro::JobEndCause::Malformed
                                           : EkPrintPro::JobEndCause::Unprintable,
                       board);
}

} // namespace

// ---- a job that a board gave up -------------------------------------------------

void EkPrintPro::RecordBoardFailure(int boardOrder, BoardFailure step)
{
    std::lock_guard<std::mutex> guard(s_boardFailure.lock);
    s_boardFailure.held = true;
    s_boardFailure.board = boardOrder;
    s_boardFailure.step = step;
}

std::string EkPrintPro::TakeBoardFailureText()
{
    int board = 0;
    BoardFailure step = BoardFailure::JobCreate;
    {
        std::lock_guard<std::mutex> guard(s_boardFailure.lock);
        if (!s_boardFailure.held)
            return {};
        s_boardFailure.held = false;
        board = s_boardFailure.board;
        step = s_boardFailure.step;
    }
    return BoardFailureText(board, step);
}

std::string EkPrintPro::BoardFailureText(int board, BoardFailure step)
{
    const char* text = nullptr;
    switch (step) {
    case BoardFailure::JobCreate: text = QT_TRANSLATE_NOOP("EkPrintPro", "板卡%1没有建立打印任务，打印已停止"); break;
    case BoardFailure::PrintStart: text = QT_TRANSLATE_NOOP("EkPrintPro", "板卡%1没有开始打印，打印已停止"); break;
    case BoardFailure::SwathSend: text = QT_TRANSLATE_NOOP("EkPrintPro", "板卡%1没有接收打印数据，打印已停止"); break;
    case BoardFailure::PrintEnd: text = QT_TRANSLATE_NOOP("EkPrintPro", "板卡%1没有确认打印结束"); break;
    }
    return QCoreApplication::translate("EkPrintPro", text).arg(board + 1).toStdString();
}

// ---- the view -------------------------------------------------------------

EkSwathModeView EkSwathModeView::FromLoadedMode()
{
    EkPrintMod* mod = EkPrintMod::GetInstance();
    EkSwathModeView view;
    view.loaded = true;
    view.headCount = mod->GetHeadCount();
    view.passYDPI = mod->GetPassYDPI();
    view.inkGroupYCoverRange = mod->GetInkGroupYCoverRange();
    view.inkGroupYOffset = mod->GetInkGroupYOffset();
    view.headCoverDots = mod->GetHeadCoverDots();
    return view;
}

void SetSwathJob(const EkSwathJob& job)
{
    s_swathJob = job;
}

const EkSwathJob& GetSwathJob()
{
    return s_swathJob;
}

// ---- head-type column table ----------------------------------------------

void BuildHeadTypeColumnTable()
{
    std::call_once(s_columnTableOnce, [] {
        s_columnTable = {{0, 360}, {2, 800}, {4, 320}, {6, 320}, {7, 664}, {8, 256},
                         {11, 420}, {12, 400}, {13, 420}, {14, 256}, {18, 708}, {20, 708}};
    });
}

int GetHeadTypeColumnBytes(int headType)
{
    BuildHeadTypeColumnTable();
    const auto it = s_columnTable.find(headType);
    if (it != s_columnTable.end())
        return it->second;
    // A head the table does not list still gets its swaths formatted in the
    // head's own column: with no size here the widening would move the
    // swath's positions without its data, and the board would print it
    // shifted by the margin.
    return format::NaturalColumnBytes(headType);
}

// ---- Y offsets and the pattern step ----------------------------------------

double GetYoffsetWhenSelectHead()
{
    std::string why;
    const std::optional<double> v = YoffsetWhenSelectHead(s_swathJob.startMode, why);
    if (!v)
        qWarning("GetYoffsetWhenSelectHead: %s", why.c_str());
    return v.value_or(0.0);
}

double GetWhiteOrderYSpan()
{
    std::string why;
    const std::optional<double> v = WhiteOrderYSpan(s_swathJob.startMode, why);
    if (!v)
        qWarning("GetWhiteOrderYSpan: %s", why.c_str());
    return v.value_or(0.0);
}

unsigned calcPatternStep(unsigned swathOrder, int alignStep, unsigned& stepDots)
{
    return PatternListStep(swathOrder, alignStep, EkPrintPro::GetPrnYDPI(), stepDots);
}

// ---- the rules of one swath ---------------------------------------------------

int64_t WidenSwath(EkSwathSpan& s)
{
    int64_t moveBack = 0;
    if (s.start < s.stop) {
        moveBack = std::min<int64_t>(s.start, kMarginColumns);
        s.start -= moveBack;
        s.stop += kMarginColumns;
    } else if (s.start > s.stop) {
        s.start += kMarginColumns;
        s.stop = s.stop < kMarginColumns ? 0 : s.stop - kMarginColumns;
        moveBack = kMarginColumns;
    }
    if (s.nextStart < s.nextStop) {
        s.nextStart = s.nextStart < kMarginColumns ? 0 : s.nextStart - kMarginColumns;
        s.nextStop += kMarginColumns;
    } else if (s.nextStart > s.nextStop) {
        s.nextStart += kMarginColumns;
        s.nextStop = s.nextStop < kMarginColumns ? 0 : s.nextStop - kMarginColumns;
    }
    return moveBack;
}

bool SwathLengthWithReserve(int headType, int64_t size, int64_t reserveSlices, int headCount, int64_t& length)
{
    const int64_t rounded = (size + kSwathRoundBytes - 1) / kSwathRoundBytes * kSwathRoundBytes;
    const int64_t extra = reserveSlices - kMarginColumns;
    switch (headType) {
    case 11: length = rounded + extra * 420; break;
    case 8: length = rounded + extra * 256; break;
    case 6: length = rounded + extra * 320; break;
    case 18:
    case 20:
        length = rounded + int64_t(headCount) * extra * 708;
        qDebug("RESERVE_SLICES:%d", static_cast<int>(reserveSlices));
        break;
    case 13:
        length = rounded + int64_t(headCount) * extra * 420;
        qDebug("RESERVE_SLICES:%d", static_cast<int>(reserveSlices));
        break;
    default: length = rounded; break;
    }
    if (size == 0)
        length = 0;
    // Fewer reserve slices than the margin would send a negative count of
    // bytes, read as a huge one.
    return length >= 0;
}

uint32_t NormalSwathStep(int64_t stepDots, int alignStep, uint32_t ydpi)
{
    if (ydpi == 0)
        return 0;
    const double dots = stepDots < 10 ? 0.0 : static_cast<double>(stepDots);
    return static_cast<uint32_t>(static_cast<int64_t>(dots * alignStep / ydpi + 0.5));
}

uint32_t PatternSwathStep(unsigned n, int alignStep, uint32_t ydpi, int patternKind, int headCount,
                          const std::vector<double>& off, const std::vector<int16_t>& vs)
{
    unsigned listDots = 0;
    uint32_t step = PatternListStep(n, alignStep, ydpi, listDots);
    const int heads = std::max(headCount, 1);
    if ((patternKind == 3004 || patternKind == 3005) && n >= 1 && static_cast<int>(n) < heads && ydpi != 0) {
        // The feed between the first ink groups of neighbouring heads.
        const std::size_t stride = off.size() / static_cast<std::size_t>(heads);
        const double a = At(off, std::size_t(n) * stride);
        const double b = At(off, std::size_t(n - 1) * stride);
        double w = a - b;
        if (n < vs.size())
            w += (vs[n] - vs[n - 1]) * 25.4 / ydpi;
        w += 35.56;
        step = static_cast<uint32_t>(std::max(w, 0.0) * alignStep / 25.4);
    }
    return step;
}

namespace {

// The picture's width that every swath carries, in whole millimetres of
// 32 bits; none when a header of few dots per inch makes it wider.
std::optional<uint32_t> SwathWidthMm(const EkMTPrintJobProperty& head)
{
    const double mm = (head.Width / head.XDPI) * 25.4;
    if (mm >= 4294967296.0)
        return std::nullopt;
    return static_cast<uint32_t>(mm);
}

// The job start's Y span in the Y motor's steps, truncated, as the boards
// take it: a 32-bit count. None when the span is no number or past that
// count (a head of billions of rows, say), which a cast would wrap.
std::optional<int32_t> JobStartYSteps(double spanMm, int alignStep)
{
    const double steps = spanMm / 25.4 * alignStep;
    if (!(steps > -2147483649.0 && steps < 2147483648.0))
        return std::nullopt;
    return static_cast<int32_t>(steps);
}

} // namespace

// ---- the thread -------------------------------------------------------------

unsigned ReadSwathProc(void* arg)
{
    const SwathThread_info& info = *static_cast<const SwathThread_info*>(arg);
    const int board = info.boardOrder;
    const EkSwathJob& job = s_swathJob;
    qDebug("ReadSwathProc boardOrder: %d, flatbedSerial: %d", board, info.flatbedSerial);
    const bool burnIn = GetTempParamInt("debug.flag.burn-in") == 1;
    const bool noBoard = GetTempParamInt("debug.flag.no-board") == 1;
    if (burnIn)
        qDebug("============= OpenTestFunction Swath Burn-in =============");

    // What the job start divides by is checked before the board hears of
    // the job.
    const EkMTPrintJobProperty& head = job.header;
    const bool whiteFirst = ActingWhiteOrder() == 1;
    const bool pattern = EkPrintPro::s_isPattern;
    const int headType = EkPrintPro::s_headType;
    std::string why;
    const char* reason = nullptr; // the operator's words for why
    std::optional<double> yBase = 0.0;
    if (!job.hasHeader || head.XDPI == 0 || head.YDPI == 0) {
        why = "job header XDPI " + std::to_string(head.XDPI) + ", YDPI " + std::to_string(head.YDPI);
        reason = QT_TRANSLATE_NOOP("EkPrintPro", "打印数据的分辨率为0，无法打印");
    } else if (!SwathWidthMm(head)) {
        why = "job header Width " + std::to_string(head.Width) + " at XDPI " + std::to_string(head.XDPI)
              + " is past a 32-bit width in mm";
        reason = QT_TRANSLATE_NOOP("EkPrintPro", "打印数据的图像太宽，超出打印范围");
    } else if (whiteFirst) {
        yBase = WhiteOrderYSpan(job.startMode, why);
    } else if (headType != 8) {
        yBase = YoffsetWhenSelectHead(job.startMode, why);
    }
    if (!why.empty()) {
        // The Y offsets of the print mode and "align.vert.space" give the
        // job's Y start.
        if (reason == nullptr)
            reason = QT_TRANSLATE_NOOP("EkPrintPro", "打印模式或喷头垂直间距（align.vert.space）不全，无法算出打印的Y起点");
        EkPrintPro::RefuseJob(JobRefusalReason(QCoreApplication::translate("EkPrintPro", reason)));
        EndMalformedJob(board, why, false, noBoard);
        qDebug("ReadSwathProc %d exit", board);
        return 0;
    }

    // The Y span that the head gives the job start must fit the boards'
    // 32-bit step count: a head that would wrap it is refused before any
    // board hears of the job, and the operator is told.
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    const double x = GetParamDouble("print.edge.xOffset") + base.XOffset;
    const double y = GetParamDouble("print.edge.yOffset") + base.YOffset;
    const int alignStep = info.alignStep;
    double ySpan;
    if (whiteFirst)
        ySpan = head.Height * 25.4 / head.YDPI + *yBase + y;
    else if (headType == 8)
        ySpan = pattern ? y + 144 : y;
    else
        ySpan = *yBase + y;
    const std::optional<int32_t> ySteps = JobStartYSteps(ySpan, alignStep);
    if (!ySteps) {
        EkPrintPro::RefuseJob(JobRefusalReason(
            QCoreApplication::translate("EkPrintPro", "打印数据的图像太长，超出打印范围，打印已停止")));
        EndMalformedJob(board,
                        "job header Height " + std::to_string(head.Height) + " at YDPI " + std::to_string(head.YDPI)
                            + " gives a Y span past a 32-bit step count at " + std::to_string(alignStep)
                            + " steps per inch",
                        false, noBoard);
        qDebug("ReadSwathProc %d exit", board);
        return 0;
    }

    if (!noBoard)
        EkPrintPro::AwaitJobEndOwed(board);
    if (!EkCmdSender::CMD_JobCreate(board) && !noBoard) {
        EkPrintPro::EndJob(EkPrintPro::JobEndCause::BoardFailed, board, EkPrintPro::BoardFailure::JobCreate);
        qDebug("CMD_JobCreate Erro");
        return 0;
    }
    if (!noBoard && !EkCmdSender::IsShutAllSendCmd())
        EkPrintPro::JobCreatedOn(board);

    EkCmdSender::Start_info s;
    for (uint8_t i = 0; i < 6; ++i)
        s.deviceId[i] = i;
    s.session = static_cast<uint32_t>(EkCmdSender::GetSessionRandom());
    s.startReset = (GetParamInt("print.start.reset") == 1 || pattern) ? 1 : 0;
    s.passXDPI = static_cast<uint16_t>(EkPrintPro::s_passXDPI);
    s.passYDPI = static_cast<uint16_t>(EkPrintPro::s_passYDPI);
    s.heightMM = static_cast<uint32_t>(std::lround(static_cast<float>(head.Height) / static_cast<float>(head.YDPI) * 2.54));
    const int32_t stripDots = static_cast<int32_t>(head.XDPI) * EkPrintPro::s_colorStripTotalMM;
    s.widthMM = static_cast<uint32_t>(std::lround(stripDots / 25.4 + head.Width));
    s.jobName = "123";
    s.XSpacing = static_cast<uint32_t>(static_cast<int32_t>(x / 25.4 * EkPrintPro::s_passXDPI));
    s.YSpacing = static_cast<uint32_t>(*ySteps);
    s.pictureWidth = static_cast<uint32_t>(std::lround(static_cast<float>(head.Width) / static_cast<float>(head.XDPI) * 25.4));
    s.extraItem = false;
    s.reserved27 = 0xFFFFFFFFu;
    s.value31 = 255;
    s.prnYDPI = static_cast<uint16_t>(head.YDPI);
    s.whiteFirst = whiteFirst ? 1 : 0;
    s.cylinder = GetParamInt("adv.cylinder") == 1 ? 1 : 0;
    s.flatbedSerial = static_cast<uint8_t>(info.flatbedSerial);
    qDebug("XOffset = %f, s.XSpacing = %d, YOffset = %f, s.YSpacing = %d", x, s.XSpacing, y, s.YSpacing);
    qDebug("s.heightMM = %d   s.widthMM = %d   s.pictureWidth = %d", s.heightMM, s.widthMM, s.pictureWidth);

    if (!EkCmdSender::CMD_PrintStart(board, s) && !noBoard) {
        EkPrintPro::EndJob(EkPrintPro::JobEndCause::BoardFailed, board, EkPrintPro::BoardFailure::PrintStart);
        qDebug("CMD_PrintStart Erro");
        return 0;
    }

    // The image print mode, as the print process read it once for all
    // board threads.
    const EkSwathModeView& mode = job.loopMode;
    if (!mode.loaded) {
        qDebug("Load Mod json fail!");
        return 0;
    }
    const int hc = mode.headCount;
    const int heads = std::max(hc, 1);
    const std::vector<double>& off = mode.inkGroupYOffset;
    std::vector<int16_t> vs = GetParamInt16Array("align.vert.space");
    if (whiteFirst) {
        for (std::size_t i = 2; i < vs.size(); ++i)
            vs[i] = 0;
    }
    const int64_t columnBytes = GetHeadTypeColumnBytes(headType);
    const int64_t reserve = EkPrintPro::s_reserveSlices;
    const int bidi = EkParaSetter::GetInstance()->GetBidiPrint();
    const int startPosAdj = EkParaSetter::GetInstance()->GetStartPosAdj();
    const int patternKind = EkPrintPro::GetPatternKind();

    uint32_t counter = 1;
    unsigned order = 0;
    for (;;) {
        if (EkCmdSender::IsShutAllSendCmd()) {
            qDebug("ReadSwathProc End");
            break;
        }
        E_PassEndCode endCode = static_cast<E_PassEndCode>(0);
        uint8_t* data = nullptr;
        int64_t size = 0, stepDots = 0, x0 = 0;
        int32_t dir = 0;
        EkSwathSpan span;
        if (!Bandweave_TryGetASwath(board, &endCode, &data, &size, &dir, &span.start, &span.stop, &stepDots,
                                    &span.nextStart, &span.nextStop, &x0)) {
            if (endCode == E_PassEndCodeJobEnd) {
                // An abort ends the input too; a thread that asked just
                // before the flag was set must not end the aborted job on
                // its board as if it had been printed.
                if (EkCmdSender::IsShutAllSendCmd()) {
                    qDebug("ReadSwathProc End");
                    break;
                }
                qDebug("E_PassEndCode = %d, errorcode = %d", board, static_cast<int>(endCode));
                // A board that does not take the end of the print leaves the
                // job open there: the operator hears which board it was, and
                // a quiet one is owed the end until it is heard again.
                if (!EkCmdSender::CMD_PrintEnd(board, 0, 0) && !noBoard)
                    EkPrintPro::PrintEndNotAnswered(board);
                else if (!noBoard && !EkCmdSender::IsShutAllSendCmd())
                    EkPrintPro::JobEndedOn(board);
                break;
            }
            continue;
        }

        // The library's buffer holds the swath's own bytes (and its margins):
        // the counting pattern stays inside the swath.
        if (burnIn && data != nullptr) {
            for (int64_t k = 0; k < size / 2; ++k) {
                const auto word = static_cast<uint16_t>((1 + k / 65536 + k % 65536) % 65536);
                data[2 * k] = static_cast<uint8_t>(word);
                data[2 * k + 1] = static_cast<uint8_t>(word >> 8);
            }
        }

        // The log names the swath's own bytes as sent in whole 320-byte
        // blocks; the length sent adds the print mode's reserve to it.
        const int64_t roundedSize = (size + kSwathRoundBytes - 1) / kSwathRoundBytes * kSwathRoundBytes;
        const int64_t columns = WidenSwath(span);
        const uint8_t* sent = data;
        if (sent != nullptr)
            sent -= int64_t(hc > 0 ? hc : 0) * columnBytes * columns;

        const std::optional<uint16_t> speed = SwathPrintSpeed(why);
        int64_t length = 0;
        if (speed && !SwathLengthWithReserve(headType, size, reserve, hc, length))
            why = "reserveSlices " + std::to_string(reserve) + " leave a swath of " + std::to_string(size)
                  + " bytes no length";
        if (!why.empty()) {
            // Found at the first swath, nothing of the job was printed.
            if (counter == 1) {
                EkPrintPro::RefuseJob(JobRefusalReason(
                    !speed ? QCoreApplication::translate("EkPrintPro", "打印速度档位 %1 不在这个分辨率的打印速度之中")
                                 .arg(GetParamInt("print.speed"))
                           : QCoreApplication::translate("EkPrintPro", "打印模式的 reserveSlices 为 %1，喷头类型 %2 的打印数据放不下")
                                 .arg(reserve)
                                 .arg(headType)));
            }
            EndMalformedJob(board, why, true, noBoard);
            break;
        }

        const uint8_t dirByte = static_cast<uint8_t>(dir);
        const uint8_t dirFlag = bidi == 1 ? (dir == 0 ? 1 : 0) : dirByte;

        uint32_t step;
        if (!pattern) {
            step = NormalSwathStep(stepDots, alignStep, head.YDPI);
        } else {
            if (length != 0)
                ++order;
            step = PatternSwathStep(order, alignStep, head.YDPI, patternKind, heads, off, vs);
        }

        const auto dm = EkPrintPro::CalcPrintedLengthDm(static_cast<unsigned>(stepDots), counter);
        const auto dm2 = EkPrintPro::CalcPrintedAreaDm2(static_cast<unsigned>(stepDots), counter);
        qDebug("sw.dm:%d,%d,%d,%d", static_cast<int>(dm), static_cast<int>(dm2), counter,
               static_cast<int>(stepDots));
        qDebug("swathCounter = %d  boardorder = %d  size = %d  sw.startpos = %d sw.stoppos = %d  sw.dir = %d  "
               "step = %d  stepDots = %d  nextStartPos = %d, nextStopPos = %d",
               counter, board, static_cast<int>(roundedSize), static_cast<int>(span.start), static_cast<int>(span.stop),
               dir, step, static_cast<int>(stepDots), static_cast<int>(span.nextStart),
               static_cast<int>(span.nextStop));

        EkCmdSender::Swath_info sw;
        for (uint8_t i = 0; i < 6; ++i)
            sw.deviceId[i] = i;
        sw.session = static_cast<uint32_t>(EkCmdSender::GetSessionRandom());
        sw.swathCounter = counter;
        sw.dataLength = static_cast<uint64_t>(length);
        sw.bufferLength = static_cast<uint64_t>(length);
        sw.printSpeed = *speed;
        sw.startpos = static_cast<uint32_t>(span.start);
        sw.stoppos = static_cast<uint32_t>(span.stop);
        sw.nextStartPos = static_cast<uint32_t>(span.nextStart);
        sw.nextStopPos = static_cast<uint32_t>(span.nextStop);
        sw.dir = dirByte;
        sw.dirFlag = dirFlag;
        sw.whiteFirst = s.whiteFirst;
        sw.step = step;
        sw.dm = static_cast<uint32_t>(dm);
        sw.dm2 = static_cast<uint32_t>(dm2);
        sw.value17 = 1;
        sw.widthMM = *SwathWidthMm(head);
        sw.value19 = 80;
        sw.extraItem = 0;
        sw.stepDots = static_cast<uint32_t>(stepDots);
        sw.data = sent;
        sw.extra.passXDPI = static_cast<uint16_t>(EkPrintPro::s_passXDPI);
        sw.extra.XDPI = head.XDPI;
        sw.extra.dir = dirByte;
        sw.extra.bidiOff = bidi != 1 ? 1 : 0;
        sw.extra.startpos = sw.startpos;
        sw.extra.stoppos = sw.stoppos;
        sw.extra.nextStartPos = sw.nextStartPos;
        sw.extra.widthMM = s.widthMM;
        sw.extra.startPosAdj = static_cast<uint32_t>(startPosAdj);

        // The print end that a board which refused the swath gets goes out
        // beside the job's end (EkPrintPro::EndJob): sent here, it would
        // hold the job's end for its pause and a read while the other boards
        // printed on.
        if (!EkCmdSender::CMD_SwathCreateSingle(board, sw) && !noBoard) {
            EkPrintPro::EndJob(EkPrintPro::JobEndCause::BoardFailed, board, EkPrintPro::BoardFailure::SwathSend);
            qDebug("The process cannot continue % d", board);
            break;
        }
        qDebug("Sendend[%d]:%d", counter, static_cast<int>(length));
        ++counter;
    }
    qDebug("ReadSwathProc %d exit", board);
    return 0;
}
