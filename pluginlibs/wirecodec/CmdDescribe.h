#pragma once

// Names of commands for the request log: an optional table read once from
// "cmd-search.json" in the working folder. Without it (or when it does not
// parse) a command is named by its index and key.

#include <QString>

#include <cstdint>
#include <vector>

namespace wirecodec {

class CmdDescribeTable {
public:
    struct Entry {
        std::uint16_t cmdIndex = 0;
        std::uint16_t key = 0;
        QString describe;
    };

    // Reads the table; a missing or broken file leaves it not loaded.
    void load(const QString& path);

    // The first entry's text for (index, key); "cmd Index: %1 key: %2"
    // otherwise.
    QString describe(std::uint16_t cmdIndex, std::uint16_t key) const;

    bool loaded() const { return m_loaded; }
    bool track() const { return m_track; }
    const std::vector<Entry>& entries() const { return m_entries; }

private:
    std::vector<Entry> m_entries;
    bool m_loaded = false;
    bool m_track = false;
};

// The library's own table, loaded from "./cmd-search.json" once, when the
// first command is named.
const CmdDescribeTable& cmdDescribeTable();

} // namespace wirecodec
