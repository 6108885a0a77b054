// A module library whose descriptor is whatever the fuzz target hands it
// through `fuzz_set_info_reply` before the module core loads it: the module
// core must survive any reply a module library gives.

#include "platform/Export.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::string g_reply;
std::size_t g_claimed = 0;

} // namespace

// `claimed` is the length the module reports, which need not be what it
// wrote: a module may claim more than the buffer holds.
EK_EXPORT_C void fuzz_set_info_reply(const char* data, std::size_t size, std::size_t claimed)
{
    g_reply.assign(data, size);
    g_claimed = claimed;
}

EK_EXPORT_C void* interface_create()
{
    return nullptr;
}

EK_EXPORT_C void* interface_query(const char*)
{
    return nullptr;
}

EK_EXPORT_C bool interface_release(void*)
{
    return false;
}

EK_EXPORT_C int module_init()
{
    return 0;
}

EK_EXPORT_C int module_exit()
{
    return 0;
}

EK_EXPORT_C std::uint64_t module_status()
{
    return 0;
}

EK_EXPORT_C int module_info(char* buf, std::size_t size, std::size_t* len)
{
    if (buf == nullptr || len == nullptr)
        return 1;
    std::memcpy(buf, g_reply.data(), std::min(size, g_reply.size()));
    *len = g_claimed;
    return 0;
}
