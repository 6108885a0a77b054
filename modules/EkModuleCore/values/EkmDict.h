#pragma once
// EkmDict: a client's shared handle of one "core.dict" instance, with typed
// reads and writes. Values cross into the dictionary's library as raw bytes
// and come back through buffers that copy into the caller's containers, so
// each side allocates and frees only in its own heap.
//
// Header-only, so that every library that holds dictionaries compiles its
// own copy; only EkmDict::Create is defined by the library's module-core
// client (it knows how that library reached the module core). The instance
// goes back to the module core when the last handle goes.
#include "EkModule/IEkModDict.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EkmDict {
public:
    // An empty name: a new "core.dict" instance; otherwise a further
    // reference to the live instance of that name. Empty when the module
    // core, the dictionary module or the instance is missing, or the
    // instance is no dictionary.
    static std::shared_ptr<EkmDict> Create(const std::string& instanceName);

    IEkModDict* Get() const { return m_dict.get(); }
    std::shared_ptr<IEkModDict> Interface() const { return m_dict; }

    template <class T>
    bool SetArray(const char* key, const std::vector<T>& values)
    {
        return IEkModDict::SetArray(Get(), key, values);
    }
    bool SetString(const char* key, const std::string& text) { return IEkModDict::SetString(Get(), key, text); }
    template <class T>
    bool GetArray(const char* key, std::vector<T>* out)
    {
        return IEkModDict::GetArray(Get(), key, out);
    }
    bool GetString(const char* key, std::string* out) { return IEkModDict::GetString(Get(), key, out); }
    template <class T>
    bool Set2D(const char* key, const std::vector<std::vector<T>>& rows)
    {
        return IEkModDict::Set2D(Get(), key, rows);
    }
    bool Set2D(const char* key, const std::vector<std::string>& rows) { return IEkModDict::Set2D(Get(), key, rows); }
    template <class T>
    bool Get2D(const char* key, std::vector<std::vector<T>>* rows)
    {
        return IEkModDict::Get2D(Get(), key, rows);
    }
    bool Get2D(const char* key, std::vector<std::string>* rows) { return IEkModDict::Get2D(Get(), key, rows); }

    // A single value travels as an array of one element.
    bool SetValue(const char* key, std::int32_t value) { return SetArray(key, std::vector<std::int32_t>{value}); }
    bool SetValue(const char* key, std::uint64_t value) { return SetArray(key, std::vector<std::uint64_t>{value}); }

    // The dictionary stores the pointer value only.
    bool SetPointer(const char* key, void* pointer) { return IEkModDict::SetPointer(Get(), key, pointer); }
    // The stored pointer, null when the dictionary reports failure.
    void* GetPointer(const char* key) { return IEkModDict::GetPointer(Get(), key); }

    void CopyFrom(const std::shared_ptr<EkmDict>& other)
    {
        if (other && other->Get() != nullptr)
            m_dict->CopyFrom(other->Get());
    }
    void CopyFrom(const std::shared_ptr<IEkModDict>& other)
    {
        if (other)
            m_dict->CopyFrom(other.get());
    }
    void CopyFrom(const IEkModDict* other)
    {
        if (other != nullptr)
            m_dict->CopyFrom(other);
    }
    void CopyKey(const std::shared_ptr<EkmDict>& other, const char* key)
    {
        if (other)
            CopyKey(*other, key);
    }
    void CopyKey(const EkmDict& other, const char* key) { m_dict->CopyKey(other.Get(), key); }

    void Clear() { m_dict->Clear(); }
    bool Exists(const char* key) { return m_dict->Exists(key); }
    bool IsString(const char* key) { return m_dict->IsString(key); }
    double GetDouble(const char* key) { return m_dict->GetDouble(key); }

private:
    explicit EkmDict(std::shared_ptr<IEkModDict> dict) : m_dict(std::move(dict)) {}

    // Shares ownership with the instance handle, whose deleter gives the
    // instance back to the module core.
    std::shared_ptr<IEkModDict> m_dict;
};
