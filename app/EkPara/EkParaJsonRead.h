#pragma once
// Reads of the print-parameter documents where they lie. The board threads
// read the print settings during a print; a copy of a section per read
// (print, parse) would cost far more than the value. A node changes nothing
// in the document, so readers that share the documents' lock may walk one
// document at the same time.
//
// Lookups and reads follow the wrapper's Get: member names match without
// regard to ASCII letter case (first match), a missing member or element
// gives a node on which every read fails, and the numbers convert as Get
// converts them. A real that is not finite has no JSON text and reads as
// missing, as it would after the document went through its text.
#include "CJsonObject.hpp"
#include "cjson/EkJsonCore.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace EkParaJson {

// The kind codes GetValueType hands out.
using ekjson::kArray;
using ekjson::kInt;
using ekjson::kObject;
using ekjson::kReal;
using ekjson::kString;

// A place in a document; valid while the caller holds the documents' lock
// and no writer has run since it was found.
class Node {
public:
    explicit Node(const neb::CJsonObject& doc) : m_item(doc.RootItem()) {}

    Node operator[](const std::string& key) const
    {
        return Node(m_item ? ekjson::GetMember(*m_item, key) : nullptr);
    }
    Node operator[](int index) const
    {
        if (!m_item || m_item->kind != ekjson::kArray || index < 0)
            return Node(nullptr);
        return Node(ekjson::ArrayAt(*m_item, static_cast<std::size_t>(index)));
    }

    bool Exists() const { return m_item != nullptr; }
    // GetValueType's code; 0 when missing.
    int Type() const { return m_item ? static_cast<int>(m_item->kind) : 0; }
    // GetArraySize: the element count of an array, 0 for anything else.
    int Size() const
    {
        return m_item && m_item->kind == ekjson::kArray ? static_cast<int>(ekjson::ArraySize(*m_item)) : 0;
    }

    bool Get(int32_t& value) const { return Finite() && ekjson::ReadInt32(m_item, value); }
    bool Get(double& value) const { return Finite() && ekjson::ReadDouble(m_item, value); }
    bool Get(std::string& value) const { return ekjson::ReadString(m_item, value); }

    // The compact text, as ToString gives it.
    std::string Compact() const
    {
        std::string text;
        if (m_item)
            ekjson::PrintCompact(*m_item, text);
        return text;
    }

private:
    explicit Node(const ekjson::Item* item) : m_item(item) {}
    bool Finite() const { return !m_item || m_item->kind != ekjson::kReal || std::isfinite(m_item->real); }

    const ekjson::Item* m_item;
};

inline int Int(const Node& node)
{
    int32_t value = 0;
    return node.Get(value) ? value : -1;
}

inline double Double(const Node& node)
{
    double value = 0.0;
    return node.Get(value) ? value : -1.0;
}

inline std::string String(const Node& node)
{
    std::string value;
    return node.Get(value) ? value : std::string();
}

// The elements of an array that read as integers, in order.
inline std::vector<int> IntElements(const Node& array)
{
    std::vector<int> values;
    const int size = array.Size();
    for (int i = 0; i < size; ++i) {
        int32_t value = 0;
        if (array[i].Get(value))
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
