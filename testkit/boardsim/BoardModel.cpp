#include "boardsim/BoardModel.h"

namespace testkit {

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

std::uint32_t BoardModel::swathAckDelayMs(const SimMessage&)
{
    return 0;
}

void EchoBoardModel::setBoardInfo(std::optional<ethwire::BoardInfo> info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_boardInfo = info;
}

std::vector<std::uint8_t> EchoBoardModel::boardInfoReply()
{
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
