/*
 * Packs a payload and its suffix into one checksummed byte block and unpacks it again. Encoding
 * lays out header, suffix and payload, then appends the CRC of all three; decoding checks header
 * fields, exact length, CRC and suffix in turn, and copies the payload out only once all have
 * passed. Both directions share the size constants, the little-endian helpers and the table-driven
 * CRC, so a layout change must reach both. The read cursor at the end stands apart and knows
 * nothing of containers.
 */
#include "stampcore.h"

#include <array>
#include <cstring>
#include <limits>

namespace {

constexpr char kMagic[4] = {'S', 'T', 'M', 'P'};
constexpr unsigned char kVersion = 1;
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kCrcSize = 4;
constexpr int kMaxSuffix = 16;

// Entry i is what eight reflected bit steps make of byte i, so the CRC loop needs one lookup per
// byte. Entry 128, for example, is the polynomial itself: its single bit reaches the bottom only
// on the eighth step.
std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

const std::array<std::uint32_t, 256> kTable = makeTable();

void storeLe32(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Each byte is widened before its shift; promoted to a signed int, a top byte of 0x80 or more
// would not fit after shifting by 24.
std::uint32_t loadLe32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

} // namespace

std::uint32_t StdLib_CalCrc32(const void* data, std::size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        c = kTable[(c ^ p[i]) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

FileEncoder::FileEncoder() = default;

void FileEncoder::setSuffix(const char* suffix, int len)
{
    if (suffix == nullptr || len <= 0)
        m_suffix.clear();
    else
        m_suffix.assign(suffix, static_cast<std::size_t>(len));
}

void FileEncoder::setFileContextCRCType(PVNTYPE type)
{
    m_crcType = type;
}

std::vector<char> FileEncoder::encode(const void* data, std::size_t size)
{
    // Cleared first, so a refused call does not leave the CRC of an earlier one behind.
    m_crc = 0;
    if (m_suffix.empty() || m_suffix.size() > kMaxSuffix || m_crcType != PVN_CRC32)
        return {};
    // A null pointer is accepted with size 0, which is what an empty vector may hand over.
    if (size > std::numeric_limits<std::uint32_t>::max() || (data == nullptr && size != 0))
        return {};
    const std::size_t total = kHeaderSize + m_suffix.size() + size + kCrcSize;
    std::vector<char> out(total);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    std::memcpy(p, kMagic, 4);
    p[4] = kVersion;
    p[5] = static_cast<unsigned char>(m_crcType);
    p[6] = static_cast<unsigned char>(m_suffix.size());
    p[7] = 0;
    storeLe32(p + 8, static_cast<std::uint32_t>(size));
    std::memcpy(p + kHeaderSize, m_suffix.data(), m_suffix.size());
    if (size != 0)
        std::memcpy(p + kHeaderSize + m_suffix.size(), data, size);
    const std::size_t covered = total - kCrcSize;
    m_crc = StdLib_CalCrc32(p, covered);
    storeLe32(p + covered, m_crc);
    return out;
}

FileDecode::FileDecode(const void* data, std::size_t size)
    : m_data(static_cast<const unsigned char*>(data)), m_size(data == nullptr ? 0 : size)
{
}

FileDecode::~FileDecode() = default;

// Returns false so that each check in decode can record its reason and leave in one statement.
bool FileDecode::fail(std::string text)
{
    m_crc = 0;
    m_error = std::move(text);
    return false;
}

bool FileDecode::decode(std::vector<char>& out, const char* suffix, int len)
{
    m_crc = 0;
    m_error.clear();
    if (suffix == nullptr || len <= 0 || len > kMaxSuffix)
        return fail("the wanted suffix is empty or longer than 16 bytes");
    if (m_data == nullptr || m_size == 0)
        return fail("no container bytes");
    // Must come before the fixed-offset reads below, which reach up to byte 11.
    if (m_size < kHeaderSize)
        return fail("container shorter than its header");
    if (std::memcmp(m_data, kMagic, 4) != 0)
        return fail("not a container: the magic is not STMP");
    if (m_data[4] != kVersion)
        return fail("container layout version " + std::to_string(m_data[4]) + " is not supported");
    if (m_data[5] != PVN_CRC32)
        return fail("container CRC type " + std::to_string(m_data[5]) + " is not supported");
    const std::size_t suffixLen = m_data[6];
    if (suffixLen == 0 || suffixLen > kMaxSuffix)
        return fail("container suffix length " + std::to_string(suffixLen) + " is out of range");
    if (m_data[7] != 0)
        return fail("container reserved byte is not zero");
    // Summed in 64 bits: a declared length of 0xFFFFFFFF plus the other fields would wrap in 32
    // bits and could pass for a small container.
    const std::uint64_t payload = loadLe32(m_data + 8);
    const std::uint64_t expected = kHeaderSize + suffixLen + payload + kCrcSize;
    if (m_size < expected)
        return fail("container truncated: " + std::to_string(m_size) + " bytes of " + std::to_string(expected));
    if (m_size > expected)
        return fail("container has " + std::to_string(m_size - expected) + " bytes after its end");
    const std::size_t covered = static_cast<std::size_t>(expected) - kCrcSize;
    const std::uint32_t stored = loadLe32(m_data + covered);
    if (StdLib_CalCrc32(m_data, covered) != stored)
        return fail("container CRC mismatch: the container is damaged");
    // Checked after the CRC, so a damaged suffix is reported as damage. Comparing lengths first
    // keeps memcmp inside the caller's len bytes.
    if (suffixLen != static_cast<std::size_t>(len) || std::memcmp(m_data + kHeaderSize, suffix, suffixLen) != 0)
        return fail("container suffix is not the one wanted");
    const auto* begin = reinterpret_cast<const char*>(m_data + kHeaderSize + suffixLen);
    out.assign(begin, begin + payload);
    m_crc = stored;
    return true;
}

OutputStream::OutputStream(const char* d, int s) : data(d), size(d == nullptr || s < 0 ? 0 : s) {}

bool OutputStream::popRawData(char* buf, int n)
{
    // Subtracting instead of adding pos + n avoids integer overflow; the earlier tests keep size -
    // pos from going negative, even though callers can change the public fields.
    if (n < 0 || pos < 0 || pos > size || n > size - pos)
        return false;
    if (n > 0)
        std::memcpy(buf, data + pos, static_cast<std::size_t>(n));
    pos += n;
    return true;
}
