#pragma once

// What the printer searches find, kept per board until the exports copy it
// into lists. The raw-socket search and the packet-capture search keep the
// same fields in their result maps, keyed by board MAC (the first entry for a
// MAC stays), and build their lists the same way.

#include "ethwire/PrinterRecords.h"

#include <cstdint>
#include <map>

namespace ethwire {

// One board the raw-socket search proved, and what the group export reads of
// it.
struct SearchResult {
    EkPrinterRecord record{};
    std::uint8_t grouped = 0;
    int groupKind = 0;
    std::uint64_t groupKey = 0;
    std::uint32_t interfaceIndex = 0;
};
using SearchResultMap = std::map<std::uint64_t, SearchResult>;

// A board that never answered its probe is no result.
template <class ResultMap>
void dropUnanswered(ResultMap& results)
{
    for (auto it = results.begin(); it != results.end();)
        it = it->second.record.answered == 0 ? results.erase(it) : std::next(it);
}

struct LeaveOutNone {
    template <class Result>
    bool operator()(const Result&) const
    {
        return false;
    }
};

// Appends a copy of every record in map order, leaving out those `leaveOut`
// names. False when an allocation failed: the list ends there.
template <class ResultMap, class LeaveOut = LeaveOutNone>
bool appendRecords(RecordListBuilder& list, const ResultMap& results, LeaveOut leaveOut = {})
{
    for (const auto& entry : results)
        if (!leaveOut(entry.second) && !list.append(entry.second.record))
            return false;
    return true;
}

// Adds every grouped board in map order to its group, leaving out those
// `leaveOut` names. False when an allocation failed.
template <class ResultMap, class LeaveOut = LeaveOutNone>
bool addGroups(GroupListBuilder& groups, const ResultMap& results, LeaveOut leaveOut = {})
{
    for (const auto& entry : results) {
        const auto& r = entry.second;
        if (r.grouped && !leaveOut(r) && !groups.add(r.groupKind, r.groupKey, r.record))
            return false;
    }
    return true;
}

} // namespace ethwire
