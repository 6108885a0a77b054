#pragma once

// What the sender's lab tests read of the command frames a simulated board
// took in (PrinterBoardModel::requests()), field by field, apart from the
// simulator's own codec.

#include "boardsim/PrinterBoardModel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace cmdtest {

// One command frame as it arrived, cut to the length its header states.
struct BoardFrame {
    std::uint16_t index = 0;
    std::uint8_t itemCount = 0;
    std::uint8_t flag = 0;
    std::vector<std::uint8_t> bytes;

    static BoardFrame read(const std::vector<std::uint8_t>& arrived);

    std::uint16_t firstKey() const;
    std::uint16_t u16At(std::size_t frameOffset) const;
    std::uint32_t u32At(std::size_t frameOffset) const;
};

// The frames the board took in, from the `from`-th on.
std::vector<BoardFrame> framesOf(const testkit::PrinterBoardModel& board, std::size_t from = 0);
std::size_t countFrames(const testkit::PrinterBoardModel& board, const std::function<bool(const BoardFrame&)>& pred,
                        std::size_t from = 0);

} // namespace cmdtest
