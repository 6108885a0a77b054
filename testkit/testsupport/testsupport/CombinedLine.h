#pragma once

// One line of a combined two-station file, stretch by stretch. The right
// station's line comes first, after the pad up to its place; then zeros up
// to the byte that holds the left station's place; then the left station's
// line; then the empty bytes to the line's end.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace testsupport {

// Where the stretches lie, in bytes from the line's start.
struct CombinedLineLayout {
    std::size_t pad;    // zeros before the right station's line
    std::size_t right;  // the right station's line
    std::size_t leftAt; // the byte that holds the left station's place
    std::size_t left;   // the left station's line
    std::size_t tail;   // zeros after it, to the line's end
};

// Every byte of the right station's stretch is `rightByte`, every byte of
// the left station's `leftByte` (zero where a station has no row), and every
// other byte zero; the line is exactly as long as the layout.
inline void ExpectCombinedLine(const std::string& line, const CombinedLineLayout& at, char rightByte, char leftByte)
{
    const std::size_t gap = at.leftAt - at.pad - at.right;
    EXPECT_EQ(line.substr(0, at.pad), std::string(at.pad, '\0')) << "the pad before the right station";
    EXPECT_EQ(line.substr(at.pad, at.right), std::string(at.right, rightByte)) << "the right station's line";
    EXPECT_EQ(line.substr(at.pad + at.right, gap), std::string(gap, '\0')) << "between the stations";
    EXPECT_EQ(line.substr(at.leftAt, at.left), std::string(at.left, leftByte)) << "the left station's line";
    EXPECT_EQ(line.substr(at.leftAt + at.left), std::string(at.tail, '\0')) << "after the left station";
}

} // namespace testsupport
