// The console's JSON document reads every file a user or a tool may have
// edited. Any text must parse or fail without fault, with an error text that
// points inside it; a parsed document must print, copy and compare
// consistently, and walking its members and elements through views and
// typed reads must never fault.
//
// Input: a file's whole content (a leading byte-order mark is skipped).
#include "CJsonObject.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

template <typename Key>
void readAll(neb::CJsonObject& doc, const Key& key)
{
    doc.GetValueType(key);
    doc.IsNull(key);
    std::string s;
    int32_t i32;
    uint32_t u32;
    int64_t i64;
    uint64_t u64;
    bool b;
    float f;
    double d;
    doc.Get(key, s);
    doc.Get(key, i32);
    doc.Get(key, u32);
    doc.Get(key, i64);
    doc.Get(key, u64);
    doc.Get(key, b);
    doc.Get(key, f);
    doc.Get(key, d);
    doc(key);
    neb::CJsonObject copy;
    if (doc.Get(key, copy))
        check(copy.ToString() == doc[key].ToString());
}

// The root's members or elements and theirs, one level down.
void walk(neb::CJsonObject& doc, int depth)
{
    if (doc.IsArray()) {
        const int n = doc.GetArraySize();
        for (int i = 0; i < n; ++i) {
            readAll(doc, i);
            if (depth > 0)
                walk(doc[uint32_t(i)], depth - 1);
        }
        check(doc[uint32_t(n)].IsEmpty());
        return;
    }
    std::string key;
    doc.ResetTraversing();
    int members = 0;
    while (doc.GetKey(key) && members < 1000) {
        ++members;
        check(doc.KeyExist(key));
        readAll(doc, key);
        if (depth > 0)
            walk(doc[key], depth - 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    neb::CJsonObject doc;
    if (!doc.Parse(text)) {
        check(doc.IsEmpty());
        check(!doc.GetErrorText().empty());
        return 0;
    }
    const std::string once = doc.ToString();
    neb::CJsonObject reread;
    check(reread.Parse(once));
    const std::string twice = reread.ToString();
    neb::CJsonObject formatted;
    check(formatted.Parse(doc.ToFormattedString()));
    check(formatted.ToString() == twice);

    const neb::CJsonObject copy(doc);
    check(copy.ToString() == once);
    check(copy == doc);

    walk(doc, 1);
    // Views taken by the walk leave the document as it was.
    check(doc.ToString() == once);
    return 0;
}
