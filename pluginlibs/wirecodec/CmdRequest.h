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

// A write that the board took: it answered, and its reply begins with a
// result word of 0. A board that refuses a write keeps its old values and
// says so only in that word, so an answer alone is no success; nor is an
// answer without the word.
inline bool requestAccepted(std::uint16_t cmd, std::uint16_t key, const char* payload, int len, int board)
{
    Reply reply;
    if (!request(cmd, key, payload, len, board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    return in.pop(result) && result == 0;
}

inline bool requestAccepted(std::uint16_t cmd, std::uint16_t key, const WriteBuffer& payload, int board)
{
    return requestAccepted(cmd, key, payload.data(), payload.size(), board);
}

} // namespace wirecodec::detail
