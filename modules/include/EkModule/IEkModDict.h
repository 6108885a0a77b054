#pragma once

// The dictionary interface of "core.dict" instances. Values cross the
// library boundary only as raw bytes with a byte count (which the dictionary
// copies) or through the small buffer objects below, which the caller lends
// for one call and which copy into the caller's own containers: no container
// is ever filled or freed by the other library.

#include "EkModule/IEkModule.h"
#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#pragma GCC diagnostic push
// The dictionary interface is checked by type across libraries and so is
// visible, while its glue base stays local to each module library.
#pragma GCC diagnostic ignored "-Wattributes"

class EK_EXPORT IEkModDict : public IEkModule {
public:
    // Element type code of the array operations.
    using ValueType = std::uint8_t;
    enum : ValueType {
        kInt8 = 1,   // 1-byte integers
        kInt16 = 2,  // 2-byte integers
        kInt32 = 3,  // 4-byte integers
        kInt64 = 4,  // 8-byte integers
        kDouble = 5, // doubles
        kString = 6, // a byte string; in two dimensions a list of strings
    };

    // The code for an element type: by size for integers (signedness does
    // not matter), 5 for double, 6 for std::string.
    template <class T>
    static constexpr ValueType TypeCodeOf()
    {
        if constexpr (std::is_same_v<T, std::string>)
            return kString;
        else if constexpr (std::is_same_v<T, double>)
            return kDouble;
        else {
            static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>, "no dictionary code for this type");
            static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "odd integer width");
            return sizeof(T) == 1 ? kInt8 : sizeof(T) == 2 ? kInt16 : sizeof(T) == 4 ? kInt32 : kInt64;
        }
    }

    // Receiving side of a one-dimensional value, implemented by the caller.
    class EK_EXPORT IReadBuffer {
    public:
        // Replaces the receiver's contents with byteCount bytes from data.
        virtual bool Assign(const void* data, std::size_t byteCount) = 0;

    protected:
        ~IReadBuffer() = default;
    };

    // Two-dimensional buffer: the receiving side overrides Resize and
    // SetRow, the giving side Rows and GetRow.
    class EK_EXPORT IReadBufferD2 {
    public:
        virtual bool Resize(std::size_t rows) { return false; }
        virtual bool SetRow(std::size_t row, const void* data, std::size_t byteCount) { return false; }
        virtual std::size_t Rows() { return 0; }
        virtual bool GetRow(std::size_t row, const void** data, std::size_t* byteCount) { return false; }

    protected:
        ~IReadBufferD2() = default;
    };

    // IReadBuffer over a caller's vector; trailing bytes that make no whole
    // element are dropped.
    template <class T>
    class Resizer : public IReadBuffer {
    public:
        explicit Resizer(std::vector<T>* target) : m_target(target) {}
        bool Assign(const void* data, std::size_t byteCount) override
        {
            try {
                const std::size_t n = byteCount / sizeof(T);
                m_target->resize(n);
                if (n != 0)
                    std::memcpy(m_target->data(), data, n * sizeof(T));
                return true;
            } catch (...) {
                return false;
            }
        }

    private:
        std::vector<T>* m_target;
    };

    // IReadBuffer over a caller's string.
    class ResizerString : public IReadBuffer {
    public:
        explicit ResizerString(std::string* target) : m_target(target) {}
        bool Assign(const void* data, std::size_t byteCount) override
        {
            try {
                if (byteCount == 0)
                    m_target->clear();
                else
                    m_target->assign(static_cast<const char*>(data), byteCount);
                return true;
            } catch (...) {
                return false;
            }
        }

    private:
        std::string* m_target;
    };

    // Receiving side over a caller's vector of rows.
    template <class T>
    class ReadBufferD2 : public IReadBufferD2 {
    public:
        explicit ReadBufferD2(std::vector<std::vector<T>>* target) : m_target(target) {}
        bool Resize(std::size_t rows) override
        {
            try {
                m_target->resize(rows);
                return true;
            } catch (...) {
                return false;
            }
        }
        bool SetRow(std::size_t row, const void* data, std::size_t byteCount) override
        {
            if (row >= m_target->size())
                return false;
            return Resizer<T>(&(*m_target)[row]).Assign(data, byteCount);
        }

    private:
        std::vector<std::vector<T>>* m_target;
    };

    // Receiving side over a caller's list of strings.
    class ReadStringD2 : public IReadBufferD2 {
    public:
        explicit ReadStringD2(std::vector<std::string>* target) : m_target(target) {}
        bool Resize(std::size_t rows) override
        {
            try {
                m_target->resize(rows);
                return true;
            } catch (...) {
                return false;
            }
        }
        bool SetRow(std::size_t row, const void* data, std::size_t byteCount) override
        {
            if (row >= m_target->size())
                return false;
            return ResizerString(&(*m_target)[row]).Assign(data, byteCount);
        }

    private:
        std::vector<std::string>* m_target;
    };

    // Giving side over a caller's rows.
    template <class T>
    class WriteBufferD2 : public IReadBufferD2 {
    public:
        explicit WriteBufferD2(const std::vector<std::vector<T>>* source) : m_source(source) {}
        std::size_t Rows() override { return m_source->size(); }
        bool GetRow(std::size_t row, const void** data, std::size_t* byteCount) override
        {
            if (row >= m_source->size() || data == nullptr || byteCount == nullptr)
                return false;
            const std::vector<T>& r = (*m_source)[row];
            *data = r.data();
            *byteCount = r.size() * sizeof(T);
            return true;
        }

    private:
        const std::vector<std::vector<T>>* m_source;
    };

    // Giving side over a caller's list of strings.
    class WriteStringD2 : public IReadBufferD2 {
    public:
        explicit WriteStringD2(const std::vector<std::string>* source) : m_source(source) {}
        std::size_t Rows() override { return m_source->size(); }
        bool GetRow(std::size_t row, const void** data, std::size_t* byteCount) override
        {
            if (row >= m_source->size() || data == nullptr || byteCount == nullptr)
                return false;
            const std::string& r = (*m_source)[row];
            *data = r.data();
            *byteCount = r.size();
            return true;
        }

    private:
        const std::vector<std::string>* m_source;
    };

    // The dictionary's own operations, after the glue's Reset. Every
    // operation that takes a key refuses a null or empty one.

    // Stores byteCount / element size elements (code 6: exactly byteCount
    // bytes as a string); another code stores the empty value. True.
    virtual bool SetArray(ValueType type, const char* key, const void* data, std::size_t byteCount) = 0;
    // Hands the stored one-dimensional value of exactly this code to
    // `out->Assign` and returns its answer; false without a call otherwise.
    virtual bool GetArray(ValueType type, const char* key, IReadBuffer* out) = 0;
    // Stores source->Rows() rows taken through source->GetRow.
    virtual bool Set2D(ValueType type, const char* key, IReadBufferD2* source) = 0;
    // target->Resize(rows), then target->SetRow per row; the first false
    // ends with false.
    virtual bool Get2D(ValueType type, const char* key, IReadBufferD2* target) = 0;
    // Stores the pointer value; the dictionary never follows it.
    virtual bool SetPointer(const char* key, void* pointer) = 0;
    // The stored pointer; false for a missing key or a key of another kind.
    virtual bool GetPointer(const char* key, void** out) = 0;
    // target->Resize(key count), then target->SetRow with each key in byte
    // order.
    virtual bool Keys(IReadBufferD2* target) = 0;
    // Copies every entry of another "core.dict" instance (same keys
    // replaced); anything else is ignored.
    virtual void CopyFrom(const IEkModDict* other) = 0;
    // Copies the one entry under `key` of another "core.dict" instance.
    virtual void CopyKey(const IEkModDict* other, const char* key) = 0;
    // Removes every entry.
    virtual void Clear() = 0;
    // True when the key holds any value, the empty value included.
    virtual bool Exists(const char* key) = 0;
    // True when the key holds a string.
    virtual bool IsString(const char* key) = 0;
    // The first element of a one-dimensional numeric value, else 0.0.
    virtual double GetDouble(const char* key) = 0;

    // Typed forms over a dictionary pointer, built on the buffers above.
    template <class T>
    static bool SetArray(IEkModDict* dict, const char* key, const std::vector<T>& values)
    {
        return dict != nullptr && dict->SetArray(TypeCodeOf<T>(), key, values.data(), values.size() * sizeof(T));
    }
    static bool SetString(IEkModDict* dict, const char* key, const std::string& text)
    {
        return dict != nullptr && dict->SetArray(kString, key, text.data(), text.size());
    }
    template <class T>
    static bool GetArray(IEkModDict* dict, const char* key, std::vector<T>* out)
    {
        if (dict == nullptr || out == nullptr)
            return false;
        Resizer<T> reader(out);
        return dict->GetArray(TypeCodeOf<T>(), key, &reader);
    }
    static bool GetString(IEkModDict* dict, const char* key, std::string* out)
    {
        if (dict == nullptr || out == nullptr)
            return false;
        ResizerString reader(out);
        return dict->GetArray(kString, key, &reader);
    }
    template <class T>
    static bool Set2D(IEkModDict* dict, const char* key, const std::vector<std::vector<T>>& rows)
    {
        if (dict == nullptr)
            return false;
        WriteBufferD2<T> writer(&rows);
        return dict->Set2D(TypeCodeOf<T>(), key, &writer);
    }
    static bool Set2D(IEkModDict* dict, const char* key, const std::vector<std::string>& rows)
    {
        if (dict == nullptr)
            return false;
        WriteStringD2 writer(&rows);
        return dict->Set2D(kString, key, &writer);
    }
    template <class T>
    static bool Get2D(IEkModDict* dict, const char* key, std::vector<std::vector<T>>* rows)
    {
        if (dict == nullptr || rows == nullptr)
            return false;
        ReadBufferD2<T> reader(rows);
        return dict->Get2D(TypeCodeOf<T>(), key, &reader);
    }
    static bool Get2D(IEkModDict* dict, const char* key, std::vector<std::string>* rows)
    {
        if (dict == nullptr || rows == nullptr)
            return false;
        ReadStringD2 reader(rows);
        return dict->Get2D(kString, key, &reader);
    }
    template <class T>
    static bool SetPointer(IEkModDict* dict, const char* key, T* pointer)
    {
        return dict != nullptr && dict->SetPointer(key, const_cast<void*>(static_cast<const void*>(pointer)));
    }
    // The stored pointer, or null when the dictionary reports failure.
    template <class T = void>
    static T* GetPointer(IEkModDict* dict, const char* key)
    {
        void* pointer = nullptr;
        if (dict == nullptr || !dict->GetPointer(key, &pointer))
            return nullptr;
        return static_cast<T*>(pointer);
    }
    // A single value travels as an array of one element: the first element,
    // false (out unchanged) for a failed read or an empty array.
    static bool GetValue(IEkModDict* dict, const char* key, std::int32_t* out) { return GetFirst(dict, key, out); }
    static bool GetValue(IEkModDict* dict, const char* key, std::int16_t* out) { return GetFirst(dict, key, out); }
    // The first N elements, 0 where the array is shorter; the read's result.
    template <std::size_t N>
    static bool GetValues(IEkModDict* dict, const char* key, std::int32_t (&out)[N])
    {
        std::vector<std::int32_t> values;
        const bool ok = GetArray(dict, key, &values);
        for (std::size_t k = 0; k < N; ++k)
            out[k] = k < values.size() ? values[k] : 0;
        return ok;
    }

private:
    template <class T>
    static bool GetFirst(IEkModDict* dict, const char* key, T* out)
    {
        std::vector<T> values;
        if (out == nullptr || !GetArray(dict, key, &values) || values.empty())
            return false;
        *out = values.front();
        return true;
    }
};

#pragma GCC diagnostic pop
