#include "swathkit/CycleQueue.h"

#include "swathkit/SetupFaults.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace swathkit {
namespace {

constexpr int64_t kAlign = 64;
// Buffers from this size on get a mapping of their own.
constexpr int64_t kMappedFrom = 1 << 20;

AlignedBuffer makeBuffer(int64_t bytes)
{
    if (setupFails(SetupResource::Memory))
        return nullptr;
    // A fresh mapping reads as zeros without being written: clearing tens of
    // megabytes of rings at every open took a page fault per 4 KiB before
    // the first pass could start, most of it for slots the first passes
    // never reach.
    if (bytes >= kMappedFrom) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        return AlignedBuffer(p, FreeAligned{static_cast<std::size_t>(bytes)});
    }
    void* p = std::aligned_alloc(kAlign, static_cast<std::size_t>(bytes));
    if (p)
        std::memset(p, 0, static_cast<std::size_t>(bytes));
    return AlignedBuffer(p);
}

} // namespace

void FreeAligned::operator()(void* p) const
{
    if (mapped != 0)
        ::munmap(p, mapped);
    else
        std::free(p);
}

std::unique_ptr<SharedFlag> makeFlag()
{
    if (setupFails(SetupResource::Flag))
        return nullptr;
    return std::unique_ptr<SharedFlag>(new (std::nothrow) SharedFlag);
}

std::unique_ptr<plat::Event> makeEvent(plat::Event::Reset mode)
{
    if (setupFails(SetupResource::Event))
        return nullptr;
    return std::unique_ptr<plat::Event>(new (std::nothrow) plat::Event(mode));
}

CycleQueue::~CycleQueue()
{
    if (m_dataEvent && m_roomEvent)
        resetEvents();
}

bool CycleQueue::create()
{
    m_dataEvent = makeEvent(plat::Event::Reset::Manual);
    m_roomEvent = makeEvent(plat::Event::Reset::Auto);
    m_ended = makeFlag();
    return m_dataEvent && m_roomEvent && m_ended;
}

void CycleQueue::resetEvents()
{
    m_dataEvent->reset();
    m_roomEvent->reset();
}

void CycleQueue::wakeAll()
{
    m_dataEvent->set();
    m_roomEvent->set();
}

void CycleQueue::freeSlots()
{
    m_slots.reset();
    m_slotCount = 0;
    m_wakeUps.store(0);
    m_writeCursor = m_readCursor = nullptr;
}

CycleQueue::Setup CycleQueue::reset(int64_t bufferBytes, int64_t a, int64_t b, bool extra, bool keep)
{
    resetEvents();
    m_extra = extra;
    a = a < 1 ? 1 : a;
    b = b < 1 ? 1 : b;
    if (bufferBytes < 1)
        bufferBytes = 1;
    if (bufferBytes > INT64_MAX - kAlign || a > INT64_MAX / 2 || b > INT64_MAX / 2)
        return Setup::NoMemory;
    bufferBytes = (bufferBytes + kAlign - 1) / kAlign * kAlign;
    const int64_t count = a + b + (extra ? 1 : 0);
    m_ended->put(0);

    // Kept slots are only of use when they have the shape asked for; any
    // other shape would have the workers write past the old buffers.
    if (keep && m_slots && m_slotCount == count && bufferBytes == this->bufferBytes()) {
        for (int64_t i = 0; i < m_slotCount; ++i) {
            m_slots[i].busy->put(0);
            std::memset(m_slots[i].buffer.get(), 0, static_cast<std::size_t>(bufferBytes));
        }
    } else {
        freeSlots();
        if (static_cast<uint64_t>(count) > SIZE_MAX / sizeof(RingSlot) || setupFails(SetupResource::Memory))
            return Setup::NoMemory;
        std::unique_ptr<RingSlot[]> slots(new (std::nothrow) RingSlot[static_cast<std::size_t>(count)]);
        if (!slots)
            return Setup::NoMemory;
        for (int64_t i = 0; i < count; ++i) {
            RingSlot& slot = slots[i];
            slot.index = i;
            slot.size = bufferBytes;
            slot.next = &slots[(i + 1) % count];
            slot.busy = makeFlag();
            if (!slot.busy)
                return Setup::NoFlag;
            slot.buffer = makeBuffer(bufferBytes);
            if (!slot.buffer)
                return Setup::NoMemory;
        }
        m_slots = std::move(slots);
        m_slotCount = count;
    }
    m_readCursor = m_writeCursor = &m_slots[0];
    return Setup::Ok;
}

bool CycleQueue::waitForRoom()
{
    const auto hasRoom = [this] {
        const RingSlot* next = m_writeCursor->next;
        return !isBusy(*next) && !(m_extra && isBusy(*next->next));
    };
    if (hasRoom()) {
        m_producerSpin.over();
        return true;
    }
    // A full ring wakes a sleeping consumer whatever slot it sleeps for:
    // nothing more comes until it releases. An awake one may release
    // within the spin.
    wakeConsumer(kAnySlot);
    if (m_producerSpin.until(hasRoom))
        return true;
    m_roomWanted.value.store(1);
    wakeConsumer(kAnySlot);
    if (!hasRoom())
        m_roomEvent->waitFor(kWait);
    m_roomWanted.value.store(-1);
    return false;
}

void CycleQueue::publish()
{
    const int64_t published = m_writeCursor->index;
    m_writeCursor->busy->put(1);
    m_writeCursor = m_writeCursor->next;
    wakeConsumer(published);
}

void CycleQueue::wakeConsumer(int64_t slotIndex)
{
    int64_t wanted = m_dataWanted.value.load();
    if (wanted < 0 || (slotIndex != kAnySlot && wanted != slotIndex))
        return;
    // Taking the announcement back before the signal: the woken side counts
    // as awake from now on, and a later sleep of it is never taken back by
    // this wake-up.
    if (m_dataWanted.value.compare_exchange_strong(wanted, -1)) {
        m_dataEvent->set();
        m_wakeUps.fetch_add(1);
    }
}

void CycleQueue::wakeProducer()
{
    int64_t wanted = 1;
    if (m_roomWanted.value.compare_exchange_strong(wanted, -1)) {
        m_roomEvent->set();
        m_wakeUps.fetch_add(1);
    }
}

void* CycleQueue::takeWriteBuffer()
{
    void* buffer = m_writeCursor->buffer.get();
    if (m_clearWhenTaken && !m_extra)
        std::memset(buffer, 0, static_cast<std::size_t>(m_writeCursor->size));
    return buffer;
}

void CycleQueue::end()
{
    m_ended->put(1);
    m_dataEvent->set();
}

CycleQueue::Peek CycleQueue::peek(int64_t offset, void** buffer)
{
    RingSlot& slot = m_slots[(m_readCursor->index + offset) % m_slotCount];
    // The end first, then the slot: the producer publishes its last slot
    // before it ends the ring, so an end seen here means every slot published
    // before it is seen below. Read the other way round, a slot seen empty
    // just before its publish and the end seen just after it answered
    // Drained for a slot that is there, and the job lost its last line.
    const auto look = [&]() -> Peek {
        const bool endSeen = ended();
        runPeekSeam(slot.index);
        if (isBusy(slot)) {
            *buffer = slot.buffer.get();
            return Peek::Available;
        }
        return endSeen ? Peek::Drained : Peek::NotReady;
    };
    Peek seen = look();
    if (seen != Peek::NotReady) {
        m_consumerSpin.over();
        return seen;
    }
    // The producer may sleep for room that only this side's releases make;
    // awake (or woken), it may publish within the spin.
    wakeProducer();
    if (m_consumerSpin.until([&] { return (seen = look()) != Peek::NotReady; }))
        return seen;
    // Clear the data event, name the slot, then look once more: a publish
    // of that slot before the look is seen by it, one after it sets the
    // event, so the wait sleeps until that slot comes instead of spinning
    // or waking for every line before it.
    m_dataEvent->reset();
    m_dataWanted.value.store(slot.index);
    seen = look();
    if (seen == Peek::NotReady)
        m_dataEvent->waitFor(kWait);
    m_dataWanted.value.store(-1);
    return seen;
}

void CycleQueue::release(int64_t count)
{
    bool released = false;
    for (; count > 0; --count) {
        if (ended() && !isBusy(*m_readCursor))
            break;
        if (!m_extra && !m_clearWhenTaken)
            std::memset(m_readCursor->buffer.get(), 0, static_cast<std::size_t>(m_readCursor->size));
        m_readCursor->busy->put(0);
        m_readCursor = m_readCursor->next;
        released = true;
    }
    if (released)
        wakeProducer();
}

} // namespace swathkit
