/*
 * Keeps named values in a sorted table and tells observers about changes. Set and SetParam look
 * the entry up first, leave it alone when EkModValueDiffers finds nothing new, and otherwise write
 * it and call Notify; the CreateParam overloads write and notify without comparing. AddParams and
 * Clear change the table silently. The typed getters read through Find, and numeric arrays pass
 * through toBytes and fromBytes on their way in and out.
 */
#include "EkModDictionary.h"

#include <cstring>
#include <utility>

namespace {

// T must be trivially copyable, since memcpy takes the raw object bytes. The element width is not
// kept: the int16_t values 1 and 2 become 01 00 02 00, which ArrayInt32 would read as the single
// value 131073.
template <typename T>
std::vector<uint8_t> toBytes(const std::vector<T>& values)
{
    // Little-endian host: the elements' memory order is their wire order.
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (!bytes.empty())
        std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

template <typename T>
std::vector<T> fromBytes(const std::vector<uint8_t>& bytes)
{
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

} // namespace

EkModDictionary::EkModDictionary()
    : m_entries(std::make_unique<ParamMap>())
{
}

// m_entries has a single owner, so the table itself has to be cloned. Buffers and modules held by
// shared pointer stay shared between the copies. As no move is declared, moving a dictionary
// copies it too, which keeps m_entries non-null in every object.
EkModDictionary::EkModDictionary(const EkModDictionary& other)
    : m_observers(other.m_observers)
    , m_entries(std::make_unique<ParamMap>(*other.m_entries))
{
}

EkModDictionary& EkModDictionary::operator=(const EkModDictionary& other)
{
    if (this != &other) {
        // The new table is complete before either member changes, so a failed allocation here
        // leaves this dictionary as it was. Pointers from GetParam into the old table end with it.
        auto entries = std::make_unique<ParamMap>(*other.m_entries);
        m_observers = other.m_observers;
        m_entries = std::move(entries);
    }
    return *this;
}

EkModDictionary::~EkModDictionary() = default;

std::unique_ptr<EkModDictionary> EkModDictionary::Create()
{
    return std::make_unique<EkModDictionary>();
}

void EkModDictionary::Observe(void* userData, Observer observer)
{
    // A second call with the same pointer replaces the earlier observer. An empty function may be
    // stored; Notify skips it.
    m_observers[userData] = std::move(observer);
}

void EkModDictionary::Unobserve(void* userData)
{
    m_observers.erase(userData);
}

const EkModParam* EkModDictionary::GetParam(const std::string& key) const
{
    auto it = m_entries->find(key);
    return it == m_entries->end() ? nullptr : &it->second;
}

// The pointer leads to the live entry and stays valid while other keys are added, as map nodes do
// not move; Clear or an assignment to the dictionary ends it. A write through it reaches no
// observer.
EkModParam* EkModDictionary::GetParam(const std::string& key)
{
    auto it = m_entries->find(key);
    return it == m_entries->end() ? nullptr : &it->second;
}

EkModParam* EkModDictionary::GetParam(std::string&& key)
{
    return GetParam(static_cast<const std::string&>(key));
}

const EkModDictionary::ParamMap& EkModDictionary::GetAllParams() const
{
    return *m_entries;
}

bool EkModDictionary::Exists(const char* key) const
{
    return key != nullptr && m_entries->count(key) != 0;
}

EkModParam& EkModDictionary::Store(const std::string& name, EkModParam&& param)
{
    EkModParam& entry = (*m_entries)[name];
    entry = std::move(param);
    return entry;
}

// param is the live entry, already changed, so an observer sees what an earlier one did to it.
// previous is passed by value, so each observer gets its own copy.
void EkModDictionary::Notify(EkModParam* param, const EkModValue& previous)
{
    for (auto& [userData, observer] : m_observers)
        if (observer)
            observer(userData, param, previous);
}

bool EkModDictionary::Set(const char* key, const EkModValue& value)
{
    if (key == nullptr)
        return false;
    EkModParam* entry = GetParam(std::string(key));
    if (entry == nullptr)
        return CreateParam(std::string(key), value);
    if (!EkModValueDiffers(entry->value, value))
        return true;
    // Kept before the overwrite, because the observers run after it and are given the old value.
    EkModValue previous = entry->value;
    entry->value = value;
    Notify(entry, previous);
    return true;
}

bool EkModDictionary::Set(const char* key, const char* text)
{
    // The string alternative is named because a char pointer could otherwise convert to the
    // variant's bool. A null text is stored as an empty string, not refused.
    return Set(key, EkModValue(std::in_place_type<std::string>, text != nullptr ? text : ""));
}

bool EkModDictionary::Set(const char* key, const std::string& text)
{
    return Set(key, EkModValue(std::in_place_type<std::string>, text));
}

bool EkModDictionary::Set(const char* key, const std::vector<int8_t>& values)
{
    return Set(key, EkModValue(toBytes(values)));
}

bool EkModDictionary::Set(const char* key, const std::vector<int16_t>& values)
{
    return Set(key, EkModValue(toBytes(values)));
}

bool EkModDictionary::Set(const char* key, const std::vector<int32_t>& values)
{
    return Set(key, EkModValue(toBytes(values)));
}

bool EkModDictionary::Set(const char* key, const std::vector<int64_t>& values)
{
    return Set(key, EkModValue(toBytes(values)));
}

bool EkModDictionary::Set(const char* key, const std::vector<double>& values)
{
    return Set(key, EkModValue(toBytes(values)));
}

bool EkModDictionary::Set(const char* key, const std::vector<std::vector<int>>& rows)
{
    std::vector<int32_t> words;
    for (const auto& row : rows) {
        // {{1, 2}, {}} becomes the words 2, 1, 2, 0, which is 16 bytes; the count in front lets
        // Array2Int32 find the row ends and keep empty rows.
        words.push_back(static_cast<int32_t>(row.size()));
        words.insert(words.end(), row.begin(), row.end());
    }
    return Set(key, EkModValue(toBytes(words)));
}

bool EkModDictionary::CreateParam(std::string&& name, const char* text)
{
    return CreateParam(static_cast<const std::string&>(name),
                       EkModValue(std::in_place_type<std::string>, text != nullptr ? text : ""));
}

bool EkModDictionary::CreateParam(std::string&& name, const EkModValue& value)
{
    return CreateParam(static_cast<const std::string&>(name), value);
}

bool EkModDictionary::CreateParam(const std::string& name, const EkModValue& value)
{
    EkModParam& entry = Store(name, EkModParam(std::string(name), value));
    Notify(&entry, EkModValue());
    return true;
}

bool EkModDictionary::CreateParam(const EkModParam& param)
{
    EkModParam& entry = Store(param.name, EkModParam(param));
    Notify(&entry, EkModValue());
    return true;
}

bool EkModDictionary::SetParam(const char* key, const EkModParam& param)
{
    if (key == nullptr)
        return false;
    EkModParam* entry = GetParam(std::string(key));
    if (entry == nullptr)
        return CreateParam(param);
    // Only the values count: a param with an equal value changes nothing, not even the entry's
    // observers.
    if (!EkModValueDiffers(entry->value, param.value))
        return true;
    EkModValue previous = entry->value;
    *entry = param;
    Notify(entry, previous);
    return true;
}

bool EkModDictionary::AddParams(std::vector<EkModParam>& params)
{
    // Keyed by each param's own name, so of two with the same name the later one wins.
    for (const EkModParam& param : params)
        (*m_entries)[param.name] = param;
    return true;
}

bool EkModDictionary::CopyParams(const std::map<std::string, EkModParam>& params)
{
    for (const auto& [name, param] : params)
        SetParam(name.c_str(), param);
    return true;
}

bool EkModDictionary::Copy(const EkModDictionary& other, const char* key)
{
    if (key == nullptr)
        return false;
    const EkModParam* entry = other.GetParam(std::string(key));
    if (entry == nullptr)
        return false;
    // The entry is copied first: `other` may be this dictionary.
    const EkModParam copy(*entry);
    return SetParam(key, copy);
}

bool EkModDictionary::Copy(std::unique_ptr<EkModDictionary> other, const char* key)
{
    if (!other)
        return false;
    return Copy(*other, key);
}

bool EkModDictionary::Clear()
{
    // The observers stay registered and hear of entries created later.
    m_entries->clear();
    return true;
}

const EkModValue* EkModDictionary::Find(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    const EkModParam* entry = GetParam(std::string(key));
    return entry != nullptr ? &entry->value : nullptr;
}

bool EkModDictionary::Bool(const std::string& key) const
{
    const EkModValue* v = Find(key.c_str());
    return v != nullptr ? std::get<bool>(*v) : false;
}

int EkModDictionary::Int(const std::string& key) const
{
    const EkModValue* v = Find(key.c_str());
    // std::get does not convert: an entry that holds an int64_t throws here, even when the number
    // would fit an int.
    return v != nullptr ? std::get<int>(*v) : 0;
}

int64_t EkModDictionary::Int64(const char* key) const
{
    const EkModValue* v = Find(key);
    return v != nullptr ? std::get<int64_t>(*v) : 0;
}

double EkModDictionary::Double(const std::string& key) const
{
    const EkModValue* v = Find(key.c_str());
    return v != nullptr ? std::get<double>(*v) : 0.0;
}

std::string EkModDictionary::String(const std::string& key) const
{
    const EkModValue* v = Find(key.c_str());
    return v != nullptr ? std::get<std::string>(*v) : std::string();
}

std::vector<int8_t> EkModDictionary::ArrayInt8(const char* key) const
{
    const EkModValue* v = Find(key);
    return v != nullptr ? fromBytes<int8_t>(std::get<std::vector<uint8_t>>(*v)) : std::vector<int8_t>();
}

std::vector<int16_t> EkModDictionary::ArrayInt16(const char* key) const
{
    const EkModValue* v = Find(key);
    return v != nullptr ? fromBytes<int16_t>(std::get<std::vector<uint8_t>>(*v)) : std::vector<int16_t>();
}

std::vector<int32_t> EkModDictionary::ArrayInt32(const char* key) const
{
    const EkModValue* v = Find(key);
    return v != nullptr ? fromBytes<int32_t>(std::get<std::vector<uint8_t>>(*v)) : std::vector<int32_t>();
}

std::vector<int64_t> EkModDictionary::ArrayInt64(const char* key) const
{
    const EkModValue* v = Find(key);
    return v != nullptr ? fromBytes<int64_t>(std::get<std::vector<uint8_t>>(*v)) : std::vector<int64_t>();
}

std::vector<double> EkModDictionary::ArrayDouble(const char* key) const
{
    const EkModValue* v = Find(key);
    return v != nullptr ? fromBytes<double>(std::get<std::vector<uint8_t>>(*v)) : std::vector<double>();
}

std::vector<std::vector<int>> EkModDictionary::Array2Int32(const char* key) const
{
    std::vector<std::vector<int>> rows;
    const EkModValue* v = Find(key);
    if (v == nullptr)
        return rows;
    const std::vector<int32_t> words = fromBytes<int32_t>(std::get<std::vector<uint8_t>>(*v));
    bool open = false;
    uint32_t length = 0;
    std::vector<int> row;
    for (int32_t word : words) {
        // The words 2, 1, 2, 0, 3, 7 give {1, 2} and {}; the 7 is dropped, as its row announced 3
        // elements.
        if (!open) {
            length = static_cast<uint32_t>(word);
            // An empty row is closed here, because the size check below runs only after an element
            // was pushed.
            if (length == 0) {
                rows.emplace_back();
            } else {
                open = true;
                row.clear();
            }
            continue;
        }
        row.push_back(word);
        if (row.size() == length) {
            rows.push_back(std::move(row));
            row = {};
            open = false;
        }
    }
    // A row still open at the end is incomplete and dropped.
    return rows;
}

std::shared_ptr<std::vector<uint8_t>> EkModDictionary::Buffer(const char* key) const
{
    const EkModValue* v = Find(key);
    // The caller shares the stored buffer. A change to its bytes is seen by every holder and
    // notifies no observer, and setting the same pointer again counts as no change.
    return v != nullptr ? std::get<std::shared_ptr<std::vector<uint8_t>>>(*v) : nullptr;
}

std::shared_ptr<IEkModuleInterface> EkModDictionary::IModule(const char* key) const
{
    const EkModValue* v = Find(key);
    if (v == nullptr)
        return nullptr;
    // The cast takes the stored address as it is, so the entry must have been set from an
    // IEkModuleInterface pointer. The result shares ownership with the entry.
    return std::static_pointer_cast<IEkModuleInterface>(std::get<std::shared_ptr<void>>(*v));
}
