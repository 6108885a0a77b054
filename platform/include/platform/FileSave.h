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

} // namespace plat
