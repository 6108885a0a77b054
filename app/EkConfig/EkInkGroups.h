#pragma once
// The ink groups that the ink-order page sends to the boards: one text of
// four colour codes per group, character k of group j being byte 4j + k of
// the ink-order parameter.
#include <cstdint>
#include <string>
#include <vector>

// Two groups at least, one per head beyond that. Empty when the bytes do not
// hold every group whole: the boards get the full table or none of it.
std::vector<std::string> BuildInkGroups(const std::vector<uint8_t>& inkOrders, int headCount);
