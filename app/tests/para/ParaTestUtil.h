#pragma once
// Helpers of the print-parameter document tests: a private working folder
// with a "json" subfolder and parameters defined on the global manager.
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

// Makes a fresh folder with a "json" subfolder and enters it for the life
// of the object (the documents live at paths relative to the working folder).
class TempWorkDir {
public:
    TempWorkDir() : m_folder("vt-para"), m_json(MakeJson(m_folder)), m_cwd(m_folder.path()) {}
    const std::string& Path() const { return m_folder.path(); }

private:
    static bool MakeJson(const testsupport::TempFolder& folder)
    {
        return std::filesystem::create_directories(folder / "json");
    }
    testsupport::TempFolder m_folder;
    bool m_json;
    testsupport::WorkingFolder m_cwd;
};

using testsupport::ReadFile;
using testsupport::WriteFile;

// Defines (or redefines) a parameter of box 0 the way the loader places it.
inline void DefineParam(const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

inline void RemoveParam(const std::string& uid)
{
    g_paramMgr.GetBoxParams(0).erase(uid);
}

using testsupport::MessageCapture;
