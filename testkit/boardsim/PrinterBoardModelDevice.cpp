// The printer board model: parameter commands, machine information and
// state, motion, maintenance and the smaller commands.

#include "boardsim/PrinterBoardModel.h"
#include "boardsim/PrinterBoardWire.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace testkit {

using namespace simframes;
using namespace boardwire;

namespace {

// The position of the one set bit; -1 when none or several are set.
int bitPosition(std::uint16_t v)
{
    // Clearing the lowest set bit with v & (v - 1) leaves 0 only when one bit was set, so 0x0006
    // gives -1. The test also makes sure that the loop below ends: 0x0008 shifts down to 1 after
    // three steps and gives 3.
    if (v == 0 || (v & (v - 1)) != 0)
        return -1;
    int n = 0;
    while ((v >> n) != 1)
        ++n;
    return n;
}

} // namespace

// ---- parameter commands -----------------------------------------------------

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onParamTables(const Frame& f)
{
    // The body starts at the item head, not after it, because a layout's first column is the item
    // key itself.
    const std::vector<std::uint8_t> body(f.bytes.begin() + kHeaderSize, f.bytes.end());
    for (const SimCommandLayout& layout : m_tables.layouts()) {
        // Requests open with their item key as a constant; replies are named
        // by what they answer.
        if (layout.index != f.header.index || layout.itemCount != f.header.itemCount || layout.columns.empty()
            || layout.columns[0].type != 1 || layout.uid.size() < 5
            || layout.uid.compare(layout.uid.size() - 5, 5, ".Recv") == 0)
            continue;
        SimParamValues written;
        // A layout whose columns do not fit the body is passed over and the next one is tried. The
        // values go into a local map first, so a failed reading leaves m_params as it was.
        if (!readColumns(layout, body, written))
            continue;
        // The values stay in m_params under their uid beyond this command, and the answer below is
        // filled from the same map. A reply column with the uid of a written column therefore
        // carries the value just written.
        for (auto& [uid, value] : written)
            m_params[uid] = value;
        const SimCommandLayout* answer = m_tables.replyFor(layout);
        if (answer == nullptr)
            return resultOnly(f, f.items[0].key);
        // The payload includes its own item head. A shorter one is filled up with zeros to the
        // size of a head, since the code below reads and writes its first four bytes.
        std::vector<std::uint8_t> payload = writeColumns(*answer, m_params);
        if (payload.size() < kItemHeadSize)
            payload.resize(kItemHeadSize, 0);
        // A reply layout may leave the item head to the board.
        if (std::all_of(payload.begin(), payload.begin() + kItemHeadSize, [](std::uint8_t b) { return b == 0; })) {
            plat::storeLe16(payload.data(), f.items[0].key);
            plat::storeLe16(payload.data() + 2, std::uint16_t(payload.size() & kItemLengthMask));
        }
        // The top two bits of the head's last byte carry the status and the lower six belong to
        // the item length. Masking with 0x3F keeps the length and replaces whatever status the
        // layout wrote.
        payload[3] = std::uint8_t((payload[3] & 0x3F) | (kStatusAnswer << 6));
        Writer w = replyWriter(f);
        w.raw(payload, answer->itemCount);
        return finishReply(w, payload.size() >= kItemHeadSize + 2);
    }
    // No layout fitted. Unlike the other handlers here, this one reports no violation for it.
    return std::nullopt;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onUvLamp(const Frame& f, bool write)
{
    const Item& item = f.items[0];
    if (!write) {
        Writer w = replyWriter(f);
        w.beginItem(item.key, kStatusAnswer);
        w.u16(0);
        w.u16(kUvBlockKey);
        w.u16(kUvBlockValue);
        w.u16(kUvBlockSize);
        for (std::uint16_t v : m_uv.values)
            w.u16(v);
        return finishReply(w, true);
    }
    // The payload opens with two words that are not checked here, then the block size at 4 and the
    // type at 6. The size counts from the type word on, so a valid item is 10 bytes longer than
    // its block: 4 for the item head and 6 for the words before the type.
    const std::vector<std::uint8_t>& p = item.payload;
    const std::uint16_t size = le16(p, 4);
    const std::uint16_t type = le16(p, 6);
    bool ok = false;
    // Types 1 to 7 carry nothing after the type word, hence block size 2 and item length 12. They
    // change no value and show only in lastWriteType.
    if (type >= 1 && type <= 7) {
        ok = size == 2 && item.length == 12;
    } else if (type == 8) {
        // Type 8 sets one value, numbered from 1: type, number and value make 6 bytes, so the item
        // is 16 long. Number 3 with value 50 sets values[2] to 50.
        const std::uint16_t which = le16(p, 8);
        ok = size == 6 && item.length == 16 && which >= 1 && which <= 5;
        if (ok)
            m_uv.values[which - 1] = le16(p, 10);
    } else if (type == 9) {
        // Type 9 sets all five values at once: the type word and five value words make 12 bytes,
        // so the item is 22 long.
        ok = size == 12 && item.length == 22;
        if (ok)
            for (std::size_t i = 0; i < 5; ++i)
                m_uv.values[i] = le16(p, 8 + 2 * i);
    }
    if (!ok) {
        violation("UV lamp write of type " + std::to_string(type) + ", block size " + std::to_string(size)
                  + ", item length " + std::to_string(item.length));
        return std::nullopt;
    }
    // Only an accepted write gets here, so a refused one leaves the last type as well as the
    // values unchanged.
    m_uv.lastWriteType = type;
    return resultOnly(f, item.key);
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onParamRw(const Frame& f)
{
    // The frame's total length stays at 20 and its one item head is fixed;
    // the payload runs to the end of what arrived.
    if (f.bytes.size() < kHeaderSize + kItemHeadSize || le16(f.bytes, 20) != 0x0101 || le16(f.bytes, 22) != 0x1616) {
        violation("parameter read/write frame without its fixed item head");
        return std::nullopt;
    }
    // The payload is cut from the raw bytes because the item length in the fixed head does not
    // describe it. Without an m_paramRw handler the board echoes it.
    const std::vector<std::uint8_t> payload(f.bytes.begin() + kHeaderSize + kItemHeadSize, f.bytes.end());
    std::vector<std::uint8_t> data = m_paramRw ? m_paramRw(payload) : payload;
    // A handler may return more than a frame holds; the data is cut to the room left after the
    // header and the item head.
    data.resize(std::min(data.size(), kMaxFrame - kHeaderSize - kItemHeadSize));
    Writer w = replyWriter(f);
    w.beginItem(0x0101, kStatusAnswer);
    w.bytes(data);
    return finishReply(w, false);
}

// ---- machine information and state ------------------------------------------

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onMachineInfo(const Frame& f)
{
    const Item& item = f.items[0];
    Writer w = replyWriter(f);
    if (item.key == 1 && item.length == 8) {
        w.beginItem(1, kStatusAnswer);
        w.bytes(m_info.firstAddress.data(), m_info.firstAddress.size());
        w.u16(m_info.groupBoardAmount);
        w.u16(m_info.boardOrder);
        w.u32(m_info.ip);
        // The address goes out lowest byte first: for 0x010203040506 the first byte sent is 0x06.
        for (int i = 0; i < 6; ++i)
            w.u8(std::uint8_t(m_info.mac >> (8 * i)));
        w.u16(m_info.boardId);
        // The offsets noted here count from the start of the item. The single filler byte puts the
        // head type at 26 + 2 = 28, and the two zeros after it put the machine type at 28 + 3 =
        // 31, so the fillers must stay.
        w.u8(m_info.headCount); // 26
        w.u8(0);
        w.u8(m_info.headType);  // 28
        w.zeros(2);
        w.u8(m_info.machineType); // 31
        w.u8(m_info.reservedExpansion);
        return finishReply(w, false);
    }
    if ((item.key == 3 || item.key == 4) && item.length == 4) {
        w.beginItem(item.key, kStatusAnswer);
        w.bytes(m_infoBlocks[item.key]);
        return finishReply(w, false);
    }
    violation("machine information request: " + describe(f));
    return std::nullopt;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onState(const Frame& f)
{
    // Both queries carry one payload byte after the 4-byte item head, hence length 5. Its value is
    // not looked at.
    const Item& item = f.items[0];
    if (item.length != 5 || (item.key != 1 && item.key != 11)) {
        violation("state query: " + describe(f));
        return std::nullopt;
    }
    Writer w = replyWriter(f);
    w.beginItem(item.key, kStatusAnswer);
    if (item.key == 1) {
        // An override replaces the job state in this reply only; m_job and everything that depends
        // on it stay as they are.
        w.u16(m_statusOverride ? *m_statusOverride : std::uint16_t(m_job));
        w.u16(m_stateWord);
        for (std::uint32_t v : m_stateValues)
            w.u32(v);
    } else {
        // No flatbed is ready for a new print while one runs.
        const bool busy = m_job == SimJobState::Created || m_job == SimJobState::Printing
            || m_job == SimJobState::Paused || m_job == SimJobState::Resumed;
        w.u8(busy ? 0 : m_flatbedReady);
        w.u8(m_flatbedPosition);
    }
    return finishReply(w, false);
}

// ---- motion -----------------------------------------------------------------

void PrinterBoardModel::updateAxes(Clock::time_point now)
{
    // Axes move only on paper: their place is worked out from the time passed whenever someone
    // needs it. Code that reads m_pos must therefore call this first, or it sees the place of the
    // last update.
    for (Axis& a : m_axes) {
        if (!a.moving)
            continue;
        // The distance is counted from the start of the move, not from the last update, so
        // frequent calls do not add up rounding errors.
        const double seconds = std::chrono::duration<double>(now - a.since).count();
        double position = a.origin + a.direction * a.rate * seconds;
        double end = a.direction > 0 ? double(m_limit) : 0.0;
        if (a.toTarget)
            end = double(a.target);
        // The move ends at its target, or without one at 0 or m_limit. From origin 1000 at rate
        // 500 downwards, three seconds give -500, which is past 0, so the axis stops at 0.
        if ((a.direction > 0 && position >= end) || (a.direction < 0 && position <= end)) {
            position = end;
            a.moving = false;
        }
        *a.position = std::uint32_t(std::llround(std::clamp(position, 0.0, double(m_limit))));
    }
}

void PrinterBoardModel::startMove(AxisId id, int direction, std::uint16_t speed)
{
    const auto now = Clock::now();
    // Bringing the axes up to date first makes the new move start where a move still running has
    // got to. Without it, the origin would be the place of the last update.
    updateAxes(now);
    Axis& a = m_axes[id];
    a.moving = true;
    a.toTarget = false;
    a.direction = direction;
    // A speed of 0 counts as 1, so a started axis is not held still by its speed word.
    a.rate = m_rate * std::max<std::uint16_t>(speed, 1);
    a.origin = *a.position;
    a.since = now;
}

void PrinterBoardModel::startMoveTo(AxisId id, std::uint32_t target, std::uint16_t speed)
{
    const auto now = Clock::now();
    updateAxes(now);
    Axis& a = m_axes[id];
    // The target is limited before it is compared, so a target beyond m_limit is no move at all
    // when the axis already stands at the limit.
    target = std::min(target, m_limit);
    if (target == *a.position) {
        a.moving = false;
        return;
    }
    startMove(id, target > *a.position ? 1 : -1, speed);
    // startMove clears toTarget, so the target has to be set after it. In the other order the axis
    // would run on to the limit.
    a.toTarget = true;
    a.target = target;
}

void PrinterBoardModel::stopAxis(AxisId id)
{
    // The way covered up to now must be booked before the flag falls, because updateAxes skips
    // axes that do not move.
    updateAxes(Clock::now());
    m_axes[id].moving = false;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onMotion(const Frame& f)
{
    const Item& item = f.items[0];
    const std::uint16_t index = f.header.index;
    const std::uint16_t key = item.key;
    if (index == 20) {
        if (item.length != 8) {
            violation("position store: " + describe(f));
            return std::nullopt;
        }
        // Keys 1, 3 and 5 store where an axis is now, which may be in the middle of a move. Keys
        // 2, 4 and 6 store the value sent instead, and key 14 takes the header's flag and ignores
        // the value.
        updateAxes(Clock::now());
        const std::uint32_t value = le32(item.payload, 0);
        switch (key) {
        case 1: m_pos.printStartX = m_pos.x; break;
        case 2: m_pos.printStartX = value; break;
        case 3: m_pos.startY = m_pos.y; break;
        case 4: m_pos.startY = value; break;
        case 5: m_pos.inkStationX = m_pos.x; break;
        case 6: m_pos.inkStationX = value; break;
        case 14: m_pos.carrierStartFlag = f.header.flag; break;
        default: violation("position store with key " + std::to_string(key)); return std::nullopt;
        }
        return resultOnly(f, key);
    }
    if (item.length != 10) {
        violation("motion: " + describe(f));
        return std::nullopt;
    }
    const std::uint16_t speed = le16(item.payload, 0);
    const std::uint32_t position = le32(item.payload, 2);
    AxisId axis = AxisX;
    switch (index) {
    case 18: axis = AxisX; break;
    case 19: axis = f.header.flag == 1 ? AxisY2 : AxisY; break; // the flatbed selector
    case 22: axis = AxisCap; break;
    default: axis = AxisZ; break;
    }
    // Carriage: 1 left (towards 0), 2 right; the other axes: 1 up, 2 down.
    const int first = index == 18 ? -1 : 1;
    // Index 22 has no key 5, so that key is refused for it before the switch.
    const std::uint16_t lastKey = index == 22 ? 4 : 5;
    if (key < 1 || key > lastKey) {
        violation("motion index " + std::to_string(index) + " with key " + std::to_string(key));
        return std::nullopt;
    }
    switch (key) {
    case 1: startMove(axis, first, speed); break;
    case 2: startMove(axis, -first, speed); break;
    case 3: stopAxis(axis); break;
    case 4: startMoveTo(axis, position, speed); break;
    case 5:
        // Key 5 means two things: for index 31 it stores the current height as the print height
        // and moves nothing, for the others it drives the axis to 0. Only index 18 uses the speed
        // sent; the rest go at a fixed 1000.
        if (index == 31) {
            updateAxes(Clock::now());
            m_pos.zPrintHeight = m_pos.z;
        } else {
            startMoveTo(axis, 0, index == 18 ? speed : 1000); // home, flatbed reset
        }
        break;
    default: break;
    }
    return resultOnly(f, key);
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onPositions(const Frame& f)
{
    if (f.items.size() != 3 || f.items[0].key != 1 || f.items[1].key != 2 || f.items[2].key != 3
        || f.items[0].length != 8 || f.items[1].length != 8 || f.items[2].length != 8) {
        violation("position query: " + describe(f));
        return std::nullopt;
    }
    // All nine positions are read after one update, so they belong to the same moment. They go out
    // in a single item although the query has three.
    updateAxes(Clock::now());
    Writer w = replyWriter(f);
    w.beginItem(1, kStatusAnswer);
    for (std::uint32_t v : {m_pos.printStartX, m_pos.startY, m_pos.x, m_pos.y, m_pos.minPrintX, m_pos.maxPrintX,
                            m_pos.zPrintHeight, m_pos.z, m_pos.y2})
        w.u32(v);
    return finishReply(w, false);
}

// ---- maintenance and the rest -----------------------------------------------

void PrinterBoardModel::updateMaintenance(Clock::time_point now)
{
    // A duration of 0 means that a running action does not end by itself; it stays until key 4
    // sets it idle.
    if (m_maintenanceMs == 0)
        return;
    for (auto& [index, state] : m_maintenance)
        if (state.first == SimMaintenanceState::Running && now - state.second >= std::chrono::milliseconds(m_maintenanceMs))
            state.first = SimMaintenanceState::Idle;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onMaintenance(const Frame& f)
{
    const std::uint16_t index = f.header.index;
    const Item& item = f.items[0];
    // Item length of each (index, key) the board takes.
    static const std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> lengths = {
        {{23, 1}, 22}, {{23, 2}, 4}, {{23, 3}, 4}, {{23, 4}, 4}, {{23, 10}, 4}, {{24, 1}, 28}, {{24, 2}, 4},
        {{24, 3}, 28}, {{24, 4}, 4}, {{24, 10}, 4}, {{25, 1}, 22}, {{25, 10}, 4}, {{26, 1}, 20}, {{26, 10}, 4},
        {{27, 1}, 4},  {{27, 10}, 4}};
    const auto it = lengths.find({index, item.key});
    // An unknown pair and a known one with the wrong item length are refused alike, so a new
    // action needs its entry in the table above as well as a case below.
    if (it == lengths.end() || it->second != item.length) {
        violation("maintenance: " + describe(f));
        return std::nullopt;
    }
    const auto now = Clock::now();
    // Actions whose time is up must turn idle before the key is handled. Otherwise a pause could
    // catch an action already over, and the query would still answer 6 instead of 3.
    updateMaintenance(now);
    auto& state = m_maintenance[index];
    switch (item.key) {
    case 1: state = {SimMaintenanceState::Running, now}; break;
    case 2:
        if (state.first == SimMaintenanceState::Running)
            state.first = SimMaintenanceState::Paused;
        break;
    // Resuming starts the time afresh: with 1000 ms set, an action paused after 600 ms runs
    // another 1000 ms. On an action that is not paused it changes nothing and is still answered.
    case 3:
        if (state.first == SimMaintenanceState::Paused)
            state = {SimMaintenanceState::Running, now};
        break;
    case 4: state.first = SimMaintenanceState::Idle; break;
    case 10: {
        // The query answers with the action's state as its board result.
        const std::uint16_t result = state.first == SimMaintenanceState::Idle      ? 3
                                     : state.first == SimMaintenanceState::Running ? 6
                                                                                   : 7;
        return resultOnly(f, item.key, result);
    }
    default: break;
    }
    return resultOnly(f, item.key);
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onDataBlock(const Frame& f)
{
    const Item& item = f.items[0];
    Writer w = replyWriter(f);
    if (item.key == 10 && item.length == 4) {
        w.beginItem(10, kStatusAnswer);
        w.u16(m_dataWord);
        w.bytes(m_dataBlock);
        return finishReply(w, false);
    }
    // The write changes only the word and is answered with it; m_dataBlock stays as it is and goes
    // out with key 10.
    if (item.key == 11 && item.length == 6) {
        m_dataWord = le16(item.payload, 0);
        w.beginItem(11, kStatusAnswer);
        w.u16(m_dataWord);
        return finishReply(w, false);
    }
    violation("data block: " + describe(f));
    return std::nullopt;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onHeadType(const Frame& f)
{
    const Item& item = f.items[0];
    if (item.key == 3 && item.length == 4) {
        Writer w = replyWriter(f);
        w.beginItem(3, kStatusAnswer);
        w.u16(0);
        w.u16(std::uint16_t(m_headType.size()));
        w.bytes(m_headType);
        return finishReply(w, true);
    }
    // The word in front counts the bytes that follow; with it and the item head the item is 6
    // longer. Eight bytes thus need an item length of 14.
    if (item.key == 4 && item.payload.size() >= 2 && le16(item.payload, 0) + 6u == item.length) {
        m_headType.assign(item.payload.begin() + 2, item.payload.end());
        return resultOnly(f, 4);
    }
    violation("head type: " + describe(f));
    return std::nullopt;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onInkGroups(const Frame& f)
{
    const Item& item = f.items[0];
    const std::vector<std::uint8_t>& p = item.payload;
    // The payload is a length word, four magic bytes and 24 bytes for each group; the length
    // counts all but itself. Two groups make 54 bytes and a length of 52. The size test comes
    // first because the comparisons after it read those six bytes.
    const bool shaped = item.key == 6 && p.size() >= 6 && (p.size() - 6) % 24 == 0
        && std::equal(kInkMagic, kInkMagic + 4, p.begin() + 2) && le16(p, 0) == 4 + (p.size() - 6);
    if (!shaped) {
        violation("ink groups: " + describe(f));
        return std::nullopt;
    }
    // The groups are collected aside and replace m_inkGroups only at the end, so one malformed
    // entry leaves the old set whole. A block without entries is valid and empties the set.
    std::vector<std::pair<unsigned, std::array<std::uint8_t, 4>>> groups;
    for (std::size_t e = 6; e < p.size(); e += 24) {
        const int group = bitPosition(le16(p, e));
        std::array<std::uint8_t, 4> colours{};
        bool ok = group >= 0;
        for (std::size_t slot = 0; slot < 4 && ok; ++slot) {
            // Each slot is three words: group, slot and colour, each as a single bit. For group 2
            // every slot repeats 0x0004, the slot words run 1, 2, 4, 8, and a colour word of
            // 0x0020 is colour 5.
            const std::size_t t = e + 6 * slot;
            ok = le16(p, t) == le16(p, e) && le16(p, t + 2) == (1u << slot);
            const int colour = bitPosition(le16(p, t + 4));
            // A colour code of 16 and above travels as 0.
            colours[slot] = colour < 0 ? 0xFF : std::uint8_t(colour);
        }
        if (!ok) {
            violation("ink groups: a malformed group entry at item offset " + std::to_string(e + 4));
            return std::nullopt;
        }
        groups.push_back({unsigned(group), colours});
    }
    m_inkGroups = std::move(groups);
    return resultOnly(f, 6);
}

} // namespace testkit
