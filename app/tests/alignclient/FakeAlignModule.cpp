// A stand-in for the alignment-file module ("prn.align.file") that serves
// exactly the header the test asks for, so that the client can be shown
// headers the real module never delivers: fields missing, under another
// type code, arrays shorter than the record.
//
// The test describes the header through "SetVariables" (texts only, as the
// client sends them), read when "GetPrnHead" is called:
//   "<field>"       the field is delivered: comma-separated integers, one
//                   element for a plain field, none for an empty array;
//                   a field without this variable is not delivered at all;
//   "<field>.code"  "2" or "3": the type code to deliver it under, instead
//                   of the header's own (2 for Colors and Bits, 3 otherwise);
//   "refuse"        "GetPrnHead" fails, delivering nothing.
// Every other method fails.

#include "EkModule/IEkModDict.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct HeaderField {
    const char* key;
    int code;
};

// The header's fields in the order the client reads them.
const HeaderField kFields[] = {
    {"Signature", 3}, {"XDPI", 3},   {"YDPI", 3}, {"BytesPerLine", 3}, {"Height", 3},  {"Width", 3},
    {"PaperWidth", 3}, {"Colors", 2}, {"Bits", 2}, {"Pass", 3},         {"VsdMode", 3}, {"Reserved", 3},
};

std::vector<long> numbers(const std::string& text)
{
    std::vector<long> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty())
            out.push_back(std::strtol(item.c_str(), nullptr, 0));
    return out;
}

template <class T>
bool deliver(IEkModDict* out, const char* key, const std::vector<long>& values)
{
    return IEkModDict::SetArray(out, key, std::vector<T>(values.begin(), values.end()));
}

} // namespace

class FakeAlignModule : public IEkModule {
public:
    FakeAlignModule()
    {
        m_methods["SetVariables"] = [this](const IEkModDict* in, IEkModDict*) {
            auto* dict = const_cast<IEkModDict*>(in);
            m_vars.clear();
            for (const HeaderField& f : kFields) {
                for (const std::string& key : {std::string(f.key), std::string(f.key) + ".code"}) {
                    std::string text;
                    if (IEkModDict::GetString(dict, key.c_str(), &text))
                        m_vars[key] = text;
                }
            }
            std::string text;
            if (IEkModDict::GetString(dict, "refuse", &text))
                m_vars["refuse"] = text;
            return true;
        };
        m_methods["GetPrnHead"] = [this](const IEkModDict*, IEkModDict* out) {
            if (m_vars.count("refuse") != 0)
                return false;
            for (const HeaderField& f : kFields) {
                const auto value = m_vars.find(f.key);
                if (value == m_vars.end())
                    continue;
                const auto code = m_vars.find(std::string(f.key) + ".code");
                const int asCode = code == m_vars.end() ? f.code : std::atoi(code->second.c_str());
                const std::vector<long> values = numbers(value->second);
                if (!(asCode == 2 ? deliver<std::int16_t>(out, f.key, values)
                                  : deliver<std::int32_t>(out, f.key, values)))
                    return false;
            }
            return true;
        };
    }
    IEkModuleInterface* Create() override;
    const char* Uid() const override { return "prn.align.file"; }
    void Reset() override { m_vars.clear(); }

private:
    std::map<std::string, std::string> m_vars;
};

#define EK_MODULE_CLASS FakeAlignModule
#define EK_MODULE_UID "prn.align.file"
#define EK_MODULE_TITLE "fake align file"
#define EK_MODULE_VERSION "1.0.0"
#include "EkModule/IEkModule.inl"

IEkModuleInterface* FakeAlignModule::Create()
{
    return interface_create();
}
