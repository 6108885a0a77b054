#pragma once

// The parameter commands' layouts as the console ships them (the command
// tables of its parameter model: "serialize_net.json", and the database
// "serialize_net.db" generated from it), read by the simulated board so that
// it understands a parameter command byte for byte, keeps the values a write
// carries and answers a read with them. Reading and writing columns is the
// simulator's own code.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testkit {

struct SimColumn {
    std::string uid;
    std::int32_t value = 0;
    std::uint8_t type = 0;   // 0 parameter, 1 constant, 2 reserved
    std::int8_t sortId = 0;
    std::uint8_t length = 0;
    std::uint8_t bits = 0;   // 0 (or 64 and more): every bit
    std::uint8_t shift = 0;  // 1-7: packed into the byte before
};

struct SimCommandLayout {
    std::uint16_t cmdId = 0;
    std::string uid;
    std::uint16_t index = 0;   // frame command index
    std::uint8_t itemCount = 0;
    std::vector<SimColumn> columns; // in sending order
};

// Stored parameter values, by parameter uid: an integer column's value in
// `length` little-endian bytes, a block column's bytes.
using SimParamValues = std::map<std::string, std::vector<std::uint8_t>>;

class SimParamTables {
public:
    // "*.db": the generated database; anything else: the JSON form with its
    // command uid, index and item count per layout. False with the reason.
    bool load(const std::string& path, std::string* error = nullptr);

    const std::vector<SimCommandLayout>& layouts() const { return m_layouts; }
    const SimCommandLayout* find(const std::string& uid) const;
    bool empty() const { return m_layouts.empty(); }

    // The layout that answers a request layout: "X.Send" is answered by
    // "X.Recv", any other uid U by "U.Recv"; null when there is none.
    const SimCommandLayout* replyFor(const SimCommandLayout& request) const;

private:
    bool loadJson(const std::string& path, std::string* error);
    bool loadDatabase(const std::string& path, std::string* error);

    std::vector<SimCommandLayout> m_layouts;
};

// Reads `bytes` (the frame behind its header) as `layout`: true when every
// constant matches and the columns use up the bytes exactly; the parameter
// columns' values go to `values`.
bool readColumns(const SimCommandLayout& layout, const std::vector<std::uint8_t>& bytes, SimParamValues& values);

// Writes `layout` with the stored `values` (absent ones as zeros).
std::vector<std::uint8_t> writeColumns(const SimCommandLayout& layout, const SimParamValues& values);

} // namespace testkit
