/*
 * Exposes an alignment test print as a print stream, both through direct calls and through named
 * methods that carry their arguments and results in dictionaries. The lambdas in m_methods unpack
 * the arguments and call the same public methods, which hand the work to m_imp. That object holds
 * all the print's state: variables, colour map, decoded align file and built image. SetVariables
 * and SetColorMap just store values there; neither rebuilds an image that already exists.
 */
#include "PrnAlignFile.h"

#include "PrnAlignImage.h"

#include "EkModule/IEkModDict.h"
#include "EkModule/PrnStreamMethods.h"

PrnAlignFile::PrnAlignFile() : m_imp(std::make_unique<sImp>())
{
    // The lambdas capture this, not m_imp, so one binding stays valid when Close swaps the
    // implementation object.
    BindMethods();
}

// Defined here because unique_ptr needs the complete sImp to destroy it, and the header only
// declares that type.
PrnAlignFile::~PrnAlignFile() = default;

// Drops the variables and colour map along with the image, so a caller must set them again. Reset
// takes this path too.
void PrnAlignFile::Close()
{
    m_imp = std::make_unique<sImp>();
}

const PrnFileInfo* PrnAlignFile::GetPrnInfo()
{
    // Points into m_imp: the pointer dangles after Close or Reset.
    return &m_imp->info;
}

tagMTPrintJobProperty PrnAlignFile::GetPrnHead()
{
    return m_imp->head;
}

// Nothing on the way back through a method call catches: a line the
// memory cannot hold is a failed read.
bool PrnAlignFile::ReadColorsLine(std::uint64_t row, std::vector<std::vector<std::uint8_t>>& lines)
{
    try {
        return m_imp->ReadColorsLine(row, lines, true);
    } catch (...) {
        return false;
    }
}

bool PrnAlignFile::ReadLine(std::uint64_t lineNo, std::vector<std::uint8_t>& line)
{
    try {
        // Colours alternate line by line: with 4 colours, lineNo 9 is colour 1 of stream row 2.
        return m_imp->ReadStreamLine(lineNo, line, true);
    } catch (...) {
        return false;
    }
}

// Copies, ink masks and crops do not apply to a calibration print.
bool PrnAlignFile::SetCopysXY(int, int, double, double)
{
    return false;
}

bool PrnAlignFile::SetInkPercent(std::int64_t, int)
{
    return false;
}

bool PrnAlignFile::SetCropArea(int, int, int, int)
{
    return false;
}

bool PrnAlignFile::EnableCropArea(bool)
{
    return false;
}

bool PrnAlignFile::GetLineInfo(std::uint64_t row, PrnLineInfo& info)
{
    return m_imp->GetLineInfo(row, info);
}

bool PrnAlignFile::SaveFile(const std::string& filePath)
{
    try {
        return m_imp->SaveFile(filePath);
    } catch (...) {
        return false;
    }
}

bool PrnAlignFile::GetPreviewFile(std::string& filePath)
{
    try {
        // filePath is assigned as the last step of a successful render, so a failed call leaves it
        // unchanged.
        return m_imp->GetPreviewFile(filePath);
    } catch (...) {
        return false;
    }
}

bool PrnAlignFile::SetVariables(const std::map<std::string, std::string>& vars)
{
    // Replaces the whole set: a key missing from vars is gone, not kept from an earlier call.
    m_imp->variables = vars;
    return true;
}

bool PrnAlignFile::InitAlignFile(const std::string& fileName)
{
    if (fileName.empty())
        return false;
    try {
        return m_imp->InitAlignFile(fileName);
    } catch (...) {
        return false;
    }
}

std::vector<int> PrnAlignFile::GetStepDirInfo()
{
    const auto& dirStep = m_imp->alignFile.Header.DirStep;
    if (dirStep.empty())
        return {};
    return std::vector<int>(dirStep[0].begin(), dirStep[0].end());
}

std::vector<int> PrnAlignFile::GetStepDotsInfo()
{
    const auto& dirStep = m_imp->alignFile.Header.DirStep;
    // The dots are the second row of DirStep. A table with one row still yields directions above,
    // but no dots here.
    if (dirStep.size() < 2)
        return {};
    return std::vector<int>(dirStep[1].begin(), dirStep[1].end());
}

bool PrnAlignFile::SetColorMap(int colorId, int mapColorId)
{
    // Only the output colour is checked; mapColorId is stored as given, and a repeated colorId
    // overwrites its earlier entry.
    if (colorId < 0)
        return false;
    m_imp->colorMap[colorId] = mapColorId;
    return true;
}

void PrnAlignFile::BindMethods()
{
    using ekprn::GetArg;
    // Runs first so that the assignments below win for any name bound by both.
    ekprn::BindStreamMethods(this, m_methods);

    m_methods["SetVariables"] = [this](const IEkModDict* in, IEkModDict*) {
        if (in == nullptr)
            return false;
        auto* dict = const_cast<IEkModDict*>(in);
        std::vector<std::string> keys;
        IEkModDict::ReadStringD2 reader(&keys);
        if (!dict->Keys(&reader))
            return false;
        std::map<std::string, std::string> vars;
        for (const std::string& key : keys) {
            std::string value;
            // One unreadable value refuses the whole call; as vars is still local, the earlier
            // variables survive.
            if (!IEkModDict::GetString(dict, key.c_str(), &value))
                return false;
            vars[key] = value;
        }
        return SetVariables(vars);
    };
    m_methods["InitAlignFile"] = [this](const IEkModDict* in, IEkModDict*) {
        std::string fileName;
        return ekprn::GetStringArg(in, "fileName", &fileName) && InitAlignFile(fileName);
    };
    m_methods["GetStepDirInfo"] = [this](const IEkModDict*, IEkModDict* out) {
        // A missing step table goes out as an empty array, and the result is SetArray's, not
        // whether steps exist.
        return IEkModDict::SetArray(out, "stepDirInfo", GetStepDirInfo());
    };
    m_methods["GetStepDotsInfo"] = [this](const IEkModDict*, IEkModDict* out) {
        return IEkModDict::SetArray(out, "stepDotsInfo", GetStepDotsInfo());
    };
    m_methods["SetColorMap"] = [this](const IEkModDict* in, IEkModDict*) {
        std::int32_t colorId = 0, mapColorId = 0;
        return GetArg(in, "colorId", &colorId) && GetArg(in, "mapColorId", &mapColorId) &&
               SetColorMap(colorId, mapColorId);
    };
    // Until a build succeeded the head is empty, and a client must not take
    // its zero sizes for an image.
    m_methods["GetPrnHead"] = [this](const IEkModDict*, IEkModDict* out) {
        const tagMTPrintJobProperty h = GetPrnHead();
        if (h.Signature == 0 || h.XDPI == 0 || h.YDPI == 0 || h.BytesPerLine == 0 || h.Height == 0 || h.Width == 0 ||
            h.Colors == 0)
            return false;
        ekprn::WriteHead(h, out);
        return true;
    };
    m_methods["GetLineInfo"] = [this](const IEkModDict* in, IEkModDict* out) {
        std::int64_t row = 0;
        PrnLineInfo info;
        if (!GetArg(in, "colorLineNo", &row))
            return false;
        const bool ok = GetLineInfo(static_cast<std::uint64_t>(row), info);
        // The fields are written even when the lookup failed, so a client must check the result
        // before using them.
        ekprn::PutValue<std::int64_t>(out, "colorLineNo", static_cast<std::int64_t>(info.colorLineNo));
        ekprn::PutValue<std::int32_t>(out, "currCopy", info.currCopy);
        ekprn::PutValue<std::int32_t>(out, "totalCopy", info.totalCopy);
        ekprn::PutValue<double>(out, "currProgress", info.currProgress);
        ekprn::PutValue<double>(out, "totalProgress", info.totalProgress);
        return ok;
    };
    m_methods["GetPreviewFile"] = [this](const IEkModDict*, IEkModDict* out) {
        std::string path;
        const bool ok = GetPreviewFile(path);
        if (ok)
            IEkModDict::SetString(out, "filePath", path);
        return ok;
    };
}
