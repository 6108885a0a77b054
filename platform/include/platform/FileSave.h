#pragma once

#include <cstddef>
#include <string>

namespace plat {

// Replaces the whole file at `path` (a system path) with `size` bytes so that
// a crash, a kill or a full disk at any moment leaves either the old file or
// the new one, never a cut one: the bytes go to a hidden temporary file in the
// same folder, reach the disk, and the temporary file is renamed over the old
// one. A new file gets the old one's permission bits (0644 less the umask
// when there was none). On failure the old file is left as it was, the
// temporary file is removed, `error` (when given) says why and the result is
// false.
bool replaceFile(const std::string& path, const void* data, std::size_t size, std::string* error = nullptr);

inline bool replaceFile(const std::string& path, const std::string& bytes, std::string* error = nullptr)
{
    return replaceFile(path, bytes.data(), bytes.size(), error);
}

// replaceFile for contents written piece by piece (a file too large to hold
// in memory): the pieces go to the hidden temporary file beside `path`, and
// commit() puts it in place as replaceFile does. A replacement that is not
// committed, or whose commit fails, leaves the old file as it was and
// removes the temporary file.
class FileReplacement {
public:
    explicit FileReplacement(std::string path);
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False once any write failed (or the temporary file could not be
    // made); later writes do nothing then.
    bool write(const void* data, std::size_t size);
    // Brings the bytes to the disk and renames the file over `path`; false
    // when that or anything before it failed, `error` (when given) saying why.
    bool commit(std::string* error = nullptr);

private:
    void fail(const char* what, int err);

    std::string m_path;
    std::string m_folder;
    std::string m_temp; // empty once renamed or removed
    int m_fd = -1;
    std::string m_error; // why it failed; empty while all is well
};

// Moves a file that could not be read out of the way, so that the next save
// does not write over what it held: into the same folder, under its name
// followed by ".damaged-" and the local time (yyyyMMdd-HHmmss; "-2", "-3" …
// added when two come within a second), never over another file. The new
// path; empty, `error` (when given) saying why, when it could not be moved.
std::string setAsideDamaged(const std::string& path, std::string* error = nullptr);

} // namespace plat
