/*
 * Writes a request as one hex line, flushed at once, and leaves the reply untouched before
 * reporting failure.
 */
#include "EkParamNetSender.h"

#include "EkHexText.h"

#include <cstdio>
#include <string>

bool EkParamNetSender::Send(uint16_t, uint8_t, const std::vector<uint8_t>& request, std::vector<uint8_t>&, int)
{
    const std::string text = BytesToHex(request);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return false;
}
