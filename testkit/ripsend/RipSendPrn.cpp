/*
 * Builds PRN files and rewrites their heads. writePrn checks the plan, has storeHead lay out the
 * plain head, passes it through withLayout if a layout is asked for, and then writes the raster
 * row by row with one line per colour plane. withLayout also serves heads read from existing
 * files, which is why it accepts both plain and JSON heads. bytesPerLine supplies both the head's
 * field and the raster's line length, so the two agree.
 */
#include "RipSendPrn.h"

#include "EkPrintJobProperty.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace ripsend {

// The 48 is stated apart from the console's own header; if the two drifted, raster data would
// start at the wrong byte.
static_assert(kPlainHeadSize == std::size_t(kPrnHeadSize), "the plain head is the console's job header");

std::uint32_t bytesPerLine(const PrnPlan& plan)
{
    // Adding 7 rounds up to whole bytes: 1001 pixels of 2 bits are 2002 bits, and 2009 / 8 gives
    // 251. The product is taken in 64 bits so that a large width cannot wrap.
    return std::uint32_t((std::uint64_t(plan.width) * plan.bits + 7) / 8);
}

// The caller provides at least kPlainHeadSize bytes. Fields that are not stored here stay zero
// from the memset.
void storeHead(const PrnPlan& plan, unsigned char* head)
{
    // The fields of the console's job header, in its order.
    std::memset(head, 0, kPlainHeadSize);
    plat::storeLe32(head + offsetof(EkMTPrintJobProperty, Signature), kPrnSignaturePlain);
    plat::storeLe32(head + offsetof(EkMTPrintJobProperty, XDPI), plan.xdpi);
    plat::storeLe32(head + offsetof(EkMTPrintJobProperty, YDPI), plan.ydpi);
    plat::storeLe32(head + offsetof(EkMTPrintJobProperty, BytesPerLine), bytesPerLine(plan));
    plat::storeLe32(head + offsetof(EkMTPrintJobProperty, Height), plan.height);
    plat::storeLe32(head + offsetof(EkMTPrintJobProperty, Width), plan.width);
    // Whole inches, rounded down: 1500 pixels at 720 dpi give 2. A resolution of 0 gives 0 instead
    // of a division by zero.
    plat::storeLe32(head + offsetof(EkMTPrintJobProperty, PaperWidth), plan.xdpi ? plan.width / plan.xdpi : 0);
    plat::storeLe16(head + offsetof(EkMTPrintJobProperty, Colors), plan.colors);
    plat::storeLe16(head + offsetof(EkMTPrintJobProperty, Bits), std::uint16_t(plan.bits - 1));
}

std::string layoutJson(const JobLayout& layout)
{
    // This program never sets a locale, so the numbers have a decimal point.
    char text[512];
    // Lengths are rounded to three decimals, so 12.34567 is written as 12.346.
    std::snprintf(text, sizeof text,
                  "{\"Repeat\":{\"Type\":%d,\"HorizontalCount\":1,\"HorizontalSpacingMM\":0,"
                  "\"VerticalCount\":%u,\"VerticalSpacingMM\":%.3f},"
                  "\"Offset\":{\"XOffset\":%.3f,\"YOffset\":%.3f}}",
                  layout.oneJob ? 1 : 0, unsigned(layout.copies), layout.gapMm, layout.xOffsetMm, layout.yOffsetMm);
    return text;
}

// `out` is written only on success, and `why` may be null. `head` must hold the old head whole,
// JSON text included; raster bytes after it do no harm.
bool withLayout(const std::string& head, const JobLayout& layout, std::string& out, std::size_t& oldSize,
                std::string* why)
{
    if (head.size() < kPlainHeadSize) {
        if (why)
            *why = "the file is shorter than a PRN head";
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(head.data());
    const std::uint32_t signature = plat::loadLe32(bytes);
    if (signature == kPrnSignaturePlain) {
        oldSize = kPlainHeadSize;
    } else if (signature == kPrnSignatureJson) {
        if (head.size() < std::size_t(kPrnJsonHeadSize)) {
            if (why)
                *why = "the file's JSON head is cut short";
            return false;
        }
        // The text's length stands right after the 48 bytes. Checking the sum against the data at
        // hand keeps the caller from skipping past what was read.
        oldSize = std::size_t(kPrnJsonHeadSize) + plat::loadLe32(bytes + kPlainHeadSize);
        if (oldSize > head.size()) {
            if (why)
                *why = "the file's JSON head is cut short";
            return false;
        }
    } else {
        if (why)
            *why = "offsets and copies go into a plain head or a JSON head; this file's head is of another kind";
        return false;
    }
    const std::string json = layoutJson(layout);
    unsigned char fixed[kPrnJsonHeadSize];
    // Copying first keeps the job's own fields, such as size and resolution; only the signature is
    // then overwritten.
    std::memcpy(fixed, bytes, kPlainHeadSize);
    plat::storeLe32(fixed + offsetof(EkMTPrintJobProperty, Signature), kPrnSignatureJson);
    plat::storeLe32(fixed + kPlainHeadSize, std::uint32_t(json.size()));
    out.assign(reinterpret_cast<const char*>(fixed), sizeof fixed);
    out += json;
    return true;
}

bool writePrn(const std::string& path, const PrnPlan& plan, std::string* why, const JobLayout* layout)
{
    // Besides rejecting empty images, this keeps the colour count from being a zero divisor below
    // and makes pixels fill bytes evenly.
    if (plan.width == 0 || plan.height == 0 || plan.colors == 0 || (plan.bits != 1 && plan.bits != 2)) {
        if (why)
            *why = "a PRN file needs a width, a height, colours and 1 or 2 bits per pixel";
        return false;
    }
    // The file is closed on every return path. An existing file is emptied at once, and a failure
    // later leaves a partial one behind.
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) {
        if (why)
            *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char plain[kPlainHeadSize];
    storeHead(plan, plain);
    std::string head(reinterpret_cast<const char*>(plain), sizeof plain);
    if (layout) {
        std::string withText;
        std::size_t oldSize = 0;
        // The result needs no check: the head was just built with 48 bytes and the plain
        // signature, a case that cannot fail.
        withLayout(head, *layout, withText, oldSize, nullptr);
        head = withText;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), out.get()) == head.size();

    const std::uint32_t bpl = bytesPerLine(plan);
    const unsigned full = (1u << plan.bits) - 1; // the most ink
    const unsigned perByte = 8 / plan.bits;
    std::vector<unsigned char> line(bpl);
    for (std::uint32_t y = 0; ok && y < plan.height; ++y) {
        for (std::uint16_t c = 0; ok && c < plan.colors; ++c) {
            std::fill(line.begin(), line.end(), 0);
            for (std::uint32_t x = 0; x < plan.width; ++x) {
                // Squares across plus squares down choose the plane. With 4 colours, pixel (40,
                // 70) gives 1 + 2 = 3, so only plane 3 has ink there.
                if ((x / kSquare + y / kSquare) % plan.colors != c)
                    continue;
                // With 2 bits, pixel 5 is the second in byte 1: the shift is 8 - 2 * 2 = 4, and 3
                // << 4 sets 0x30.
                const unsigned shift = 8 - plan.bits * (x % perByte + 1);
                line[x / perByte] = static_cast<unsigned char>(line[x / perByte] | (full << shift));
            }
            ok = std::fwrite(line.data(), 1, line.size(), out.get()) == line.size();
        }
    }
    // Writes are buffered, so a full disk may show up only at the flush; the result of closing is
    // not looked at.
    if (!ok || std::fflush(out.get()) != 0) {
        if (why)
            *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace ripsend
