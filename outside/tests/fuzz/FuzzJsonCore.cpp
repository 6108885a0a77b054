// Every JSON file the console reads (definitions, print parameters, command
// tables, module settings) goes through this core. Any text must parse or
// fail without fault and within its bytes; what parses must print to text
// that parses again, and printing must reach a fixed point at once: the
// compact and the indented forms of a document read back to the same
// document.
//
// Input: the text, as the wrapper hands it over (up to its first NUL).
#include "cjson/EkJsonCore.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace ekjson;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Owned {
    Item* item;
    explicit Owned(Item* i) : item(i) {}
    ~Owned() { Release(item); }
};

std::string compact(const Item& item)
{
    std::string out;
    PrintCompact(item, out);
    return out;
}

// Reads a text the core printed; it must be a complete document.
std::string reprint(const std::string& text)
{
    const char* stop = nullptr;
    Owned again(Parse(text.c_str(), &stop));
    check(again.item != nullptr);
    return compact(*again.item);
}

// Member lookup finds a member of the same name, never one after it.
void checkMembers(const Item& object)
{
    for (std::size_t i = 0; i < object.children.size(); ++i) {
        const std::size_t found = FindMember(object, object.children[i]->name);
        check(found <= i && NameEquals(object.children[found]->name, object.children[i]->name));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* stop = nullptr;
    Owned parsed(Parse(text.c_str(), &stop));
    if (parsed.item == nullptr) {
        check(stop >= text.c_str() && stop <= text.c_str() + text.size());
        return 0;
    }
    const Item& root = *parsed.item;
    if (root.kind == kObject)
        checkMembers(root);
    if (root.kind == kArray)
        check(ArraySize(root) == root.children.size());

    const std::string once = compact(root);
    const std::string twice = reprint(once);
    check(reprint(twice) == twice);
    std::string formatted;
    PrintFormatted(root, formatted);
    check(reprint(formatted) == twice);

    // Typed reads of the root's values never fault, whatever their kind.
    for (const Item* child : root.children) {
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f;
        double d;
        bool b;
        std::string s;
        ReadInt32(child, i32);
        ReadUint32(child, u32);
        ReadInt64(child, i64);
        ReadUint64(child, u64);
        ReadFloat(child, f);
        ReadDouble(child, d);
        ReadBool(child, b);
        ReadString(child, s);
    }
    return 0;
}
