#pragma once

// What network's tests share: the entry points resolved by name as the
// command sender resolves them, a private folder per test, and the console
// lines a call writes (message boxes outside a GUI land on stderr).

#include "network/NetworkApi.h"
#include "platform/Library.h"

#include <filesystem>
#include <string>

namespace nettest {

struct NetApi {
    plat::Library library;
    Net_Create_t Create = nullptr;
    Net_IOCtl_t IOCtl = nullptr;
    Net_Open_t Open = nullptr;
    Net_Write_t Write = nullptr;
    Net_Read_t Read = nullptr;
    Net_Close_t Close = nullptr;
    Net_Delete_t Delete = nullptr;
    Net_GetCompileTime_t GetCompileTime = nullptr;
    Net_SetDLLPath_t SetDLLPath = nullptr;

    // Loads the library at `path` and resolves every entry point; the
    // error text when any is missing, empty on success.
    std::string load(const std::string& path);
};

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Sends this process's stdout and stderr to files until stop(), then hands
// over what was written.
class OutputCapture {
public:
    explicit OutputCapture(const std::filesystem::path& folder);
    ~OutputCapture();
    void stop();
    const std::string& out() const { return m_out; }
    const std::string& err() const { return m_err; }

private:
    std::filesystem::path m_outFile;
    std::filesystem::path m_errFile;
    int m_savedOut = -1;
    int m_savedErr = -1;
    std::string m_out;
    std::string m_err;
};

std::string readFile(const std::filesystem::path& file);

} // namespace nettest
