#include "boardsim/PrinterBoardModel.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cmath>

namespace testkit {

using namespace simframes;

namespace {

constexpr std::uint16_t kUvBlockKey = 1;
constexpr std::uint16_t kUvBlockValue = 200;
constexpr std::uint16_t kUvBlockSize = 10;
constexpr std::uint8_t kInkMagic[4] = {0xFE, 0xEF, 0x62, 0x00};
constexpr std::size_t kFragmentHead = 8;

std::uint16_t le16(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return at + 2 <= v.size() ? plat::loadLe16(v.data() + at) : 0;
}

std::uint32_t le32(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return at + 4 <= v.size() ? plat::loadLe32(v.data() + at) : 0;
}

std::uint64_t le64(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return at + 8 <= v.size() ? plat::loadLe(v.data() + at, 8) : 0;
}

// Item payload offset of a field given by its item offset (head included).
constexpr std::size_t at(std::size_t itemOffset)
{
    return itemOffset - kItemHeadSize;
}

std::string describe(const Frame& f)
{
    return "index " + std::to_string(f.header.index) + " with " + std::to_string(f.items.size()) + " items"
        + (f.items.empty() ? std::string()
                           : ", first key " + std::to_string(f.items[0].key) + " length "
                   + std::to_string(f.items[0].length));
}

// The position of the one set bit; -1 when none or several are set.
int bitPosition(std::uint16_t v)
{
    if (v == 0 || (v & (v - 1)) != 0)
        return -1;
    int n = 0;
    while ((v >> n) != 1)
        ++n;
    return n;
}

SimJobRecord typedRecord(std::uint16_t key, std::uint8_t valueWidth, const std::vector<std::uint8_t>& columns,
                         const std::vector<std::vector<std::uint8_t>>& rows)
{
    SimJobRecord r;
    r.key = key;
    r.data.push_back(valueWidth);
    r.data.push_back(std::uint8_t(columns.size()));
    r.data.insert(r.data.end(), columns.begin(), columns.end());
    for (const auto& row : rows)
        r.data.insert(r.data.end(), row.begin(), row.end());
    return r;
}

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 13 + seed);
    return v;
}

} // namespace

PrinterBoardModel::PrinterBoardModel()
{
    m_axes[AxisX].position = &m_pos.x;
    m_axes[AxisY].position = &m_pos.y;
    m_axes[AxisY2].position = &m_pos.y2;
    m_axes[AxisZ].position = &m_pos.z;
    m_axes[AxisCap].position = &m_pos.cap;

    const std::string version = "VANTREL-SIM 1.0";
    m_infoBlocks[3].assign(version.begin(), version.end());
    m_infoBlocks[4] = {1, 0, 2, 0, 3, 0, 4, 0};

    // A job block with raw and typed records, one of them long enough to be
    // split over several replies.
    m_jobRecords.push_back({1, pattern(16, 1)});
    m_jobRecords.push_back({6, pattern(3000, 6)});
    m_jobRecords.push_back(typedRecord(1001, 9, {1}, {{0, 2, 0, 2, 1, 0, 0x10, 0, 0x20, 0}}));
    m_jobRecords.push_back(typedRecord(1002, 2, {1}, {{0, 2, 0}}));
    m_jobRecords.push_back(typedRecord(1008, 4, {1}, {{0, 0x39, 0x30, 0, 0}}));
    m_jobRecords.push_back(typedRecord(1010, 4, {1}, {{0, 100, 0, 0, 0}, {1, 101, 0, 0, 0}}));
}

// ---- BoardModel entry points ------------------------------------------------

std::vector<std::uint8_t> PrinterBoardModel::onCommand(const SimMessage& command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return answerLocked(command.bytes);
}

std::optional<ethwire::SwathAckStatus> PrinterBoardModel::onSwathCommand(const SimMessage& command)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return takeSwath(command.bytes, command.sequence);
}

std::uint64_t PrinterBoardModel::expectedDataLength(const SimMessage& message)
{
    if (!message.swath)
        return 0;
    Frame f;
    if (parseFrame(message.bytes.data(), message.bytes.size(), f) != FrameError::None || f.items.empty()
        || f.header.index != 12 || f.items[0].length != 89)
        return 0;
    return le64(f.items[0].payload, at(28));
}

std::vector<std::uint8_t> PrinterBoardModel::onSwathDataComplete(const SimMessage& command,
                                                                 const std::vector<std::uint8_t>& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::uint8_t> frame = command.bytes;
    Frame f;
    if (parseFrame(frame.data(), frame.size(), f) == FrameError::None)
        frame = f.bytes;
    return swathReply(frame, data);
}

std::uint32_t PrinterBoardModel::replyDelayMs(const SimMessage& command)
{
    if (command.bytes.size() < kHeaderSize)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    return faultsFor(plat::loadLe16(command.bytes.data() + kIndexOffset)).delayMs;
}

std::vector<std::uint8_t> PrinterBoardModel::handleFrame(const std::vector<std::uint8_t>& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return answerLocked(frame);
}

std::optional<ethwire::SwathAckStatus> PrinterBoardModel::handleSwath(const std::vector<std::uint8_t>& frame,
                                                                      const std::vector<std::uint8_t>& data,
                                                                      std::vector<std::uint8_t>* reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::optional<ethwire::SwathAckStatus> status = takeSwath(frame, 0);
    std::vector<std::uint8_t> answer;
    if (status == ethwire::SwathAckStatus::Accepted) {
        Frame f;
        parseFrame(frame.data(), frame.size(), f);
        const std::uint64_t expected = f.items.empty() ? 0 : le64(f.items[0].payload, at(28));
        std::vector<std::uint8_t> cut = data;
        cut.resize(std::min<std::uint64_t>(cut.size(), expected));
        answer = swathReply(f.bytes, cut);
    }
    if (reply != nullptr)
        *reply = answer;
    return status;
}

// ---- the frame, its reply and the knobs -------------------------------------

void PrinterBoardModel::violation(const std::string& text)
{
    m_violations.push_back(text);
}

SimCommandFaults PrinterBoardModel::faultsFor(std::uint16_t index) const
{
    auto it = m_faults.find(index);
    if (it != m_faults.end())
        return it->second;
    it = m_faults.find(kEveryIndex);
    return it != m_faults.end() ? it->second : SimCommandFaults{};
}

// Silence counts down where it was set: the index's own knobs first.
bool PrinterBoardModel::takeSilence(std::uint16_t index)
{
    for (std::uint16_t key : {index, kEveryIndex}) {
        auto it = m_faults.find(key);
        if (it == m_faults.end())
            continue;
        if (it->second.silentCount == 0)
            return false;
        --it->second.silentCount;
        return true;
    }
    return false;
}

std::vector<std::uint8_t> PrinterBoardModel::answerLocked(const std::vector<std::uint8_t>& bytes)
{
    Frame f;
    const bool rawTotal = bytes.size() >= kHeaderSize && plat::loadLe16(bytes.data() + kIndexOffset) == 100;
    const FrameError err = parseFrame(bytes.data(), bytes.size(), f, !rawTotal);
    if (err != FrameError::None) {
        violation(std::string("command frame refused: ") + toString(err));
        return {};
    }
    m_requests.push_back(f.bytes);
    const std::uint16_t index = f.header.index;
    ++m_counts[index];

    if (takeSilence(index))
        return {};
    std::optional<Reply> reply = dispatch(f);
    if (!reply)
        return {};
    return applyFaults(f, std::move(*reply));
}

std::vector<std::uint8_t> PrinterBoardModel::applyFaults(const Frame& f, Reply reply)
{
    const SimCommandFaults faults = faultsFor(f.header.index);
    std::vector<std::uint8_t>& b = reply.bytes;
    if (b.size() < kHeaderSize)
        return b;
    if (faults.result && reply.hasResult && b.size() >= kHeaderSize + kItemHeadSize + 2)
        plat::storeLe16(b.data() + kHeaderSize + kItemHeadSize, *faults.result);
    if (faults.wrongTag)
        plat::storeLe16(b.data(), 0xFFAA);
    if (faults.wrongSequence)
        plat::storeLe16(b.data() + kSequenceOffset, std::uint16_t(f.header.sequence + 1));
    if (faults.replyIndex)
        plat::storeLe16(b.data() + kIndexOffset, *faults.replyIndex);
    if (faults.truncateTo && *faults.truncateTo < b.size())
        b.resize(std::max<std::size_t>(*faults.truncateTo, 1));
    return b;
}

PrinterBoardModel::Writer PrinterBoardModel::replyWriter(const Frame& f) const
{
    return Writer(f.header.index, f.header.sequence, f.header.headerId, f.header.device);
}

PrinterBoardModel::Reply PrinterBoardModel::finishReply(Writer& w, bool hasResult) const
{
    return Reply{w.finish(), hasResult};
}

PrinterBoardModel::Reply PrinterBoardModel::resultOnly(const Frame& f, std::uint16_t key, std::uint16_t result) const
{
    Writer w = replyWriter(f);
    w.beginItem(key, kStatusAnswer);
    w.u16(result);
    return finishReply(w, true);
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::dispatch(const Frame& f)
{
    const std::uint16_t index = f.header.index;
    if (index == 100)
        return onParamRw(f);
    if (f.items.empty()) {
        violation("command without items: " + describe(f));
        return std::nullopt;
    }
    const Item& first = f.items[0];
    switch (index) {
    case 1:
        if (first.key == 2 && first.length == 6 && le16(first.payload, 0) == kUvBlockValue)
            return onUvLamp(f, false);
        if (auto r = onParamTables(f))
            return r;
        if (first.key == 1 && first.length == 9)
            return onRecordRead(f, false);
        break;
    case 2:
        if (first.key == 2 && le16(first.payload, 0) == kUvBlockKey && le16(first.payload, 2) == kUvBlockValue)
            return onUvLamp(f, true);
        if (auto r = onParamTables(f))
            return r;
        if (first.key == 1 && first.length == 5)
            return onRecordSave(f);
        break;
    case 3: return onMachineInfo(f);
    case 4: return onState(f);
    case 10: return onRecordRead(f, true);
    case 11: return onPrintStart(f);
    case 12: violation("swath create sent as a command"); return std::nullopt;
    case 13:
    case 14:
    case 15:
    case 16: return onPrintControl(f);
    case 17:
        if (first.key == 1 && first.length == 52) {
            m_spit = first.payload;
            return resultOnly(f, first.key);
        }
        break;
    case 18:
    case 19:
    case 20:
    case 22:
    case 31: return onMotion(f);
    case 21: return onPositions(f);
    case 23:
    case 24:
    case 25:
    case 26:
    case 27: return onMaintenance(f);
    case 28: return onDataBlock(f);
    case 40: return onHeadType(f);
    case 99:
        if (first.key == 1 && first.length == 8) {
            const std::uint32_t value = le32(first.payload, 0);
            Writer w = replyWriter(f);
            w.beginItem(first.key, kStatusAnswer);
            w.u32(m_valueQuery ? m_valueQuery(value) : value);
            return finishReply(w, false);
        }
        break;
    case 105: return onInkGroups(f);
    default: break;
    }
    violation("command the board does not know: " + describe(f));
    return std::nullopt;
}

// ---- parameter commands -----------------------------------------------------

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onParamTables(const Frame& f)
{
    const std::vector<std::uint8_t> body(f.bytes.begin() + kHeaderSize, f.bytes.end());
    for (const SimCommandLayout& layout : m_tables.layouts()) {
        // Requests open with their item key as a constant; replies are named
        // by what they answer.
        if (layout.index != f.header.index || layout.itemCount != f.header.itemCount || layout.columns.empty()
            || layout.columns[0].type != 1 || layout.uid.size() < 5
            || layout.uid.compare(layout.uid.size() - 5, 5, ".Recv") == 0)
            continue;
        SimParamValues written;
        if (!readColumns(layout, body, written))
            continue;
        for (auto& [uid, value] : written)
            m_params[uid] = value;
        const SimCommandLayout* answer = m_tables.replyFor(layout);
        if (answer == nullptr)
            return resultOnly(f, f.items[0].key);
        std::vector<std::uint8_t> payload = writeColumns(*answer, m_params);
        if (payload.size() < kItemHeadSize)
            payload.resize(kItemHeadSize, 0);
        // A reply layout may leave the item head to the board.
        if (std::all_of(payload.begin(), payload.begin() + kItemHeadSize, [](std::uint8_t b) { return b == 0; })) {
            plat::storeLe16(payload.data(), f.items[0].key);
            plat::storeLe16(payload.data() + 2, std::uint16_t(payload.size() & kItemLengthMask));
        }
        payload[3] = std::uint8_t((payload[3] & 0x3F) | (kStatusAnswer << 6));
        Writer w = replyWriter(f);
        w.raw(payload, answer->itemCount);
        return finishReply(w, payload.size() >= kItemHeadSize + 2);
    }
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
    const std::vector<std::uint8_t>& p = item.payload;
    const std::uint16_t size = le16(p, 4);
    const std::uint16_t type = le16(p, 6);
    bool ok = false;
    if (type >= 1 && type <= 7) {
        ok = size == 2 && item.length == 12;
    } else if (type == 8) {
        const std::uint16_t which = le16(p, 8);
        ok = size == 6 && item.length == 16 && which >= 1 && which <= 5;
        if (ok)
            m_uv.values[which - 1] = le16(p, 10);
    } else if (type == 9) {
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
    const std::vector<std::uint8_t> payload(f.bytes.begin() + kHeaderSize + kItemHeadSize, f.bytes.end());
    std::vector<std::uint8_t> data = m_paramRw ? m_paramRw(payload) : payload;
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
        for (int i = 0; i < 6; ++i)
            w.u8(std::uint8_t(m_info.mac >> (8 * i)));
        w.u16(m_info.boardId);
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
    const Item& item = f.items[0];
    if (item.length != 5 || (item.key != 1 && item.key != 11)) {
        violation("state query: " + describe(f));
        return std::nullopt;
    }
    Writer w = replyWriter(f);
    w.beginItem(item.key, kStatusAnswer);
    if (item.key == 1) {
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

// ---- job records ------------------------------------------------------------

std::vector<std::vector<std::uint8_t>> PrinterBoardModel::recordParts(const std::vector<std::uint16_t>& keys) const
{
    std::vector<SimJobRecord> records;
    if (keys.empty()) {
        records = m_jobRecords;
    } else {
        for (std::uint16_t key : keys) {
            auto it = std::find_if(m_jobRecords.begin(), m_jobRecords.end(),
                                   [&](const SimJobRecord& r) { return r.key == key; });
            records.push_back(it != m_jobRecords.end() ? *it : SimJobRecord{key, {}});
        }
    }
    const std::size_t room0 = std::max<std::size_t>(m_fragmentBytes, kFragmentHead + 1);
    std::vector<std::vector<std::uint8_t>> parts;
    std::vector<std::uint8_t> part;
    std::size_t room = room0;
    std::size_t offset = 0;
    const auto fragment = [&](const SimJobRecord& r, std::size_t n) {
        std::uint8_t head[kFragmentHead];
        plat::storeLe16(head, r.key);
        plat::storeLe16(head + 2, std::uint16_t(offset));
        plat::storeLe16(head + 4, std::uint16_t(n));
        plat::storeLe16(head + 6, std::uint16_t(r.data.size()));
        part.insert(part.end(), head, head + kFragmentHead);
        part.insert(part.end(), r.data.begin() + long(offset), r.data.begin() + long(offset + n));
        room -= kFragmentHead + n;
    };
    for (std::size_t i = 0; i < records.size();) {
        const SimJobRecord& r = records[i];
        if (room <= kFragmentHead) {
            parts.push_back(std::move(part));
            part.clear();
            room = room0;
        }
        const std::size_t remaining = r.data.size() - offset;
        if (remaining <= room - kFragmentHead) {
            fragment(r, remaining);
            offset = 0;
            ++i;
        } else {
            const std::size_t n = room - kFragmentHead;
            fragment(r, n);
            offset += n;
        }
    }
    if (!part.empty() || parts.empty())
        parts.push_back(std::move(part));
    return parts;
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onRecordRead(const Frame& f, bool jobCreate)
{
    const Item& item = f.items[0];
    const std::size_t expectedLength = jobCreate ? 17 : 9;
    if (item.key != 1 || item.length != expectedLength || f.items.size() > 2
        || (f.items.size() == 2 && (f.items[1].key != 2 || f.items[1].payload.size() % 2 != 0))) {
        violation(std::string(jobCreate ? "job create: " : "record read: ") + describe(f));
        return std::nullopt;
    }
    std::vector<std::uint16_t> keys;
    if (f.items.size() == 2)
        for (std::size_t i = 0; i < f.items[1].payload.size(); i += 2)
            keys.push_back(le16(f.items[1].payload, i));
    // Where the previous reply left off; 0 starts the transfer.
    const std::uint32_t continuation =
        jobCreate ? le32(item.payload, at(13)) : le16(item.payload, at(5));
    const std::uint32_t first = jobCreate ? le32(item.payload, 0) : 0;
    const std::uint32_t second = jobCreate ? le32(item.payload, 4) : 0;
    if (jobCreate && continuation == 0) {
        m_session = first;
        m_job = SimJobState::Created;
    }
    const std::vector<std::vector<std::uint8_t>> parts = recordParts(keys);
    const std::size_t part = std::min<std::size_t>(continuation, parts.size() - 1);
    const bool complete = part + 1 >= parts.size();
    const std::uint32_t next = complete ? 0 : std::uint32_t(part + 1);

    Writer w = replyWriter(f);
    w.beginItem(1, kStatusAnswer);
    w.u16(0);
    if (jobCreate) {
        w.u16(0);
        w.u8(complete ? 1 : 0);
        w.u16(std::uint16_t(next));
        w.u16(std::uint16_t(next >> 16));
        w.u32(first);
        w.u32(second);
    } else {
        w.u32(first);
        w.u32(second);
        w.u8(complete ? 1 : 0);
        w.u16(std::uint16_t(next));
    }
    if (!parts[part].empty()) {
        w.beginItem(2, kStatusAnswer);
        w.bytes(parts[part]);
    }
    return finishReply(w, true);
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onRecordSave(const Frame& f)
{
    if (f.items.size() == 2) {
        if (f.items[1].key != 2) {
            violation("record save: " + describe(f));
            return std::nullopt;
        }
        const std::vector<std::uint8_t>& p = f.items[1].payload;
        std::size_t i = 0;
        while (i + kFragmentHead <= p.size()) {
            const std::uint16_t key = le16(p, i);
            const std::uint16_t offset = le16(p, i + 2);
            const std::uint16_t n = le16(p, i + 4);
            const std::uint16_t total = le16(p, i + 6);
            if (i + kFragmentHead + n > p.size() || offset + n > total) {
                violation("record save: fragment of key " + std::to_string(key) + " runs past its end");
                return std::nullopt;
            }
            if (offset == 0) {
                m_saving = SimJobRecord{key, std::vector<std::uint8_t>(total, 0)};
                m_savingTotal = total;
            } else if (!m_saving || m_saving->key != key) {
                violation("record save: continuation of key " + std::to_string(key) + " without its start");
                m_saving.reset();
                return std::nullopt;
            }
            std::copy(p.begin() + long(i + kFragmentHead), p.begin() + long(i + kFragmentHead + n),
                      m_saving->data.begin() + offset);
            if (offset + n == m_savingTotal) {
                auto it = std::find_if(m_jobRecords.begin(), m_jobRecords.end(),
                                       [&](const SimJobRecord& r) { return r.key == key; });
                if (it != m_jobRecords.end())
                    *it = *m_saving;
                else
                    m_jobRecords.push_back(*m_saving);
                m_saving.reset();
            }
            i += kFragmentHead + n;
        }
        if (i != p.size()) {
            violation("record save: " + std::to_string(p.size() - i) + " bytes after the last fragment");
            return std::nullopt;
        }
    }
    return resultOnly(f, 1);
}

// ---- printing ---------------------------------------------------------------

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onPrintStart(const Frame& f)
{
    const Item& item = f.items[0];
    if (item.key == 4 && item.length == 4) {
        if (m_job == SimJobState::Created)
            m_job = SimJobState::Printing;
        return resultOnly(f, 4);
    }
    // The item count says 3 also when the fourth item is there.
    const bool fourth = f.bytes.size() == 314;
    if (item.key != 1 || item.length != 247 || f.items.size() != 3 || f.items[1].key != 2 || f.items[1].length != 8
        || f.items[2].key != 3 || f.items[2].length != 10 || (f.bytes.size() != 285 && !fourth)) {
        violation("print start: " + describe(f) + ", " + std::to_string(f.bytes.size()) + " bytes");
        return std::nullopt;
    }
    m_printStart = f.bytes;
    m_job = SimJobState::Printing;
    Writer w = replyWriter(f);
    w.beginItem(1, kStatusAnswer);
    w.u16(0);
    w.beginItem(2, kStatusAnswer);
    w.u16(0);
    w.zeros(3 + 17 + 17);
    return finishReply(w, true);
}

std::optional<PrinterBoardModel::Reply> PrinterBoardModel::onPrintControl(const Frame& f)
{
    const Item& item = f.items[0];
    if (item.key != 1 || item.length != 13) {
        violation("print control: " + describe(f));
        return std::nullopt;
    }
    switch (f.header.index) {
    case 13: m_job = SimJobState::Idle; break;
    case 14:
        if (m_job == SimJobState::Printing || m_job == SimJobState::Resumed || m_job == SimJobState::Created)
            m_job = SimJobState::Paused;
        break;
    case 15:
        if (m_job == SimJobState::Paused)
            m_job = SimJobState::Resumed;
        break;
    case 16: m_job = SimJobState::Cancelled; break;
    default: break;
    }
    return resultOnly(f, 1);
}

std::optional<ethwire::SwathAckStatus> PrinterBoardModel::takeSwath(const std::vector<std::uint8_t>& bytes,
                                                                    std::uint8_t linkSequence)
{
    Frame f;
    const FrameError err = parseFrame(bytes.data(), bytes.size(), f);
    bool ok = err == FrameError::None && f.header.index == 12 && (f.items.size() == 2 || f.items.size() == 3);
    if (ok) {
        const bool extra = f.items.size() == 3;
        ok = f.items[0].key == 1 && f.items[0].length == 89 && (!extra || (f.items[1].key == 10 && f.items[1].length == 8))
            && f.items.back().key == 3 && f.items.back().length == 31;
    }
    ++m_counts[12];
    if (!ok) {
        violation("swath command refused: " + (err != FrameError::None ? std::string(toString(err)) : describe(f)));
        m_requests.push_back(bytes);
        return ethwire::SwathAckStatus::Rejected;
    }
    m_requests.push_back(f.bytes);
    SimSwath s;
    s.sequence = f.header.sequence;
    s.linkSequence = linkSequence;
    s.frame = f.bytes;
    const std::vector<std::uint8_t>& p = f.items[0].payload;
    struct Field {
        std::size_t itemOffset;
        unsigned width;
    };
    static const Field fields[22] = {{4, 4},  {8, 4},  {12, 8}, {20, 8}, {28, 8}, {36, 2}, {38, 4}, {42, 4},
                                     {46, 4}, {50, 4}, {54, 1}, {55, 1}, {56, 1}, {57, 4}, {61, 4}, {65, 4},
                                     {69, 2}, {71, 4}, {75, 2}, {77, 4}, {81, 4}, {85, 4}};
    for (std::size_t i = 0; i < 22; ++i)
        s.values[i] = plat::loadLe(p.data() + at(fields[i].itemOffset), fields[i].width);
    if (f.items.size() == 3)
        s.extraValue = le32(f.items[1].payload, 0);
    s.key3 = f.items.back().payload;

    std::optional<ethwire::SwathAckStatus> status = m_swathAck;
    if (!m_swathAckQueue.empty()) {
        status = m_swathAckQueue.front();
        m_swathAckQueue.pop_front();
    }
    s.ack = status.value_or(ethwire::SwathAckStatus::Accepted);
    if (status)
        m_swaths.push_back(std::move(s));
    return status;
}

std::vector<std::uint8_t> PrinterBoardModel::swathReply(const std::vector<std::uint8_t>& frame,
                                                        const std::vector<std::uint8_t>& data)
{
    Frame f;
    if (parseFrame(frame.data(), frame.size(), f) != FrameError::None)
        return {};
    // The newest accepted swath of this frame still waiting for its data.
    for (auto it = m_swaths.rbegin(); it != m_swaths.rend(); ++it) {
        if (it->frame == f.bytes && it->ack == ethwire::SwathAckStatus::Accepted && !it->dataComplete) {
            it->data = data;
            it->dataComplete = true;
            break;
        }
    }
    if (m_job == SimJobState::Created || m_job == SimJobState::Resumed)
        m_job = SimJobState::Printing;
    if (takeSilence(12))
        return {};
    Writer w = replyWriter(f);
    w.beginItem(1, kStatusAnswer);
    w.u16(0);
    w.u8(m_swathReplyStatus);
    w.u32(f.items.empty() ? 0 : le32(f.items[0].payload, at(8)));
    return applyFaults(f, finishReply(w, true));
}

// ---- motion -----------------------------------------------------------------

void PrinterBoardModel::updateAxes(Clock::time_point now)
{
    for (Axis& a : m_axes) {
        if (!a.moving)
            continue;
        const double seconds = std::chrono::duration<double>(now - a.since).count();
        double position = a.origin + a.direction * a.rate * seconds;
        double end = a.direction > 0 ? double(m_limit) : 0.0;
        if (a.toTarget)
            end = double(a.target);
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
    updateAxes(now);
    Axis& a = m_axes[id];
    a.moving = true;
    a.toTarget = false;
    a.direction = direction;
    a.rate = m_rate * std::max<std::uint16_t>(speed, 1);
    a.origin = *a.position;
    a.since = now;
}

void PrinterBoardModel::startMoveTo(AxisId id, std::uint32_t target, std::uint16_t speed)
{
    const auto now = Clock::now();
    updateAxes(now);
    Axis& a = m_axes[id];
    target = std::min(target, m_limit);
    if (target == *a.position) {
        a.moving = false;
        return;
    }
    startMove(id, target > *a.position ? 1 : -1, speed);
    a.toTarget = true;
    a.target = target;
}

void PrinterBoardModel::stopAxis(AxisId id)
{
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
    if (it == lengths.end() || it->second != item.length) {
        violation("maintenance: " + describe(f));
        return std::nullopt;
    }
    const auto now = Clock::now();
    updateMaintenance(now);
    auto& state = m_maintenance[index];
    switch (item.key) {
    case 1: state = {SimMaintenanceState::Running, now}; break;
    case 2:
        if (state.first == SimMaintenanceState::Running)
            state.first = SimMaintenanceState::Paused;
        break;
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
    const bool shaped = item.key == 6 && p.size() >= 6 && (p.size() - 6) % 24 == 0
        && std::equal(kInkMagic, kInkMagic + 4, p.begin() + 2) && le16(p, 0) == 4 + (p.size() - 6);
    if (!shaped) {
        violation("ink groups: " + describe(f));
        return std::nullopt;
    }
    std::vector<std::pair<unsigned, std::array<std::uint8_t, 4>>> groups;
    for (std::size_t e = 6; e < p.size(); e += 24) {
        const int group = bitPosition(le16(p, e));
        std::array<std::uint8_t, 4> colours{};
        bool ok = group >= 0;
        for (std::size_t slot = 0; slot < 4 && ok; ++slot) {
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

// ---- settings and accessors -------------------------------------------------

bool PrinterBoardModel::loadParamTables(const std::string& path, std::string* error)
{
    SimParamTables tables;
    const bool ok = tables.load(path, error);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (ok)
        m_tables = std::move(tables);
    return ok;
}

#define LOCKED std::lock_guard<std::mutex> lock(m_mutex)

void PrinterBoardModel::setMachineInfo(const SimMachineInfo& info) { LOCKED; m_info = info; }
SimMachineInfo PrinterBoardModel::machineInfo() const { LOCKED; return m_info; }
void PrinterBoardModel::setInfoBlock(std::uint16_t key, const std::vector<std::uint8_t>& bytes) { LOCKED; m_infoBlocks[key] = bytes; }
void PrinterBoardModel::setJobRecords(const std::vector<SimJobRecord>& records) { LOCKED; m_jobRecords = records; }
std::vector<SimJobRecord> PrinterBoardModel::jobRecords() const { LOCKED; return m_jobRecords; }
void PrinterBoardModel::setJobFragmentBytes(std::size_t bytes) { LOCKED; m_fragmentBytes = bytes; }
void PrinterBoardModel::setFlatbedReady(std::uint8_t position, std::uint8_t readyBits)
{
    LOCKED;
    m_flatbedPosition = position;
    m_flatbedReady = readyBits;
}
void PrinterBoardModel::setStateValues(std::uint16_t word, const std::array<std::uint32_t, 4>& values)
{
    LOCKED;
    m_stateWord = word;
    m_stateValues = values;
}
void PrinterBoardModel::setStatusOverride(std::optional<std::uint16_t> status) { LOCKED; m_statusOverride = status; }
void PrinterBoardModel::setMotionRate(double rate)
{
    LOCKED;
    updateAxes(Clock::now());
    m_rate = rate;
}
void PrinterBoardModel::setTravelLimit(std::uint32_t limit) { LOCKED; m_limit = limit; }
void PrinterBoardModel::setPositions(const SimPositions& positions)
{
    LOCKED;
    for (Axis& a : m_axes)
        a.moving = false;
    m_pos = positions;
}
void PrinterBoardModel::setMaintenanceDurationMs(std::uint32_t ms) { LOCKED; m_maintenanceMs = ms; }
void PrinterBoardModel::setHeadType(const std::vector<std::uint8_t>& bytes) { LOCKED; m_headType = bytes; }
void PrinterBoardModel::setDataBlock(std::uint16_t word, const std::vector<std::uint8_t>& block)
{
    LOCKED;
    m_dataWord = word;
    m_dataBlock = block;
}
void PrinterBoardModel::setValueQuery(std::function<std::uint32_t(std::uint32_t)> answer) { LOCKED; m_valueQuery = std::move(answer); }
void PrinterBoardModel::setParamRw(std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)> answer)
{
    LOCKED;
    m_paramRw = std::move(answer);
}
void PrinterBoardModel::setFaults(std::uint16_t index, const SimCommandFaults& faults) { LOCKED; m_faults[index] = faults; }
void PrinterBoardModel::clearFaults() { LOCKED; m_faults.clear(); }
void PrinterBoardModel::queueSwathAcks(const std::vector<ethwire::SwathAckStatus>& statuses)
{
    LOCKED;
    m_swathAckQueue.insert(m_swathAckQueue.end(), statuses.begin(), statuses.end());
}
void PrinterBoardModel::setSwathAck(std::optional<ethwire::SwathAckStatus> status) { LOCKED; m_swathAck = status; }
void PrinterBoardModel::setSwathReplyStatus(std::uint8_t status) { LOCKED; m_swathReplyStatus = status; }
SimParamValues PrinterBoardModel::parameters() const { LOCKED; return m_params; }
std::optional<std::vector<std::uint8_t>> PrinterBoardModel::parameter(const std::string& uid) const
{
    LOCKED;
    const auto it = m_params.find(uid);
    return it == m_params.end() ? std::nullopt : std::optional<std::vector<std::uint8_t>>(it->second);
}
void PrinterBoardModel::setParameter(const std::string& uid, const std::vector<std::uint8_t>& bytes) { LOCKED; m_params[uid] = bytes; }
SimUvLamp PrinterBoardModel::uvLamp() const { LOCKED; return m_uv; }
void PrinterBoardModel::setUvLamp(const std::array<std::uint16_t, 5>& values) { LOCKED; m_uv.values = values; }
std::vector<std::uint8_t> PrinterBoardModel::headType() const { LOCKED; return m_headType; }
std::vector<std::pair<unsigned, std::array<std::uint8_t, 4>>> PrinterBoardModel::inkGroups() const { LOCKED; return m_inkGroups; }
std::vector<std::uint8_t> PrinterBoardModel::spitParameters() const { LOCKED; return m_spit; }
std::uint16_t PrinterBoardModel::dataWord() const { LOCKED; return m_dataWord; }
SimJobState PrinterBoardModel::jobState() const { LOCKED; return m_job; }
std::uint32_t PrinterBoardModel::session() const { LOCKED; return m_session; }
std::vector<std::uint8_t> PrinterBoardModel::printStart() const { LOCKED; return m_printStart; }
std::vector<SimSwath> PrinterBoardModel::swaths() const { LOCKED; return m_swaths; }
SimPositions PrinterBoardModel::positions() const
{
    LOCKED;
    const_cast<PrinterBoardModel*>(this)->updateAxes(Clock::now());
    return m_pos;
}
bool PrinterBoardModel::moving() const
{
    LOCKED;
    const_cast<PrinterBoardModel*>(this)->updateAxes(Clock::now());
    return std::any_of(m_axes.begin(), m_axes.end(), [](const Axis& a) { return a.moving; });
}
SimMaintenanceState PrinterBoardModel::maintenance(std::uint16_t index) const
{
    LOCKED;
    const_cast<PrinterBoardModel*>(this)->updateMaintenance(Clock::now());
    const auto it = m_maintenance.find(index);
    return it == m_maintenance.end() ? SimMaintenanceState::Idle : it->second.first;
}
unsigned PrinterBoardModel::count(std::uint16_t index) const
{
    LOCKED;
    const auto it = m_counts.find(index);
    return it == m_counts.end() ? 0 : it->second;
}
std::map<std::uint16_t, unsigned> PrinterBoardModel::counts() const { LOCKED; return m_counts; }
std::vector<std::string> PrinterBoardModel::violations() const { LOCKED; return m_violations; }
std::vector<std::vector<std::uint8_t>> PrinterBoardModel::requests() const { LOCKED; return m_requests; }

#undef LOCKED

} // namespace testkit
