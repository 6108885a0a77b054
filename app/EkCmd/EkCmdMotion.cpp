// Motion and position commands: one frame of command index 18 to 22 or 31,
// exchanged with board 0 and judged by its parser. None of them retries.
#include "EkCmdSender.h"

#include "EkCmdLinks.h"

#include <QtGlobal>

#include <cstdint>
#include <string>

using namespace ekcmd;

namespace {

// Turns the motion, stored-position and position-query methods of EkCmdSender into single
// exchanges with board 0. A public method picks a numeric type and passes 0 for arguments its
// command does not use; a helper then gives SingleExchangeBoard0 one callback that builds the
// request and one that judges the reply. Both callbacks get the same type, because it selects the
// item key written and, for some types, the key the reply must carry. The type numbers must match
// the key tables behind the CMD_ functions and differ by command: 3 stops the Y and Z axes but
// moves the carriage to a position.
bool CarMove(int type, std::uint16_t value, std::uint32_t position)
{
    return SingleExchangeBoard0(
        kLinkDefault, true,
        [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
            return CMD_CarMove_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, type, value, position, len);
        },
        [&](E_CMDStateCode* st, const std::uint8_t* r, std::size_t n) { return CMD_CarMove_AnalysisRecv(st, type, r, n); });
}

// The flatbed number is not part of the item: it travels in the header's flag byte, and the reply
// check is not given it. Types run from 1 to 5 here, not from 0.
bool YMotor(int type, std::uint16_t value, std::uint32_t position, std::uint8_t flatbed)
{
    return SingleExchangeBoard0(
        kLinkDefault, true,
        [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
            return CMD_YMotor_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, type, value, position, flatbed,
                                       len);
        },
        [&](E_CMDStateCode* st, const std::uint8_t* r, std::size_t n) { return CMD_YMotor_AnalysisRecv(st, type, r, n); });
}

// Shares the Y axis's type numbers and key table, but has no selector, so the header's flag byte
// goes out as 0.
bool ZMotor(int type, std::uint16_t value, std::uint32_t position)
{
    return SingleExchangeBoard0(
        kLinkDefault, true,
        [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
            return CMD_ZMotor_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, type, value, position, len);
        },
        [&](E_CMDStateCode* st, const std::uint8_t* r, std::size_t n) { return CMD_ZMotor_AnalysisRecv(st, type, r, n); });
}

bool CapMove(int type, std::uint16_t value, std::uint32_t position)
{
    return SingleExchangeBoard0(
        kLinkDefault, true,
        [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
            return CMD_CapMove_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, type, value, position, len);
        },
        [&](E_CMDStateCode* st, const std::uint8_t* r, std::size_t n) { return CMD_CapMove_AnalysisRecv(st, type, r, n); });
}

// Unlike the moves, the item holds a single 32-bit value, so callers pass it whole without Low16.
// The flag goes into the frame header.
bool SetPosition(int type, std::uint32_t value, std::uint8_t flag)
{
    return SingleExchangeBoard0(
        kLinkDefault, true,
        [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
            return CMD_SetPosition_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, type, value, flag, len);
        },
        [&](E_CMDStateCode* st, const std::uint8_t* r, std::size_t n) {
            return CMD_SetPosition_AnalysisRecv(st, type, r, n);
        });
}

// The moves carry their value in a 16-bit field, so the upper half is dropped: 70000 goes out as
// 4464. Positions do not pass through here and keep their 32 bits.
std::uint16_t Low16(unsigned int value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

} // namespace

bool EkCmdSender::CapMoveUp(unsigned short value) { return CapMove(0, value, 0); }
bool EkCmdSender::CapMoveDwon(unsigned short value) { return CapMove(1, value, 0); }
bool EkCmdSender::CapMoveStop() { return CapMove(2, 0, 0); }
// Takes value before position, the reverse of the carriage, Y and Z methods; a swapped call can
// still compile, since both are plain integers.
bool EkCmdSender::CapMoveToPos(unsigned short value, unsigned int position) { return CapMove(3, value, position); }

bool EkCmdSender::CarMoveLeft(unsigned int value) { return CarMove(0, Low16(value), 0); }
bool EkCmdSender::CarMoveRight(unsigned int value) { return CarMove(1, Low16(value), 0); }
bool EkCmdSender::CarMoveEnd() { return CarMove(2, 0, 0); }
bool EkCmdSender::CarMoveToPos(unsigned int position, unsigned int value) { return CarMove(3, Low16(value), position); }
// The speed travels in the field the other carriage moves use for their value, and the position
// goes out as 0.
bool EkCmdSender::Home(unsigned int speed) { return CarMove(4, Low16(speed), 0); }

bool EkCmdSender::YMotorUp(unsigned int value, unsigned char flatbed) { return YMotor(1, Low16(value), 0, flatbed); }
bool EkCmdSender::YMotorDown(unsigned int value, unsigned char flatbed) { return YMotor(2, Low16(value), 0, flatbed); }
bool EkCmdSender::YMotorStop(unsigned char flatbed) { return YMotor(3, 0, 0, flatbed); }
bool EkCmdSender::YMotorMovePos(unsigned int position, unsigned int value, unsigned char flatbed)
{
    return YMotor(4, Low16(value), position, flatbed);
}
// Type 5 has key 5 in the axis table, but the reply is accepted without a check of its item key.
bool EkCmdSender::platResetImple(unsigned char flatbed) { return YMotor(5, 0, 0, flatbed); }

bool EkCmdSender::ZMotorUp(unsigned int value) { return ZMotor(1, Low16(value), 0); }
bool EkCmdSender::ZMotorDown(unsigned int value) { return ZMotor(2, Low16(value), 0); }
bool EkCmdSender::ZMotorStop() { return ZMotor(3, 0, 0); }
bool EkCmdSender::ZMotorMovePos(unsigned int position, unsigned int value) { return ZMotor(4, Low16(value), position); }
bool EkCmdSender::SetZMotorPrintPos() { return ZMotor(5, 0, 0); }

// Types 0 to 5 come in pairs: the even one sends value 0, the odd one sends the caller's number.
// Type 2, for example, goes out under key 3 and type 3 under key 4.
bool EkCmdSender::SetCurrentPrintStartXPos() { return SetPosition(0, 0, 0); }
bool EkCmdSender::SetNumberPrintStartXPos(unsigned int value) { return SetPosition(1, value, 0); }
bool EkCmdSender::SetCurrentStartYPos() { return SetPosition(2, 0, 0); }
bool EkCmdSender::SetNumberStartYPos(unsigned int value) { return SetPosition(3, value, 0); }
bool EkCmdSender::SetCurrentInkStationXPos() { return SetPosition(4, 0, 0); }
bool EkCmdSender::SetNumberInkStationXPos(unsigned int value) { return SetPosition(5, value, 0); }
// The only stored-position command here that sends a caller's flag; its type 6 maps to key 14,
// outside the run of the other six.
bool EkCmdSender::SetCurrentPosCarrierStart(unsigned char flag) { return SetPosition(6, 0, flag); }

// Pointers may be null for values the caller does not need. The outputs are written only after the
// reply has passed its checks, so a failed query leaves them as they were.
bool EkCmdSender::GetPrinterPos(unsigned int* p1, unsigned int* p2, unsigned int* p3, unsigned int* p4,
                                unsigned int* p5, unsigned int* p6, unsigned int* p7, unsigned int* p8,
                                unsigned int* p9)
{
    return SingleExchangeBoard0(
        kLinkPara, true,
        [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
            return CMD_GetPosition_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, len);
        },
        [&](E_CMDStateCode* st, const std::uint8_t* r, std::size_t n) {
            return CMD_GetPosition_AnalysisRecv(st, r, n, p1, p2, p3, p4, p5, p6, p7, p8, p9);
        });
}
