/*
 * Turns the raw requests a simulated board recorded into BoardFrame values: framesOf parses each
 * through read, countFrames filters that result, and the offset readers then look into the kept
 * bytes.
 */
#include "BoardFrames.h"

#include "platform/ByteOrder.h"

#include <algorithm>

namespace cmdtest {

namespace {

constexpr std::size_t kHeader = 20;

} // namespace

BoardFrame BoardFrame::read(const std::vector<std::uint8_t>& arrived)
{
    BoardFrame frame;
    const std::size_t n = arrived.size();
    // A message shorter than the header is kept whole with its fields left at 0, since the fixed
    // offsets below reach byte 18.
    if (n < kHeader) {
        frame.bytes = arrived;
        return frame;
    }
    frame.index = plat::loadLe16(&arrived[2]);
    frame.itemCount = arrived[5];
    frame.flag = arrived[18];
    // The link pads a message; the header says where the frame ends.
    const std::size_t length = std::min<std::size_t>(plat::loadLe16(&arrived[6]) & 0x7FF, n);
    // The end stays between the header and what arrived: of 60 bytes, a stated 28 keeps 28 and a
    // stated 5 keeps 20.
    frame.bytes.assign(arrived.begin(), arrived.begin() + std::ptrdiff_t(std::max(length, kHeader)));
    return frame;
}

std::uint16_t BoardFrame::firstKey() const
{
    return u16At(kHeader);
}

std::uint16_t BoardFrame::u16At(std::size_t offset) const
{
    // Past the end reads as 0, which a caller can't tell from a stored zero; in 28 bytes, offset
    // 26 is the last that fits.
    return offset + 2 <= bytes.size() ? plat::loadLe16(&bytes[offset]) : 0;
}

std::uint32_t BoardFrame::u32At(std::size_t offset) const
{
    return offset + 4 <= bytes.size() ? plat::loadLe32(&bytes[offset]) : 0;
}

std::vector<BoardFrame> framesOf(const testkit::PrinterBoardModel& board, std::size_t from)
{
    const std::vector<std::vector<std::uint8_t>> requests = board.requests();
    std::vector<BoardFrame> frames;
    // A `from` at or beyond the record's size gives an empty list.
    for (std::size_t i = from; i < requests.size(); ++i)
        frames.push_back(BoardFrame::read(requests[i]));
    return frames;
}

std::size_t countFrames(const testkit::PrinterBoardModel& board, const std::function<bool(const BoardFrame&)>& pred,
                        std::size_t from)
{
    const std::vector<BoardFrame> frames = framesOf(board, from);
    return std::size_t(std::count_if(frames.begin(), frames.end(), pred));
}

} // namespace cmdtest
