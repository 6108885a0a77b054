/*
 * Turns typed C++ arguments into the dictionaries the module's methods expect and takes their
 * answers out again. A client holds one instance from construction to destruction, so the loaded
 * file and the copies, ink and crop set on it carry over from call to call. Tests therefore load
 * first, then change settings, then read lines, query the head or save. The wrappers return the
 * module's own answer and assert nothing, except HeadField, which reports a test failure itself.
 */
#pragma once
// A "prn.file" instance from the module core, driven by method name with
// "core.dict" dictionaries, as a client of the factory drives it.
#include "EkmDict.h"
#include "ModuleTestCore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace prntest {

class PrnClient {
public:
    // Without a core, or when the core gives no instance, the pointer stays null; Call uses it
    // unchecked, so tests assert the core first.
    PrnClient() : m_instance(modtest::Core() ? modtest::Core()->CreateInterface("prn.file") : nullptr) {}
    ~PrnClient()
    {
        if (m_instance != nullptr)
            modtest::Core()->ReleaseInterface(m_instance);
    }
    // A copy would hand the same instance back to the core twice.
    PrnClient(const PrnClient&) = delete;
    PrnClient& operator=(const PrnClient&) = delete;

    IEkModuleInterface* instance() const { return m_instance; }

    static std::shared_ptr<EkmDict> Dict() { return EkmDict::Create(""); }

    bool Call(const char* method, const std::shared_ptr<EkmDict>& in, const std::shared_ptr<EkmDict>& out)
    {
        return m_instance->Call(method, in ? in->Get() : nullptr, out ? out->Get() : nullptr);
    }
    bool Call(const char* method)
    {
        auto in = Dict(), out = Dict();
        return Call(method, in, out);
    }

    bool Load(const std::string& path)
    {
        auto in = Dict();
        in->SetString("filePath", path);
        return Call("LoadFile", in, Dict());
    }
    bool Save(const std::string& path)
    {
        auto in = Dict();
        in->SetString("filePath", path);
        return Call("SaveFile", in, Dict());
    }
    bool Copies(int x, int y, double padX, double padY)
    {
        auto in = Dict();
        in->SetValue("copyX", x);
        in->SetValue("copyY", y);
        in->SetArray("paddingInchX", std::vector<double>{padX});
        in->SetArray("paddingInchY", std::vector<double>{padY});
        return Call("SetCopysXY", in, Dict());
    }
    bool Ink(std::int64_t colour, int percent)
    {
        auto in = Dict();
        in->SetArray("colorId", std::vector<std::int64_t>{colour});
        in->SetValue("percent", percent);
        return Call("SetInkPercent", in, Dict());
    }
    // The answer tells whether a crop is in force afterwards, not whether this rectangle was
    // taken: a refused one still gives true while an earlier crop stays on.
    bool Crop(int x, int y, int w, int h)
    {
        auto in = Dict();
        in->SetValue("x", x);
        in->SetValue("y", y);
        in->SetValue("width", w);
        in->SetValue("height", h);
        return Call("SetCropArea", in, Dict());
    }
    bool EnableCrop(bool on)
    {
        auto in = Dict();
        in->SetArray("bEnable", std::vector<std::uint8_t>{static_cast<std::uint8_t>(on ? 1 : 0)});
        return Call("EnableCropArea", in, Dict());
    }
    bool ReadLine(std::int64_t lineNo, std::vector<std::uint8_t>* line)
    {
        auto in = Dict(), out = Dict();
        in->SetArray("lineNo", std::vector<std::int64_t>{lineNo});
        if (!Call("ReadLine", in, out))
            return false;
        return out->GetArray("lineBuffer", line);
    }
    bool ReadRow(std::int64_t row, std::vector<std::vector<std::uint8_t>>* lines)
    {
        auto in = Dict(), out = Dict();
        in->SetArray("colorLineNo", std::vector<std::int64_t>{row});
        if (!Call("ReadColorsLine", in, out))
            return false;
        return out->Get2D("colorsLineBuffer", lines);
    }
    // One element of a 32-bit head field (Colors and Bits are 16-bit).
    std::int64_t HeadField(const char* key)
    {
        auto out = Dict();
        EXPECT_TRUE(Call("GetPrnHead", Dict(), out));
        std::vector<std::int32_t> v32;
        if (out->GetArray(key, &v32) && !v32.empty())
            return v32[0];
        std::vector<std::int16_t> v16;
        // The value goes through uint16_t so that one above 32767 does not come back negative.
        if (out->GetArray(key, &v16) && !v16.empty())
            return static_cast<std::uint16_t>(v16[0]);
        ADD_FAILURE() << "no head key " << key;
        return -1;
    }

private:
    IEkModuleInterface* m_instance;
};

} // namespace prntest
