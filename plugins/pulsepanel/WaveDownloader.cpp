#include "WaveDownloader.h"

#include "wirecodec/CmdCore.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr std::uint16_t kWaveCommand = 105;
constexpr std::uint16_t kDownloadKey = 1;
constexpr int kPacketHead = 8; // length, packet number
constexpr int kMaxPacketData = 512;
constexpr int kLastPacket = -1;

} // namespace

bool WaveDownloader::sendWave(const QByteArray& bytes, int board)
{
    if (bytes.isEmpty())
        return false;
    const char* data = bytes.constData();
    const int size = bytes.size();
    int at = 0;
    int index = 0;
    // A board takes the file only with the packet numbered -1, so a file
    // of whole packets sends its last full packet under that number.
    while (size - at > m_packetSize) {
        if (!sendPacket(m_packetSize, index, data + at, board))
            return false;
        at += m_packetSize;
        ++index;
    }
    return sendPacket(size - at, kLastPacket, data + at, board);
}

bool WaveDownloader::sendPacket(int length, int index, const char* data, int board)
{
    if (length < 0 || length > kMaxPacketData)
        return false;
    char payload[kPacketHead + kMaxPacketData] = {};
    wirecodec::storeLe32(payload, std::uint32_t(length));
    wirecodec::storeLe32(payload + 4, std::uint32_t(index));
    std::memcpy(payload + kPacketHead, data, std::size_t(length));

    wirecodec::CMDHeader header;
    header.cmd = kWaveCommand;
    wirecodec::KeyFlag key;
    key.key = kDownloadKey;
    char reply[wirecodec::kMaxReplyPayload];
    int replyLength = 0;
    unsigned int error = 0;
    if (!wirecodec::proxyRequestNetStreamNoResend(header, key, payload, kPacketHead + length, reply, replyLength, error,
                                                  board)) {
        qDebug() << "errorCode" << error;
        return false;
    }
    if (replyLength < 2)
        return false;
    // A board refuses a packet out of order, and at the last packet a file
    // that is no whole waveform container: it then keeps the waveform it
    // had, and says so only in its result word.
    const std::uint16_t result = wirecodec::loadLe16(reply);
    if (result != 0) {
        qWarning() << "wave packet" << index << "board" << board << "result word" << result;
        return false;
    }
    return true;
}
