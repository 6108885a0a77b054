#pragma once
// The parameter model's transport to the boards: every parameter command
// travels as one raw frame on board 0's "default" link.
#include "EkParamNetSender.h"

class EkCmdParamNetSender : public EkParamNetSender {
public:
    bool Send(uint16_t cmdIndex, uint8_t itemCount, const std::vector<uint8_t>& request,
              std::vector<uint8_t>& reply, int box) override;
};

// Installs EkCmdParamNetSender as the parameter model's sender.
void InstallBoardParamSender();
