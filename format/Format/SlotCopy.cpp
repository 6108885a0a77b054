// Slot copy: the source bytes of each nozzle go block by block into the
// head's packed nozzle-slot layout, the sub-byte misalignment shifted out of
// the row in place or handed to the board in the shift record.

#include "Format/FormatInternal.h"

#include <algorithm>
#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word-wise shift reads rows as little-endian words");

namespace format {
namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101ull;

uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

// Copies the part of source bytes [from, from + count) that lies inside
// [0, limit) to dest, keeping each byte's place within the chunk.
inline void copyChunk(uint8_t* dest, const uint8_t* row, int64_t from, int64_t count, int64_t limit)
{
    const int64_t begin = std::max<int64_t>(from, 0);
    const int64_t end = std::min<int64_t>(from + count, limit);
    if (begin < end)
        std::memcpy(dest + (begin - from), row + begin, static_cast<size_t>(end - begin));
}

// The byte rule, continuing from `previous`, the old value of the byte in
// front of the first.
void shiftBytes(uint8_t* bytes, uint32_t n, int bits, bool lsbFirst, uint32_t previous)
{
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t old = bytes[j];
        bytes[j] = static_cast<uint8_t>(lsbFirst ? (old << bits) | (previous >> (8 - bits))
                                                 : (old >> bits) | (previous << (8 - bits)));
        previous = old;
    }
}

} // namespace

void shiftRowBytewise(uint8_t* bytes, uint32_t n, int bits, bool lsbFirst)
{
    if (n == 0 || bits <= 0 || bits >= 8)
        return;
    shiftBytes(bytes, n, bits, lsbFirst, 0);
}

void shiftRowInPlace(uint8_t* bytes, uint32_t n, int bits, bool lsbFirst)
{
    if (n == 0 || bits <= 0 || bits >= 8)
        return;
    const uint32_t wordBytes = n / 128 * 128;
    uint64_t previous = 0; // the old value of the byte in front
    if (lsbFirst) {
        // A little-endian bit string: the word shift carries across bytes.
        for (uint32_t j = 0; j < wordBytes; j += 8) {
            const uint64_t old = load64(bytes + j);
            store64(bytes + j, (old << bits) | (previous >> (8 - bits)));
            previous = old >> 56;
        }
    } else {
        // Most significant bit first: each byte moves right inside itself,
        // and the low bits of the byte in front come in at its top.
        const uint64_t own = kEveryByte * (0xFFu >> bits);
        const uint64_t carried = kEveryByte * ((0xFFu << (8 - bits)) & 0xFFu);
        for (uint32_t j = 0; j < wordBytes; j += 8) {
            const uint64_t old = load64(bytes + j);
            store64(bytes + j, ((old >> bits) & own) | ((old << (16 - bits)) & carried) |
                                   ((previous << (8 - bits)) & 0xFFu));
            previous = old >> 56;
        }
    }
    shiftBytes(bytes + wordBytes, n - wordBytes, bits, lsbFirst, static_cast<uint32_t>(previous));
}

void copySlots(const SwathJob& job)
{
    const HeadDescriptor& d = *job.device;
    ShiftRecord* record = job.record;
    const bool usable = record != nullptr && record->size >= kShiftRecordUsableSize;
    const bool recordShifts = usable && record->mode >= 2;
    const int32_t perByte = 8 / d.bitsPerPixel;
    // A group below one byte counts as the usual two.
    const int32_t group = recordShifts && record->groupBytes >= 1 ? record->groupBytes : 2;
    const uint32_t columnBytes = static_cast<uint32_t>(d.columnBytes);
    // A record too small to use is treated as none, margins included.
    clearOutput(job.out, columnBytes, job.width, usable ? record : nullptr);
    if (usable)
        std::memset(record->shifts, 0, sizeof record->shifts);
    const int64_t blockBytes = static_cast<int64_t>(group) * perByte * columnBytes;
    const int64_t startByte = job.startByte;
    const int64_t endByte = job.endByte;
    const uint32_t shiftBytes = job.endByte - job.startByte + 1;

    for (int32_t i = 0; i < d.nozzleCount; ++i) {
        const int32_t slot = job.head->slots[i];
        uint8_t* row = job.rows[i];
        uint8_t* slotBase = job.out + static_cast<int64_t>(group) * slot;
        if (!job.mirror) {
            const int32_t m = job.offsets[i] + perByte * static_cast<int32_t>(job.startByte);
            const int32_t q = m / perByte;
            const int32_t r = m % perByte;
            if (recordShifts)
                record->shifts[slot] = static_cast<uint8_t>(d.bitsPerPixel * r);
            else
                shiftRowInPlace(row + startByte, shiftBytes, d.bitsPerPixel * r, job.lsbFirst);
            const int64_t t = startByte - q % group;
            const int64_t g = endByte + 1;
            int64_t block = q / group;
            for (int64_t from = t; from < g; from += group, ++block)
                copyChunk(slotBase + block * blockBytes, row, from, group, g);
        } else {
            const int32_t m = job.offsets[i] + perByte * static_cast<int32_t>(job.lineBytes - job.endByte);
            const int32_t q = m / perByte;
            const int32_t r = m % perByte;
            int64_t e = endByte;
            if (r != 0) {
                if (recordShifts)
                    record->shifts[slot] = static_cast<uint8_t>(d.bitsPerPixel * r);
                else
                    shiftRowInPlace(row + startByte, shiftBytes, d.bitsPerPixel * (perByte - r), job.lsbFirst);
                e = endByte + 1;
            }
            int64_t block = q / group;
            for (int64_t from = e - group + q % group; from > -group; from -= group, ++block)
                copyChunk(slotBase + block * blockBytes, row, from, group, e);
        }
    }
}

} // namespace format
