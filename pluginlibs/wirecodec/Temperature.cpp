/*
 * Exchanges temperature, switch and water-cooling values with a board and keeps them in lists that
 * the lookups search. Target and switch edits collect in pending lists apart from the values read,
 * so a lookup shows them only after they were written and read back. Water cooling has a single
 * list that is read, edited and sent. The write messages carry the nozzle count, and for targets
 * the channel count, stored by an earlier read, so readTemperature belongs before any write. List
 * reads keep the whole entries that arrived, even when fewer than announced.
 */
#include "wirecodec/Temperature.h"

#include "wirecodec/CmdRequest.h"

#include <QtDebug>

namespace wirecodec {

namespace {

constexpr std::uint16_t kCmd = 100;

bool popItem(RawStream& in, TemperatureItem& item)
{
    // Whole items only: a partial one leaves the stream where it was.
    if (in.remaining() < int(sizeof(TemperatureItem)))
        return false;
    return in.pop(item.nozzle) && in.pop(item.channel) && in.pop(item.value);
}

#ifndef WIRECODEC_EARLIER_BUILD
template <class Pair>
bool popPair(RawStream& in, std::uint16_t& first, std::uint16_t& second)
{
    // Pair serves only to give the entry size; both words are known to be present before either is
    // taken.
    if (in.remaining() < int(sizeof(Pair)))
        return false;
    return in.pop(first) && in.pop(second);
}

// Reads "u16 result (not examined), u16 count, entries of 4 bytes" into
// `list`; false only when the request or the head fails.
template <class Pair, class Fill>
bool readPairs(unsigned board, std::uint16_t key, std::vector<Pair>& list, Fill fill, int* countOut)
{
    detail::Reply reply;
    if (!detail::request(kCmd, key, int(board), reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint16_t count = 0;
    if (in.remaining() < 4 || !in.pop(result) || !in.pop(count))
        return false;
    // The caller receives the announced count, which can be higher than the number of entries
    // stored.
    if (countOut != nullptr)
        *countOut = count;
    // Emptied only once the head was read, so a failed request keeps the earlier entries.
    list.clear();
    for (int i = 0; i < count; ++i) {
        std::uint16_t a = 0;
        std::uint16_t b = 0;
        // A short reply ends the loop without failing: a count of 3 with 10 bytes left stores two
        // entries and ignores the last 2 bytes.
        if (!popPair<Pair>(in, a, b))
            break;
        list.push_back(fill(a, b));
    }
    return true;
}
#endif

// Compares as int and refuses negative numbers. Narrowing the wanted number to 16 bits instead
// would let -1 match 65535.
bool matches(int wanted, std::uint16_t have)
{
    return wanted >= 0 && wanted == int(have);
}

} // namespace

// ---- reads ------------------------------------------------------------------

bool Temperature::readItemList(unsigned board, std::uint16_t key, std::vector<TemperatureItem>& into, bool storeCounts)
{
    detail::Reply reply;
    if (!detail::request(kCmd, key, int(board), reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint16_t nozzles = 0;
    std::uint16_t channels = 0;
    std::uint16_t count = 0;
    // The head is four words, 8 bytes, checked together before the counts or the list are touched.
    if (in.remaining() < 8 || !in.pop(result) || !in.pop(nozzles) || !in.pop(channels) || !in.pop(count))
        return false;
    // The stored counts go into the head of later writes. A read that does not store them only
    // logs its nozzle count, leaving the figures from readTemperature in force.
    if (storeCounts) {
        m_nozzleCount = nozzles;
        m_channelCount = channels;
        qDebug() << "nozzle count" << m_nozzleCount;
    } else {
        qDebug() << "readDestTemperature nozzle count" << nozzles;
    }
    into.clear();
    for (int i = 0; i < count; ++i) {
        TemperatureItem item;
        // Each item takes 6 bytes, so a count of 4 with 20 bytes left yields three items and still
        // returns true.
        if (!popItem(in, item))
            break;
        into.push_back(item);
    }
    return true;
}

bool Temperature::readTemperature(unsigned board)
{
    // Passing true makes this the read that sets the counts for nozzleCount, channelCount and the
    // write messages.
    return readItemList(board, 1, m_current, true);
}

bool Temperature::readDestTemperature(unsigned board)
{
#ifdef WIRECODEC_EARLIER_BUILD
    // The older class takes the board's counts from the targets' head too.
    return readItemList(board, 3, m_targets, true);
#else
    return readItemList(board, 3, m_targets, false);
#endif
}

#ifndef WIRECODEC_EARLIER_BUILD
bool Temperature::readTemperSwitchValue(unsigned board)
{
    // The lambda gives the two words their meaning for this list: nozzle first, then value. The
    // announced count is not needed, hence the null pointer.
    return readPairs(board, 5, m_switch,
                     [](std::uint16_t a, std::uint16_t b) {
                         TempeSwitchItem s;
                         s.nozzle = a;
                         s.value = b;
                         return s;
                     },
                     nullptr);
}

// Replaces the same list that setWaterCoolValue edits, so edits not yet written are lost when this
// read succeeds.
bool Temperature::readWaterCoolValue(unsigned board)
{
    int count = 0;
    const bool ok = readPairs(board, 8, m_waterCool,
                              [](std::uint16_t a, std::uint16_t b) {
                                  WaterCoolItem w;
                                  w.index = a;
                                  w.value = b;
                                  return w;
                              },
                              &count);
    if (ok)
        qDebug() << "readWaterCoolValue nozzle count" << count;
    return ok;
}

bool Temperature::readTemperatureEanble(unsigned board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 6, int(board), reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t flag = 0;
    // A reply without the word keeps the earlier flag, which starts at 1. False can mean a failed
    // request as well as a flag other than 1; GetTemperatureEanble returns the stored state alone.
    if (in.pop(flag))
        m_enable = flag;
    qDebug() << "readTemperatureEanble" << m_enable;
    return m_enable == 1;
}

bool Temperature::readWaterCoolCount(unsigned board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 9, int(board), reply))
        return false;
    RawStream in = reply.stream();
    std::int16_t count = 0;
    // A reply too short for the word leaves the old count in place, and the call still returns
    // true.
    if (in.pop(count))
        m_waterCoolCount = count;
    return true;
}
#endif

// ---- writes -----------------------------------------------------------------

bool Temperature::writeTargets(unsigned board)
{
    // The head is four words: board, nozzle count, channel count and number of targets. Two
    // targets make 8 + 12 = 20 bytes.
    WriteBuffer payload;
    payload.writeU16(std::uint16_t(board));
    payload.writeU16(std::uint16_t(m_nozzleCount));
    payload.writeU16(std::uint16_t(m_channelCount));
    payload.writeU16(std::uint16_t(m_pendingTargets.size()));
    for (const TemperatureItem& t : m_pendingTargets) {
        payload.writeU16(t.nozzle);
        payload.writeU16(t.channel);
        // The cast keeps the bit pattern, so where values are signed a target of -5 is sent as
        // 65531.
        payload.writeU16(std::uint16_t(t.value));
    }
    return detail::requestAccepted(kCmd, 2, payload, int(board));
}

// The pending targets stay in the list, so the next write sends them again together with any added
// since.
bool Temperature::writeTemperature(unsigned board)
{
    return writeTargets(board);
}

bool Temperature::writeTemperatureNew(unsigned board)
{
    const bool ok = writeTargets(board);
    // Emptied whether or not the board accepted them, so after a failure the targets must be set
    // again before a retry.
    m_pendingTargets.clear();
    return ok;
}

#ifndef WIRECODEC_EARLIER_BUILD
// Sends the pending switch values as 4-byte pairs and keeps them, so a later call repeats them.
bool Temperature::writeTemperatureSwitchValue(unsigned board)
{
    WriteBuffer payload;
    payload.writeU16(std::uint16_t(board));
    payload.writeU16(std::uint16_t(m_nozzleCount));
    for (const TempeSwitchItem& s : m_pendingSwitch) {
        payload.writeU16(s.nozzle);
        payload.writeU16(s.value);
    }
    return detail::requestAccepted(kCmd, 4, payload, int(board));
}

// Sends the whole water-cooling list, both the entries read from the board and those changed
// locally.
bool Temperature::writeWaterCoolValue(unsigned board)
{
    WriteBuffer payload;
    payload.writeU16(std::uint16_t(board));
    payload.writeU16(std::uint16_t(m_nozzleCount));
    for (const WaterCoolItem& w : m_waterCool) {
        payload.writeU16(w.index);
        payload.writeU16(w.value);
    }
    return detail::requestAccepted(kCmd, 7, payload, int(board));
}
#endif

// ---- local edits and lookups ------------------------------------------------

bool Temperature::setDestValue(int nozzle, int channel, TemperatureArg value)
{
    // One entry is kept per nozzle and channel: setting nozzle 0, channel 1 to 40 and then to 45
    // leaves a single entry with 45. Nothing is sent until one of the target writes runs.
    for (TemperatureItem& t : m_pendingTargets)
        if (matches(nozzle, t.nozzle) && matches(channel, t.channel)) {
            t.value = TemperatureValue(value);
            return true;
        }
    TemperatureItem t;
    t.nozzle = std::uint16_t(nozzle);
    t.channel = std::uint16_t(channel);
    t.value = TemperatureValue(value);
    m_pendingTargets.push_back(t);
    return true;
}

#ifndef WIRECODEC_EARLIER_BUILD
// Replaces the pending value of a nozzle or appends a new one; only the low 16 bits are kept, so
// 65537 is stored as 1.
bool Temperature::setSwitchValue(int nozzle, unsigned value)
{
    for (TempeSwitchItem& s : m_pendingSwitch)
        if (matches(nozzle, s.nozzle)) {
            s.value = std::uint16_t(value);
            return true;
        }
    TempeSwitchItem s;
    s.nozzle = std::uint16_t(nozzle);
    s.value = std::uint16_t(value);
    m_pendingSwitch.push_back(s);
    return true;
}

// Edits the list that was read, so indexOfWaterCoolValue returns the new value at once, before the
// board has received it.
bool Temperature::setWaterCoolValue(int index, unsigned value)
{
    for (WaterCoolItem& w : m_waterCool)
        if (matches(index, w.index)) {
            w.value = std::uint16_t(value);
            return true;
        }
    WaterCoolItem w;
    w.index = std::uint16_t(index);
    w.value = std::uint16_t(value);
    m_waterCool.push_back(w);
    return true;
}
#endif

bool Temperature::setValue(int, int, unsigned)
{
    return true;
}

// Searches the temperatures of the last readTemperature. When nothing matches, value is left as
// the caller set it, so the result must be checked first.
bool Temperature::indexOf(int nozzle, int channel, TemperatureArg& value) const
{
    for (const TemperatureItem& t : m_current)
        if (matches(nozzle, t.nozzle) && matches(channel, t.channel)) {
            value = t.value;
            return true;
        }
    return false;
}

// Searches the targets read from the board, not the pending ones. A value given to setDestValue
// appears here only after a write the board accepted and another readDestTemperature.
bool Temperature::indexOfDest(int nozzle, int channel, TemperatureArg& value) const
{
    for (const TemperatureItem& t : m_targets)
        if (matches(nozzle, t.nozzle) && matches(channel, t.channel)) {
            value = t.value;
            return true;
        }
    return false;
}

#ifndef WIRECODEC_EARLIER_BUILD
// Looks at the switch values last read; those waiting in the pending list are not searched.
bool Temperature::indexOfSwitchVal(int nozzle, unsigned& value) const
{
    for (const TempeSwitchItem& s : m_switch)
        if (matches(nozzle, s.nozzle)) {
            value = s.value;
            return true;
        }
    return false;
}

// Finds values read from the board and local edits alike, since both live in one list.
bool Temperature::indexOfWaterCoolValue(int index, unsigned& value)
{
    for (const WaterCoolItem& w : m_waterCool)
        if (matches(index, w.index)) {
            value = w.value;
            return true;
        }
    return false;
}
#endif

} // namespace wirecodec
