/*
 * Turns each operation on an align-file module instance into one call by method name, with
 * arguments and results carried in dictionaries made fresh for that call. Create obtains the
 * instance through the process-wide core binding. The operations that call the module then share
 * one path: build the dictionaries, return false if a dictionary or the instance is missing, fill
 * the input, call, and read the output. The instance pointer is the only state a handle keeps, so
 * no argument or result is carried from one call to the next on this side.
 */
#include "EkmAlignFile.h"

#include "EkModuleCoreClient.h"
#include "EkPrintJobProperty.h"
#include "EkmDict.h"

#include <cstring>

namespace {

constexpr const char* kAlignFileUid = "prn.align.file";

// The dictionaries of one call: either one that carries both ways, or an
// input and an output. Null members when the dictionary module is missing.
struct Dicts {
    // After OneDict both members own the same dictionary, after TwoDicts two separate ones; shared
    // ownership releases them correctly either way when the Dicts goes out of scope.
    std::shared_ptr<EkmDict> in;
    std::shared_ptr<EkmDict> out;

    bool ok() const { return in && out; }
};

// Results land in the dictionary that already holds the arguments, so both sides share one set of
// keys.
Dicts OneDict()
{
    Dicts d;
    d.in = EkmDict::Create("");
    d.out = d.in;
    return d;
}

// Results get a dictionary of their own, so a key read back from it cannot be a leftover argument.
Dicts TwoDicts()
{
    Dicts d;
    d.in = EkmDict::Create("");
    d.out = EkmDict::Create("");
    return d;
}

} // namespace

struct EkmAlignFile::Private {
    std::shared_ptr<IEkModuleInterface> instance;

    // All three pointers are dereferenced unchecked, so callers must test ok() and the instance
    // first.
    bool call(const char* method, const Dicts& d) const
    {
        return instance->Call(method, d.in->Get(), d.out->Get());
    }
};

EkmAlignFile::EkmAlignFile(std::shared_ptr<IEkModuleInterface> instance) : d(new Private{std::move(instance)}) {}

// Defaulted here because unique_ptr needs the complete Private to delete it. If this handle held
// the last copy of the instance pointer, the instance goes back to the factory now.
EkmAlignFile::~EkmAlignFile() = default;

std::shared_ptr<EkmAlignFile> EkmAlignFile::Create(const std::string& instanceName)
{
    std::shared_ptr<IEkModuleInterface> instance = instanceName.empty()
                                                       ? EkModuleCoreClient::CreateInterface(kAlignFileUid)
                                                       : EkModuleCoreClient::QueryInterface(instanceName);
    if (!instance)
        return nullptr;
    // A plain new, since make_shared cannot reach the private constructor.
    return std::shared_ptr<EkmAlignFile>(new EkmAlignFile(std::move(instance)));
}

// The caller becomes a further owner: a kept copy holds the instance alive beyond this handle, and
// must also be gone before the core is unloaded.
std::shared_ptr<IEkModuleInterface> EkmAlignFile::Interface() const
{
    return d->instance;
}

bool EkmAlignFile::SetVariables(const std::map<std::string, std::string>& variables)
{
    const Dicts dicts = OneDict();
    if (!dicts.ok() || !d->instance)
        return false;
    // An empty map still leads to the call, with nothing put into the dictionary.
    for (const auto& [key, value] : variables)
        dicts.in->SetString(key.c_str(), value);
    return d->call("SetVariables", dicts);
}

bool EkmAlignFile::SetColorMap(int colorId, int mapColorId)
{
    const Dicts dicts = TwoDicts();
    if (!dicts.ok() || !d->instance)
        return false;
    // The casts fix the stored width at 32 bits. The first failed store ends the operation before
    // the module is called.
    if (!dicts.in->SetValue("colorId", static_cast<std::int32_t>(colorId)) ||
        !dicts.in->SetValue("mapColorId", static_cast<std::int32_t>(mapColorId)))
        return false;
    return d->call("SetColorMap", dicts);
}

bool EkmAlignFile::InitAlignFile(const std::string& fileName)
{
    const Dicts dicts = OneDict();
    if (!dicts.ok() || !d->instance)
        return false;
    dicts.in->SetString("fileName", fileName);
    return d->call("InitAlignFile", dicts);
}

bool EkmAlignFile::GetPrnHead(EkMTPrintJobProperty* header)
{
    const Dicts dicts = OneDict();
    if (!dicts.ok() || !d->instance)
        return false;
    if (!d->call("GetPrnHead", dicts))
        return false;

    // Filled locally and copied out whole at the end, so a failed call leaves the caller's header
    // untouched.
    EkMTPrintJobProperty h;
    std::memset(&h, 0, sizeof h);
    IEkModDict* out = dicts.out->Get();
    // Read as signed integers and cast to unsigned below, which keeps the bits: -1 read for XDPI
    // becomes 4294967295. Slots follow the reading order, so v32[7] and v32[8] are Pass and
    // VsdMode, read after the two 16-bit fields.
    std::int32_t v32[9] = {};
    std::int16_t v16[2] = {};
    std::int32_t reserved[2] = {};
    // The first field the module did not deliver ends the reading: it and
    // every later one stay 0.
    (void)(IEkModDict::GetValue(out, "Signature", &v32[0]) && IEkModDict::GetValue(out, "XDPI", &v32[1]) &&
           IEkModDict::GetValue(out, "YDPI", &v32[2]) && IEkModDict::GetValue(out, "BytesPerLine", &v32[3]) &&
           IEkModDict::GetValue(out, "Height", &v32[4]) && IEkModDict::GetValue(out, "Width", &v32[5]) &&
           IEkModDict::GetValue(out, "PaperWidth", &v32[6]) && IEkModDict::GetValue(out, "Colors", &v16[0]) &&
           IEkModDict::GetValue(out, "Bits", &v16[1]) && IEkModDict::GetValue(out, "Pass", &v32[7]) &&
           IEkModDict::GetValue(out, "VsdMode", &v32[8]) && IEkModDict::GetValues(out, "Reserved", reserved));
    h.Signature = static_cast<uint32_t>(v32[0]);
    h.XDPI = static_cast<uint32_t>(v32[1]);
    h.YDPI = static_cast<uint32_t>(v32[2]);
    h.BytesPerLine = static_cast<uint32_t>(v32[3]);
    h.Height = static_cast<uint32_t>(v32[4]);
    h.Width = static_cast<uint32_t>(v32[5]);
    h.PaperWidth = static_cast<uint32_t>(v32[6]);
    h.Colors = static_cast<uint16_t>(v16[0]);
    h.Bits = static_cast<uint16_t>(v16[1]);
    h.Pass = static_cast<uint32_t>(v32[7]);
    h.VsdMode = static_cast<uint32_t>(v32[8]);
    h.Reserved[0] = static_cast<uint32_t>(reserved[0]);
    h.Reserved[1] = static_cast<uint32_t>(reserved[1]);
    // A null header is accepted; the result then only tells that the call succeeded. Missing
    // fields do not turn the result false either.
    if (header != nullptr)
        std::memcpy(header, &h, sizeof h);
    return true;
}

bool EkmAlignFile::GetStepDirInfo(std::vector<int>* out)
{
    const Dicts dicts = OneDict();
    if (!dicts.ok() || !d->instance)
        return false;
    if (!d->call("GetStepDirInfo", dicts))
        return false;
    // A successful call is not enough: the final result is that of reading the array.
    return dicts.out->GetArray("stepDirInfo", out);
}

bool EkmAlignFile::GetStepDotsInfo(std::vector<int>* out)
{
    const Dicts dicts = OneDict();
    if (!dicts.ok() || !d->instance)
        return false;
    if (!d->call("GetStepDotsInfo", dicts))
        return false;
    return dicts.out->GetArray("stepDotsInfo", out);
}

bool EkmAlignFile::ReadColorsLine(std::uint64_t lineNo, std::vector<std::vector<std::uint8_t>>* rows)
{
    const Dicts dicts = TwoDicts();
    if (!dicts.ok() || !d->instance)
        return false;
    // Stored as the 64-bit unsigned value it is, without a range check on this side.
    if (!dicts.in->SetValue("colorLineNo", lineNo))
        return false;
    if (!d->call("ReadColorsLine", dicts))
        return false;
    return dicts.out->Get2D("colorsLineBuffer", rows);
}

bool EkmAlignFile::SaveFile(const std::string& filePath)
{
    const Dicts dicts = TwoDicts();
    if (!dicts.ok() || !d->instance)
        return false;
    if (!dicts.in->SetString("filePath", filePath))
        return false;
    return d->call("SaveFile", dicts);
}

bool EkmAlignFile::GetPreviewFile(std::string* filePath)
{
    // Nothing is put into the input dictionary, but it must exist because call() passes both.
    const Dicts dicts = TwoDicts();
    if (!dicts.ok() || !d->instance)
        return false;
    if (!d->call("GetPreviewFile", dicts))
        return false;
    return dicts.out->GetString("filePath", filePath);
}
