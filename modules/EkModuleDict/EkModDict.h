/*
 * Declares the dictionary as one map of variants, where the alternative held is the only record of
 * an entry's type. Writers replace an entry together with its type, and typed readers succeed only
 * on the same alternative. Data crosses the interface as raw bytes or through buffer objects, so
 * no container of this class is exposed to callers.
 */
#pragma once

// The module class of "core.dict": an ordered map from key to a typed value.

#include "EkModule/IEkModDict.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

// Values are held by copy, apart from raw pointers, whose targets must be kept alive by whoever
// stored them.
class EkModDict : public IEkModDict {
public:
    // The kinds a value can hold, in the order of their tags.
    using Value = std::variant<std::monostate,                     // 0 empty
                               std::string,                        // 1 string
                               std::vector<std::int8_t>,           // 2
                               std::vector<std::int16_t>,          // 3
                               std::vector<std::int32_t>,          // 4
                               std::vector<std::int64_t>,          // 5
                               std::vector<double>,                // 6
                               std::vector<std::string>,           // 7 list of strings
                               std::vector<std::vector<std::int8_t>>,  // 8
                               std::vector<std::vector<std::int16_t>>, // 9
                               std::vector<std::vector<std::int32_t>>, // 10
                               std::vector<std::vector<std::int64_t>>, // 11
                               std::vector<std::vector<double>>,       // 12
                               void*>;                             // 13 raw pointer, not owned

    EkModDict() = default;
    ~EkModDict() override = default;

    IEkModuleInterface* Create() override;
    const char* Uid() const override;
    void Reset() override;

    // The size is in bytes, not elements: four doubles are passed as 32.
    bool SetArray(ValueType type, const char* key, const void* data, std::size_t byteCount) override;
    bool GetArray(ValueType type, const char* key, IReadBuffer* out) override;
    bool Set2D(ValueType type, const char* key, IReadBufferD2* source) override;
    bool Get2D(ValueType type, const char* key, IReadBufferD2* target) override;
    bool SetPointer(const char* key, void* pointer) override;
    bool GetPointer(const char* key, void** out) override;
    bool Keys(IReadBufferD2* target) override;
    void CopyFrom(const IEkModDict* other) override;
    void CopyKey(const IEkModDict* other, const char* key) override;
    void Clear() override;
    bool Exists(const char* key) override;
    bool IsString(const char* key) override;
    double GetDouble(const char* key) override;

private:
    // Shared by the readers; null for a null or empty key as well as for a missing one.
    const Value* Find(const char* key) const;

    // Being ordered, the map gives Keys a stable, sorted result, and its nodes keep their place
    // when other entries are added.
    std::map<std::string, Value> m_values;
};
