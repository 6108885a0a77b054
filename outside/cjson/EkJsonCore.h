// The JSON core under neb::CJsonObject.
//
// An item tree in which every number keeps both a 64-bit integer (with a sign
// mark telling whether that integer reads as signed or unsigned) and a double,
// so that integers up to 2^64 - 1 and down to -2^63 survive a round trip
// through text exactly. Parsing, printing and freeing are iterative: the depth
// of a document never reaches the machine stack.
//
// Items are reference counted (one count per owner: a parent, a document
// owner, or a view that borrows the item). A view therefore never outlives the
// memory of the item it shows, even when the item has been taken out of its
// document through another path. Counts are not atomic: a tree belongs to one
// thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ekjson {

// The codes are the kind codes the wrapper hands out; keep their values.
enum Kind : uint8_t {
    kFalse = 0,
    kTrue = 1,
    kNull = 2,
    kInt = 3,
    kReal = 4,
    kString = 5,
    kArray = 6,
    kObject = 7,
};

struct Item {
    Kind kind = kNull;
    int8_t sign = 1;  // integers: -1 reads bits as signed, +1 as unsigned
    uint32_t refs = 1;
    uint64_t bits = 0;  // integers: the value's bit pattern
    double real = 0.0;  // reals: the value; integers: bits read by the sign mark
    std::string name;   // member name while the item sits in an object
    std::string str;    // strings: the bytes
    std::vector<Item*> children;  // arrays and objects
};

// Makers. Each returns a new item with one reference, or nullptr when memory
// runs out.
Item* NewItem(Kind kind);
Item* NewBool(bool value);
Item* NewString(const std::string& value);
Item* NewSignedInt(int64_t value);    // sign mark -1
Item* NewUnsignedInt(uint64_t value);  // sign mark +1
Item* NewReal(double value);

void Retain(Item* item);
// Drops one reference; frees the item and, in turn, the children it held the
// last reference to. Null is ignored.
void Release(Item* item);

// Reads one value from a NUL-terminated text: bytes 1 to 32 before each token
// are white space; what follows the value is not looked at. On failure returns
// nullptr and sets *stop to where reading stopped.
Item* Parse(const char* text, const char** stop);

// Nesting deeper than this fails the parse.
constexpr std::size_t kMaxParseDepth = 10000;

// Appends the item's text to out.
void PrintCompact(const Item& item, std::string& out);
void PrintFormatted(const Item& item, std::string& out);

// The number and string forms the printers use, for callers that write single
// values. AppendReal writes "%.15f"; a non-finite value, which has no JSON
// form, is written null.
void AppendInteger(const Item& item, std::string& out);
void AppendReal(double value, std::string& out);
void AppendQuoted(const std::string& bytes, std::string& out);

// Object members. Names match without regard to ASCII letter case and the
// first match counts. The find functions return the index or npos.
constexpr std::size_t npos = static_cast<std::size_t>(-1);
bool NameEquals(const std::string& a, const std::string& b);
std::size_t FindMember(const Item& object, const std::string& name);
Item* GetMember(const Item& object, const std::string& name);
// Takes over value's reference and gives it the name.
void AppendMember(Item& object, const std::string& name, Item* value);
// Removes the first matching member; false when none matched.
bool RemoveMember(Item& object, const std::string& name);
// Puts value (reference taken over, named `name`) in place of the first
// matching member; false, and value untouched, when none matched.
bool ReplaceMember(Item& object, const std::string& name, Item* value);

// Array elements. The functions that take an item take over its reference.
std::size_t ArraySize(const Item& array);
Item* ArrayAt(const Item& array, std::size_t index);
void ArrayAppend(Item& array, Item* value);
void ArrayInsertHead(Item& array, Item* value);
bool ArrayRemove(Item& array, std::size_t index);
// False, and value untouched, for an index past the end.
bool ArrayReplace(Item& array, std::size_t index, Item* value);

// Typed reads with the conversions of the wrapper's Get: an integer gives its
// low bits, a real is truncated toward zero and saturates at the target's
// limits (NaN has no integer value), strings and bools only from their own
// kinds. False, `value` untouched, for a null item or one of another kind.
bool ReadInt32(const Item* item, int32_t& value);
bool ReadUint32(const Item* item, uint32_t& value);  // reals through signed 64 bits
bool ReadInt64(const Item* item, int64_t& value);
bool ReadUint64(const Item* item, uint64_t& value);
bool ReadFloat(const Item* item, float& value);
bool ReadDouble(const Item* item, double& value);
bool ReadBool(const Item* item, bool& value);
bool ReadString(const Item* item, std::string& value);

}  // namespace ekjson
