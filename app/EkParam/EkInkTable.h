#pragma once
// The ink vocabulary: parameters store inks as one-byte codes, the operator
// sees short names. The tables are built during static initialisation and
// never change afterwards, so any thread may read them. The display colours
// of the names belong to the widgets library (EkInkColor.h).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The 15 names offered for an ink slot, in code order 0..14.
extern const std::vector<std::string> InkNames;
// Every named code, including the spot inks S1..S4 and the second set Y2..K2.
extern const std::map<std::string, uint8_t> InkNameToId;

// 255 for a name not in InkNameToId (the match is exact and case-sensitive).
uint8_t GetInkIdByName(const std::string& name);
std::vector<std::string> GetInkNames();
// Empty for a code without a name.
std::string GetInkName(uint8_t code);
// The one-character tag of a code; '\0' for a code without a name.
char GetInkLetter(uint8_t code);
