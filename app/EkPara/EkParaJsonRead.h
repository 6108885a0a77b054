#pragma once
// Typed reads of the print-parameter documents that only use the wrapper's
// const operations, so that several threads may read one document at once.
// Nested values are reached through copies: a copy is the reader's own
// document, on which it may do as it likes.
#include "CJsonObject.hpp"
#include "cjson/EkJsonCore.h"

#include <algorithm>
#include <string>
#include <vector>

namespace EkParaJson {

// The kind codes GetValueType hands out.
using ekjson::kArray;
using ekjson::kInt;
using ekjson::kObject;
using ekjson::kReal;
using ekjson::kString;

inline neb::CJsonObject Child(const neb::CJsonObject& doc, const std::string& key)
{
    neb::CJsonObject out;
    if (!doc.Get(key, out))
        out.Clear();
    return out;
}

inline neb::CJsonObject Child(const neb::CJsonObject& doc, int index)
{
    neb::CJsonObject out;
    if (index < 0 || !doc.Get(index, out))
        out.Clear();
    return out;
}

inline int Int(const neb::CJsonObject& obj, const std::string& key)
{
    int32_t value = 0;
    return obj.Get(key, value) ? value : -1;
}

inline double Double(const neb::CJsonObject& obj, const std::string& key)
{
    double value = 0.0;
    return obj.Get(key, value) ? value : -1.0;
}

inline std::string String(const neb::CJsonObject& obj, const std::string& key)
{
    std::string value;
    return obj.Get(key, value) ? value : std::string();
}

// The elements of an array that read as integers, in order.
inline std::vector<int> IntElements(const neb::CJsonObject& array)
{
    std::vector<int> values;
    const int size = array.GetArraySize();
    for (int i = 0; i < size; ++i) {
        int32_t value = 0;
        if (array.Get(i, value))
            values.push_back(value);
    }
    return values;
}

inline std::string WithoutQuotes(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

} // namespace EkParaJson
