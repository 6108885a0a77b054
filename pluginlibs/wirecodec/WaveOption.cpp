/*
 * Each method makes one exchange with the board and unpacks the reply straight into the caller's
 * variables; the class keeps no state between calls. A false return can still leave some outputs
 * changed.
 */
#include "wirecodec/WaveOption.h"

#include "wirecodec/CmdRequest.h"

namespace wirecodec {

namespace {
constexpr std::uint16_t kCmd = 105;
}

bool WaveOption::fetAllWaveGroup(std::vector<WaveGroup>& groups, int board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 5, board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint16_t count = 0;
    if (!in.pop(result) || !in.pop(count) || result != 0)
        return false;
    for (int i = 0; i < count; ++i) {
        WaveGroup g;
        // An entry takes 5 bytes, one for the id and four for the value. Groups read before a cut
        // entry stay in the caller's vector.
        if (in.remaining() < 5 || !in.pop(g.id) || !in.pop(g.value))
            return false;
        groups.push_back(g);
    }
    return true;
}

bool WaveOption::fetDescibeInfo(unsigned& id, char* stamp, int& length, char* text, int board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 7, board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint32_t identifier = 0;
    if (!in.pop(result) || !in.pop(identifier))
        return false;
    // The identifier is handed over even when the result word then makes the call fail.
    id = identifier;
    if (result != 0)
        return false;
    std::uint8_t textLength = 0;
    if (!in.popRaw(stamp, 8) || !in.pop(textLength))
        return false;
    // One byte carries the length, so at most 255 characters follow, which is the room `text` must
    // have.
    length = textLength;
    return in.popRaw(text, textLength);
}

bool WaveOption::read(char& waveType, int board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 4, board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint8_t type = 0;
    if (!in.pop(type))
        return false;
    waveType = char(type);
    return true;
}

bool WaveOption::save(char& waveType, int board)
{
    // A board that holds no group of that id keeps its type and answers a
    // result word other than 0.
    return detail::requestAccepted(kCmd, 3, &waveType, 1, board);
}

} // namespace wirecodec
