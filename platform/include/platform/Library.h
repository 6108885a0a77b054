#pragma once

#include <string>

namespace plat {

// Folder of the running executable, without a trailing slash; empty when it
// cannot be read.
std::string programFolder();

// Turns a library name as the system writes it ("bin\\network.120.x64.dll")
// into the file to load: backslashes become slashes, a final ".dll" (any
// case) becomes ".so", and a relative path is taken from the program folder,
// never from the working directory. An absolute path is kept.
std::string mapLibraryPath(const std::string& systemName);

// One loaded shared library; unloaded when the owner goes.
class Library {
public:
    Library() = default;
    explicit Library(const std::string& systemName) { load(systemName); }
    ~Library();

    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads with every symbol bound now; a library loaded before is unloaded
    // first. False with errorText() on failure.
    bool load(const std::string& systemName);
    void unload();
    bool isLoaded() const { return m_handle != nullptr; }

    // Null with errorText() when the library is not loaded or lacks the name.
    void* symbol(const char* name);
    template <class F>
    F function(const char* name) { return reinterpret_cast<F>(symbol(name)); }

    const std::string& path() const { return m_path; }
    const std::string& errorText() const { return m_error; }

private:
    void* m_handle = nullptr;
    std::string m_path;
    std::string m_error;
};

} // namespace plat
