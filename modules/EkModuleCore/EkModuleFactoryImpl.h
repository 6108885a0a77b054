#pragma once

#include "EkModule/EkModuleFactoryInterface.h"

#include <map>
#include <string>
#include <vector>

// The one factory of the module core.
class EkModuleFactoryImpl : public EkModuleFactoryInterface {
public:
    EkModuleFactoryImpl() = default;
    ~EkModuleFactoryImpl() override;

    bool Init(const char* dir, const char* log_id, bool console) override;
    void Fini() override;
    IEkModuleInterface* CreateInterface(const char* uid) override;
    IEkModuleInterface* QueryInterface(const char* instance_name) override;
    bool ReleaseInterface(IEkModuleInterface* obj) override;
    bool GetModuleInfo(const char* uid, char* buf, std::size_t* len) override;
    bool GetModuleInfoAt(std::size_t index, char* buf, std::size_t* len) override;

    // The module library files in `dir` (not its subfolders), in listing
    // order: regular files named "EkModule*.so" other than the core and the
    // log library. False when the folder cannot be listed.
    static bool ScanModuleFiles(const std::string& dir, std::vector<std::string>& files);

private:
    // What Init registered: uid to file. Touched only by Init and Fini.
    std::map<std::string, std::string> m_moduleFiles;
};
