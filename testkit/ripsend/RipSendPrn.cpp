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

static_assert(kPlainHeadSize == std::size_t(kPrnHeadSize), "the plain head is the console's job header");

std::uint32_t bytesPerLine(const PrnPlan& plan)
{
    return std::uint32_t((std::uint64_t(plan.width) * plan.bits + 7) / 8);
}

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
    plat::storeLe32(head + offsetof(EkMTPrintJobProperty, PaperWidth), plan.xdpi ? plan.width / plan.xdpi : 0);
    plat::storeLe16(head + offsetof(EkMTPrintJobProperty, Colors), plan.colors);
    plat::storeLe16(head + offsetof(EkMTPrintJobProperty, Bits), std::uint16_t(plan.bits - 1));
}

bool writePrn(const std::string& path, const PrnPlan& plan, std::string* why)
{
    if (plan.width == 0 || plan.height == 0 || plan.colors == 0 || (plan.bits != 1 && plan.bits != 2)) {
        if (why)
            *why = "a PRN file needs a width, a height, colours and 1 or 2 bits per pixel";
        return false;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!out) {
        if (why)
            *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char head[kPlainHeadSize];
    storeHead(plan, head);
    bool ok = std::fwrite(head, 1, sizeof head, out.get()) == sizeof head;

    const std::uint32_t bpl = bytesPerLine(plan);
    const unsigned full = (1u << plan.bits) - 1; // the most ink
    const unsigned perByte = 8 / plan.bits;
    std::vector<unsigned char> line(bpl);
    for (std::uint32_t y = 0; ok && y < plan.height; ++y) {
        for (std::uint16_t c = 0; ok && c < plan.colors; ++c) {
            std::fill(line.begin(), line.end(), 0);
            for (std::uint32_t x = 0; x < plan.width; ++x) {
                if ((x / kSquare + y / kSquare) % plan.colors != c)
                    continue;
                const unsigned shift = 8 - plan.bits * (x % perByte + 1);
                line[x / perByte] = static_cast<unsigned char>(line[x / perByte] | (full << shift));
            }
            ok = std::fwrite(line.data(), 1, line.size(), out.get()) == line.size();
        }
    }
    if (!ok || std::fflush(out.get()) != 0) {
        if (why)
            *why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace ripsend
