// Maintenance actions, spit parameters, the UV lamp configuration, ink-group
// colours, the head/nozzle type and the plug-ins' parameter read/write.
// Each is one exchange on a board's "default" link, without retry or wait.
#include "EkCmdSender.h"

#include "EkCmdLinks.h"

#include <QtGlobal>

#include <cstring>

using namespace ekcmd;

namespace {

// What the exchange of a single command came to.
struct Single {
    // Stays at this value until ExchangeSingle stores what the exchange came to. The other fields
    // count only according to it, so callers look here first.
    Exchange outcome = Exchange::NoLink;
    // Length of the reply in bytes. It sizes the reply for the parsers, which run only when the
    // outcome is Replied.
    int got = 0;
    E_NetError err = E_NetErrNone;
    // Not initialised here. ExchangeOnLink zeroes it just before sending, so after NoLink or
    // NotBuilt it holds nothing that may be read.
    std::uint8_t reply[CMD_FRAME_SIZE];
};

// Builds with `build` on `channel` and exchanges on the board's "default"
// link. `noLinkLog` is written at debug level when the board has no link
// (null: nothing is logged).
template <class Build>
void ExchangeSingle(Single& out, int boardOrder, int channel, const char* noLinkLog, E_CMDStateCode* state,
                    Build build)
{
    EkCmdSender::GetInstance();
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    // The request is built before the link is looked up or locked, so a command takes a sequence
    // number from its channel even when the board turns out to have no link.
    const bool built = build(state, request, GetNextCmdSn(channel), EkCmdSender::GetHeaderId(), &length);
    // A failed build is handed on in `built` instead of returning here: ExchangeOnLink then sends
    // nothing and reports NotBuilt, so the callers find every result in `outcome`. The shared
    // pointer returned by the lookup lives until the call ends, which keeps the Link object in
    // existence even if a release runs meanwhile.
    out.outcome =
        ExchangeOnLink(FindLinkObject(boardOrder, kLinkDefault), built, request, length, out.reply, &out.got, &out.err);
    // Only the missing link is logged here, as its text is the same for most commands. The other
    // failures are left to the caller, which knows its own wording.
    if (out.outcome == Exchange::NoLink && noLinkLog != nullptr)
        qDebug("%s", noLinkLog);
}

// One maintenance exchange with board 0. The three mask places are not interchangeable: the pump
// start fills the first, auto clean and wipe the second, and manual spit the third together with
// the block. A place the action does not use is passed as null. `state` outlives the call because
// a query needs the code the parser left there even when this returns false.
bool Maintain(int type, const unsigned char* mask1, const unsigned char* mask2, const unsigned char* mask3,
              const unsigned char* block8, unsigned short value, E_CMDStateCode* state)
{
    Single ex;
    ExchangeSingle(ex, 0, 0, "not find sockets", state,
                   [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
                       // The same `type` goes into the request and later to the parser, so the
                       // reply is judged against the action that was asked.
                       return CMD_Maintain_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, type, mask1, mask2,
                                                    mask3, block8, value, len);
                   });
    // The order of the two operands matters: the reply is parsed only after one has arrived. False
    // therefore covers a missing link, a failed build, send or receive, and a reply the parser
    // refused.
    return ex.outcome == Exchange::Replied
        && CMD_Maintain_AnalysisRecv(state, type, ex.reply, static_cast<std::size_t>(ex.got));
}

// For actions where only success counts. The result code stays in a local and is dropped, so a
// caller that needs it has to go through Maintain, as MaintainQuery does.
bool MaintainAction(int type, const unsigned char* mask1 = nullptr, const unsigned char* mask2 = nullptr,
                    const unsigned char* mask3 = nullptr, const unsigned char* block8 = nullptr,
                    unsigned short value = 0)
{
    E_CMDStateCode state = E_CMDState_NoError;
    return Maintain(type, mask1, mask2, mask3, block8, value, &state);
}

// The board answers a state query with the action's state as its result
// code: 3, 6 and 7 are the states 0, 1 and 2; result 0 tells nothing new.
bool MaintainQuery(int type, EkCmdSender::E_MainTainState& out)
{
    E_CMDStateCode state = E_CMDState_NoError;
    // Success here leaves `out` as the caller passed it, so the caller must give it a meaningful
    // value before asking.
    if (Maintain(type, nullptr, nullptr, nullptr, nullptr, 0, &state))
        return true;
    // For a query, a refused reply may still be the answer. With board result 6, Maintain returns
    // false and leaves E_CMDState_BoardResult6 in `state`; `out` then becomes E_MainTain_1 and the
    // query succeeds.
    switch (state) {
    case E_CMDState_BoardResult3:
        out = EkCmdSender::E_MainTain_0;
        return true;
    case E_CMDState_BoardResult6:
        out = EkCmdSender::E_MainTain_1;
        return true;
    case E_CMDState_BoardResult7:
        out = EkCmdSender::E_MainTain_2;
        return true;
    // Any other code is a real failure. An exchange that failed before a reply was parsed normally
    // ends here too, since no parser has set a board result; `out` is left unchanged.
    default:
        return false;
    }
}

} // namespace

// ---- maintenance actions --------------------------------------------------

bool EkCmdSender::ManualPressPumpStart(unsigned char mask[16], unsigned short value)
{
    return MaintainAction(E_Maintain_PressPumpStart, mask, nullptr, nullptr, nullptr, value);
}
bool EkCmdSender::ManualPressPumpPause() { return MaintainAction(E_Maintain_PressPumpPause); }
bool EkCmdSender::ManualPressPumpContinue() { return MaintainAction(E_Maintain_PressPumpContinue); }
bool EkCmdSender::ManualPressPumpEnd() { return MaintainAction(E_Maintain_PressPumpEnd); }
bool EkCmdSender::ManualPressPumpQueryState(E_MainTainState& state)
{
    return MaintainQuery(E_Maintain_PressPumpQuery, state);
}

bool EkCmdSender::ManualSpitStart(unsigned char mask[16], unsigned char block[8])
{
    // Manual spit sends its mask in the third place, not the first as the pump start does, and is
    // the action that also sends an 8-byte block.
    return MaintainAction(E_Maintain_ManualSpitStart, nullptr, nullptr, mask, block);
}
bool EkCmdSender::ManualSpitPause() { return MaintainAction(E_Maintain_ManualSpitPause); }
bool EkCmdSender::ManualSpitContinue(unsigned char mask[16], unsigned char block[8])
{
    // Continuing sends the mask and block again, so the caller must still have them; continuing
    // the pump sends the action type alone.
    return MaintainAction(E_Maintain_ManualSpitContinue, nullptr, nullptr, mask, block);
}
bool EkCmdSender::ManualSpitEnd() { return MaintainAction(E_Maintain_ManualSpitEnd); }
bool EkCmdSender::ManualSpitQueryState(E_MainTainState& state)
{
    return MaintainQuery(E_Maintain_ManualSpitQuery, state);
}

bool EkCmdSender::AutoCleanStart(unsigned char mask[16], unsigned short value)
{
    // Auto clean shares the second mask place with wipe, but sends a value as well, where wipe
    // leaves it at 0.
    return MaintainAction(E_Maintain_AutoCleanStart, nullptr, mask, nullptr, nullptr, value);
}
bool EkCmdSender::AutoCleanQueryState(E_MainTainState& state)
{
    return MaintainQuery(E_Maintain_AutoCleanQuery, state);
}

bool EkCmdSender::WipeStart(unsigned char mask[16])
{
    return MaintainAction(E_Maintain_WipeStart, nullptr, mask);
}
bool EkCmdSender::WipeQueryState(E_MainTainState& state) { return MaintainQuery(E_Maintain_WipeQuery, state); }

bool EkCmdSender::CapStart() { return MaintainAction(E_Maintain_CapStart); }
bool EkCmdSender::CapQueryState(E_MainTainState& state) { return MaintainQuery(E_Maintain_CapQuery, state); }

// ---- spit parameters ------------------------------------------------------

bool EkCmdSender::CMD_EpSpit(int boardOrder, Spit_info& s)
{
    GetInstance();
    // Overwrites whatever header id the caller had put into `s`, and the change remains visible to
    // the caller. It has to come before the exchange, because the builder takes the id from `s`
    // and ignores the one ExchangeSingle offers.
    s.headerId = GetHeaderId();
    E_CMDStateCode state = E_CMDState_NoError;
    Single ex;
    // The board order picks both the link and the sequence channel here. The device address also
    // comes from the caller's `s`, where the other commands in this file use kDeviceAddress.
    ExchangeSingle(ex, boardOrder, boardOrder, "not find sockets", &state,
                   [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t, std::uint32_t* len) {
                       return CMD_EpSpit_FillSend(st, f, CMD_FRAME_SIZE, sn, s.headerId, s.deviceId, s.u32Values[0],
                                                  s.u32Values[1], s.u32Values[2], s.u32Values[3], s.u32Values[4],
                                                  s.u16Values[0], s.u16Values[1], s.u16Values[2], s.u16Values[3],
                                                  s.u16Values[4], s.u16Values[5], s.block, len);
                   });
    return ex.outcome == Exchange::Replied
        && CMD_EpSpit_AnalysisRecv(&state, ex.reply, static_cast<std::size_t>(ex.got));
}

// ---- UV lamp --------------------------------------------------------------

bool EkCmdSender::ReadUvLampConfig(int boardOrder, unsigned short* v1, unsigned short* v2, unsigned short* v3,
                                   unsigned short* v4, unsigned short* v5)
{
    // The board order picks only the sequence channel: the lamps hang on
    // board 0.
    E_CMDStateCode state = E_CMDState_NoError;
    Single ex;
    ExchangeSingle(ex, 0, boardOrder, "not find sockets", &state,
                   [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
                       return CMD_UvLamp_ReadConfig_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, len);
                   });
    // The five output pointers are handed to the parser alone, so without a reply the caller's
    // values stay as they were.
    return ex.outcome == Exchange::Replied
        && CMD_UvLamp_ReadConfig_AnalysisRecv(&state, ex.reply, static_cast<std::size_t>(ex.got), v1, v2, v3, v4, v5);
}

bool EkCmdSender::Helper_CMD_UvLamp_WriteConfig_FillSend(EkCmdSender* /*sender*/, E_UvLampWriteType type,
                                                         E_UvLampParamIndex index, unsigned short v1,
                                                         unsigned short v2, unsigned short v3, unsigned short v4,
                                                         unsigned short v5)
{
    E_CMDStateCode state = E_CMDState_NoError;
    Single ex;
    // Lamp writes use board 0 and channel 0, whereas the lamp read takes its channel from the
    // caller's board order.
    ExchangeSingle(ex, 0, 0, "not find sockets", &state,
                   [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
                       return CMD_UvLamp_WriteConfig_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, type,
                                                              index, v1, v2, v3, v4, v5, len);
                   });
    return ex.outcome == Exchange::Replied
        && CMD_UvLamp_WriteConfig_AnalysisRecv(&state, ex.reply, static_cast<std::size_t>(ex.got));
}

namespace {

// Shared path of the lamp writes below. The defaults let a plain command name its type alone: it
// then goes out with no parameter index and five zero values.
bool UvWrite(E_UvLampWriteType type, E_UvLampParamIndex index = E_UvLampParam_None, unsigned short v1 = 0,
             unsigned short v2 = 0, unsigned short v3 = 0, unsigned short v4 = 0, unsigned short v5 = 0)
{
    // The instance is passed only to fill the helper's first parameter, which the helper does not
    // use.
    return EkCmdSender::Helper_CMD_UvLamp_WriteConfig_FillSend(EkCmdSender::GetInstance(), type, index, v1, v2, v3,
                                                               v4, v5);
}

} // namespace

bool EkCmdSender::UvLampWrite1() { return UvWrite(E_UvLampWrite_1); }
bool EkCmdSender::UvLampWrite2() { return UvWrite(E_UvLampWrite_2); }
bool EkCmdSender::UvLampWrite3() { return UvWrite(E_UvLampWrite_3); }
bool EkCmdSender::UvLampWrite4() { return UvWrite(E_UvLampWrite_4); }
bool EkCmdSender::UvLampWrite5() { return UvWrite(E_UvLampWrite_5); }
bool EkCmdSender::UvLampWrite6() { return UvWrite(E_UvLampWrite_6); }
bool EkCmdSender::UvLampWrite7() { return UvWrite(E_UvLampWrite_7); }
bool EkCmdSender::UvLampWriteValue1(unsigned short v) { return UvWrite(E_UvLampWrite_Value, E_UvLampParam_1, v); }
// A single value must stand in the place that matches its index, with zeros in the others.
// UvLampWriteValue2(300) sends index E_UvLampParam_2 with the values 0, 300, 0, 0, 0.
bool EkCmdSender::UvLampWriteValue2(unsigned short v) { return UvWrite(E_UvLampWrite_Value, E_UvLampParam_2, 0, v); }
bool EkCmdSender::UvLampWriteValue3(unsigned short v)
{
    return UvWrite(E_UvLampWrite_Value, E_UvLampParam_3, 0, 0, v);
}
bool EkCmdSender::UvLampWriteValue4(unsigned short v)
{
    return UvWrite(E_UvLampWrite_Value, E_UvLampParam_4, 0, 0, 0, v);
}
bool EkCmdSender::UvLampWriteValue5(unsigned short v)
{
    return UvWrite(E_UvLampWrite_Value, E_UvLampParam_5, 0, 0, 0, 0, v);
}
bool EkCmdSender::UvLampWriteAll(unsigned short v1, unsigned short v2, unsigned short v3, unsigned short v4,
                                 unsigned short v5)
{
    // All five values go out in one request under a type of its own, so no single parameter index
    // is given.
    return UvWrite(E_UvLampWrite_All, E_UvLampParam_None, v1, v2, v3, v4, v5);
}

// ---- ink groups and head type ---------------------------------------------

bool EkCmdSender::SaveInkGroupColors(const std::vector<std::string>& inkGroupColors)
{
    GetInstance();
    // Checked before the exchange, so a list that is empty or has one entry uses up no sequence
    // number and sends nothing; two entries are enough to go on.
    if (inkGroupColors.size() < 2) {
        qDebug("[EkCmdSender::SaveInkGroupColors] inkGroupColors.size() < 2");
        return false;
    }
    E_CMDStateCode state = E_CMDState_NoError;
    Single ex;
    ExchangeSingle(ex, 0, 0, "not find sockets", &state,
                   [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
                       return CMD_InkGroup_SaveColors_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress,
                                                               inkGroupColors, len);
                   });
    switch (ex.outcome) {
    // Silent because ExchangeSingle has already logged the missing link.
    case Exchange::NoLink:
        return false;
    case Exchange::NotBuilt:
        qDebug("[EkCmdSender::SaveInkGroupColors] CMD_InkGroup_SaveColors_FillSend result false");
        return false;
    case Exchange::SendFailed:
        qDebug("[EkCmdSender::SaveInkGroupColors] Send_CmdNoResend result false");
        return false;
    case Exchange::RecvFailed:
        qDebug("[EkCmdSender::SaveInkGroupColors] Recv_CmdNoResend recvreslut false");
        return false;
    case Exchange::Replied:
        break;
    }
    return CMD_InkGroup_SaveColors_AnalysisRecv(&state, ex.reply, static_cast<std::size_t>(ex.got));
}

bool EkCmdSender::NozzleTypeReadSave(E_NozzleTypeRw rw, int* count, unsigned char* data)
{
    GetInstance();
    // Copied before the exchange so that `count` may be null, which sends 0. The caller's count
    // goes into the request for a read as well as for a save.
    int sendCount = count != nullptr ? *count : 0;
    E_CMDStateCode state = E_CMDState_NoError;
    Single ex;
    ExchangeSingle(ex, 0, 0, "not find sockets", &state,
                   [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
                       return CMD_HeadTypeReadSave_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, rw,
                                                            sendCount, data, len);
                   });
    switch (ex.outcome) {
    case Exchange::NoLink:
        return false;
    case Exchange::NotBuilt:
        qDebug("NozzleTypeReadSave CMD_HeadTypeReadSave_FillSend result false");
        return false;
    case Exchange::SendFailed:
        qDebug("NozzleTypeReadSave Send_CmdNoResend result false");
        return false;
    case Exchange::RecvFailed:
        qDebug("NozzleTypeReadSave Recv_CmdNoResend recvreslut false");
        return false;
    case Exchange::Replied:
        break;
    }
    // A read hands out what one reply can carry: the caller's buffer holds
    // CMD_FRAME_SIZE bytes.
    int got = static_cast<int>(CMD_FRAME_SIZE);
    // `got` goes in as the room in `data` and comes back as the count for a read. Being a local,
    // it keeps a refused reply from disturbing the caller's count.
    if (!CMD_HeadTypeReadSave_AnalysisRecv(&state, ex.reply, static_cast<std::size_t>(ex.got), rw, &got, data))
        return false;
    // A save leaves `count` as the caller set it; only a read that was accepted reports a new one.
    if (rw == E_NozzleType_Read && count != nullptr)
        *count = got;
    return true;
}

// ---- parameter read/write of the plug-ins ---------------------------------

bool EkCmdSender::ReadWirtePara(int boardOrder, unsigned int length, char* request, unsigned int* replyLength,
                                char* reply, int* result)
{
    GetInstance();
    // The code handed out through `result`: 0 success, 1 no link, 2 request not built, 3 send
    // failed, 4 nothing received, 5 reply refused by the parser. Callers see these numbers, so a
    // new failure needs a new one.
    int code = 0;
    E_CMDStateCode state = E_CMDState_NoError;
    Single ex;
    // No log text is given for a missing link; the caller learns of it through code 1. The board
    // order picks both the link and the sequence channel.
    ExchangeSingle(ex, boardOrder, boardOrder, nullptr, &state,
                   [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
                       return CMD_ParamRW_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress,
                                                   reinterpret_cast<const std::uint8_t*>(request), length, len);
                   });
    switch (ex.outcome) {
    case Exchange::NoLink: code = 1; break;
    case Exchange::NotBuilt: code = 2; break;
    case Exchange::SendFailed: code = 3; break;
    case Exchange::RecvFailed:
        qDebug("==========  %d", ex.got);
        code = 4;
        break;
    case Exchange::Replied: {
        qDebug("==========  %d", ex.got);
        // The parser writes the length here first, so `replyLength` changes only when the reply
        // was accepted.
        std::uint32_t n = 0;
        code = CMD_ParamRW_AnalysisRecv(&state, ex.reply, static_cast<std::size_t>(ex.got),
                                        reinterpret_cast<std::uint8_t*>(reply), &n)
            ? 0
            : 5;
        if (code == 0 && replyLength != nullptr)
            *replyLength = n;
        break;
    }
    }
    // Written on failure as well as success, so a caller that passes `result` can tell the
    // failures apart where the return value only says false.
    if (result != nullptr)
        *result = code;
    return code == 0;
}
