// Device selection, head information and the two multi-head assignment
// exports.

#include "Format/FormatInternal.h"

#include <atomic>

namespace {

// The current device. Atomic so that API_Format_GetDevice may run beside a
// selection call; the descriptor it points at is static.
std::atomic<HeadDescriptor*> g_currentDevice{nullptr};

// The information block: 1600 bytes, a 64-byte header, then 24 entries of
// 64 bytes of which the first 17 begin with a head type.
constexpr DllInfo makeDllInfo()
{
    DllInfo info{};
    info.words[0] = 1600;
    info.words[1] = 122;
    info.words[2] = 97;
    info.words[3] = 100;
    info.words[4] = 24;
    const int32_t listed[17] = {11, 12, 2, 6, 13, 7, 8, 14, 15, 16, 17, 18, 19, 4, 10, 22, 10000};
    for (int i = 0; i < 17; ++i)
        info.words[16 + 16 * i] = listed[i];
    return info;
}
constexpr DllInfo kDllInfo = makeDllInfo();

// sizes[0] is the caller's column alignment; the natural size goes back in
// sizes[1] and the descriptor's stride becomes the natural size rounded up to
// that alignment. An alignment of 0 or below leaves the natural size.
void applySizes(format::HeadType& head, int* sizes)
{
    if (sizes == nullptr)
        return;
    const int32_t natural = head.naturalColumnBytes;
    const int32_t alignment = sizes[0];
    sizes[1] = natural;
    if (alignment <= 0) {
        head.descriptor->columnBytes = natural;
        return;
    }
    const int64_t rounded = static_cast<int64_t>(alignment) * ((static_cast<int64_t>(alignment) + natural - 1) / alignment);
    head.descriptor->columnBytes = static_cast<int32_t>(rounded);
}

} // namespace

namespace format {

const HeadDescriptor* currentDevice()
{
    return g_currentDevice.load(std::memory_order_acquire);
}

} // namespace format

int API_Format_CreateDevice(unsigned type, int* sizes) noexcept
{
    format::HeadType* head = format::findHeadType(type);
    if (head == nullptr) {
        g_currentDevice.store(nullptr, std::memory_order_release);
        return 0;
    }
    applySizes(*head, sizes);
    g_currentDevice.store(head->descriptor, std::memory_order_release);
    return 1;
}

HeadDescriptor* API_Format_GetDevice(int type) noexcept
{
    HeadDescriptor* device = g_currentDevice.load(std::memory_order_acquire);
    return device != nullptr && device->type == type ? device : nullptr;
}

int API_Format_DeleteDevice() noexcept
{
    return g_currentDevice.exchange(nullptr, std::memory_order_acq_rel) != nullptr ? 1 : 0;
}

const HeadDescriptor* API_Format_GetHeadInfo(unsigned type, int* sizes) noexcept
{
    format::HeadType* head = format::findHeadType(type);
    if (head == nullptr)
        return nullptr;
    applySizes(*head, sizes);
    return head->descriptor;
}

const DllInfo* API_Format_GetDLLInfo() noexcept
{
    return &kDllInfo;
}

void API_Format_AssignMultiHeadNozzleXOffset(int** nozzleOffsets, int* const* rowOffsetsIn,
                                             const HeadDescriptor* descriptor, int headCount) noexcept
{
    for (int h = 0; h < headCount; ++h) {
        for (int i = 0; i < descriptor->nozzleCount; ++i)
            nozzleOffsets[h][i] = rowOffsetsIn[h][descriptor->nozzles[i].row];
    }
}

void API_Format_AssignMultiHeadNozzleSrcLine(uint8_t** const* nozzleLines, uint8_t* const* const* channelLines,
                                             const HeadDescriptor* descriptor, int headCount, int lineBytes) noexcept
{
    for (int h = 0; h < headCount; ++h) {
        for (int i = 0; i < descriptor->nozzleCount; ++i) {
            const NozzleEntry& e = descriptor->nozzles[i];
            // The product is a signed 32-bit value, as the boards' callers compute it.
            const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(lineBytes) *
                                                        static_cast<uint32_t>(e.lineOffset));
            nozzleLines[h][i] = channelLines[h][e.sourceLine - 1] + offset;
        }
    }
}
