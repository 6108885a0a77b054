// Which request a board that puts back the number of the request before, or
// numbers its answer as it leaves, may name in a print-control answer, from
// the order the console noted its requests to the board on all of its links.

#include "EkCmdLinks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct BesideCase {
    const char* name;
    std::vector<std::uint16_t> noted; // in the order the writes were noted
    std::uint16_t copy;               // the copy's number
    std::uint16_t answer;             // the number its answer carries
    bool beside;
};

TEST(BoardHearing, TheRequestBeforeACopyIsFoundWhereTwoLinksNoteTheirWritesInEitherOrder)
{
    // 10 a query, 20 the command's copy, 11 and 12 later queries of the
    // heartbeat's link.
    const BesideCase cases[] = {
        {"noted in the order the board took them", {10, 20}, 20, 10, true},
        // The copy's write returned first, its note came after the query
        // written just after it.
        {"the copy noted after the next query", {10, 11, 20}, 20, 10, true},
        {"the query before it noted after the copy", {10, 20, 11}, 20, 11, true},
        {"three places before", {9, 10, 11, 20}, 20, 9, false},
        // A board that numbers its answer as it leaves: the last request it
        // took by then, however many queries came after the copy.
        {"two places after", {10, 20, 11, 12}, 20, 12, true},
        {"four places after", {10, 20, 11, 12, 13, 14}, 20, 14, true},
        {"a number never sent", {10, 20}, 20, 30, false},
        {"a copy never sent", {10, 20}, 21, 10, false},
        // Copies of one command share its number: the latest one counts.
        {"before the latest copy", {10, 20, 11, 12, 20}, 20, 12, true},
        {"before an earlier copy only", {9, 10, 20, 11, 12, 20}, 20, 9, false},
        // Two copies in a row: the one before the first is the number a
        // board that stopped changing it answers both with, no sign of the
        // request before each.
        {"two places before, past a copy of its own", {10, 20, 20}, 20, 10, false},
    };
    for (const BesideCase& c : cases) {
        SCOPED_TRACE(c.name);
        ekcmd::BoardHearing hearing;
        for (std::uint16_t n : c.noted)
            hearing.requestSent(n);
        EXPECT_EQ(hearing.besideRequest(c.copy, c.answer), c.beside);
    }
}

} // namespace
