// The two device-information tables come from a board's reply: whatever the
// record count claims, the parsers must stay inside the reply and inside the
// tables, and never report more records than the tables hold.
#include "EkBoardInfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact heap copy, so that a read past the reply is caught.
    std::unique_ptr<std::uint8_t[]> reply(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(reply.get(), data, size);
    const unsigned char* bytes = size ? reply.get() : nullptr;

    auto versions = std::make_unique<VersionInfo>();
    if (ParseVersionInfo(bytes, size, versions.get()) && versions->m_nums > kBoardInfoMaxRecords)
        std::abort();
    auto paras = std::make_unique<ParaInfo>();
    if (ParseParaInfo(bytes, size, paras.get()) && paras->m_nums > kBoardInfoMaxRecords)
        std::abort();
    return 0;
}
