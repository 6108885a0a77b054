/*
 * Supplies the device side of the simulated board with its default answers, plus the digest that
 * stands in for data bytes once they are let go. BoardModel's defaults add no delay, no repeat and
 * no swath reply. EchoBoardModel answers from settings that a test may change from any thread
 * while the board's thread asks, so setters and getters share one mutex, held only long enough to
 * copy a value.
 */
#include "boardsim/BoardModel.h"

#include <cstring>

namespace testkit {

std::uint64_t simDigest(const std::uint8_t* data, std::size_t size)
{
    // FNV-1a a word at a time, each step folded down so that every bit of a
    // word reaches the low bits: fast enough for swaths of megabytes on the
    // board's thread.
    constexpr std::uint64_t kPrime = 0x100000001b3ull;
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t i = 0;
    // Whole words first, then the tail byte by byte: 11 bytes make one word step and three byte
    // steps. memcpy reads the word because data + i need not be aligned.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        h = (h ^ word) * kPrime;
        h ^= h >> 29;
    }
    for (; i < size; ++i)
        h = (h ^ data[i]) * kPrime;
    h = (h ^ std::uint64_t(size)) * kPrime;
    return h ^ (h >> 32);
}

void EchoBoardModel::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_responder = std::move(responder);
}

void EchoBoardModel::setSwathStatus(std::optional<ethwire::SwathAckStatus> status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_swathStatus = status;
}

void EchoBoardModel::setExpectedDataLength(std::uint64_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_expectedDataLength = length;
}

std::vector<std::uint8_t> BoardModel::boardInfoReply()
{
    std::vector<std::uint8_t> reply(ethwire::kBoardInfoReplySize);
    reply.resize(ethwire::buildBoardInfoReply(reply.data(), reply.size(), ethwire::BoardInfo()));
    return reply;
}

std::vector<std::uint8_t> BoardModel::onSwathDataComplete(const SimMessage&, const std::vector<std::uint8_t>&)
{
    return {};
}

std::uint32_t BoardModel::replyDelayMs(const SimMessage&)
{
    return 0;
}

std::uint32_t BoardModel::swathReplyAgainMs(const SimMessage&)
{
    return 0;
}

std::uint32_t BoardModel::swathAckDelayMs(const SimMessage&)
{
    return 0;
}

std::optional<BoardModel::Repeat> BoardModel::repeatAfter(const SimMessage&)
{
    return std::nullopt;
}

void EchoBoardModel::setBoardInfo(std::optional<ethwire::BoardInfo> info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boardInfo = info;
}

std::vector<std::uint8_t> EchoBoardModel::boardInfoReply()
{
    // The copy lets the reply be built without the lock.
    std::optional<ethwire::BoardInfo> info;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        info = m_boardInfo;
    }
    if (!info)
        return {};
    std::vector<std::uint8_t> reply(ethwire::kBoardInfoReplySize);
    reply.resize(ethwire::buildBoardInfoReply(reply.data(), reply.size(), *info));
    return reply;
}

std::vector<std::uint8_t> EchoBoardModel::onCommand(const SimMessage& command)
{
    Responder responder;
    {
        // The responder is copied out and called with the mutex free, so it may call the setters
        // itself; the mutex is not recursive. boardInfoReply below takes the same mutex for the
        // same reason.
        std::lock_guard<std::mutex> lock(m_mutex);
        responder = m_responder;
    }
    if (responder)
        return responder(command);
    if (ethwire::isBoardInfoQuery(command.bytes.data(), command.bytes.size()))
        return boardInfoReply();
    return command.bytes;
}

std::optional<ethwire::SwathAckStatus> EchoBoardModel::onSwathCommand(const SimMessage&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_swathStatus;
}

std::uint64_t EchoBoardModel::expectedDataLength(const SimMessage&)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_expectedDataLength;
}

} // namespace testkit
