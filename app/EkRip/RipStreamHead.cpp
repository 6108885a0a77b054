/*
 * Takes the head of a RIP stream off the socket and works out whether and how the job it announces
 * can be laid out. ReadStreamHead receives the fixed header first, because its first four bytes
 * decide how much more head follows, and it leaves the raster behind the head unread. The caller
 * turns the area into job properties and hands these to CheckStreamGeometry and later to
 * PlanLayout. PlanLayout needs the values as received, so it must run before the caller writes the
 * layout's line length, width and height back into the job.
 */
#include "RipStreamHead.h"

#include "XTcp.h"

#include "EkPrintTask.h"

#include "platform/ByteOrder.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace rip {

namespace {

uint32_t LoadLe32(const char* p)
{
    return plat::loadLe32(reinterpret_cast<const uint8_t*>(p));
}

// RecvExactly, counting into `got` what arrived.
bool RecvCounted(XTcp& client, char* buf, int size, const std::function<bool()>& stop, int& got)
{
    // The caller's got is added to and not reset, so one counter runs over the several reads of a
    // head.
    int have = 0;
    while (have < size) {
        if (stop && stop())
            return false;
        const int n = client.Recv(buf + have, size - have, stop);
        // A finished peer, a socket error, a silence cut and a stop during the wait all come out
        // as false here; a caller that must tell them apart has to find out itself.
        if (n <= 0)
            return false;
        have += n;
        got += n;
    }
    return true;
}

} // namespace

bool RecvExactly(XTcp& client, char* buf, int size, const std::function<bool()>& stop)
{
    int got = 0;
    return RecvCounted(client, buf, size, stop, got);
}

int ReadStreamHead(XTcp& client, char* area, int boardId, const std::function<bool()>& stop, HeadFault* fault)
{
    int got = 0;
    auto failed = [&](HeadFault why) {
        // RecvCounted reports just false, so stop is asked again. It goes first: a stop before the
        // first byte gives Stopped, not NoBytes. With got still 0 the passed reason gives way to
        // NoBytes.
        if (fault != nullptr)
            *fault = stop && stop() ? HeadFault::Stopped : got == 0 ? HeadFault::NoBytes : why;
        return -1;
    };
    if (fault != nullptr)
        *fault = HeadFault::None;
    if (!RecvCounted(client, area, kPrnHeadSize, stop, got))
        return failed(HeadFault::Cut);
    const uint32_t signature = LoadLe32(area);
    // With another board id the same signature gets no extension read and falls through to the
    // plain header at the end.
    if (signature == kPrnSignatureQwpz && boardId == kPrnQwpzBoardId) {
        if (!RecvCounted(client, area + kPrnHeadSize, kPrnQwpzHeadSize - kPrnHeadSize, stop, got))
            return failed(HeadFault::Cut);
        return kPrnQwpzHeadSize;
    }
    if (signature == kPrnSignatureJson) {
        if (!RecvCounted(client, area + kPrnHeadSize, 4, stop, got))
            return failed(HeadFault::Cut);
        // The length word is signed on the wire; below 0 or past the area
        // the stream cannot be framed, so the connection ends.
        const int32_t textSize = static_cast<int32_t>(LoadLe32(area + kPrnHeadSize));
        // The limit is 3000 - 52 = 2948: a text of 2948 bytes fills the area to its last byte, and
        // 2949 is refused before any of it is received.
        if (textSize < 0 || textSize > kMaxJsonSize)
            return failed(HeadFault::BadTextLength);
        // A length of 0 receives nothing and succeeds, so a head without text is accepted.
        if (!RecvCounted(client, area + kPrnJsonHeadSize, textSize, stop, got))
            return failed(HeadFault::Cut);
        return kPrnJsonHeadSize + textSize;
    }
    return kPrnHeadSize;
}

const char* toString(HeadFault fault)
{
    switch (fault) {
    case HeadFault::None: return "none";
    case HeadFault::NoBytes: return "nothing sent";
    case HeadFault::Cut: return "the head ended early";
    case HeadFault::BadTextLength: return "JSON text length out of range";
    case HeadFault::Stopped: return "stopped";
    }
    return "?";
}

const char* toString(GeometryFault fault)
{
    switch (fault) {
    case GeometryFault::None: return "none";
    case GeometryFault::NoColors: return "no colour planes";
    case GeometryFault::NoLines: return "no raster rows";
    case GeometryFault::BadLineLength: return "line length out of range";
    case GeometryFault::WidthBeyondLine: return "width does not fit the line";
    case GeometryFault::TooManyLines: return "too many lines";
    case GeometryFault::LayoutTooLarge: return "copy layout too large";
    }
    return "?";
}

GeometryFault CheckStreamGeometry(const EkMTPrintJobProperty& job)
{
    if (job.Colors == 0)
        return GeometryFault::NoColors;
    if (job.Height == 0)
        return GeometryFault::NoLines;
    // The upper limit is 0x1E00000 - 0x1900000 = 0x500000, 5 MiB a line.
    if (job.BytesPerLine == 0 || job.BytesPerLine > kMaxBytesPerLine)
        return GeometryFault::BadLineLength;
    // One bit a pixel is the loosest fit: 100 bytes a line admit a Width up to 800.
    if (job.Width == 0 || job.Width > uint64_t{8} * job.BytesPerLine)
        return GeometryFault::WidthBeyondLine;
    // The line counts handed on and logged are ints.
    if (static_cast<uint64_t>(job.Height) * job.Colors > static_cast<uint64_t>(INT_MAX))
        return GeometryFault::TooManyLines;
    return GeometryFault::None;
}

GeometryFault PlanLayout(const EkMTPrintJobProperty& job, const EkPrintJobBaseProperty& base, RipLayout& out)
{
    const GeometryFault fault = CheckStreamGeometry(job);
    if (fault != GeometryFault::None)
        return fault;

    // Built aside and copied to out at the end, so a refused layout leaves the caller's out as it
    // was.
    RipLayout plan;
    plan.bytesPerLine = job.BytesPerLine;
    plan.height = job.Height;
    plan.width = job.Width;
    plan.lineLength = job.BytesPerLine;
    plan.copyLines = job.Height;
    plan.jobHeight = job.Height;
    plan.jobWidth = job.Width;
    // With any other Repeat the plan stays one copy; the further copies of Repeat 0 are printed as
    // jobs of their own by the connection. Counts below 1 are taken as 1.
    if (base.Repeat == 1) {
        plan.copiesAcross = base.HorizontalCount > 1 ? base.HorizontalCount : 1;
        plan.copiesDown = base.VerticalCount > 1 ? base.VerticalCount : 1;
        const int64_t padX = EkPrintTask::CopyGapDots(base.HorizontalSpacingMM, job.XDPI);
        const int64_t padY = EkPrintTask::CopyGapDots(base.VerticalSpacingMM, job.YDPI);
        if (padX < 0 || padY < 0)
            return GeometryFault::LayoutTooLarge;
        plan.padX = static_cast<int>(padX);
        plan.padY = static_cast<int>(padY);
        const int64_t n = plan.copiesAcross;
        const int64_t v = plan.copiesDown;
        // The gaps are packed four pixels to a byte and rounded up once for the whole line. With n
        // = 3, 100 bytes a line and padX = 10 this is 300 + (20 + 3) / 4 = 305 bytes, and the job
        // width becomes 1220 pixels.
        if (n > 1) {
            // Products of at most 2^31 by at most 2^32 stay inside int64.
            const int64_t lineLength = n * job.BytesPerLine + ((n - 1) * padX + 3) / 4;
            // Divided by 4 because the job width, four times this length, must fit an int as well.
            if (lineLength > INT_MAX / 4)
                return GeometryFault::LayoutTooLarge;
            plan.lineLength = static_cast<uint32_t>(lineLength);
            plan.jobWidth = static_cast<uint32_t>(4 * lineLength);
        }
        // The last copy carries no spacing. With v = 3, Height 1000 and padY = 50 the job is 2 *
        // 50 + 3 * 1000 = 3100 lines, and copyLines is 1050: two copies of 1050 and a last one of
        // 1000.
        if (v > 1) {
            const int64_t height = (v - 1) * padY + v * static_cast<int64_t>(job.Height);
            if (height > INT_MAX || height * job.Colors > INT_MAX)
                return GeometryFault::LayoutTooLarge;
            plan.jobHeight = static_cast<uint32_t>(height);
            plan.copyLines = job.Height + static_cast<uint32_t>(padY);
        }
    }
    out = plan;
    return GeometryFault::None;
}

} // namespace rip
