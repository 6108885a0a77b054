#pragma once

// Board command frames: a 20-byte header followed by keyed items, all
// little-endian and packed. Everything here is pure byte work on caller
// buffers, except the sequence counters, which are shared process state.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"


constexpr std::uint16_t CMDHEAD_TAG = 0xFFAB;
// Every buffer holding a frame, built or received, has this size.
constexpr std::size_t CMD_FRAME_SIZE = 1472;
constexpr std::size_t CMD_DEVADDR_SIZE = 6;
constexpr int CMD_SN_CHANNELS = 255;

// Mirror of the wire layout, for documentation and size checks only: frames
// are read and written through the byte-order helpers at the offsets below.
#pragma pack(push, 1)
struct CMDHeader {
    std::uint16_t CmdTag;
    std::uint16_t CmdIndex;
    std::uint8_t HeadLen;
    std::uint8_t ItemCount;
    std::uint16_t TotalLen;
    std::uint16_t Sn;
    std::uint16_t HeadId;
    std::uint8_t DevAddr[CMD_DEVADDR_SIZE];
    std::uint8_t Flag;
    std::uint8_t Reserved;
};

struct KeyFlag {
    std::uint16_t Key;
    std::uint16_t StatusLen;
};
#pragma pack(pop)

static_assert(sizeof(CMDHeader) == 20, "board frame header is 20 bytes");
static_assert(offsetof(CMDHeader, CmdIndex) == 2 && offsetof(CMDHeader, HeadLen) == 4
                  && offsetof(CMDHeader, ItemCount) == 5 && offsetof(CMDHeader, TotalLen) == 6
                  && offsetof(CMDHeader, Sn) == 8 && offsetof(CMDHeader, HeadId) == 10
                  && offsetof(CMDHeader, DevAddr) == 12 && offsetof(CMDHeader, Flag) == 18
                  && offsetof(CMDHeader, Reserved) == 19,
              "board frame header layout");
static_assert(sizeof(KeyFlag) == 4 && offsetof(KeyFlag, StatusLen) == 2, "item head layout");

constexpr std::size_t CMD_HEADER_SIZE = sizeof(CMDHeader);
constexpr std::size_t CMD_ITEM_HEAD_SIZE = sizeof(KeyFlag);
constexpr std::uint16_t CMD_TOTALLEN_MASK = 0x7FF;
constexpr std::uint16_t CMD_ITEMLEN_MASK = 0x3FFF;

// Top two bits of an item's second word.
enum E_CMDItemStatus : std::uint8_t {
    E_CMDItem_NoAnswer = 0, // 00b
    E_CMDItem_Answer = 2,   // 10b
};

constexpr std::uint16_t E_StdCmdReply_Success = 0;

enum E_CMDStateCode : int {
    E_CMDState_NoError = 0,
    E_CMDState_TagError = 1,
    E_CMDState_NoReply = 2,
    E_CMDState_ParamError = 3,
    E_CMDState_RecvLengthError = 4,
    E_CMDState_SizeError = 5,
    E_CMDState_BufferTooSmall = 6,
    E_CMDState_IndexError = 7,
    E_CMDState_BoardResult2 = 8,
    E_CMDState_BoardResult3 = 9,
    E_CMDState_BoardResult4 = 10,
    E_CMDState_BoardResult5 = 11,
    E_CMDState_BoardResult20 = 12,
    E_CMDState_BoardResult21 = 13,
    E_CMDState_BoardResult22 = 14,
    E_CMDState_BoardResult23 = 15,
    E_CMDState_BoardResult24 = 16,
    E_CMDState_BoardResult25 = 17,
    E_CMDState_PacketError = 18,
    E_CMDState_KeyError = 19,
    E_CMDState_BoardResult6 = 20,
    E_CMDState_BoardResult7 = 21,
};

const char* toString(E_CMDStateCode state);

// ---- frame functions ------------------------------------------------------
// `frame` must hold at least CMD_HEADER_SIZE bytes.
std::uint8_t* FillCmdHeader(std::uint8_t* frame, std::uint16_t cmdIndex, std::uint8_t itemCount,
                            std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                            std::uint8_t** firstItem);
std::uint8_t* FillCmdHeaderWithFlag(std::uint8_t* frame, std::uint16_t cmdIndex, std::uint8_t itemCount,
                                    std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                    std::uint8_t flag, std::uint8_t** firstItem);
void AddCmdLength(std::uint8_t* frame, std::uint16_t n);
// False when fewer than CMD_HEADER_SIZE bytes arrived; the outputs are then
// untouched.
bool ReadCmdHeader(const std::uint8_t* frame, std::size_t len, std::uint16_t* tag, std::uint16_t* cmdIndex,
                   std::uint8_t* headLen, std::uint8_t* itemCount, std::uint16_t* totalLen);

// Grows a frame item by item inside the caller's buffer. Once a write would
// pass the buffer's end the writer stops for good, reports
// E_CMDState_BufferTooSmall and writes nothing more; such a frame must not
// be sent.
class CmdFrameWriter {
public:
    CmdFrameWriter(std::uint8_t* buffer, std::size_t size) : m_buf(buffer), m_size(size) {}

    bool header(std::uint16_t cmdIndex, std::uint8_t itemCount, std::uint16_t sn, std::uint16_t headId,
                const std::uint8_t* devAddr, std::uint8_t flag = 0);
    bool beginItem(std::uint16_t key);
    bool put8(std::uint8_t v);
    bool put16(std::uint16_t v);
    bool put32(std::uint32_t v);
    bool putBytes(const void* data, std::size_t n);
    bool putZeros(std::size_t n);
    // Writes the open item's length and adds it to the header's total length.
    bool endItem();
    bool item(std::uint16_t key, const void* payload, std::size_t n);

    bool ok() const { return !m_failed; }
    // Writes E_CMDState_BufferTooSmall when the frame failed; true otherwise.
    bool finish(E_CMDStateCode* state, std::uint32_t* frameLen) const;
    std::size_t length() const { return m_len; }
    // Start of the open or last item, for builders that patch a payload.
    std::uint8_t* itemStart() const { return m_buf + m_itemStart; }

private:
    bool room(std::size_t n);

    std::uint8_t* m_buf;
    std::size_t m_size;
    std::size_t m_len = 0;
    std::size_t m_itemStart = 0;
    bool m_itemOpen = false;
    bool m_failed = false;
};

// ---- replies --------------------------------------------------------------
struct CmdReplyItem {
    std::size_t offset = 0; // of the item head within the reply
    std::uint16_t key = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0; // head included
};

// Locates item `index` (0-based) by walking item lengths from the header's
// first-item offset. False when the reply is too short to hold it whole.
bool FindReplyItem(const std::uint8_t* reply, std::size_t len, unsigned index, CmdReplyItem* item);

// Reads the first item's head at the header's first-item offset without
// judging its length field. False when the head lies past the received bytes.
bool ReadFirstReplyItem(const std::uint8_t* reply, std::size_t len, CmdReplyItem* item);

// The standard reply check. `expectedKey` < 0 skips the key check. On
// success `item` describes the first item and `result` (when given) holds
// the zero result code. A reply too short for the header, the first item or
// its result code fails with E_CMDState_RecvLengthError.
bool CheckCmdReply(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len, std::uint16_t cmdIndex,
                   int expectedKey, CmdReplyItem* item);

void MapDeviceResult(std::uint16_t result, E_CMDStateCode* state);

// ---- sequence channels ----------------------------------------------------
std::uint16_t GetNextCmdSn(int channel);
void ClearCmdSn(int channel);

// ---- key lists ------------------------------------------------------------
struct CmdKeyList {
    int limited = 0;
    std::vector<std::uint32_t> keys;
};

CmdKeyList* CreateCmdKeyList(int limited);
bool AddCmdKey(int key, CmdKeyList* list);
void FreeCmdKeyList(CmdKeyList* list);

// ---- reassembly of fragmented reply data ----------------------------------
constexpr std::size_t CMD_REASM_HEAD_SIZE = 8;  // count u32, current key u16, current start u16
constexpr std::size_t CMD_FRAGMENT_HEAD_SIZE = 8;

struct CmdStoredRecord {
    std::uint16_t key = 0;
    std::uint16_t offset = 0; // 0 once complete
    std::uint16_t stored = 0;
    std::uint16_t total = 0;
    const std::uint8_t* data = nullptr;
};

// Zeroes the whole reassembly buffer: the start of a transfer.
void ResetCmdReassembly(std::uint8_t* buffer, std::size_t size);
// Stores the fragments of one reply's data item (its payload). A fragment
// that is cut short, belongs to another record than the one being
// assembled, does not start where that record's stored bytes end, runs past
// its record's total length or would not fit into the buffer fails with
// E_CMDState_PacketError; nothing of that fragment is written.
bool StoreCmdFragments(E_CMDStateCode* state, std::uint8_t* buffer, std::size_t size,
                       const std::uint8_t* payload, std::size_t payloadLen, bool firstExchange);
std::uint32_t CmdReassemblyCount(const std::uint8_t* buffer);
// Walks the stored records; false when they do not lie whole in the
// buffer's first `count` record bytes.
bool ReadCmdStoredRecords(const std::uint8_t* buffer, std::size_t size, std::vector<CmdStoredRecord>* records);
