#pragma once

// A swath for one head of a type: one source row per nozzle, per-nozzle X
// offsets and an output buffer with margins, run through API_Format_Perform.

#include "Format/FormatInternal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace formattest {

// Puts the library back as it was loaded: natural column sizes, no device.
inline void resetLibrary()
{
    for (const format::HeadType& head : format::g_headTypes)
        head.descriptor->columnBytes = head.naturalColumnBytes;
    API_Format_DeleteDevice();
}

class FormatTest : public ::testing::Test {
protected:
    void TearDown() override { resetLibrary(); }
};

// The same for cases run once per head type.
class PerHeadType : public ::testing::TestWithParam<uint32_t> {
protected:
    void TearDown() override { resetLibrary(); }
};

inline int nozzleAt(const HeadDescriptor& d, int32_t byteIndex, int32_t bitShift)
{
    for (int32_t i = 0; i < d.nozzleCount; ++i) {
        if (d.byteIndex[i] == byteIndex && d.bitShift[i] == bitShift)
            return i;
    }
    ADD_FAILURE() << "type " << d.type << " has no nozzle at " << byteIndex << "/" << bitShift;
    return 0;
}

struct Swath {
    // Selects `type` as the current device; every row blank, every offset 0.
    // The buffer holds `marginBefore` columns in front of column 0 and
    // `marginAfter` behind column width - 1, all filled with `fill`.
    Swath(uint32_t type, uint32_t lineBytes, uint32_t width, uint32_t marginBefore = 0, uint32_t marginAfter = 1,
          uint8_t fill = 0xAB)
        : type(type), lineBytes(lineBytes), width(width), marginBefore(marginBefore)
    {
        EXPECT_EQ(API_Format_CreateDevice(type, nullptr), 1);
        device = API_Format_GetDevice(static_cast<int>(type));
        const size_t n = static_cast<size_t>(device->nozzleCount);
        // Slot copy may read and write one byte past a row's window.
        storage.assign(n * (lineBytes + 1), 0);
        offsets.assign(n, 0);
        for (size_t i = 0; i < n; ++i)
            rows.push_back(storage.data() + i * (lineBytes + 1));
        columnBytes = static_cast<size_t>(device->columnBytes);
        buffer.assign(columnBytes * (marginBefore + width + marginAfter), fill);
    }

    uint8_t* row(int nozzle) { return rows[static_cast<size_t>(nozzle)]; }
    uint8_t* out() { return buffer.data() + columnBytes * marginBefore; }
    uint8_t at(uint32_t column, size_t byte) { return out()[column * columnBytes + byte]; }
    uint16_t word(uint32_t column, size_t word)
    {
        const uint8_t* p = out() + column * columnBytes + 2 * word;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }

    int perform(bool mirror, bool slotCopy = false, const uint8_t* levelCodes = nullptr,
                ShiftRecord* record = nullptr, bool lsbFirst = false, uint32_t performType = 0)
    {
        int32_t* offsetList = offsets.data();
        uint8_t** rowList = rows.data();
        void* output = out();
        return API_Format_Perform(performType != 0 ? performType : type, 1, lineBytes, width, mirror ? 1 : 0,
                                  slotCopy ? 1 : 0, 2, lsbFirst ? 1 : 0, levelCodes, &offsetList, &rowList, &output,
                                  &startColumn, &endColumn, &fullStartColumn, &fullEndColumn, record);
    }

    // Bytes of the buffer other than the listed ones that differ from `fill`.
    std::vector<size_t> changedBytesOtherThan(const std::vector<size_t>& expected, uint8_t fill = 0)
    {
        std::vector<size_t> changed;
        for (size_t k = 0; k < buffer.size(); ++k) {
            if (buffer[k] == fill)
                continue;
            bool listed = false;
            for (size_t e : expected)
                listed = listed || e == k;
            if (!listed)
                changed.push_back(k);
        }
        return changed;
    }
    // Index into buffer of byte `byte` of column `column`.
    size_t place(int64_t column, size_t byte) const
    {
        return static_cast<size_t>((static_cast<int64_t>(marginBefore) + column) * static_cast<int64_t>(columnBytes)) +
               byte;
    }

    uint32_t type;
    uint32_t lineBytes;
    uint32_t width;
    uint32_t marginBefore;
    HeadDescriptor* device = nullptr;
    size_t columnBytes = 0;
    std::vector<uint8_t> storage;
    std::vector<uint8_t*> rows;
    std::vector<int32_t> offsets;
    std::vector<uint8_t> buffer;
    uint32_t startColumn = 0xDEADBEEF;
    uint32_t endColumn = 0xDEADBEEF;
    uint32_t fullStartColumn = 0xDEADBEEF;
    uint32_t fullEndColumn = 0xDEADBEEF;
};

} // namespace formattest

namespace formattest {

// What a buffer should hold: `fill` everywhere, zero in [clearFrom, clearTo)
// of the buffer, then the bytes a test sets.
struct Expected {
    Expected(const Swath& s, size_t clearFrom, size_t clearTo, uint8_t fill = 0xAB)
        : bytes(s.buffer.size(), fill), swath(s)
    {
        for (size_t k = clearFrom; k < clearTo; ++k)
            bytes[k] = 0;
    }
    // The columns a routine clears without a record.
    explicit Expected(const Swath& s) : Expected(s, s.place(0, 0), s.place(s.width, 0)) {}

    void orByte(int64_t column, size_t byte, uint8_t value) { bytes[swath.place(column, byte)] |= value; }
    void setByte(int64_t column, size_t byte, uint8_t value) { bytes[swath.place(column, byte)] = value; }
    void setWord(int64_t column, size_t word, uint16_t value)
    {
        setByte(column, 2 * word, static_cast<uint8_t>(value));
        setByte(column, 2 * word + 1, static_cast<uint8_t>(value >> 8));
    }
    void orWordBit(int64_t column, size_t word, int bit) { orByte(column, 2 * word + bit / 8, static_cast<uint8_t>(1u << (bit % 8))); }

    std::vector<uint8_t> bytes;
    const Swath& swath;
};

// Index of the first byte where the buffer differs, or -1.
inline long firstDifference(const Swath& s, const Expected& e)
{
    for (size_t k = 0; k < s.buffer.size(); ++k) {
        if (s.buffer[k] != e.bytes[k])
            return static_cast<long>(k);
    }
    return -1;
}

#define EXPECT_BUFFER(swath, expected)                                                                               \
    do {                                                                                                             \
        const long at_ = formattest::firstDifference(swath, expected);                                              \
        EXPECT_EQ(at_, -1) << "column " << (at_ / static_cast<long>((swath).columnBytes) -                           \
                                            static_cast<long>((swath).marginBefore))                                  \
                           << " byte " << at_ % static_cast<long>((swath).columnBytes) << ": got "                   \
                           << int((swath).buffer[static_cast<size_t>(at_ < 0 ? 0 : at_)]) << " want "               \
                           << int((expected).bytes[static_cast<size_t>(at_ < 0 ? 0 : at_)]);                         \
    } while (false)

inline std::unique_ptr<ShiftRecord> newRecord(int32_t size, int32_t before, int32_t after, int32_t mode = 0,
                                              int32_t groupBytes = 0, uint8_t scanWindow = 1)
{
    auto r = std::make_unique<ShiftRecord>();
    r->size = size;
    r->marginBefore = before;
    r->marginAfter = after;
    r->mode = mode;
    r->groupBytes = groupBytes;
    r->scanWindow = scanWindow;
    return r;
}

} // namespace formattest
