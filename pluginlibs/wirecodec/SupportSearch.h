#pragma once

// Which commands board 0 supports (command 1, key 10). A command the board
// does not list counts as supported; only an explicit flag other than 1
// marks one as unsupported.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <vector>

namespace wirecodec {

class WIRECODEC_EXPORT SupportSearch {
public:
    struct Entry {
        std::uint16_t command = 0;
        std::uint16_t flag = 0;   // 1: supported
    };

    SupportSearch() = default;

    // Asks board 0 and replaces the list; true on success. A reply cut inside
    // the entries fails and keeps the entries read before the cut.
    bool searchSupportCmdList();
    int size() const { return int(m_entries.size()); }
    bool whetherSupport(int command);

private:
    std::vector<Entry> m_entries;
};

} // namespace wirecodec
