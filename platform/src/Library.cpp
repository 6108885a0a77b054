/*
 * Loads shared libraries that are named the Windows way. mapLibraryPath() turns the name into a
 * path beside the running program, load() opens that path and symbol() looks up addresses in it. A
 * Library owns its handle: unloading, destruction or a new load closes it, and a move hands it
 * over. Addresses from symbol() must not be used after that close.
 */
#include "platform/Library.h"

#include <dlfcn.h>

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace plat {

std::string programFolder()
{
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path().string();
}

std::string mapLibraryPath(const std::string& systemName)
{
    std::string name = systemName;
    for (char& c : name)
        if (c == '\\')
            c = '/';

    static const std::string dll = ".dll";
    if (name.size() >= dll.size()) {
        bool isDll = true;
        // The ending is compared without regard to case, so "Codec.DLL" becomes "Codec.so".
        for (std::size_t i = 0; i < dll.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(name[name.size() - dll.size() + i]);
            if (std::tolower(c) != dll[i])
                isDll = false;
        }
        if (isDll)
            name.replace(name.size() - dll.size(), dll.size(), ".so");
    }

    if (name.empty() || name.front() == '/')
        return name;
    const std::string folder = programFolder();
    // A bare name is then left to dlopen's own search.
    if (folder.empty())
        return name;
    return (fs::path(folder) / name).lexically_normal().string();
}

Library::~Library()
{
    unload();
}

Library::Library(Library&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr))
    , m_path(std::move(other.m_path))
    , m_error(std::move(other.m_error))
{
}

Library& Library::operator=(Library&& other) noexcept
{
    if (this != &other) {
        unload();
        // The source is left with a null handle, so the library is closed once.
        m_handle = std::exchange(other.m_handle, nullptr);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

bool Library::load(const std::string& systemName)
{
    unload();
    m_error.clear();
    m_path = mapLibraryPath(systemName);
    if (m_path.empty()) {
        m_error = "empty library name";
        return false;
    }
    dlerror();
    // RTLD_NOW resolves all functions here, so a missing one fails the load instead of a later
    // call.
    m_handle = dlopen(m_path.c_str(), RTLD_NOW);
    if (!m_handle) {
        const char* text = dlerror();
        m_error = text ? text : "dlopen failed: " + m_path;
        return false;
    }
    return true;
}

void Library::unload()
{
    if (m_handle) {
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

void* Library::symbol(const char* name)
{
    if (!m_handle) {
        m_error = "library not loaded";
        return nullptr;
    }
    // Clears any older error, so that the text read below belongs to this lookup.
    dlerror();
    void* address = dlsym(m_handle, name);
    if (!address) {
        const char* text = dlerror();
        m_error = text ? text : std::string("symbol is null: ") + name;
    }
    return address;
}

} // namespace plat
