#pragma once

// A printer board's command side for the sender's lab tests: it answers the
// board command frames the sender uses (machine information, motion and
// position, raw frames echoed back under their own index) as a board does,
// on top of the simulator's link and search answers, and keeps every frame
// it took in.

#include "boardsim/BoardModel.h"
#include "boardsim/PrinterBoardModel.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

namespace cmdtest {

// One command frame as it arrived, cut to the length its header states.
struct BoardFrame {
    std::uint16_t index = 0;
    std::uint8_t itemCount = 0;
    std::uint8_t flag = 0;
    std::vector<std::uint8_t> bytes;

    std::uint16_t firstKey() const;
    std::uint16_t u16At(std::size_t frameOffset) const;
    std::uint32_t u32At(std::size_t frameOffset) const;
};

struct BoardIdentity {
    std::uint16_t groupBoardAmount = 1;
    std::uint16_t boardOrder = 0;
    std::uint16_t boardId = ('E' << 8) | 'K';
    std::uint32_t ip = 0; // as the reply carries it: first number lowest
};

class PrinterTestModel : public testkit::EchoBoardModel {
public:
    explicit PrinterTestModel(BoardIdentity identity) : m_identity(identity) {}

    std::vector<std::uint8_t> onCommand(const testkit::SimMessage& command) override;

    // The machine-information query goes unanswered.
    void setMachineInfoSilent(bool silent);
    // Frames of this index are answered under the next index.
    void answerWithWrongIndex(std::uint16_t index);
    void setPositions(const std::uint32_t (&values)[9]);

    std::vector<BoardFrame> frames() const;
    std::size_t count(const std::function<bool(const BoardFrame&)>& pred) const;
    void clearFrames();

private:
    std::vector<std::uint8_t> reply(const BoardFrame& frame);

    mutable std::mutex m_lock;
    BoardIdentity m_identity;
    bool m_machineInfoSilent = false;
    std::set<std::uint16_t> m_wrongIndex;
    std::uint32_t m_positions[9] = {};
    std::vector<BoardFrame> m_frames;
};

// The simulator's printer board, made findable: it also answers the
// board-information probe by which the raw-socket search proves a board.
class SearchablePrinterBoard : public testkit::PrinterBoardModel {
public:
    std::vector<std::uint8_t> onCommand(const testkit::SimMessage& command) override;
};

} // namespace cmdtest
