#pragma once

// Helpers shared by the command item sources; not part of the interface.

#include <cstddef>
#include <cstdint>

#include "EkCmdFrame.h"
#include "platform/ByteOrder.h"

namespace ekcmd {

inline bool fail(E_CMDStateCode* state, E_CMDStateCode code)
{
    if (state)
        *state = code;
    return false;
}

// Replies are read at item offsets; every read asks first whether the bytes
// lie within what was received.
inline bool within(std::size_t len, std::size_t offset, std::size_t n) { return offset <= len && n <= len - offset; }

// Steps 1-3 of the standard reply check (tag, index, item count) without the
// first item. A reply too short for its header fails with
// E_CMDState_RecvLengthError.
inline bool checkReplyHead(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                           std::uint16_t cmdIndex, std::uint8_t* itemCount = nullptr)
{
    std::uint16_t tag = 0, index = 0;
    std::uint8_t count = 0;
    if (!ReadCmdHeader(reply, len, &tag, &index, nullptr, &count, nullptr))
        return fail(state, E_CMDState_RecvLengthError);
    if (tag != CMDHEAD_TAG)
        return fail(state, E_CMDState_TagError);
    if (index != cmdIndex)
        return fail(state, E_CMDState_IndexError);
    if (count == 0)
        return fail(state, E_CMDState_NoReply);
    if (itemCount)
        *itemCount = count;
    return true;
}

// The state of a first item whose status is not 10b.
inline bool failStatus(E_CMDStateCode* state, std::uint8_t status)
{
    return fail(state, status == E_CMDItem_NoAnswer ? E_CMDState_NoReply : E_CMDState_NoError);
}

// Header checks, then the first item's head and status 10b, for replies
// that carry values without a result code.
inline bool checkAnswerItem(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                            std::uint16_t cmdIndex, CmdReplyItem* item)
{
    if (!checkReplyHead(state, reply, len, cmdIndex))
        return false;
    if (!ReadFirstReplyItem(reply, len, item))
        return fail(state, E_CMDState_RecvLengthError);
    if (item->status != E_CMDItem_Answer)
        return failStatus(state, item->status);
    return true;
}

inline const std::uint8_t* zeros16()
{
    static const std::uint8_t z[16] = {};
    return z;
}

} // namespace ekcmd
