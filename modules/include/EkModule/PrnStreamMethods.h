#pragma once

// The method-call layer of the print-file modules: the entries of a
// stream's method table, reading their arguments from and writing their
// results to "core.dict" dictionaries. A scalar travels as a one-element
// array; a key stored under another type code counts as missing, and a
// method with a missing argument returns false without touching the stream.
//
// A module's constructor calls BindStreamMethods (the methods every print
// stream answers) and, for a stream that can be copied and cropped,
// BindLayoutMethods; it may replace an entry afterwards.

#include "EkModule/IEkModDict.h"
#include "EkModule/IPrnStream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ekprn {

// The first element of the array under `key`, when the key holds a non-empty
// array of T's type code; `out` untouched otherwise.
template <class T>
bool GetArg(const IEkModDict* in, const char* key, T* out)
{
    if (in == nullptr)
        return false;
    std::vector<T> values;
    if (!IEkModDict::GetArray(const_cast<IEkModDict*>(in), key, &values) || values.empty())
        return false;
    *out = values.front();
    return true;
}

inline bool GetStringArg(const IEkModDict* in, const char* key, std::string* out)
{
    return in != nullptr && IEkModDict::GetString(const_cast<IEkModDict*>(in), key, out);
}

template <class T>
bool PutValue(IEkModDict* out, const char* key, T value)
{
    return IEkModDict::SetArray(out, key, std::vector<T>{value});
}

// "GetPrnHead": the head's fields in order; writing stops at the first key
// the dictionary refuses, and the result is true regardless.
inline void WriteHead(const tagMTPrintJobProperty& h, IEkModDict* out)
{
    (void)(PutValue<std::int32_t>(out, "Signature", static_cast<std::int32_t>(h.Signature)) &&
           PutValue<std::int32_t>(out, "XDPI", h.XDPI) && PutValue<std::int32_t>(out, "YDPI", h.YDPI) &&
           PutValue<std::int32_t>(out, "BytesPerLine", h.BytesPerLine) &&
           PutValue<std::int32_t>(out, "Height", h.Height) && PutValue<std::int32_t>(out, "Width", h.Width) &&
           PutValue<std::int32_t>(out, "PaperWidth", h.PaperWidth) &&
           PutValue<std::int16_t>(out, "Colors", static_cast<std::int16_t>(h.Colors)) &&
           PutValue<std::int16_t>(out, "Bits", static_cast<std::int16_t>(h.Bits)) &&
           PutValue<std::int32_t>(out, "Pass", h.Pass) && PutValue<std::int32_t>(out, "VsdMode", h.VsdMode) &&
           IEkModDict::SetArray(out, "Reserved", std::vector<std::int32_t>{h.Reserved[0], h.Reserved[1]}));
}

// "GetPrnInfo": false for a stream without a file path or when one of the
// first nine keys is refused; the dot counts go along when there are any.
inline bool WriteInfo(const PrnFileInfo* info, IEkModDict* out)
{
    if (info == nullptr || info->filePath.empty())
        return false;
    const bool ok = IEkModDict::SetString(out, "filePath", info->filePath) &&
                    PutValue<std::int64_t>(out, "fileSize", info->fileSize) &&
                    PutValue<std::int32_t>(out, "bytesPerLine", info->bytesPerLine) &&
                    PutValue<std::int32_t>(out, "xDpi", info->xDpi) && PutValue<std::int32_t>(out, "yDpi", info->yDpi) &&
                    PutValue<std::int32_t>(out, "colors", info->colors) &&
                    PutValue<std::int32_t>(out, "width", info->width) &&
                    PutValue<std::int32_t>(out, "height", info->height) &&
                    PutValue<std::int32_t>(out, "bits", info->bits);
    if (!ok)
        return false;
    if (!info->colorsDots.empty()) {
        std::vector<std::int64_t> small, middle, large;
        for (const PrnImage::ColorDotStats& s : info->colorsDots) {
            small.push_back(s.smallDots);
            middle.push_back(s.middleDots);
            large.push_back(s.largeDots);
        }
        IEkModDict::SetArray(out, "colorsDots.smallDots", small);
        IEkModDict::SetArray(out, "colorsDots.middleDots", middle);
        IEkModDict::SetArray(out, "colorsDots.largeDots", large);
    }
    return true;
}

using MethodTable = std::map<std::string, IEkModule::Method>;

// "Close", "SaveFile", "GetPrnHead", "GetPrnInfo", "GetPreviewFile",
// "ReadLine", "ReadColorsLine", "GetLineInfo", "SetInkPercent".
inline void BindStreamMethods(IPrnStream* s, MethodTable& m)
{
    m["Close"] = [s](const IEkModDict*, IEkModDict*) {
        s->Close();
        return true;
    };
    m["SaveFile"] = [s](const IEkModDict* in, IEkModDict*) {
        std::string path;
        return GetStringArg(in, "filePath", &path) && s->SaveFile(path);
    };
    m["GetPrnHead"] = [s](const IEkModDict*, IEkModDict* out) {
        WriteHead(s->GetPrnHead(), out);
        return true;
    };
    m["GetPrnInfo"] = [s](const IEkModDict*, IEkModDict* out) { return WriteInfo(s->GetPrnInfo(), out); };
    m["GetPreviewFile"] = [s](const IEkModDict*, IEkModDict* out) {
        std::string path;
        return s->GetPreviewFile(path) && IEkModDict::SetString(out, "filePath", path);
    };
    m["ReadLine"] = [s](const IEkModDict* in, IEkModDict* out) {
        std::int64_t lineNo = 0;
        std::vector<std::uint8_t> line;
        if (!GetArg(in, "lineNo", &lineNo) || !s->ReadLine(static_cast<std::uint64_t>(lineNo), line))
            return false;
        return IEkModDict::SetArray(out, "lineBuffer", line);
    };
    // The lines of the last row are kept for the next call: a stream that
    // reuses them reads a row without allocating and clearing its lines.
    auto rowLines = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
    m["ReadColorsLine"] = [s, rowLines](const IEkModDict* in, IEkModDict* out) {
        std::int64_t row = 0;
        if (!GetArg(in, "colorLineNo", &row) || !s->ReadColorsLine(static_cast<std::uint64_t>(row), *rowLines))
            return false;
        return IEkModDict::Set2D(out, "colorsLineBuffer", *rowLines);
    };
    m["GetLineInfo"] = [s](const IEkModDict* in, IEkModDict* out) {
        std::int64_t row = 0;
        PrnLineInfo info;
        if (!GetArg(in, "colorLineNo", &row) || !s->GetLineInfo(static_cast<std::uint64_t>(row), info))
            return false;
        return PutValue<std::int64_t>(out, "colorLineNo", static_cast<std::int64_t>(info.colorLineNo)) &&
               PutValue<std::int32_t>(out, "currCopy", info.currCopy) &&
               PutValue<std::int32_t>(out, "totalCopy", info.totalCopy) &&
               PutValue<double>(out, "currProgress", info.currProgress) &&
               PutValue<double>(out, "totalProgress", info.totalProgress);
    };
    m["SetInkPercent"] = [s](const IEkModDict* in, IEkModDict*) {
        std::int64_t colorId = 0;
        std::int32_t percent = 0;
        return GetArg(in, "colorId", &colorId) && GetArg(in, "percent", &percent) &&
               s->SetInkPercent(colorId, percent);
    };
}

// "SetCopysXY", "SetCropArea", "EnableCropArea".
inline void BindLayoutMethods(IPrnStream* s, MethodTable& m)
{
    m["SetCopysXY"] = [s](const IEkModDict* in, IEkModDict*) {
        std::int32_t copyX = 0, copyY = 0;
        double padX = 0, padY = 0;
        if (!GetArg(in, "copyX", &copyX) || !GetArg(in, "copyY", &copyY))
            return false;
        GetArg(in, "paddingInchX", &padX);
        GetArg(in, "paddingInchY", &padY);
        return s->SetCopysXY(copyX, copyY, padX, padY);
    };
    m["SetCropArea"] = [s](const IEkModDict* in, IEkModDict*) {
        std::int32_t x = 0, y = 0, w = 0, h = 0;
        return GetArg(in, "x", &x) && GetArg(in, "y", &y) && GetArg(in, "width", &w) &&
               GetArg(in, "height", &h) && s->SetCropArea(x, y, w, h);
    };
    m["EnableCropArea"] = [s](const IEkModDict* in, IEkModDict*) {
        std::uint8_t enable = 0;
        return GetArg(in, "bEnable", &enable) && s->EnableCropArea(enable != 0);
    };
}

} // namespace ekprn
