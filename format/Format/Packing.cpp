// The packing routines: each non-zero pixel level of a nozzle's row goes to
// its output column at the nozzle's byte, word or bit-plane place.

#include "Format/FormatInternal.h"

#include <initializer_list>

namespace format {
namespace {

// Output column of pixel x of a nozzle, in unsigned 32-bit arithmetic.
inline uint32_t columnOf(const SwathJob& job, uint32_t x, int32_t offset)
{
    // A negative offset works by wrapping: x = 10 with offset -3 gives 7 modulo 2^32.
    const uint32_t placed = x + static_cast<uint32_t>(offset);
    // Mirroring counts down from width: with width 100, placed 1 lands in column 99 and placed 100
    // in column 0.
    return job.mirror ? job.width - placed : placed;
}

// Calls visit(nozzle, column, level) for every non-zero pixel of the window,
// source byte by source byte; zero bytes cost one compare.
template <class Visit>
void forEachInkedPixel(const SwathJob& job, Visit visit)
{
    const int32_t nozzleCount = job.device->nozzleCount;
    // The byte loop is the outer one, so every nozzle gives its four pixels of byte j before any
    // nozzle moves on to byte j + 1.
    for (uint32_t j = job.startByte; j < job.endByte; ++j) {
        for (int32_t i = 0; i < nozzleCount; ++i) {
            const uint32_t byte = job.rows[i][j];
            if (byte == 0)
                continue;
            for (uint32_t k = 0; k < 4; ++k) {
                // The leftmost pixel sits in the top two bits: byte 0x1B holds levels 0, 1, 2, 3
                // from left to right, and the first is skipped.
                const uint32_t level = (byte >> (6 - 2 * k)) & 3u;
                if (level != 0)
                    visit(i, columnOf(job, 4 * j + k, job.offsets[i]), level);
            }
        }
    }
}

inline void setWordBit(uint8_t* out, uint32_t word, int32_t bit)
{
    // Words are stored low byte first, so bit 11 of word 5 is bit 3 of byte 11. The index is
    // widened before doubling so that it cannot wrap at 32 bits.
    out[2 * static_cast<size_t>(word) + (static_cast<uint32_t>(bit) >> 3)] |= static_cast<uint8_t>(1u << (bit & 7));
}

inline void clearWordBit(uint8_t* out, uint32_t word, int32_t bit)
{
    out[2 * static_cast<size_t>(word) + (static_cast<uint32_t>(bit) >> 3)] &=
        static_cast<uint8_t>(~(1u << (bit & 7)));
}

inline void setWord(uint8_t* out, size_t word, uint16_t value)
{
    out[2 * word] = static_cast<uint8_t>(value);
    out[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// A three-plane code: bit 2 sets the nozzle's bit in the first word, bit 1 in
// the second, bit 0 in the third; 0 or above 7 sets none.
inline void putCode(uint8_t* out, uint32_t word, int32_t bit, uint8_t code)
{
    // Each plane's bit is cleared before it is set, so a code replaces what was there instead of
    // merging with it. Code 5 sets the bit in the first and third words and leaves it clear in the
    // second.
    for (uint32_t plane = 0; plane < 3; ++plane) {
        clearWordBit(out, word + plane, bit);
        if (code <= 7 && (code & (4u >> plane)) != 0)
            setWordBit(out, word + plane, bit);
    }
}

} // namespace

// Control words of every column of the cleared region.
void prefillThreePlanes(const SwathJob& job)
{
    const uint32_t columnBytes = static_cast<uint32_t>(job.device->columnBytes);
    // Clearing has to come first, since it would wipe the control words written below.
    clearOutput(job.out, columnBytes, job.width, job.record);
    int64_t first = 0;
    int64_t last = job.width;
    if (job.record != nullptr) {
        // job.out points at column 0 of the swath and the front margin lies before it, so the
        // column counter is signed and starts below zero when there is a margin.
        first = -static_cast<int64_t>(static_cast<uint32_t>(job.record->marginBefore));
        last += static_cast<uint32_t>(job.record->marginAfter);
    }
    const bool shifted = job.head->packing == Packing::ThreePlaneShift;
    for (int64_t c = first; c < last; ++c) {
        uint8_t* column = job.out + c * columnBytes;
        if (shifted) {
            setWord(column, 337, 0x1010);
            for (size_t w = 344; w <= 353; ++w)
                setWord(column, w, 0x1010);
        } else {
            // Generated nozzle places reach byteIndex 327, so the planes end at word 329, or at
            // 332 in the shifted layout; both stay clear of their own layout's control words. Word
            // 353 is the last of a natural 708-byte column.
            for (size_t w : {331, 334, 335})
                setWord(column, w, 0x5555);
            for (size_t w = 338; w <= 353; ++w)
                setWord(column, w, 0x5555);
        }
    }
}

void packBytesDirect(const SwathJob& job)
{
    const HeadDescriptor& d = *job.device;
    const uint32_t columnBytes = static_cast<uint32_t>(d.columnBytes);
    clearOutput(job.out, columnBytes, job.width, job.record);
    forEachInkedPixel(job, [&](int32_t i, uint32_t c, uint32_t level) {
        // Several nozzles share a byte, so levels are ORed into cleared output: level 2 at shift 4
        // adds 0x20.
        job.out[static_cast<uint32_t>(d.byteIndex[i]) + c * columnBytes] |= static_cast<uint8_t>(level << d.bitShift[i]);
    });
}

void packOnOffDirect(const SwathJob& job)
{
    const HeadDescriptor& d = *job.device;
    const uint32_t columnBytes = static_cast<uint32_t>(d.columnBytes);
    clearOutput(job.out, columnBytes, job.width, job.record);
    forEachInkedPixel(job, [&](int32_t i, uint32_t c, uint32_t) {
        // Any non-zero level is written as 3, so the source level makes no difference here.
        job.out[static_cast<uint32_t>(d.byteIndex[i]) + c * columnBytes] |= static_cast<uint8_t>(3u << d.bitShift[i]);
    });
}

void packTwoPlanesDirect(const SwathJob& job)
{
    const HeadDescriptor& d = *job.device;
    const uint32_t columnBytes = static_cast<uint32_t>(d.columnBytes);
    clearOutput(job.out, columnBytes, job.width, job.record);
    forEachInkedPixel(job, [&](int32_t i, uint32_t c, uint32_t level) {
        // byteIndex counts 16-bit words here. The level's high bit goes to this word and its low
        // bit 200 words, or 400 bytes, further on in the same column.
        const uint32_t word = static_cast<uint32_t>(d.byteIndex[i]) + columnBytes * c / 2;
        if (level & 2u)
            setWordBit(job.out, word, d.bitShift[i]);
        if (level & 1u)
            setWordBit(job.out, word + 200, d.bitShift[i]);
    });
}

void packSplitBitsDirect(const SwathJob& job)
{
    const HeadDescriptor& d = *job.device;
    const uint32_t columnBytes = static_cast<uint32_t>(d.columnBytes);
    clearOutput(job.out, columnBytes, job.width, job.record);
    forEachInkedPixel(job, [&](int32_t i, uint32_t c, uint32_t level) {
        // byteIndex counts byte pairs: the even byte takes the level's high bit, the odd one its
        // low bit. Index 10, shift 3 and level 2 put 0x08 in byte 20 and nothing in byte 21.
        const uint32_t at = c * columnBytes + 2 * static_cast<uint32_t>(d.byteIndex[i]);
        job.out[at] |= static_cast<uint8_t>(((level >> 1) & 1u) << d.bitShift[i]);
        job.out[at + 1] |= static_cast<uint8_t>((level & 1u) << d.bitShift[i]);
    });
}

void threePlaneCodes(const SwathJob& job, uint8_t codeOfLevel[4])
{
    const uint8_t* codes = job.levelCodes;
    // A non-zero codes[2] gives all three inked levels the one code in codes[3]; otherwise levels
    // 1, 2 and 3 take codes[6], codes[5] and codes[4]. Level 0 uses codes[7] either way.
    const bool onOff = codes[2] != 0;
    codeOfLevel[0] = codes[7];
    codeOfLevel[1] = onOff ? codes[3] : codes[6];
    codeOfLevel[2] = onOff ? codes[3] : codes[5];
    codeOfLevel[3] = onOff ? codes[3] : codes[4];
}

void writeLeadingColumns(const SwathJob& job, uint8_t code)
{
    const HeadDescriptor& d = *job.device;
    const uint32_t columnWords = static_cast<uint32_t>(d.columnBytes) / 2;
    const uint32_t base = job.head->packing == Packing::ThreePlaneShift ? 3 : 0;
    for (int32_t i = 0; i < d.nozzleCount; ++i) {
        const uint32_t k = static_cast<uint32_t>(d.byteIndex[i]) + base;
        const int64_t offset = job.offsets[i];
        int64_t first = 0;
        // With last below first the loop does nothing, which is the result when a mirrored window
        // leaves no columns to fill.
        int64_t last = -1;
        if (!job.mirror) {
            // The window's first pixel lands at offset + 4 * startByte, so filling stops one
            // column short: offset 3 and startByte 2 fill columns 0 to 10.
            last = offset + 4 * static_cast<int64_t>(job.startByte) - 1;
        } else if (offset + 4 * static_cast<int64_t>(job.endByte) < job.width) {
            first = 1;
            // Mirrored, the window's last pixel has the lowest column. With width 100, offset 0
            // and endByte 20, pixel 79 lands in column 21, so columns 1 to 20 are filled.
            last = job.width - (offset + 4 * static_cast<int64_t>(job.endByte));
        }
        for (int64_t c = first; c <= last; ++c)
            putCode(job.out, k + static_cast<uint32_t>(c) * columnWords, d.bitShift[i], code);
    }
}

void packThreePlanesDirect(const SwathJob& job)
{
    const HeadDescriptor& d = *job.device;
    const uint32_t columnWords = static_cast<uint32_t>(d.columnBytes) / 2;
    // The shifted layout moves each nozzle's three words up by three; writeLeadingColumns adds the
    // same base, and the two must agree.
    const uint32_t base = job.head->packing == Packing::ThreePlaneShift ? 3 : 0;
    uint8_t codeOfLevel[4];
    threePlaneCodes(job, codeOfLevel);
    prefillThreePlanes(job);
    // Columns in front of each nozzle's window take the level-0 code.
    writeLeadingColumns(job, codeOfLevel[0]);
    forEachInkedPixel(job, [&](int32_t i, uint32_t c, uint32_t level) {
        putCode(job.out, static_cast<uint32_t>(d.byteIndex[i]) + base + c * columnWords, d.bitShift[i],
                codeOfLevel[level]);
    });
}

// The tiles where they apply, pixel by pixel elsewhere.

void packBytes(const SwathJob& job)
{
    // A false return from packTiled means the direct routine does the whole job, starting with its
    // own clear.
    if (!packTiled(job))
        packBytesDirect(job);
}

void packOnOff(const SwathJob& job)
{
    if (!packTiled(job))
        packOnOffDirect(job);
}

void packTwoPlanes(const SwathJob& job)
{
    if (!packTiled(job))
        packTwoPlanesDirect(job);
}

void packSplitBits(const SwathJob& job)
{
    if (!packTiled(job))
        packSplitBitsDirect(job);
}

void packThreePlanes(const SwathJob& job)
{
    if (!packTiled(job))
        packThreePlanesDirect(job);
}

} // namespace format
