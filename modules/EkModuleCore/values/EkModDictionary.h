#pragma once
// An ordered table of EkModParam by name, with typed getters and setters and
// change notification. Plain data: no lock, no log.
#include "EkModParam.h"
#include "platform/Export.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class IEkModuleInterface;

class EK_EXPORT EkModDictionary {
public:
    // Called after an entry was created or changed: (user data, the entry,
    // the value it held before; empty for a new entry).
    using Observer = std::function<void(void* userData, EkModParam* param, EkModValue previous)>;
    using ParamMap = std::map<std::string, EkModParam>;

    EkModDictionary();
    // A copy owns a table of its own, entry by entry; the observers are
    // copied with it.
    EkModDictionary(const EkModDictionary& other);
    EkModDictionary& operator=(const EkModDictionary& other);
    ~EkModDictionary();

    static std::unique_ptr<EkModDictionary> Create();

    // Observers are called in ascending order of their user-data pointer;
    // one observer per user-data pointer.
    void Observe(void* userData, Observer observer);
    void Unobserve(void* userData);

    const EkModParam* GetParam(const std::string& key) const;
    EkModParam* GetParam(const std::string& key);
    EkModParam* GetParam(std::string&& key);
    const ParamMap& GetAllParams() const;
    bool Exists(const char* key) const;

    bool Set(const char* key, const EkModValue& value);
    bool Set(const char* key, const char* text);
    bool Set(const char* key, const std::string& text);
    // Numeric arrays are stored as little-endian bytes.
    bool Set(const char* key, const std::vector<int8_t>& values);
    bool Set(const char* key, const std::vector<int16_t>& values);
    bool Set(const char* key, const std::vector<int32_t>& values);
    bool Set(const char* key, const std::vector<int64_t>& values);
    bool Set(const char* key, const std::vector<double>& values);
    // Per row: its element count, then its elements, all 32-bit.
    bool Set(const char* key, const std::vector<std::vector<int>>& rows);

    bool CreateParam(std::string&& name, const char* text);
    bool CreateParam(std::string&& name, const EkModValue& value);
    bool CreateParam(const std::string& name, const EkModValue& value);
    bool CreateParam(const EkModParam& param);
    bool SetParam(const char* key, const EkModParam& param);
    bool AddParams(std::vector<EkModParam>& params);
    bool CopyParams(const std::map<std::string, EkModParam>& params);
    bool Copy(const EkModDictionary& other, const char* key);
    bool Copy(std::unique_ptr<EkModDictionary> other, const char* key);
    bool Clear();

    // A missing key gives the default; an entry of another alternative
    // raises std::bad_variant_access. Bytes that fill no whole element are
    // ignored.
    bool Bool(const std::string& key) const;
    int Int(const std::string& key) const;
    int64_t Int64(const char* key) const;
    double Double(const std::string& key) const;
    std::string String(const std::string& key) const;
    std::vector<int8_t> ArrayInt8(const char* key) const;
    std::vector<int16_t> ArrayInt16(const char* key) const;
    std::vector<int32_t> ArrayInt32(const char* key) const;
    std::vector<int64_t> ArrayInt64(const char* key) const;
    std::vector<double> ArrayDouble(const char* key) const;
    std::vector<std::vector<int>> Array2Int32(const char* key) const;
    std::shared_ptr<std::vector<uint8_t>> Buffer(const char* key) const;
    std::shared_ptr<IEkModuleInterface> IModule(const char* key) const;

private:
    EkModParam& Store(const std::string& name, EkModParam&& param);
    void Notify(EkModParam* param, const EkModValue& previous);
    const EkModValue* Find(const char* key) const;

    std::map<void*, Observer> m_observers;
    std::unique_ptr<ParamMap> m_entries;
};
