// Slot copy: the source bytes of each nozzle go block by block into the
// head's packed nozzle-slot layout, the sub-byte misalignment shifted out of
// the row in place or handed to the board in the shift record.

#include "Format/FormatInternal.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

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

namespace {

// One call's slot-copy set-up: the output cleared, the record's shifts
// zeroed, and the block geometry.
struct SlotCopy {
    explicit SlotCopy(const SwathJob& job)
        : job(job),
          d(*job.device),
          record(job.record),
          usable(record != nullptr && record->size >= kShiftRecordUsableSize),
          recordShifts(usable && record->mode >= 2),
          perByte(8 / d.bitsPerPixel),
          // A group below one byte counts as the usual two.
          group(recordShifts && record->groupBytes >= 1 ? record->groupBytes : 2),
          blockBytes(static_cast<int64_t>(group) * perByte * d.columnBytes),
          shiftBytes(job.endByte - job.startByte + 1)
    {
    }

    void clear()
    {
        clearOutputOnly();
        clearShifts();
    }

    void clearOutputOnly()
    {
        // A record too small to use is treated as none, margins included.
        clearOutput(job.out, static_cast<uint32_t>(d.columnBytes), job.width, usable ? record : nullptr);
    }

    void clearShifts()
    {
        if (usable)
            std::memset(record->shifts, 0, sizeof record->shifts);
    }

    // Where a nozzle's chunks go: the chunk of block b starts at source byte
    // base + step x b and is copied as far as it lies inside [0, limit).
    struct Run {
        int64_t base;
        int64_t step;
        int64_t firstBlock;
        int64_t endBlock;
        int64_t limit;
        // The blocks whose chunk lies wholly inside [0, limit).
        int64_t wholeFirst;
        int64_t wholeEnd;
    };

    // Takes the nozzle's sub-byte misalignment out of its row (or records
    // it) and tells where its chunks go.
    Run prepare(int32_t i)
    {
        const int32_t slot = job.head->slots[i];
        uint8_t* row = job.rows[i];
        const int64_t startByte = job.startByte;
        const int64_t endByte = job.endByte;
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
            const int64_t first = q / group;
            const int64_t count = g > t ? (g - t + group - 1) / group : 0;
            return withWholeChunks({t - first * group, group, first, first + count, g, 0, 0});
        }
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
        // The row is walked from its end towards its start while the blocks ascend.
        const int64_t u = e - group + q % group;
        const int64_t first = q / group;
        const int64_t count = u + group > 0 ? (u + group + group - 1) / group : 0;
        return withWholeChunks({u + first * group, -group, first, first + count, e, 0, 0});
    }

    // Chunk by chunk, each cut to the row.
    void copyEach(int32_t i, const Run& run, int64_t fromBlock, int64_t toBlock) const
    {
        uint8_t* slotBase = job.out + static_cast<int64_t>(group) * job.head->slots[i];
        for (int64_t block = fromBlock; block < toBlock; ++block)
            copyChunk(slotBase + block * blockBytes, job.rows[i], run.base + run.step * block, group, run.limit);
    }

    Run withWholeChunks(Run run) const
    {
        if (run.step > 0) {
            run.wholeFirst = ceilDiv(-run.base, group);
            run.wholeEnd = floorDiv(run.limit - group - run.base, group) + 1;
        } else {
            run.wholeFirst = ceilDiv(run.base + group - run.limit, group);
            run.wholeEnd = floorDiv(run.base, group) + 1;
        }
        return run;
    }

    void copy(int32_t i, const Run& run, int64_t fromBlock, int64_t toBlock) const
    {
        const uint8_t* row = job.rows[i];
        uint8_t* slotBase = job.out + static_cast<int64_t>(group) * job.head->slots[i];
        // Whole chunks go in a tight loop; the few at either end are cut to the row.
        const int64_t inFirst = std::min(std::max(run.wholeFirst, fromBlock), toBlock);
        const int64_t inEnd = std::max(std::min(run.wholeEnd, toBlock), inFirst);
        copyEach(i, run, fromBlock, inFirst);
        const uint8_t* src = row + run.base + run.step * inFirst;
        uint8_t* dest = slotBase + inFirst * blockBytes;
        if (group == 2) {
            for (int64_t block = inFirst; block < inEnd; ++block, src += run.step, dest += blockBytes)
                std::memcpy(dest, src, 2);
        } else {
            for (int64_t block = inFirst; block < inEnd; ++block, src += run.step, dest += blockBytes)
                std::memcpy(dest, src, static_cast<size_t>(group));
        }
        copyEach(i, run, inEnd, toBlock);
    }

    static int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    static int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

    // Whether shifting one row could change bytes that another nozzle reads:
    // then the nozzles must go one after the other.
    bool rowsMayOverlap() const
    {
        if (recordShifts)
            return false;
        std::vector<const uint8_t*> starts(job.rows, job.rows + d.nozzleCount);
        std::sort(starts.begin(), starts.end());
        const int64_t reach = std::max<int64_t>(job.lineBytes, int64_t{job.endByte} + 1);
        for (size_t k = 1; k < starts.size(); ++k) {
            if (starts[k] - starts[k - 1] < reach)
                return true;
        }
        return false;
    }

    const SwathJob& job;
    const HeadDescriptor& d;
    ShiftRecord* record;
    bool usable;
    bool recordShifts;
    int32_t perByte;
    int32_t group;
    int64_t blockBytes;
    uint32_t shiftBytes;
};

} // namespace

void copySlotsDirect(const SwathJob& job)
{
    SlotCopy s(job);
    s.clear();
    for (int32_t i = 0; i < s.d.nozzleCount; ++i) {
        const SlotCopy::Run run = s.prepare(i);
        s.copyEach(i, run, run.firstBlock, run.endBlock);
    }
}

namespace {

// Two-byte chunks of slots s0 to s0 + 7, blocks a to e (a multiple of eight
// apart): src[k] points at slot k's chunks of blocks a to a + 7 (forwards in
// order, backwards in reverse order), null for a slot that takes zeros. Per
// eight blocks, one 16-byte load per slot, an 8 x 8 transpose of 16-bit
// words, and one 16-byte store per block.
void copyEightSlots(const SlotCopy& s, const uint8_t* const* starts, int64_t s0, int64_t a, int64_t e)
{
    const bool backwards = s.job.mirror;
    const uint8_t* src[8];
    for (int k = 0; k < 8; ++k)
        src[k] = starts[k];
    const int64_t stride = backwards ? -16 : 16;
    uint8_t* dest = s.job.out + 2 * s0 + a * s.blockBytes;
    for (int64_t block = a; block < e; block += 8, dest += 8 * s.blockBytes) {
        __m128i x[8];
        for (int k = 0; k < 8; ++k) {
            if (src[k] == nullptr) {
                x[k] = _mm_setzero_si128();
                continue;
            }
            x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k]));
            src[k] += stride;
            if (backwards) {
                x[k] = _mm_shuffle_epi32(x[k], _MM_SHUFFLE(1, 0, 3, 2));
                x[k] = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x[k], _MM_SHUFFLE(0, 1, 2, 3)),
                                           _MM_SHUFFLE(0, 1, 2, 3));
            }
        }
        __m128i t[8];
        for (int k = 0; k < 4; ++k) {
            t[2 * k] = _mm_unpacklo_epi16(x[2 * k], x[2 * k + 1]);
            t[2 * k + 1] = _mm_unpackhi_epi16(x[2 * k], x[2 * k + 1]);
        }
        __m128i u[8];
        for (int k = 0; k < 2; ++k) {
            u[4 * k] = _mm_unpacklo_epi32(t[4 * k], t[4 * k + 2]);
            u[4 * k + 1] = _mm_unpackhi_epi32(t[4 * k], t[4 * k + 2]);
            u[4 * k + 2] = _mm_unpacklo_epi32(t[4 * k + 1], t[4 * k + 3]);
            u[4 * k + 3] = _mm_unpackhi_epi32(t[4 * k + 1], t[4 * k + 3]);
        }
        for (int j = 0; j < 4; ++j) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + (2 * j) * s.blockBytes),
                             _mm_unpacklo_epi64(u[j], u[j + 4]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + (2 * j + 1) * s.blockBytes),
                             _mm_unpackhi_epi64(u[j], u[j + 4]));
        }
    }
}

// Where a nozzle's chunks of blocks a to e - 1 start for copyEightSlots: in
// its row when they are all whole and inside its run, else in `stage`, a
// copy of the row bytes they cover with zeros for bytes outside the run and
// outside the row.
const uint8_t* chunkStart(const SlotCopy& s, const SlotCopy::Run& run, const uint8_t* row, int64_t a, int64_t e,
                          uint8_t* stage)
{
    const bool backwards = s.job.mirror;
    if (a >= run.firstBlock && e <= run.endBlock && a >= run.wholeFirst && e <= run.wholeEnd)
        return row + run.base + run.step * (backwards ? a + 7 : a);
    // The row bytes the blocks take, [from, to), and those of the run inside the row.
    const int64_t from = backwards ? run.base - 2 * e + 2 : run.base + 2 * a;
    const int64_t to = from + 2 * (e - a);
    int64_t covered = backwards ? run.base - 2 * run.endBlock + 2 : run.base + 2 * run.firstBlock;
    int64_t coveredEnd = covered + 2 * (run.endBlock - run.firstBlock);
    covered = std::max({covered, from, int64_t{0}});
    coveredEnd = std::min({coveredEnd, to, run.limit});
    std::memset(stage, 0, static_cast<size_t>(to - from));
    if (covered < coveredEnd)
        std::memcpy(stage + (covered - from), row + covered, static_cast<size_t>(coveredEnd - covered));
    return backwards ? stage + (to - from) - 16 : stage;
}

} // namespace

// Nozzle by nozzle, every block takes a few bytes: the writes go all over the
// output, two bytes at a time. Instead the nozzles are prepared first and
// then go in slot order, so that neighbouring slots share their stores.
void copySlots(const SwathJob& job)
{
    SlotCopy s(job);
    std::vector<SlotCopy::Run> runs;
    try {
        if (s.rowsMayOverlap()) {
            copySlotsDirect(job);
            return;
        }
        runs.resize(static_cast<size_t>(s.d.nozzleCount));
    } catch (const std::bad_alloc&) {
        copySlotsDirect(job);
        return;
    }
    // The output is cleared below, where the octets leave bytes to clear.
    s.clearShifts();
    int64_t first = INT64_MAX;
    int64_t end = INT64_MIN;
    for (int32_t i = 0; i < s.d.nozzleCount; ++i) {
        runs[static_cast<size_t>(i)] = s.prepare(i);
        first = std::min(first, runs[static_cast<size_t>(i)].firstBlock);
        end = std::max(end, runs[static_cast<size_t>(i)].endBlock);
    }
    // Nozzles in slot order, eight neighbouring slots at a time: where all
    // eight are owned and share whole two-byte chunks, eight blocks of them
    // go through one transpose (copyEightSlots); the rest chunk by chunk.
    std::vector<int32_t> owner;
    // Room for one nozzle's chunks of all blocks, in whole groups of eight.
    const int64_t stageBytes = 2 * (end - first + 16);
    std::vector<uint8_t> stage;
    if (s.group == 2) {
        int32_t slotCount = 0;
        for (int32_t i = 0; i < s.d.nozzleCount; ++i)
            slotCount = std::max(slotCount, job.head->slots[i] + 1);
        try {
            owner.assign(static_cast<size_t>(slotCount + 7) / 8 * 8, -1);
            stage.resize(8 * static_cast<size_t>(stageBytes));
        } catch (const std::bad_alloc&) {
            owner.clear();
        }
        for (int32_t i = 0; i < s.d.nozzleCount && !owner.empty(); ++i)
            owner[static_cast<size_t>(job.head->slots[i])] = i;
    }
    // The cleared region, in bytes from the output pointer.
    const int64_t clearedBegin =
        s.usable ? -s.d.columnBytes * static_cast<int64_t>(static_cast<uint32_t>(s.record->marginBefore)) : 0;
    const int64_t clearedEnd =
        s.d.columnBytes * (static_cast<int64_t>(job.width) +
                           (s.usable ? static_cast<int64_t>(static_cast<uint32_t>(s.record->marginAfter)) : 0));
    const auto copyRange = [&](int32_t i, int64_t lo, int64_t hi) {
        const SlotCopy::Run& run = runs[static_cast<size_t>(i)];
        const int64_t a = std::max(lo, run.firstBlock);
        const int64_t b = std::min(hi, run.endBlock);
        if (a < b)
            s.copy(i, run, a, b);
    };
    // The blocks wholly inside the cleared region, [blockFirst, blockEnd)
    // in whole groups of eight, and the bytes at the start of each block
    // that the octets of slots fill (an octet reaching past the block goes
    // chunk by chunk).
    const int64_t blockFirst = SlotCopy::ceilDiv(clearedBegin, s.blockBytes);
    const int64_t blockEnd =
        blockFirst + std::max<int64_t>(0, SlotCopy::floorDiv(clearedEnd, s.blockBytes) - blockFirst) / 8 * 8;
    const int64_t octets = std::min<int64_t>(static_cast<int64_t>(owner.size()) / 8, s.blockBytes / 16);
    if (owner.empty() || blockEnd <= blockFirst) {
        s.clearOutputOnly();
        for (int32_t i = 0; i < s.d.nozzleCount; ++i)
            copyRange(i, first, end);
        return;
    }
    // The octets write every byte of their sixteen in every one of those
    // blocks, zeros where no nozzle has a chunk; only the rest is cleared.
    const int64_t filled = 16 * octets;
    std::memset(job.out + clearedBegin, 0, static_cast<size_t>(blockFirst * s.blockBytes - clearedBegin));
    std::memset(job.out + blockEnd * s.blockBytes, 0, static_cast<size_t>(clearedEnd - blockEnd * s.blockBytes));
    if (filled < s.blockBytes) {
        for (int64_t block = blockFirst; block < blockEnd; ++block)
            std::memset(job.out + block * s.blockBytes + filled, 0, static_cast<size_t>(s.blockBytes - filled));
    }
    for (size_t s0 = static_cast<size_t>(8 * octets); s0 < owner.size(); ++s0) {
        if (owner[s0] >= 0)
            copyRange(owner[s0], first, end);
    }
    // Eight slots go through all their blocks before the next eight: a
    // block's sixteen bytes of them share a cache line with the next three
    // octets', which follow while the lines (a few hundred at most) are
    // still in the cache, and each row is read from start to end, a stream
    // the hardware follows. Tiles of blocks that all nozzles fill in turn
    // read every row a few bytes at a time instead, and were three times
    // slower on the widest head.
    for (int64_t octet = 0; octet < octets; ++octet) {
        const int64_t s0 = 8 * octet;
        const int32_t* eight = owner.data() + s0;
        // The blocks any of the eight has chunks in, [a, e) in steps of
        // eight from blockFirst. Chunks outside [blockFirst, blockEnd) go
        // one by one; the blocks around [a, e) take zeros.
        int64_t a = blockEnd;
        int64_t e = blockFirst;
        for (int k = 0; k < 8; ++k) {
            if (eight[k] < 0)
                continue;
            const SlotCopy::Run& run = runs[static_cast<size_t>(eight[k])];
            a = std::min(a, std::max(run.firstBlock, blockFirst));
            e = std::max(e, std::min(run.endBlock, blockEnd));
        }
        if (a < e) {
            a = blockFirst + SlotCopy::floorDiv(a - blockFirst, 8) * 8;
            e = blockFirst + SlotCopy::ceilDiv(e - blockFirst, 8) * 8;
        } else {
            a = e = blockFirst;
        }
        for (int k = 0; k < 8; ++k) {
            if (eight[k] < 0)
                continue;
            copyRange(eight[k], first, a);
            copyRange(eight[k], e, end);
        }
        // Only the groups at either end need the zero-padded copies: in
        // between, from the last run's first whole chunk to the first run's
        // last, every chunk is read from its row.
        int64_t inFirst = a;
        int64_t inEnd = e;
        for (int k = 0; k < 8; ++k) {
            if (eight[k] < 0)
                continue;
            const SlotCopy::Run& run = runs[static_cast<size_t>(eight[k])];
            inFirst = std::max({inFirst, run.firstBlock, run.wholeFirst});
            inEnd = std::min({inEnd, run.endBlock, run.wholeEnd});
        }
        const int64_t middleFirst = std::min(e, a + SlotCopy::ceilDiv(inFirst - a, 8) * 8);
        const int64_t middleEnd = std::max(middleFirst, a + SlotCopy::floorDiv(inEnd - a, 8) * 8);
        const uint8_t* none[8] = {};
        copyEightSlots(s, none, s0, blockFirst, a);
        const int64_t bounds[4] = {a, middleFirst, middleEnd, e};
        for (int part = 0; part < 3; ++part) {
            if (bounds[part] >= bounds[part + 1])
                continue;
            const uint8_t* starts[8];
            for (int k = 0; k < 8; ++k)
                starts[k] = eight[k] < 0 ? nullptr
                                         : chunkStart(s, runs[static_cast<size_t>(eight[k])], job.rows[eight[k]],
                                                      bounds[part], bounds[part + 1], stage.data() + k * stageBytes);
            copyEightSlots(s, starts, s0, bounds[part], bounds[part + 1]);
        }
        copyEightSlots(s, none, s0, e, blockEnd);
    }
}

} // namespace format
