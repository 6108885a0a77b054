/*
 * Loads command layouts from a JSON file or an SQLite database and uses them to translate between
 * the bytes behind a frame header and parameter values kept by uid. load picks one of the two
 * loaders, which both fill m_layouts, and find and replyFor choose a layout from it. readColumns
 * and writeColumns then walk that layout's columns in order, so column order is byte order on the
 * wire. Values pass between the two as little-endian bytes in SimParamValues, which lets a reply
 * carry what an earlier write stored.
 */
#include "boardsim/SimParamTables.h"

#include "platform/ByteOrder.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <fstream>
#include <sstream>

namespace testkit {

namespace {

// Returns false so that a loader can report and leave in one statement; a null `error` drops the
// text.
bool fail(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Columns of these lengths are handled as integers, all others as byte blocks.
bool isWord(unsigned length)
{
    return length == 1 || length == 2 || length == 4 || length == 8;
}

// Zero and 64 or more are split off because zero means every bit and shifting a 64-bit value by 64
// is undefined. 3 bits give 0x7.
std::uint64_t maskOf(unsigned bits)
{
    return bits == 0 || bits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
}

std::uint64_t widthMask(unsigned length)
{
    return length >= 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * length)) - 1;
}

} // namespace

bool SimParamTables::load(const std::string& path, std::string* error)
{
    // Clearing first means a failed load leaves no layouts of the previous file. Pointers handed
    // out by find or replyFor end here too.
    m_layouts.clear();
    return endsWith(path, ".db") ? loadDatabase(path, error) : loadJson(path, error);
}

bool SimParamTables::loadJson(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(error, "cannot open " + path);
    std::stringstream text;
    text << in.rdbuf();
    try {
        // A syntax error, a missing key or a value of the wrong type throws, so the one handler
        // below covers them all.
        const nlohmann::json root = nlohmann::json::parse(text.str());
        for (const auto& buffer : root.at("ParamsBuffer")) {
            SimCommandLayout layout;
            layout.cmdId = std::uint16_t(buffer.at("BufferId").get<long long>());
            layout.uid = buffer.at("CmdUid").get<std::string>();
            layout.index = std::uint16_t(buffer.at("CmdIndex").get<long long>());
            layout.itemCount = std::uint8_t(buffer.at("KeyNum").get<long long>());
            for (const auto& p : buffer.at("Params")) {
                SimColumn c;
                c.uid = p.at("ParamUid").get<std::string>();
                c.value = std::int32_t(p.at("Value").get<long long>());
                c.type = std::uint8_t(p.at("Type").get<long long>());
                c.sortId = std::int8_t(p.at("SortId").get<long long>());
                c.length = std::uint8_t(p.at("Length").get<long long>());
                c.bits = std::uint8_t(p.at("Bits").get<long long>());
                c.shift = std::uint8_t(p.at("Shift").get<long long>());
                // A column without length takes no bytes in the frame.
                if (c.length != 0)
                    layout.columns.push_back(c);
            }
            // Stable, so columns with equal sortId keep their order in the file; a swap would move
            // their bytes in the frame.
            std::stable_sort(layout.columns.begin(), layout.columns.end(),
                             [](const SimColumn& a, const SimColumn& b) { return a.sortId < b.sortId; });
            m_layouts.push_back(std::move(layout));
        }
    } catch (const std::exception& e) {
        // Drops the layouts read before the error, so a failure never leaves half a table.
        m_layouts.clear();
        return fail(error, path + ": " + e.what());
    }
    return true;
}

bool SimParamTables::loadDatabase(const std::string& path, std::string* error)
{
    try {
        SQLite::Database db(path, SQLite::OPEN_READONLY);
        // Maps a command id to its position in m_layouts; a position stays valid while the vector
        // grows, a pointer would not. If an id repeats, the last layout gets the columns.
        std::map<std::uint16_t, std::size_t> at;
        SQLite::Statement info(db, "SELECT cmd_id,cmd_uid,cmd_index,key_num FROM cmd_info");
        while (info.executeStep()) {
            SimCommandLayout layout;
            layout.cmdId = std::uint16_t(info.getColumn(0).getInt());
            layout.uid = info.getColumn(1).getString();
            layout.index = std::uint16_t(info.getColumn(2).getInt());
            layout.itemCount = std::uint8_t(info.getColumn(3).getInt());
            at[layout.cmdId] = m_layouts.size();
            m_layouts.push_back(std::move(layout));
        }
        // The query's order replaces the sort of the JSON loader, with sn deciding between equal
        // sort_id values.
        SQLite::Statement columns(
            db, "SELECT cmd_id,uid,sort_id,length,type,value,bits,shift FROM cmd_column ORDER BY cmd_id,sort_id,sn");
        while (columns.executeStep()) {
            if (columns.getColumn("cmd_id").isNull() || columns.getColumn("uid").isNull())
                continue;
            const auto it = at.find(std::uint16_t(columns.getColumn("cmd_id").getInt()));
            SimColumn c;
            c.uid = columns.getColumn("uid").getString();
            c.sortId = std::int8_t(columns.getColumn("sort_id").getInt());
            c.length = std::uint8_t(columns.getColumn("length").getInt());
            c.type = std::uint8_t(columns.getColumn("type").getInt());
            c.value = columns.getColumn("value").getInt();
            c.bits = std::uint8_t(columns.getColumn("bits").getInt());
            c.shift = std::uint8_t(columns.getColumn("shift").getInt());
            // Columns whose command is not in cmd_info are dropped.
            if (it != at.end() && c.length != 0)
                m_layouts[it->second].columns.push_back(c);
        }
    } catch (const std::exception& e) {
        m_layouts.clear();
        return fail(error, path + ": " + e.what());
    }
    return true;
}

// The first match wins. The pointer refers into m_layouts and lasts until the next load.
const SimCommandLayout* SimParamTables::find(const std::string& uid) const
{
    for (const auto& l : m_layouts)
        if (l.uid == uid)
            return &l;
    return nullptr;
}

const SimCommandLayout* SimParamTables::replyFor(const SimCommandLayout& request) const
{
    const std::string send = ".Send";
    if (endsWith(request.uid, send))
        return find(request.uid.substr(0, request.uid.size() - send.size()) + ".Recv");
    return find(request.uid + ".Recv");
}

bool readColumns(const SimCommandLayout& layout, const std::vector<std::uint8_t>& bytes, SimParamValues& values)
{
    // Values are gathered here and handed over only after the whole layout has matched, so a
    // failed attempt leaves `values` untouched.
    SimParamValues found;
    std::size_t offset = 0;
    for (const SimColumn& c : layout.columns) {
        const unsigned length = c.length;
        if (c.shift != 0) {
            // A packed column starts inside the last byte consumed, so it needs a byte before it,
            // and its length counts that shared byte.
            if (offset == 0 || c.shift >= 8 || !isWord(length) || offset - 1 + length > bytes.size())
                return false;
        } else if (offset + length > bytes.size()) {
            return false;
        }
        // A block is compared or stored bytewise, with `bits` ignored. A constant block must
        // repeat the low byte of its value, and a reserved one is skipped unchecked.
        if (c.shift == 0 && !isWord(length)) {
            const std::vector<std::uint8_t> block(bytes.begin() + long(offset), bytes.begin() + long(offset + length));
            if (c.type == 1
                && std::any_of(block.begin(), block.end(), [&](std::uint8_t b) { return b != std::uint8_t(c.value); }))
                return false;
            if (c.type == 0)
                found[c.uid] = block;
            offset += length;
            continue;
        }
        std::uint64_t v = 0;
        if (c.shift != 0) {
            // With the byte 0xA5, a column of 4 bits and shift 0 yields 5; a following one-byte
            // column of 4 bits and shift 4 rereads that byte and yields 0xA, leaving the offset
            // where it was.
            v = (plat::loadLe(bytes.data() + offset - 1, length) >> c.shift) & maskOf(c.bits);
            offset = offset - 1 + length;
        } else {
            v = plat::loadLe(bytes.data() + offset, length) & maskOf(c.bits);
            offset += length;
        }
        if (c.type == 1) {
            // A negative constant is sign-extended and then cut to the column: -1 in two bytes
            // with every bit used is expected as 0xFFFF.
            const std::uint64_t expected =
                std::uint64_t(std::int64_t(c.value)) & widthMask(length) & maskOf(c.bits);
            if (v != expected)
                return false;
        } else if (c.type == 0) {
            // Stored already shifted down and in the column's full length, the form writeColumns
            // loads again.
            std::vector<std::uint8_t> stored(length);
            plat::storeLe(stored.data(), length, v);
            found[c.uid] = stored;
        } else if (c.type != 2) {
            return false;
        }
    }
    if (offset != bytes.size())
        return false;
    // Overwrites the uids this layout carries and leaves other stored values alone.
    for (auto& [uid, v] : found)
        values[uid] = std::move(v);
    return true;
}

// The counterpart of readColumns. Constants and reserved columns are written from the table's own
// value, so only parameters are looked up in `values`.
std::vector<std::uint8_t> writeColumns(const SimCommandLayout& layout, const SimParamValues& values)
{
    std::vector<std::uint8_t> out;
    for (const SimColumn& c : layout.columns) {
        const unsigned length = c.length;
        std::vector<std::uint8_t> stored;
        if (c.type == 0) {
            const auto it = values.find(c.uid);
            if (it != values.end())
                stored = it->second;
        }
        if (!isWord(length)) {
            // A block: a constant's or filler's bytes all equal its value.
            stored.resize(length, c.type == 0 ? 0 : std::uint8_t(c.value));
            out.insert(out.end(), stored.begin(), stored.end());
            continue;
        }
        std::uint64_t v = 0;
        if (c.type == 0) {
            // Padding to 8 bytes lets the load below read `length` bytes even when the stored
            // value is shorter or absent.
            stored.resize(8, 0);
            v = plat::loadLe(stored.data(), std::min(8u, length));
        } else {
            v = std::uint64_t(std::int64_t(c.value));
        }
        // Cuts surplus bits before the shift, so they cannot spill into the bits of a neighbouring
        // column.
        v &= maskOf(c.bits);
        if (c.shift == 0 || out.empty()) {
            out.resize(out.size() + length, 0);
            plat::storeLe(out.data() + out.size() - length, length, v);
        } else {
            // Reopens the last byte written and adds only length - 1 new ones. With 0x05 there and
            // the value 0xA at shift 4, the low bits 5 are kept and the byte becomes 0xA5.
            const std::size_t start = out.size() - 1;
            out.resize(start + length, 0);
            const std::uint64_t field = plat::loadLe(out.data() + start, length);
            const std::uint64_t low = field & ((std::uint64_t(1) << c.shift) - 1);
            plat::storeLe(out.data() + start, length, low | (v << c.shift));
        }
    }
    return out;
}

} // namespace testkit
