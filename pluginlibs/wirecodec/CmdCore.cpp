/*
 * Frames a command, sends it through the panel host's proxy and returns the payload of the
 * matching reply. The setters fill globals that the CMDHeader constructor copies, so a changed tag
 * or id reaches only headers built afterwards. The request function completes the lengths, writes
 * header, key flag and payload into one buffer, and checks the reply's size and identity before
 * copying anything out. RawStream is a separate bounds-checked cursor over a caller's buffer.
 */
#include "wirecodec/CmdCore.h"

#include "wirecodec/CmdDescribe.h"
#include "panelhost/CommandProxy.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtDebug>

#include <algorithm>
#include <cstring>

namespace wirecodec {

namespace {

// Set by the panel plug-ins (plain globals: they are set on the GUI thread
// before any request is sent).
std::uint16_t g_tag = kDefaultTag;
// Both ids are raw bytes without a terminator and stay zero until a setter is called.
char g_headerId[2] = {0, 0};
char g_deviceId[6] = {0, 0, 0, 0, 0, 0};

QByteArray hexText(const void* data, int len)
{
    // With no length the pointer is not touched, so a null payload of length 0 can be passed.
    if (len <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char*>(data), len).toHex(' ');
}

} // namespace

void setTag(unsigned short tag)
{
    g_tag = tag;
}

void setHeaderID(char* id)
{
    // Exactly two bytes are read from id, whatever they are; null keeps the previous value.
    if (id != nullptr)
        std::memcpy(g_headerId, id, sizeof g_headerId);
}

void setHeaderDeviceID(char* id)
{
    // As above, but the caller must provide six bytes.
    if (id != nullptr)
        std::memcpy(g_deviceId, id, sizeof g_deviceId);
}

// ---- CMDHeader and KeyFlag ------------------------------------------------

CMDHeader::CMDHeader()
{
    // Clearing comes first, since it would wipe the defaults set below. Fields not set there, such
    // as cmd, sn and flag, start at zero.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    tag = g_tag;
    headerLen = kHeaderSize;
    itemCount = 1;
    std::memcpy(headerId, g_headerId, sizeof headerId);
    std::memcpy(deviceId, g_deviceId, sizeof deviceId);
}

// Fields are written one by one at fixed offsets, so the frame does not depend on struct padding.
// The caller provides 20 bytes.
void CMDHeader::toBytes(std::uint8_t* out) const
{
    storeLe16(out, tag);
    storeLe16(out + 2, cmd);
    out[4] = headerLen;
    out[5] = itemCount;
    storeLe16(out + 6, totalLen);
    storeLe16(out + 8, sn);
    std::memcpy(out + 10, headerId, 2);
    std::memcpy(out + 12, deviceId, 6);
    out[18] = flag;
    out[19] = last;
}

// The counterpart of toBytes with the same offsets. It does no length check, so 20 readable bytes
// are a precondition.
CMDHeader CMDHeader::fromBytes(const std::uint8_t* in)
{
    CMDHeader h;
    h.tag = loadLe16(in);
    h.cmd = loadLe16(in + 2);
    h.headerLen = in[4];
    h.itemCount = in[5];
    h.totalLen = loadLe16(in + 6);
    h.sn = loadLe16(in + 8);
    std::memcpy(h.headerId, in + 10, 2);
    std::memcpy(h.deviceId, in + 12, 6);
    h.flag = in[18];
    h.last = in[19];
    return h;
}

KeyFlag::KeyFlag()
    : key(0), flag(0)
{
}

// Takes four bytes, the key first and then the flag.
void KeyFlag::toBytes(std::uint8_t* out) const
{
    storeLe16(out, key);
    storeLe16(out + 2, flag);
}

KeyFlag KeyFlag::fromBytes(const std::uint8_t* in)
{
    KeyFlag k;
    k.key = loadLe16(in);
    k.flag = loadLe16(in + 2);
    return k;
}

// ---- RawStream --------------------------------------------------------------

RawStream::RawStream(char* data, int size)
    : m_data(data), m_size(data == nullptr || size < 0 ? 0 : size), m_pos(0)
{
}

// Reads all of count or nothing: on failure neither dst nor the position changes.
bool RawStream::popRaw(char* dst, int count)
{
    if (count < 0 || !fits(count))
        return false;
    // A zero count is valid even when a pointer is null, which memcpy does not allow.
    if (count > 0)
        std::memcpy(dst, m_data + m_pos, std::size_t(count));
    m_pos += count;
    return true;
}

bool RawStream::resetPos(int position)
{
    // The position must lie on an existing byte: in a stream of 10 bytes 9 is accepted and 10 is
    // not, and an empty stream refuses 0 too.
    if (position < 0 || position >= m_size)
        return false;
    m_pos = position;
    return true;
}

int RawStream::currentPos() const
{
    return m_pos;
}

int RawStream::size() const
{
    return m_size;
}

// ---- the request ------------------------------------------------------------

bool proxyRequestNetStreamNoResend(const CMDHeader& header, const KeyFlag& key, char* payload, int len, char* out,
                                   int& outLen, unsigned int& err, int board)
{
    // A negative length or a missing payload is no frame at all.
    if (len < 0 || (len > 0 && payload == nullptr))
        return false;
    if (kFrameHead + len > kMaxFrame)
        return false;

    std::uint8_t frame[kMaxFrame];
    // Header and key are copied because the lengths are filled in here; whatever the caller left
    // in totalLen and the key's flag is replaced.
    CMDHeader h = header;
    h.totalLen = std::uint16_t(h.headerLen + kKeyFlagSize + len);
    KeyFlag k = key;
    // The item length covers the key flag and the payload but not the header, unlike totalLen,
    // which counts all three.
    k.flag = std::uint16_t((len + kKeyFlagSize) & kItemLengthMask);
    h.toBytes(frame);
    k.toBytes(frame + kHeaderSize);
    if (len > 0)
        std::memcpy(frame + kFrameHead, payload, std::size_t(len));

    const CmdDescribeTable& table = cmdDescribeTable();
    const QString requestName = table.describe(h.cmd, k.key);
    // The hex dumps are built before Qt looks at the level, so they are only
    // built when the line will be written.
    const bool logInfo = QLoggingCategory::defaultCategory()->isInfoEnabled();
    if (logInfo)
        qInfo().noquote() << "sendnet request ===> Cmd:" << requestName << " context: " << len << hexText(payload, len);

    char reply[kRecvLimit];
    int recvLen = 0;
    if (!::proxyCMDNetNoRetransfer(reinterpret_cast<char*>(frame), kFrameHead + len, reply, kRecvLimit, recvLen, err,
                                 board))
        return false;
    // The receive function reports what it wrote; a count beyond the buffer
    // would make every later read run past it.
    if (recvLen < kFrameHead || recvLen > kRecvLimit) {
        // The count may be negative or too large here, so it is brought into the range of the
        // buffer before the dump.
        qCritical().noquote() << "recv head size error" << hexText(reply, recvLen < 0 ? 0 : std::min(recvLen, kRecvLimit));
        return false;
    }
    const std::uint8_t* r = reinterpret_cast<const std::uint8_t*>(reply);
    const std::uint16_t replyTag = loadLe16(r);
    const std::uint16_t replyCmd = loadLe16(r + 2);
    const std::uint16_t replyKey = loadLe16(r + kHeaderSize);
    // A reply counts as the answer only if it repeats the request's tag, command and key.
    if (replyTag != h.tag || replyCmd != h.cmd || replyKey != k.key) {
        qCritical().noquote() << "send cmd differ from recv cmd. "
                              << "send request cmd: " << requestName << " recv cmd: "
                              << table.describe(replyCmd, replyKey);
        return false;
    }
    // Cannot be negative after the size check; 0 is a valid reply without payload. The caller's
    // buffer needs room for up to kRecvLimit - kFrameHead bytes. On each failure above, out and
    // outLen stay untouched.
    outLen = recvLen - kFrameHead;
    if (outLen > 0)
        std::memcpy(out, reply + kFrameHead, std::size_t(outLen));
    if (logInfo)
        qInfo().noquote() << "response cmd <=== Cmd:" << requestName << " context: " << outLen
                          << hexText(reply + kFrameHead, outLen);
    return true;
}

} // namespace wirecodec
