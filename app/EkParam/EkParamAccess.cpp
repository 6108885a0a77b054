/*
 * Reads and writes parameters on g_paramMgr by uid, turning stored QVariant values into plain C++
 * types and back. Getters ask the manager for a copy of the value and convert that copy. Setters
 * of defined parameters find the parameter and call its SetValue, which stores and notifies; the
 * temporary family uses the manager's own copy and set calls instead. Arrays pass through
 * BytesFromArray and ArrayFromBytes, which must stay exact inverses.
 */
#include "EkParamAccess.h"

#include "EkParamMgr.h"

namespace {

std::string Key(const char* uid)
{
    // Building a std::string from a null pointer is undefined, so a null uid is looked up as the
    // empty one.
    return uid != nullptr ? std::string(uid) : std::string();
}

// Builds elements by shifts, so the result doesn't depend on the host's byte order or on
// alignment. For int16_t, 5 bytes give 2 elements, and the bytes FE FF give raw 0xFFFE, which the
// cast turns into -2.
template <typename T>
std::vector<T> ArrayFromBytes(const QByteArray& bytes)
{
    std::vector<T> values(static_cast<size_t>(bytes.size()) / sizeof(T));
    // Read as unsigned: a signed char FF would widen to all ones and overwrite the higher bytes of
    // raw.
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (size_t i = 0; i < values.size(); ++i) {
        uint64_t raw = 0;
        for (size_t b = 0; b < sizeof(T); ++b)
            raw |= static_cast<uint64_t>(data[i * sizeof(T) + b]) << (8 * b);
        values[i] = static_cast<T>(raw);
    }
    return values;
}

template <typename T>
QByteArray BytesFromArray(const std::vector<T>& values)
{
    QByteArray bytes;
    bytes.reserve(static_cast<int>(values.size() * sizeof(T)));
    for (T value : values) {
        // The unsigned type of the same width prevents sign extension: int16_t -2 becomes 0xFFFE
        // and is appended as FE FF.
        const auto raw = static_cast<uint64_t>(static_cast<std::make_unsigned_t<T>>(value));
        for (size_t b = 0; b < sizeof(T); ++b)
            bytes.append(static_cast<char>((raw >> (8 * b)) & 0xFF));
    }
    return bytes;
}

QByteArray BytesFromVector(const std::vector<uint8_t>& bytes)
{
    // With the size given, zero bytes inside the data are copied too instead of ending it.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
}

// A missing defined parameter reads as the int 0.
QVariant DefinedValue(const char* uid, int box)
{
    QVariant value;
    if (!g_paramMgr.CopyParamValue(Key(uid), box, &value))
        return QVariant(0);
    return value;
}

QVariant DefinedValue(const char* uid)
{
    return DefinedValue(uid, g_paramMgr.GetCurrentBox());
}

// True means the parameter exists, even when SetValue finds an equal value and notifies nobody.
// SetValue takes the model lock, which isn't recursive, so the caller must not hold it.
bool SetDefined(const char* uid, const QVariant& value, int box)
{
    EkParam* param = g_paramMgr.FindParamInBox(Key(uid), box);
    if (param == nullptr)
        return false;
    param->SetValue(value);
    return true;
}

} // namespace

QByteArray ParamValueToBytes(const QVariant& value)
{
    if (value.type() == QVariant::ByteArray)
        return value.toByteArray();
    // A number becomes its digits, not its binary form: the int 12 gives the two bytes 31 32
    // (hex).
    if (!value.canConvert<QByteArray>())
        return QByteArray();
    return value.toByteArray();
}

bool HasParam(const char* uid)
{
    QVariant value;
    return g_paramMgr.CopyParamValue(Key(uid), g_paramMgr.GetCurrentBox(), &value);
}

// Gives 0 for a missing parameter as well as for a stored 0; HasParam tells them apart.
int GetParamInt(const char* uid)
{
    return DefinedValue(uid).toInt();
}

double GetParamDouble(const char* uid)
{
    return DefinedValue(uid).toDouble();
}

QVariant GetParamValue(const char* uid)
{
    return DefinedValue(uid);
}

QVariant GetParamValueInBox(const char* uid, int box)
{
    return DefinedValue(uid, box);
}

double GetParamAsDouble(const char* uid)
{
    bool ok = false;
    const double value = GetParamValue(uid).toDouble(&ok);
    return ok ? value : 0.0;
}

int64_t GetParamAsInt64(const char* uid)
{
    bool ok = false;
    const qlonglong value = GetParamValue(uid).toLongLong(&ok);
    return ok ? static_cast<int64_t>(value) : 0;
}

bool GetParamAsBool(const char* uid)
{
    const QVariant value = GetParamValue(uid);
    // canConvert judges the type, not the content. A string passes, and Qt then reads it as false
    // when it is empty, "0" or "false", otherwise as true.
    return value.canConvert<bool>() ? value.toBool() : false;
}

QByteArray GetParamBytes(const char* uid)
{
    return ParamValueToBytes(DefinedValue(uid));
}

std::vector<uint8_t> GetParamByteArray(const char* uid)
{
    const QByteArray bytes = GetParamBytes(uid);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<int16_t> GetParamInt16Array(const char* uid)
{
    QVariant value;
    // Asks the manager directly because DefinedValue would hide a missing parameter behind the int
    // 0.
    if (!g_paramMgr.CopyParamValue(Key(uid), g_paramMgr.GetCurrentBox(), &value))
        return {};
    return ArrayFromBytes<int16_t>(ParamValueToBytes(value));
}

std::vector<int32_t> GetParamInt32Array(const char* uid)
{
    return GetParamInt32ArrayInBox(uid, g_paramMgr.GetCurrentBox());
}

std::vector<int32_t> GetParamInt32ArrayInBox(const char* uid, int box)
{
    QVariant value;
    if (!g_paramMgr.CopyParamValue(Key(uid), box, &value))
        return {};
    return ArrayFromBytes<int32_t>(ParamValueToBytes(value));
}

bool SetParamValue(const char* uid, const QVariant& value)
{
    return SetDefined(uid, value, g_paramMgr.GetCurrentBox());
}

bool SetParamBytes(const char* uid, const std::vector<uint8_t>& bytes)
{
    return SetDefined(uid, QVariant(BytesFromVector(bytes)), g_paramMgr.GetCurrentBox());
}

bool SetParamInt16Array(const char* uid, const std::vector<int16_t>& values)
{
    return SetDefined(uid, QVariant(BytesFromArray(values)), g_paramMgr.GetCurrentBox());
}

bool SetParamInt32Array(const char* uid, const std::vector<int32_t>& values)
{
    return SetDefined(uid, QVariant(BytesFromArray(values)), g_paramMgr.GetCurrentBox());
}

bool SetParamInt32ArrayInBox(const char* uid, const std::vector<int32_t>& values, int box)
{
    return SetDefined(uid, QVariant(BytesFromArray(values)), box);
}

bool HasTempParam(const char* uid)
{
    QVariant value;
    return g_paramMgr.CopyTempParamValue(Key(uid), &value);
}

QVariant GetTempParamValue(const char* uid)
{
    QVariant value;
    g_paramMgr.CopyTempParamValue(Key(uid), &value);
    return value;
}

int GetTempParamInt(const char* uid)
{
    return GetTempParamValue(uid).toInt();
}

double GetTempParamDouble(const char* uid)
{
    return GetTempParamValue(uid).toDouble();
}

int64_t GetTempParamInt64(const char* uid)
{
    return GetTempParamValue(uid).toLongLong();
}

std::string GetTempParamString(const char* uid)
{
    // The result is UTF-8, so its size counts bytes, not characters.
    return GetTempParamValue(uid).toString().toUtf8().toStdString();
}

std::vector<uint8_t> GetTempParamByteArray(const char* uid)
{
    const QByteArray bytes = ParamValueToBytes(GetTempParamValue(uid));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<int16_t> GetTempParamInt16Array(const char* uid)
{
    return ArrayFromBytes<int16_t>(ParamValueToBytes(GetTempParamValue(uid)));
}

std::vector<int32_t> GetTempParamInt32Array(const char* uid)
{
    return ArrayFromBytes<int32_t>(ParamValueToBytes(GetTempParamValue(uid)));
}

bool SetTempParamValue(const char* uid, const QVariant& value)
{
    // Doesn't go through SetDefined, which refuses a uid that has no parameter yet.
    return g_paramMgr.SetTempValue(Key(uid), value);
}

bool SetTempParamBytes(const char* uid, const std::vector<uint8_t>& bytes)
{
    return g_paramMgr.SetTempValue(Key(uid), QVariant(BytesFromVector(bytes)));
}

bool SetTempParamInt16Array(const char* uid, const std::vector<int16_t>& values)
{
    return g_paramMgr.SetTempValue(Key(uid), QVariant(BytesFromArray(values)));
}

bool SetTempParamInt32Array(const char* uid, const std::vector<int32_t>& values)
{
    return g_paramMgr.SetTempValue(Key(uid), QVariant(BytesFromArray(values)));
}
