#pragma once
// The transport under the parameter commands. The parameter model knows only
// this interface; the main window installs the sender that reaches the boards
// (EkParamSender::SetNetSender).
#include <cstdint>
#include <vector>

class EkParamNetSender {
public:
    virtual ~EkParamNetSender() = default;

    // Sends one command buffer as board command `cmdIndex` with `itemCount`
    // items and leaves the answer's payload in `reply`. This base sender has
    // no link: it prints the request as hex text and fails, so that commands
    // sent before the main window exists are seen and answered only by replay.
    virtual bool Send(uint16_t cmdIndex, uint8_t itemCount, const std::vector<uint8_t>& request,
                      std::vector<uint8_t>& reply, int box);
};
