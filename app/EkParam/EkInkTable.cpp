/*
 * Translates between one-byte ink codes and their names and letters. Lookups by code scan
 * kInkCodes through FindCode, while lookups by name go through InkNameToId, a map built from the
 * same rows. InkNames is a separate hand-written list, so a change to the first 15 rows must be
 * repeated there.
 */
#include "EkInkTable.h"

#include "EkStartupTables.h"

#include <array>

namespace {

struct InkCode {
    uint8_t code;
    const char* name;
    char letter;
};

// One row per named code; codes in between have no name.
constexpr std::array<InkCode, 23> kInkCodes{{
    {0, "Y", 'Y'},   {1, "M", 'M'},   {2, "C", 'C'},    {3, "K", 'K'},
    {4, "Lc", 'c'},  {5, "Lm", 'm'},  {6, "Lk", 'k'},   {7, "LLk", 'k'},
    {8, "W", 'W'},   {9, "V", 'V'},   {10, "O", 'O'},   {11, "B", 'B'},
    {12, "G", 'G'},  {13, "R", 'R'},  {14, "N", '*'},
    {24, "S1", '1'}, {25, "S2", '2'}, {26, "S3", '3'},  {27, "S4", '4'},
    {48, "Y2", 'Y'}, {49, "M2", 'M'}, {50, "C2", 'C'},  {51, "K2", 'K'},
}};

// The pointer leads into the constant table, so it stays valid for the whole run; a code in a gap,
// such as 15, gives null.
const InkCode* FindCode(uint8_t code)
{
    for (const InkCode& ink : kInkCodes) {
        if (ink.code == code)
            return &ink;
    }
    return nullptr;
}

// Can run during static initialisation because kInkCodes is a compile-time constant and is ready
// before it.
std::map<std::string, uint8_t> BuildNameToId()
{
    std::map<std::string, uint8_t> table;
    for (const InkCode& ink : kInkCodes)
        table.emplace(ink.name, ink.code);
    return table;
}

} // namespace

EK_STARTUP_ROW(InkNames) const std::vector<std::string> InkNames{
    "Y", "M", "C", "K", "Lc", "Lm", "Lk", "LLk", "W", "V", "O", "B", "G", "R", "N"};

EK_STARTUP_ROW(InkNameToId) const std::map<std::string, uint8_t> InkNameToId = BuildNameToId();

uint8_t GetInkIdByName(const std::string& name)
{
    // No row uses 255, so it cannot be mistaken for a real code; "K2" gives 51, "k2" gives 255.
    auto it = InkNameToId.find(name);
    return it == InkNameToId.end() ? 255 : it->second;
}

std::vector<std::string> GetInkNames()
{
    return InkNames;
}

std::string GetInkName(uint8_t code)
{
    const InkCode* ink = FindCode(code);
    return ink ? ink->name : std::string();
}

// Letters are not unique: codes 6 and 7 both give 'k', and 0 and 48 both give 'Y', so a letter
// cannot be turned back into a code.
char GetInkLetter(uint8_t code)
{
    const InkCode* ink = FindCode(code);
    return ink ? ink->letter : '\0';
}
