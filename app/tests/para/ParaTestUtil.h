#pragma once
// Helpers of the print-parameter document tests: a private working folder
// with a "json" subfolder, parameters defined on the global manager, and a
// capture of Qt messages.
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"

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

// Makes a fresh folder, enters it for the life of the object (the documents
// live at paths relative to the working folder) and removes it afterwards.
class TempWorkDir {
public:
    TempWorkDir()
    {
        namespace fs = std::filesystem;
        m_previous = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "vt-para-XXXXXX").string();
        m_dir = mkdtemp(pattern.data());
        fs::create_directories(fs::path(m_dir) / "json");
        fs::current_path(m_dir);
    }
    ~TempWorkDir()
    {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
        std::filesystem::remove_all(m_dir, ec);
    }
    const std::string& Path() const { return m_dir; }

private:
    std::filesystem::path m_previous;
    std::string m_dir;
};

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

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

class MessageCapture {
public:
    MessageCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&MessageCapture::Handle);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    std::vector<std::pair<QtMsgType, std::string>> Messages()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    bool Has(QtMsgType type, const std::string& text)
    {
        for (const auto& m : Messages()) {
            if (m.first == type && m.second == text)
                return true;
        }
        return false;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (s_current == nullptr)
            return;
        std::lock_guard<std::mutex> guard(s_current->m_lock);
        s_current->m_messages.emplace_back(type, text.toStdString());
    }
    std::mutex m_lock;
    std::vector<std::pair<QtMsgType, std::string>> m_messages;
    static inline MessageCapture* s_current = nullptr;
    QtMessageHandler m_previous;
};
