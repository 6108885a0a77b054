/*
 * Plays a printer's control board for the sender's tests: it takes a message, decides whether it
 * is a search query or a command frame, and builds the bytes sent back. A command frame is cut to
 * its own length, recorded, and then answered according to its command index. Tests steer the
 * answers through the setters and read the recorded frames afterwards; one mutex guards both,
 * since messages and test calls may come from different threads. A second, smaller board answers
 * the search query itself and leaves other messages to its base class.
 */
#include "PrinterTestBoard.h"

#include "ethwire/BoardInfoProbe.h"
#include "platform/ByteOrder.h"

#include <algorithm>

namespace cmdtest {

namespace {

constexpr std::size_t kHeader = 20;
constexpr std::uint16_t kTag = 0xFFAB;
constexpr std::uint16_t kAnswer = 0x8000; // item status 10b

// Starts the reply afresh and echoes request bytes 8 to 17, so the request must hold at least 18
// bytes. The total length at offset 6 stays 0 until putItem or the raw-frame case sets it.
void putHeader(std::vector<std::uint8_t>& out, const BoardFrame& request, std::uint16_t index, std::uint8_t items)
{
    out.assign(kHeader, 0);
    plat::storeLe16(&out[0], kTag);
    plat::storeLe16(&out[2], index);
    out[4] = kHeader;
    out[5] = items;
    plat::storeLe16(&out[8], request.u16At(8));
    plat::storeLe16(&out[10], request.u16At(10));
    std::copy(request.bytes.begin() + 12, request.bytes.begin() + 18, out.begin() + 12);
}

// Appends an answered item of `length` bytes (head included) whose payload
// the caller fills, and keeps the header's total length.
std::uint8_t* putItem(std::vector<std::uint8_t>& out, std::uint16_t key, std::size_t length)
{
    // An offset, not a pointer, because the resize may move the buffer; for the same reason the
    // returned pointer only holds until the next item is added.
    const std::size_t at = out.size();
    out.resize(at + length, 0);
    plat::storeLe16(&out[at], key);
    // Status and length share one word: a 36-byte item gives 0x8024.
    plat::storeLe16(&out[at + 2], std::uint16_t(kAnswer | length));
    plat::storeLe16(&out[6], std::uint16_t(out.size()));
    return &out[at];
}

} // namespace

std::uint16_t BoardFrame::firstKey() const
{
    return u16At(kHeader);
}

std::uint16_t BoardFrame::u16At(std::size_t offset) const
{
    // A field that runs past the end reads as 0, so a frame with no items has first key 0.
    return offset + 2 <= bytes.size() ? plat::loadLe16(&bytes[offset]) : 0;
}

std::uint32_t BoardFrame::u32At(std::size_t offset) const
{
    return offset + 4 <= bytes.size() ? plat::loadLe32(&bytes[offset]) : 0;
}

std::vector<std::uint8_t> PrinterTestModel::onCommand(const testkit::SimMessage& command)
{
    const std::uint8_t* b = command.bytes.data();
    const std::size_t n = command.bytes.size();
    // Search queries are answered before the tag check and are not recorded.
    if (ethwire::isBoardInfoQuery(b, n))
        return boardInfoReply();
    if (n < kHeader || plat::loadLe16(b) != kTag)
        return {};
    BoardFrame frame;
    frame.index = plat::loadLe16(b + 2);
    frame.itemCount = b[5];
    frame.flag = b[18];
    // The transport pads a message; the header says where the frame ends.
    const std::size_t length = std::min<std::size_t>(plat::loadLe16(b + 6) & 0x7FF, n);
    // At least the header is kept: a length field of 24 in a 60-byte message keeps 24 bytes, a
    // field of 0 keeps 20.
    frame.bytes.assign(b, b + std::max(length, kHeader));
    // Held through reply(), which reads the settings and must not take the lock itself.
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.push_back(frame);
    return reply(frame);
}

std::vector<std::uint8_t> PrinterTestModel::reply(const BoardFrame& frame)
{
    // Only the index in the answer changes: a marked 21 comes back as 22, still with the position
    // values.
    const std::uint16_t index = m_wrongIndex.count(frame.index) ? std::uint16_t(frame.index + 1) : frame.index;
    std::vector<std::uint8_t> out;
    switch (frame.index) {
    case 3: { // machine information
        if (m_machineInfoSilent || frame.firstKey() != 1)
            return {};
        putHeader(out, frame, index, 1);
        std::uint8_t* item = putItem(out, 1, 36);
        // Offsets count from the item's head at frame byte 20, so the amount lands at byte 30 and
        // the order at 32.
        plat::storeLe16(item + 10, m_identity.groupBoardAmount);
        plat::storeLe16(item + 12, m_identity.boardOrder);
        plat::storeLe32(item + 14, m_identity.ip);
        for (int i = 0; i < 6; ++i)
            item[18 + i] = std::uint8_t(0xA0 + i);
        plat::storeLe16(item + 24, m_identity.boardId);
        item[26] = 4;
        item[28] = 1;
        item[31] = 2;
        item[32] = 0;
        return out;
    }
    case 18: case 19: case 20: case 22: case 31: { // motion: result 0 under the request's key
        putHeader(out, frame, index, 1);
        putItem(out, frame.firstKey(), 8);
        return out;
    }
    case 21: { // the nine position values
        putHeader(out, frame, index, 1);
        // Four head bytes plus nine 4-byte values make 40.
        std::uint8_t* item = putItem(out, 1, 40);
        for (int i = 0; i < 9; ++i)
            plat::storeLe32(item + 4 + 4 * i, m_positions[i]);
        return out;
    }
    default: // a raw frame: its items come back under its index
        putHeader(out, frame, index, frame.itemCount);
        out.insert(out.end(), frame.bytes.begin() + kHeader, frame.bytes.end());
        plat::storeLe16(&out[6], std::uint16_t(out.size()));
        return out;
    }
}

void PrinterTestModel::setMachineInfoSilent(bool silent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_machineInfoSilent = silent;
}

void PrinterTestModel::answerWithWrongIndex(std::uint16_t index)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_wrongIndex.insert(index);
}

void PrinterTestModel::setPositions(const std::uint32_t (&values)[9])
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::copy(values, values + 9, m_positions);
}

std::vector<BoardFrame> PrinterTestModel::frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

std::size_t PrinterTestModel::count(const std::function<bool(const BoardFrame&)>& pred) const
{
    // Counts on a copy, so the predicate runs without the lock and may call the model.
    const std::vector<BoardFrame> all = frames();
    return std::size_t(std::count_if(all.begin(), all.end(), pred));
}

void PrinterTestModel::clearFrames()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_frames.clear();
}

std::vector<std::uint8_t> SearchablePrinterBoard::onCommand(const testkit::SimMessage& command)
{
    if (ethwire::isBoardInfoQuery(command.bytes.data(), command.bytes.size()))
        return boardInfoReply();
    return PrinterBoardModel::onCommand(command);
}

} // namespace cmdtest
