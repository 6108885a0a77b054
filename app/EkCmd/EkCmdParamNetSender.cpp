#include "EkCmdParamNetSender.h"

#include "EkCmdSender.h"
#include "EkParamSender.h"

#include <memory>

bool EkCmdParamNetSender::Send(uint16_t cmdIndex, uint8_t itemCount, const std::vector<uint8_t>& request,
                               std::vector<uint8_t>& reply, int box)
{
    // The box number travels in the frame header's flag byte.
    return EkCmdSender::SendRawData(cmdIndex, itemCount, request, reply, static_cast<unsigned char>(box));
}

void InstallBoardParamSender()
{
    EkParamSender::SetNetSender(std::make_unique<EkCmdParamNetSender>());
}
