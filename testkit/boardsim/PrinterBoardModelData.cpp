// The printer board model: the panels' data protocol, answered from the
// board's panel device.

#include "boardsim/PrinterBoardModel.h"
#include "boardsim/PrinterBoardWire.h"

#include "stampcore.h"

#include <algorithm>
#include <set>

namespace testkit {

using namespace simframes;
using namespace boardwire;

namespace {

// One item of a parameter block: its key and value length (0: a list of
// 1 to 10 u32 values).
struct BlockItem {
    std::uint16_t key;
    std::uint16_t length;
};

// Lists the items of a parameter block in the order they travel on the wire; reads and writes both
// follow it. A key without a block, 2 for example, gives an empty list, which onPanelData takes as
// "not a panel request".
const std::vector<BlockItem>& blockLayout(std::uint16_t blockKey)
{
    static const std::vector<BlockItem> base = {{192, 1}, {193, 1}, {194, 1}, {195, 1},
                                                {196, 12}, {197, 6}, {198, 2}, {199, 2}};
    static const std::vector<BlockItem> adv = {{209, 2}, {210, 1}, {211, 24}, {212, 2}, {213, 2}, {214, 2}};
    static const std::vector<BlockItem> align = {{215, 200}, {216, 24}, {217, 2}, {218, 32},
                                                 {219, 2},   {220, 32}, {221, 128}, {222, 0}};
    static const std::vector<BlockItem> none;
    switch (blockKey) {
    case 1: return base;
    case 3: return adv;
    case 4: return align;
    default: return none;
    }
}

// Repeatable filler: byte i is i * 7 + seed cut to 8 bits, so pattern(6, 2) gives 2, 9, 16, 23,
// 30, 37. Different seeds keep blocks of equal length distinguishable.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t(i * 7 + seed);
    return v;
}

// Low byte first, the order le16 reads back: 2400 (0x0960) becomes 0x60, 0x09.
std::vector<std::uint8_t> le16Bytes(std::uint16_t v)
{
    return {std::uint8_t(v), std::uint8_t(v >> 8)};
}

// The stream of a request payload; reads past its end give 0 and mark it.
struct PayloadReader {
    // A reference, so the payload must outlive the reader.
    const std::vector<std::uint8_t>& p;
    std::size_t at = 0;
    // Stays set once a read has failed, so a handler can read several words and test it once
    // afterwards. The 0 of a failed read cannot be told from a real 0 without it.
    bool overrun = false;

    std::uint16_t u16()
    {
        // A failed read leaves the position where it was, so left() still counts the bytes that
        // were not taken.
        if (at + 2 > p.size()) {
            overrun = true;
            return 0;
        }
        const std::uint16_t v = le16(p, at);
        at += 2;
        return v;
    }
    std::uint32_t u32()
    {
        if (at + 4 > p.size()) {
            overrun = true;
            return 0;
        }
        const std::uint32_t v = le32(p, at);
        at += 4;
        return v;
    }
    // The position is also moved by hand in the block write, so the comparison keeps the unsigned
    // subtraction from wrapping to a huge count.
    std::size_t left() const { return at <= p.size() ? p.size() - at : 0; }
};

} // namespace

// Fills the board with values derived from their position, so that a swapped nozzle or channel
// shows up in an answer. Nozzle 2, channel 1 gets the temperatures 321 and 421 and the voltages
// 2021, 2121 and 2021. Cells exist only for the nozzles and channels present now; later writes
// never add one.
SimPanelDevice::SimPanelDevice()
{
    support = {{1, 1}, {2, 1}, {4, 1}, {11, 1}, {34, 0}, {100, 1}, {105, 1}};
    for (std::uint16_t n = 0; n < nozzles; ++n) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            temperatures[{n, c}] = TempCell{std::int16_t(300 + 10 * n + c), std::int16_t(400 + 10 * n + c)};
            voltages[{n, c}] = VoltageCell{std::uint16_t(2000 + 10 * n + c), std::uint16_t(2100 + 10 * n + c),
                                           std::uint16_t(2000 + 10 * n + c)};
        }
        switchValues[n] = std::uint16_t(n % 2);
        SerialRecord r;
        r.nozzle = n;
        // Key 33 of command 100 sends 65535 minus the sum of these words as a u16, so a larger sum
        // would wrap there.
        for (std::size_t w = 0; w < r.words.size(); ++w)
            r.words[w] = std::uint16_t(0x0130 + 13 * n + w); // sums stay below 65536
        r.extra.fill(std::uint8_t(0xA0 + n));
        serials.push_back(r);
    }
    // Pairs of row and value. A water-cooling write changes only rows listed here.
    waterCool = {{0, 180}, {1, 200}};
    // The ids are single bytes, and a wave type can be selected only if its id is in this list.
    waveGroups = {{'A', 0x1234ABCD}, {'B', 0x00C0FFEE}};
    waveId = 0x5A5A0001;
    waveStamp = 1765584000; // 2025-12-13 00:00:00 UTC
    waveText = "I3200 std";
    // Only selector 0 starts with a nozzle map; other selectors are empty until a chunk write and
    // its end command fill them.
    for (std::uint16_t n = 0; n < nozzleVolCount; ++n)
        nozzleVol[0][n] = std::uint16_t(100 + n);
    // Blocks of the boards without parameter tables.
    blockItems[192] = {2};
    blockItems[193] = {1};
    blockItems[194] = {0};
    blockItems[195] = {3};
    blockItems[196] = pattern(12, 1);
    blockItems[197] = pattern(6, 2);
    blockItems[198] = le16Bytes(8);
    blockItems[199] = le16Bytes(1);
    blockItems[209] = le16Bytes(2400);
    blockItems[210] = {1};
    blockItems[211] = pattern(24, 3);
    blockItems[212] = le16Bytes(2);
    blockItems[213] = le16Bytes(1);
    blockItems[214] = le16Bytes(0);
    blockItems[215] = pattern(200, 4);
    blockItems[216] = pattern(24, 5);
    blockItems[217] = le16Bytes(12);
    blockItems[218] = pattern(32, 6);
    blockItems[219] = le16Bytes(300);
    blockItems[220] = pattern(32, 7);
    blockItems[221] = pattern(128, 8);
    // This item has no fixed length: a write may replace these 16 bytes with 4 to 40 bytes, in
    // steps of 4.
    blockItems[222] = {10, 0, 0, 0, 0xF6, 0xFF, 0xFF, 0xFF, 30, 0, 0, 0, 40, 0, 0, 0};
}

// Returns a snapshot taken under the lock. Changing it has no effect on the board until it is
// handed to setPanelDevice.
SimPanelDevice PrinterBoardModel::panelDevice() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_panel;
}

// Replaces the whole device state, including a half-received waveform and nozzle map entries still
// pending. Reading, changing and setting back takes the lock twice, so whatever the board changed
// in between is overwritten.
void PrinterBoardModel::setPanelDevice(const SimPanelDevice& device)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_panel = device;
}

// Returns false, with no reply, for a request that is not the panels'. True means it was dealt
// with: either reply is filled, or the request was malformed, a violation was recorded and reply
// stays empty. m_panel is used here without taking m_mutex, so holding it is up to the caller.
bool PrinterBoardModel::onPanelData(const Frame& request, std::optional<Reply>& reply)
{
    reply.reset();
    const std::uint16_t index = request.header.index;
    // A copy, because index 100 is parsed again into it below; the handlers and the reply work
    // from f, not from request.
    Frame f = request;
    if (index == 100) {
        // The main program's parameter read/write shares the index; its
        // fixed item key is 0x0101. The panels' frames carry their length.
        if (request.bytes.size() < kHeaderSize + kItemHeadSize || le16(request.bytes, kHeaderSize) == 0x0101)
            return false;
        // A frame that fails to parse still counts as handled: it is recorded as a violation and
        // gets no reply.
        const FrameError err = parseFrame(request.bytes.data(), request.bytes.size(), f);
        if (err != FrameError::None) {
            violation(std::string("panel frame of index 100 refused: ") + toString(err));
            return true;
        }
    }
    // Guards the access to the first item below, the only one that is looked at.
    if (f.items.empty())
        return false;
    // item and p refer into f, so f must not be assigned again from here on.
    const Item& item = f.items[0];
    const std::uint16_t key = item.key;
    const std::vector<std::uint8_t>& p = item.payload;
    SimPanelDevice& d = m_panel;
    Writer w = replyWriter(f);
    // Sends what has been written to w. The flag must agree with the content: true where the first
    // word written is a result code, false where the data starts at once.
    auto answer = [&](bool hasResult) {
        reply = finishReply(w, hasResult);
        return true;
    };
    // For requests of the wrong shape: the violation is recorded and the panel gets no reply,
    // unlike result(1), which answers that the board declined.
    auto refuse = [&](const std::string& what) {
        violation("panel command " + what + ": " + describe(f));
        return true;
    };
    // Builds its own reply holding just the code, 0 for done and 1 for declined; anything in w is
    // not used.
    auto result = [&](std::uint16_t code) {
        reply = resultOnly(f, key, code);
        return true;
    };

    // ---- command 1 and 2: support list and parameter blocks ----
    if (index == 1 || index == 2) {
        // The support list is a result word, a count and then pairs of command and flag, in the
        // container's order.
        if (index == 1 && key == 10 && p.empty()) {
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u16(std::uint16_t(d.support.size()));
            for (const auto& [command, flag] : d.support) {
                w.u16(command);
                w.u16(flag);
            }
            return answer(true);
        }
        const std::vector<BlockItem>& layout = blockLayout(key);
        if (layout.empty())
            return false;
        if (index == 1) {
            // Key 4 takes no payload; keys 1 and 3 a u16 0.
            const bool shaped = key == 4 ? p.empty() : (p.size() == 2 && le16(p, 0) == 0);
            // A wrongly shaped read of block 1 is passed on as not the panels', while for blocks 3
            // and 4 it is a violation.
            if (!shaped)
                return key == 1 ? false : refuse("block read");
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u16(std::uint16_t(layout.size()));
            for (const BlockItem& b : layout) {
                // The length sent is that of the stored value, not that of the layout. A key
                // without a value gets an empty entry here and is answered with length 0.
                const std::vector<std::uint8_t>& v = d.blockItems[b.key];
                w.u16(b.key);
                w.u16(std::uint16_t(v.size()));
                w.bytes(v);
            }
            return answer(true);
        }
        // A write: count, then the block's items in its order.
        if (key == 1 && p.size() < 2)
            return false;
        PayloadReader in{p};
        const std::uint16_t count = in.u16();
        // Items are collected here first and stored only when the whole payload has passed, so a
        // bad item late in the block leaves all earlier values untouched.
        std::map<std::uint16_t, std::vector<std::uint8_t>> taken;
        // A wrong count skips the loop entirely. A correct write of block 1 has 60 bytes: 2 for
        // the count, 8 heads of 4 and 26 of values.
        bool ok = count == layout.size();
        for (std::size_t i = 0; ok && i < layout.size(); ++i) {
            const std::uint16_t k = in.u16();
            const std::uint16_t length = in.u16();
            // For the list item, 4 to 40 bytes in steps of 4 are its 1 to 10 values: 16 passes, 6
            // and 44 do not.
            const bool lengthOk = layout[i].length != 0 ? length == layout[i].length
                                                        : (length >= 4 && length <= 40 && length % 4 == 0);
            // Keys must come in layout order with none left out. The test of the remaining bytes
            // has to come before the copy, which would otherwise run past the end of the payload.
            ok = !in.overrun && k == layout[i].key && lengthOk && in.left() >= length;
            if (ok) {
                taken[k].assign(p.begin() + std::ptrdiff_t(in.at), p.begin() + std::ptrdiff_t(in.at + length));
                // The value was copied straight from p, so the reader has to be moved past it by
                // hand.
                in.at += length;
            }
        }
        // Bytes after the last item make the write fail too.
        ok = ok && in.left() == 0;
        if (ok)
            for (auto& [k, v] : taken)
                d.blockItems[k] = std::move(v);
        // A malformed block write is answered with code 1 and is not recorded as a violation.
        return result(ok ? 0 : 1);
    }

    // ---- command 100: temperatures, voltages, nozzle map, serials ----
    if (index == 100) {
        const bool temperatureWrite = key == 2 || key == 4 || key == 7;
        // Tested before the payload is looked at, so a key set to be refused gets code 1 and
        // changes nothing, whatever it carries.
        if (temperatureWrite && d.refusedWriteKeys.count(key) != 0)
            return result(1);
        switch (key) {
        // Both reads have the same layout: result, nozzles, channels, cell count, then three words
        // per cell, sorted by nozzle and then channel.
        case 1:
        case 3: {
            if (!p.empty())
                return refuse("temperature read");
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u16(d.nozzles);
            w.u16(d.channels);
            w.u16(std::uint16_t(d.temperatures.size()));
            for (const auto& [cell, t] : d.temperatures) {
                w.u16(cell.first);
                w.u16(cell.second);
                // The cast keeps the bits of a negative temperature: -5 goes out as 0xFFFB.
                w.u16(std::uint16_t(key == 1 ? t.current : t.target));
            }
            return answer(true);
        }
        case 2: {
            PayloadReader in{p};
            in.u16(); // board
            in.u16(); // nozzle count
            in.u16(); // channel count
            const std::uint16_t n = in.u16();
            // Each entry is nozzle, channel and value, 6 bytes. With the four head words, two
            // entries make exactly 20 bytes.
            if (in.overrun || in.left() != std::size_t(n) * 6)
                return refuse("temperature write");
            for (std::uint16_t i = 0; i < n; ++i) {
                const std::uint16_t nozzle = in.u16();
                const std::uint16_t channel = in.u16();
                const std::int16_t value = std::int16_t(in.u16());
                const auto it = d.temperatures.find({nozzle, channel});
                // Cells the board does not have are skipped, and the answer is still 0. Only the
                // target changes; the current temperature stays as it was.
                if (it != d.temperatures.end())
                    it->second.target = value;
            }
            return result(0);
        }
        case 4:
        case 7: {
            // Two head words, then pairs of 4 bytes, so 12 bytes hold two pairs. The minimum is
            // tested first because the unsigned subtraction would wrap on a shorter payload.
            if (p.size() < 4 || (p.size() - 4) % 4 != 0)
                return refuse(key == 4 ? "switch value write" : "water-cooling write");
            PayloadReader in{p};
            in.u16();
            in.u16();
            while (in.left() >= 4) {
                const std::uint16_t a = in.u16();
                const std::uint16_t v = in.u16();
                if (key == 4) {
                    // Without this bound a write would add a new entry to the map and lengthen the
                    // list that key 5 returns.
                    if (a < d.nozzles)
                        d.switchValues[a] = v;
                } else {
                    for (auto& row : d.waterCool)
                        if (row.first == a)
                            row.second = v;
                }
            }
            return result(0);
        }
        case 5:
        case 8: {
            if (!p.empty())
                return refuse("temperature list read");
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            if (key == 5) {
                w.u16(std::uint16_t(d.switchValues.size()));
                for (const auto& [nozzle, v] : d.switchValues) {
                    w.u16(nozzle);
                    w.u16(v);
                }
            } else {
                w.u16(std::uint16_t(d.waterCool.size()));
                for (const auto& [row, v] : d.waterCool) {
                    w.u16(row);
                    w.u16(v);
                }
            }
            return answer(true);
        }
        // These two answers are a single word without a result code in front.
        case 6:
        case 9:
            if (!p.empty())
                return refuse("temperature word read");
            w.beginItem(key, kStatusAnswer);
            w.u16(key == 6 ? d.heatEnable : std::uint16_t(d.waterCool.size()));
            return answer(false);
        case 16: {
            if (!p.empty())
                return refuse("voltage read");
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u16(d.nozzles);
            w.u16(d.channels);
            w.u16(std::uint16_t(d.voltages.size()));
            for (const auto& [cell, v] : d.voltages) {
                w.u16(cell.first);
                w.u16(cell.second);
                w.u16(v.current);
                w.u16(v.recommend);
                w.u16(v.target);
            }
            return answer(true);
        }
        case 21: {
            if (!p.empty())
                return refuse("voltage checksum read");
            // One checksum per nozzle over the recommended voltages only, so writing voltages does
            // not change it. For 2100 and 2101 the sum is 4201 and the word sent is 61334. Sums
            // are kept modulo 65536.
            std::map<std::uint16_t, std::uint16_t> sums;
            for (const auto& [cell, v] : d.voltages)
                sums[cell.first] = std::uint16_t(sums[cell.first] + v.recommend);
            w.beginItem(key, kStatusAnswer);
            w.u16(std::uint16_t(sums.size()));
            for (const auto& [nozzle, sum] : sums) {
                w.u16(nozzle);
                w.u16(std::uint16_t(65535 - sum));
            }
            return answer(false);
        }
        case 17: {
            PayloadReader in{p};
            in.u16();
            in.u16();
            in.u16();
            const std::uint16_t n = in.u16();
            // Each cell takes five words, 10 bytes; the three head words before the count are read
            // past and not checked.
            if (in.overrun || in.left() != std::size_t(n) * 10)
                return refuse("voltage write");
            struct Cell {
                std::uint16_t nozzle, channel, target;
            };
            // Nothing is stored until all cells have been read: one voltage over the limit blocks
            // its whole nozzle, including cells that came earlier in the payload.
            std::vector<Cell> cells;
            std::set<std::uint16_t> failed;
            for (std::uint16_t i = 0; i < n; ++i) {
                Cell c{};
                c.nozzle = in.u16();
                c.channel = in.u16();
                in.u16(); // current: the board's own
                in.u16(); // recommended: the board's own
                c.target = in.u16();
                // The limit itself is still accepted.
                if (c.target > d.maxVoltage)
                    failed.insert(c.nozzle);
                cells.push_back(c);
            }
            for (const Cell& c : cells) {
                const auto it = d.voltages.find({c.nozzle, c.channel});
                if (it == d.voltages.end() || failed.count(c.nozzle) != 0)
                    continue;
                // The current voltage follows the target at once, so the next read with key 16
                // shows the new value in both places.
                it->second.target = c.target;
                it->second.current = c.target;
            }
            w.beginItem(key, kStatusAnswer);
            // Code 1 does not mean that nothing was written: the nozzles listed after it, each
            // once and in ascending order, were held back, while known cells of the others were
            // stored.
            w.u16(failed.empty() ? 0 : 1);
            if (!failed.empty()) {
                w.u16(std::uint16_t(failed.size()));
                for (std::uint16_t nozzle : failed)
                    w.u16(nozzle);
            }
            return answer(true);
        }
        case 18:
            if (!p.empty())
                return refuse("nozzle map head read");
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u16(0);
            w.u16(d.nozzleVolCount);
            return answer(true);
        case 19: {
            if (p.size() != 8)
                return refuse("nozzle map chunk read");
            const std::uint16_t selector = le16(p, 2);
            const std::uint16_t start = le16(p, 4);
            const std::uint16_t end = le16(p, 6);
            // A selector not used before gets an empty map here, which is answered with no entries
            // and the check value 0xFFFFFF.
            const std::map<std::uint16_t, std::uint16_t>& map = d.nozzleVol[selector];
            // The check value covers the selector's whole map, not the chunk asked for, so it is
            // the same in each chunk of an unchanged map. Odd nozzles count 16 times: 100 at
            // nozzle 0 and 101 at nozzle 1 give 100 + 1616 = 1716.
            std::uint32_t sum = 0;
            for (const auto& [nozzle, value] : map)
                sum += (nozzle % 2 != 0) ? std::uint32_t(value) * 16u : value;
            std::vector<std::uint32_t> entries;
            // The range includes start and excludes end, so consecutive chunks can share a bound
            // without repeating a nozzle. The nozzle is in the low half of an entry, the value in
            // the high half: nozzle 1 with 101 is 0x00650001.
            for (auto it = map.lower_bound(start); it != map.end() && it->first < end; ++it)
                entries.push_back(std::uint32_t(it->first) | (std::uint32_t(it->second) << 16));
            // 240 entries are 960 bytes. A larger range is refused rather than cut short, so the
            // panel has to ask in smaller chunks.
            if (entries.size() > 240)
                return refuse("nozzle map chunk larger than a reply");
            w.beginItem(key, kStatusAnswer);
            w.u16(std::uint16_t(entries.size()));
            w.u32(0xFFFFFFu - sum);
            for (std::uint32_t e : entries)
                w.u32(e);
            return answer(false);
        }
        case 20: {
            PayloadReader in{p};
            in.u16();
            const std::uint16_t selector = in.u16();
            const std::uint16_t k = in.u16();
            if (in.overrun || in.left() != std::size_t(k) * 4)
                return refuse("nozzle map chunk write");
            for (std::uint16_t i = 0; i < k; ++i) {
                const std::uint16_t nozzle = in.u16();
                // Chunks gather in the pending map and stay invisible to key 19 until key 22 ends
                // the write. If a nozzle is sent twice, the later value wins.
                d.nozzleVolPending[selector][nozzle] = in.u16();
            }
            return result(0);
        }
        case 22: {
            if (p.size() != 2)
                return refuse("nozzle map end");
            const std::uint16_t selector = le16(p, 0);
            // The pending entries are merged into the map: nozzles that were not sent keep their
            // values. With nothing pending, the map stays as it is and the answer is still 0.
            for (const auto& [nozzle, value] : d.nozzleVolPending[selector])
                d.nozzleVol[selector][nozzle] = value;
            d.nozzleVolPending.erase(selector);
            return result(0);
        }
        case 32: {
            if (p.size() != 2)
                return refuse("serial number read");
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u16(d.nozzles);
            w.u16(std::uint16_t(d.serials.size()));
            for (const SimPanelDevice::SerialRecord& r : d.serials) {
                w.u16(r.nozzle);
                for (std::uint16_t word : r.words)
                    w.u16(word);
                w.bytes(r.extra.data(), r.extra.size());
            }
            return answer(true);
        }
        case 33: {
            if (!p.empty())
                return refuse("serial number checksum read");
            w.beginItem(key, kStatusAnswer);
            w.u16(std::uint16_t(d.serials.size()));
            for (const SimPanelDevice::SerialRecord& r : d.serials) {
                // Summed in 32 bits and cut only when sent; these checksums cover the serial words
                // but not the extra bytes.
                std::uint32_t sum = 0;
                for (std::uint16_t word : r.words)
                    sum += word;
                w.u16(r.nozzle);
                w.u16(std::uint16_t(65535u - sum));
            }
            return answer(false);
        }
        case 48: {
            if (p.size() != 2)
                return refuse("voltage type");
            const std::uint16_t type = le16(p, 0);
            // An unknown type is not an error: the old one stays, and the answer carries the type
            // in force, from which the panel can tell whether its choice was taken.
            if (type < d.voltageTypes)
                d.voltageType = type;
            w.beginItem(key, kStatusAnswer);
            w.u16(d.voltageType);
            return answer(false);
        }
        default: return refuse("with an unknown key");
        }
    }

    // ---- command 105: waveforms (key 6 is the ink groups') ----
    if (index == 105) {
        switch (key) {
        // A waveform file arrives in packets of 1 to 512 bytes, each after a length and a packet
        // number. Numbers count up from 0 and the last packet has -1: 1100 bytes go as packet 0
        // and 1 with 512 each, then -1 with 76.
        case 1: {
            if (p.size() < 8)
                return refuse("waveform packet");
            const std::int32_t length = std::int32_t(le32(p, 0));
            const std::int32_t packet = std::int32_t(le32(p, 4));
            if (length < 1 || length > 512 || p.size() != 8 + std::size_t(length))
                return refuse("waveform packet");
            // The last packet carries no position, so it is accepted at any time, even as the only
            // packet of a short file.
            const bool inOrder = packet == d.wavePacketsTaken || (packet == -1);
            // Packet 0 restarts a transfer at any point and is itself kept. Any other number out
            // of order drops all that was received, and the sender has to begin again at 0.
            if (!inOrder || (packet == 0 && d.wavePacketsTaken != 0)) {
                d.waveReceiving.clear();
                d.wavePacketsTaken = 0;
                if (packet != 0)
                    return result(1);
            }
            d.waveReceiving.insert(d.waveReceiving.end(), p.begin() + 8, p.end());
            if (packet != -1) {
                ++d.wavePacketsTaken;
                return result(0);
            }
            // The whole file is here: a board drives its heads from it, so
            // it takes nothing that is not one undamaged waveform container.
            std::vector<std::uint8_t> file = std::move(d.waveReceiving);
            // A moved-from vector has no guaranteed content, so it is cleared explicitly. Doing
            // this before decoding means that a refused file also leaves the board ready for a new
            // transfer.
            d.waveReceiving.clear();
            d.wavePacketsTaken = 0;
            std::vector<char> data;
            FileDecode decoder(file.data(), file.size());
            // On failure the previous waveform stays in force; only the refusal count and the
            // decoder's error text change.
            if (!decoder.decode(data, "WAVE", 4)) {
                ++d.waveRefusals;
                d.waveRefusal = decoder.getLastError();
                return result(1);
            }
            d.waveData.assign(data.begin(), data.end());
            // Moved only now, since the decoder was given a pointer into this buffer.
            d.waveFile = std::move(file);
            ++d.waveDownloads;
            return result(0);
        }
        case 3: {
            if (p.size() != 1)
                return refuse("wave type");
            const bool known = std::any_of(d.waveGroups.begin(), d.waveGroups.end(),
                                           [&](const auto& g) { return g.first == p[0]; });
            // An unknown id leaves the selected type as it was and is answered with 1.
            if (known)
                d.waveType = p[0];
            return result(known ? 0 : 1);
        }
        case 4:
            if (!p.empty())
                return refuse("wave type read");
            w.beginItem(key, kStatusAnswer);
            w.u8(d.waveType);
            return answer(false);
        case 5:
            if (!p.empty())
                return refuse("wave group read");
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u16(std::uint16_t(d.waveGroups.size()));
            for (const auto& [id, value] : d.waveGroups) {
                w.u8(id);
                w.u32(value);
            }
            return answer(true);
        case 7: {
            if (!p.empty())
                return refuse("waveform description read");
            // The text length is sent in one byte, so a longer description is cut to its first 255
            // bytes.
            const std::size_t n = std::min<std::size_t>(d.waveText.size(), 255);
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u32(d.waveId);
            w.u64(std::uint64_t(d.waveStamp));
            w.u8(std::uint8_t(n));
            w.bytes(reinterpret_cast<const std::uint8_t*>(d.waveText.data()), n);
            return answer(true);
        }
        default: return false;
        }
    }

    // ---- commands 34, 4 and 11: single-pass set-ups and the print counter ----
    auto readWords = [&](std::initializer_list<std::uint32_t> words16, bool withResult) {
        w.beginItem(key, kStatusAnswer);
        if (withResult)
            w.u16(0);
        for (std::uint32_t v : words16)
            w.u16(std::uint16_t(v));
        return answer(withResult);
    };
    if (index == 34) {
        // Keys 1 to 3 have two meanings: print counter commands on boards with the counter
        // firmware, encoder mode, trigger mode and device physics on the others. Keys from 4 up
        // are the same for both.
        if (d.counterFirmware && key >= 1 && key <= 3) {
            if (key == 1) {
                if (p.size() != 10)
                    return refuse("print counter setting");
                // The 10 bytes are mode (2), distance (4) and count (4). The count is tested
                // before anything is stored, so a declined setting changes none of the three.
                const std::uint32_t count = le32(p, 6);
                if (count == 0)
                    return result(1);
                d.counterMode = le16(p, 0);
                d.counterDistance = le32(p, 2);
                d.counterCount = count;
                return result(0);
            }
            if (!p.empty())
                return refuse("print counter read");
            w.beginItem(key, kStatusAnswer);
            if (key == 2) {
                w.u16(d.counterMode);
                w.u32(d.counterDistance);
                w.u32(d.counterCount);
            } else {
                w.u32(d.currentCount[0]);
                w.u32(d.currentCount[1]);
            }
            return answer(false);
        }
        switch (key) {
        case 1:
            if (p.size() != 6)
                return refuse("encoder mode");
            d.encoderMode = {le16(p, 0), le16(p, 2), le16(p, 4)};
            return result(0);
        case 2:
            if (!p.empty())
                return refuse("trigger mode read");
            return readWords({d.triggerMode}, true);
        case 3:
            if (p.size() != 4)
                return refuse("device physics");
            d.physics = {le16(p, 0), le16(p, 2)};
            return result(0);
        case 4:
            if (!p.empty())
                return refuse("encoder mode read");
            return readWords({d.encoderMode[0], d.encoderMode[1], d.encoderMode[2]}, true);
        case 5:
            if (!p.empty())
                return refuse("device physics read");
            return readWords({d.physics[0], d.physics[1]}, true);
        case 6:
            if (p.size() != 2)
                return refuse("motor start");
            d.motorRunning = true;
            d.motorValue = le16(p, 0);
            return result(0);
        case 7:
            if (!p.empty())
                return refuse("motor stop");
            // The motor value is kept, but command 4 key 3 reports 0 as long as the motor is
            // stopped.
            d.motorRunning = false;
            return result(0);
        case 8:
            if (p.size() != 4)
                return refuse("trigger distance");
            d.triggerDistance = le32(p, 0);
            return result(0);
        case 9:
            if (!p.empty())
                return refuse("trigger distance read");
            w.beginItem(key, kStatusAnswer);
            w.u16(0);
            w.u32(d.triggerDistance);
            return answer(true);
        default: return refuse("with an unknown key");
        }
    }
    if (index == 4 && (key == 2 || key == 3)) {
        if (!p.empty())
            return refuse("counter read");
        w.beginItem(key, kStatusAnswer);
        w.u16(0);
        if (key == 2) {
            w.u32(d.currentCount[0]);
            w.u32(d.currentCount[1]);
            w.u16(d.currentCountTail);
        } else {
            w.u16(d.motorRunning ? d.motorValue : 0);
            // The 64-bit displacement goes out as two u32, high half first: 0x100000002 is sent as
            // 1, then 2.
            w.u32(std::uint32_t(d.displacement >> 32));
            w.u32(std::uint32_t(d.displacement));
        }
        return answer(true);
    }
    if (index == 11 && key == 21) {
        // One u16 and three u32 make the 14 bytes.
        if (p.size() != 14)
            return refuse("one-pass numbers");
        d.onePassA = le16(p, 0);
        d.onePassNumbers = {le32(p, 2), le32(p, 6), le32(p, 10)};
        return result(0);
    }
    // Other commands, and other keys of commands 4 and 11, end here with no reply and no
    // violation.
    return false;
}

} // namespace testkit
