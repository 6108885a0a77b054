/*
 * Builds board command frames in caller buffers and decodes the replies to them. A request
 * normally passes through buildOneItem, which drives a CmdFrameWriter and lets a small lambda
 * write the payload. A reply decoder first checks the head, then proves the received length covers
 * a field before loading it, and fills the caller's outputs once the checks have passed. Nothing
 * here remembers what was sent: the caller supplies the sequence number and must pick the decoder,
 * and the same type argument, that match the request.
 */
#include "EkCmdItems.h"

#include "EkCmdItemsDetail.h"

#include <QtGlobal>

using namespace ekcmd;
using plat::loadLe16;
using plat::loadLe32;

// Gives the enumerator's own spelling as a string literal, so the result must not be freed.
// Leaving out a default case lets a compiler warn when a new index is added to the enum but not
// here.
const char* toString(E_CmdIndex index)
{
    switch (index) {
    case CMD_READ_PARAM: return "CMD_READ_PARAM";
    case CMD_SAVE_PARAM: return "CMD_SAVE_PARAM";
    case CMD_MACHINE_INFO: return "CMD_MACHINE_INFO";
    case CMD_QUERY_STATE: return "CMD_QUERY_STATE";
    case CMD_JOB_CREATE: return "CMD_JOB_CREATE";
    case CMD_PRINT_START: return "CMD_PRINT_START";
    case CMD_SWATH_CREATE: return "CMD_SWATH_CREATE";
    case CMD_PRINT_END: return "CMD_PRINT_END";
    case CMD_PRINT_PAUSE: return "CMD_PRINT_PAUSE";
    case CMD_PRINT_RESUME: return "CMD_PRINT_RESUME";
    case CMD_PRINT_CANCEL: return "CMD_PRINT_CANCEL";
    case CMD_EP_SPIT: return "CMD_EP_SPIT";
    case CMD_CAR_MOVE: return "CMD_CAR_MOVE";
    case CMD_Y_MOTOR: return "CMD_Y_MOTOR";
    case CMD_SET_POSITION: return "CMD_SET_POSITION";
    case CMD_GET_POSITION: return "CMD_GET_POSITION";
    case CMD_CAP_MOVE: return "CMD_CAP_MOVE";
    case CMD_PRESS_PUMP: return "CMD_PRESS_PUMP";
    case CMD_MANUAL_SPIT: return "CMD_MANUAL_SPIT";
    case CMD_AUTO_CLEAN: return "CMD_AUTO_CLEAN";
    case CMD_WIPE: return "CMD_WIPE";
    case CMD_CAP: return "CMD_CAP";
    case CMD_DATA_BLOCK: return "CMD_DATA_BLOCK";
    case CMD_Z_MOTOR: return "CMD_Z_MOTOR";
    case CMD_HEAD_TYPE: return "CMD_HEAD_TYPE";
    case CMD_VALUE_QUERY: return "CMD_VALUE_QUERY";
    case CMD_PARAM_RW: return "CMD_PARAM_RW";
    case CMD_SET_INKGROUP_COLORS: return "CMD_SET_INKGROUP_COLORS";
    }
    // Reached only by a value that matches none of the cases, such as a raw number cast to the
    // enum.
    return "?";
}

namespace {

// The frame offsets of replies read without walking their items: the header
// length is taken as 20.
constexpr std::size_t kFixedStatusWord = 22;
// 20 header bytes plus the 4-byte item head make 24, the first payload byte. The status word sits
// two bytes earlier because the key takes offsets 20 and 21.
constexpr std::size_t kFixedResult = 24;

// A frame of one item whose payload is already in the writer's hands.
template <typename F>
bool buildOneItem(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t cmdIndex,
                  std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr, std::uint8_t flag,
                  std::uint16_t key, std::uint32_t* frameLen, F payload)
{
    // The writer latches its first overflow, so the payload lambdas can ignore what each put
    // returns. A buffer that is too small surfaces once, in finish.
    CmdFrameWriter w(frame, bufSize);
    if (w.header(cmdIndex, 1, sn, headId, devAddr, flag) && w.beginItem(key))
        payload(w);
    // Must come after the payload, since only now is the item's length known. It is stored in the
    // item head and added to the header's total length.
    w.endItem();
    // Turns a latched overflow into E_CMDState_BufferTooSmall. The buffer may then hold part of a
    // frame, which must not be sent.
    return w.finish(state, frameLen);
}

} // namespace

// ---- index 1: UV-lamp configuration read ----------------------------------

bool CMD_UvLamp_ReadConfig_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                    std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                    std::uint32_t* frameLen)
{
    // Key 2 with one 16-bit parameter index: 20 + 4 + 2 gives a 26-byte frame.
    return buildOneItem(state, frame, bufSize, CMD_READ_PARAM, sn, headId, devAddr, 0, 2, frameLen,
                        [](CmdFrameWriter& w) { w.put16(E_ParaIndex_NewUVAdj); });
}

// Reads a fixed layout: result at 24, key at 26, parameter index at 28, block size at 30 and five
// 16-bit values from 32 to 41. A successful reply therefore has at least 42 bytes. The outputs
// stay untouched on every failure, and a null output is skipped.
bool CMD_UvLamp_ReadConfig_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                        std::uint16_t* v1, std::uint16_t* v2, std::uint16_t* v3,
                                        std::uint16_t* v4, std::uint16_t* v5)
{
    if (!checkReplyHead(state, reply, len, CMD_READ_PARAM))
        return false;
    // The result is judged before the longer body is required, so a short error reply that ends
    // after its result code is still recognised as one.
    if (!within(len, kFixedResult, 2))
        return fail(state, E_CMDState_RecvLengthError);
    const std::uint16_t result = loadLe16(reply + kFixedResult);
    if (result != E_StdCmdReply_Success) {
        qDebug("[CMD_UvLamp_ReadConfig_AnalysisRecv] (result != E_StdCmdReply_Success), result: %d", result);
        return fail(state, E_CMDState_NoError);
    }
    // Covers the three words at 26, 28 and 30 in one go, up to but not including the values at 32.
    if (!within(len, 26, 6))
        return fail(state, E_CMDState_RecvLengthError);
    const std::uint16_t key = loadLe16(reply + 26);
    const std::uint16_t keyValue = loadLe16(reply + 28);
    if (key != 1 || keyValue != E_ParaIndex_NewUVAdj) {
        qDebug("[CMD_UvLamp_ReadConfig_AnalysisRecv] (key != 1 || keyValue != E_ParaIndex_NewUVAdj), key: %d, "
               "keyValue:%d",
               key, keyValue);
        return fail(state, E_CMDState_ParamError);
    }
    const std::uint16_t size = loadLe16(reply + 30);
    // Five 16-bit values need 10 bytes. A larger block is accepted and its extra bytes are
    // ignored.
    if (size < 10) {
        qDebug("[CMD_UvLamp_ReadConfig_AnalysisRecv] (lastkeysize < 10), lastkeysize: %d", size);
        return fail(state, E_CMDState_PacketError);
    }
    // The size word is only the board's claim, so the received length has to be tested separately
    // before the values are read.
    if (!within(len, 32, 10))
        return fail(state, E_CMDState_RecvLengthError);
    std::uint16_t* out[] = {v1, v2, v3, v4, v5};
    for (std::size_t i = 0; i < 5; ++i)
        if (out[i])
            *out[i] = loadLe16(reply + 32 + 2 * i);
    return true;
}

// ---- index 2: UV-lamp configuration write, save reply ----------------------

bool CMD_UvLamp_WriteConfig_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                     std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                     E_UvLampWriteType type, E_UvLampParamIndex index, std::uint16_t v1,
                                     std::uint16_t v2, std::uint16_t v3, std::uint16_t v4, std::uint16_t v5,
                                     std::uint32_t* frameLen)
{
    // An enum parameter can carry a number outside its enumerators, so the range is tested before
    // the type decides the payload's shape.
    if (type < E_UvLampWrite_1 || type > E_UvLampWrite_All)
        return fail(state, E_CMDState_ParamError);
    // The index matters only when a single value is written. The other types ignore it, so they
    // are not rejected for a meaningless one.
    if (type == E_UvLampWrite_Value && (index < E_UvLampParam_1 || index > E_UvLampParam_5))
        return fail(state, E_CMDState_ParamError);
    const std::uint16_t values[] = {v1, v2, v3, v4, v5};
    // Counts the bytes that follow the size word: the type alone is 2, type plus index plus one
    // value is 6, and type plus five values is 12. It must stay in step with what the lambda below
    // writes.
    const std::uint16_t blockSize = type == E_UvLampWrite_All ? 12 : type == E_UvLampWrite_Value ? 6 : 2;
    return buildOneItem(state, frame, bufSize, CMD_SAVE_PARAM, sn, headId, devAddr, 0, 2, frameLen,
                        [&](CmdFrameWriter& w) {
                            // Key, parameter index and block size come in the same order in which
                            // the read reply carries them at offsets 26, 28 and 30.
                            w.put16(1);
                            w.put16(E_ParaIndex_NewUVAdj);
                            w.put16(blockSize);
                            w.put16(static_cast<std::uint16_t>(type));
                            if (type == E_UvLampWrite_Value) {
                                w.put16(static_cast<std::uint16_t>(index));
                                // The index counts from 1 and the array from 0, so index 3 sends
                                // v3. The range check above keeps this inside the array.
                                w.put16(values[index - 1]);
                            } else if (type == E_UvLampWrite_All) {
                                for (std::uint16_t v : values)
                                    w.put16(v);
                            }
                        });
}

namespace {

// Replies judged only by tag, index and the result at frame offset 24.
bool fixedResultReply(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len, std::uint16_t cmdIndex,
                      const char* tagLog, const char* indexLog, const char* resultLog)
{
    // Header length, tag, index and result are tested in that order, so the state names the first
    // thing that failed. The item's key and status bits are not looked at.
    std::uint16_t tag = 0, index = 0;
    if (!ReadCmdHeader(reply, len, &tag, &index, nullptr, nullptr, nullptr))
        return fail(state, E_CMDState_RecvLengthError);
    if (tag != CMDHEAD_TAG) {
        // The log texts are used as format strings, so each one passed in must hold exactly one
        // integer conversion such as %d.
        qDebug(tagLog, tag);
        return fail(state, E_CMDState_TagError);
    }
    if (index != cmdIndex) {
        qDebug(indexLog, index);
        return fail(state, E_CMDState_IndexError);
    }
    if (!within(len, kFixedResult, 2))
        return fail(state, E_CMDState_RecvLengthError);
    const std::uint16_t result = loadLe16(reply + kFixedResult);
    if (result != E_StdCmdReply_Success) {
        qDebug(resultLog, result);
        // A nonzero board result is translated into a state code here instead of a fixed one, so
        // the caller can tell the board's reasons apart.
        MapDeviceResult(result, state);
        return false;
    }
    return true;
}

} // namespace

// Judges the reply at fixed offsets and needs 26 bytes. CMD_SaveParams_AnalysisRecv reads replies
// of the same command index through CheckCmdReply instead.
bool CMD_UvLamp_WriteConfig_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len)
{
    return fixedResultReply(state, reply, len, CMD_SAVE_PARAM,
                            "[CMD_UvLamp_WriteConfig_AnalysisRecv] CmdTag != CMDHEAD_TAG, CmdTag: %d",
                            "[CMD_UvLamp_WriteConfig_AnalysisRecv] CmdIndex != CMD_SAVE_PARAM, CmdIndex: %d",
                            "[CMD_UvLamp_WriteConfig_AnalysisRecv] result != E_StdCmdReply_Success, result: %d");
}

// The -1 turns off the key check, so an answer to a save under a different item key passes too. No
// item details are requested.
bool CMD_SaveParams_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len)
{
    return CheckCmdReply(state, reply, len, CMD_SAVE_PARAM, -1, nullptr);
}

// ---- index 3: machine information, selector query --------------------------

bool CMD_MachineInfo_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                              std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                              std::uint32_t* frameLen)
{
    // The 32-bit zero is part of the payload, so the frame has 28 bytes rather than the 24 of an
    // empty item.
    return buildOneItem(state, frame, bufSize, CMD_MACHINE_INFO, sn, headId, devAddr, 0, 1, frameLen,
                        [](CmdFrameWriter& w) { w.put32(0); });
}

// The numbers in the output names are byte offsets from the item head, not from the payload: v10
// is loaded at item offset 10, v14 covers 14 to 17. The two blocks must each have room for
// CMD_MACHINE_BLOCK_SIZE bytes. Null outputs are skipped.
bool CMD_MachineInfo_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                  std::uint8_t* block1, std::uint16_t* v10, std::uint16_t* v12,
                                  std::uint32_t* v14, std::uint8_t* block2, std::uint16_t* v24,
                                  std::uint8_t* v26, std::uint8_t* v28, std::uint8_t* v31, std::uint32_t* v32)
{
    CmdReplyItem item;
    if (!checkAnswerItem(state, reply, len, CMD_MACHINE_INFO, &item))
        return false;
    // 33 bytes reach from the item head to the single byte at offset 32, the last one read, so
    // this one test covers the loads below.
    if (!within(len, item.offset, 33))
        return fail(state, E_CMDState_RecvLengthError);
    const std::uint8_t* p = reply + item.offset;
    if (block1)
        std::memcpy(block1, p + 4, CMD_MACHINE_BLOCK_SIZE);
    if (v10)
        *v10 = loadLe16(p + 10);
    if (v12)
        *v12 = loadLe16(p + 12);
    if (v14)
        *v14 = loadLe32(p + 14);
    if (block2)
        std::memcpy(block2, p + 18, CMD_MACHINE_BLOCK_SIZE);
    if (v24)
        *v24 = loadLe16(p + 24);
    if (v26)
        *v26 = p[26];
    if (v28)
        *v28 = p[28];
    if (v31)
        *v31 = p[31];
    // Only one byte is read and widened to 32 bits, which is why the length test above stops at
    // 33.
    if (v32)
        *v32 = p[32];
    return true;
}

bool CMD_DeviceInfo_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                             std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                             std::uint32_t selector, std::uint32_t* frameLen)
{
    // The selector names one of the two queries; one naming both or neither
    // has no frame.
    const bool want3 = (selector & 4u) != 0;
    // Only bits 2 and 3 of the selector count. A selector of 4 asks with key 3 and 8 asks with key
    // 4, while 0 and 12 are refused; 5 acts like 4 because its lowest bit is ignored.
    const bool want4 = (selector & 8u) != 0;
    if (want3 == want4)
        return fail(state, E_CMDState_ParamError);
    // The key alone carries the question. With an empty payload the item is just its 4-byte head
    // and the frame has 24 bytes.
    return buildOneItem(state, frame, bufSize, CMD_MACHINE_INFO, sn, headId, devAddr, 0, want3 ? 3 : 4,
                        frameLen, [](CmdFrameWriter&) {});
}

namespace {

// The received bytes from frame offset 24 to the end; a reply longer than a
// frame buffer cannot have come from a board.
bool copyTail(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len, std::uint8_t* data,
              std::uint32_t* dataLen)
{
    // Bounds what can be copied: 1472 - 24 leaves at most 1448 bytes. No capacity is passed in, so
    // a non-null data buffer must have room for that many.
    if (len > CMD_FRAME_SIZE)
        return fail(state, E_CMDState_RecvLengthError);
    // Callers must have made sure that len is at least 24, because the unsigned subtraction would
    // otherwise wrap to a huge count. A reply of exactly 24 bytes gives an empty tail and
    // succeeds.
    const std::size_t n = len - kFixedResult;
    if (data && n)
        std::memcpy(data, reply + kFixedResult, n);
    if (dataLen)
        *dataLen = static_cast<std::uint32_t>(n);
    return true;
}

} // namespace

// The item serves only to validate the reply. The copy starts at frame offset 24 and runs to the
// end of what was received, so it includes anything behind the first item.
bool CMD_DeviceInfo_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                 std::uint8_t* data, std::uint32_t* dataLen)
{
    CmdReplyItem item;
    if (!checkAnswerItem(state, reply, len, CMD_MACHINE_INFO, &item))
        return false;
    // Meets copyTail's precondition: with 23 bytes its subtraction would wrap.
    if (len < kFixedResult)
        return fail(state, E_CMDState_RecvLengthError);
    return copyTail(state, reply, len, data, dataLen);
}

// ---- index 4: printer state, flatbed ready ---------------------------------

bool CMD_PrinterState_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                               std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                               std::uint8_t value, std::uint32_t* frameLen)
{
    return buildOneItem(state, frame, bufSize, CMD_QUERY_STATE, sn, headId, devAddr, 0, 1, frameLen,
                        [=](CmdFrameWriter& w) { w.put8(value); });
}

// After the 4-byte item head come two 16-bit and four 32-bit values, 20 bytes in all. Null outputs
// are skipped.
bool CMD_PrinterState_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                   std::uint16_t* v1, std::uint16_t* v2, std::uint32_t* v3, std::uint32_t* v4,
                                   std::uint32_t* v5, std::uint32_t* v6)
{
    CmdReplyItem item;
    if (!checkAnswerItem(state, reply, len, CMD_QUERY_STATE, &item))
        return false;
    // 4 + 2 * 2 + 4 * 4 = 24, tested once so that a short reply fills none of the outputs.
    if (!within(len, item.offset, 24))
        return fail(state, E_CMDState_RecvLengthError);
    const std::uint8_t* p = reply + item.offset;
    if (v1)
        *v1 = loadLe16(p + 4);
    if (v2)
        *v2 = loadLe16(p + 6);
    if (v3)
        *v3 = loadLe32(p + 8);
    if (v4)
        *v4 = loadLe32(p + 12);
    if (v5)
        *v5 = loadLe32(p + 16);
    if (v6)
        *v6 = loadLe32(p + 20);
    return true;
}

bool CMD_FlatbedReady_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                               std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                               std::uint8_t value, std::uint32_t* frameLen)
{
    // Shares its command index with the printer-state query; only key 11 instead of 1 tells the
    // two requests apart.
    return buildOneItem(state, frame, bufSize, CMD_QUERY_STATE, sn, headId, devAddr, 0, 11, frameLen,
                        [=](CmdFrameWriter& w) { w.put8(value); });
}

// The item's key is not compared here, so the caller has to know that the reply belongs to this
// query and not to a printer-state one.
bool CMD_FlatbedReady_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                   std::uint8_t* first, std::uint8_t* second)
{
    CmdReplyItem item;
    if (!checkAnswerItem(state, reply, len, CMD_QUERY_STATE, &item))
        return false;
    if (!within(len, item.offset, 6))
        return fail(state, E_CMDState_RecvLengthError);
    // The outputs are in reverse wire order: first comes from payload byte 1 and second from
    // payload byte 0.
    if (first)
        *first = reply[item.offset + 5];
    if (second)
        *second = reply[item.offset + 4];
    return true;
}

// ---- indexes 13 to 16: print control ---------------------------------------

namespace {

// The one mapping from the caller's type to a command index, shared by request and reply so that
// both agree. The type order is not the order of the indexes, and -1 cannot clash with a real
// 16-bit index.
int printCtrlIndex(int type)
{
    switch (type) {
    case 0: return CMD_PRINT_END;
    case 1: return CMD_PRINT_CANCEL;
    case 2: return CMD_PRINT_PAUSE;
    case 3: return CMD_PRINT_RESUME;
    default: return -1;
    }
}

} // namespace

bool CMD_PrintCtrl_FillSend(int type, E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                            std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                            std::uint32_t v1, std::uint8_t v2, std::uint32_t v3, std::uint32_t* frameLen)
{
    const int index = printCtrlIndex(type);
    if (index < 0)
        return fail(state, E_CMDState_ParamError);
    return buildOneItem(state, frame, bufSize, static_cast<std::uint16_t>(index), sn, headId, devAddr, 0, 1,
                        frameLen, [=](CmdFrameWriter& w) {
                            // Written packed with no padding: v2 takes payload byte 4 and v3
                            // starts at byte 5. The 9 payload bytes make a 33-byte frame.
                            w.put32(v1);
                            w.put8(v2);
                            w.put32(v3);
                        });
}

// Must get the same type as the request. Another one would expect a different command index and
// turn a good reply into an index failure.
bool CMD_PrintCtrl_AnalysisRecv(int type, E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len)
{
    const int index = printCtrlIndex(type);
    if (index < 0)
        return fail(state, E_CMDState_ParamError);
    return CheckCmdReply(state, reply, len, static_cast<std::uint16_t>(index), -1, nullptr);
}

// ---- index 17: spit parameters ---------------------------------------------

bool CMD_EpSpit_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                         std::uint16_t headId, const std::uint8_t* devAddr, std::uint32_t v1, std::uint32_t v2,
                         std::uint32_t v3, std::uint32_t v4, std::uint32_t v5, std::uint16_t v6,
                         std::uint16_t v7, std::uint16_t v8, std::uint16_t v9, std::uint16_t v10,
                         std::uint16_t v11, const std::uint8_t* block16, std::uint32_t* frameLen)
{
    // The by-reference captures hold because buildOneItem runs the lambda before it returns.
    return buildOneItem(state, frame, bufSize, CMD_EP_SPIT, sn, headId, devAddr, 0, 1, frameLen,
                        [&](CmdFrameWriter& w) {
                            // Five 32-bit values fill payload bytes 0 to 19 and six 16-bit ones
                            // bytes 20 to 31, so the block starts at payload offset 32.
                            for (std::uint32_t v : {v1, v2, v3, v4, v5})
                                w.put32(v);
                            for (std::uint16_t v : {v6, v7, v8, v9, v10, v11})
                                w.put16(v);
                            // A null block is replaced rather than left out, so the item keeps the
                            // same length either way.
                            w.putBytes(block16 ? block16 : zeros16(), CMD_SPIT_BLOCK_SIZE);
                        });
}

bool CMD_EpSpit_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len)
{
    return CheckCmdReply(state, reply, len, CMD_EP_SPIT, -1, nullptr);
}

// ---- indexes 23 to 27: maintenance -----------------------------------------

namespace {

// Names which of the caller's arguments go into the payload, and in which order. Arguments a shape
// does not name are ignored.
enum class MaintainPayload { None, Mask1Value, Mask2Value, Mask2, BlockMask3 };

// Everything that varies between maintenance requests: command index, item key and payload shape.
// The reply check reuses the first two.
struct MaintainShape {
    std::uint16_t index;
    std::uint16_t key;
    MaintainPayload payload;
};

// Looks the type up as a row number: type 7 gives CMD_MANUAL_SPIT with key 3 and a block followed
// by mask3. Each row with key 10 has no payload.
MaintainShape maintainShape(int type)
{
    // Row order is the meaning of the type, so rows must not be moved. Adding one means raising
    // the array size, the bound below and the bound in CMD_Maintain_AnalysisRecv together.
    static const MaintainShape table[16] = {
        {CMD_PRESS_PUMP, 1, MaintainPayload::Mask1Value}, {CMD_PRESS_PUMP, 2, MaintainPayload::None},
        {CMD_PRESS_PUMP, 3, MaintainPayload::None},       {CMD_PRESS_PUMP, 4, MaintainPayload::None},
        {CMD_PRESS_PUMP, 10, MaintainPayload::None},      {CMD_MANUAL_SPIT, 1, MaintainPayload::BlockMask3},
        {CMD_MANUAL_SPIT, 2, MaintainPayload::None},      {CMD_MANUAL_SPIT, 3, MaintainPayload::BlockMask3},
        {CMD_MANUAL_SPIT, 4, MaintainPayload::None},      {CMD_MANUAL_SPIT, 10, MaintainPayload::None},
        {CMD_AUTO_CLEAN, 1, MaintainPayload::Mask2Value}, {CMD_AUTO_CLEAN, 10, MaintainPayload::None},
        {CMD_WIPE, 1, MaintainPayload::Mask2},            {CMD_WIPE, 10, MaintainPayload::None},
        {CMD_CAP, 1, MaintainPayload::None},              {CMD_CAP, 10, MaintainPayload::None},
    };
    // A type outside the table still yields a request, the same one as type 4, so building never
    // fails because of the type.
    if (type < 0 || type > 15)
        return {CMD_PRESS_PUMP, 10, MaintainPayload::None};
    return table[type];
}

} // namespace

bool CMD_Maintain_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                           std::uint16_t headId, const std::uint8_t* devAddr, int type, const std::uint8_t* mask1,
                           const std::uint8_t* mask2, const std::uint8_t* mask3, const std::uint8_t* block8,
                           std::uint16_t value, std::uint32_t* frameLen)
{
    const MaintainShape shape = maintainShape(type);
    // Replaces a null mask or block so that the payload keeps its full length. A non-null pointer
    // must reach as many bytes as the put below copies: CMD_MAINTAIN_MASK_SIZE for a mask,
    // CMD_MAINTAIN_BLOCK_SIZE for the block.
    auto orZero = [](const std::uint8_t* p) { return p ? p : zeros16(); };
    return buildOneItem(state, frame, bufSize, shape.index, sn, headId, devAddr, 0, shape.key, frameLen,
                        [&](CmdFrameWriter& w) {
                            switch (shape.payload) {
                            case MaintainPayload::None: break;
                            case MaintainPayload::Mask1Value:
                                w.putBytes(orZero(mask1), CMD_MAINTAIN_MASK_SIZE);
                                w.put16(value);
                                break;
                            case MaintainPayload::Mask2Value:
                                w.putBytes(orZero(mask2), CMD_MAINTAIN_MASK_SIZE);
                                w.put16(value);
                                break;
                            case MaintainPayload::Mask2: w.putBytes(orZero(mask2), CMD_MAINTAIN_MASK_SIZE); break;
                            case MaintainPayload::BlockMask3:
                                // The block goes before the mask, the reverse of the argument
                                // order.
                                w.putBytes(orZero(block8), CMD_MAINTAIN_BLOCK_SIZE);
                                w.putBytes(orZero(mask3), CMD_MAINTAIN_MASK_SIZE);
                                break;
                            }
                        });
}

bool CMD_Maintain_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len)
{
    if (type >= 0 && type <= 15) {
        const MaintainShape shape = maintainShape(type);
        // Checks the key as well, because several types share one command index: types 0 to 4 are
        // all CMD_PRESS_PUMP.
        return CheckCmdReply(state, reply, len, shape.index, shape.key, nullptr);
    }
    // A type outside the table checks neither index nor key.
    std::uint16_t index = 0;
    // The index is taken from the reply and handed back as the expected one, so that comparison
    // cannot fail. The rest of CheckCmdReply still applies.
    if (!ReadCmdHeader(reply, len, nullptr, &index, nullptr, nullptr, nullptr))
        return fail(state, E_CMDState_RecvLengthError);
    return CheckCmdReply(state, reply, len, index, -1, nullptr);
}

// ---- index 28: data block --------------------------------------------------

bool CMD_DataBlock_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                            std::uint16_t headId, const std::uint8_t* devAddr, std::uint8_t queryFlag,
                            std::uint16_t value, std::uint32_t* frameLen)
{
    // A nonzero flag asks with key 10 and sends nothing more, a 24-byte frame. Zero sends the
    // value under key 11, 26 bytes.
    return buildOneItem(state, frame, bufSize, CMD_DATA_BLOCK, sn, headId, devAddr, 0, queryFlag ? 10 : 11,
                        frameLen, [=](CmdFrameWriter& w) {
                            if (!queryFlag)
                                w.put16(value);
                        });
}

// The reply's own key decides how it is read. Key 10 carries a value and data, key 11 only a
// value, in which case data and dataLen are left untouched.
bool CMD_DataBlock_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                std::uint16_t* value, std::uint8_t* data, std::uint32_t* dataLen)
{
    CmdReplyItem item;
    if (!checkAnswerItem(state, reply, len, CMD_DATA_BLOCK, &item))
        return false;
    if (item.key == 10) {
        // The data runs to the item's end, which must lie within the reply.
        if (item.length < 6 || !within(len, item.offset, item.length))
            return fail(state, E_CMDState_RecvLengthError);
        if (value)
            *value = loadLe16(reply + item.offset + 4);
        // The item length counts its 4-byte head and the 2-byte value, so a length of 14 leaves 8
        // data bytes. The minimum of 6 tested above keeps this from wrapping. The caller's data
        // buffer must be large enough, since no capacity is passed.
        const std::size_t n = item.length - 6u;
        if (data && n)
            std::memcpy(data, reply + item.offset + 6, n);
        if (dataLen)
            *dataLen = static_cast<std::uint32_t>(n);
        return true;
    }
    if (item.key == 11) {
        if (!within(len, item.offset, 6))
            return fail(state, E_CMDState_RecvLengthError);
        if (value)
            *value = loadLe16(reply + item.offset + 4);
        return true;
    }
    return false;
}

// ---- index 40: head/nozzle type --------------------------------------------

bool CMD_HeadTypeReadSave_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                   std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr, int type,
                                   int& count, const std::uint8_t* data, std::uint32_t* frameLen)
{
    // Type 0 reads and type 1 saves; there is no fallback for other numbers, here or in the
    // decoder.
    if (type != 0 && type != 1)
        return fail(state, E_CMDState_ParamError);
    const auto n = static_cast<std::uint16_t>(count);
    // Tested before any byte is written, since putBytes would otherwise be told to copy from null.
    // A save with a count of zero may come without data.
    if (type == 1 && n && !data)
        return fail(state, E_CMDState_ParamError);
    return buildOneItem(state, frame, bufSize, CMD_HEAD_TYPE, sn, headId, devAddr, 0, type == 0 ? 3 : 4, frameLen,
                        [&](CmdFrameWriter& w) {
                            if (type == 1) {
                                // The count goes ahead of the bytes so that the receiver knows
                                // where they end. A read request leaves both out and is a bare
                                // item head.
                                w.put16(n);
                                w.putBytes(data, n);
                            }
                        });
}

// dataLen works both ways for a read: it brings in the capacity of data and returns the number of
// bytes copied. For a save only the reply's verdict counts, and neither output is touched.
bool CMD_HeadTypeReadSave_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                       int type, int* dataLen, std::uint8_t* data)
{
    if (type != 0 && type != 1)
        return fail(state, E_CMDState_ParamError);
    CmdReplyItem item;
    if (!CheckCmdReply(state, reply, len, CMD_HEAD_TYPE, type == 0 ? 3 : 4, &item))
        return false;
    if (type == 1)
        return true;
    // Item head 4, result code 2 and count 2 make the 8 bytes in front of the data.
    if (!within(len, item.offset, 8))
        return fail(state, E_CMDState_RecvLengthError);
    const std::uint16_t n = loadLe16(reply + item.offset + 6);
    // With no dataLen the capacity is 0, so only a reply with an empty block can pass.
    const int capacity = dataLen ? *dataLen : 0;
    // All conditions are tested before the copy, so nothing is written on failure. A count of 5
    // against a capacity of 4 fails rather than being cut short, and a negative capacity refuses
    // even an empty block.
    if (!within(len, item.offset + 8, n) || n > capacity || (n && !data))
        return fail(state, E_CMDState_RecvLengthError);
    if (n)
        std::memcpy(data, reply + item.offset + 8, n);
    if (dataLen)
        *dataLen = n;
    return true;
}

// ---- index 99: value query -------------------------------------------------

bool CMD_ValueQuery_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                             std::uint16_t headId, const std::uint8_t* devAddr, std::uint32_t value,
                             std::uint32_t* frameLen)
{
    return buildOneItem(state, frame, bufSize, CMD_VALUE_QUERY, sn, headId, devAddr, 0, 1, frameLen,
                        [=](CmdFrameWriter& w) { w.put32(value); });
}

bool CMD_ValueQuery_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                 std::uint32_t* value)
{
    CmdReplyItem item;
    if (!checkAnswerItem(state, reply, len, CMD_VALUE_QUERY, &item))
        return false;
    // The 4-byte item head plus one 32-bit value.
    if (!within(len, item.offset, 8))
        return fail(state, E_CMDState_RecvLengthError);
    if (value)
        *value = loadLe32(reply + item.offset + 4);
    return true;
}

// ---- index 100: parameter read/write ---------------------------------------

bool CMD_ParamRW_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                          std::uint16_t headId, const std::uint8_t* devAddr, const std::uint8_t* payload,
                          std::uint32_t payloadLen, std::uint32_t* frameLen)
{
    // Has to come first: the next test subtracts 24 from bufSize, which would wrap for a smaller
    // buffer.
    if (!frame || bufSize < kFixedResult)
        return fail(state, E_CMDState_BufferTooSmall);
    // Comparing against the remaining space avoids adding to payloadLen, where a value near the
    // 32-bit limit could wrap and pass. With a 1472-byte buffer the limit is 1448.
    if (payloadLen > bufSize - kFixedResult)
        return fail(state, E_CMDState_SizeError);
    if (payloadLen && !payload)
        return fail(state, E_CMDState_ParamError);
    // The item head is a fixed pattern the boards expect; the header's total
    // length stays 20.
    FillCmdHeader(frame, CMD_PARAM_RW, 1, sn, headId, devAddr, nullptr);
    // These bytes are written directly instead of through CmdFrameWriter, whose endItem would put
    // a computed length in the item head and raise the total length.
    frame[20] = 0x01;
    frame[21] = 0x01;
    frame[22] = 0x16;
    frame[23] = 0x16;
    if (payloadLen)
        std::memcpy(frame + kFixedResult, payload, payloadLen);
    // Callers must send this many bytes; the header's total length does not include the payload.
    if (frameLen)
        *frameLen = payloadLen + static_cast<std::uint32_t>(kFixedResult);
    return true;
}

bool CMD_ParamRW_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                              std::uint8_t* data, std::uint32_t* dataLen)
{
    if (!checkReplyHead(state, reply, len, CMD_PARAM_RW))
        return false;
    // Reaching to offset 24 also meets copyTail's need for at least 24 bytes.
    if (!within(len, kFixedStatusWord, 2))
        return fail(state, E_CMDState_RecvLengthError);
    // The status is the top two bits of the word: 0x8006 >> 14 is 2, an answer. The lower 14 bits
    // hold a length, which is not used here.
    const auto status = static_cast<std::uint8_t>(loadLe16(reply + kFixedStatusWord) >> 14);
    if (status != E_CMDItem_Answer)
        return failStatus(state, status);
    return copyTail(state, reply, len, data, dataLen);
}

// ---- index 105: ink-group colours ------------------------------------------

bool CMD_InkGroup_SaveColors_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                                      std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                      const std::vector<std::string>& groups, std::uint32_t* frameLen)
{
    // Only groups of exactly four colours are sent, so at least one is needed for a frame to make
    // sense.
    bool any = false;
    for (const std::string& g : groups)
        any = any || g.size() == 4;
    if (!any) {
        qDebug("[CMD_InkGroup_SaveColors_FillSend] head .size != 4");
        return false;
    }
    // Bits are 16-bit values: a position or colour code past 15 has no bit.
    auto bit = [](std::size_t n) -> std::uint16_t { return n < 16 ? static_cast<std::uint16_t>(1u << n) : 0; };
    // Uses the writer directly because a byte count inside the payload has to be patched after the
    // groups are written.
    CmdFrameWriter w(frame, bufSize);
    // Counts the bytes behind the count word itself and starts at 4 for the fixed bytes that
    // follow it. Each group sent adds 24, so two groups give 52.
    std::uint16_t rest = 4;
    if (w.header(CMD_SET_INKGROUP_COLORS, 1, sn, headId, devAddr) && w.beginItem(6)) {
        // Remembers where the count goes, since how many groups qualify is not known yet. The zero
        // written next only holds the place.
        const std::size_t restAt = w.length();
        w.put16(0);
        const std::uint8_t magic[] = {0xFE, 0xEF, 0x62, 0x00};
        w.putBytes(magic, sizeof magic);
        for (std::size_t i = 0; i < groups.size() && w.ok(); ++i) {
            const std::string& g = groups[i];
            // A skipped group still uses up its position: with sizes 4, 3 and 4, the two groups
            // sent carry the position bits 1 and 4.
            if (g.size() != 4)
                continue;
            for (std::size_t k = 0; k < 4; ++k) {
                // Each colour takes three 16-bit words: the group's bit, the slot's bit within the
                // group (1, 2, 4, 8) and the colour's bit. The colour is the character's numeric
                // value, so a byte of 3 gives 8, while the letter 'A' (65) gives 0.
                w.put16(bit(i));
                w.put16(static_cast<std::uint16_t>(1u << k));
                w.put16(bit(static_cast<std::uint8_t>(g[k])));
            }
            // Four colours of 6 bytes each. This must change along with the words written above.
            rest = static_cast<std::uint16_t>(rest + 24);
        }
        // After an overflow the count's place may not have been written or may lie past the
        // buffer, so it is patched only in a good frame.
        if (w.ok())
            plat::storeLe16(frame + restAt, rest);
    }
    w.endItem();
    return w.finish(state, frameLen);
}

bool CMD_InkGroup_SaveColors_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len)
{
    return fixedResultReply(
        state, reply, len, CMD_SET_INKGROUP_COLORS,
        "[CMD_InkGroup_SaveColors_AnalysisRecv] CmdTag != CMDHEAD_TAG,CmdTag: %d",
        "[CMD_InkGroup_SaveColors_AnalysisRecv] CmdIndex != CMD_SET_INKGROUP_COLORS,CmdIndex: %d",
        "[CMD_InkGroup_SaveColors_AnalysisRecv] result != E_StdCmdReply_Success,result: %d");
}

// ---- raw frames ------------------------------------------------------------

bool CMD_RawData_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                          std::uint16_t cmdIndex, std::uint8_t itemCount, std::uint16_t sn, std::uint16_t headId,
                          const std::uint8_t* devAddr, const std::uint8_t* bytes, std::uint16_t byteCount,
                          std::uint8_t flag, std::uint32_t* frameLen)
{
    // The sum is formed in size_t and a 16-bit count cannot overflow it.
    if (!frame || CMD_HEADER_SIZE + byteCount > bufSize)
        return fail(state, E_CMDState_BufferTooSmall);
    if (byteCount && !bytes)
        return fail(state, E_CMDState_ParamError);
    // The bytes must already contain complete items with their heads. The item count is taken from
    // the caller and is not compared with them.
    FillCmdHeaderWithFlag(frame, cmdIndex, itemCount, sn, headId, devAddr, flag, nullptr);
    if (byteCount)
        std::memcpy(frame + CMD_HEADER_SIZE, bytes, byteCount);
    // The header has to be filled first, because this adds the byte count to the total length that
    // is already there.
    AddCmdLength(frame, byteCount);
    if (frameLen)
        *frameLen = static_cast<std::uint32_t>(CMD_HEADER_SIZE + byteCount);
    return true;
}

// Checks only the header: tag, index and item count. Item status and result codes inside the
// returned bytes are left for the caller to judge.
bool CMD_RawData_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                              std::uint16_t expectedIndex, std::uint8_t expectedItemCount,
                              std::vector<std::uint8_t>* bytes)
{
    std::uint16_t tag = 0, index = 0;
    std::uint8_t count = 0;
    if (!ReadCmdHeader(reply, len, &tag, &index, nullptr, &count, nullptr))
        return fail(state, E_CMDState_RecvLengthError);
    if (tag != CMDHEAD_TAG)
        return fail(state, E_CMDState_TagError);
    if (index != expectedIndex) {
        qCritical("CMDIndexError current=%d, recv=%d", expectedIndex, index);
        return fail(state, E_CMDState_IndexError);
    }
    // A reply to the right command but with another number of items is reported as no reply.
    if (count != expectedItemCount)
        return fail(state, E_CMDState_NoReply);
    // Replaces the vector's content with everything received after the header, whatever the total
    // length field says. A reply of just 20 bytes succeeds and leaves the vector as it was, so a
    // caller that reuses one should clear it first.
    if (len > CMD_HEADER_SIZE && bytes)
        bytes->assign(reply + CMD_HEADER_SIZE, reply + len);
    return true;
}
