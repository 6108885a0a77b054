/*
 * Asks board 0 for its version and parameter tables and decodes the replies into fixed arrays of
 * records. A reader has QueryTable fetch the raw bytes, then hands them to the matching parser,
 * which sees them only through ReplyBytes and so gets zeros where the reply is short. The parsers
 * need no board and work on any byte buffer. Each function writes to the table its caller passes,
 * not directly to the globals defined here.
 */
#include "EkBoardInfo.h"

#include "EkCmdFrame.h"
#include "EkCmdSender.h"
#include "platform/ByteOrder.h"

#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <vector>

VersionInfo g_versionInfo{};
ParaInfo g_paraInfo{};

namespace {

constexpr std::size_t kCountSize = 2;
constexpr std::size_t kVersionRecordSize = sizeof(VersionRecord);
constexpr std::size_t kParaRecordSize = sizeof(ParaInfoRecord);

// The reply as the readers see it: zero past what the board sent, so a count
// that promises more records than arrived gives zero records, never a read
// past the reply.
class ReplyBytes {
public:
    // Borrows the reply without copying it, so the buffer must outlive this object.
    ReplyBytes(const unsigned char* reply, std::size_t length) : m_reply(reply), m_length(length) {}
    // Clears the target, then copies only what overlaps the reply. In a 30-byte reply the second
    // version record starts at 2 + 22 = 24, so 6 bytes are copied and 16 stay zero. The offset
    // test also keeps the subtraction from wrapping.
    void Copy(std::size_t offset, unsigned char* out, std::size_t size) const
    {
        std::memset(out, 0, size);
        if (offset < m_length)
            std::memcpy(out, m_reply + offset, std::min(size, m_length - offset));
    }
    uint16_t Count() const
    {
        unsigned char bytes[kCountSize];
        Copy(0, bytes, sizeof bytes);
        return plat::loadLe16(bytes);
    }

private:
    const unsigned char* m_reply;
    std::size_t m_length;
};

// An announced 300 gives 8, so the loops stay inside the fixed record arrays.
int RecordsToTake(uint16_t announced)
{
    return std::min<int>(announced, kBoardInfoMaxRecords);
}

// Board 0's answer to a device-information query.
bool QueryTable(unsigned query, std::vector<unsigned char>& reply, unsigned& length)
{
    // The reply payload can be as long as a frame less its heads.
    reply.assign(CMD_FRAME_SIZE, 0);
    char request[512] = {};
    length = 0;
    if (!EkCmdSender::CMD_Machine_DInfo_Connect(0, query, 0, request, &length,
                                                reinterpret_cast<char*>(reply.data())))
        return false;
    // The parsers take this length as their reading bound, so it must not exceed the buffer.
    length = std::min<unsigned>(length, static_cast<unsigned>(reply.size()));
    return true;
}

} // namespace

// A null reply counts as empty: m_nums becomes 0 and the result is still true. Records from the
// new count onwards keep their old contents, so only m_nums tells which are valid.
bool ParseVersionInfo(const unsigned char* reply, std::size_t length, VersionInfo* info)
{
    if (info == nullptr)
        return false;
    const ReplyBytes bytes(reply, reply != nullptr ? length : 0);
    const int count = RecordsToTake(bytes.Count());
    for (int i = 0; i < count; ++i) {
        unsigned char raw[kVersionRecordSize];
        bytes.Copy(kCountSize + static_cast<std::size_t>(i) * kVersionRecordSize, raw, sizeof raw);
        VersionRecord& record = info->records[i];
        // Decoded by field because the reply is little-endian whatever the host's byte order.
        record.version = plat::loadLe16(raw);
        record.suffix1 = raw[2];
        record.suffix2 = raw[3];
        record.kind = raw[4];
        std::memcpy(record.unused, raw + 5, sizeof record.unused);
    }
    info->m_nums = static_cast<uint16_t>(count);
    return true;
}

// Walks like ParseVersionInfo but in steps of 30 bytes, so the second record starts at 32.
bool ParseParaInfo(const unsigned char* reply, std::size_t length, ParaInfo* info)
{
    if (info == nullptr)
        return false;
    const ReplyBytes bytes(reply, reply != nullptr ? length : 0);
    const int count = RecordsToTake(bytes.Count());
    for (int i = 0; i < count; ++i) {
        unsigned char raw[kParaRecordSize];
        bytes.Copy(kCountSize + static_cast<std::size_t>(i) * kParaRecordSize, raw, sizeof raw);
        ParaInfoRecord& record = info->records[i];
        record.value = plat::loadLe32(raw);
        record.kind = raw[4];
        std::memcpy(record.unused, raw + 5, sizeof record.unused);
    }
    info->m_nums = static_cast<uint16_t>(count);
    return true;
}

bool ReadVersionInfo(VersionInfo* info)
{
    if (info == nullptr)
        return false;
    std::vector<unsigned char> reply;
    unsigned length = 0;
    if (!QueryTable(kDInfoQueryVersion, reply, length))
        return false;
    return ParseVersionInfo(reply.data(), length, info);
}

bool ReadParaInfo(ParaInfo* info)
{
    if (info == nullptr)
        return false;
    std::vector<unsigned char> reply;
    unsigned length = 0;
    if (!QueryTable(kDInfoQueryParaInfo, reply, length))
        return false;
    // The result can be ignored: parsing fails only for a null table, excluded above.
    ParseParaInfo(reply.data(), length, info);
    qDebug("pParaInfo->m_nums:%d", info->m_nums);
    return true;
}
