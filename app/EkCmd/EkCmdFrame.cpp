/*
 * Builds command frames for the boards, checks their replies and joins data that arrives in
 * fragments. CmdFrameWriter fills a caller's buffer in a fixed order: header, items, finish; the
 * header's total length grows as each item is closed. CheckCmdReply goes through a reply's header,
 * its first item and the board's result code, and turns a failure into a state code.
 * StoreCmdFragments keeps its progress in the head of the caller's buffer, so one transfer can
 * span several calls, and ReadCmdStoredRecords lists what was gathered. The sequence counters are
 * the only state held here between calls.
 */
#include "EkCmdFrame.h"

#include "platform/NamedObjects.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>


namespace {

// Byte offsets in the frame header, which covers bytes 0 to 19. The 16-bit fields are
// little-endian, and the device address fills the six bytes from 12 up to the flag at 18.
constexpr std::size_t kOffTag = 0;
constexpr std::size_t kOffIndex = 2;
constexpr std::size_t kOffHeadLen = 4;
constexpr std::size_t kOffItemCount = 5;
constexpr std::size_t kOffTotalLen = 6;
constexpr std::size_t kOffSn = 8;
constexpr std::size_t kOffHeadId = 10;
constexpr std::size_t kOffDevAddr = 12;
constexpr std::size_t kOffFlag = 18;
constexpr std::size_t kOffReserved = 19;

// Offsets in the head of the reassembly buffer: the bytes used in the record area (32 bits), then
// the key and the start of the record being assembled (16 bits each).
constexpr std::size_t kReasmCount = 0;
constexpr std::size_t kReasmKey = 4;
constexpr std::size_t kReasmStart = 6;

} // namespace

// The names are string literals, so the caller frees nothing. A value outside the enumeration
// gives "?".
const char* toString(E_CMDStateCode state)
{
    switch (state) {
    case E_CMDState_NoError: return "NoError";
    case E_CMDState_TagError: return "TagError";
    case E_CMDState_NoReply: return "NoReply";
    case E_CMDState_ParamError: return "ParamError";
    case E_CMDState_RecvLengthError: return "RecvLengthError";
    case E_CMDState_SizeError: return "SizeError";
    case E_CMDState_BufferTooSmall: return "BufferTooSmall";
    case E_CMDState_IndexError: return "IndexError";
    case E_CMDState_BoardResult2: return "BoardResult2";
    case E_CMDState_BoardResult3: return "BoardResult3";
    case E_CMDState_BoardResult4: return "BoardResult4";
    case E_CMDState_BoardResult5: return "BoardResult5";
    case E_CMDState_BoardResult20: return "BoardResult20";
    case E_CMDState_BoardResult21: return "BoardResult21";
    case E_CMDState_BoardResult22: return "BoardResult22";
    case E_CMDState_BoardResult23: return "BoardResult23";
    case E_CMDState_BoardResult24: return "BoardResult24";
    case E_CMDState_BoardResult25: return "BoardResult25";
    case E_CMDState_PacketError: return "PacketError";
    case E_CMDState_KeyError: return "KeyError";
    case E_CMDState_BoardResult6: return "BoardResult6";
    case E_CMDState_BoardResult7: return "BoardResult7";
    }
    return "?";
}

// ---- frame functions ------------------------------------------------------

std::uint8_t* FillCmdHeaderWithFlag(std::uint8_t* frame, std::uint16_t cmdIndex, std::uint8_t itemCount,
                                    std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                                    std::uint8_t flag, std::uint8_t** firstItem)
{
    plat::storeLe16(frame + kOffTag, CMDHEAD_TAG);
    plat::storeLe16(frame + kOffIndex, cmdIndex);
    frame[kOffHeadLen] = static_cast<std::uint8_t>(CMD_HEADER_SIZE);
    frame[kOffItemCount] = itemCount;
    // The total starts as the bare header; AddCmdLength must be called for whatever is appended,
    // as endItem does.
    plat::storeLe16(frame + kOffTotalLen, static_cast<std::uint16_t>(CMD_HEADER_SIZE));
    plat::storeLe16(frame + kOffSn, sn);
    plat::storeLe16(frame + kOffHeadId, headId);
    // Without a device address the field is zeroed, so that no old buffer contents go out in it.
    if (devAddr)
        std::memcpy(frame + kOffDevAddr, devAddr, CMD_DEVADDR_SIZE);
    else
        std::memset(frame + kOffDevAddr, 0, CMD_DEVADDR_SIZE);
    frame[kOffFlag] = flag;
    frame[kOffReserved] = 0;
    // The place of the first item is both returned and stored through firstItem, which may be
    // null.
    std::uint8_t* next = frame + CMD_HEADER_SIZE;
    if (firstItem)
        *firstItem = next;
    return next;
}

std::uint8_t* FillCmdHeader(std::uint8_t* frame, std::uint16_t cmdIndex, std::uint8_t itemCount,
                            std::uint16_t sn, std::uint16_t headId, const std::uint8_t* devAddr,
                            std::uint8_t** firstItem)
{
    return FillCmdHeaderWithFlag(frame, cmdIndex, itemCount, sn, headId, devAddr, 0, firstItem);
}

void AddCmdLength(std::uint8_t* frame, std::uint16_t n)
{
    const std::uint16_t total = plat::loadLe16(frame + kOffTotalLen);
    // The mask keeps the sum within the length bits of the field; whatever lies above them is
    // dropped.
    plat::storeLe16(frame + kOffTotalLen, static_cast<std::uint16_t>((total + n) & CMD_TOTALLEN_MASK));
}

// Only the size is checked here, not the tag, which the caller has to compare. Each output pointer
// may be null when its field is not wanted.
bool ReadCmdHeader(const std::uint8_t* frame, std::size_t len, std::uint16_t* tag, std::uint16_t* cmdIndex,
                   std::uint8_t* headLen, std::uint8_t* itemCount, std::uint16_t* totalLen)
{
    if (!frame || len < CMD_HEADER_SIZE)
        return false;
    if (tag)
        *tag = plat::loadLe16(frame + kOffTag);
    if (cmdIndex)
        *cmdIndex = plat::loadLe16(frame + kOffIndex);
    if (headLen)
        *headLen = frame[kOffHeadLen];
    if (itemCount)
        *itemCount = frame[kOffItemCount];
    if (totalLen)
        *totalLen = static_cast<std::uint16_t>(plat::loadLe16(frame + kOffTotalLen) & CMD_TOTALLEN_MASK);
    return true;
}

// ---- frame writer ---------------------------------------------------------

bool CmdFrameWriter::room(std::size_t n)
{
    if (m_failed || !m_buf || m_len > m_size || n > m_size - m_len) {
        m_failed = true;
        return false;
    }
    return true;
}

bool CmdFrameWriter::header(std::uint16_t cmdIndex, std::uint8_t itemCount, std::uint16_t sn,
                            std::uint16_t headId, const std::uint8_t* devAddr, std::uint8_t flag)
{
    // Writing starts over at the front of the buffer, but an earlier failure is not cleared: room
    // still refuses.
    m_len = 0;
    if (!room(CMD_HEADER_SIZE))
        return false;
    FillCmdHeaderWithFlag(m_buf, cmdIndex, itemCount, sn, headId, devAddr, flag, nullptr);
    m_len = CMD_HEADER_SIZE;
    return true;
}

bool CmdFrameWriter::beginItem(std::uint16_t key)
{
    // An item left open is closed first, so that its length is filled in before the next head is
    // written.
    if (m_itemOpen && !endItem())
        return false;
    if (!room(CMD_ITEM_HEAD_SIZE))
        return false;
    m_itemStart = m_len;
    plat::storeLe16(m_buf + m_len, key);
    // The length is not known yet; this 0 holds its place until endItem comes back to m_itemStart.
    plat::storeLe16(m_buf + m_len + 2, 0);
    m_len += CMD_ITEM_HEAD_SIZE;
    m_itemOpen = true;
    return true;
}

bool CmdFrameWriter::put8(std::uint8_t v)
{
    if (!room(1))
        return false;
    m_buf[m_len++] = v;
    return true;
}

bool CmdFrameWriter::put16(std::uint16_t v)
{
    if (!room(2))
        return false;
    plat::storeLe16(m_buf + m_len, v);
    m_len += 2;
    return true;
}

bool CmdFrameWriter::put32(std::uint32_t v)
{
    if (!room(4))
        return false;
    plat::storeLe32(m_buf + m_len, v);
    m_len += 4;
    return true;
}

bool CmdFrameWriter::putBytes(const void* data, std::size_t n)
{
    if (!room(n))
        return false;
    // An empty payload may come with a null pointer, which memcpy must not be given even for 0
    // bytes.
    if (n)
        std::memcpy(m_buf + m_len, data, n);
    m_len += n;
    return true;
}

bool CmdFrameWriter::putZeros(std::size_t n)
{
    if (!room(n))
        return false;
    std::memset(m_buf + m_len, 0, n);
    m_len += n;
    return true;
}

bool CmdFrameWriter::endItem()
{
    // With no item open there is nothing to close and the call succeeds, unless the writer has
    // failed before.
    if (m_failed || !m_itemOpen)
        return !m_failed;
    m_itemOpen = false;
    // Frames never exceed 1472 bytes, so the length always fits its 14 bits.
    const auto itemLen = static_cast<std::uint16_t>((m_len - m_itemStart) & CMD_ITEMLEN_MASK);
    plat::storeLe16(m_buf + m_itemStart + 2, itemLen);
    // The item length includes the item's own head, so adding it to the header's total accounts
    // for head and payload together.
    AddCmdLength(m_buf, itemLen);
    return true;
}

bool CmdFrameWriter::item(std::uint16_t key, const void* payload, std::size_t n)
{
    // The chain stops at the first step that fails, and that failure stays in the writer for
    // finish to report.
    return beginItem(key) && putBytes(payload, n) && endItem();
}

// Closes nothing itself: an item still open has length 0 in its head, so the frame is refused. A
// missing header is refused as well. All these cases report BufferTooSmall; on success the state
// is left untouched.
bool CmdFrameWriter::finish(E_CMDStateCode* state, std::uint32_t* frameLen) const
{
    if (m_failed || m_itemOpen || m_len < CMD_HEADER_SIZE) {
        if (state)
            *state = E_CMDState_BufferTooSmall;
        return false;
    }
    if (frameLen)
        *frameLen = static_cast<std::uint32_t>(m_len);
    return true;
}

// ---- replies --------------------------------------------------------------

bool FindReplyItem(const std::uint8_t* reply, std::size_t len, unsigned index, CmdReplyItem* item)
{
    if (!reply || len < CMD_HEADER_SIZE)
        return false;
    // The start comes from the reply's own header length, so a reply with a longer header is still
    // read at the right place.
    std::size_t off = reply[kOffHeadLen];
    for (unsigned i = 0;; ++i) {
        if (off > len || len - off < CMD_ITEM_HEAD_SIZE)
            return false;
        const std::uint16_t word = plat::loadLe16(reply + off + 2);
        const std::uint16_t itemLen = word & CMD_ITEMLEN_MASK;
        // An item shorter than its own head would never advance the walk.
        if (itemLen < CMD_ITEM_HEAD_SIZE || itemLen > len - off)
            return false;
        if (i == index) {
            if (item) {
                item->offset = off;
                item->key = plat::loadLe16(reply + off);
                // The upper two bits of the length word are the status, the lower 14 the length:
                // 0x8006 is status 2 with length 6.
                item->status = static_cast<std::uint8_t>(word >> 14);
                item->length = itemLen;
            }
            return true;
        }
        off += itemLen;
    }
}

// Unlike FindReplyItem this takes the item length as the board sent it. It may be 0 or reach past
// the received bytes, so a caller must check it against len before using it.
bool ReadFirstReplyItem(const std::uint8_t* reply, std::size_t len, CmdReplyItem* item)
{
    if (!reply || len < CMD_HEADER_SIZE)
        return false;
    const std::size_t off = reply[kOffHeadLen];
    if (off > len || len - off < CMD_ITEM_HEAD_SIZE)
        return false;
    const std::uint16_t word = plat::loadLe16(reply + off + 2);
    if (item) {
        item->offset = off;
        item->key = plat::loadLe16(reply + off);
        item->status = static_cast<std::uint8_t>(word >> 14);
        item->length = word & CMD_ITEMLEN_MASK;
    }
    return true;
}

// The tests run from the outside in, so the state names the first thing that is wrong. Go by the
// return value: some refusals carry NoError as their state. On success the state is not written,
// and item is filled only then.
bool CheckCmdReply(E_CMDStateCode* state, const std::uint8_t* reply, std::size_t len, std::uint16_t cmdIndex,
                   int expectedKey, CmdReplyItem* item)
{
    auto fail = [state](E_CMDStateCode s) {
        if (state)
            *state = s;
        return false;
    };
    std::uint16_t tag = 0, index = 0;
    std::uint8_t headLen = 0, count = 0;
    if (!ReadCmdHeader(reply, len, &tag, &index, &headLen, &count, nullptr))
        return fail(E_CMDState_RecvLengthError);
    if (tag != CMDHEAD_TAG)
        return fail(E_CMDState_TagError);
    if (index != cmdIndex)
        return fail(E_CMDState_IndexError);
    if (count == 0)
        return fail(E_CMDState_NoReply);
    // Only what lies outside the received bytes is refused here: the
    // item's own length field is the board's affair (a status-only item
    // may well announce 0).
    CmdReplyItem first;
    if (!ReadFirstReplyItem(reply, len, &first))
        return fail(E_CMDState_RecvLengthError);
    // A negative expectedKey accepts whatever key the reply has.
    if (expectedKey >= 0 && first.key != static_cast<std::uint16_t>(expectedKey))
        return fail(E_CMDState_KeyError);
    if (first.status != E_CMDItem_Answer)
        return fail(first.status == E_CMDItem_NoAnswer ? E_CMDState_NoReply : E_CMDState_NoError);
    // The two result bytes follow the item head and must have been received before they are read.
    if (len - first.offset < CMD_ITEM_HEAD_SIZE + 2)
        return fail(E_CMDState_RecvLengthError);
    const std::uint16_t result = plat::loadLe16(reply + first.offset + CMD_ITEM_HEAD_SIZE);
    if (result != E_StdCmdReply_Success) {
        MapDeviceResult(result, state);
        return false;
    }
    if (item)
        *item = first;
    return true;
}

// Success leaves the state as it was. A code without an entry of its own becomes NoError, so the
// caller has to report the failure by other means, as CheckCmdReply does with its false.
void MapDeviceResult(std::uint16_t result, E_CMDStateCode* state)
{
    if (!state || result == E_StdCmdReply_Success)
        return;
    switch (result) {
    case 2: *state = E_CMDState_BoardResult2; break;
    case 3: *state = E_CMDState_BoardResult3; break;
    case 4: *state = E_CMDState_BoardResult4; break;
    case 5: *state = E_CMDState_BoardResult5; break;
    case 6: *state = E_CMDState_BoardResult6; break;
    case 7: *state = E_CMDState_BoardResult7; break;
    case 20: *state = E_CMDState_BoardResult20; break;
    case 21: *state = E_CMDState_BoardResult21; break;
    case 22: *state = E_CMDState_BoardResult22; break;
    case 23: *state = E_CMDState_BoardResult23; break;
    case 24: *state = E_CMDState_BoardResult24; break;
    case 25: *state = E_CMDState_BoardResult25; break;
    default: *state = E_CMDState_NoError; break;
    }
}

// ---- sequence channels ----------------------------------------------------

namespace {

// The counters belong to this process; the named mutex is machine-wide, as
// the boards' numbering expects one numbering point per channel. The local
// mutex keeps the counters consistent should the named one be unavailable.
std::array<std::atomic<std::uint16_t>, CMD_SN_CHANNELS> g_cmdSn{};
std::mutex g_cmdSnLocal;

bool validChannel(int channel) { return channel >= 0 && channel < CMD_SN_CHANNELS; }

std::string snMutexName(int channel)
{
    // The longest int has 11 characters, so name, number and closing zero need at most 17 of the
    // 20 bytes.
    char name[20];
    std::snprintf(name, sizeof name, "cmdsn%d", channel);
    return name;
}

// Runs f under both locks, the local one taken first and released last. The local mutex serves all
// channels and is not recursive, so f must not ask for a sequence number itself.
template <typename F>
void underChannelLock(int channel, F f)
{
    std::lock_guard<std::mutex> local(g_cmdSnLocal);
    plat::NamedMutex named;
    const bool locked = named.open(snMutexName(channel)) && named.lock();
    // Runs even when the named mutex could not be opened or locked; then only the threads of this
    // process are kept apart.
    f();
    if (locked)
        named.unlock();
    named.close();
}

} // namespace

// The first number after the start or after ClearCmdSn is 1. An invalid channel gives 0, but so
// does the wrap after 65535, so 0 alone does not prove an error.
std::uint16_t GetNextCmdSn(int channel)
{
    if (!validChannel(channel))
        return 0;
    std::uint16_t value = 0;
    underChannelLock(channel, [&] {
        auto& counter = g_cmdSn[static_cast<std::size_t>(channel)];
        value = static_cast<std::uint16_t>(counter.load(std::memory_order_relaxed) + 1);
        // Relaxed order is enough, because both functions that touch the counters do so under the
        // local mutex.
        counter.store(value, std::memory_order_relaxed);
    });
    return value;
}

void ClearCmdSn(int channel)
{
    if (!validChannel(channel))
        return;
    underChannelLock(channel, [&] { g_cmdSn[static_cast<std::size_t>(channel)].store(0, std::memory_order_relaxed); });
}

// ---- key lists ------------------------------------------------------------

CmdKeyList* CreateCmdKeyList(int limited)
{
    auto* list = new CmdKeyList;
    list->limited = limited;
    return list;
}

bool AddCmdKey(int key, CmdKeyList* list)
{
    if (!list)
        return false;
    // Counts two bytes for each key already in the list plus a fixed 31: with 100 keys, 231 is
    // compared with the frame size. A list that is not limited has no cap.
    if (list->limited && 2 * list->keys.size() + 31 > CMD_FRAME_SIZE)
        return false;
    list->keys.push_back(static_cast<std::uint32_t>(key));
    return true;
}

void FreeCmdKeyList(CmdKeyList* list) { delete list; }

// ---- reassembly -----------------------------------------------------------

void ResetCmdReassembly(std::uint8_t* buffer, std::size_t size)
{
    if (buffer && size)
        std::memset(buffer, 0, size);
}

// The count covers the records with their heads, but not the head of the buffer itself. The buffer
// must be valid, as nothing is checked here.
std::uint32_t CmdReassemblyCount(const std::uint8_t* buffer) { return plat::loadLe32(buffer + kReasmCount); }

// Takes one payload of fragments, each with a head of key, offset, length and total. A fragment at
// offset 0 opens a new record, any other continues the last one. After a failure the fragments
// stored before it remain in the buffer; a new transfer begins with firstExchange.
bool StoreCmdFragments(E_CMDStateCode* state, std::uint8_t* buffer, std::size_t size,
                       const std::uint8_t* payload, std::size_t payloadLen, bool firstExchange)
{
    auto fail = [state] {
        if (state)
            *state = E_CMDState_PacketError;
        return false;
    };
    if (!buffer || size < CMD_REASM_HEAD_SIZE)
        return fail();
    // Setting the count to 0 is enough to forget the old records; the old key and start are not
    // used while the count is 0.
    if (firstExchange)
        plat::storeLe32(buffer + kReasmCount, 0);
    std::uint8_t* area = buffer + CMD_REASM_HEAD_SIZE;
    const std::size_t areaSize = size - CMD_REASM_HEAD_SIZE;

    std::size_t pos = 0;
    while (pos < payloadLen) {
        if (payloadLen - pos < CMD_FRAGMENT_HEAD_SIZE)
            return fail();
        const std::uint8_t* frag = payload + pos;
        const std::uint16_t key = plat::loadLe16(frag);
        const std::uint16_t offset = plat::loadLe16(frag + 2);
        const std::uint16_t n = plat::loadLe16(frag + 4);
        const std::uint16_t total = plat::loadLe16(frag + 6);
        // The fragment's data must lie wholly in the payload. The head was checked above, so the
        // subtraction cannot wrap.
        if (payloadLen - pos - CMD_FRAGMENT_HEAD_SIZE < n)
            return fail();
        const std::uint32_t count = plat::loadLe32(buffer + kReasmCount);
        // A count beyond the area means the buffer head is not valid; stopping here also keeps the
        // subtractions below from wrapping.
        if (count > areaSize)
            return fail();

        if (offset == 0) {
            // The record head is stored at a 16-bit offset, so a record
            // cannot start beyond 65535.
            if (n > total || count > 0xFFFF || areaSize - count < CMD_FRAGMENT_HEAD_SIZE + std::size_t(n))
                return fail();
            std::uint8_t* rec = area + count;
            plat::storeLe16(rec, key);
            plat::storeLe16(rec + 2, 0); // a record starts at data offset 0
            plat::storeLe16(rec + 4, n);
            plat::storeLe16(rec + 6, total);
            if (n)
                std::memcpy(rec + CMD_FRAGMENT_HEAD_SIZE, frag + CMD_FRAGMENT_HEAD_SIZE, n);
            plat::storeLe16(buffer + kReasmKey, key);
            plat::storeLe16(buffer + kReasmStart, static_cast<std::uint16_t>(count));
            // With 8 bytes for the four head fields, a first fragment of 1000 bytes in an empty
            // area brings the count to 1008.
            plat::storeLe32(buffer + kReasmCount, count + CMD_FRAGMENT_HEAD_SIZE + n);
        } else {
            // A continuation needs a record to continue, and the key must be that of the last one
            // opened.
            if (count == 0 || key != plat::loadLe16(buffer + kReasmKey))
                return fail();
            const std::size_t start = plat::loadLe16(buffer + kReasmStart);
            if (start > count || count - start < CMD_FRAGMENT_HEAD_SIZE)
                return fail();
            std::uint8_t* rec = area + start;
            const std::uint16_t recTotal = plat::loadLe16(rec + 6);
            const std::uint16_t stored = plat::loadLe16(rec + 4);
            // A continuation must carry the very next bytes of the record
            // being assembled, which is the last one in the area: a gap or
            // an overlap would leave the record's data wrong while its
            // counters claim it whole, and the next record's head would land
            // inside its tail.
            if (offset != stored || start + CMD_FRAGMENT_HEAD_SIZE + stored != count)
                return fail();
            // A record never takes more data than its first fragment announced. This also keeps
            // the stored length below within 16 bits.
            if (std::size_t(offset) + n > recTotal)
                return fail();
            // The data goes straight behind what is stored, without another head, so a record's
            // data stays in one piece. With start 0, 1000 bytes stored and a count of 1008, 500
            // more bytes land at 1008 and make the count 1508.
            const std::size_t dst = count;
            if (areaSize - dst < n)
                return fail();
            if (n)
                std::memcpy(area + dst, frag + CMD_FRAGMENT_HEAD_SIZE, n);
            plat::storeLe32(buffer + kReasmCount, count + n);
            plat::storeLe16(rec + 4, static_cast<std::uint16_t>(stored + n));
            if (std::size_t(offset) + n == recTotal)
                plat::storeLe16(rec + 2, 0);
        }
        // Even a fragment without data moves on by its head, so the loop comes to an end.
        pos += CMD_FRAGMENT_HEAD_SIZE + n;
    }
    return true;
}

// Lists the records in the order they were begun. An empty area gives true and an empty list; a
// damaged one gives false, and the list may then hold the records read before the damage.
bool ReadCmdStoredRecords(const std::uint8_t* buffer, std::size_t size, std::vector<CmdStoredRecord>* records)
{
    if (!buffer || size < CMD_REASM_HEAD_SIZE || !records)
        return false;
    records->clear();
    const std::uint8_t* area = buffer + CMD_REASM_HEAD_SIZE;
    const std::size_t count = plat::loadLe32(buffer + kReasmCount);
    if (count > size - CMD_REASM_HEAD_SIZE)
        return false;
    std::size_t pos = 0;
    while (pos < count) {
        if (count - pos < CMD_FRAGMENT_HEAD_SIZE)
            return false;
        CmdStoredRecord r;
        r.key = plat::loadLe16(area + pos);
        r.offset = plat::loadLe16(area + pos + 2);
        r.stored = plat::loadLe16(area + pos + 4);
        r.total = plat::loadLe16(area + pos + 6);
        // The stored length, not the announced total, decides where the next record starts. A
        // record with stored below total is listed too, so the caller has to compare the two to
        // know whether it is complete.
        if (count - pos - CMD_FRAGMENT_HEAD_SIZE < r.stored)
            return false;
        // Points into the buffer and copies nothing: the record is usable only while the buffer
        // lives and is not reset or filled again.
        r.data = area + pos + CMD_FRAGMENT_HEAD_SIZE;
        records->push_back(r);
        pos += CMD_FRAGMENT_HEAD_SIZE + r.stored;
    }
    return true;
}
