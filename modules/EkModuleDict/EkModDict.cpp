/*
 * Stores each value as its own typed copy in a variant and hands it back through the caller's
 * buffer objects. The type code of a call is turned into a C++ type by WithElement, and the lambda
 * given to it then picks the matching alternative. Reads demand exactly the stored type, except
 * GetDouble, which converts the first number of a list. No method takes a lock, so callers sharing
 * an instance between threads must order their calls themselves.
 */
#include "EkModDict.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// Carries a type as an ordinary argument, so a generic lambda can recover it with
// decltype(tag)::type.
template <class T>
struct Tag {
    using type = T;
};

// Calls f with the element type of a code (std::string for code 6); false
// for a code outside 1 to 6 without calling f.
template <class F>
bool WithElement(IEkModDict::ValueType type, F&& f)
{
    switch (type) {
    case IEkModDict::kInt8:
        f(Tag<std::int8_t>{});
        return true;
    case IEkModDict::kInt16:
        f(Tag<std::int16_t>{});
        return true;
    case IEkModDict::kInt32:
        f(Tag<std::int32_t>{});
        return true;
    case IEkModDict::kInt64:
        f(Tag<std::int64_t>{});
        return true;
    case IEkModDict::kDouble:
        f(Tag<double>{});
        return true;
    case IEkModDict::kString:
        f(Tag<std::string>{});
        return true;
    default:
        return false;
    }
}

// A one-dimensional string is the text itself, not a list of strings; a list of strings is the
// two-dimensional form.
template <class T>
using Array1D = std::conditional_t<std::is_same_v<T, std::string>, std::string, std::vector<T>>;
template <class T>
using Array2D = std::conditional_t<std::is_same_v<T, std::string>, std::vector<std::string>, std::vector<std::vector<T>>>;

// A null pointer counts as no bytes, whatever the count says.
template <class T>
Array1D<T> FromBytes(const void* data, std::size_t byteCount)
{
    Array1D<T> out;
    if (data == nullptr)
        return out;
    if constexpr (std::is_same_v<T, std::string>) {
        out.assign(static_cast<const char*>(data), byteCount);
    } else if constexpr (sizeof(T) == 1) {
        // Bytes are copied once, not zeroed first (lines of a print stream).
        const auto* p = static_cast<const T*>(data);
        out.assign(p, p + byteCount);
    } else {
        // Leftover bytes that fill no whole element are dropped: 10 bytes read as int32 give 2
        // elements and copy 8 bytes. memcpy also spares the source any alignment requirement.
        out.resize(byteCount / sizeof(T));
        if (!out.empty())
            std::memcpy(out.data(), data, out.size() * sizeof(T));
    }
    return out;
}

// Bytes, not elements: three int64 values give 24. For text the terminating zero is not counted.
template <class T>
std::size_t ByteSize(const Array1D<T>& a)
{
    if constexpr (std::is_same_v<T, std::string>)
        return a.size();
    else
        return a.size() * sizeof(T);
}

// Has to run before a key reaches the map, because building a std::string from a null pointer is
// undefined.
bool ValidKey(const char* key)
{
    return key != nullptr && key[0] != '\0';
}

} // namespace

void EkModDict::Reset()
{
    m_values.clear();
}

// The result points into the map and stays valid until that entry is erased or the map is cleared;
// adding other keys does not move it.
const EkModDict::Value* EkModDict::Find(const char* key) const
{
    if (!ValidKey(key))
        return nullptr;
    const auto it = m_values.find(key);
    return it == m_values.end() ? nullptr : &it->second;
}

bool EkModDict::SetArray(ValueType type, const char* key, const void* data, std::size_t byteCount)
{
    if (!ValidKey(key))
        return false;
    Value value;
    // An unknown type code leaves the value empty, and the key is still stored: Exists then
    // reports it, while the typed reads fail.
    WithElement(type, [&](auto tag) { value = FromBytes<typename decltype(tag)::type>(data, byteCount); });
    m_values[key] = std::move(value);
    return true;
}

bool EkModDict::GetArray(ValueType type, const char* key, IReadBuffer* out)
{
    const Value* value = Find(key);
    if (value == nullptr || out == nullptr)
        return false;
    bool result = false;
    WithElement(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // No conversion takes place: a list stored as int32 and read as int64 gives false, and the
        // buffer is not touched.
        if (const auto* a = std::get_if<Array1D<T>>(value))
            result = out->Assign(a->data(), ByteSize<T>(*a));
    });
    return result;
}

bool EkModDict::Set2D(ValueType type, const char* key, IReadBufferD2* source)
{
    if (!ValidKey(key) || source == nullptr)
        return false;
    Value value;
    WithElement(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        Array2D<T> rows(source->Rows());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const void* data = nullptr;
            std::size_t byteCount = 0;
            // A row that cannot be read stays empty and keeps its index, so the rows after it do
            // not shift.
            if (source->GetRow(i, &data, &byteCount))
                rows[i] = FromBytes<T>(data, byteCount);
        }
        value = std::move(rows);
    });
    m_values[key] = std::move(value);
    return true;
}

bool EkModDict::Get2D(ValueType type, const char* key, IReadBufferD2* target)
{
    const Value* value = Find(key);
    if (value == nullptr || target == nullptr)
        return false;
    bool result = false;
    WithElement(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto* rows = std::get_if<Array2D<T>>(value);
        if (rows == nullptr || !target->Resize(rows->size()))
            return;
        for (std::size_t i = 0; i < rows->size(); ++i) {
            const Array1D<T>& row = (*rows)[i];
            // Leaves only the lambda, with result still false. The target may by then hold the new
            // size and some of the rows.
            if (!target->SetRow(i, row.data(), ByteSize<T>(row)))
                return;
        }
        result = true;
    });
    return result;
}

bool EkModDict::SetPointer(const char* key, void* pointer)
{
    if (!ValidKey(key))
        return false;
    // Only the address is kept; replacing or clearing the entry does not free what it points to.
    m_values[key] = pointer;
    return true;
}

bool EkModDict::GetPointer(const char* key, void** out)
{
    const Value* value = Find(key);
    if (value == nullptr)
        return false;
    // Without a place for the result, the call only tells whether the key exists, whatever kind it
    // holds.
    if (out == nullptr)
        return true;
    // Another kind is a failed read, as for the typed reads; *out stays.
    void* const* pointer = std::get_if<void*>(value);
    if (pointer == nullptr)
        return false;
    *out = *pointer;
    return true;
}

// Rows come out in the map's order, ascending by bytes, so "B" precedes "a".
bool EkModDict::Keys(IReadBufferD2* target)
{
    if (target == nullptr || !target->Resize(m_values.size()))
        return false;
    std::size_t i = 0;
    for (const auto& entry : m_values) {
        if (!target->SetRow(i++, entry.first.data(), entry.first.size()))
            return false;
    }
    return true;
}

// Merges: keys of the source overwrite equal keys here, and the others stay. A null source or
// another implementation of the interface fails the cast and changes nothing.
void EkModDict::CopyFrom(const IEkModDict* other)
{
    const auto* source = dynamic_cast<const EkModDict*>(other);
    if (source == nullptr || source == this)
        return;
    for (const auto& entry : source->m_values)
        m_values[entry.first] = entry.second;
}

void EkModDict::CopyKey(const IEkModDict* other, const char* key)
{
    const auto* source = dynamic_cast<const EkModDict*>(other);
    if (source == nullptr || source == this)
        return;
    // Find also vets the key before it is used below. A key the source lacks leaves the entry here
    // as it was.
    if (const Value* value = source->Find(key))
        m_values[key] = *value;
}

void EkModDict::Clear()
{
    m_values.clear();
}

bool EkModDict::Exists(const char* key)
{
    return Find(key) != nullptr;
}

// False for a list of strings, which is a different alternative.
bool EkModDict::IsString(const char* key)
{
    const Value* value = Find(key);
    return value != nullptr && std::holds_alternative<std::string>(*value);
}

// A list {7, 9} gives 7.0. An empty list, text, a two-dimensional value or a pointer gives 0, just
// like a missing key, so callers that must tell these apart ask Exists or IsString first.
double EkModDict::GetDouble(const char* key)
{
    const Value* value = Find(key);
    if (value == nullptr)
        return 0.0;
    return std::visit(
        [](const auto& v) -> double {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::vector<std::int8_t>> || std::is_same_v<V, std::vector<std::int16_t>> ||
                          std::is_same_v<V, std::vector<std::int32_t>> || std::is_same_v<V, std::vector<std::int64_t>> ||
                          std::is_same_v<V, std::vector<double>>)
                return v.empty() ? 0.0 : static_cast<double>(v.front());
            else
                return 0.0;
        },
        *value);
}
