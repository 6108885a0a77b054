// Board-information replies come from whatever answers the search's probe or
// the direct-cable test service: any reply must parse without a read past
// its end, and a reply that parses must rebuild to the same information.
//
// Input: one reassembled reply (or test-service answer).
#include "ethwire/BoardInfoProbe.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace ethwire;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameInfo(const BoardInfo& a, const BoardInfo& b)
{
    return a.probeValue == b.probeValue && std::memcmp(a.bytesA, b.bytesA, 4) == 0
        && std::memcmp(a.bytesB, b.bytesB, 4) == 0 && a.groupMarker == b.groupMarker && a.grouped == b.grouped
        && a.groupKind == b.groupKind && a.groupKey == b.groupKey;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    isBoardInfoQuery(data, size);
    isDirectLinkTestRequest(data, size);
    BoardInfo info;
    const BoardInfoError error = parseBoardInfoReply(data, size, info);
    toString(error);
    if (error != BoardInfoError::None)
        return 0;
    check(size >= kBoardInfoTagOffset + kBoardInfoTagSize);
    check(info.grouped == (info.groupMarker == kGroupMarkerKind0 || info.groupMarker == kGroupMarkerKind1));
    dumpBoardInfo(info);
    std::uint8_t rebuilt[kBoardInfoReplySize];
    check(buildBoardInfoReply(rebuilt, sizeof rebuilt, info) == kBoardInfoReplySize);
    BoardInfo again;
    check(parseBoardInfoReply(rebuilt, sizeof rebuilt, again) == BoardInfoError::None);
    check(sameInfo(info, again));
    // Each field holds the bytes that arrived; what did not arrive reads as zero.
    const struct {
        std::size_t at, size;
    } fields[] = {{kBoardInfoProbeValueOffset, 1}, {kBoardInfoBytesAOffset, 4}, {kBoardInfoBytesBOffset, 4},
                  {kBoardInfoGroupMarkerOffset, 1}, {kBoardInfoGroupKeyOffset, 8}};
    for (const auto& field : fields) {
        for (std::size_t i = field.at; i < field.at + field.size; ++i)
            check(rebuilt[i] == (i < size ? data[i] : 0));
    }
    return 0;
}
