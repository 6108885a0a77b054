#pragma once
// Parameters read and written by uid on g_paramMgr, in its current box
// unless the name ends in InBox. The Temp family works on the temporary
// parameters; its setters create a missing parameter. Arrays live in byte
// array values: 16- or 32-bit signed elements, little-endian, element 0
// first; a trailing part of an element is ignored when reading.
//
// Every getter and setter may run on any thread. A setter stores the value at
// once; the editors and listeners of a defined parameter hear of it on the GUI
// thread, right away when the setter runs there and through a queued call
// otherwise (EkParam.h).
#include <QByteArray>
#include <QVariant>
#include <cstdint>
#include <string>
#include <vector>

// A byte array unchanged; anything else through Qt's own conversion to a
// byte array (numbers as decimal text, bools as "true"/"false"); empty when
// that is not possible.
QByteArray ParamValueToBytes(const QVariant& value);

bool HasParam(const char* uid);
int GetParamInt(const char* uid);
double GetParamDouble(const char* uid);
QVariant GetParamValue(const char* uid);
QVariant GetParamValueInBox(const char* uid, int box);
// GetParamValue converted; 0 (false) when the stored value does not convert.
double GetParamAsDouble(const char* uid);
int64_t GetParamAsInt64(const char* uid);
bool GetParamAsBool(const char* uid);
QByteArray GetParamBytes(const char* uid);
std::vector<uint8_t> GetParamByteArray(const char* uid);
std::vector<int16_t> GetParamInt16Array(const char* uid);
std::vector<int32_t> GetParamInt32Array(const char* uid);
std::vector<int32_t> GetParamInt32ArrayInBox(const char* uid, int box);
bool SetParamValue(const char* uid, const QVariant& value);
bool SetParamBytes(const char* uid, const std::vector<uint8_t>& bytes);
bool SetParamInt16Array(const char* uid, const std::vector<int16_t>& values);
bool SetParamInt32Array(const char* uid, const std::vector<int32_t>& values);
bool SetParamInt32ArrayInBox(const char* uid, const std::vector<int32_t>& values, int box);

bool HasTempParam(const char* uid);
int GetTempParamInt(const char* uid);
double GetTempParamDouble(const char* uid);
int64_t GetTempParamInt64(const char* uid);
QVariant GetTempParamValue(const char* uid);
std::string GetTempParamString(const char* uid);
std::vector<uint8_t> GetTempParamByteArray(const char* uid);
std::vector<int16_t> GetTempParamInt16Array(const char* uid);
std::vector<int32_t> GetTempParamInt32Array(const char* uid);
bool SetTempParamValue(const char* uid, const QVariant& value);
bool SetTempParamBytes(const char* uid, const std::vector<uint8_t>& bytes);
bool SetTempParamInt16Array(const char* uid, const std::vector<int16_t>& values);
bool SetTempParamInt32Array(const char* uid, const std::vector<int32_t>& values);
