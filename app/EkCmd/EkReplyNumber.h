#pragma once
// What a reply's sequence number says of the request it may answer: one rule
// for every command, the swath answers and the print-control commands alike.
//
// 0 is no number. A board that does not put the request's number back puts 0
// there, in every reply or in some commands' replies only, so a reply under 0
// says nothing of which request it answers: its index and contents decide,
// as for a board that never shows a number. Any other number is the
// request's own or another request's.

#include <cstdint>

namespace ekcmd {

enum class ReplyNumber {
    None,  // 0: no number
    Own,   // the request's own number
    Other, // another request's number
};

constexpr ReplyNumber JudgeReplyNumber(std::uint16_t replySn, std::uint16_t requestSn)
{
    if (replySn == 0)
        return ReplyNumber::None;
    return replySn == requestSn ? ReplyNumber::Own : ReplyNumber::Other;
}

} // namespace ekcmd
