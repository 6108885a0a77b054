#pragma once

// What every command class does to reach a board: a header for the command
// index, an item head for the key, the payload, and the reply payload in a
// buffer of its own. Internal to the library.

#include "wirecodec/CmdCore.h"
#include "wirecodec/ParamItems.h"

namespace wirecodec::detail {

struct Reply {
    char data[kRecvLimit] = {};
    int len = 0;
    RawStream stream() { return RawStream(data, len); }
};

inline bool request(std::uint16_t cmd, std::uint16_t key, const char* payload, int len, int board, Reply& reply)
{
    CMDHeader header;
    header.cmd = cmd;
    KeyFlag flag;
    flag.key = key;
    unsigned int err = 0;
    int outLen = 0;
    if (!proxyRequestNetStreamNoResend(header, flag, const_cast<char*>(payload), len, reply.data, outLen, err, board))
        return false;
    reply.len = outLen;
    return true;
}

inline bool request(std::uint16_t cmd, std::uint16_t key, const WriteBuffer& payload, int board, Reply& reply)
{
    return request(cmd, key, payload.data(), payload.size(), board, reply);
}

inline bool request(std::uint16_t cmd, std::uint16_t key, int board, Reply& reply)
{
    return request(cmd, key, nullptr, 0, board, reply);
}

} // namespace wirecodec::detail
