// The six motion and position frames: carriage, Y axis, stored positions,
// position query, capping station, Z axis.

#include "EkCmdItems.h"

#include "EkCmdItemsDetail.h"

using namespace ekcmd;
using plat::loadLe32;

namespace {

// The subcommand type picks the item key; the parser insists on that key
// only for the types with a key of their own.
struct KeyRule {
    // Item key written into the request, whether or not the reply is held to it.
    std::uint16_t key;
    // When false, checkMove passes -1 instead of the key, so the reply's item key is not insisted
    // on.
    bool checked;
};

// Keys are the type plus one: type 3, a move to a position, gives key 4. Any type outside 0 to 4
// falls back to key 3, the same key as type 2, but without the reply check.
KeyRule carMoveKey(int type)
{
    switch (type) {
    case 0: return {1, true};
    case 1: return {2, true};
    case 2: return {3, true};
    case 3: return {4, true};
    case 4: return {5, true};
    default: return {3, false};
    }
}

// The Y and Z axes share their table.
KeyRule axisKey(int type)
{
    switch (type) {
    case 1: return {1, true};
    case 2: return {2, true};
    case 3: return {3, true};
    case 4: return {4, true};
    // Type 5 sends a key of its own, yet shares the unchecked reply rule with the fallback below.
    case 5: return {5, false};
    default: return {3, false};
    }
}

// The same function serves the builder and the parser, so a new type added here changes both sides
// together.
KeyRule setPositionKey(int type)
{
    // The range test comes first so that the cast is made only on 1 to 6; a negative type never
    // reaches it.
    if (type >= 0 && type <= 5)
        return {static_cast<std::uint16_t>(type + 1), true};
    if (type == 6)
        return {14, false};
    // An unknown type is not refused: it goes out under key 1, the key of type 0, and its reply
    // key is not checked.
    return {1, false};
}

// Follows the carriage table up to type 3 but has no type 4, which here takes the fallback key 3.
KeyRule capMoveKey(int type)
{
    switch (type) {
    case 0: return {1, true};
    case 1: return {2, true};
    case 2: return {3, true};
    case 3: return {4, true};
    default: return {3, false};
    }
}

// Builds the one-item frame shared by the carriage, capping station, Y and Z moves. The item is
// the 16-bit value followed by the 32-bit position, 6 bytes in that order; a move without a target
// still carries a position of 0.
bool buildMove(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t cmdIndex,
               std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr, std::uint8_t flag,
               std::uint16_t key, std::uint16_t value, std::uint32_t position, std::uint32_t* frameLen)
{
    CmdFrameWriter w(frame, bufSize);
    // The && chain stops at the first step that fails, so nothing more is written after it. The
    // item count of 1 in the header must match the single beginItem and endItem pair.
    w.header(cmdIndex, 1, sn, headId, devAddr, flag) && w.beginItem(key) && w.put16(value) && w.put32(position)
        && w.endItem();
    // Reached whether or not the chain completed, so finish decides the result and reports the
    // state in either case.
    return w.finish(state, frameLen);
}

bool checkMove(E_CMDStateCode* state, std::uint16_t cmdIndex, KeyRule rule, const std::uint8_t* reply,
               std::size_t len)
{
    // The conditional yields an int, so -1 stays distinct from every 16-bit key, which can only be
    // 0 to 65535.
    return CheckCmdReply(state, reply, len, cmdIndex, rule.checked ? rule.key : -1, nullptr);
}

} // namespace

bool CMD_CarMove_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                          std::uint16_t headId, const std::uint8_t* devAddr, int type, std::uint16_t value,
                          std::uint32_t position, std::uint32_t* frameLen)
{
    return buildMove(state, frame, bufSize, CMD_CAR_MOVE, sn, headId, devAddr, 0, carMoveKey(type).key, value,
                     position, frameLen);
}

bool CMD_CarMove_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len)
{
    return checkMove(state, CMD_CAR_MOVE, carMoveKey(type), reply, len);
}

// The selector takes the place of the constant 0 that the other three moves pass as the header
// flag.
bool CMD_YMotor_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                         std::uint16_t headId, const std::uint8_t* devAddr, int type, std::uint16_t value,
                         std::uint32_t position, std::uint8_t selector, std::uint32_t* frameLen)
{
    return buildMove(state, frame, bufSize, CMD_Y_MOTOR, sn, headId, devAddr, selector, axisKey(type).key, value,
                     position, frameLen);
}

bool CMD_YMotor_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len)
{
    return checkMove(state, CMD_Y_MOTOR, axisKey(type), reply, len);
}

// Does not use buildMove, because its item is one 32-bit value with no position after it.
bool CMD_SetPosition_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                              std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr, int type,
                              std::uint32_t value, std::uint8_t flag, std::uint32_t* frameLen)
{
    CmdFrameWriter w(frame, bufSize);
    w.header(CMD_SET_POSITION, 1, sn, headId, devAddr, flag) && w.beginItem(setPositionKey(type).key)
        && w.put32(value) && w.endItem();
    return w.finish(state, frameLen);
}

bool CMD_SetPosition_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len)
{
    return checkMove(state, CMD_SET_POSITION, setPositionKey(type), reply, len);
}

bool CMD_GetPosition_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize,
                              std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                              std::uint32_t* frameLen)
{
    CmdFrameWriter w(frame, bufSize);
    // The header announces three items, so the loop must write exactly keys 1, 2 and 3, each with
    // a 4-byte zero as its payload. The break leaves at the first failed write, and finish below
    // still runs.
    if (w.header(CMD_GET_POSITION, 3, sn, headId, devAddr))
        for (std::uint16_t key = 1; key <= 3; ++key)
            if (!(w.beginItem(key) && w.put32(0) && w.endItem()))
                break;
    return w.finish(state, frameLen);
}

// Reads nine 32-bit values out of one reply item and writes them through the non-null pointers.
// Both checks come before the first write, so the caller never gets a partly filled set.
bool CMD_GetPosition_AnalysisRecv(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len,
                                  std::uint32_t* p1, std::uint32_t* p2, std::uint32_t* p3, std::uint32_t* p4,
                                  std::uint32_t* p5, std::uint32_t* p6, std::uint32_t* p7, std::uint32_t* p8,
                                  std::uint32_t* p9)
{
    CmdReplyItem item;
    if (!checkAnswerItem(state, reply, len, CMD_GET_POSITION, &item))
        return false;
    // 40 bytes covers the last value, which starts at offset 36 and is 4 bytes long. A larger
    // offset in the table below needs a larger bound here.
    if (!within(len, item.offset, 40))
        return fail(state, E_CMDState_RecvLengthError);
    // The boards lay the values out in another order than the callers read
    // them.
    const std::size_t offsets[] = {4, 8, 28, 12, 16, 32, 20, 24, 36};
    // Paired with offsets by index: p3 is read from 28 and p4 from 12. In the reply's order the
    // values are p1, p2, p4, p5, p7, p8, p3, p6, p9, after 4 bytes that are not read.
    std::uint32_t* out[] = {p1, p2, p3, p4, p5, p6, p7, p8, p9};
    for (std::size_t i = 0; i < 9; ++i)
        if (out[i])
            *out[i] = loadLe32(reply + item.offset + offsets[i]);
    return true;
}

bool CMD_CapMove_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                          std::uint16_t headId, const std::uint8_t* devAddr, int type, std::uint16_t value,
                          std::uint32_t position, std::uint32_t* frameLen)
{
    return buildMove(state, frame, bufSize, CMD_CAP_MOVE, sn, headId, devAddr, 0, capMoveKey(type).key, value,
                     position, frameLen);
}

// Must be given the type the request was built with: a reply to type 1 carries key 2 and would not
// match the key expected for type 0.
bool CMD_CapMove_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len)
{
    return checkMove(state, CMD_CAP_MOVE, capMoveKey(type), reply, len);
}

bool CMD_ZMotor_FillSend(E_CMDStateCode* state, std::uint8_t* frame, std::uint32_t bufSize, std::uint16_t sn,
                         std::uint16_t headId, const std::uint8_t* devAddr, int type, std::uint16_t value,
                         std::uint32_t position, std::uint32_t* frameLen)
{
    return buildMove(state, frame, bufSize, CMD_Z_MOTOR, sn, headId, devAddr, 0, axisKey(type).key, value,
                     position, frameLen);
}

// Uses the Y axis's key rules, so only the command index tells a Z reply from a Y reply here.
bool CMD_ZMotor_AnalysisRecv(E_CMDStateCode* state, int type, const std::uint8_t* reply, std::size_t len)
{
    return checkMove(state, CMD_Z_MOTOR, axisKey(type), reply, len);
}
