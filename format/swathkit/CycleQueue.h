#pragma once

#include "platform/Event.h"
#include "swathkit/SpinWait.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace swathkit {

// A 32-bit value shared between threads, alone on its cache line so that
// threads polling one flag do not slow down writers of another.
struct alignas(64) SharedFlag {
    std::atomic<int32_t> value{0};

    int32_t get() const { return value.load(); }
    void put(int32_t v) { value.store(v); }
};

// Owners of what the set-up acquires; each is null when it failed.
std::unique_ptr<SharedFlag> makeFlag();
std::unique_ptr<plat::Event> makeEvent(plat::Event::Reset mode);

struct FreeAligned {
    std::size_t mapped = 0; // bytes of a mapping of its own; 0: from the heap
    void operator()(void* p) const;
};
using AlignedBuffer = std::unique_ptr<void, FreeAligned>;

struct RingSlot {
    int64_t index = 0;
    RingSlot* next = nullptr;
    AlignedBuffer buffer;
    int64_t size = 0;
    std::unique_ptr<SharedFlag> busy; // 1: published and not yet released
};

// A ring of equal buffers between one producer and one consumer, kept in
// step by the slots' busy flags and two events; no lock is taken. Every wait
// is bounded so that a waiting worker gets to look at its stop flag.
//
// A side signals the other only when that side sleeps, and a sleeping
// consumer names the slot it sleeps for: lines flow in batches with one
// wake-up each instead of one per line. Each side announces its sleep before
// it looks a last time, and the other side publishes (or releases) before it
// looks at the announcement, so one of the two always sees the other.
class CycleQueue {
public:
    static constexpr auto kWait = std::chrono::milliseconds(500);

    enum class Peek { Available, NotReady, Drained };
    enum class Setup { Ok, NoMemory, NoFlag };

    CycleQueue() = default;
    virtual ~CycleQueue();
    CycleQueue(const CycleQueue&) = delete;
    CycleQueue& operator=(const CycleQueue&) = delete;

    // The events and the ended flag; false when one of them could not be made.
    bool create();

    // New slots (or, with keep and slots of the same shape, the old ones
    // cleared) of `bufferBytes` rounded up to 64, a + b slots (+1 with extra).
    Setup reset(int64_t bufferBytes, int64_t a, int64_t b, bool extra, bool keep);
    void freeSlots();
    void resetEvents();
    // Wakes both sides out of their bounded waits, so that they look at
    // their stop flag at once.
    void wakeAll();

    int64_t slotCount() const { return m_slotCount; }
    int64_t bufferBytes() const { return m_slotCount > 0 ? m_slots[0].size : 0; }
    bool extra() const { return m_extra; }

    // Released buffers are cleared when the producer takes them again
    // rather than at the release, off the consumer's path: for a ring whose
    // producer sees its buffers only through takeWriteBuffer.
    void setClearWhenTaken(bool later) { m_clearWhenTaken = later; }

    // Producer side.
    bool waitForRoom();
    void* writeBuffer() const { return m_writeCursor->buffer.get(); }
    // The write slot's buffer, for the producer to fill: the slot is free
    // (room was there, or nothing was published yet).
    void* takeWriteBuffer();
    void publish();
    void end();

    // Consumer side.
    Peek peek(int64_t offset, void** buffer);
    // Releases `count` slots from the read cursor and signals the producer
    // once for all of them.
    void release(int64_t count = 1);
    bool ended() const { return m_ended->get() != 0; }

    // A side that sleeps (or is about to) for data or for room and has not
    // been woken yet.
    bool consumerSleeps() const { return m_dataWanted.value.load() >= 0; }
    bool producerSleeps() const { return m_roomWanted.value.load() >= 0; }

    // Wake-ups this ring has given the other side so far (publishes, releases
    // and a full ring that signalled): how well the lines are batched.
    int64_t wakeUps() const { return m_wakeUps.load(); }

private:
    static constexpr int64_t kAnySlot = -2;

    bool isBusy(const RingSlot& slot) const { return slot.busy->get() != 0; }
    // Sets the data event when the consumer sleeps for `slotIndex` (or for
    // any slot), the room event when the producer sleeps.
    void wakeConsumer(int64_t slotIndex);
    void wakeProducer();

    std::unique_ptr<RingSlot[]> m_slots;
    int64_t m_slotCount = 0;
    RingSlot* m_writeCursor = nullptr;
    RingSlot* m_readCursor = nullptr;
    std::unique_ptr<plat::Event> m_dataEvent; // manual reset
    std::unique_ptr<plat::Event> m_roomEvent; // auto reset
    std::unique_ptr<SharedFlag> m_ended;
    bool m_extra = false;
    bool m_clearWhenTaken = false;
    // The slot index the consumer sleeps for (-1: it does not sleep), and
    // whether the producer sleeps for room; each on its own cache line.
    struct alignas(64) Waiter {
        std::atomic<int64_t> value{-1};
    };
    Waiter m_dataWanted;
    Waiter m_roomWanted;
    std::atomic<int64_t> m_wakeUps{0};
    SpinWait m_producerSpin;
    SpinWait m_consumerSpin;
};

} // namespace swathkit
