// The dot counts of a built alignment image are kept in a ".eka_dots" file
// beside the align file, and read back instead of counting again. The file
// lies in the resource folder where anyone may edit or damage it: any text
// must be taken as counts or refused without fault; what is taken must be
// counts (none negative) and must survive the writer's own form.
//
// Input: the cache file.
#include "PrnAlignImage.h"

#include "EkModule/DotStatsCache.h"

#include "fuzz/FuzzSupport.h"

#include <cstdint>
#include <string>

using fuzzsupport::check;

namespace {

bool sameCounts(const std::vector<PrnImage::ColorDotStats>& a, const std::vector<PrnImage::ColorDotStats>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].smallDots != b[i].smallDots || a[i].middleDots != b[i].middleDots ||
            a[i].largeDots != b[i].largeDots)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = fuzzsupport::privateFolder("vt-fuzz-dotcache");
    fuzzsupport::writeFile(folder + "/pattern.eka_dots", data, size);
    PrnAlignFile::sImp imp;
    imp.info.filePath = folder + "/pattern.eka";
    // Without a built image only the cache can give counts.
    if (!imp.GetImageStats()) {
        check(imp.info.colorsDots.empty());
        return 0;
    }
    for (const PrnImage::ColorDotStats& s : imp.info.colorsDots)
        check(s.smallDots >= 0 && s.middleDots >= 0 && s.largeDots >= 0);
    check(sameCounts(ekdots::DecodeDotStats(ekdots::EncodeDotStats(imp.info.colorsDots)), imp.info.colorsDots));
    return 0;
}
